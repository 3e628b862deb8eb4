/*
 * Tests for cutting fixed columns out of lines and joining them with a delimiter. They check
 * AppendOutputLine on one line, ConvertLines on real files through a LineReader and LineWriter,
 * the running progress count, and ProgressScale. Table builds the FieldTables and
 * ConvertThroughFiles runs one whole file conversion in a temporary directory. The parameterized
 * cases send each line both ways and require the same bytes, apart from the CRLF the file loop
 * adds.
 */
#include "column_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;

// FieldCount is raised before indexing, so the first field goes in slot 1 and FieldCount ends
// equal to the number of pairs. Start is a 1-based column, so {1, 5} takes "ABCDE".
FieldTable Table(std::vector<std::pair<int, int>> fields) {
    FieldTable table;
    for (auto [start, width] : fields) {
        auto& f = table.Fields[++table.FieldCount];
        f.Start = static_cast<int16_t>(start);
        f.Width = static_cast<int16_t>(width);
    }
    return table;
}

// Columns 1-5, 6-10, 11 and 12-15: a 15-byte line such as "ABCDE12345XYYYY" splits into exactly
// four pieces.
const FieldTable kDefault = Table({{1, 5}, {6, 5}, {11, 1}, {12, 4}});

std::string ConvertThroughFiles(const std::string& input, const FieldTable& table, char delimiter,
                                std::vector<int64_t>* progress = nullptr) {
    // The progress callback is always passed to ConvertLines, but it records counts only when a
    // vector is given.
    const test::TempDir dir("convert");
    const std::string in_path = dir.File("in"), out_path = dir.File("out");
    test::WriteBytes(in_path, input);
    {
        LineWriter out;
        out.OpenForWriting(out_path);
        LineReader in;
        in.OpenForReading(in_path);
        ConvertLines(in, out, table, delimiter, [&](int64_t count) {
            if (progress)
                progress->push_back(count);
        });
        in.Close();
        // The output is flushed and closed inside this scope, before the file is read back.
        out.Flush();
        out.Close();
    }
    return test::ReadBytes(out_path);
}

struct PieceCase {
    const char* name;
    std::string line;
    FieldTable table;
    char delimiter;
    std::string out;
};

class OutputLine : public ::testing::TestWithParam<PieceCase> {};

TEST_P(OutputLine, CutsQuotesAndJoins) {
    std::string out = "kept:";
    AppendOutputLine(GetParam().line, GetParam().table, GetParam().delimiter, out);
    EXPECT_EQ(out, "kept:" + GetParam().out);
    // A Ctrl-Z byte ends the file conversion (see CtrlZEndsTheConversion), while AppendOutputLine
    // copies it like any byte. Lines holding it are therefore checked only through
    // AppendOutputLine.
    if (GetParam().line.find('\x1A') == std::string::npos) {
        EXPECT_EQ(
            ConvertThroughFiles(GetParam().line + "\n", GetParam().table, GetParam().delimiter),
            GetParam().out + "\r\n")
            << "the conversion loop writes the same line";
    }
}

// The expected outputs show the rules. A piece holding a comma is wrapped in double quotes
// whatever the delimiter. Inner quotes are not doubled, and tabs are never quoted. A short line
// still gives every delimiter, with empty pieces.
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

class Files : public ::testing::Test {
  protected:
    static std::string Convert(const std::string& input, const FieldTable& table, char delimiter,
                               std::vector<int64_t>* progress = nullptr) {
        return ConvertThroughFiles(input, table, delimiter, progress);
    }
};

TEST_F(Files, EveryInputLineGivesOneCrLfLine) {
    // LF and CRLF both end a line, and the unterminated "x" still counts as a line. Every output
    // line ends in CRLF.
    EXPECT_EQ(Convert("ABCDE12345XYYYY\nAB\r\n\nx", kDefault, '\t'),
              "ABCDE\t12345\tX\tYYYY\r\nAB\t\t\t\r\n\t\t\t\r\nx\t\t\t\r\n");
}

TEST_F(Files, EmptyInputGivesEmptyOutput) {
    EXPECT_EQ(Convert("", kDefault, '\t'), "");
}

TEST_F(Files, CtrlZEndsTheConversion) {
    EXPECT_EQ(Convert("AB\r\nCD\x1A"
                      "EF\r\nGH\r\n",
                      Table({{1, 2}}), ','),
              "AB\r\nCD\r\n");
}

