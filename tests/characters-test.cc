// tessarin-convert on input in other character sets and with columns counted in characters, as a
// whole program: arguments, input bytes, output bytes, exit status and the text on standard
// error; and a bank-style extract in four encodings read back against pandas' read_fwf.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "convert_program.h"
#include "test_support.h"

namespace {

using namespace tessarin::test;

// The last line of every usage refusal, after the message and its line end; CharactersUsage
// expects the two together and nothing on standard output.
const std::string kTryHelp = "Try 'tessarin-convert --help'.\n";
// The tail of a refusal of a character set. The tests join it directly after the quoted name, so
// the quote that closes the name is its first byte.
const std::string kAccepted =
    "': accepted are the sets in which LF, CR and Ctrl-Z are single bytes inside no other "
    "character (ASCII-compatible sets such as latin1, cp1252, utf-8, cp932, shift_jis, EUC, GBK "
    "and Big5) and the single-byte EBCDIC pages (ibm037, ibm500, ibm1047, ibm273, ibm1140); "
    "'iconv -l' lists the names";
// Opens the one warning a run under --encoding-errors=replace gives, followed by the count of
// sequences replaced: 2 in CharsReplaceCountsOneColumnEach, 1 in Cp1252Replaced. Under -q it is
// not written at all.
const std::string kReplaced = "warning: sequences that do not decode, written as U+FFFD: ";
// The hint written when byte columns meet UTF-8 characters of several bytes. The expected standard
// error puts the program's name before it, and in SuggestInBytesHints a second message follows on
// its own line.
const std::string kHint =
    "the input holds UTF-8 characters of several bytes while columns count bytes: "
    "--units=chars counts them as characters";

// The fixture every test in this file uses: one temporary folder per test, where the inputs and
// outputs are written and in whose path the runs take place.
class CharactersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Gives the folder every permission bit, for owner, group and others, before each test.
        std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all);
    }
    // The full path of `name` inside the test's folder.
    std::string Path(const std::string& name) const { return dir_.File(name); }
    // Hands the launch to the shared runner together with the program under test and the test's
    // folder, and returns its standard output, standard error and exit status.
    Outcome Run(const Launch& launch) const {
        return tessarin::test::Run(launch, kProgram, dir_.Path());
    }
    // IN and OUT in the arguments stand for the files "in" and "out" of the test's folder.
    std::vector<std::string> Placed(std::vector<std::string> args) const {
        // Only a whole argument equal to IN or OUT is replaced: an option such as --output=OUT is
        // passed on as it is.
        for (std::string& arg : args) {
            if (arg == "IN")
                arg = Path("in");
            else if (arg == "OUT")
                arg = Path("out");
        }
        return args;
    }

    // The folder all of Path's names are built in; it lives as long as the test.
    TempDir dir_{"chars"};
};

// ---- The conversion, byte for byte ----

struct CharactersCase {
    std::string name;
    std::vector<std::string> args;  // the input is IN, read from its name
    // The bytes written to the file "in" before the run.
    std::string input;
    // Standard output expected byte for byte; empty where the run is refused.
    std::string output;
    // The exit status expected: 0 for a completed run, 1 where a piece does not decode.
    int status = 0;
    std::string err = "";  // "IN" in it stands for the input's path
};

// Runs each CharactersCase through the fixture.
class CharactersConversion : public CharactersTest,
                             public ::testing::WithParamInterface<CharactersCase> {};

// The input's path is appended after the case's own arguments. In BomWrittenOnceForTwoInputs the
// arguments already end in IN, so the same file is read twice, and the expected output holds its
// line twice under a single byte order mark.
TEST_P(CharactersConversion, WritesTheText) {
    const CharactersCase& c = GetParam();
    WriteBytes(Path("in"), c.input);
    std::vector<std::string> args = Placed(c.args);
    args.push_back(Path("in"));
    const Outcome result = Run(Launch(args));
    EXPECT_EQ(result.out, c.output);
    EXPECT_EQ(result.status, c.status);
    // The program names the input by the path it was given, so the case's IN is replaced by that
    // path before the message is compared.
    EXPECT_EQ(result.err, ReplaceAll(c.err, "IN", Path("in")));
}

