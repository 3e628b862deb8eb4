/*
 * Tests the conversion of fixed-column text lines into delimited output, and the progress bar
 * arithmetic that goes with it. Each field in a FieldTable has a 1-based start column and a width;
 * AppendOutputLine cuts those pieces out of a line, quotes them by the OutputRules and joins them.
 * Most line cases are checked three ways that must agree: appended directly, run through
 * ConvertLines on real files, and rebuilt cell by cell with DelimitedFormat and PieceOf. The last
 * tests check that ProgressScale fits any byte count into a signed 32-bit bar range and that
 * ProgressSteps reports a new position only when the drawn length changes.
 */
#include "output_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "field_table.h"
#include "format_calls.h"
#include "progress_steps.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;

using test::Letters;
using test::Table;

// Columns 1-5, 6-10, 11 and 12-15, so a 15-byte line fills every field exactly and longer lines
// have columns that are dropped.
const FieldTable kDefault = Table({{1, 5}, {6, 5}, {11, 1}, {12, 4}});

// Writes the input to a temporary file, converts it file to file and returns the output bytes. The
// inner block ends the reader and writer before the output is read back. The progress callback
// records each count only when a vector is given.
std::string ConvertThroughFiles(const std::string& input, const FieldTable& table,
                                const OutputRules& rules,
                                std::vector<int64_t>* progress = nullptr) {
    const test::TempDir dir("convert");
    const std::string in_path = dir.File("in"), out_path = dir.File("out");
    test::WriteBytes(in_path, input);
    {
        LineWriter out;
        out.OpenForWriting(out_path);
        LineReader in;
        in.OpenForReading(in_path);
        ConvertLines(in, out, table, rules, [&](int64_t count) {
            if (progress)
                progress->push_back(count);
        });
        in.Close();
        out.Flush();
        out.Close();
    }
    return test::ReadBytes(out_path);
}

// Only the delimiter is set; every other rule keeps its default, including the CRLF line end the
// callers expect.
std::string ConvertThroughFiles(const std::string& input, const FieldTable& table, char delimiter,
                                std::vector<int64_t>* progress = nullptr) {
    return ConvertThroughFiles(input, table, OutputRules{.Delimiter = delimiter}, progress);
}

// One line case: the expected output is the joined line without its line end, and the name becomes
// the test's name suffix.
struct PieceCase {
    const char* name;
    std::string line;
    FieldTable table;
    char delimiter;
    std::string out;
};

class OutputLine : public ::testing::TestWithParam<PieceCase> {};

TEST_P(OutputLine, CutsQuotesAndJoins) {
    // The "kept:" prefix shows that AppendOutputLine appends to the string rather than replacing
    // it.
    std::string out = "kept:";
    AppendOutputLine(GetParam().line, GetParam().table,
                     OutputRules{.Delimiter = GetParam().delimiter}, out);
    EXPECT_EQ(out, "kept:" + GetParam().out);
    // Lines holding Ctrl-Z (0x1A) skip the file check, because the conversion loop stops at that
    // byte, as CtrlZEndsTheConversion shows.
    if (GetParam().line.find('\x1A') == std::string::npos) {
        EXPECT_EQ(
            ConvertThroughFiles(GetParam().line + "\n", GetParam().table, GetParam().delimiter),
            GetParam().out + "\r\n")
            << "the conversion loop writes the same line";
    }
    std::string piece_by_piece;
    // Fields are indexed from 1 to FieldCount, and a delimiter goes before every piece but the
    // first, as AppendOutputLine joins them.
    const auto format = DelimitedFormat({.Delimiter = GetParam().delimiter});
    for (int32_t i = 1; i <= GetParam().table.FieldCount; ++i) {
        if (i > 1)
            piece_by_piece += GetParam().delimiter;
        format->AppendPiece(PieceOf(GetParam().line, GetParam().table.Fields[i]), piece_by_piece);
    }
    EXPECT_EQ(piece_by_piece, GetParam().out) << "the preview's cells, joined, are the line";
}

