// Character sets and the decoding of pieces, against references written elsewhere: Python's
// codecs, ICU's uconv, and the Unicode rule for maximal invalid subsequences that Python's
// errors='replace' follows.
#include "record_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "character_set.h"
#include "field_list.h"
#include "test_support.h"

namespace {

using namespace tessarin;
using namespace tessarin::test;

// Returns the first given path that access reports as executable, or an empty string when none is;
// tests that need the program assert on that empty result.
std::string FindProgram(std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        if (::access(path, X_OK) == 0)
            return path;
    return "";
}

// Looked up once when the test binary starts; each test that runs one of these programs asserts
// first that it was found.
const std::string kPython = FindProgram({"/usr/bin/python3", "/usr/local/bin/python3"});
const std::string kUconv = FindProgram({"/usr/bin/uconv", "/usr/local/bin/uconv"});

// Writes two lower-case hex digits per byte, high half first, the same form as Python's
// bytes.hex(), so the two can be compared as strings; 'A' gives "41".
std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        // The cast to unsigned char keeps bytes above 0x7F from shifting as negative values and
        // indexing outside kDigits.
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Runs a Python script with arguments; its standard output.
std::string RunPython(const TempDir& dir, const std::string& script,
                      std::vector<std::string> args = {}) {
    // The script is written into the test folder and passed as the first argument, so the caller's
    // arguments start at sys.argv[1].
    WriteBytes(dir.File("script.py"), script);
    args.insert(args.begin(), dir.File("script.py"));
    const Outcome outcome = tessarin::test::Run(Launch(args), kPython, dir.Path());
    // The status is only expected, not asserted, so the output is still returned; the callers'
    // size checks then fail on it.
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    return outcome.out;
}

// Parses field specs such as "1-4" with ValidateFieldList and expects them to be accepted as a
// field list.
FieldTable TableOf(const std::vector<std::string>& lines) {
    FieldTable table;
    EXPECT_EQ(ValidateFieldList(lines, table).Kind, FieldListOutcome::Fields);
    return table;
}

// Splits the text at each '\n'; a final line end adds no empty line, because getline then finds
// nothing more.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// ---- Single-byte sets: the table iconv gave, byte by byte, against Python's codecs ----

struct SingleByteCase {
    // iconv_name is the name given to CharacterSet::Open, and python_name is the codec name handed
    // to the Python script.
    const char* iconv_name;
    const char* python_name;
    // Bytes where glibc deliberately differs from Python, with glibc's UTF-8 in hex.
    std::map<int, std::string> pinned = {};
};

class SingleByteTable : public ::testing::TestWithParam<SingleByteCase> {};

// Python prints one line per byte value from 0 to 255. The set's 256-entry table is compared with
// those lines entry by entry, and an entry of length 0 counts as '-', Python's mark for a byte its
// codec cannot decode.
TEST_P(SingleByteTable, EqualsPythonsCodec) {
    ASSERT_FALSE(kPython.empty()) << "python3 is needed (tools/deps.sh installs it)";
    TempDir dir("charset");
    // Each byte's UTF-8 in hexadecimal, or '-' where the codec has no character for it.
    const std::vector<std::string> expected = Lines(RunPython(dir, R"(import sys
for b in range(256):
    try:
        print(bytes([b]).decode(sys.argv[1]).encode('utf-8').hex())
    except UnicodeDecodeError:
        print('-')
)",
                                                              {GetParam().python_name}));
    // Exactly one line per byte value, so expected[b] below matches byte b.
    ASSERT_EQ(expected.size(), 256u);
    const auto set = CharacterSet::Open(GetParam().iconv_name);
    // Only single-byte sets have the per-byte table read below.
    ASSERT_EQ(set->GetKind(), CharacterSet::Kind::SingleByte);
    for (int b = 0; b < 256; ++b) {
        // The table is indexed by byte value; each entry holds its UTF-8 text in Bytes, of which
        // Length bytes are used.
        const CharacterSet::ByteText& entry = set->Table()[static_cast<size_t>(b)];
        const std::string ours =
            entry.Length == 0 ? "-" : Hex(std::string_view(entry.Bytes.data(), entry.Length));
        // For a pinned byte, glibc's text from the case replaces Python's as the expected value.
        const auto pin = GetParam().pinned.find(b);
        EXPECT_EQ(ours,
                  pin != GetParam().pinned.end() ? pin->second : expected[static_cast<size_t>(b)])
            << "byte " << b;
    }
}