TEST_F(Files, ProgressCountsEachLinePlusTwo) {
    std::vector<int64_t> progress;
    // The line lengths are 3, 5 and 0, each plus two for its end whether LF or CRLF. The running
    // totals are 5, 12 and 14.
    Convert("abc\ndefgh\r\n\n", kDefault, '\t', &progress);
    EXPECT_EQ(progress, (std::vector<int64_t>{5, 12, 14}));
}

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
    for (const std::string& line : ReadAllLines(dir.File("in"))) {
        AppendOutputLine(line, c.table, '\t', expected);
        expected += "\r\n";
        // The expected progress is built the same way as in ProgressCountsEachLinePlusTwo: each
        // line's length plus two, summed as the lines go.
        count += static_cast<int64_t>(line.size()) + 2;
        expected_progress.push_back(count);
    }
    std::vector<int64_t> progress;
    const std::string out = ConvertThroughFiles(c.input, c.table, '\t', &progress);
    // The sizes are compared first for a readable failure. The full check uses EXPECT_TRUE, so a
    // mismatch does not print megabyte strings.
    EXPECT_EQ(out.size(), expected.size());
    EXPECT_TRUE(out == expected);
    EXPECT_EQ(progress, expected_progress);
}

std::string Letters(size_t length) {
    std::string s(length, ' ');
    // Cycling a-z makes a piece cut from the wrong column show different letters.
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

std::vector<LongLineCase> LongLineCases() {
    const std::string mib = Letters(1 << 20);
    std::string commas = mib;
    // The commas sit every 4000 bytes from column 4, which falls inside field {1, 5}. Column 4004
    // falls inside field {3990, 20}, and the rest lie past both fields.
    for (size_t i = 3; i < commas.size(); i += 4000) commas[i] = ',';
    std::string crs = mib;
    // The expected output comes from ReadAllLines. However the reader treats a lone CR, the
    // conversion must agree with it.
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

TEST_F(Files, ReaderKeepsItsOwnKeptLengthAfterAConversion) {
    const test::TempDir dir("kept");
    test::WriteBytes(dir.File("in"), "abcdef\n");
    LineWriter out;
    // Only the reader's state is checked, so the output is discarded.
    out.OpenForWriting("/dev/null");
    LineReader in;
    in.OpenForReading(dir.File("in"));
    ConvertLines(in, out, kDefault, '\t', nullptr);
    // After ConvertLines, the reader must report the same kept length as a reader just
    // constructed.
    EXPECT_EQ(in.KeptLength(), LineReader().KeptLength());
}

TEST_F(Files, ManyFieldsOnLongLines) {
    FieldTable table;
    std::string line;
    for (int i = 0; i < 100000; ++i) line += static_cast<char>('a' + i % 26);
    // Index 40 is column 41, which lies inside the fields starting at 30 (columns 30-49) and 40
    // (columns 40-59). Exactly those two pieces are expected in quotes.
    line[40] = ',';
    std::string expected;
    // This fills every one of the MaxFields slots, each 20 wide, starting at column 10 and
    // stepping by 10, so the fields overlap.
    for (int i = 1; i <= MaxFields; ++i) {
        auto& f = table.Fields[++table.FieldCount];
        f.Start = static_cast<int16_t>(i * 10);
        f.Width = 20;
        // Subtracting 1 turns the 1-based start into a substr index. The 100000-byte line is long
        // enough for every field.
        std::string piece = line.substr(i * 10 - 1, 20);
        if (piece.find(',') != std::string::npos)
            piece = '"' + piece + '"';
        expected += piece + (i < MaxFields ? "\t" : "\r\n");
    }
    EXPECT_EQ(Convert(line + "\n" + line, table, '\t'), expected + expected);
}

TEST(Progress, ScalesLargeSizesIntoThirtyTwoBits) {
    const struct {
        int64_t size;
        int shift;
        int32_t maximum;
    } cases[] = {
        {0, 0, 1},
        {1, 0, 1},
        {INT32_MAX, 0, INT32_MAX},
        {int64_t{1} << 31, 1, 1 << 30},
        {(int64_t{1} << 40) + 5, 10, 1 << 30},
        {INT64_MAX, 32, INT32_MAX},
    };
    for (const auto& c : cases) {
        const ProgressScale scale = ProgressScale::ForSize(c.size);
        EXPECT_EQ(scale.shift, c.shift) << c.size;
        EXPECT_EQ(scale.maximum, c.maximum) << c.size;
        EXPECT_EQ(scale.Position(0), 0);
        // A zero size still has maximum 1, yet Position(0) is 0 there.
        EXPECT_EQ(scale.Position(c.size), c.maximum == 1 && c.size == 0 ? 0 : c.maximum);
        // The position is taken well past the end, at 1.5 times the size plus 10, or at INT64_MAX
        // where that sum could overflow. Position must clamp it to the maximum.
        const int64_t past = c.size < INT64_MAX / 2 ? c.size + c.size / 2 + 10 : INT64_MAX;
        EXPECT_EQ(scale.Position(past), scale.maximum) << "past the end is full";
    }
}

}  // namespace
}  // namespace tessarin