// With the default rule a piece holding a comma is wrapped in quotes whatever the delimiter, and
// its inner quotes are not doubled. A tab inside a tab-delimited piece stays bare. A short line
// still gets every delimiter, for example "AB" with kDefault gives "AB\t\t\t". Fields may overlap
// or come in any order, and column 32000 is the last one reached.
INSTANTIATE_TEST_SUITE_P(
    Table, OutputLine,
    ::testing::Values(
        PieceCase{"FullLine", "ABCDE12345XYYYY", kDefault, '\t', "ABCDE\t12345\tX\tYYYY"},
        PieceCase{"ShortLine", "AB", kDefault, '\t', "AB\t\t\t"},
        PieceCase{"EmptyLine", "", kDefault, '\t', "\t\t\t"},
        PieceCase{"LineEndsInsideField", "ABCDE123", kDefault, '\t', "ABCDE\t123\t\t"},
        PieceCase{"ColumnsBeyondDropped", "ABCDE12345XYYYYZZZ", kDefault, '\t',
                  "ABCDE\t12345\tX\tYYYY"},
        PieceCase{"CommaQuotedInTab", "A,CDE12345XYYYY", kDefault, '\t',
                  "\"A,CDE\"\t12345\tX\tYYYY"},
        PieceCase{"CommaQuotedInComma", "A,CDE12345XYYYY", kDefault, ',', "\"A,CDE\",12345,X,YYYY"},
        PieceCase{"CommaDelimiter", "ABCDE12345XYYYY", kDefault, ',', "ABCDE,12345,X,YYYY"},
        PieceCase{"InnerQuoteNotDoubled", "a\"b,c", Table({{1, 5}}), '\t', "\"a\"b,c\""},
        PieceCase{"QuoteWithoutCommaUnquoted", "a\"b c", Table({{1, 5}}), ',', "a\"b c"},
        PieceCase{"TabInPieceUnquoted", "a\tb", Table({{1, 3}}), '\t', "a\tb"},
        PieceCase{"BlanksKept", " BC  12345XYYYY", kDefault, '\t', " BC  \t12345\tX\tYYYY"},
        PieceCase{"OneFieldNoDelimiter", "ABCDEF", Table({{1, 3}}), '\t', "ABC"},
        PieceCase{"OverlapAndReverse", "ABCDE", Table({{3, 2}, {1, 2}, {3, 2}}), '\t',
                  "CD\tAB\tCD"},
        PieceCase{"CommaOnlyInLaterPiece", "AB,CD", Table({{1, 2}, {3, 3}}), ',', "AB,\",CD\""},
        PieceCase{"CommasAtBothEnds", "a,bcdef,g", Table({{1, 1}, {2, 1}, {3, 4}, {8, 1}, {9, 1}}),
                  '\t', "a\t\",\"\tbcde\t\",\"\tg"},
        PieceCase{"CommaOutsideEveryField", "a,bcd,", Table({{3, 3}}), ',', "bcd"},
        PieceCase{"LastColumn", std::string(32000, 'a') + "b", Table({{32000, 1}}), '\t', "a"},
        PieceCase{"EveryByteValueUnchanged", "\0\x01\xFF\x80\x1A"s, Table({{1, 5}}), '\t',
                  "\0\x01\xFF\x80\x1A"s}),
    [](const auto& info) { return info.param.name; });

// The rules the command line adds: RFC 4180 quoting, trimmed pieces, LF line ends.
struct RuledCase {
    const char* name;
    std::string line;
    FieldTable table;
    // The test overwrites Eol, so a case's own line end is never used.
    OutputRules rules;
    std::string out;
};

// The delimiter is left at its default, a tab, as the header case Definitions shows with
// OutputRules{}.
constexpr OutputRules kRfcTab{.Quote = QuoteRule::Rfc4180};
constexpr OutputRules kRfcComma{.Delimiter = kCommaDelimiter, .Quote = QuoteRule::Rfc4180};
// Trim removes spaces only: in TrimOnlySpaces a leading tab and a control byte stay.
constexpr OutputRules kTrimmed{.Trim = true};
constexpr OutputRules kTrimmedComma{.Delimiter = kCommaDelimiter, .Trim = true};
constexpr OutputRules kTrimmedRfcComma{
    .Delimiter = kCommaDelimiter, .Quote = QuoteRule::Rfc4180, .Trim = true};