const std::string kEbcdicHello = "\xC8\x85\x93\x93\x96";  // "Hello" in IBM037
// The three bytes of the UTF-8 byte order mark: dropped from the start of each input's lines in
// characters or under --encoding=utf-8, kept as data in bytes, and written on request.
const std::string kBom = "\xEF\xBB\xBF";

// Each case is named by its name field through the lambda at the end, so a failing case reads as
// its row name. In SuggestInBytesHints-style inputs a character of two bytes takes two columns in
// bytes but one in chars. That is why Utf8BytesCutsACharacter fails: a 1-2 field ends in the
// middle of a character.
INSTANTIATE_TEST_SUITE_P(
    Rows, CharactersConversion,
    ::testing::ValuesIn(std::vector<CharactersCase>{
        // Without the new options, today's bytes: the degree sign's two bytes are two columns.
        {"PlainRunCountsBytes",
         {"-f", "1-4,5-6,7-10"},
         "BBBB12\xC2\xB0"
         "456\n",
         "BBBB\t12\t\xC2\xB0"
         "45\r\n"},
        {"CharsCountCodePoints",
         {"--units=chars", "-f", "1-4,5-6,7-10"},
         "BBBB12\xC2\xB0"
         "456\n",
         "BBBB\t12\t\xC2\xB0"
         "456\r\n"},
        {"CharsUnderUtf8",
         {"--encoding=utf-8", "--units=chars", "-f", "1,2"},
         "\xCE\xB1\xCE\xB2\n",
         "\xCE\xB1\t\xCE\xB2\r\n"},
        {"Utf8BytesCutsACharacter",
         {"--encoding=utf-8", "-f", "1-2,3"},
         "a\xC3\xA9\n",
         "",
         1,
         "tessarin-convert: IN: record 1, field 1, column 2: the piece does not decode as utf-8\n"},
        {"CharsRecordThatDoesNotDecode",
         {"--units=chars", "-f", "1,2-3"},
         "ab\nc\xFF"
         "d\n",
         "a\tb\r\n",
         1,
         "tessarin-convert: IN: record 2, field 2, column 2: the piece does not decode as utf-8\n"},
        {"CharsReplaceCountsOneColumnEach",
         {"--units=chars", "--encoding-errors=replace", "-f", "1,2,3,4"},
         "a\xE2\x82\xFF"
         "b\n",
         "a\t\xEF\xBF\xBD\t\xEF\xBF\xBD\tb\r\n",
         0,
         "tessarin-convert: " + kReplaced + "2\n"},
        {"ReplaceIsQuietUnderQ",
         {"-q", "--units=chars", "--encoding-errors=replace", "-f", "1"},
         "\xFF\n",
         "\xEF\xBF\xBD\r\n"},
        {"Latin1",
         {"--encoding=latin1", "-f", "1-4,5-6"},
         "caf\xE9 \xB0\n",
         "caf\xC3\xA9\t \xC2\xB0\r\n"},
        {"Cp1252",
         {"--encoding=cp1252", "-f", "1-2,3"},
         "\x80"
         "5\x9C\n",
         "\xE2\x82\xAC"
         "5\t\xC5\x93\r\n"},
        {"Cp1252Undefined",
         {"--encoding=cp1252", "-f", "1-2,3"},
         "ab\x81\n",
         "",
         1,
         "tessarin-convert: IN: record 1, field 2, column 3: the piece does not decode as "
         "cp1252\n"},
        {"Cp1252Replaced",
         {"--encoding=cp1252", "--encoding-errors=replace", "-f", "1-2,3"},
         "ab\x81\n",
         "ab\t\xEF\xBF\xBD\r\n",
         0,
         "tessarin-convert: " + kReplaced + "1\n"},
        {"ShiftJisByteLayout",
         {"--encoding=shift_jis", "-f", "1-4,5-6"},
         "\x93\xFA\x96\x7B"
         "ab\n",
         "\xE6\x97\xA5\xE6\x9C\xAC\tab\r\n"},
        {"ShiftJisCharacterCutInHalf",
         {"--encoding=shift_jis", "-f", "1-3,4-6"},
         "\x93\xFA\x96\x7B"
         "ab\n",
         "",
         1,
         "tessarin-convert: IN: record 1, field 1, column 3: the piece does not decode as "
         "shift_jis\n"},
        {"Cp932InChars",
         {"--encoding=cp932", "--units=chars", "-f", "1,2-3"},
         "\x93\xFA\x96\x7B"
         "ab\n",
         "\xE6\x97\xA5\t\xE6\x9C\xAC"
         "a\r\n"},
        // EBCDIC: 0x25 and 0x15 end lines, 0x0D is dropped as CR, 0x0A and 0x1A are data.
        {"EbcdicLines",
         {"--encoding=ibm037", "-f", "1-5"},
         kEbcdicHello + "\x25" + kEbcdicHello + "\x15" + kEbcdicHello + "\x0D\x25",
         "Hello\r\nHello\r\nHello\r\n"},
        {"EbcdicNoByteEndsTheInput",
         {"--encoding=ibm037", "-f", "1-2"},
         "\xC1\x1A\x25\xC2\x0A\x25\xC3",
         "A\xC2\x92\r\nB\xC2\x8E\r\nC\r\n"},
        {"EbcdicLfIsData",
         {"--encoding=ibm500", "-f", "1-3"},
         "\xC1\x0A\xC2\x25",
         "A\xC2\x8E"
         "B\r\n"},
        {"Ebcdic1047", {"--encoding=ibm1047", "-f", "1-2"}, "\xAD\xBD\x15", "[]\r\n"},
        {"Ebcdic273", {"--encoding=ibm273", "-f", "1"}, "\x4A\x25", "\xC3\x84\r\n"},
        {"Ebcdic1140Euro", {"--encoding=ibm1140", "-f", "1"}, "\x9F\x25", "\xE2\x82\xAC\r\n"},
        // A blank is U+0020, a comma and a quote are the converted ones, whatever their bytes.
        {"EbcdicTrimsItsBlanks",
         {"--encoding=ibm037", "--trim", "-f", "1-3"},
         "\x40\xC1\x40\x25",
         "A\r\n"},
        {"EbcdicCommaQuoted",
         {"--encoding=ibm037", "-f", "1-3"},
         "\xC1\x6B\xC2\x25",
         "\"A,B\"\r\n"},
        {"EbcdicQuoteDoubled",
         {"--encoding=ibm037", "--quote=rfc4180", "-f", "1-2"},
         "\x7F\xC1\x25",
         "\"\"\"A\"\r\n"},
        {"EbcdicAtByteIsNoBlank", {"--trim", "-f", "1-3"}, "\x40\xC1\x40\n", "@\xC1@\r\n"},
        {"JsonLinesOfTheText",
         {"--encoding=latin1", "--format=jsonl", "-f", "1,2"},
         "\xE9\"\n",
         "{\"1\":\"\xC3\xA9\",\"2\":\"\\\"\"}\n"},
        {"JsonLinesInChars",
         {"--units=chars", "--format=jsonl", "--trim", "-f", "1-2,3"},
         "\xC3\xA9 x\n",
         "{\"1-2\":\"\xC3\xA9\",\"3\":\"x\"}\n"},
        // A byte order mark: dropped from an input, written on request.
        {"BomOfTheInputDropped",
         {"--units=chars", "-f", "1-2"},
         kBom + "ab\n" + kBom + "cd\n",
         "ab\r\n" + kBom + "c\r\n"},
        {"BomOfTheInputDroppedUnderUtf8",
         {"--encoding=utf-8", "-f", "1-2"},
         kBom + "ab\n",
         "ab\r\n"},
        {"BomKeptInBytes", {"-f", "1-3"}, kBom + "ab\n", kBom + "\r\n"},
        {"BomWritten",
         {"--bom", "--encoding=latin1", "--header", "-f", "1"},
         "\xE9\n",
         kBom + "1\r\n\xC3\xA9\r\n"},
        {"BomWrittenOnceForTwoInputs",
         {"--bom", "--units=chars", "-f", "1", "IN"},
         "a\n",
         kBom + "a\r\na\r\n"},
    }),
    [](const auto& info) { return info.param.name; });