// Instances are named after the iconv name; ibm273 pins one byte where the two references part.
INSTANTIATE_TEST_SUITE_P(Sets, SingleByteTable,
                         ::testing::Values(SingleByteCase{"latin1", "latin-1"},
                                           SingleByteCase{"cp1252", "cp1252"},
                                           SingleByteCase{"ibm037", "cp037"},
                                           SingleByteCase{"ibm500", "cp500"},
                                           SingleByteCase{"ibm1140", "cp1140"},
                                           // IBM's macron, where Python has the overline.
                                           SingleByteCase{"ibm273", "cp273", {{0xBC, "c2af"}}}),
                         [](const auto& info) { return std::string(info.param.iconv_name); });

// Python has no IBM-1047: ICU's converter is the reference.
TEST(SingleByteTable, Ibm1047EqualsIcusUconv) {
    // uconv runs with the stop callback, so it halts at the first byte it cannot convert; a status
    // of 0 below means all 256 bytes converted.
    ASSERT_FALSE(kUconv.empty()) << "uconv is needed (icu-devtools, in tools/deps.sh)";
    TempDir dir("charset");
    std::string every;
    // All 256 byte values in order in one file, so the output is their 256 characters back to
    // back.
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    WriteBytes(dir.File("bytes"), every);
    const Outcome outcome = tessarin::test::Run(
        Launch({"-f", "ibm-1047", "-t", "utf-8", "--callback", "stop", dir.File("bytes")}), kUconv,
        dir.Path());
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto set = CharacterSet::Open("ibm1047");
    EXPECT_TRUE(set->Ebcdic());
    // The output has no separators, so StepUtf8 measures each character in turn to split it; the
    // lengths must add up to exactly the output's size, one character per byte.
    const auto* p = reinterpret_cast<const unsigned char*>(outcome.out.data());
    size_t at = 0;
    for (int b = 0; b < 256; ++b) {
        ASSERT_LT(at, outcome.out.size());
        const size_t length = StepUtf8(p + at, outcome.out.size() - at).Length;
        const CharacterSet::ByteText& entry = set->Table()[static_cast<size_t>(b)];
        EXPECT_EQ(Hex(std::string_view(entry.Bytes.data(), entry.Length)),
                  Hex(outcome.out.substr(at, length)))
            << "byte " << b;
        at += length;
    }
    EXPECT_EQ(at, outcome.out.size());
}

// ---- Sets of several bytes a character: every one- and two-byte sequence, through iconv ----

struct MultiByteCase {
    const char* iconv_name;
    const char* python_name;
    // Sequences where glibc deliberately differs from Python, with glibc's UTF-8 in hex.
    std::map<std::string, std::string> pinned;
};

class MultiByteSet : public ::testing::TestWithParam<MultiByteCase> {};