class RuledLine : public ::testing::TestWithParam<RuledCase> {};

TEST_P(RuledLine, CutsQuotesAndJoins) {
    const RuledCase& c = GetParam();
    std::string out = "kept:";
    AppendOutputLine(c.line, c.table, c.rules, out);
    EXPECT_EQ(out, "kept:" + c.out);
    // Every case is also converted with both line ends, and LineEndText gives the bytes expected
    // after the line.
    for (const LineEnd eol : {LineEnd::CrLf, LineEnd::Lf}) {
        OutputRules rules = c.rules;
        rules.Eol = eol;
        EXPECT_EQ(ConvertThroughFiles(c.line + "\n", c.table, rules),
                  c.out + std::string(LineEndText(eol)))
            << "the conversion loop writes the same line";
    }
}

// Under the RFC 4180 rule a piece is quoted when it holds the delimiter in use or a quote, and
// each inner quote is doubled, so a lone quote becomes four quotes. A comma in tab output stays
// bare. An empty piece is written as "" only when it is the line's one field. Trimming comes
// before the quoting check, so a comma trimmed away or lying outside every field never causes
// quotes.
INSTANTIATE_TEST_SUITE_P(
    Table, RuledLine,
    ::testing::Values(
        RuledCase{"RfcPlainPiecesUnchanged", "ABCDE12345XYYYY", kDefault, kRfcComma,
                  "ABCDE,12345,X,YYYY"},
        RuledCase{"RfcQuotesTheDelimiter", "A,CDE12345XYYYY", kDefault, kRfcComma,
                  "\"A,CDE\",12345,X,YYYY"},
        RuledCase{"RfcCommaInTabOutputUnquoted", "A,CDE12345XYYYY", kDefault, kRfcTab,
                  "A,CDE\t12345\tX\tYYYY"},
        RuledCase{"RfcQuotesATabInTabOutput", "A\tCDE12345XYYYY", kDefault, kRfcTab,
                  "\"A\tCDE\"\t12345\tX\tYYYY"},
        RuledCase{"RfcDoublesInnerQuotes", "a\"b c", Table({{1, 5}}), kRfcComma, "\"a\"\"b c\""},
        // The line the window's rule writes as 4 fields for a CSV reader.
        RuledCase{"RfcQuotesAndCommasTogether", "O\"Neil \"Pat\", Jr12", Table({{1, 16}, {17, 2}}),
                  kRfcComma, "\"O\"\"Neil \"\"Pat\"\", Jr\",12"},
        RuledCase{"RfcQuoteAlone", "\"", Table({{1, 1}}), kRfcTab, "\"\"\"\""},
        RuledCase{"RfcOnlyQuotes", "\"\"\"", Table({{1, 3}}), kRfcComma, "\"\"\"\"\"\"\"\""},
        // An empty line would read back as no field: the one empty piece is written as "".
        RuledCase{"RfcLoneEmptyPieceQuoted", "ab", Table({{5, 2}}), kRfcComma, "\"\""},
        RuledCase{"RfcEmptyPiecesAmongOthersStayEmpty", "ab", Table({{1, 2}, {5, 2}, {9, 1}}),
                  kRfcComma, "ab,,"},
        RuledCase{"RfcQuoteOutsideEveryFieldChangesNothing", "ab\"cd", Table({{1, 2}, {5, 1}}),
                  kRfcComma, "ab,d"},
        RuledCase{"RfcOverlappingPieces", "a,b\"c", Table({{1, 3}, {3, 3}, {2, 1}}), kRfcComma,
                  "\"a,b\",\"b\"\"c\",\",\""},
        RuledCase{"TrimBothEnds", "  ab   c  d ", Table({{1, 7}, {8, 5}}), kTrimmed, "ab\tc  d"},
        RuledCase{"TrimAllBlankPieceEmpty", "     x", Table({{1, 5}, {6, 1}}), kTrimmed, "\tx"},
        RuledCase{"TrimOnlySpaces", "\t a\x01 ", Table({{1, 5}}), kTrimmed, "\t a\x01"},
        RuledCase{"TrimThenQuoteCommaRule", "  a,b  ", Table({{1, 7}}), kTrimmedComma, "\"a,b\""},
        RuledCase{"TrimThenQuoteRfc", " \"a\" ,", Table({{1, 5}, {6, 1}}), kTrimmedRfcComma,
                  "\"\"\"a\"\"\",\",\""},
        RuledCase{"TrimToEmptyLonePieceRfc", "    ", Table({{1, 4}}), kTrimmedRfcComma, "\"\""},
        // Pieces of 16 bytes and less are trimmed as one block, longer ones byte by byte.
        RuledCase{"TrimPiecesOf16And17Bytes",
                  std::string("  ").append(12, 'a') + "  " + " " + std::string(13, 'b') + "   ",
                  Table({{1, 16}, {17, 17}}), kTrimmed,
                  std::string(12, 'a') + "\t" + std::string(13, 'b')},
        RuledCase{"TrimLongPiece", std::string("   ").append(30, 'c') + " c  ", Table({{1, 37}}),
                  kTrimmed, std::string(30, 'c') + " c"},
        RuledCase{"TrimShortLine", " a", kDefault, kTrimmed, "a\t\t\t"},
        RuledCase{"TrimCommaOnlyOutsideTheTrimmedPiece", "a ,", Table({{1, 2}, {3, 1}}),
                  kTrimmedComma, "a,\",\""},
        RuledCase{"LongPieceOfQuotes", std::string(40, '"'), Table({{1, 40}}), kRfcTab,
                  std::string("\"").append(80, '"') + "\""},
        RuledCase{"EveryByteValueRfc", "\0\x01\xFF\x80\x7F\""s, Table({{1, 5}, {6, 1}}), kRfcTab,
                  "\0\x01\xFF\x80\x7F\t\"\"\"\""s}),
    [](const auto& info) { return info.param.name; });