// ---- Usage ----

struct UsageCase {
    // The test's name, as gtest shows it.
    std::string name;
    std::vector<std::string> args;
    std::string err;
};

// Runs each UsageCase through the fixture; no input file is written, since every case is refused
// before any input is read.
class CharactersUsage : public CharactersTest, public ::testing::WithParamInterface<UsageCase> {};

// A refusal writes nothing to standard output, ends with status 2, and its standard error is the
// program's name, the message, a line end and then the help hint, in that order.
TEST_P(CharactersUsage, RefusedWithStatus2) {
    const Outcome result = Run(Launch(GetParam().args));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "tessarin-convert: " + GetParam().err + "\n" + kTryHelp);
    EXPECT_EQ(result.out, "");
}

// A character set is refused in one of two ways. An unknown name, such as klingon or latin1 with a
// //TRANSLIT suffix, is one. A known name that is not accepted is the other: UTF-16, UTF-32, UTF-7
// or ISO-2022-JP. Both messages end in kAccepted.
INSTANTIATE_TEST_SUITE_P(
    Rows, CharactersUsage,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {"BomWithoutEncodingOrChars",
         {"--bom", "-f", "1"},
         "--bom needs --encoding or --units=chars"},
        {"BomInBytes",
         {"--bom", "--units=bytes", "-f", "1"},
         "--bom needs --encoding or --units=chars"},
        {"BomWithJsonLines",
         {"--bom", "--units=chars", "--format=jsonl", "-f", "1"},
         "--format=jsonl cannot be used with --bom"},
        {"UnknownUnit",
         {"--units=lines", "-f", "1"},
         "invalid argument 'lines' for '--units': use bytes or chars"},
        {"UnknownErrorRule",
         {"--encoding-errors=ignore", "-f", "1"},
         "invalid argument 'ignore' for '--encoding-errors': use strict or replace"},
        {"UnknownSet",
         {"--encoding=klingon", "-f", "1"},
         "unknown character set 'klingon" + kAccepted},
        {"Utf16",
         {"--encoding=utf-16", "-f", "1"},
         "character set not accepted: 'utf-16" + kAccepted},
        {"Utf32",
         {"--encoding=UTF-32LE", "-f", "1"},
         "character set not accepted: 'UTF-32LE" + kAccepted},
        {"Utf7", {"--encoding=utf-7", "-f", "1"}, "character set not accepted: 'utf-7" + kAccepted},
        {"Iso2022Jp",
         {"--encoding=iso-2022-jp", "-f", "1"},
         "character set not accepted: 'iso-2022-jp" + kAccepted},
        {"TransliteratingSuffix",
         {"--encoding=latin1//TRANSLIT", "-f", "1"},
         "unknown character set 'latin1//TRANSLIT" + kAccepted},
    }),
    [](const auto& info) { return info.param.name; });