TEST_P(MultiByteSet, EqualsPythonsCodec) {
    ASSERT_FALSE(kPython.empty()) << "python3 is needed (tools/deps.sh installs it)";
    TempDir dir("charset");
    const MultiByteCase& c = GetParam();
    // Every single byte, then every lead byte of the Shift_JIS family with every trail byte.
    std::vector<std::string> sequences;
    for (int b = 0; b < 256; ++b) sequences.emplace_back(1, static_cast<char>(b));
    // Leads 0x81 to 0xFC except 0xA0 to 0xDF give 60, and trails 0x40 to 0xFC except 0x7F give
    // 188. That makes 11280 two-byte sequences, plus the 256 single bytes: 11536 in all.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (lead >= 0xA0 && lead <= 0xDF)
            continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail != 0x7F)
                sequences.push_back({static_cast<char>(lead), static_cast<char>(trail)});
        }
    }
    // The sequences go to a file, one hex line each, which the script reads from sys.argv[2]; it
    // prints one line per sequence in the same order, so expected[i] matches sequences[i].
    std::string list;
    for (const std::string& s : sequences) list += Hex(s) + "\n";
    WriteBytes(dir.File("sequences"), list);
    const std::vector<std::string> expected =
        Lines(RunPython(dir, R"(import sys
for line in open(sys.argv[2]):
    try:
        print(bytes.fromhex(line.strip()).decode(sys.argv[1]).encode('utf-8').hex())
    except UnicodeDecodeError:
        print('-')
)",
                        {c.python_name, dir.File("sequences")}));
    ASSERT_EQ(expected.size(), sequences.size());
    const auto set = CharacterSet::Open(c.iconv_name);
    ASSERT_EQ(set->GetKind(), CharacterSet::Kind::MultiByte);
    std::vector<CharacterSet::BadSequence> bad;
    size_t compared = 0;
    for (size_t i = 0; i < sequences.size(); ++i) {
        std::string text;
        // DecodeMultiByte writes the sequence's UTF-8 into text and reports undecodable sequences
        // in bad; any bad entry makes the result '-', to match Python's mark.
        set->DecodeMultiByte(sequences[i], text, bad);
        const std::string ours = bad.empty() ? Hex(text) : "-";
        const auto pin = c.pinned.find(Hex(sequences[i]));
        // A pinned sequence is checked against glibc's text and is not counted as compared.
        if (pin != c.pinned.end()) {
            EXPECT_EQ(ours, pin->second) << Hex(sequences[i]);
            continue;
        }
        EXPECT_EQ(ours, expected[i]) << Hex(sequences[i]);
        ++compared;
    }
    // Of the 11536 sequences only the few pinned ones are skipped, so a run that compared most of
    // them must pass 10000.
    EXPECT_GT(compared, 10000u);
}

// Pinned keys are the hex of single-byte sequences, in the same form Hex gives the loop's lookups.
INSTANTIATE_TEST_SUITE_P(
    Sets, MultiByteSet,
    ::testing::Values(
        // Python's table gives five bytes that glibc refuses to U+0080 and private-use characters.
        MultiByteCase{
            "cp932", "cp932", {{"80", "-"}, {"a0", "-"}, {"fd", "-"}, {"fe", "-"}, {"ff", "-"}}},
        // glibc's Shift_JIS is JIS X 0201's: the yen sign and the overline.
        MultiByteCase{"shift_jis", "shift_jis", {{"5c", "c2a5"}, {"7e", "e280be"}}}),
    [](const auto& info) { return std::string(info.param.iconv_name); });

// ---- UTF-8: every kind of invalid sequence, against Python's errors='replace' ----

struct InvalidUtf8Case {
    const char* name;
    std::string bytes;
};

class InvalidUtf8 : public ::testing::TestWithParam<InvalidUtf8Case> {};

// Python's text, its length in code points and the index of its first replacement, for bytes.
struct PythonDecoded {
    std::string text;
    size_t characters;
    size_t first_bad;  // where the strict decoding stops, from 0
};

// The script prints three lines: the text decoded with replacements, as UTF-8 hex; its length in
// code points; and the byte offset where strict decoding fails, or -1 when it does not.
PythonDecoded DecodeByPython(const TempDir& dir, const std::string& bytes) {
    const std::vector<std::string> out = Lines(RunPython(dir, R"(import sys
b = bytes.fromhex(sys.argv[1])
s = b.decode('utf-8', 'replace')
try:
    b.decode('utf-8')
    start = -1
except UnicodeDecodeError as e:
    start = e.start
print(s.encode('utf-8').hex())
print(len(s))
print(start)
)",
                                                         {Hex(bytes)}));
    EXPECT_EQ(out.size(), 3u);
    std::string text;
    // Turns the hex line back into bytes, two digits at a time.
    for (size_t i = 0; i + 1 < out[0].size(); i += 2)
        text += static_cast<char>(std::stoi(out[0].substr(i, 2), nullptr, 16));
    return {text, std::stoul(out[1]), static_cast<size_t>(std::stol(out[2]))};
}