// The names are formatted under the same rules as pieces, and an empty list appends nothing.
struct HeaderCase {
    const char* name;
    std::vector<std::string> names;
    OutputRules rules;
    std::string out;
};

class HeaderLine : public ::testing::TestWithParam<HeaderCase> {};

// A name is written as a piece holding it would be.
TEST_P(HeaderLine, QuotesNamesAsPieces) {
    std::string out = "kept:";
    AppendHeaderLine(GetParam().names, GetParam().rules, out);
    EXPECT_EQ(out, "kept:" + GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeaderLine,
    ::testing::Values(
        HeaderCase{"Definitions", {"1-5", "6-10"}, OutputRules{}, "1-5\t6-10"},
        HeaderCase{
            "CommaRuleQuotesAComma", {"name, first", "id"}, OutputRules{}, "\"name, first\"\tid"},
        HeaderCase{"CommaRuleLeavesQuotesSingle", {"a\"b,c"}, OutputRules{}, "\"a\"b,c\""},
        HeaderCase{"RfcDoublesQuotes", {"say \"hi\"", "x"}, kRfcComma, "\"say \"\"hi\"\"\",x"},
        HeaderCase{"RfcQuotesTheTab", {"a\tb", "c,d"}, kRfcTab, "\"a\tb\"\tc,d"},
        HeaderCase{"RfcLoneEmptyName", {""}, kRfcComma, "\"\""},
        HeaderCase{"RfcEmptyNameAmongOthers", {"", "b"}, kRfcComma, ",b"},
        HeaderCase{"TrimmedName", {"  a ", "b"}, kTrimmedComma, "a,b"},
        HeaderCase{"NoNames", {}, OutputRules{}, ""}),
    [](const auto& info) { return info.param.name; });

// Runs whole-file conversions with only a delimiter chosen.
class Files : public ::testing::Test {
  protected:
    static std::string Convert(const std::string& input, const FieldTable& table, char delimiter,
                               std::vector<int64_t>* progress = nullptr) {
        return ConvertThroughFiles(input, table, delimiter, progress);
    }
};

// Lines ended by LF or CRLF, an empty line and a last line with no line end each give exactly one
// CRLF-ended output line.
TEST_F(Files, EveryInputLineGivesOneCrLfLine) {
    EXPECT_EQ(Convert("ABCDE12345XYYYY\nAB\r\n\nx", kDefault, '\t'),
              "ABCDE\t12345\tX\tYYYY\r\nAB\t\t\t\r\n\t\t\t\r\nx\t\t\t\r\n");
}

TEST_F(Files, EmptyInputGivesEmptyOutput) {
    EXPECT_EQ(Convert("", kDefault, '\t'), "");
}

// The text before Ctrl-Z on its line is still written as a line, and nothing after it is read.
TEST_F(Files, CtrlZEndsTheConversion) {
    EXPECT_EQ(Convert("AB\r\nCD\x1A"
                      "EF\r\nGH\r\n",
                      Table({{1, 2}}), ','),
              "AB\r\nCD\r\n");
}

// Counts are cumulative, and each line adds its length plus 2 whatever its real line end: 3+2=5,
// then 5+2=12, then 0+2=14.
TEST_F(Files, ProgressCountsEachLinePlusTwo) {
    std::vector<int64_t> progress;
    Convert("abc\ndefgh\r\n\n", kDefault, '\t', &progress);
    EXPECT_EQ(progress, (std::vector<int64_t>{5, 12, 14}));
}

// Megabyte-long inputs that check the lines are handled the same as short ones.
struct LongLineCase {
    const char* name;
    std::string input;
    FieldTable table;
};

class LongLines : public ::testing::TestWithParam<LongLineCase> {};

// Only the columns the table reaches are held of each line; the output and the progress count
// are those of the whole lines, cut one by one with AppendOutputLine.
TEST_P(LongLines, GiveWhatTheWholeLinesGive) {
    const LongLineCase& c = GetParam();
    const test::TempDir dir("long");
    test::WriteBytes(dir.File("in"), c.input);
    std::string expected;
    std::vector<int64_t> expected_progress;
    int64_t count = 0;
    // The expected output and counts are built one line at a time with the same rules
    // ConvertThroughFiles uses: default quoting, CRLF, and each line's length plus 2.
    for (const std::string& line : ReadAllLines(dir.File("in"))) {
        AppendOutputLine(line, c.table, OutputRules{}, expected);
        expected += "\r\n";
        count += static_cast<int64_t>(line.size()) + 2;
        expected_progress.push_back(count);
    }
    std::vector<int64_t> progress;
    const std::string out = ConvertThroughFiles(c.input, c.table, '\t', &progress);
    // The sizes are compared first and the strings with EXPECT_TRUE, so a failure does not print
    // megabyte strings.
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(progress, expected_progress);
}

// The commas go at indexes 3, 4003 and so on, so the first one falls inside field 1-5. The CRs go
// at every 1500th index from 0, and the Ctrl-Z case puts the byte right after the first megabyte.
std::vector<LongLineCase> LongLineCases() {
    const std::string mib = Letters(1 << 20);
    std::string commas = mib;
    for (size_t i = 3; i < commas.size(); i += 4000) commas[i] = ',';
    std::string crs = mib;
    for (size_t i = 0; i < crs.size(); i += 1500) crs[i] = '\r';
    return {
        {"MegabyteLinesNarrowFields", mib + "\r\n" + mib + "\n", kDefault},
        {"LastColumnReached", mib + "\n", Table({{32000, 1}, {1, 2}})},
        {"WholeColumnRange", mib + "\r\nab\n" + mib, Table({{1, 32000}})},
        {"CommasInAndPastTheFields", commas + "\n" + commas, Table({{1, 5}, {3990, 20}})},
        {"CrsShiftTheColumns", crs + "\r\n" + crs, Table({{1, 3}, {1499, 4}, {31990, 11}})},
        {"CtrlZDeepInALine", mib + "\x1A" + mib, kDefault},
        {"NoFields", mib + "\n\n" + mib, FieldTable{}},
    };
}

INSTANTIATE_TEST_SUITE_P(Table, LongLines, ::testing::ValuesIn(LongLineCases()),
                         [](const auto& info) { return info.param.name; });

// Output goes to /dev/null, since only the reader's state is checked: after ConvertLines its kept
// length must equal a fresh reader's.
TEST_F(Files, ReaderKeepsItsOwnKeptLengthAfterAConversion) {
    const test::TempDir dir("kept");
    test::WriteBytes(dir.File("in"), "abcdef\n");
    LineWriter out;
    out.OpenForWriting("/dev/null");
    LineReader in;
    in.OpenForReading(dir.File("in"));
    ConvertLines(in, out, kDefault, OutputRules{}, nullptr);
    EXPECT_EQ(in.KeptLength(), LineReader().KeptLength());
}

// MaxFields fields of width 20, starting every 10 columns, so each overlaps the next by half. The
// comma at index 40 falls only in the pieces of fields 3 and 4, and those two are quoted. The
// second copy of the line has no line end but still ends with CRLF.
TEST_F(Files, ManyFieldsOnLongLines) {
    FieldTable table;
    std::string line;
    for (int i = 0; i < 100000; ++i) line += static_cast<char>('a' + i % 26);
    line[40] = ',';
    std::string expected;
    for (int i = 1; i <= MaxFields; ++i) {
        auto& f = table.Fields[++table.FieldCount];
        f.Start = static_cast<int16_t>(i * 10);
        f.Width = 20;
        std::string piece = line.substr(i * 10 - 1, 20);
        if (piece.find(',') != std::string::npos)
            piece = '"' + piece + '"';
        expected += piece + (i < MaxFields ? "\t" : "\r\n");
    }
    EXPECT_EQ(Convert(line + "\n" + line, table, '\t'), expected + expected);
}

// ---- Progress: inputs of 2 GiB and more scaled into a bar's signed 32-bit values ----

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

struct SizeCase {
    const char* name;
    int64_t size;
};

class ProgressScaleTest : public ::testing::TestWithParam<SizeCase> {};

// For every size the bar maximum lies in 1 to int32 max, and sizes past int32 max must use more
// than half of that range.
TEST_P(ProgressScaleTest, StaysWithin32BitsAndRunsFromEmptyToFull) {
    const int64_t size = GetParam().size;
    const ProgressScale scale = ProgressScale::ForSize(size);
    ASSERT_GE(scale.Maximum, 1);
    ASSERT_LE(int64_t{scale.Maximum}, kInt32Max);
    // Scaled no more than needed: at least half of the bar's range is used.
    if (size > kInt32Max) {
        EXPECT_GT(int64_t{scale.Maximum}, kInt32Max / 2);
    }

    EXPECT_EQ(scale.Position(0), 0);
    EXPECT_EQ(scale.Position(size), scale.Maximum) << "the last line fills the bar";
    // Lines ended by a lone LF count 2 bytes of line end for 1: the count passes the size.
    std::vector<int64_t> past = {kInt64Max};
    // The guard keeps size + size / 2 from overflowing int64.
    if (size < kInt64Max / 2)
        past.insert(past.end(), {size + 1, size + size / 2});
    for (const int64_t count : past) {
        const int32_t position = scale.Position(count);
        EXPECT_EQ(position, scale.Maximum) << count;
    }

    // A conversion in steps: never backwards, never above the maximum.
    const int64_t step = size / 1000 > 0 ? size / 1000 : 1;
    int32_t last = 0;
    for (int64_t count = 0; count <= size; count += step) {
        const int32_t position = scale.Position(count);
        ASSERT_GE(position, last) << count;
        ASSERT_GE(position, 0) << count;
        ASSERT_LE(position, scale.Maximum) << count;
        last = position;
        // Stops the loop before count += step could overflow near int64 max.
        if (count > kInt64Max - step)
            break;
    }
    // A one-byte size has no midpoint short of the full bar, so it is skipped.
    if (size >= 2) {
        EXPECT_LT(scale.Position(size / 2), scale.Maximum) << "half way is not a full bar";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressScaleTest,
                         ::testing::Values(SizeCase{"OneByte", 1}, SizeCase{"Small", 1234},
                                           SizeCase{"LargestUnscaled", kInt32Max},
                                           SizeCase{"TwoGiB", kInt32Max + 1},
                                           SizeCase{"TwoGiBAndOne", kInt32Max + 2},
                                           SizeCase{"FourGiB", int64_t{1} << 32},
                                           SizeCase{"ThreeGiBOddSize", 3 * (int64_t{1} << 30) + 7},
                                           SizeCase{"OneTiB", int64_t{1} << 40},
                                           SizeCase{"LargestFileSize", kInt64Max}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes up to int32 max map one to one, so a count is its own position.
TEST(ProgressScale, SmallSizesAreNotScaled) {
    for (const int64_t size : {int64_t{1}, int64_t{100}, kInt32Max}) {
        const ProgressScale scale = ProgressScale::ForSize(size);
        EXPECT_EQ(int64_t{scale.Maximum}, size);
        EXPECT_EQ(scale.Position(size / 2), static_cast<int32_t>(size / 2));
    }
}

TEST(ProgressScale, EmptyInputShowsAnEmptyBar) {
    // A range of 0 to 0 makes some bars show "busy": the empty input gets a range the bar shows
    // as empty, and no line ever moves it.
    const ProgressScale scale = ProgressScale::ForSize(0);
    EXPECT_GT(scale.Maximum, 0);
    EXPECT_EQ(scale.Position(0), 0);
}

// The bar is handed a position exactly when its drawn length changes, as working the length out
// for every count would say.
TEST(ProgressSteps, ChangesExactlyWhenTheDrawnLengthDoes) {
    const struct {
        const char* name;
        int64_t size;
        int64_t lengths;
    } cases[] = {
        {"EmptyInput", 0, 375},
        {"FewerBytesThanPixels", 100, 375},
        {"OneMegabyte", 1 << 20, 375},
        {"OnePixelWide", 12345, 1},
        {"NoWidthYet", 12345, 0},
        {"ScaledTwoGiB", kInt32Max + 7, 1000},
        {"ScaledOneTiB", int64_t{1} << 40, 375},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgressScale scale = ProgressScale::ForSize(c.size);
        // The second argument is the bar's drawn length in pixels; a width of 0, before the bar is
        // laid out, is checked as if it were 1.
        ProgressSteps steps(scale, c.lengths);
        const int64_t lengths = std::max<int64_t>(1, c.lengths);
        int64_t drawn = 0;
        int changes = 0;
        // Uneven steps, past the size as lone-LF lines take the count.
        const int64_t step = std::max<int64_t>(1, c.size / 4999);
        // The step grows by 0 to 6 extra bytes in turn, so counts land unevenly, and the loop runs
        // to half again past the size.
        for (int64_t count = 0, i = 0; count <= c.size + c.size / 2 + 3;
             count += step + i % 7, ++i) {
            const int64_t length = int64_t{scale.Position(count)} * lengths / scale.Maximum;
            // Changes is called twice for the same count, so it must not change the state; only
            // Take moves the drawn length on.
            ASSERT_EQ(steps.Changes(count), length != drawn) << count;
            if (steps.Changes(count)) {
                EXPECT_EQ(steps.Take(count), scale.Position(count));
                drawn = length;
                ++changes;
            }
        }
        // The last counts must leave a full bar, and the bar is never handed more positions than
        // it has lengths.
        EXPECT_EQ(drawn, lengths) << "a full bar at the end";
        EXPECT_LE(changes, lengths);
    }
}

}  // namespace
}  // namespace tessarin