// A piece that does not decode keeps an existing OUTPUT as it was.
TEST_F(CharactersTest, OldOutputKeptAfterAPieceThatDoesNotDecode) {
    // The first record converts, and the second holds a byte cp1252 does not decode, so the
    // failure comes only after output has been produced.
    WriteBytes(Path("in"), "ab\nc\x81\n");
    WriteBytes(Path("out"), "old output\n");
    const Outcome result =
        Run(Launch(Placed({"--encoding=cp1252", "-f", "1-2", "-o", "OUT", "IN"})));
    // Status 1 for a piece that does not decode: a failure while converting, not a refused command
    // line.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessarin-convert: " + Path("in") +
                              ": record 2, field 1, column 2: the piece does not decode as "
                              "cp1252\n");
    EXPECT_EQ(ReadBytes(Path("out")), "old output\n");
    // Apart from the runner's own capture files, the folder holds only the two files the test
    // wrote: no temporary output is left behind.
    EXPECT_EQ(EntriesWithoutCaptures(dir_.Path()), (std::vector<std::string>{"in", "out"}));
}

// ---- The preview and the suggestion ----

struct LookCase {
    std::string name;
    std::vector<std::string> args;  // IN is the input, OUT where the text goes
    std::string input;
    // What the file OUT holds after the run: the ruler, each input line with its marks, a blank
    // line, then the converted lines.
    std::string shown;
    std::string err = "";
    // The expected exit status, 0 unless set.
    int status = 0;
};

class CharactersLook : public CharactersTest, public ::testing::WithParamInterface<LookCase> {};

// Unlike WritesTheText, the arguments name IN and OUT themselves, and the result is read from OUT,
// not from standard output.
TEST_P(CharactersLook, ShowsTheColumns) {
    const LookCase& c = GetParam();
    WriteBytes(Path("in"), c.input);
    const Outcome result = Run(Launch(Placed(c.args)));
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(ReadBytes(Path("out")), c.shown);
    EXPECT_EQ(result.err, c.err);
}