TEST_P(InvalidUtf8, ReplacedAndPlacedAsPythonDoes) {
    ASSERT_FALSE(kPython.empty()) << "python3 is needed (tools/deps.sh installs it)";
    TempDir dir("utf8");
    // Between letters, so that a sequence cut short is followed by something.
    const std::string record = "a" + GetParam().bytes + "z";
    const PythonDecoded python = DecodeByPython(dir, record);
    // The view given to Cut ends with the record; the 32 NUL bytes lie after it in the same
    // string.
    const std::string padded = record + std::string(32, '\0');
    const std::string_view held(padded.data(), record.size());

    // In characters: the whole record as one field, then each column alone.
    for (const bool whole : {true, false}) {
        FieldTable table;
        if (whole) {
            table.FieldCount = 1;
            table.Fields[1] = {1, 100};
        } else {
            // One field more than Python's code points, so the last field lies past the decoded
            // text and must come back empty.
            table.FieldCount = static_cast<int32_t>(python.characters) + 1;
            for (int32_t i = 1; i <= table.FieldCount; ++i) table.Fields[i] = {int16_t(i), 1};
        }
        // With no set, character units read the record as UTF-8 code points, as the Chars cases
        // with an empty set show; Replace turns invalid sequences into replacements instead of a
        // fault.
        RecordDecoder replacing({nullptr, Units::Chars, EncodingErrors::Replace}, table);
        const CutRecord cut = replacing.Cut(held, false);
        // Plain would mean the pieces sit at the table's own columns in Text; the invalid bytes
        // here mean the pieces must be looked up by offset.
        ASSERT_FALSE(cut.Plain());
        std::string joined;
        for (int32_t i = 0; i < table.FieldCount; ++i) {
            const PieceSpan span = cut.Pieces[i];
            // Every column up to the last code point must hold something, so each replacement
            // takes exactly the one column Python gives it.
            if (!whole && i < static_cast<int32_t>(python.characters)) {
                EXPECT_GT(span.Length, 0u) << "column " << i + 1;
            }
            joined += cut.Text.substr(span.Offset, span.Length);
        }
        // The joined pieces equal Python's replaced text, so the replacements and everything
        // around them agree byte for byte.
        EXPECT_EQ(Hex(joined), Hex(python.text));
        if (!whole) {  // the column past the last character is empty
            EXPECT_EQ(cut.Pieces[python.characters].Length, 0u);
        }

        // The same table with Strict must throw DecodeFault instead of replacing.
        RecordDecoder strict({nullptr, Units::Chars, EncodingErrors::Strict}, table);
        try {
            strict.Cut(held, false);
            ADD_FAILURE() << "no fault";
        } catch (const DecodeFault& fault) {
            // Python's error stands at a byte; in characters it is the column of its U+FFFD.
            size_t column = 0;
            // Counts the code points before the first U+FFFD by counting bytes whose top two bits
            // are not 10. One leading "a" gives 1, so the fault's column must be 2.
            for (const char b : python.text.substr(0, python.text.find("\xEF\xBF\xBD")))
                column += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
            EXPECT_EQ(fault.Column, static_cast<int64_t>(column) + 1);
            // With one field per column the faulting field has the column's number; with the
            // whole-record field it is field 1.
            EXPECT_EQ(fault.Field, whole ? 1 : fault.Column);
        }
    }

    // In bytes: the strict fault names the byte column where Python's decoding stops.
    FieldTable table;
    table.FieldCount = 1;
    table.Fields[1] = {1, 100};
    // With the UTF-8 set and byte units, columns are bytes, so the fault's 1-based column is
    // Python's 0-based failing offset plus one: offset 1 gives column 2.
    RecordDecoder strict({CharacterSet::Utf8(), Units::Bytes, EncodingErrors::Strict}, table);
    try {
        strict.Cut(held, false);
        ADD_FAILURE() << "no fault";
    } catch (const DecodeFault& fault) {
        EXPECT_EQ(fault.Column, static_cast<int64_t>(python.first_bad) + 1);
    }
    RecordDecoder replacing({CharacterSet::Utf8(), Units::Bytes, EncodingErrors::Replace}, table);
    const CutRecord cut = replacing.Cut(held, false);
    // Replacing in byte units gives the same text as Python, and counts at least one replacement.
    EXPECT_EQ(Hex(cut.Text.substr(cut.Pieces[0].Offset, cut.Pieces[0].Length)), Hex(python.text));
    EXPECT_GT(replacing.Replacements(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InvalidUtf8,
    ::testing::Values(InvalidUtf8Case{"LoneContinuation", "\x80"},
                      InvalidUtf8Case{"ContinuationsAlone", "\xBF\x80\xBF"},
                      InvalidUtf8Case{"OverlongTwoBytes", "\xC0\xAF"},
                      InvalidUtf8Case{"OverlongTwoBytesC1", "\xC1\xBF"},
                      InvalidUtf8Case{"OverlongThreeBytes", "\xE0\x80\xAF"},
                      InvalidUtf8Case{"OverlongFourBytes", "\xF0\x80\x80\xAF"},
                      InvalidUtf8Case{"SurrogateHigh", "\xED\xA0\x80"},
                      InvalidUtf8Case{"SurrogateLow", "\xED\xBF\xBF"},
                      InvalidUtf8Case{"SurrogatePair", "\xED\xA0\xBD\xED\xB8\x80"},
                      InvalidUtf8Case{"PastU10FFFF", "\xF4\x90\x80\x80"},
                      InvalidUtf8Case{"LeadF5", "\xF5\x80\x80\x80"},
                      InvalidUtf8Case{"LeadFE", "\xFE"}, InvalidUtf8Case{"LeadFF", "\xFF\xFF"},
                      InvalidUtf8Case{"TwoBytesCutShort", "\xC3"},
                      InvalidUtf8Case{"ThreeBytesCutAfterOne", "\xE2"},
                      InvalidUtf8Case{"ThreeBytesCutAfterTwo", "\xE2\x82"},
                      InvalidUtf8Case{"FourBytesCutAfterThree", "\xF0\x9F\x98"},
                      InvalidUtf8Case{"CutShortBeforeAscii", "\xE2\x82z\xF0\x9F"},
                      InvalidUtf8Case{"ValidAroundInvalid", "\xC3\xA9\xFF\xE2\x82\xAC"},
                      InvalidUtf8Case{"CutShortThenContinuation", "\xE2\x82\xC3\xA9\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Units and sets: what each field cuts ----

struct CutCase {
    // set is "" for no set. A fault of {0, 0} means the record is expected to be accepted; first
    // marks a record that opens its input, which decides whether a leading BOM is dropped.
    const char* name;
    const char* set;  // "" for none
    Units unit;
    std::string record;
    std::vector<std::string> fields;
    std::vector<std::string> pieces;  // UTF-8; empty when the record is refused
    DecodeFault fault = {0, 0};
    bool first = false;  // the record opens its input
};

class Cut : public ::testing::TestWithParam<CutCase> {};

TEST_P(Cut, GivesThePieces) {
    const CutCase& c = GetParam();
    const FieldTable table = TableOf(c.fields);
    // An empty set name gives no set at all, not a lookup by an empty name.
    Decoding decoding{*c.set ? CharacterSet::Open(c.set) : nullptr, c.unit, EncodingErrors::Strict};
    RecordDecoder decoder(decoding, table);
    const std::string padded = c.record + std::string(32, '\0');
    const std::string_view held(padded.data(), c.record.size());
    try {
        const CutRecord cut = decoder.Cut(held, c.first);
        std::vector<std::string> pieces;
        for (int32_t i = 1; i <= table.FieldCount; ++i) {
            // In Plain form each piece is taken from Text at the field's 1-based Start with its
            // Width, and a field starting past the end is empty; otherwise the piece comes from
            // Pieces[i - 1]'s offset and length.
            if (cut.Plain()) {
                const size_t start = static_cast<size_t>(table.Fields[i].Start) - 1;
                pieces.emplace_back(
                    start < cut.Text.size() ? cut.Text.substr(start, table.Fields[i].Width) : "");
            } else {
                pieces.emplace_back(
                    cut.Text.substr(cut.Pieces[i - 1].Offset, cut.Pieces[i - 1].Length));
            }
        }
        // Reaching here means no fault was thrown, which only a case with a Field of 0 allows.
        EXPECT_EQ(c.fault.Field, 0) << "no fault";
        EXPECT_EQ(pieces, c.pieces);
    } catch (const DecodeFault& fault) {
        EXPECT_EQ(fault.Field, c.fault.Field);
        EXPECT_EQ(fault.Column, c.fault.Column);
    }
}

// A byte field ending inside a character is refused, as BytesCutACharacter and ShiftJisCutInHalf
// fault at field 1, column 3. A BOM is dropped only when first is set. A cp1252 byte with no
// character is refused in a field but ignored in a gap no field covers. Under ibm037 even the
// line-end and Ctrl-Z bytes are data and decode like any other.
INSTANTIATE_TEST_SUITE_P(
    Rows, Cut,
    ::testing::Values(
        // The peers' example: a column is a code point.
        CutCase{"CharsCountCodePoints",
                "",
                Units::Chars,
                "BBBB12\xC2\xB0"
                "456",
                {"1-4", "5-6", "7-10"},
                {"BBBB", "12",
                 "\xC2\xB0"
                 "456"}},
        CutCase{"BytesCountBytes",
                "utf-8",
                Units::Bytes,
                "BBBB12\xC2\xB0"
                "45",
                {"1-4", "5-6", "7-10"},
                {"BBBB", "12",
                 "\xC2\xB0"
                 "45"}},
        CutCase{
            "BytesCutACharacter", "utf-8", Units::Bytes, "ab\xC3\xA9z", {"1-3", "4-5"}, {}, {1, 3}},
        CutCase{"CharsPastTheEnd",
                "",
                Units::Chars,
                "\xC3\xA9t\xC3\xA9",
                {"2-3", "4-9", "10"},
                {"t\xC3\xA9", "", ""}},
        CutCase{"CharsGreek",
                "utf-8",
                Units::Chars,
                "\xCE\xB1\xCE\xB2\xCE\xB3 ab",
                {"1-2", "3-6"},
                {"\xCE\xB1\xCE\xB2", "\xCE\xB3 ab"}},
        CutCase{"CharsFourBytes",
                "",
                Units::Chars,
                "\xF0\x9F\x98\x80x",
                {"1", "2"},
                {"\xF0\x9F\x98\x80", "x"}},
        CutCase{"BomDroppedAtTheStart",
                "",
                Units::Chars,
                "\xEF\xBB\xBF"
                "abc",
                {"1-2", "3"},
                {"ab", "c"},
                {0, 0},
                true},
        CutCase{"BomKeptLater",
                "",
                Units::Chars,
                "\xEF\xBB\xBF"
                "abc",
                {"1", "2-3"},
                {"\xEF\xBB\xBF", "ab"}},
        CutCase{"BomDroppedUnderUtf8Bytes",
                "utf-8",
                Units::Bytes,
                "\xEF\xBB\xBF"
                "abc",
                {"1-3"},
                {"abc"},
                {0, 0},
                true},
        CutCase{"Latin1",
                "latin1",
                Units::Bytes,
                "caf\xE9 \xB0",
                {"1-4", "5-6"},
                {"caf\xC3\xA9", " \xC2\xB0"}},
        CutCase{"Latin1InChars",
                "latin1",
                Units::Chars,
                "caf\xE9 \xB0",
                {"1-4", "5-6"},
                {"caf\xC3\xA9", " \xC2\xB0"}},
        CutCase{"Cp1252Euro",
                "cp1252",
                Units::Bytes,
                "\x80"
                "5",
                {"1-2"},
                {"\xE2\x82\xAC"
                 "5"}},
        CutCase{"Cp1252Undefined", "cp1252", Units::Bytes, "ab\x81", {"1-2", "3"}, {}, {2, 3}},
        // A column no field takes is never written: its byte need not decode.
        CutCase{"Cp1252UndefinedInAGap",
                "cp1252",
                Units::Bytes,
                "ab\x81"
                "cd",
                {"1-2", "4-5"},
                {"ab", "cd"}},
        CutCase{"Ibm037",
                "ibm037",
                Units::Bytes,
                "\xC8\x85\x93\x93\x96\x6B\x40\xE6",
                {"1-5", "6-8"},
                {"Hello", ", W"}},
        CutCase{"Ibm037LineBytesAreData",
                "ibm037",
                Units::Bytes,
                "\x0A\x1A",
                {"1", "2"},
                {"\xC2\x8E", "\xC2\x92"}},
        CutCase{"ShiftJisDoubleByte",
                "shift_jis",
                Units::Bytes,
                "\x93\xFA\x96\x7B"
                "ab",
                {"1-4", "5-6"},
                {"\xE6\x97\xA5\xE6\x9C\xAC", "ab"}},
        CutCase{"ShiftJisCutInHalf",
                "shift_jis",
                Units::Bytes,
                "\x93\xFA\x96\x7B",
                {"1-3", "4"},
                {},
                {1, 3}},
        CutCase{"Cp932InChars",
                "cp932",
                Units::Chars,
                "\x93\xFA\x96\x7B"
                "ab",
                {"1", "2-3"},
                {"\xE6\x97\xA5",
                 "\xE6\x9C\xAC"
                 "a"}},
        CutCase{"Cp932AsciiIsPlain", "cp932", Units::Chars, "abc", {"2-3"}, {"bc"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Names ----

struct NameCase {
    const char* name;
    bool accepted;
    bool ebcdic;
};

class SetName : public ::testing::TestWithParam<NameCase> {};

// Refused names must throw CharacterSetRefused; accepted ones are checked only for whether Open
// marks them EBCDIC.
TEST_P(SetName, IsAcceptedOrRefused) {
    const NameCase& c = GetParam();
    if (!c.accepted) {
        EXPECT_THROW(CharacterSet::Open(c.name), CharacterSetRefused);
        return;
    }
    EXPECT_EQ(CharacterSet::Open(c.name)->Ebcdic(), c.ebcdic);
}

// Spelling variants such as ISO-8859-1 and UTF8 are accepted. UTF-16, UTF-32, UTF-7, ISO-2022-JP,
// an unknown name, the empty name and a name with a //TRANSLIT suffix are refused.
INSTANTIATE_TEST_SUITE_P(
    Names, SetName,
    ::testing::Values(NameCase{"latin1", true, false}, NameCase{"ISO-8859-1", true, false},
                      NameCase{"cp1252", true, false}, NameCase{"utf-8", true, false},
                      NameCase{"UTF8", true, false}, NameCase{"cp932", true, false},
                      NameCase{"shift_jis", true, false}, NameCase{"euc-jp", true, false},
                      NameCase{"gbk", true, false}, NameCase{"big5", true, false},
                      NameCase{"ibm037", true, true}, NameCase{"ibm500", true, true},
                      NameCase{"ibm1047", true, true}, NameCase{"ibm273", true, true},
                      NameCase{"ibm1140", true, true}, NameCase{"utf-16", false, false},
                      NameCase{"utf-16le", false, false}, NameCase{"utf-32", false, false},
                      NameCase{"utf-7", false, false}, NameCase{"iso-2022-jp", false, false},
                      NameCase{"no-such-set", false, false}, NameCase{"", false, false},
                      NameCase{"latin1//TRANSLIT", false, false}),
    [](const auto& info) {
        // Test names in gtest may hold only letters, digits and underscores and may not be empty,
        // so other characters become '_' and the empty name becomes "Empty".
        std::string name;
        for (const char c : std::string(info.param.name))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name.empty() ? std::string("Empty") : name;
    });

}  // namespace