// Under each row, ^ and ~ mark the columns of alternating fields. In SuggestInBytesHints the first
// line is 8 bytes with its blank at byte 6, and the second has its blank at byte 4. No column is
// blank in both, so a single field 1-8 is suggested. In chars both blanks fall in column 4, so
// SuggestInChars gives 1-4 and 5-6.
INSTANTIATE_TEST_SUITE_P(
    Rows, CharactersLook,
    ::testing::ValuesIn(std::vector<LookCase>{
        {"PreviewInChars",
         {"--units=chars", "--preview", "-f", "1-4,5-6", "-o", "OUT", "IN"},
         "\xC3\xA9t\xC3\xA9 ab\n",
         "\n123456\n\xC3\xA9t\xC3\xA9 ab\n^^^^~~\n\n\xC3\xA9t\xC3\xA9 \tab\n"},
        // A character's further bytes are '.' so the text stays under its columns.
        {"PreviewInBytesOfUtf8",
         {"--encoding=utf-8", "--preview", "-f", "1-3,4-5", "-o", "OUT", "IN"},
         "\xC3\xA9t\xC3\xA9 ab\n",
         "\n12345678\n\xC3\xA9.t\xC3\xA9. ab\n^^^~~\n\n\xC3\xA9t\t\xC3\xA9\n",
         "tessarin-convert: " + kHint + "\n"},
        // Without an option the bytes are shown as today, and the hint names --units=chars.
        {"PlainPreviewHintsAtChars",
         {"--preview", "-f", "1-2", "-o", "OUT", "IN"},
         "\xC3\xA9t\n",
         "\n123\n\xC3\xA9t\n^^\n\n\xC3\xA9\n",
         "tessarin-convert: " + kHint + "\n"},
        {"PlainPreviewOfAsciiHasNoHint",
         {"--preview", "-f", "1-2", "-o", "OUT", "IN"},
         "ab\n",
         "\n12\nab\n^^\n\nab\n"},
        // A wide character fills two cells: under bytes its two bytes' columns, under chars it is
        // '.'.
        {"PreviewShiftJisBytes",
         {"--encoding=shift_jis", "--preview", "-f", "1-2,3-6", "-o", "OUT", "IN"},
         "\x93\xFA\x96\x7B"
         "ab\n",
         "\n123456\n\xE6\x97\xA5\xE6\x9C\xAC"
         "ab\n^^~~~~\n\n\xE6\x97\xA5\t\xE6\x9C\xAC"
         "ab\n"},
        {"PreviewWideInChars",
         {"--units=chars", "--preview", "-f", "1,2-4", "-o", "OUT", "IN"},
         "\xE6\x97\xA5\xE6\x9C\xAC"
         "ab\n",
         "\n1234\n..ab\n^~~~\n\n\xE6\x97\xA5\t\xE6\x9C\xAC"
         "ab\n"},
        {"PreviewEbcdic",
         {"--encoding=ibm037", "--preview", "-f", "1-5", "-o", "OUT", "IN"},
         kEbcdicHello + "\x15\xC1\x25",
         "\n12345\nHello\n^^^^^\nA\n^^^^^\n\nHello\nA\n"},
        {"SuggestEbcdicBlanks",
         {"--encoding=ibm037", "--suggest", "-o", "OUT", "IN"},
         "\xC1\xC1\x40\xC2\x25\xC1\x40\x40\xC2\x25",
         "1-3\n4\n"},
        {"SuggestInChars",
         {"--units=chars", "--suggest", "-o", "OUT", "IN"},
         "\xC3\xA9t\xC3\xA9 ab\nxyz cd\n",
         "1-4\n5-6\n"},
        {"SuggestInBytesHints",
         {"--suggest", "-o", "OUT", "IN"},
         "\xC3\xA9t\xC3\xA9 ab\nxyz cd\n",
         "1-8\n",
         "tessarin-convert: " + kHint +
             "\ntessarin-convert: no blank column tells fields apart: "
             "one field covers the longest line\n"},
    }),
    [](const auto& info) { return info.param.name; });

// ---- A bank-style extract against pandas ----

std::string FindPython() {
    // Only these two fixed paths are tried, not PATH.
    for (const char* path : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (::access(path, X_OK) == 0)
            return path;
    // Empty when neither path holds an executable; the test then fails through its ASSERT with a
    // message saying python3 is needed.
    return "";
}

// Reads the extract with pandas' read_fwf in its encoding and the conversion with Python's csv
// module as UTF-8, and prints the records and how many differ, with the first that does.
constexpr const char* kCompare = R"(import csv, sys
import pandas
extract, encoding, converted = sys.argv[1:4]
column_ranges = [(0, 8), (8, 30), (30, 44), (44, 56), (56, 59)]
frame = pandas.read_fwf(extract, colspecs=column_ranges, header=None, dtype=str, encoding=encoding,
                        keep_default_na=False)
with open(converted, newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f, strict=True))
bad = [i for i in range(max(len(rows), len(frame)))
       if i >= len(rows) or i >= len(frame) or rows[i] != list(frame.iloc[i])]
print(len(rows), len(frame), len(bad), repr(rows[bad[0]] if bad and bad[0] < len(rows) else ''),
      repr(list(frame.iloc[bad[0]]) if bad and bad[0] < len(frame) else ''))
)";

// One row of the bank extract suite: the set's name as the program takes it and as Python's codecs
// take it, and which extra names the records may use.
struct ExtractCase {
    std::string name;
    std::string iconv_name;   // for the program
    std::string python_name;  // for pandas
    bool greek;               // names that only UTF-8 here can hold
    bool cp1252;              // names with characters only CP1252 of the others holds
};

// Runs each ExtractCase through the fixture.
class BankExtract : public CharactersTest, public ::testing::WithParamInterface<ExtractCase> {};

// 10,000 records laid out in characters: id, name, city, amount (right-aligned) and currency.
std::vector<std::string> ExtractRecords(const ExtractCase& c) {
    // Base names that every set in the suite can encode. The greek and cp1252 flags add names that
    // only some of the sets hold, so each extract stays encodable in its own set.
    std::vector<std::string> names = {
        "José Müller",    "Françoise Lefèvre", "Søren Kierkegård", "Ángel Núñez", "Zoë Brontë",
        "Björn Ångström", "Renée d'Été",       "Ana-María Ibáñez", "Jean Dupont", "Maël Le Gall"};
    if (c.greek)
        names.insert(names.end(), {"Ζωή Παπαδοπούλου", "Ελένη Νικολάου", "Γιώργος Δημητρίου"});
    if (c.cp1252)
        names.insert(names.end(), {"Œuvre Šašek", "Žofie €uro"});
    // When greek is off, the city Αθήνα is swapped below for a Latin spelling.
    const std::vector<std::string> cities = {"Zürich", "Malmö", "São Paulo", "Reykjavík",
                                             "Genève", "Αθήνα", "Köln",      "Lodz"};
    std::vector<std::string> records;
    // A fixed seed, so every run and every encoding draws the same 10,000 records.
    uint32_t state = 12345;
    // A linear congruential step modulo 2^32. Its low 8 bits, which repeat with the shortest
    // period, are dropped.
    const auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    // Padded to `width` code points.
    const auto pad = [](std::string text, size_t width, bool right) {
        size_t points = 0;
        // Counts code points by skipping UTF-8 continuation bytes, those of the form 10xxxxxx.
        // "José Müller" is 13 bytes and counts 11.
        for (const char b : text) points += (static_cast<unsigned char>(b) & 0xC0) != 0x80;
        // The text must be no wider than `width`, or the subtraction wraps around. The widest
        // name, 16 characters, fits in 22, and the widest amount, 8 characters, fits in 12.
        const std::string blanks(width - points, ' ');
        return right ? blanks + text : text + blanks;
    };
    // Each record is 8 + 22 + 14 + 12 + 3 = 59 characters. These match column_ranges in kCompare
    // and the -f list 1-8,9-30,31-44,45-56,57-59 below.
    for (int i = 0; i < 10000; ++i) {
        std::string city = cities[next() % cities.size()];
        if (!c.greek && city == "Αθήνα")
            city = "Athína";
        // Below 10,000,000 cents, so at most 99999.99: 8 characters, right-aligned in a 12-wide
        // column.
        const uint32_t cents = next() % 10000000;
        // The decimals are built one digit at a time, so that 1205 cents is written 12.05 and not
        // 12.5.
        const std::string amount = std::to_string(cents / 100) + "." +
                                   std::to_string(cents % 100 / 10) + std::to_string(cents % 10);
        // The ids run from 100000 to 109999, six digits padded to 8.
        records.push_back(pad(std::to_string(100000 + i), 8, false) +
                          pad(names[next() % names.size()], 22, false) + pad(city, 14, false) +
                          pad(amount, 12, true) + (next() % 2 ? "EUR" : "CHF"));
    }
    // The records carry no line ends; the test adds an LF to each.
    return records;
}

// Writes the records as UTF-8 and has Python encode them into the set under test. The program
// converts them, then pandas reads the extract and Python's csv module reads the conversion. All
// 10,000 rows must match.
TEST_P(BankExtract, EveryValueEqualsPandas) {
    const ExtractCase& c = GetParam();
    const std::string python = FindPython();
    // Without python3 the test fails rather than skips.
    ASSERT_FALSE(python.empty()) << "python3 is needed (tools/deps.sh installs it)";
    std::string utf8;
    for (const std::string& record : ExtractRecords(c)) utf8 += record + "\n";
    // The UTF-8 form of the extract is only the source of the encoding step; the conversion reads
    // "in".
    WriteBytes(Path("extract.utf8"), utf8);
    // The extract in its own set, by Python's codec: a layout in characters is one in bytes
    // in a single-byte set.
    WriteBytes(Path("encode.py"), R"(import sys
text = open(sys.argv[1], encoding='utf-8', newline='').read()
open(sys.argv[2], 'wb').write(text.encode(sys.argv[3]))
)");
    // Python is the program here, and encode.py is its first argument.
    const Outcome encoded = tessarin::test::Run(
        Launch({Path("encode.py"), Path("extract.utf8"), Path("in"), c.python_name}), python,
        dir_.Path());
    ASSERT_EQ(encoded.status, 0) << encoded.err;
    // The file name "out" is the one compare.py reads back. --trim matches read_fwf, which strips
    // the padding of each cell. rfc4180 quoting lets a strict csv.reader read any comma or quote
    // back.
    std::vector<std::string> args = {
        "-c", "--quote=rfc4180", "--trim",  "--eol=lf", "-f", "1-8,9-30,31-44,45-56,57-59",
        "-o", Path("out"),       Path("in")};
    // An empty iconv_name gives no --encoding at all, which leaves the program's default set;
    // Utf8InChars runs that way.
    if (!c.iconv_name.empty())
        args.insert(args.begin(), "--encoding=" + c.iconv_name);
    // Only the UTF-8 cases need --units=chars: there a name's characters take several bytes each,
    // while in latin1, cp1252 and ibm037 each takes one.
    if (c.iconv_name.empty() || c.iconv_name == "utf-8")
        args.insert(args.begin(), "--units=chars");
    const Outcome converted = Run(Launch(args));
    // The error text is streamed into the failure, so a refused set or a piece that does not
    // decode shows why.
    ASSERT_EQ(converted.status, 0) << converted.err;
    WriteBytes(Path("compare.py"), kCompare);
    const Outcome compared = tessarin::test::Run(
        Launch({Path("compare.py"), Path("in"), c.python_name, Path("out")}), python, dir_.Path());
    ASSERT_EQ(compared.status, 0) << "pandas is needed (python3-pandas, in tools/deps.sh): "
                                  << compared.err;
    // compare.py prints the number of rows in the conversion, the number in pandas' frame, then
    // how many differ. "10000 10000 0 " is the only passing start; on failure the rest of the line
    // shows the first differing pair.
    EXPECT_TRUE(compared.out.starts_with("10000 10000 0 ")) << compared.out;
}

// Python names its EBCDIC page cp037, while the program's name for it is ibm037.
INSTANTIATE_TEST_SUITE_P(
    Encodings, BankExtract,
    ::testing::Values(ExtractCase{"Utf8InChars", "", "utf-8", true, true},
                      ExtractCase{"Utf8NamedInChars", "utf-8", "utf-8", true, true},
                      ExtractCase{"Latin1", "latin1", "latin-1", false, false},
                      ExtractCase{"Cp1252", "cp1252", "cp1252", false, true},
                      // Python's cp037 writes LF as 0x25, EBCDIC's line end.
                      ExtractCase{"Ebcdic037", "ibm037", "cp037", false, false}),
    [](const auto& info) { return info.param.name; });

}  // namespace
