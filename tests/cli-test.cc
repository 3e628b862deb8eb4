// tessarin-convert as a whole program on temporary files: arguments, input bytes, output bytes,
// exit status and the text on standard error.
#include <acl/libacl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert_program.h"
#include "program_test.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using namespace tessarin::test;

// Appended by Usage to every usage refusal.
const std::string kTryHelp = "Try 'tessarin-convert --help'.\n";

// Each text followed by CR LF, as the program writes its lines.
// A file's ACL (as text) and its user attributes; where the file system keeps none, empty.
struct ExtendedAttributes {
    // The access ACL in acl_to_any_text's comma-separated form; empty where none can be read.
    std::string acl;
    // The value of the user.note attribute; empty where it is missing.
    std::string note;
    // Compares both members, so a lost ACL and a lost attribute fail a comparison alike.
    friend bool operator==(const ExtendedAttributes&, const ExtendedAttributes&) = default;
};

// Every failure is silent. On a file system without ACLs or user attributes both members stay
// empty, so a before-and-after comparison still holds there.
ExtendedAttributes AttributesOf(const std::string& path) {
    ExtendedAttributes found;
    if (acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS)) {
        if (char* text = acl_to_any_text(acl, nullptr, ',', 0)) {
            found.acl = text;
            acl_free(text);
        }
        acl_free(acl);
    }
    // This buffer takes the four-byte value SetSomeAttributes writes. For a longer value getxattr
    // returns -1, and note stays empty.
    char value[64];
    const ssize_t n = ::getxattr(path.c_str(), "user.note", value, sizeof value);
    if (n > 0)
        found.note.assign(value, static_cast<size_t>(n));
    return found;
}

// Gives the file an ACL entry for user 65534 and a user attribute, where the file system can
// hold them, and says what it then has.
ExtendedAttributes SetSomeAttributes(const std::string& path) {
    // Builds the ACL text from the file's own mode bits, so that only the entry for user 65534 and
    // the mask are new. For mode 0640 it reads u::rw-,u:65534:rw-,g::r--,m::rw-,o::---.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        const std::string text = "u::" + std::string(st.st_mode & 0400 ? "r" : "-") +
                                 (st.st_mode & 0200 ? "w" : "-") + (st.st_mode & 0100 ? "x" : "-") +
                                 ",u:65534:rw-,g::r--,m::rw-,o::" + (st.st_mode & 04 ? "r" : "-") +
                                 (st.st_mode & 02 ? "w" : "-") + (st.st_mode & 01 ? "x" : "-");
        // When acl_from_text refuses the text, no ACL is set and the file keeps only its mode.
        if (acl_t acl = acl_from_text(text.c_str())) {
            acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl);
            acl_free(acl);
        }
        // The ACL's mask became the group bits: the mode is set again as the test wants it.
        ::chmod(path.c_str(), st.st_mode & 07777);
    }
    ::setxattr(path.c_str(), "user.note", "kept", 4, 0);
    // Returns what the file now holds, which is the empty pair where the file system keeps
    // neither, so a test compares with what was actually kept.
    return AttributesOf(path);
}

// Every line gets its own CR LF, the last one included; an empty list gives an empty string.
std::string CrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

// No separator goes before the first item: {"a", "b"} with "," gives "a,b", and an empty list
// gives "".
std::string Join(const std::vector<std::string>& items, const std::string& between) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? between : "") + items[i];
    return out;
}

// Equal bytes; otherwise where they first differ, without printing megabytes.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    // Equal bytes pass without any text, whatever their size.
    if (actual == expected)
        return ::testing::AssertionSuccess();
    // After the loop, `at` is the first differing byte, or the size of the shorter string when one
    // is a prefix of the other.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    // A window of up to 60 bytes that starts 20 before the difference, clamped at 0; substr also
    // shortens it at the string's end.
    auto around = [at](const std::string& s) {
        return ::testing::PrintToString(s.substr(at > 20 ? at - 20 : 0, 60));
    };
    return ::testing::AssertionFailure()
           << "sizes " << actual.size() << " and " << expected.size() << ", first difference at "
           << at << ": " << around(actual) << " where " << around(expected) << " was expected";
}

// The form of every usage refusal: the program's name, the message, a line end, then the help hint
// on its own line.
std::string Usage(const std::string& text) {
    return "tessarin-convert: " + text + "\n" + kTryHelp;
}

using CliTest = ProgramTest;

// ---- The conversion, byte for byte ----

// IN, OUT and FIELDS in the arguments stand for files in the test's folder. Standard input is
// always the input file; without OUT the output is standard output.
struct ConvertCase {
    // The status, the message and the field file may be left off a case; they then default to 0
    // and empty, meaning a clean run with no field file.
    ConvertCase(std::string name, std::vector<std::string> args, std::string input,
                std::string output, int status = 0, std::string err = "",
                std::string fields_file = "")
        : name(std::move(name)),
          args(std::move(args)),
          input(std::move(input)),
          output(std::move(output)),
          status(status),
          err(std::move(err)),
          fields_file(std::move(fields_file)) {}

    std::string name;
    std::vector<std::string> args;
    std::string input;
    std::string output;
    // The expected exit status. It is 0 for a completed run, 1 for a failure while converting or
    // opening, and 2 for a refused command line or field list.
    int status;
    std::string err;
    // The bytes written to fields.txt before the run. The file is also written, empty, whenever
    // the arguments name FIELDS.
    std::string fields_file;
};

// Lets gtest print a case as its name rather than as a dump of its fields.
void PrintTo(const ConvertCase& c, std::ostream* os) {
    *os << c.name;
}

// Four fields covering 15 columns: 5, 5, 1 and 4 bytes, read from IN.
const std::vector<std::string> kNarrow = {"-f", "1-5,6-10,11,12-15", "IN"};

// Each column from `from` to `to` as its own item: Columns(1, 3) is "1,2,3".
std::string Columns(int from, int to) {
    std::vector<std::string> items;
    for (int i = from; i <= to; ++i) items.push_back(std::to_string(i));
    return Join(items, ",");
}

// What the program adds to the conversion: where it reads and writes, and its options. The line
// rules, the pieces and their quoting are the line file's and the conversion's own tables.
std::vector<ConvertCase> BasicCases() {
    // In OptionsAfterInput, -f2-3,1 takes its value attached, and the order of the list is kept,
    // so bc comes before a. In StandardInputWithoutInput, no input is named, so standard input,
    // which the test always fills with the input file, is read.
    return {
        {"NarrowFields", kNarrow, "ABCDE12345XYYYY\r\n", "ABCDE\t12345\tX\tYYYY\r\n"},
        {"CommaOption",
         {"-c", "-f", "1-5,6-10,11,12-15"},
         "A,CDE12345XYYYY\r\n",
         "\"A,CDE\",12345,X,YYYY\r\n"},
        {"TabOptionIsTheDefault", {"-t", "-f", "1-2,3"}, "abc\n", "ab\tc\r\n"},
        {"EmptyInput", kNarrow, "", ""},
        {"StandardInputWithoutInput", {"-f", "2-3"}, "abcd\n", "bc\r\n"},
        {"DashReadsStandardInput", {"-f", "2-3", "-"}, "abcd\n", "bc\r\n"},
        {"OutputFile", {"-f", "2-3", "-o", "OUT", "IN"}, "abcd\n", "bc\r\n"},
        {"OutputDashIsStandardOutput", {"-f", "2-3", "-o", "-", "IN"}, "abcd\n", "bc\r\n"},
        {"OptionsAfterInput", {"IN", "-c", "-f2-3,1"}, "abcd\n", "bc,a\r\n"},
        {"QuietOption", {"-q", "-f", "1"}, "ab\n", "a\r\n"},
    };
}

// The output is the two lines before the Ctrl-Z, each ended by CR LF.
std::vector<ConvertCase> ByteCases() {
    // Bytes 0 to 255 in order: LF ends the first line, CR is dropped, Ctrl-Z ends the input.
    std::string all;
    // All 256 byte values, from 0 to 255.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    // Bytes 0 to 9. The LF at 10 ends the first line and is not part of it.
    std::string first(all.substr(0, 10)), second;
    // The second line runs from 0x0B up to just before the Ctrl-Z at 0x1A, without the CR, which
    // is dropped. Bytes 0x1B to 0xFF are the 229 the warning counts.
    for (int b = 0x0B; b < 0x1A; ++b)
        if (b != '\r')
            second += static_cast<char>(b);
    return {
        // The bytes after the Ctrl-Z are not converted, and said not to be.
        {"AllByteValuesInOrder",
         {"-f", "1-32000"},
         all,
         CrLf({first, second}),
         0,
         "tessarin-convert: standard input: line 2: a Ctrl-Z ends the input here; 229 more bytes "
         "were not converted\n"},
    };
}

// The limit as the program meets it: 3000 fields from a file, and the refusal of one more.
std::vector<ConvertCase> FieldLimitCases() {
    // One line of 3000 bytes, and the 3000 pieces one field per column must give.
    std::string line;
    std::vector<std::string> pieces;
    for (int i = 0; i < 3000; ++i) {
        // Column i holds 'A' + i mod 26, so the one-byte pieces run from A to Z over and over.
        line += static_cast<char>('A' + i % 26);
        pieces.push_back(line.substr(i, 1));
    }
    std::string file_lines;
    // One field per line, 1 to 3000, in CR LF lines, for -F FIELDS.
    for (int i = 1; i <= 3000; ++i) file_lines += std::to_string(i) + "\r\n";
    // The second case gives 3001 fields, the last a repeat of column 1. The limit counts fields,
    // not distinct columns, so a list of 3000 columns plus one repeat is refused with status 2.
    return {
        {"ThreeThousandFieldsFromFile",
         {"-F", "FIELDS"},
         line + "\n",
         CrLf({Join(pieces, "\t")}),
         0,
         "",
         file_lines},
        {"ThreeThousandAndOneFields",
         {"-f", Columns(1, 3000) + ",1"},
         "x\n",
         "",
         2,
         Problem("Sorry: maximum of 3000 fields")},
    };
}

// The field list refused, one case for each message: nothing is written and the status is 2.
// Which lines are fields is the field list's own table.
std::vector<ConvertCase> RefusalCases() {
    // A -f list is numbered by its comma-separated items. In ProblemLine, "1-5, \tabc " makes abc
    // item 2, and the message shows it without its surrounding blanks. NoFieldAtAll holds only
    // blanks, tabs and commas, so no field is defined.
    return {
        {"ProblemLine",
         {"-f", "1-5, \tabc ", "-o", "OUT"},
         "x\n",
         "",
         2,
         Problem("Problem on line 2: abc")},
        {"NoFieldAtAll",
         {"-f", ", ,\t,", "-o", "OUT"},
         "x\n",
         "",
         2,
         Problem("Please define the fields to be picked up")},
    };
}

std::vector<ConvertCase> FieldFileCases() {
    // In FieldFileLineRules, CR LF and CR CR LF both end lines, and the leading tab and trailing
    // blank are dropped. The Ctrl-Z ends the file, so the 7 after it is never read, and only 1-2
    // and 4-6 are converted.
    return {
        {"FieldFileLineRules",
         {"-F", "FIELDS", "IN"},
         "ABCDEFGHIJ\n",
         "AB\tDEF\r\n",
         0,
         "",
         "1-2\r\n\t4-6 \r\r\n\x1a"
         "7\r\n"},
        // As written on Windows: the byte order mark is no part of the first line.
        {"FieldFileWithAByteOrderMark",
         {"-F", "FIELDS", "IN"},
         "ABCDEFGH\n",
         "ABC\tDE\r\n",
         0,
         "",
         "\xEF\xBB\xBF"
         "1-3\r\n4-5\r\n"},
        {"ByteOrderMarkOnlyAtTheStart",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 2: \\xEF\\xBB\\xBF4-5"),
         "1-3\n\xEF\xBB\xBF"
         "4-5\n"},
        // A schema's quoted cell may hold line ends, as any CSV reader takes them.
        {"SchemaCellOverLines",
         {"--header", "-F", "FIELDS", "IN"},
         "ABCDEFGH\n",
         "id\tname\r\nABC\tDE\r\n",
         0,
         "",
         "column,start,length,description\r\nid,1,3,\"first,\r\n\r\n\"\"second\"\"\"\r\n"
         "name,4,2,plain\r\n"},
        {"SchemaRowOverLinesKnownByItsFirstLine",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 3: b,x,\"one\\x0Atwo\""),
         "column,start,length\na,1,1\nb,x,\"one\ntwo\"\nc,2,1\n"},
        {"FieldFileCommaIsAProblem",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 2: 1,5"),
         "\n 1,5\n"},
        {"FieldFileOfBlankLines",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Please define the fields to be picked up"),
         "\r\n  \r\n\t\n"},
        {"EmptyFieldFile",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Please define the fields to be picked up"),
         ""},
    };
}

// `count` copies of `text`, one after another; a count of 0 gives "".
std::string Repeat(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A message over 400 bytes as shown: its first 240 and last 80 bytes around the mark.
std::string CutMessage(const std::string& message) {
    return message.substr(0, 240) + "[... " + std::to_string(message.size() - 320) +
           " bytes cut ...]" + message.substr(message.size() - 80);
}

// Messages quoting what the user gave: control bytes escaped, long texts cut.
std::vector<ConvertCase> MessageCases() {
    // A line of 1 MiB of letters, far past the 400 bytes a message may show.
    const std::string mib = Letters(1 << 20);
    // The text that comes before a line's bytes in the problem messages below.
    const std::string problem = "Problem on line 2: ";
    const std::string whole = Letters(400 - 19), over = Letters(401 - 19);
    using namespace std::string_literals;
    // The cut counts bytes of the message, not bytes shown. In ControlBytesCutOnWholeEscapes the
    // head is 19 + 1 + 55 × 4 = 240 shown bytes. The tail is 19 escapes and the 5, 77 bytes, since
    // a 20th escape would pass 80. Of the 1021 bytes given, 19 + 1 + 55 + 19 + 1 = 95 are kept, so
    // 926 are said to be cut.
    return {
        {"EscapeSequenceShownEscaped",
         {"-f", "1\x1b[2J5", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 1: 1\\x1B[2J5")},
        {"TabAndDelShownEscaped",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 2: 1\\x095\\x7F"),
         "1-5\n1\t5\x7f\n"},
        {"CrInAnItemShownEscaped",
         {"-f", "1\r5", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 1: 1\\x0D5")},
        {"NulShownEscaped",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 1: 1\\x005"),
         "1\0"
         "5\n"s},
        {"MessageOf400BytesShownWhole",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 1: " + whole),
         whole + "\n"},
        {"MessageOf401BytesCut",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem(CutMessage("Problem on line 1: " + over)),
         over + "\n"},
        {"MegabyteLineCut",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem(CutMessage(problem + mib)),
         "1-5\n" + mib + "\n"},
        // An escape takes four of the bytes shown, and is never split.
        {"ControlBytesCutOnWholeEscapes",
         {"-F", "FIELDS", "IN"},
         "x\n",
         "",
         2,
         Problem("Problem on line 1: 1" + Repeat("\\x01", 55) + "[... 926 bytes cut ...]" +
                 Repeat("\\x01", 19) + "5"),
         "1" + std::string(1000, '\x01') + "5\n"},
    };
}

// The input looked at instead of converted: --suggest and --preview, their output in place of
// the conversion's.
std::vector<ConvertCase> PreviewCases() {
    // Two lines holding a blank, a tab and a comma. The preview shows the tab as '.' in its row,
    // and the converted piece with the comma is quoted.
    const std::string two = "ab cd\tx\nef gh,y\n";
    std::string twelve;
    // Twelve lines, two more than the preview's default of ten.
    for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + "\n";
    // The ruler opens every preview. Its first line holds a digit at each tenth column, so it is
    // empty for fewer than ten columns; its second line holds the columns' last digits.
    const std::string ruler8 = "\n12345678\n";
    // In PreviewShowsOverlapsAndColumnsNoFieldTakes, -f 2-4,4-5,8 on abcdefgh marks " ^^#~  ^".
    // Column 1 and columns 6 and 7 are in no field, column 4 is in two and shows '#', and the
    // marks alternate ^ and ~ from field to field.
    return {
        {"SuggestFromStandardInput", {"--suggest"}, "ab  cd\r\nef  gh\r\n", "1-4\n5-6\n"},
        {"SuggestFromANamedInput", {"--suggest", "IN"}, "ab cd\n", "1-3\n4-5\n"},
        {"SuggestIntoAnOutputFile", {"--suggest", "-o", "OUT", "IN"}, "ab cd\n", "1-3\n4-5\n"},
        {"SuggestOnAnEmptyInput",
         {"--suggest", "IN"},
         "",
         "",
         1,
         Problem("nothing to suggest: the input is empty")},
        {"SuggestOnlyLineEndsIsEmptyToo",
         {"--suggest"},
         "\r\n\n",
         "",
         1,
         Problem("nothing to suggest: the input is empty")},
        {"SuggestWithoutABlankColumnSaysSo",
         {"--suggest"},
         "abcde\nfg\n",
         "1-5\n",
         0,
         Problem("no blank column tells fields apart: one field covers the longest line")},
        {"SuggestPastColumn32000SaysWhatIsLeftOut",
         {"--suggest"},
         "a b" + std::string(32000, 'c') + "\n",
         "1-2\n3-32000\n",
         0,
         Problem("data past column 32000 or past field 3000 is left out")},
        {"SuggestIgnoresAFieldList", {"--suggest", "-f", "1"}, "ab cd\n", "1-3\n4-5\n"},
        {"PreviewMarksTheFieldsAndShowsTheOutput",
         {"-f", "1-3,4-8", "--preview", "IN"},
         two,
         ruler8 + "ab cd.x\n^^^~~~~~\nef gh,y\n^^^~~~~~\n\nab \tcd\tx\nef \t\"gh,y\"\n"},
        {"PreviewWithCommas",
         {"-c", "-f", "1-3,4-8", "--preview", "IN"},
         two,
         ruler8 + "ab cd.x\n^^^~~~~~\nef gh,y\n^^^~~~~~\n\nab ,cd\tx\nef ,\"gh,y\"\n"},
        {"PreviewShowsOverlapsAndColumnsNoFieldTakes",
         {"-f", "2-4,4-5,8", "--preview=1", "IN"},
         "abcdefgh\n",
         "\n12345678\nabcdefgh\n ^^#~  ^\n\nbcd\tde\th\n"},
        {"PreviewRulerNumbersEveryTenthColumn",
         {"-f", "12", "--preview"},
         "abcdefghijkl\n",
         "         1\n123456789012\nabcdefghijkl\n           ^\n\nl\n"},
        {"PreviewOfTenLinesByDefault",
         {"-f", "6-7", "--preview", "IN"},
         twelve,
         [&] {
             std::string out = "\n1234567\n";
             for (int i = 1; i <= 10; ++i) out += "line " + std::to_string(i) + "\n     ^^\n";
             out += "\n";
             for (int i = 1; i <= 10; ++i) out += std::to_string(i) + "\n";
             return out;
         }()},
        {"PreviewOfAnEmptyInput", {"-f", "1-2", "--preview"}, "", "\n12\n\n"},
        {"PreviewRefusesAProblemLine",
         {"-f", "1-3,x", "--preview", "IN"},
         two,
         "",
         2,
         Problem("Problem on line 2: x")},
        {"PreviewNeedsAFieldList",
         {"--preview", "IN"},
         two,
         "",
         2,
         Usage("no field list given: use -f LIST or -F FILE")},
        {"PreviewOfNoLines",
         {"-f", "1", "--preview=0", "IN"},
         two,
         "",
         2,
         Usage("option '--preview=' needs a number of lines from 1 to 1000000")},
        {"PreviewOfANonNumber",
         {"-f", "1", "--preview=x", "IN"},
         two,
         "",
         2,
         Usage("option '--preview=' needs a number of lines from 1 to 1000000")},
        {"PreviewOfTooManyLines",
         {"-f", "1", "--preview=1000001", "IN"},
         two,
         "",
         2,
         Usage("option '--preview=' needs a number of lines from 1 to 1000000")},
        {"SuggestAndPreviewTogether",
         {"--suggest", "--preview", "IN"},
         two,
         "",
         2,
         Usage("--suggest cannot be used with --preview")},
    };
}

// The long options, and the output rules as the program passes them on; the rules themselves are
// the conversion's own tables.
std::vector<ConvertCase> OptionCases() {
    // StandardCsv and CommaRuleIsTheDefault read the same line. rfc4180 doubles each quote inside
    // the quoted piece, while the comma rule quotes the piece and leaves its quotes single. In
    // RefusedPieceCountsSkippedFixedRecords, records of 3 bytes make abc, abc and a;c. With one
    // skipped, the refused one is still named record 3.
    return {
        {"LongForms", {"--comma", "--fields", "1-2,3", "--quiet", "IN"}, "abc\n", "ab,c\r\n"},
        {"LongFormsWithValuesAfterEquals",
         {"--tab", "--fields=1-2,3", "--output=OUT", "IN"},
         "abc\n",
         "ab\tc\r\n"},
        {"UnambiguousAbbreviations",
         {"--com", "--fields=1-2,3", "--outp=OUT", "--qui", "--tr", "IN"},
         "a bc\n",
         "a,b\r\n"},
        {"ShortOptionsClusteredWithAValue", {"-qcf1-2,3", "IN"}, "abc\n", "ab,c\r\n"},
        {"OptionsBetweenInputs", {"IN", "--trim", "-f", "1-3"}, " b \n", "b\r\n"},
        {"TrimOption", {"--trim", "-f", "1-3,4-6"}, " a   b\n", "a\tb\r\n"},
        {"LfLineEnds", {"--eol=lf", "-f", "1,2"}, "ab\r\ncd\n", "a\tb\nc\td\n"},
        {"CrLfLineEndsAsAlways", {"--eol=crlf", "-f", "1"}, "ab\n", "a\r\n"},
        {"StandardCsv",
         {"--quote=rfc4180", "-c", "-f", "1-16,17-18"},
         "O\"Neil \"Pat\", Jr12\n",
         "\"O\"\"Neil \"\"Pat\"\", Jr\",12\r\n"},
        {"CommaRuleIsTheDefault",
         {"--quote=comma", "-c", "-f", "1-16,17-18"},
         "O\"Neil \"Pat\", Jr12\n",
         "\"O\"Neil \"Pat\", Jr\",12\r\n"},
        {"HeaderOfTheDefinitionsAsWritten",
         {"--header", "-f", " 1-2 ,\t3,x4"},
         "abcd\n",
         "1-2\t3\tx4\r\nab\tc\td\r\n"},
        {"HeaderQuotedByTheRule",
         {"--header", "--quote=rfc4180", "--eol=lf", "-F", "FIELDS"},
         "abcd\n",
         "\"a, \"\"b\"\"\"\tc\nab\tc\n",
         0,
         "",
         "column,start,length\n\"a, \"\"b\"\"\",0,2\nc,2,1\n"},
        {"HeaderOnAnEmptyInput", {"--header", "-f", "1-2"}, "", "1-2\r\n"},
        // For awk and cut: a piece with a comma arrives as it is.
        {"NoQuotes", {"--quote=none", "-f", "1-4,5-6"}, "a,\"b\"c\n", "a,\"b\t\"c\r\n"},
        {"NoQuotesRefusesAPieceWithTheDelimiter",
         {"--quote=none", "--delimiter=;", "-f", "1-2,3", "-o", "OUT", "IN"},
         "abc\na;c\n",
         "",
         1,
         "tessarin-convert: IN: record 2, field 1: the piece holds the delimiter, a CR or an LF, "
         "and would split its line unquoted\n"},
        // A record is named by its place in the input, the records skipped before it counted.
        {"RefusedPieceCountsSkippedLines",
         {"--quote=none", "--delimiter=;", "--skip-first=2", "-f", "1-2,3", "-o", "OUT", "IN"},
         "abc\nabc\nabc\na;c\n",
         "",
         1,
         "tessarin-convert: IN: record 4, field 1: the piece holds the delimiter, a CR or an LF, "
         "and would split its line unquoted\n"},
        {"RefusedPieceCountsSkippedFixedRecords",
         {"--quote=none", "--delimiter=;", "--record-length=3", "--skip-first=1", "-f", "1-2,3",
          "-o", "OUT", "IN"},
         "abcabca;c",
         "",
         1,
         "tessarin-convert: IN: record 3, field 1: the piece holds the delimiter, a CR or an LF, "
         "and would split its line unquoted\n"},
        {"JsonLinesRefusalCountsSkippedLines",
         {"--format=jsonl", "--skip-first=1", "-f", "1,2", "-o", "OUT", "IN"},
         "ab\nab\na\xc0\n",
         "",
         1,
         "tessarin-convert: IN: record 3, field 2: the piece is not valid UTF-8\n"},
        {"UndecodedPieceCountsSkippedLines",
         {"--encoding=utf-8", "--skip-first=1", "-f", "1,2", "-o", "OUT", "IN"},
         "ab\nab\na\xc0\n",
         "",
         1,
         "tessarin-convert: IN: record 3, field 2, column 2: the piece does not decode as utf-8\n"},
        {"SemicolonForSpreadsheets",
         {"--quote=rfc4180", "--delimiter=;", "-f", "1-3,4-5"},
         "a;bcd\n",
         "\"a;b\";cd\r\n"},
        {"TabWrittenAsBackslashT",
         {"--quote=none", "--delimiter=\\t", "-f", "1,2"},
         "ab\n",
         "a\tb\r\n"},
        {"PipeForDatabaseLoaders",
         {"--quote=none", "--delimiter=|", "--eol=lf", "-f", "1,2-3"},
         "a,b\n",
         "a|,b\n"},
        {"JsonLines",
         {"--format=jsonl", "--trim", "-f", "1-3,4-6"},
         " a\"b\\ \n\n",
         "{\"1-3\":\"a\\\"\",\"4-6\":\"b\\\\\"}\n{\"1-3\":\"\",\"4-6\":\"\"}\n"},
        {"JsonLinesRefusesAPieceThatIsNotUtf8",
         {"--format=jsonl", "-f", "1,2", "-o", "OUT", "IN"},
         "ab\na\xc0\n",
         "",
         1,
         "tessarin-convert: IN: record 2, field 2: the piece is not valid UTF-8\n"},
        {"JsonLinesNeedsDistinctNames",
         {"--format=jsonl", "-F", "FIELDS", "-o", "OUT", "IN"},
         "abcd\n",
         "",
         2,
         Usage("JSON Lines needs distinct field names: a appears twice"),
         "column,start,length\na,0,2\na,2,2\n"},
    };
}

// Runs every ConvertCase table through one test body.
class ConvertTest : public CliTest, public ::testing::WithParamInterface<ConvertCase> {};

// The input is always standard input as well, so a case without IN converts in.txt through
// standard input, and a case with IN reads the same bytes by name.
TEST_P(ConvertTest, GivesTheBytesStatusAndMessage) {
    const ConvertCase& c = GetParam();
    WriteBytes(Path("in.txt"), c.input);
    // fields.txt is written when the case has field-file bytes or names FIELDS. EmptyFieldFile
    // needs an empty file that exists.
    if (!c.fields_file.empty() || std::find(c.args.begin(), c.args.end(), "FIELDS") != c.args.end())
        WriteBytes(Path("fields.txt"), c.fields_file);
    Launch launch({});
    bool to_file = false;
    for (const std::string& arg : c.args) {
        // A stand-in is a whole argument or the value of a long option: --output=OUT.
        const size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        // For --output=OUT, `before` is "--output=" and `value` is "OUT". For -o OUT, `before` is
        // empty and the whole argument is matched.
        const std::string before = equals == std::string::npos ? "" : arg.substr(0, equals + 1);
        const std::string value = arg.substr(before.size());
        if (value == "IN") {
            launch.args.push_back(before + Path("in.txt"));
        } else if (value == "OUT") {
            launch.args.push_back(before + Path("out.txt"));
            // With a named output, standard output must stay empty, and the file is checked
            // instead.
            to_file = true;
        } else if (value == "FIELDS") {
            launch.args.push_back(before + Path("fields.txt"));
        } else {
            launch.args.push_back(arg);
        }
    }
    launch.stdin_path = Path("in.txt");
    const Outcome result = Run(launch);
    EXPECT_EQ(result.status, c.status);
    // Only IN and FIELDS with a blank before and a colon and blank after are replaced, so the same
    // letters elsewhere in a message stay as they are.
    EXPECT_EQ(result.err, ReplaceAll(ReplaceAll(c.err, " IN: ", " " + Path("in.txt") + ": "),
                                     " FIELDS: ", " " + Path("fields.txt") + ": "));
    if (to_file) {
        EXPECT_EQ(result.out, "");
        if (c.status == 0) {
            EXPECT_TRUE(SameBytes(ReadBytes(Path("out.txt")), c.output));
        } else {
            // A run that does not succeed must not leave its named output behind, not even an
            // empty one.
            EXPECT_FALSE(fs::exists(Path("out.txt"))) << "a refused run created its output";
        }
    } else {
        // Without a named output the conversion is standard output, compared through SameBytes so
        // that a large difference prints only its neighbourhood.
        EXPECT_TRUE(SameBytes(result.out, c.output));
    }
    // No run may change its input.
    EXPECT_TRUE(SameBytes(ReadBytes(Path("in.txt")), c.input));
}

std::string CaseName(const ::testing::TestParamInfo<ConvertCase>& info) {
    return info.param.name;
}

// The prefix of each instantiation tells which table a failing case comes from.
INSTANTIATE_TEST_SUITE_P(Basic, ConvertTest, ::testing::ValuesIn(BasicCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Bytes, ConvertTest, ::testing::ValuesIn(ByteCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Limit, ConvertTest, ::testing::ValuesIn(FieldLimitCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Refusals, ConvertTest, ::testing::ValuesIn(RefusalCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(FieldFile, ConvertTest, ::testing::ValuesIn(FieldFileCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Messages, ConvertTest, ::testing::ValuesIn(MessageCases()), CaseName);
INSTANTIATE_TEST_SUITE_P(Preview, ConvertTest, ::testing::ValuesIn(PreviewCases()), CaseName);

// A suggestion is a field list as -F reads it.
TEST_F(CliTest, SuggestedFieldsConvertTheInput) {
    // The suggestion goes into fields.txt and is read back with -F, so its format is checked by
    // the field-file reader itself.
    const std::string examples = TESSARIN_SOURCE_DIR "/examples/";
    Launch suggest({"--suggest", "-o", Path("fields.txt"), examples + "sample.txt"});
    const Outcome suggested = Run(suggest);
    ASSERT_EQ(suggested.status, 0) << suggested.err;
    // Three fields, from the blank columns the sample's lines share.
    EXPECT_EQ(ReadBytes(Path("fields.txt")), "1-19\n20-27\n28-46\n");
    const Outcome converted = Run({{"-F", Path("fields.txt"), examples + "sample.txt"}});
    EXPECT_EQ(converted.status, 0) << converted.err;
    // Only the first converted line is compared: columns 1-19, 20-27 and 28-46 of the sample's
    // first record, quoted by the comma rule where they hold a comma.
    EXPECT_TRUE(
        converted.out.starts_with("\"10001Smith, John   \"\t        \t 1250.00C2026-01-15\r\n"))
        << converted.out;
}

// A failed suggestion leaves an existing output as it was.
TEST_F(CliTest, EmptySuggestionLeavesTheOutputAlone) {
    // An empty input leaves nothing to suggest: status 1, the existing fields.txt keeps its bytes,
    // and no temporary file is left beside it.
    WriteBytes(Path("in.txt"), "");
    WriteBytes(Path("fields.txt"), "1-5\n");
    const Outcome result = Run({{"--suggest", "-o", Path("fields.txt"), Path("in.txt")}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(ReadBytes(Path("fields.txt")), "1-5\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"fields.txt", "in.txt"}));
}

// On a terminal the fields' columns are coloured in the lines themselves, unless the user or the
// terminal says no; and no control byte of the input reaches the terminal either way.
TEST_F(CliTest, PreviewOnATerminalColoursTheFields) {
    // Each field has its own colour pair and an overlapped column a third. The data's escape byte
    // falls outside every field, so it comes after the reset, as '.'.
    const std::string coloured =
        "\n123456\n"
        "\x1b[30;46ma\x1b[37;41mb\x1b[30;43mc\x1b[30;46md\x1b[0m.f\n"
        "\n"
        "ab\tbc\td\n";
    // Without colour, the same columns are marked on a row below: ^ # ~ ^, with the overlap as
    // '#'. The escape byte is still shown as '.'.
    const std::string marked = "\n123456\nabcd.f\n^#~^\n\nab\tbc\td\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::vector<std::string> environment;
        std::string shown;
    };
    // Bare --color means always, and an empty NO_COLOR counts as unset. Only NO_COLOR with a
    // value, TERM=dumb under auto, and --color=never give the marked form; --color=always
    // overrides both.
    const std::vector<Case> cases = {
        {"automatic", {}, {"NO_COLOR", "TERM=xterm"}, coloured},
        {"automatic without TERM", {"--color=auto"}, {"NO_COLOR", "TERM"}, coloured},
        {"NO_COLOR set", {}, {"NO_COLOR=1", "TERM=xterm"}, marked},
        {"NO_COLOR empty counts as unset", {}, {"NO_COLOR=", "TERM=xterm"}, coloured},
        {"dumb terminal", {"--color=auto"}, {"NO_COLOR", "TERM=dumb"}, marked},
        {"never", {"--color=never"}, {"NO_COLOR", "TERM=xterm"}, marked},
        {"always, despite NO_COLOR", {"--color=always"}, {"NO_COLOR=1", "TERM=dumb"}, coloured},
        {"bare --color is always", {"--color"}, {"NO_COLOR=1"}, coloured},
    };
    WriteBytes(Path("in.txt"),
               "abcd\x1b"
               "f\n");
    // The options go before the fixed arguments, so the cases differ only by them and their
    // environment.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-f", "1-2,2-3,4", "--preview", Path("in.txt")};
        args.insert(args.begin(), c.options.begin(), c.options.end());
        Launch launch(args);
        launch.environment = c.environment;
        EXPECT_EQ(OnATerminal(launch), c.shown);
    }
}

// Colours asked for go to a file as well, with the control bytes of the input made harmless for
// the terminal the file is meant for; without asking, a file gets the marked lines.
TEST_F(CliTest, ColoursOnlyWhenAskedForOutsideATerminal) {
    // Field 4-5 now covers the escape byte. Without colour it reaches the file as it is, in the
    // preview row and in the converted line alike. With --color=always it becomes '.' in the
    // fourth field's colour, in both places.
    WriteBytes(Path("in.txt"),
               "abcd\x1b"
               "f\n");
    const struct {
        const char* option;
        std::string out;
    } cases[] = {
        {"--color=auto", "\n123456\nabcd.f\n^#~^^\n\nab\tbc\td\x1b\n"},
        {"--color=never", "\n123456\nabcd.f\n^#~^^\n\nab\tbc\td\x1b\n"},
        {"--color=always",
         "\n123456\n\x1b[30;46ma\x1b[37;41mb\x1b[30;43mc\x1b[30;46md.\x1b[0mf\n\nab\tbc\td.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome result = Run({{c.option, "-f", "1-2,2-3,4-5", "--preview", Path("in.txt")}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, c.out);
    }
}

// Converts `input` by every table under every option set on each vector path: each must write
// the plain path's bytes, messages and status.
template <typename RunProgram>
void ExpectEveryPathAsPlain(const RunProgram& run, const std::string& input,
                            const std::vector<std::string>& tables,
                            const std::vector<std::vector<std::string>>& options) {
    // For each table and option set, the first run, under TESSARIN_SIMD=plain, is kept as the
    // reference, and the sse2 and avx2 runs are each compared with it.
    for (const std::string& table : tables) {
        for (const std::vector<std::string>& option : options) {
            std::vector<std::string> args = option;
            args.insert(args.end(), {"-q", "-f", table, input});
            std::optional<Outcome> plain;
            for (const char* path : {"plain", "sse2", "avx2"}) {
                SCOPED_TRACE(table + " " + Join(option, " ") + " " + path);
                Launch launch(args);
                launch.environment = {std::string("TESSARIN_SIMD=") + path};
                const Outcome outcome = run(launch);
                if (!plain) {
                    plain = outcome;
                    continue;
                }
                EXPECT_EQ(outcome.status, plain->status);
                // Compared with == so that a mismatch of large outputs does not print both.
                EXPECT_TRUE(outcome.out == plain->out);
                EXPECT_EQ(outcome.err, plain->err);
            }
        }
    }
}

// Each vector path the processor has (TESSARIN_SIMD) writes the bytes of the plain one, on lines
// long and short, with and without special bytes, under each table shape and option.
TEST_F(CliTest, EachVectorPathWritesThePlainPathsBytes) {
    // A fixed seed, so every run builds the same 3000 lines.
    uint32_t state = 29;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    // The bytes a vector path must notice in a block: blank, comma, quote, semicolon, pipe, tab
    // and CR, with a character of two UTF-8 bytes.
    const std::string alphabet = "AB 12,\"; |\t\rxyz\xC3\xA9";
    std::string input;
    for (int line = 0; line < 3000; ++line) {
        // One line in eight is 0 to 139 bytes, the rest 100 to 129, so both short lines and lines
        // of several vector widths occur.
        const size_t length = next() % 8 == 0 ? next() % 140 : 100 + next() % 30;
        // About one byte in four comes from the alphabet, the rest are capital letters.
        for (size_t i = 0; i < length; ++i)
            input += next() % 4 == 0 ? alphabet[next() % alphabet.size()]
                                     : static_cast<char>('A' + next() % 26);
        // One line in five ends with a lone LF, the others with CR LF.
        input += next() % 5 == 0 ? "\n" : "\r\n";
    }
    WriteBytes(Path("in.txt"), input);
    // Four shapes: the narrow table, twenty 5-column fields from 1-5 to 96-100, fields out of
    // order and overlapping, and fields with a gap, one of them reaching past most lines' ends.
    const std::vector<std::string> tables = {
        "1-5,6-10,11,12-15",
        Join(
            [] {
                std::vector<std::string> wide;
                for (int i = 0; i < 20; ++i)
                    wide.push_back(std::to_string(i * 5 + 1) + "-" + std::to_string(i * 5 + 5));
                return wide;
            }(),
            ","),
        "35-120,1-3,2-9,10,11-16,17-40",
        "1-16,17-32,40-41,100-130",
    };
    // Each output rule alone and combined, plus the character paths. These are --units=chars and
    // ibm037, both with replace, so that bytes that do not decode are written rather than refused,
    // and latin1.
    const std::vector<std::vector<std::string>> options = {
        {},
        {"-c"},
        {"--trim"},
        {"--quote=rfc4180"},
        {"--quote=none"},
        {"-c", "--quote=rfc4180", "--trim", "--eol=lf"},
        {"--units=chars", "--encoding-errors=replace"},
        {"--units=chars", "--trim", "--quote=rfc4180", "--encoding-errors=replace"},
        {"--encoding=ibm037", "--encoding-errors=replace"},
        {"--encoding=latin1", "-c"},
    };
    // The same input file serves every table and option set.
    ExpectEveryPathAsPlain([this](const Launch& launch) { return Run(launch); }, Path("in.txt"),
                           tables, options);
}

// Trimmed pieces on lines full of blanks: every vector path writes the plain path's bytes, and
// the unquoted lines are the pieces of a plain reading with the blanks at their ends removed.
// The tables reach pieces of 1 to 17 bytes, whole lines of each number of 16-byte blocks from 1
// to 8, of 64 bytes, up to 128 and past, fields out of order and overlapping; lines long and
// short, with pieces all blank.
TEST_F(CliTest, EachVectorPathTrimsAsThePlainPath) {
    uint32_t state = 7;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<std::string> lines;
    std::string input;
    for (int line = 0; line < 4000; ++line) {
        // One line in six is 0 to 149 bytes, the rest 100 to 159.
        const size_t length = next() % 6 == 0 ? next() % 150 : 100 + next() % 60;
        // Some lines nearly all blank, most with a blank in three bytes.
        const uint32_t blanks = next() % 10 == 0 ? 15 : 3 + next() % 3;
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            // r % 97 == 0 puts a comma, quote, tab or semicolon in about one byte in 97. Most
            // lines' first 15 bytes hold none of them and can be compared below.
            const uint32_t r = next();
            if (r % 16 < blanks)
                text += ' ';
            else if (r % 97 == 0)
                text += ",\"\t;"[r % 4];
            else
                text += static_cast<char>('a' + r % 26);
        }
        lines.push_back(text);
        input += text + "\n";
    }
    WriteBytes(Path("in.txt"), input);
    // count adjacent fields of `width` columns from `from`: range(1, 5, 3) is "1-5,6-10,11-15".
    const auto range = [](int from, int width, int count) {
        std::vector<std::string> fields;
        for (int i = 0; i < count; ++i)
            fields.push_back(std::to_string(from + i * width) + "-" +
                             std::to_string(from + i * width + width - 1));
        return Join(fields, ",");
    };
    const std::vector<std::string> tables = {
        "1-5,6-10,11,12-15",
        range(1, 5, 20),
        range(1, 1, 40),
        range(1, 16, 7),
        range(3, 3, 22),
        range(1, 2, 43),
        range(1, 9, 12) + ",120,121",
        "1-17,18-20",
        range(1, 7, 9) + ",70-80",
        "20-30,1-10,5-15,31,150-155",
        "1-9,10-18,19-20",
        "1-16,17-30",
        range(1, 16, 3) + ",49-52",
        range(2, 7, 7),
        "1-5,6-10",
        "1-3,4-9",
        range(1, 4, 8),
        range(1, 6, 15),
        range(1, 16, 3) + ",49-61",
        range(1, 8, 8) + ",65",
    };
    // Every set trims, under each quoting rule and the pipe delimiter.
    const std::vector<std::vector<std::string>> options = {
        {"--trim"},
        {"--trim", "--quote=none", "--eol=lf"},
        {"--trim", "--quote=rfc4180", "-c"},
        {"--trim", "-c"},
        {"--trim", "--quote=rfc4180", "--delimiter=|"},
    };
    ExpectEveryPathAsPlain([this](const Launch& launch) { return Run(launch); }, Path("in.txt"),
                           tables, options);
    // The first table's lines without a special byte, against pieces cut and stripped here.
    const Outcome trimmed =
        Run({{"--trim", "--eol=lf", "-q", "-f", "1-5,6-10,11,12-15", Path("in.txt")}});
    ASSERT_EQ(trimmed.status, 0) << trimmed.err;
    std::vector<std::string> written;
    // Each LF ends one line. The output ends with an LF, so no empty last line is added.
    for (size_t at = 0; at < trimmed.out.size();) {
        const size_t end = trimmed.out.find('\n', at);
        written.push_back(trimmed.out.substr(at, end - at));
        at = end + 1;
    }
    // One output line per input line, blank lines included.
    ASSERT_EQ(written.size(), lines.size());
    int compared = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Only the first 15 bytes matter: the columns of 1-5, 6-10, 11 and 12-15.
        const std::string head = lines[i].substr(0, std::min<size_t>(lines[i].size(), 15));
        // A line whose first 15 bytes hold a comma, quote, tab or semicolon is skipped, since
        // quoting by the default rule could change how its pieces are written.
        if (head.find_first_of(",\"\t;") != std::string::npos)
            continue;
        std::vector<std::string> pieces;
        for (const auto& [from, width] : {std::pair{0, 5}, {5, 5}, {10, 1}, {11, 4}}) {
            // A piece that starts past the line's end is empty; substr also shortens one that runs
            // past it.
            std::string piece = static_cast<size_t>(from) < head.size()
                                    ? head.substr(static_cast<size_t>(from), width)
                                    : std::string();
            // On an all-blank piece find_first_not_of gives npos; min clamps it to the size, so
            // the whole piece is erased.
            piece.erase(0, std::min(piece.find_first_not_of(' '), piece.size()));
            // On an empty piece npos + 1 wraps to 0, so erasing from 0 leaves it empty; otherwise
            // the trailing blanks go.
            piece.erase(piece.find_last_not_of(' ') + 1);
            pieces.push_back(piece);
        }
        EXPECT_EQ(written[i], Join(pieces, "\t")) << "line " << i + 1;
        ++compared;
    }
    // More than 1000 of the 4000 lines must be compared, so that skipping lines cannot hollow out
    // the check.
    EXPECT_GT(compared, 1000);
}

// The option table runs through the same ConvertTest body.
INSTANTIATE_TEST_SUITE_P(Options, ConvertTest, ::testing::ValuesIn(OptionCases()), CaseName);

// ---- Records: fixed-length and variable, skipped, and a Ctrl-Z said out loud ----

// A record descriptor word (or block descriptor word): LL, big-endian, counting the word.
std::string DescriptorWord(size_t length) {
    // Two length bytes, high byte first, then two zero bytes: DescriptorWord(9) is 00 09 00 00.
    // The length must be below 65536 to fit.
    return {static_cast<char>(length >> 8), static_cast<char>(length & 0xFF), '\0', '\0'};
}
// The word counts itself: a 5-byte record gets the length 9, and an empty one 4.
std::string Rdw(const std::string& data) {
    return DescriptorWord(data.size() + 4) + data;
}

std::vector<ConvertCase> RecordCases() {
    using namespace std::string_literals;
    // Four bytes follow the Ctrl-Z in the input below: f, g, h and the LF.
    const std::string ctrl_z_warning =
        "tessarin-convert: IN: line 2: a Ctrl-Z ends the input here; 4 more bytes were not "
        "converted\n";
    // VariableBlockedRecords: the block word 4 + 6 + 7 = 17 covers itself and the RDW records of
    // ab and cde, and the second block's 9 covers the 5-byte record of f. MalformedDescriptorWord:
    // Rdw("abc") takes 7 bytes, so the next word is at offset 7, and its length 2 is below 4.
    // RecordPastTheEnd: a length of 10 at offset 7 finds only 6 bytes left, after the first record
    // is written. SpannedSegmentRefused: a nonzero third byte is refused at offset 0.
    return {
        {"FixedLengthRecords",
         {"--record-length=6", "-f", "1-3,4-6", "IN"},
         "abcdefghijkl",
         "abc\tdef\r\nghi\tjkl\r\n"},
        {"FixedLengthOfOneByte", {"--record-length=1", "-f", "1", "IN"}, "ab", "a\r\nb\r\n"},
        {"FixedLengthFromStandardInput",
         {"--record-length=3", "-f", "2-3"},
         "abcdef",
         "bc\r\nef\r\n"},
        {"ShortLastRecordConvertedAndTold",
         {"--record-length=4", "-f", "1-2,3-4", "IN"},
         "abcdef",
         "ab\tcd\r\nef\t\r\n",
         0,
         "tessarin-convert: IN: the last record has 2 bytes, not 4\n"},
        {"ShortTrailerLeftOutIsNotTold",
         {"--record-length=4", "--skip-last=1", "-f", "1-2,3-4", "IN"},
         "abcdef",
         "ab\tcd\r\n"},
        {"ShortLastRecordQuietly",
         {"-q", "--record-length=4", "-f", "1-2,3-4", "IN"},
         "abcdef",
         "ab\tcd\r\nef\t\r\n"},
        {"RecordBytesPassThrough",
         {"--record-length=4", "-f", "1-4", "IN"},
         "a\r\n\x1A\0\xFF\n\r"s,
         "a\r\n\x1A\r\n\0\xFF\n\r\r\n"s},
        {"Rfc4180QuotesCrAndLf",
         {"--record-length=4", "-c", "--quote=rfc4180", "-f", "1-2,3-4", "IN"},
         "a\nbcd\ref",
         "\"a\n\",bc\r\n\"d\r\",ef\r\n"},
        {"CommaRuleWritesCrAndLfAsTheyAre",
         {"--record-length=3", "-c", "-f", "1-2,3", "IN"},
         "a\nb,\rc",
         "a\n,b\r\n\",\r\",c\r\n"},
        {"QuoteNoneRefusesLf",
         {"--record-length=3", "--quote=none", "-f", "1-3", "-o", "OUT", "IN"},
         "abcd\nf",
         "",
         1,
         "tessarin-convert: IN: record 2, field 1: the piece holds the delimiter, a CR or an LF, "
         "and would split its line unquoted\n"},
        {"JsonLinesEscapeCrAndLf",
         {"--record-length=3", "--format=jsonl", "-f", "1-3", "IN"},
         "a\r\n",
         "{\"1-3\":\"a\\r\\n\"}\n"},
        {"VariableRecords",
         {"--record-format=v", "-f", "1-2,3-9", "IN"},
         Rdw("hello") + Rdw("") + Rdw("ab\ncdef"),
         "he\tllo\r\n\t\r\nab\t\ncdef\r\n"},
        {"VariableBlockedRecords",
         {"--record-format=vb", "-f", "1-3", "IN"},
         DescriptorWord(4 + 6 + 7) + Rdw("ab") + Rdw("cde") + DescriptorWord(9) + Rdw("f"),
         "ab\r\ncde\r\nf\r\n"},
        {"MalformedDescriptorWord",
         {"--record-format=v", "-f", "1-3", "-o", "OUT", "IN"},
         Rdw("abc") + "\0\x02\0\0"s,
         "",
         1,
         "tessarin-convert: IN: malformed record descriptor word at byte offset 7\n"},
        {"RecordPastTheEnd",
         {"--record-format=v", "-f", "1-3", "IN"},
         Rdw("abc") + DescriptorWord(10) + "xy",
         "abc\r\n",
         1,
         "tessarin-convert: IN: malformed record descriptor word at byte offset 7\n"},
        {"SpannedSegmentRefused",
         {"--record-format=v", "-f", "1-3", "IN"},
         "\0\x07\x01\0abc"s,
         "",
         1,
         "tessarin-convert: IN: malformed record descriptor word at byte offset 0\n"},
        {"HeaderAndTrailerSkipped",
         {"--skip-first=1", "--skip-last=1", "-f", "1-2", "IN"},
         "H1\nd1\nd2\nT1\n",
         "d1\r\nd2\r\n"},
        {"SkippedFixedRecords",
         {"--record-length=2", "--skip-first=2", "--skip-last=1", "-f", "1-2", "IN"},
         "HHhhddTT",
         "dd\r\n"},
        {"MoreSkippedThanThereAre",
         {"--skip-first=2", "--skip-last=2", "-f", "1-2", "IN"},
         "a\nb\nc\n",
         ""},
        {"SkipLastCountsBackFromACtrlZ",
         {"-q", "--skip-last=1", "-f", "1", "IN"},
         "a\nb\nc\x1A"
         "d\n",
         "a\r\nb\r\n"},
        {"CtrlZInsideTheDataIsTold",
         {"-f", "1-3", "IN"},
         "abc\nde\x1A"
         "fgh\n",
         "abc\r\nde\r\n",
         0,
         ctrl_z_warning},
        {"CtrlZToldForStandardInput",
         {"-f", "1-3"},
         "abc\nde\x1A"
         "fgh\n",
         "abc\r\nde\r\n",
         0,
         ReplaceAll(ctrl_z_warning, "IN", "standard input")},
        {"CtrlZQuietly",
         {"-q", "-f", "1-3", "IN"},
         "abc\nde\x1A"
         "fgh\n",
         "abc\r\nde\r\n"},
        {"CtrlZPaddingIsNoLoss", {"-f", "1-3", "IN"}, "abc\n\x1A\x1A\x1A", "abc\r\n"},
        {"CtrlZAsData",
         {"--ctrl-z=data", "-f", "1-3,4-6", "IN"},
         "abc\nde\x1A"
         "fgh\n",
         "abc\t\r\nde\x1A\tfgh\r\n"},
        {"CtrlZEndIsTheDefault",
         {"-q", "--ctrl-z=end", "-f", "1-3", "IN"},
         "abc\nde\x1A"
         "fgh\n",
         "abc\r\nde\r\n"},
        {"CtrlZIsDataInRecords",
         {"--record-length=3", "-f", "1-3", "IN"},
         "a\x1A"
         "bcde",
         "a\x1A"
         "b\r\ncde\r\n"},
    };
}

// The record table runs through the same ConvertTest body.
INSTANTIATE_TEST_SUITE_P(Records, ConvertTest, ::testing::ValuesIn(RecordCases()), CaseName);

// Schema files of other shapes; FIELDS holds the schema.
std::vector<ConvertCase> SchemaShapeCases() {
    // Ten columns, enough for every schema below.
    const std::string input = "abcdefghij\n";
    // In FieldStartEndCountedFromZero, a start of 0 makes the schema count from 0, so x,0,1 is
    // columns 1-2. In EndsThatLookExclusiveAreTold, each end equals the next start. The program
    // warns, yet still reads ends as inclusive, giving ab, bc and cd. LengthAndEndDisagreeing:
    // length 3 from 3 ends at 5, not 6, so row 3 is refused.
    return {
        {"NameStartEnd",
         {"-F", "FIELDS", "--header", "-c", "IN"},
         input,
         "x,y\r\nab,cde\r\n",
         0,
         "",
         "name,start,end\nx,1,2\ny,3,5\n"},
        {"FieldStartEndCountedFromZero",
         {"-F", "FIELDS", "IN"},
         input,
         "ab\tcde\r\n",
         0,
         "",
         "field,start,end\nx,0,1\ny,2,4\n"},
        {"LengthAndEndAgreeing",
         {"-F", "FIELDS", "IN"},
         input,
         "ab\tcde\r\n",
         0,
         "",
         "column,start,length,end\nx,1,2,2\ny,3,3,5\n"},
        {"LengthAndEndDisagreeing",
         {"-F", "FIELDS", "IN"},
         input,
         "",
         2,
         Problem("Problem on line 3: y,3,3,6"),
         "column,start,length,end\nx,1,2,2\ny,3,3,6\nz,1,1,1\n"},
        {"EndBeforeStart",
         {"-F", "FIELDS", "IN"},
         input,
         "",
         2,
         Problem("Problem on line 2: x,3,2"),
         "name,start,end\nx,3,2\n"},
        {"EndsThatLookExclusiveAreTold",
         {"-F", "FIELDS", "IN"},
         input,
         "ab\tbc\tcd\r\n",
         0,
         "tessarin-convert: FIELDS: each field's end is the next field's start, as though the "
         "ends were exclusive; end is the last column of the field\n",
         "name,start,end\nx,1,2\ny,2,3\nz,3,4\n"},
        {"EndsThatLookExclusiveQuietly",
         {"-q", "-F", "FIELDS", "IN"},
         input,
         "ab\tbc\r\n",
         0,
         "",
         "name,start,end\nx,1,2\ny,2,3\n"},
        {"NameThatIsNotUtf8",
         {"-F", "FIELDS", "IN"},
         input,
         "",
         2,
         Problem("Problem on line 3: \\xFFy,3,1"),
         "name,start,length\nx,1,2\n\xFFy,3,1\n"},
        {"HeaderOfUnknownColumnsRefused",
         {"-F", "FIELDS", "IN"},
         input,
         "",
         2,
         Problem("Problem on line 1: a schema's header needs the columns column (or name, or "
                 "field), start, and length or end"),
         "label,from,to\nx,1,2\n"},
    };
}

// The schema shapes run through the same ConvertTest body.
INSTANTIATE_TEST_SUITE_P(SchemaShapes, ConvertTest, ::testing::ValuesIn(SchemaShapeCases()),
                         CaseName);

// A COBOL program's record sequential file (RECFM=F): 24-byte records with no line end, a
// binary field among them whose bytes are LF, CR, Ctrl-Z and NUL.
std::string FindPython();

// Each record is 5 + 10 + 2 + 7 = 24 bytes. REC-COUNT is a two-byte binary field whose low byte
// takes the counts 10, 13, 26 and 0, putting LF, CR, Ctrl-Z and NUL into the data.
constexpr const char* kCobolFixedWriter = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. WRITEF.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT OUT-FILE ASSIGN TO "fixed.dat"
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD OUT-FILE.
       01 OUT-REC.
          05 REC-ID     PIC 9(5).
          05 REC-NAME   PIC X(10).
          05 REC-COUNT  PIC 9(4) COMP.
          05 REC-AMOUNT PIC 9(5)V99.
       WORKING-STORAGE SECTION.
       01 I PIC 9(4) COMP.
       01 COUNTS.
          05 FILLER PIC 9(4) COMP VALUE 10.
          05 FILLER PIC 9(4) COMP VALUE 13.
          05 FILLER PIC 9(4) COMP VALUE 26.
          05 FILLER PIC 9(4) COMP VALUE 0.
       01 COUNT-TABLE REDEFINES COUNTS.
          05 COUNT-OF PIC 9(4) COMP OCCURS 4.
       PROCEDURE DIVISION.
           OPEN OUTPUT OUT-FILE
           PERFORM VARYING I FROM 1 BY 1 UNTIL I > 4
               MOVE I TO REC-ID
               STRING "NAME-" REC-ID DELIMITED BY SIZE INTO REC-NAME
               MOVE COUNT-OF (I) TO REC-COUNT
               COMPUTE REC-AMOUNT = I * 12.5
               WRITE OUT-REC
           END-PERFORM
           CLOSE OUT-FILE
           STOP RUN.
)";

// The same compiler's variable file: each record behind a word that counts its data alone.
constexpr const char* kCobolVariableWriter = R"(       IDENTIFICATION DIVISION.
       PROGRAM-ID. WRITEV.
       ENVIRONMENT DIVISION.
       INPUT-OUTPUT SECTION.
       FILE-CONTROL.
           SELECT OUT-FILE ASSIGN TO "variable.dat"
               ORGANIZATION IS SEQUENTIAL.
       DATA DIVISION.
       FILE SECTION.
       FD OUT-FILE RECORD IS VARYING IN SIZE FROM 1 TO 40
           DEPENDING ON REC-SIZE.
       01 OUT-REC PIC X(40).
       WORKING-STORAGE SECTION.
       01 REC-SIZE PIC 9(4) COMP.
       PROCEDURE DIVISION.
           OPEN OUTPUT OUT-FILE
           MOVE "HDR" TO OUT-REC
           MOVE 3 TO REC-SIZE
           WRITE OUT-REC
           MOVE "A RECORD OF SOME LENGTH" TO OUT-REC
           MOVE 23 TO REC-SIZE
           WRITE OUT-REC
           CLOSE OUT-FILE
           STOP RUN.
)";

// Looks only in /usr/bin and /usr/local/bin; empty when neither holds an executable cobc.
std::string FindCobc() {
    for (const char* path : {"/usr/bin/cobc", "/usr/local/bin/cobc"})
        if (::access(path, X_OK) == 0)
            return path;
    return "";
}

// Compiles `source` with GnuCOBOL and runs it in the test's folder; false when cobc is missing.
bool RunCobolProgram(const std::function<std::string(const std::string&)>& path,
                     const std::function<Outcome(const Launch&)>& run, const char* source) {
    // The callbacks give this free function the fixture's paths and runner.
    const std::string cobc = FindCobc();
    if (cobc.empty())
        return false;
    WriteBytes(path("writer.cob"), source);
    // -x builds an executable program rather than a loadable module.
    Launch compile({"-x", "-o", path("writer"), path("writer.cob")});
    compile.program = cobc;
    const Outcome compiled = run(compile);
    EXPECT_EQ(compiled.status, 0) << compiled.err;
    Launch write({});
    write.program = path("writer");
    // The writer runs in the test's folder, where its ASSIGN clause names fixed.dat or
    // variable.dat.
    write.cwd = path("");
    const Outcome written = run(write);
    EXPECT_EQ(written.status, 0) << written.err;
    // True only when both the compile and the writer exited with 0.
    return compiled.status == 0 && written.status == 0;
}

TEST_F(CliTest, FixedLengthFileOfACobolProgram) {
    if (!RunCobolProgram([this](const std::string& name) { return Path(name); },
                         [this](const Launch& launch) { return Run(launch); }, kCobolFixedWriter))
        GTEST_SKIP() << "GnuCOBOL's cobc is needed (Debian gnucobol3, tools/deps.sh --test)";
    const std::string data = ReadBytes(Path("fixed.dat"));
    // 4 records of 24 bytes with nothing between them.
    ASSERT_EQ(data.size(), 4u * 24u) << "24-byte records with no line end";
    std::string expected;
    // The counts the COBOL table holds; each becomes the low byte of a big-endian two-byte field,
    // after a zero high byte.
    const int counts[] = {10, 13, 26, 0};
    for (int i = 1; i <= 4; ++i) {
        char id[6], amount[8];
        std::snprintf(id, sizeof id, "%05d", i);
        // The amount i × 12.50 as seven digits with the decimal point implied: record 1 gives
        // 0001250.
        std::snprintf(amount, sizeof amount, "%07d", i * 1250);
        const std::string count = {'\0', static_cast<char>(counts[i - 1])};
        expected += std::string(id) + "\t" + "NAME-" + id + "\t" + count + "\t" + amount + "\r\n";
    }
    // Fields of 5, 10, 2 and 7 bytes: id, name, the binary count and the amount.
    const Outcome result =
        Run({{"--record-length=24", "-f", "1-5,6-15,16-17,18-24", Path("fixed.dat")}});
    EXPECT_EQ(result.status, 0) << result.err;
    // No message at all: exact 24-byte records leave no short last record to warn of.
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(SameBytes(result.out, expected));
}

TEST_F(CliTest, VariableFileOfACobolProgramIsRefused) {
    if (!RunCobolProgram([this](const std::string& name) { return Path(name); },
                         [this](const Launch& launch) { return Run(launch); },
                         kCobolVariableWriter))
        GTEST_SKIP() << "GnuCOBOL's cobc is needed (Debian gnucobol3, tools/deps.sh --test)";
    // Its first word says 3: less than the word itself, as an IBM record descriptor word counts.
    ASSERT_EQ(ReadBytes(Path("variable.dat")).substr(0, 4), std::string("\0\x03\0\0", 4));
    // The plain and the blocked variable readers both meet a first word whose length 3 is below
    // the four bytes the word itself takes, and refuse it at offset 0 with nothing written.
    for (const char* format : {"--record-format=v", "--record-format=vb"}) {
        const Outcome result = Run({{format, "-f", "1-5", Path("variable.dat")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, Failure(Path("variable.dat"),
                                      "malformed record descriptor word at byte offset 0"));
    }
}

// Writes an RDW file (or a VB file, two records a block) with Python's struct module, and prints
// what the conversion of fields 1-6, 7-10 and 11-12 is to write.
constexpr const char* kDescriptorWriter = R"(import struct, sys
records = [b"ACME  0001\x00\x0a", b"WIDGET0002\r\x1a", b"X", b"", b"LONG  " + b"9" * 32000]
def rdw(r):
    return struct.pack(">HH", len(r) + 4, 0) + r
if sys.argv[1] == "v":
    data = b"".join(rdw(r) for r in records)
else:
    data = b""
    for i in range(0, len(records), 2):
        body = b"".join(rdw(r) for r in records[i:i + 2])
        data += struct.pack(">HH", len(body) + 4, 0) + body
open(sys.argv[2], "wb").write(data)
fields = [(0, 6), (6, 10), (10, 12)]
sys.stdout.buffer.write(b"".join(b"\t".join(r[a:b] for a, b in fields) + b"\r\n" for r in records))
)";

// The Python script writes the records file and, on its standard output, the conversion it
// expects. The program's output is compared with the script's, record for record, including a
// record of 32,006 bytes and an empty one.
TEST_F(CliTest, RdwAndVbFilesBuiltByPythonConvertExactly) {
    const std::string python = FindPython();
    // Without Python this counts as a failure, not as a skip.
    if (python.empty()) {
        ADD_FAILURE() << "python3 is needed (tools/deps.sh installs it)";
        return;
    }
    WriteBytes(Path("writer.py"), kDescriptorWriter);
    // The same records, once as plain RDW records and once two to a block.
    for (const std::string format : {"v", "vb"}) {
        SCOPED_TRACE(format);
        Launch write({Path("writer.py"), format, Path("records.dat")});
        write.program = python;
        const Outcome expected = Run(write);
        ASSERT_EQ(expected.status, 0) << expected.err;
        const Outcome result =
            Run({{"--record-format=" + format, "-f", "1-6,7-10,11-12", Path("records.dat")}});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(SameBytes(result.out, expected.out));
    }
}

// An ACH-style bank file of 94-byte records with no line end: a file header, a batch header,
// entries, a batch trailer and a file trailer; the two first and the two last are left out.
TEST_F(CliTest, BankFileConvertsToItsDetailRecordsOnly) {
    // Pads each text with blanks to 94 bytes; the text must be no longer than 94.
    auto record = [](const std::string& text) { return text + std::string(94 - text.size(), ' '); };
    const std::string file =
        record("101 091000019 1234567891612010000A094101BANK OF THE EXAMPLE   ACME CORP") +
        record("5200ACME CORP                           1234567890PPDPAYROLL         161201") +
        record("622091000019123456789        0000150000EMP0001        JOHN DOE                0") +
        record("627091000019987654321        0000002500EMP0002        JANE ROE                0") +
        record("8200000002001820000000000025000000001500001234567890") +
        record("9000001000001000000020018200000000000250000000000150000");
    WriteBytes(Path("bank.ach"), file);
    // Six records. Skipping two at each end leaves the two entries, split at 1, 2-3, 4-12, 13-29,
    // 30-39, 40-54 and 55-76.
    const Outcome result = Run({{"--record-length=94", "--skip-first=2", "--skip-last=2", "-c",
                                 "-f", "1,2-3,4-12,13-29,30-39,40-54,55-76", Path("bank.ach")}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, CrLf({"6,22,091000019,123456789        ,0000150000,EMP0001        ,"
                                "JOHN DOE              ",
                                "6,27,091000019,987654321        ,0000002500,EMP0002        ,"
                                "JANE ROE              "}));
}

// Each input is skipped on its own; a Ctrl-Z ends one input's records, not the next one's.
TEST_F(CliTest, SkippingCountsInEachInput) {
    // a.txt loses H and T and gives a1 and a2.
    WriteBytes(Path("a.txt"), "H\na1\na2\nT\n");
    // The Ctrl-Z ends b.txt after T, so T is its last record and is skipped, leaving b1. The
    // warning counts the 8 bytes of "ignored" and its LF.
    WriteBytes(Path("b.txt"),
               "H\nb1\nT\x1A"
               "ignored\n");
    // c.txt holds only a header and a trailer, so it adds nothing.
    WriteBytes(Path("c.txt"), "H\nT\n");
    const Outcome result = Run({{"--skip-first=1", "--skip-last=1", "-f", "1-2", Path("a.txt"),
                                 Path("b.txt"), Path("c.txt")}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, CrLf({"a1", "a2", "b1"}));
    EXPECT_EQ(result.err, Problem(Path("b.txt") +
                                  ": line 3: a Ctrl-Z ends the input here; 8 more bytes were not "
                                  "converted"));
}

// Skipping the last records holds them only: a huge count costs the records there are.
TEST_F(CliTest, SkippingTheLastRecordsHoldsNoMoreThanThem) {
    std::string input;
    for (int i = 0; i < 1000; ++i) input += "line " + std::to_string(i) + "\n";
    WriteBytes(Path("in.txt"), input);
    // The largest 64-bit count is accepted, and it drops all 1000 lines.
    const Outcome all = Run({{"--skip-last=9223372036854775807", "-f", "1-9", Path("in.txt")}});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "");
    const Outcome some = Run({{"--skip-last=998", "--skip-first=1", "-f", "1-9", Path("in.txt")}});
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_EQ(some.out, "line 1\r\n");
}

// The suggestion and the preview read records of the framing chosen, their CR and LF as data.
TEST_F(CliTest, SuggestionAndPreviewOnRecords) {
    // Two records of 16 bytes, the second one byte short at 15. Their LF and CR are data: '.' in
    // the preview rows, written unchanged inside the converted pieces.
    WriteBytes(Path("in.bin"), "ID01 NAME-A  12\nID02 NAME-BB 7\r");
    const Outcome suggested = Run({{"--record-length=16", "--suggest", Path("in.bin")}});
    EXPECT_EQ(suggested.status, 0) << suggested.err;
    EXPECT_EQ(suggested.err, "");
    EXPECT_EQ(suggested.out, "1-5\n6-13\n14-16\n");
    const Outcome previewed =
        Run({{"--record-length=16", "--preview", "-f", "1-4,6-12,13-16", Path("in.bin")}});
    EXPECT_EQ(previewed.status, 0) << previewed.err;
    EXPECT_EQ(previewed.out,
              "         1\n1234567890123456\n"
              "ID01 NAME-A  12.\n^^^^ ~~~~~~~^^^^\n"
              "ID02 NAME-BB 7.\n^^^^ ~~~~~~~^^^^\n"
              "\n"
              "ID01\tNAME-A \t 12\n\n"
              "ID02\tNAME-BB\t 7\r\n");
    // Three RDW records. The suggestion sees their data only, not the four-byte words.
    WriteBytes(Path("v.bin"), Rdw("AB 12") + Rdw("CD 345") + Rdw("E"));
    const Outcome variable = Run({{"--record-format=v", "--suggest", Path("v.bin")}});
    EXPECT_EQ(variable.status, 0) << variable.err;
    EXPECT_EQ(variable.out, "1-3\n4-6\n");
    const Outcome variable_preview =
        Run({{"--record-format=v", "--preview=2", "-f", "1-2,4-6", Path("v.bin")}});
    EXPECT_EQ(variable_preview.status, 0) << variable_preview.err;
    EXPECT_EQ(variable_preview.out, "\n123456\nAB 12\n^^ ~~~\nCD 345\n^^ ~~~\n\nAB\t12\nCD\t345\n");
}

// An input read as lines that holds no line end in its first 4 MiB is one line: the suggestion
// says so and names the option that reads it as records.
TEST_F(CliTest, SuggestionOfAnInputWithoutLineEndsNamesTheRecordLength) {
    std::string records;
    for (int i = 0; i < 300; ++i) {
        char record[23];
        // Each record is 22 bytes: R and four digits, a blank, ABCDEFGH, two blanks, six digits.
        // The 300 of them hold no line end at all.
        std::snprintf(record, sizeof record, "R%04d ABCDEFGH  %06d", i, i * 3);
        records += record;
    }
    WriteBytes(Path("in.bin"), records);
    const Outcome lines = Run({{"--suggest", Path("in.bin")}});
    EXPECT_EQ(lines.status, 0) << lines.err;
    EXPECT_EQ(lines.err, Problem("the input holds no line end in its first 4 MiB: records of a "
                                 "fixed length are read with --record-length=N"));
    // Read as 22-byte records, the same bytes show their blank columns, and the hint is gone.
    const Outcome fixed = Run({{"--record-length=22", "--suggest", Path("in.bin")}});
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_EQ(fixed.err, "");
    EXPECT_EQ(fixed.out, "1-6\n7-16\n17-22\n");
    // Lines, even a single one ended by its line end, are no such input.
    WriteBytes(Path("line.txt"), records.substr(0, 100) + "\n");
    EXPECT_EQ(Run({{"--suggest", Path("line.txt")}}).err, "");
}

// Standard input left part way into its file by the program before: the Ctrl-Z is placed from
// where the reading began.
TEST_F(CliTest, CtrlZInStandardInputReadFromPartWay) {
    WriteBytes(Path("in.txt"),
               "SKIP\nabc\nde\x1A"
               "fgh\n");
    Launch launch({"-c", "dd bs=1 count=5 of=/dev/null 2>/dev/null; exec \"$0\" -f 1-3", kProgram});
    launch.program = "/bin/sh";
    launch.stdin_path = Path("in.txt");
    const Outcome result = Run(launch);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "abc\r\nde\r\n");
    EXPECT_EQ(result.err, Problem("standard input: line 2: a Ctrl-Z ends the input here; 4 more "
                                  "bytes were not converted"));
}

// A piped input is read no further than the block that holds the Ctrl-Z.
TEST_F(CliTest, CtrlZInAPipeSaysMoreBytesFollow) {
    // The whole input is written and the write end closed before the run, so the pipe holds all
    // the bytes at once.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const std::string bytes =
        "abc\nde\x1A"
        "fgh\n";
    ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    Launch launch({"-f", "1-3", "/dev/stdin"});
    // The program reads the pipe through /dev/stdin, and the standard input it is given is the
    // pipe's read end, named by its /proc path.
    launch.stdin_path = "/proc/self/fd/" + std::to_string(ends[0]);
    const Outcome result = Run(launch);
    ::close(ends[0]);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "abc\r\nde\r\n");
    // From a pipe the program gives no count, only that more bytes follow.
    EXPECT_EQ(result.err,
              Problem("/dev/stdin: line 2: a Ctrl-Z ends the input here; more bytes follow"));
}

// A file larger than a chunk, converted by several jobs: the same bytes, warnings and failures
// as by one, whatever the options, read by name or from a redirection.
TEST_F(CliTest, SeveralJobsWriteWhatOneWrites) {
    std::string lines;
    // Grows until just past 9 MiB.
    for (int i = 0; lines.size() < (size_t{9} << 20); ++i) {
        // i × 7919 mod 100000 varies the leading digits, and 0 to 40 x's vary the lengths.
        lines += std::to_string(int64_t{i} * 7919 % 100000) +
                 std::string(static_cast<size_t>(i % 41), 'x');
        // Every fifth line holds a comma and ends in CR LF. Of the others, every seventh is
        // followed by an empty line, and the rest end in a quoted q.
        lines += i % 5 == 0 ? ", y\r\n" : i % 7 == 0 ? "\n\n" : "\"q\"\n";
    }
    WriteBytes(Path("in.txt"), lines);
    // A Ctrl-Z two thirds in, more lines after it.
    WriteBytes(Path("ctrl-z.txt"),
               lines.substr(0, lines.size() * 2 / 3) + "\x1a" + lines.substr(lines.size() * 2 / 3));
    // A piece --quote=none refuses, well past the first chunk, and a later one.
    std::string refused = lines;
    // A tab is put in mid-file, inside whatever line lies there: --quote=none refuses a piece
    // holding the delimiter.
    refused.insert(refused.size() / 2, "a\tb\n");
    // A second refused piece near the end; the message must still name the first.
    refused.insert(refused.size() - 100, "\tb\n");
    WriteBytes(Path("refused.txt"), refused);
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool from_standard_input = false;
    } cases[] = {
        {"plain", {"-f", "1-3,4-9,10,11-60", Path("in.txt")}},
        {"options",
         {"-f", "1-3,4-60", "--trim", "--quote=rfc4180", "-c", "--header", "--eol=lf",
          Path("in.txt")}},
        {"JSON Lines in characters",
         {"-f", "1-3,4-60", "--format=jsonl", "--units=chars", Path("in.txt")}},
        {"fixed-length records skipped",
         {"-f", "1-3,4-6", "--record-length=7", "--skip-first=3", "--skip-last=2", Path("in.txt")}},
        {"lines skipped first", {"-f", "1-3,4-6", "--skip-first=5", Path("in.txt")}},
        {"two inputs", {"-f", "1-3,4-6", Path("in.txt"), Path("ctrl-z.txt")}},
        {"a Ctrl-Z", {"-f", "1-3,4-9", Path("ctrl-z.txt")}},
        {"a refused piece", {"-f", "1-3,4-9", "--quote=none", Path("refused.txt")}},
        {"a redirection", {"-f", "1-3,4-9"}, true},
    };
    // Each case runs once with --jobs=1 as the reference.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = [&](const std::string& jobs) {
            std::vector<std::string> args = c.args;
            if (!jobs.empty())
                args.insert(args.begin(), jobs);
            Launch launch(args);
            if (c.from_standard_input)
                launch.stdin_path = Path("in.txt");
            return Run(launch);
        };
        const Outcome one = run("--jobs=1");
        // 2 jobs, 8 jobs and the default, with no option, must each match the reference's status,
        // messages and bytes.
        for (const std::string jobs : {"--jobs=2", "--jobs=8", ""}) {
            SCOPED_TRACE(jobs);
            const Outcome many = run(jobs);
            EXPECT_EQ(many.status, one.status);
            EXPECT_EQ(many.err, one.err);
            // Compared with == so that megabytes are not printed on a mismatch.
            EXPECT_TRUE(many.out == one.out);
        }
    }
}

// A 300,000-byte file size limit stops the 10 MiB output part way through the jobs. The message
// names the output, the status is 1, the old bytes stay, and no temporary file is left.
TEST_F(CliTest, WriteFailureOfSeveralJobsLeavesExistingOutputAsItWas) {
    std::string input;
    for (int i = 0; input.size() < (size_t{10} << 20); ++i) input += "0123456789ABCDEFGHIJ\r\n";
    WriteBytes(Path("in.txt"), input);
    WriteBytes(Path("out.txt"), "old\r\n");
    Launch launch{{"--jobs=4", "-f", "1-20", "-o", Path("out.txt"), Path("in.txt")}};
    launch.file_size_limit = 300000;
    const Outcome result = Run(launch);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessarin-convert: " + Path("out.txt") + ": File too large\n");
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// ---- The command line itself ----

struct UsageCase {
    std::string name;
    std::vector<std::string> args;
    std::string err;
};

class UsageTest : public CliTest, public ::testing::WithParamInterface<UsageCase> {};

// The Launch is built from the arguments alone, with no input file.
TEST_P(UsageTest, RefusedWithStatus2AndAHint) {
    const UsageCase& c = GetParam();
    const Outcome result = Run({c.args});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, Usage(c.err));
    EXPECT_EQ(result.out, "");
}

// Unknown, ambiguous and missing options get getopt's own wording; the program's checks word the
// rest. A control byte in a value is shown escaped, as in DelimiterLf's \x0A.
INSTANTIATE_TEST_SUITE_P(
    All, UsageTest,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {"NoArguments", {}, "no field list given: use -f LIST or -F FILE"},
        {"NoFieldList", {"-o", "x", "in"}, "no field list given: use -f LIST or -F FILE"},
        {"UnknownShortOption", {"-f", "1", "-x"}, "invalid option -- 'x'"},
        {"UnknownLongOption", {"--colour=1"}, "unrecognized option '--colour=1'"},
        {"AmbiguousAbbreviation",
         {"--fi=1"},
         "option '--fi' is ambiguous; possibilities: '--fields' '--field-file'"},
        {"LongOptionWithoutItsValue", {"--fields"}, "option '--fields' requires an argument"},
        {"AbbreviationWithoutItsValue", {"--out"}, "option '--output' requires an argument"},
        {"ValueForAnOptionWithoutOne",
         {"--tab=yes", "-f", "1"},
         "option '--tab' doesn't allow an argument"},
        {"UnknownLetterInACluster", {"-f", "1", "-qx"}, "invalid option -- 'x'"},
        {"UnknownQuoteRule",
         {"-f", "1", "--quote=csv"},
         "invalid argument 'csv' for '--quote': use comma or rfc4180 or none"},
        {"UnknownFormat",
         {"-f", "1", "--format=csv"},
         "invalid argument 'csv' for '--format': use delimited or jsonl"},
        {"DelimiterWithTab",
         {"-f", "1", "-t", "--delimiter=;", "--quote=none"},
         "-t, -c and --delimiter exclude each other"},
        {"CommaWithDelimiter",
         {"-f", "1", "--delimiter=;", "--quote=none", "-c"},
         "-t, -c and --delimiter exclude each other"},
        // The default rule quotes only pieces with a comma: one with the delimiter would split.
        {"DelimiterWithoutQuote",
         {"-f", "1", "--delimiter=;"},
         "--delimiter needs --quote=rfc4180 or --quote=none"},
        {"DelimiterWithTheCommaRule",
         {"-f", "1", "--delimiter=|", "--quote=comma"},
         "--delimiter needs --quote=rfc4180 or --quote=none"},
        {"DelimiterOfTwoBytes",
         {"-f", "1", "--delimiter=;;", "--quote=none"},
         "invalid argument ';;' for '--delimiter': use one byte other than CR, LF and \", or "
         "\\\\t"},
        {"DelimiterQuote",
         {"-f", "1", "--delimiter=\"", "--quote=none"},
         "invalid argument '\"' for '--delimiter': use one byte other than CR, LF and \", or "
         "\\\\t"},
        {"DelimiterLf",
         {"-f", "1", "--delimiter=\n", "--quote=none"},
         "invalid argument '\\x0A' for '--delimiter': use one byte other than CR, LF and \", or "
         "\\\\t"},
        {"DelimiterEmpty",
         {"-f", "1", "--delimiter=", "--quote=none"},
         "invalid argument '' for '--delimiter': use one byte other than CR, LF and \", or \\\\t"},
        {"JsonLinesWithHeader",
         {"-f", "1", "--format=jsonl", "--header"},
         "--format=jsonl cannot be used with --header"},
        {"JsonLinesWithQuote",
         {"-f", "1", "--quote=rfc4180", "--format=jsonl"},
         "--format=jsonl cannot be used with --quote"},
        {"JsonLinesWithDelimiter",
         {"-f", "1", "--format=jsonl", "--delimiter=;"},
         "--format=jsonl cannot be used with --delimiter"},
        {"JsonLinesWithTab",
         {"-f", "1", "--format=jsonl", "-t"},
         "--format=jsonl cannot be used with -t"},
        {"JsonLinesWithComma",
         {"-f", "1", "-c", "--format=jsonl"},
         "--format=jsonl cannot be used with -c"},
        {"JsonLinesWithEol",
         {"-f", "1", "--format=jsonl", "--eol=lf"},
         "--format=jsonl cannot be used with --eol"},
        {"UnknownLineEnd",
         {"-f", "1", "--eol=cr"},
         "invalid argument 'cr' for '--eol': use crlf or lf"},
        {"UnknownSchemaBase",
         {"-F", "x", "--schema-base=2"},
         "invalid argument '2' for '--schema-base': use 0 or 1"},
        {"SchemaBaseWithoutFieldFile",
         {"-f", "1", "--schema-base=1"},
         "--schema-base applies to a schema file, given with -F"},
        {"FieldListAndInputBothFromStandardInput",
         {"-F", "-"},
         "standard input cannot hold both the field list and the input"},
        {"FieldListAndNamedStandardInput",
         {"--field-file=-", "a.txt", "-"},
         "standard input cannot hold both the field list and the input"},
        {"MissingListValue", {"-f"}, "option requires an argument -- 'f'"},
        {"MissingOutputValue", {"-f", "1", "-o"}, "option requires an argument -- 'o'"},
        {"TabAndComma", {"-t", "-c", "-f", "1"}, "options -t and -c exclude each other"},
        {"ProgressAndQuiet",
         {"--progress", "-q", "-f", "1"},
         "options --progress and -q exclude each other"},
        {"ListAndFile", {"-f", "1", "-F", "x"}, "only one field list may be given (-f or -F)"},
        {"TwoOutputs", {"-f", "1", "-o", "a", "-o", "b"}, "only one output may be given"},
        {"SettingsAndList", {"--settings", "-f", "1"}, "--settings cannot be used with -f or -F"},
        {"SettingsFileAndFieldFile",
         {"-F", "x", "--settings=s.txt"},
         "--settings cannot be used with -f or -F"},
        {"SettingsWithEmptyName", {"--settings="}, "option '--settings=' needs a file name"},
        {"TwoSettings", {"--settings", "--settings=s.txt"}, "only one --settings may be given"},
        {"EmptyOutputName", {"-f", "1", "-o", "", "in"}, "the output file name is empty"},
        // Refused before the input is read, not once an endless input has been converted.
        {"EmptyOutputNameBeforeAnEndlessInput",
         {"-f", "1", "-o", "", "/dev/zero"},
         "the output file name is empty"},
        {"ControlBytesInAnOptionShownEscaped",
         {"-f", "1", "--b\x1b[2J\x7f"},
         "unrecognized option '--b\\x1B[2J\\x7F'"},
        {"RecordLengthZero",
         {"-f", "1", "--record-length=0"},
         "option '--record-length=' needs a number of bytes from 1 to 2147483647"},
        {"RecordLengthPastTheLimit",
         {"-f", "1", "--record-length=2147483648"},
         "option '--record-length=' needs a number of bytes from 1 to 2147483647"},
        {"RecordLengthNotANumber",
         {"-f", "1", "--record-length=8k"},
         "option '--record-length=' needs a number of bytes from 1 to 2147483647"},
        {"RecordLengthWithRecordFormat",
         {"-f", "1", "--record-length=8", "--record-format=v"},
         "--record-length cannot be used with --record-format"},
        {"UnknownRecordFormat",
         {"-f", "1", "--record-format=fb"},
         "invalid argument 'fb' for '--record-format': use v or vb"},
        {"SkipFirstNegative",
         {"-f", "1", "--skip-first=-1"},
         "option '--skip-first=' needs a number of records from 0 to 9223372036854775807"},
        {"SkipLastPastTheLimit",
         {"-f", "1", "--skip-last=9223372036854775808"},
         "option '--skip-last=' needs a number of records from 0 to 9223372036854775807"},
        {"SkipLastEmpty",
         {"-f", "1", "--skip-last="},
         "option '--skip-last=' needs a number of records from 0 to 9223372036854775807"},
        {"UnknownCtrlZRule",
         {"-f", "1", "--ctrl-z=keep"},
         "invalid argument 'keep' for '--ctrl-z': use end or data"},
        {"CtrlZWithRecords",
         {"-f", "1", "--ctrl-z=data", "--record-length=4"},
         "--ctrl-z applies to lines, not to --record-length or --record-format"},
    }),
    [](const auto& info) { return info.param.name; });

// Each form must appear somewhere in the help, for --help and -h alike. The version text is
// compared whole, with TESSARIN_VERSION from the build.
TEST_F(CliTest, HelpAndVersionGoToStandardOutput) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"}}) {
        const Outcome help = Run({args});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        EXPECT_TRUE(help.out.starts_with("Usage: tessarin-convert [OPTION]...")) << help.out;
        for (const char* form :
             {"-f, --fields=LIST", "-F, --field-file=FILE", "--schema-base=0|1",
              "--settings[=FILE]", "-t, --tab", "-c, --comma", "--quote=comma", "--quote=rfc4180",
              "--trim", "--header", "--eol=crlf|lf", "-o, --output=OUTPUT", "--progress",
              "-q, --quiet", "-h, --help", "--version", "--color[=WHEN]", "NOT doubled"})
            EXPECT_NE(help.out.find(form), std::string::npos) << form;
    }
    const Outcome version = Run({{"--version"}});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out,
              std::string("tessarin-convert (Tessarin) ") + TESSARIN_VERSION +
                  "\n"
                  "Copyright (C) 2026 Quillon Software\n"
                  "License MIT: the MIT License <https://opensource.org/license/mit>.\n"
                  "This is free software: you are free to change and redistribute it.\n"
                  "There is NO WARRANTY, to the extent permitted by law.\n");
    EXPECT_EQ(version.err, "");
}

// The help reads on an 80-column terminal, whose last column some terminals wrap at, and ends
// with where to report problems: the home page the desktop entry and metainfo name.
TEST_F(CliTest, HelpFitsEightyColumnsAndEndsWithTheHomePage) {
    const Outcome help = Run({{"--help"}});
    size_t start = 0;
    // end - start is a line's length without its LF, and 79 is the most allowed.
    for (size_t end; (end = help.out.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 79u) << help.out.substr(start, end - start);
    // After the loop, start is just past the last LF, so it equals the size only when the help
    // ends with one.
    EXPECT_EQ(start, help.out.size()) << "the help ends with a line end";
    EXPECT_TRUE(help.out.ends_with(
        "\n\nHome page, and where to report problems: <https://www.quillon.example>\n"));
    // The home page is looked up in the metainfo file as well, so the help and that file name the
    // same page.
    const std::string metainfo =
        ReadBytes(TESSARIN_SOURCE_DIR "/ui/example.quillon.tessarin.metainfo.xml");
    EXPECT_NE(metainfo.find("<url type=\"homepage\">https://www.quillon.example</url>"),
              std::string::npos);
}

TEST_F(CliTest, DoubleDashEndsOptions) {
    // A file named -q in the test's folder. After -- it is the input, not the quiet option.
    WriteBytes(Path("-q"), "abc\n");
    Launch launch{{"-f", "1-2", "--", "-q"}};
    // Run in the folder, so that the relative name -q finds the file.
    launch.cwd = dir_.Path();
    const Outcome result = Run(launch);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "ab\r\n");
}

// ---- File errors ----

TEST_F(CliTest, MissingFilesAndFolders) {
    WriteBytes(Path("in.txt"), "abc\n");
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // An empty input name gives the system's message with nothing before the colon.
    const std::vector<Case> cases = {
        {"missing input",
         {"-f", "1", "-o", Path("out.txt"), Path("missing.txt")},
         Path("missing.txt") + ": No such file or directory"},
        {"input through a missing folder",
         {"-f", "1", "-o", Path("out.txt"), Path("no/in.txt")},
         Path("no/in.txt") + ": No such file or directory"},
        {"input is a folder",
         {"-f", "1", "-o", Path("out.txt"), dir_.Path()},
         dir_.Path() + ": Is a directory"},
        {"missing field file",
         {"-F", Path("fields.txt"), "-o", Path("out.txt"), Path("in.txt")},
         Path("fields.txt") + ": No such file or directory"},
        {"output through a missing folder",
         {"-f", "1", "-o", Path("no/out.txt"), Path("in.txt")},
         Path("no/out.txt") + ": No such file or directory"},
        {"empty input name", {"-f", "1", "-o", Path("out.txt"), ""}, ": No such file or directory"},
        {"output is a folder",
         {"-f", "1", "-o", Path("sub"), Path("in.txt")},
         Path("sub") + ": Is a directory"},
    };
    // sub exists before the first run. After each run the folder must still hold only in.txt and
    // sub: no output and no temporary file.
    fs::create_directory(Path("sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = Run({c.args});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tessarin-convert: " + c.err + "\n");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "sub"}));
    }
}

// /dev/full fails every write with ENOSPC, and the message gives the system's words for it.
TEST_F(CliTest, FullDeviceSaysNoSpaceLeft) {
    WriteBytes(Path("in.txt"), "abc\n");
    const Outcome result = Run({{"-f", "1", "-o", "/dev/full", Path("in.txt")}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessarin-convert: /dev/full: No space left on device\n");
}

TEST_F(CliTest, ReadOnlyOutputRefusedForAnUnprivilegedUser) {
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("out.txt"), "old contents\r\n");
    // The output is read-only for everyone.
    fs::permissions(Path("out.txt"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Others may read in.txt, so the unprivileged run can still open its input.
    fs::permissions(Path("in.txt"), fs::perms::owner_read | fs::perms::others_read);
    // Skipped where the program cannot be run as another user; Unavailable says why.
    if (!unprivileged_.Unavailable().empty())
        GTEST_SKIP() << unprivileged_.Unavailable();
    const Outcome result =
        Run(unprivileged_.Prepare({{"-f", "1", "-o", Path("out.txt"), Path("in.txt")}}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessarin-convert: " + Path("out.txt") + ": Permission denied\n");
    // The refusal leaves the old contents and creates no other file.
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old contents\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST_F(CliTest, ReadOnlyFolderRefusedForAnUnprivilegedUser) {
    WriteBytes(Path("in.txt"), "abc\n");
    // The folder denies writing even to its owner.
    fs::create_directory(Path("ro"));
    // Refused to its owner too, for a run that is not root's.
    fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    if (!unprivileged_.Unavailable().empty())
        GTEST_SKIP() << unprivileged_.Unavailable();
    const Outcome result =
        Run(unprivileged_.Prepare({{"-f", "1", "-o", Path("ro/out.txt"), Path("in.txt")}}));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "tessarin-convert: " + Path("ro/out.txt") + ": Permission denied\n");
    // Nothing may appear in the folder, not even a temporary file.
    EXPECT_TRUE(fs::is_empty(Path("ro")));
}

TEST_F(CliTest, FileHeldByAnotherWriterIsTemporarilyUnavailable) {
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    // The input and the output are each locked in turn. The run fails at once with EAGAIN's words
    // rather than waiting, and neither file changes.
    for (const std::string locked : {"in.txt", "out.txt"}) {
        SCOPED_TRACE(locked);
        LockHolder holder(Path(locked));
        ASSERT_TRUE(holder.Held());
        const Outcome result = Run({{"-f", "1", "-o", Path("out.txt"), Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err,
                  "tessarin-convert: " + Path(locked) + ": Resource temporarily unavailable\n");
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\n");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

TEST_F(CliTest, WriteFailurePartWayLeavesExistingOutputAsItWas) {
    std::string input;
    // 20,000 lines of 22 bytes; -f 1-20 writes 22 bytes per line too, 440,000 in all, past the
    // 300,000-byte limit.
    for (int i = 0; i < 20000; ++i) input += "0123456789ABCDEFGHIJ\r\n";
    WriteBytes(Path("in.txt"), input);
    WriteBytes(Path("out.txt"), "old\r\n");
    // Written and removed so that new.txt surely does not exist when its case runs.
    WriteBytes(Path("new.txt"), "");
    fs::remove(Path("new.txt"));
    for (const std::string out : {"out.txt", "new.txt"}) {
        SCOPED_TRACE(out);
        Launch launch{{"-f", "1-20", "-o", Path(out), Path("in.txt")}};
        // Well past the writer's first block, so that part of the output reached the disk.
        launch.file_size_limit = 300000;
        const Outcome result = Run(launch);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "tessarin-convert: " + Path(out) + ": File too large\n");
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        // In both cases only in.txt and out.txt remain, so the partly written new.txt is gone as
        // well.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// Ended by a signal while the lines go to the new file, even by one that cannot be caught: it
// goes, the old OUTPUT stays, and nothing is left in the folder.
TEST_F(CliTest, SignalDuringConversionLeavesNothingBehind) {
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(signal);
        WriteBytes(Path("out.txt"), "old\r\n");
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        const pid_t pid = ::fork();
        // The child's standard input is the pipe's read end; it closes the write end, so the
        // parent holds the only one.
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            ::execl(kProgram.c_str(), "tessarin-convert", "-f", "1", "-o", Path("out.txt").c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        // One line is given and the pipe stays open, so the program converts it and then blocks on
        // reading.
        ASSERT_EQ(::write(input[1], "abc\n", 4), 4);
        // The program waits for more input once its new file is open: an anonymous one, seen
        // only among its descriptors.
        bool started = false;
        // Up to 500 tries of 10 ms: 5 seconds in all.
        for (int i = 0; i < 500 && !started; ++i) {
            started = HasDeletedFileOpen(pid);
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(input[1]);
        // The wait status must show that same signal, so the program ends by it rather than by an
        // exit of its own.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal);
        // Neither the anonymous file nor anything else is left beside out.txt.
        EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
    }
}

// Where the new file must be named (here: no /proc to link an anonymous one in through, hidden
// in a mount namespace of the run's own), every signal whose default action ends the program
// removes that name, and still ends it, as its exit status shows.
TEST_F(CliTest, EverySignalThatEndsTheProgramRemovesItsNamedTemporaryFile) {
    // Mounts an empty tmpfs over /proc, then execs the program with the arguments that follow it;
    // kProgram becomes $0.
    const std::string hide_proc = "mount -t tmpfs tmpfs /proc && exec \"$0\" \"$@\"";
    // Root needs only a mount namespace. Any other user also maps itself to root with -r, so that
    // it may mount.
    const char* const namespaces = ::geteuid() == 0 ? "-m" : "-rm";
    // Signals whose default action ends the process, those that dump core among them. SIGKILL,
    // which no handler sees, is in the test above.
    for (const int signal :
         {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
          SIGPOLL, SIGPWR, SIGSYS, SIGTRAP, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV}) {
        SCOPED_TRACE(strsignal(signal));
        WriteBytes(Path("out.txt"), "old\r\n");
        int input[2];
        ASSERT_EQ(::pipe(input), 0);
        // The child's standard error goes to a capture file, which is read back when no namespace
        // can be made.
        const std::string err = Path(kStderrCapture);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(input[0], 0);
            ::close(input[1]);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err_fd, 2);
            // A signal that dumps core leaves no core file among the entries looked at.
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::execl("/usr/bin/unshare", "unshare", namespaces, "sh", "-c", hide_proc.c_str(),
                    kProgram.c_str(), "-f", "1", "-o", Path("out.txt").c_str(), nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ASSERT_EQ(::write(input[1], "abc\n", 4), 4);
        // The program waits for more input once its new file is there.
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            // Two entries once the named file exists: out.txt and that file.
            started = Entries().size() == 2;
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Without a namespace of its own the child is killed, reaped, and the rest of the test is
        // skipped.
        if (!started) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            ::close(input[1]);
            GTEST_SKIP() << "no mount namespace of our own to hide /proc in here: "
                         << ReadBytes(err);
        }
        // The named file is one of the program's, by its prefix.
        EXPECT_TRUE(Entries()[0].starts_with(".tessarin-")) << Entries()[0];
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(input[1]);
        // The raw wait status is printed on failure.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
    }
}

// A signal ignored when the program starts (nohup's SIGHUP) stays ignored: the run goes on, and
// ends by the next signal, which then names its status.
TEST_F(CliTest, SignalIgnoredFromTheStartStaysIgnored) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        // All three standard descriptors point to /dev/null, so nohup finds no terminal and writes
        // no nohup.out.
        const int null = ::open("/dev/null", O_RDWR);
        for (const int fd : {0, 1, 2}) ::dup2(null, fd);
        // An endless line: the run lasts until a signal ends it.
        ::execl("/usr/bin/nohup", "nohup", kProgram.c_str(), "-q", "-f", "1-5", "-o",
                Path("nh.txt").c_str(), "/dev/zero", nullptr);
        ::_exit(127);
    }
    bool started = false;
    for (int i = 0; i < 500 && !started; ++i) {
        // The anonymous output open among its descriptors shows the run is under way.
        started = HasDeletedFileOpen(pid);
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started);
    // Had the hangup not been ignored it would end the run first, the lower number going first.
    ::kill(pid, SIGHUP);
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    // The folder ends empty: the run never completed, so nh.txt was never made.
    EXPECT_EQ(Entries(), std::vector<std::string>{});
}

// ---- Closed standard descriptors ----

// A descriptor the program starts without is never taken by one of its own files: a closed
// input or output still fails as closed, and a closed standard error only drops messages.
TEST_F(CliTest, ClosedStandardDescriptorsAreNotTakenByOurFiles) {
    std::string input;
    // 20,000 lines of 22 bytes.
    for (int i = 0; i < 20000; ++i) input += "0123456789ABCDEFGHIJ\r\n";
    std::string converted;
    // What -f 1-5 makes of that input.
    for (int i = 0; i < 20000; ++i) converted += "01234\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<int> closed;
        rlim_t file_size_limit;
        int status;
        std::string err;
        std::string out_txt;  // what out.txt holds afterwards
    };
    const std::string old = "old\r\n";
    // In the fourth case standard error is closed and the file size limit is hit. The failure has
    // nowhere to be shown, so only the status and the old out.txt show it. In the last case
    // progress has no standard error to draw on, and the run still succeeds.
    const std::vector<Case> cases = {
        {"closed standard input, a new output",
         {"-f", "1-5", "-o", Path("new.txt")},
         {0},
         RLIM_INFINITY,
         1,
         Failure("standard input", "Bad file descriptor"),
         old},
        {"closed standard input, an existing output",
         {"-f", "1-5", "-o", Path("out.txt")},
         {0},
         RLIM_INFINITY,
         1,
         Failure("standard input", "Bad file descriptor"),
         old},
        {"closed standard output",
         {"-f", "1-5", Path("in.txt")},
         {1},
         RLIM_INFINITY,
         1,
         Failure("standard output", "Bad file descriptor"),
         old},
        {"closed standard error, the output fails",
         {"-f", "1-20", "-o", Path("out.txt"), Path("in.txt")},
         {2},
         300000,
         1,
         "",
         old},
        {"closed standard error, progress asked for",
         {"--progress", "-f", "1-5", "-o", Path("out.txt"), Path("in.txt")},
         {2},
         RLIM_INFINITY,
         0,
         "",
         converted},
    };
    WriteBytes(Path("in.txt"), input);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // out.txt is reset before each case, so each result is that case's own.
        WriteBytes(Path("out.txt"), old);
        Launch launch(c.args);
        launch.closed = c.closed;
        launch.file_size_limit = c.file_size_limit;
        const Outcome result = Run(launch);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadBytes(Path("out.txt")), c.out_txt);
        // No case leaves new.txt or a temporary file.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

TEST_F(CliTest, PathsInMessagesShownEscaped) {
    // The escape and BEL bytes in the missing file's name come back in the message as \x1B and
    // \x07.
    const Outcome result = Run({{"-f", "1", "-o", Path("out.txt"), Path("in\x1b]0;x\x07.txt")}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Failure(Path("in\\x1B]0;x\\x07.txt"), "No such file or directory"));
}

// The end of a long path's message, where the error is named, stays in view.
TEST_F(CliTest, LongPathsInMessagesCutInTheMiddle) {
    // Well over 500 bytes. The message is cut to its first 240 and last 80 bytes, and the last
    // part keeps the error's words.
    const std::string path = Path(std::string(250, 'd') + "/" + std::string(250, 'e') + "/in.txt");
    const Outcome result = Run({{"-f", "1", path}});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Problem(CutMessage(path + ": No such file or directory")));
}

// Field and settings files are read whole, so past 64 MiB they are refused, whether their size
// can be looked at first (a regular file) or only counted while they are read (a device).
TEST_F(CliTest, ListFilesOver64MiBAreRefused) {
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("big.txt"), "");
    // One byte past 64 MiB.
    fs::resize_file(Path("big.txt"), (64 << 20) + 1);
    const std::string field_list = ": too large for a field list (over 64 MiB)";
    const std::string settings_file = ": too large for a settings file (over 64 MiB)";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // /dev/zero has no size to look at and never ends, so only a count kept while reading can
    // refuse it.
    const std::vector<Case> cases = {
        {"field file without end", {"-F", "/dev/zero"}, Problem("/dev/zero" + field_list)},
        {"settings file without end",
         {"--settings=/dev/zero"},
         Problem("/dev/zero" + settings_file)},
        {"regular field file", {"-F", Path("big.txt")}, Problem(Path("big.txt") + field_list)},
        {"regular settings file",
         {"--settings=" + Path("big.txt")},
         Problem(Path("big.txt") + settings_file)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Launch launch(c.args);
        launch.args.insert(launch.args.end(), {"-o", Path("out.txt"), Path("in.txt")});
        const Outcome result = Run(launch);
        // Status 2: refused as a field list or settings file, before any conversion.
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        // No out.txt appears: the refusal comes before the output is opened.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"big.txt", "in.txt"}));
    }
}

// A field file that is a pipe (`-F <(...)`) has no size, and is read as any other.
TEST_F(CliTest, FieldFileFromAPipe) {
    WriteBytes(Path("in.txt"), "abcdefgh\n");
    ASSERT_EQ(::mkfifo(Path("fields").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer waits in its own
    // thread for the program.
    std::thread writer([this] {
        const int fd = ::open(Path("fields").c_str(), O_WRONLY);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "1-5\n7\n", 6), 6);
            ::close(fd);
        }
    });
    const Outcome result = Run({{"-F", Path("fields"), Path("in.txt")}});
    // Should the program not have opened the pipe, the writer is released here.
    const int unblock = ::open(Path("fields").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    // The non-blocking descriptor is closed only if it was opened.
    if (unblock >= 0)
        ::close(unblock);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "abcde\tg\r\n");
}

#if defined(__SANITIZE_ADDRESS__)
// True under AddressSanitizer, detected by GCC's macro or by Clang's __has_feature. The tests
// below then skip, or set no address-space limit.
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// Bytes the process has read so far, from /proc; -1 once it cannot be read.
int64_t BytesRead(pid_t pid) {
    // The rchar line of /proc/PID/io counts the bytes read calls returned, from /dev/zero or a
    // pipe alike.
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    std::string key;
    int64_t value = -1;
    // Reads key and value pairs in order. If the file cannot be opened, as once the process is
    // gone, -1 is returned.
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// One line without end: read through, never held, until the user stops it. Under a limit on
// mapped memory far below what has been read, so that holding the line would end the run.
TEST_F(CliTest, EndlessLineIsReadUntilInterrupted) {
    WriteBytes(Path("out.txt"), "old\r\n");
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!kSanitized) {
            // 256 MiB of address space for the child. The loop below waits for 512 MiB read, twice
            // that, which could not all be held.
            const rlimit limit{256 << 20, 256 << 20};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::execl(kProgram.c_str(), "tessarin-convert", "-q", "-f", "1-5", "-o",
                Path("out.txt").c_str(), "/dev/zero", nullptr);
        ::_exit(127);
    }
    int status = 0;
    bool ended = false;
    int64_t read = 0;
    // Stops after 30 seconds, when the program ends by itself, or once 512 MiB have been read.
    for (int i = 0; i < 3000 && !ended && read < (int64_t{512} << 20); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        // max keeps the highest count seen, since BytesRead gives -1 once the process has gone.
        read = std::max(read, BytesRead(pid));
    }
    EXPECT_FALSE(ended) << "ended by itself with status " << status;
    EXPECT_GE(read, int64_t{512} << 20) << "read so far";
    // Only a run still going is interrupted, and SIGINT must then end it by that signal.
    if (!ended) {
        ::kill(pid, SIGINT);
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"out.txt"});
    // Interrupted, it leaves the old output as it was and no temporary file.
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
}

// Any failure, not only a file error, is a message and status 1, and the temporary output goes:
// here memory runs out for a line of 3000 fields of 32000 columns each (96 MB).
TEST_F(CliTest, FailureOtherThanAFileErrorRemovesTheTemporaryOutput) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's own mappings do not fit under an address space limit";
    WriteBytes(Path("in.txt"), Letters(32000) + "\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    // 3000 fields of 32000 columns from one 32000-column line: 96,000,000 bytes of pieces against
    // a 48 MiB limit.
    std::vector<std::string> fields(3000, "1-32000");
    Launch launch{{"-f", Join(fields, ","), "-o", Path("out.txt"), Path("in.txt")}};
    launch.address_space_limit = 48 << 20;
    const Outcome result = Run(launch);
    EXPECT_EQ(result.status, 1);
    // Running out of memory is reported as a message with status 1, not as a crash.
    EXPECT_EQ(result.err, Problem("not enough memory"));
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// The preview is written a line at a time: a million lines, or lines marked over 32000 columns,
// fit in a few MiB, and all of it is written.
TEST_F(CliTest, PreviewOfAnyLengthInBoundedMemory) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizer's own mappings do not fit under an address space limit";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        size_t lines;   // of the input, each empty
        size_t length;  // of what is shown
    };
    // Ruler, each line with its marks, a blank line, each output line.
    const std::vector<Case> cases = {
        {"MillionLines", {"-f", "1", "--preview=1000000"}, 1000000, 3 + 1000000 * 3 + 1 + 1000000},
        {"WideMarks", {"-f", "32000", "--preview=2000"}, 2000, 64002 + 2000 * 32002 + 1 + 2000},
    };
    // MillionLines: the ruler of one column is "\n1\n", 3 bytes. Each empty line shows as an empty
    // row and a row of one mark, 3 bytes. Then come a blank line and one empty converted line
    // each, for 3 + 3,000,000 + 1 + 1,000,000. WideMarks: the ruler of 32000 columns is two rows
    // of 32001 bytes, and each line's mark row is 32002 bytes with its LF. That is about 64 MB,
    // twice the 32 MiB limit.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("in.txt"), std::string(c.lines, '\n'));
        Launch launch(c.args, Path("in.txt"), Path("shown.txt"));
        launch.address_space_limit = 32 << 20;
        const Outcome result = Run(launch);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(fs::file_size(Path("shown.txt")), c.length);
        // Removed so that the next case starts without it.
        fs::remove(Path("shown.txt"));
    }
}

// ---- What the output becomes ----

TEST_F(CliTest, ReplacedOutputKeepsItsModeAndLeavesNoTemporaryFile) {
    WriteBytes(Path("in.txt"), "abc\n");
    // Longer than the new output, so any leftover tail would show.
    WriteBytes(Path("out.txt"), "much longer old contents\r\n");
    fs::permissions(Path("out.txt"),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_EQ(Run({{"-f", "1-2", "-o", Path("out.txt"), Path("in.txt")}}).status, 0);
    EXPECT_EQ(ReadBytes(Path("out.txt")), "ab\r\n");
    EXPECT_EQ(fs::status(Path("out.txt")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_EQ(Run({{"-f", "3", "-o", Path("new.txt"), Path("in.txt")}}).status, 0);
    EXPECT_EQ(ReadBytes(Path("new.txt")), "c\r\n");
    // The umask can only be read by setting it, so the old mask is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // A new output gets 0666 less the umask: 0644 under a umask of 022.
    EXPECT_EQ(static_cast<mode_t>(fs::status(Path("new.txt")).permissions()), 0666 & ~mask);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "new.txt", "out.txt"}));
}

// What a replaced output keeps: its owner and group, its permission bits (set-ID bits only for
// the same owner), its ACL and its extended attributes. Cases of other owners need root.
TEST_F(CliTest, ReplacedOutputKeepsOwnerGroupModeAclAndAttributes) {
    struct Case {
        const char* name;
        uid_t owner;  // -1: the test's own user
        gid_t group;
        mode_t mode;
    };
    const uid_t me = ::geteuid();
    const std::vector<Case> cases = {
        {"the user's own file, with an ACL and attributes", me, ::getegid(), 0640},
        {"a file of user 65534, replaced by root", 65534, 65534, 0664},
        {"a set-user-ID file of user 65534, replaced by root", 65534, 65534, 04755},
    };
    WriteBytes(Path("in.txt"), "abc\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases for another owner need root to chown; without it they print a note and go on.
        if (c.owner != me && me != 0) {
            std::cout << "skipped, needs root: " << c.name << "\n";
            continue;
        }
        const std::string out = Path("out.txt");
        WriteBytes(out, "old contents\r\n");
        ASSERT_EQ(::chown(out.c_str(), c.owner, c.group), 0);
        ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
        // The attributes are set after the mode and recorded as the file then holds them, so the
        // comparison after the run is with what the file system kept.
        const ExtendedAttributes before = SetSomeAttributes(out);
        const Outcome result = Run({{"-f", "1-2", "-o", out, Path("in.txt")}});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(ReadBytes(out), "ab\r\n");
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.owner);
        EXPECT_EQ(st.st_gid, c.group);
        // 07777 keeps the permission and set-ID bits and drops the file type.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(AttributesOf(out), before);
        EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
    }
}

// An unprivileged owner keeps the group of an output, one of the groups the owner is in.
TEST_F(CliTest, OwnerKeepsTheGroupOfTheOutput) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make user 65534 a member of a group of the test's";
    const UnprivilegedRunner unprivileged(kProgram);
    if (!unprivileged.Unavailable().empty())
        GTEST_SKIP() << unprivileged.Unavailable();
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    // The output belongs to user 65534 and group 100, readable and writable by both.
    ASSERT_EQ(::chown(Path("out.txt").c_str(), 65534, 100), 0);
    ASSERT_EQ(::chmod(Path("out.txt").c_str(), 0660), 0);
    Launch launch = unprivileged.Prepare({{"-f", "1", "-o", Path("out.txt"), Path("in.txt")}});
    // The unprivileged run gets 100 as a supplementary group, one of the groups the owner is in.
    launch.groups = {"100"};
    const Outcome result = Run(launch);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(Path("out.txt")), "a\r\n");
    struct stat st;
    ASSERT_EQ(::stat(Path("out.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 100u);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// A file whose owner a new file of the user could not be given keeps its identity: the output
// is copied into it once complete, and a failed conversion leaves it as it was.
TEST_F(CliTest, OutputOfAnotherUserIsFilledInPlace) {
    const UnprivilegedRunner unprivileged(kProgram);
    if (!unprivileged.AsOtherUser())
        GTEST_SKIP() << "needs a writable file of another user, which only root can make here";
    if (!unprivileged.Unavailable().empty())
        GTEST_SKIP() << unprivileged.Unavailable();
    std::string input;
    for (int i = 0; i < 20000; ++i) input += "0123456789ABCDEFGHIJ\r\n";
    WriteBytes(Path("in.txt"), input);
    WriteBytes(Path("out.txt"), "old\r\n");
    ASSERT_EQ(::chmod(Path("out.txt").c_str(), 0666), 0);
    const ExtendedAttributes attributes = SetSomeAttributes(Path("out.txt"));
    struct stat before;
    // Recorded before both runs. After the second, the inode, owner and mode must be the same, so
    // the file was written in place rather than replaced.
    ASSERT_EQ(::stat(Path("out.txt").c_str(), &before), 0);

    // The first run fails at the 300,000-byte limit, and the file, though filled in place, must
    // still hold its old bytes.
    Launch failing = unprivileged.Prepare({{"-f", "1-20", "-o", Path("out.txt"), Path("in.txt")}});
    failing.file_size_limit = 300000;
    const Outcome failed = Run(failing);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, Failure(Path("out.txt"), "File too large"));
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");

    const Outcome result =
        Run(unprivileged.Prepare({{"-f", "1-2", "-o", Path("out.txt"), Path("in.txt")}}));
    ASSERT_EQ(result.status, 0) << result.err;
    std::string expected;
    // -f 1-2 of 20,000 lines: 01 and a CR LF each.
    for (int i = 0; i < 20000; ++i) expected += "01\r\n";
    EXPECT_EQ(ReadBytes(Path("out.txt")), expected);
    struct stat after;
    ASSERT_EQ(::stat(Path("out.txt").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(AttributesOf(Path("out.txt")), attributes);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

// An output filled in place whose folder the user cannot write waits for its bytes in TMPDIR; a
// TMPDIR that cannot take them is what the message names, in the system's words.
TEST_F(CliTest, OutputFilledInPlaceWaitsInTmpdir) {
    if (!unprivileged_.Unavailable().empty())
        GTEST_SKIP() << unprivileged_.Unavailable();
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("file"), "");
    fs::create_directory(Path("tmp"));
    fs::permissions(Path("tmp"), fs::perms::all);
    fs::create_directory(Path("ro"));
    WriteBytes(Path("ro/out.txt"), "old\r\n");
    fs::permissions(Path("ro/out.txt"), fs::perms::all);
    // Refused to its owner too, for a run that is not root's.
    fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    struct Case {
        const char* name;
        std::string tmpdir;
        int status;
        std::string err;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"a missing folder", Path("none"), 1, Problem(Path("none") + ": No such file or directory"),
         "old\r\n"},
        {"a file", Path("file"), 1, Problem(Path("file") + ": Not a directory"), "old\r\n"},
        {"a folder that takes it", Path("tmp"), 0, "", "a\r\n"},
    };
    // TMPDIR is changed in this process for the runs and put back by ScopeExit, set or unset as it
    // was, however the test ends.
    const char* before = std::getenv("TMPDIR");
    const std::string kept = before ? before : "";
    const ScopeExit restore([&] {
        if (before)
            ::setenv("TMPDIR", kept.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        const Outcome result =
            Run(unprivileged_.Prepare({{"-f", "1", "-o", Path("ro/out.txt"), Path("in.txt")}}));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadBytes(Path("ro/out.txt")), c.out);
        // The bytes that waited in tmp are gone after every case, whether it succeeded or not.
        EXPECT_TRUE(fs::is_empty(Path("tmp")));
    }
}

// The new file's name does not grow from OUTPUT's: any name the file system takes works.
TEST_F(CliTest, LongestOutputNameWorks) {
    WriteBytes(Path("in.txt"), "abc\n");
    // 255 bytes is NAME_MAX on Linux. Each length is written once as a new output and once over an
    // existing one.
    for (const size_t length : {244, 255}) {
        SCOPED_TRACE(length);
        const std::string out = Path(std::string(length, 'o'));
        ASSERT_EQ(Run({{"-f", "1", "-o", out, Path("in.txt")}}).status, 0);
        EXPECT_EQ(ReadBytes(out), "a\r\n");
        ASSERT_EQ(Run({{"-f", "2", "-o", out, Path("in.txt")}}).status, 0);
        EXPECT_EQ(ReadBytes(out), "b\r\n");
        fs::remove(out);
    }
}

TEST_F(CliTest, LinkedOutputsAreWrittenInPlace) {
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("target.txt"), "old old old\r\n");
    fs::create_symlink(Path("target.txt"), Path("sym.txt"));
    WriteBytes(Path("hard1.txt"), "old old old\r\n");
    fs::create_hard_link(Path("hard1.txt"), Path("hard2.txt"));

    ASSERT_EQ(Run({{"-f", "1", "-o", Path("sym.txt"), Path("in.txt")}}).status, 0);
    // The link stays a link, and its target gets the bytes.
    EXPECT_TRUE(fs::is_symlink(Path("sym.txt")));
    EXPECT_EQ(ReadBytes(Path("target.txt")), "a\r\n");

    ASSERT_EQ(Run({{"-f", "2", "-o", Path("hard2.txt"), Path("in.txt")}}).status, 0);
    EXPECT_EQ(ReadBytes(Path("hard1.txt")), "b\r\n");
    // Both names still lead to one file.
    EXPECT_EQ(fs::hard_link_count(Path("hard1.txt")), 2u);
}

// Whichever name leads to standard output.
TEST_F(CliTest, ClosedPipeEndsQuietly) {
    std::string input;
    for (int i = 0; i < 100000; ++i) input += "0123456789ABCDEFGHIJ\r\n";
    WriteBytes(Path("in.txt"), input);
    // Every way of naming standard output, from no -o to /dev/fd/1.
    for (const std::vector<std::string>& output : {std::vector<std::string>{},
                                                   {"-o", "-"},
                                                   {"-o", "/dev/stdout"},
                                                   {"-o", "/proc/self/fd/1"},
                                                   {"-o", "/dev/fd/1"}}) {
        SCOPED_TRACE(Join(output, " "));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);  // the reader has gone, as after `| head`
        Launch launch{{"-f", "1-20", Path("in.txt")}};
        launch.args.insert(launch.args.end(), output.begin(), output.end());
        // Standard output is the write end of a pipe whose reader is gone.
        launch.stdout_fd = fds[1];
        const Outcome result = Run(launch);
        ::close(fds[1]);
        // Writing into a pipe with no reader ends the run with status 0 and no message.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(CliTest, ProgressBarOnStandardError) {
    WriteBytes(Path("in.txt"), "abcdef\r\nghij\r\n");
    const Outcome shown = Run({{"--progress", "-f", "1-2", Path("in.txt")}});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, CrLf({"ab", "gh"}));
    EXPECT_NE(shown.err.find("100%"), std::string::npos) << shown.err;
    // The bar starts with a CR, to redraw its own row, and ends with a line end once the run is
    // done.
    EXPECT_TRUE(shown.err.starts_with("\r") && shown.err.ends_with("\n")) << shown.err;
    // Not a terminal: no bar unless asked for.
    EXPECT_EQ(Run({{"-f", "1-2", Path("in.txt")}}).err, "");
}

// ---- Never writing over what is read ----

TEST_F(CliTest, OutputThatIsTheInputIsRefused) {
    const std::string data = "ABCDE12345\r\nsecond line\r\n";
    WriteBytes(Path("d.txt"), data);
    fs::create_symlink(Path("d.txt"), Path("sym.txt"));
    fs::create_hard_link(Path("d.txt"), Path("hard.txt"));
    WriteBytes(Path("fields.txt"), "1-5\r\n");
    const std::string d = Path("d.txt");
    struct Case {
        const char* name;
        Launch launch;
        // kSameFile is the message for an output that is an input, unless a case sets another.
        std::string err = kSameFile;
    };
    // The fourth element opens standard output on the path before it with these flags. Appending,
    // or writing without truncating, leaves the input's bytes whole when the program looks at
    // them.
    const int append = O_WRONLY | O_APPEND;
    const int truncate_not = O_WRONLY;
    const std::string field_file =
        Problem("Please choose an output file other than the field file");
    std::vector<Case> cases = {
        {"-o names the input", {{"-f", "1-5", "-o", d, d}}},
        {"-o names standard input's file", {{"-f", "1-5", "-o", d}, d}},
        {"standard output appends to the input", {{"-f", "1-5", d}, "", d, append}},
        {"standard output appends to standard input's file", {{"-f", "1-5"}, d, d, append}},
        {"standard output opened on the input without emptying",
         {{"-f", "1-5", d}, "", d, truncate_not}},
        {"-o is a symbolic link to the input", {{"-f", "1-5", "-o", Path("sym.txt"), d}}},
        {"-o is a hard link of the input", {{"-f", "1-5", "-o", Path("hard.txt"), d}}},
        {"-o is the field file",
         {{"-F", Path("fields.txt"), "-o", Path("fields.txt"), d}},
         field_file},
        {"standard output appends to the field file",
         {{"-F", Path("fields.txt"), d}, "", Path("fields.txt"), append},
         field_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = Run(c.launch);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.err);
        // Neither the input nor the field file is changed by a refusal, and no file is added.
        EXPECT_EQ(ReadBytes(d), data);
        EXPECT_EQ(ReadBytes(Path("fields.txt")), "1-5\r\n");
        EXPECT_EQ(Entries(),
                  (std::vector<std::string>{"d.txt", "fields.txt", "hard.txt", "sym.txt"}));
    }
}

// The example the README runs: its comma-holding names come out quoted.
TEST_F(CliTest, BundledExample) {
    const std::string examples = TESSARIN_SOURCE_DIR "/examples/";
    // The comma rule quotes only the names that hold a comma, padding included, since no --trim is
    // given.
    const Outcome result = Run({{"-c", "-F", examples + "fields.txt", examples + "sample.txt"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, CrLf({"10001,\"Smith, John         \",   1250.00,C,2026-01-15",
                                "10002,Okafor Adaeze       ,    980.50,D,2026-01-16",
                                "10003,\"van der Berg, Anna  \",  15000.00,C,2026-01-16",
                                "10004,Nakamura Ken        ,      7.25,D,2026-01-17"}));
}

// The README's schema example: the bundled layout, counting from 0, as standard CSV.
TEST_F(CliTest, BundledSchemaExample) {
    const std::string examples = TESSARIN_SOURCE_DIR "/examples/";
    // --trim drops the padding, and rfc4180 quotes the header's "name, full" and the comma-holding
    // names.
    const Outcome result = Run({{"--header", "--quote=rfc4180", "--trim", "-c", "-F",
                                 examples + "layout.csv", examples + "sample.txt"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, CrLf({"account,\"name, full\",amount,code,date",
                                "10001,\"Smith, John\",1250.00,C,2026-01-15",
                                "10002,Okafor Adaeze,980.50,D,2026-01-16",
                                "10003,\"van der Berg, Anna\",15000.00,C,2026-01-16",
                                "10004,Nakamura Ken,7.25,D,2026-01-17"}));
}

// ---- A job set up in the window, run again from the command line ----

struct SettingsCase {
    std::string name;
    std::string settings;           // IN in it stands for the input file's path
    std::vector<std::string> args;  // SETTINGS and IN stand for the files' paths
    std::string output;
    int status;
    std::string err;
};

class SettingsTest : public CliTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, TakesTheWindowsJob) {
    const SettingsCase& c = GetParam();
    WriteBytes(Path("in.txt"), "ABCDE12345XYYYY\r\n");
    WriteBytes(Path("other.txt"), "abcdefghijklmno\r\n");
    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
    // FIFO in the settings is replaced too, for InputIsAFifo.
    const std::string settings =
        ReplaceAll(ReplaceAll(c.settings, "IN", Path("in.txt")), "FIFO", Path("fifo"));
    WriteBytes(Path("settings.txt"), settings);
    Launch launch({});
    for (const std::string& arg : c.args) {
        // IN on the command line means other.txt, so a case can tell which input was read:
        // InputOnTheCommandLineWins gives other.txt's abcde.
        if (arg == "IN") {
            launch.args.push_back(Path("other.txt"));
        } else if (arg.starts_with("--settings=SETTINGS")) {
            launch.args.push_back("--settings=" + Path("settings.txt"));
        } else {
            launch.args.push_back(arg);
        }
    }
    const Outcome result = Run(launch);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, c.output);
    // The settings file is only read, never rewritten.
    EXPECT_EQ(ReadBytes(Path("settings.txt")), settings);
}

// In NoUsableFieldGivesTheDefaultLines, an empty FieldDef gives the fields 1-5, 6-10, 11 and
// 12-15. In SavedRecordLength, records of 6 bytes split the 17-byte line into ABCDE1, 2345XY and
// YYY with its CR LF. SkipFirst=1 drops the first, leaving 2345X and YYY with its CR LF. -q
// silences the warning for the short last record.
INSTANTIATE_TEST_SUITE_P(All, SettingsTest,
                         ::testing::ValuesIn(std::vector<SettingsCase>{
                             {"InputAndFields",
                              "Input=IN\r\nFieldDef=1-5\r\nFieldDef=11\r\n",
                              {"--settings=SETTINGS"},
                              "ABCDE\tX\r\n",
                              0,
                              ""},
                             {"KeysInAnyCase",
                              "iNPUT=IN\r\nfielddef=6-10\r\n",
                              {"-c", "--settings=SETTINGS"},
                              "12345\r\n",
                              0,
                              ""},
                             {"InputOnTheCommandLineWins",
                              "Input=IN\r\nFieldDef=1-5\r\n",
                              {"--settings=SETTINGS", "IN"},
                              "abcde\r\n",
                              0,
                              ""},
                             {"NoUsableFieldGivesTheDefaultLines",
                              "Input=IN\r\nFieldDef=\r\n",
                              {"--settings=SETTINGS"},
                              "ABCDE\t12345\tX\tYYYY\r\n",
                              0,
                              ""},
                             {"ProblemInTheFields",
                              "Input=IN\r\nFieldDef=1-5\r\nFieldDef=abc\r\n",
                              {"--settings=SETTINGS"},
                              "",
                              2,
                              Problem("Problem on line 2: abc")},
                             {"InputMissing",
                              "Input=/nonexistent/in.txt\r\nFieldDef=1-5\r\n",
                              {"--settings=SETTINGS"},
                              "",
                              2,
                              Problem("Please specify the file to be converted")},
                             // Not a regular file: the window would not convert it, and a
                             // FIFO would hold the run up.
                             {"InputIsAFifo",
                              "Input=FIFO\r\nFieldDef=1-5\r\n",
                              {"--settings=SETTINGS"},
                              "",
                              2,
                              Problem("Please specify the file to be converted")},
                             {"InputIsADevice",
                              "Input=/dev/null\r\nFieldDef=1-5\r\n",
                              {"--settings=SETTINGS"},
                              "",
                              2,
                              Problem("Please specify the file to be converted")},
                             {"NoInputLine",
                              "FieldDef=1-5\r\n",
                              {"--settings=SETTINGS"},
                              "",
                              2,
                              Problem("Please specify the file to be converted")},
                             {"InputIsCheckedBeforeTheFields",
                              "FieldDef=x\r\n",
                              {"--settings=SETTINGS"},
                              "",
                              2,
                              Problem("Please specify the file to be converted")},
                             // The input's choices saved by the window.
                             {"SavedSetTakesTheByteOrderMark",
                              "Input=IN\r\nFieldDef=1-5\r\nEncoding=UTF-8\r\n",
                              {"--settings=SETTINGS", "--bom"},
                              "\xEF\xBB\xBF"
                              "ABCDE\r\n",
                              0,
                              ""},
                             {"SavedUnitsTakeTheByteOrderMark",
                              "Input=IN\r\nFieldDef=1-5\r\nunits=chars\r\n",
                              {"--settings=SETTINGS", "--bom"},
                              "\xEF\xBB\xBF"
                              "ABCDE\r\n",
                              0,
                              ""},
                             {"ByteOrderMarkWithoutASavedSet",
                              "Input=IN\r\nFieldDef=1-5\r\nUnits=bytes\r\n",
                              {"--settings=SETTINGS", "--bom"},
                              "",
                              2,
                              Usage("--bom needs --encoding or --units=chars")},
                             {"SavedRecordLength",
                              "Input=IN\r\nFieldDef=1-5\r\nRecordLength=6\r\nSkipFirst=1\r\n",
                              {"--settings=SETTINGS", "-q"},
                              "2345X\r\nYYY\r\n\r\n",
                              0,
                              ""},
                             {"RecordsGivenOverrideTheSaved",
                              "Input=IN\r\nFieldDef=1-5\r\nRecordLength=6\r\nCtrlZ=data\r\n",
                              {"--settings=SETTINGS", "--record-length=17"},
                              "ABCDE\r\n",
                              0,
                              ""},
                             {"CtrlZGivenWithSavedRecords",
                              "Input=IN\r\nFieldDef=1-5\r\nRecordFormat=v\r\n",
                              {"--settings=SETTINGS", "--ctrl-z=data"},
                              "",
                              2,
                              Usage("--ctrl-z applies to lines, not to --record-length or "
                                    "--record-format")},
                             {"UnitsGivenOverrideTheSaved",
                              "Input=IN\r\nFieldDef=1-5\r\nUnits=chars\r\n",
                              {"--settings=SETTINGS", "--units=bytes", "--bom"},
                              "",
                              2,
                              Usage("--bom needs --encoding or --units=chars")},
                         }),
                         [](const auto& info) { return info.param.name; });

// A named settings file that cannot be read is reported in the system's words for why.
TEST_F(CliTest, NamedSettingsFileMustExist) {
    WriteBytes(Path("in.txt"), "abc\n");
    fs::create_directory(Path("sub"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {Path("none.txt"), "No such file or directory"},
        {Path("no/settings.txt"), "No such file or directory"},
        {Path("sub"), "Is a directory"},
        {Path("in.txt/settings.txt"), "Not a directory"},
    };
    // A folder given as the field file gets the same words.
    {
        // A folder given as the field file fails with status 1 and the system's reason.
        const Outcome result = Run({{"-F", Path("sub"), Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(Path("sub"), "Is a directory"));
    }
    for (const auto& [settings, reason] : cases) {
        SCOPED_TRACE(settings);
        // Each settings path fails with status 1 and the system's reason: a path through in.txt, a
        // regular file, gives Not a directory.
        const Outcome result = Run({{"--settings=" + settings, "-"}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(settings, reason));
    }
}

TEST_F(CliTest, OutputThatIsTheSettingsFileIsRefused) {
    WriteBytes(Path("in.txt"), "abc\n");
    const std::string settings = "Input=" + Path("in.txt") + "\r\nFieldDef=1\r\n";
    WriteBytes(Path("settings.txt"), settings);
    // Status 2: the output is refused before anything is written.
    const Outcome result =
        Run({{"--settings=" + Path("settings.txt"), "-o", Path("settings.txt")}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, Problem("Please choose an output file other than the settings file"));
    EXPECT_EQ(ReadBytes(Path("settings.txt")), settings);
}

// The window's own settings file is refused as OUTPUT while it is not there yet too, under any
// name, as the window refuses it.
TEST_F(CliTest, OutputThatIsTheWindowsSettingsFileToBeIsRefused) {
    fs::create_directory(Path("bin"));
    // A copy of the program in bin, so a bare --settings means bin/settings.txt, which does not
    // exist yet.
    fs::copy_file(kProgram, Path("bin/tessarin-convert"));
    fs::create_directory_symlink(Path("bin"), Path("bin-link"));
    WriteBytes(Path("in.txt"), "ABCDE\r\n");
    // Three spellings of that one path: plain, with ./, and through a link to the folder.
    for (const std::string out :
         {"bin/settings.txt", "bin/./settings.txt", "bin-link/settings.txt"}) {
        SCOPED_TRACE(out);
        Launch launch({"--settings", "-o", Path(out), Path("in.txt")});
        launch.program = Path("bin/tessarin-convert");
        const Outcome result = Run(launch);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, Problem("Please choose an output file other than the settings file"));
        // bin keeps only the program: no settings file or output is made there.
        EXPECT_EQ(SortedEntries(Path("bin")), std::vector<std::string>{"tessarin-convert"});
    }
}

// A bare --settings reads the file beside the program, as the window installed there would.
TEST_F(CliTest, BareSettingsReadsTheFileBesideTheProgram) {
    fs::create_directory(Path("bin"));
    fs::copy_file(kProgram, Path("bin/tessarin-convert"));
    WriteBytes(Path("in.txt"), "ABCDE12345XYYYY\r\n");
    Launch launch({"--settings"});
    launch.program = Path("bin/tessarin-convert");
    launch.cwd = dir_.Path();  // a settings file in the working folder plays no part
    // A settings.txt in the test's folder that names other.txt. The bare --settings must not read
    // it.
    WriteBytes(Path("settings.txt"), "Input=" + Path("other.txt") + "\r\nFieldDef=1\r\n");

    // Before bin/settings.txt exists, no input is known, and the run is refused with status 2.
    const Outcome without = Run(launch);
    EXPECT_EQ(without.status, 2);
    EXPECT_EQ(without.err, Problem("Please specify the file to be converted"));

    WriteBytes(Path("bin/settings.txt"), "Input=" + Path("in.txt") + "\r\nFieldDef=11-15\r\n");
    const Outcome with = Run(launch);
    EXPECT_EQ(with.status, 0) << with.err;
    // Columns 11-15 of in.txt, from the settings beside the program.
    EXPECT_EQ(with.out, "XYYYY\r\n");
}

TEST_F(CliTest, HeaderOfTheSettingsFieldLines) {
    WriteBytes(Path("in.txt"), "ABCDE12345XYYYY\r\n");
    WriteBytes(Path("settings.txt"),
               "Input=" + Path("in.txt") + "\r\nFieldDef= 1-5\r\nFieldDef=11\r\n");
    // Each FieldDef becomes a header item, without the blank before 1-5.
    const Outcome result = Run({{"--settings=" + Path("settings.txt"), "--header", "-c"}});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, CrLf({"1-5,11", "ABCDE,X"}));
}

// ---- Schema files ----

// A layout of 60 fields in the form the public schema collections use, its names quoted where
// they hold commas or quotes; `base` is where its starts count from.
struct Layout {
    std::string schema;
    // The fields as 1-3,4-6 and so on up to 178-180.
    std::string list;    // the same fields as -f takes them
    std::string header;  // the names as --header -c writes them by the comma rule
};

Layout SixtyFields(int base) {
    // The header names its columns in another order and case, one with blanks around it, and adds
    // Description; the schema reader must still find them.
    Layout layout{"Length,Description, column ,START\r\n", "", ""};
    std::vector<std::string> items, names;
    for (int i = 0; i < 60; ++i) {
        // Fields are 3 columns wide from 1: field i covers 1 + 3i to 3 + 3i.
        const int start = 1 + i * 3;
        std::string name = "f";
        name += std::to_string(i);
        std::string quoted = name;
        // Every tenth name from f3 holds a comma, and every tenth from f7 a quoted word, so both
        // are quoted in the schema: f3's cell is "total, f3".
        if (i % 10 == 3) {
            name = "total, " + name;
            quoted = "\"" + name + "\"";
        } else if (i % 10 == 7) {
            name = "the \"" + name + "\" one";
            // Quotes inside a quoted cell are doubled, so f7's cell reads "the ""f7"" one".
            quoted = "\"the \"\"" + std::to_string(i).insert(0, "f") + "\"\" one\"";
        }
        // Even rows give the length as " 3 " with blanks, odd rows as 3, and each start counts
        // from `base`.
        layout.schema += (i % 2 ? "3" : " 3 ") + std::string(",text,") + quoted + "," +
                         std::to_string(start - 1 + base) + "\r\n";
        items.push_back(std::to_string(start) + "-" + std::to_string(start + 2));
        // The comma rule quotes a name holding a comma and leaves one with quotes as it is.
        names.push_back(name.find(',') != std::string::npos ? "\"" + name + "\"" : name);
    }
    layout.list = Join(items, ",");
    layout.header = Join(names, ",");
    return layout;
}

TEST_F(CliTest, SchemaFilesCountingFromZeroOrOne) {
    std::string line;
    // 180 columns, every seventh a comma, so commas fall in many fields. The second line is its
    // first 100 bytes, shorter than the layout.
    for (int i = 0; i < 180; ++i) line += static_cast<char>(i % 7 == 0 ? ',' : 'a' + i % 26);
    WriteBytes(Path("in.txt"), line + "\r\n" + line.substr(0, 100) + "\n");
    for (const int base : {0, 1}) {
        SCOPED_TRACE(base);
        const Layout layout = SixtyFields(base);
        WriteBytes(Path("schema.csv"), layout.schema);
        const Outcome plain = Run({{"-c", "-f", layout.list, Path("in.txt")}});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const Outcome schema = Run({{"-c", "-F", Path("schema.csv"), Path("in.txt")}});
        EXPECT_EQ(schema.status, 0) << schema.err;
        // The same bytes as the plain list, under either base.
        EXPECT_EQ(schema.out, plain.out);
        const Outcome header = Run({{"-c", "--header", "-F", Path("schema.csv"), Path("in.txt")}});
        EXPECT_EQ(header.status, 0) << header.err;
        EXPECT_EQ(header.out, layout.header + "\r\n" + plain.out);
    }
}

// A schema counting from 0 whose first field starts at offset 1 reads as one counting from 1,
// unless told.
TEST_F(CliTest, SchemaBaseOverridesTheRule) {
    WriteBytes(Path("in.txt"), "abcdef\n");
    // Starts 1 and 3. Without a base they are read from 1, giving ab and c; from 0 they give bc
    // and d.
    WriteBytes(Path("schema.csv"), "column,start,length\nb,1,2\nd,3,1\n");
    const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
        {{}, "ab\tc\r\n"},
        {{"--schema-base=1"}, "ab\tc\r\n"},
        {{"--schema-base=0"}, "bc\td\r\n"},
        {{"--schema-b", "0"}, "bc\td\r\n"},
    };
    for (const auto& [options, out] : runs) {
        SCOPED_TRACE(Join(options, " "));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-F", Path("schema.csv"), Path("in.txt")});
        const Outcome result = Run({args});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out);
    }
    // A plain list has no base to change.
    WriteBytes(Path("fields.txt"), "2-3\n");
    // A plain list in a file is unchanged by --schema-base=0.
    const Outcome list = Run({{"--schema-base=0", "-F", Path("fields.txt"), Path("in.txt")}});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "bc\r\n");
}

TEST_F(CliTest, SchemaRowThatIsNoFieldNamesItsLine) {
    WriteBytes(Path("in.txt"), "abcdef\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    WriteBytes(Path("schema.csv"),
               "column,start,length\r\na,0,1\r\nb,1,1\r\n\r\nc,2,1\r\nd,3,1\r\n e , 4 , x \r\n");
    const Outcome result = Run({{"-F", Path("schema.csv"), "-o", Path("out.txt"), Path("in.txt")}});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, Problem("Problem on line 7: e , 4 , x"));
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
}

// ---- The field list on standard input ----

TEST_F(CliTest, FieldListFromStandardInput) {
    WriteBytes(Path("in.txt"), "abcdef\n");
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"2-3\r\n5\r\n", "bc\te\r\n"},
        {"column,start,length\nx,2,2\n", "cd\r\n"},
    };
    for (const auto& [fields, out] : lists) {
        SCOPED_TRACE(fields);
        WriteBytes(Path("fields.txt"), fields);
        // The Launch's second element is standard input, here fields.txt, read by -F -.
        const Outcome result = Run({{"-F", "-", Path("in.txt")}, Path("fields.txt")});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, out);
    }
    // The field list's file, named as standard input, is kept from being the output.
    const Outcome same = Run(
        {{"-F", "-", Path("in.txt")}, Path("fields.txt"), Path("fields.txt"), O_WRONLY | O_APPEND});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, Problem("Please choose an output file other than the field file"));
}

// Standard input under another name (/dev/stdin) is refused as the field file while the input
// is read from it, as "-F -" is; given another input it is just where the fields are.
TEST_F(CliTest, FieldFileThatIsStandardInputUnderAnotherName) {
    WriteBytes(Path("in.txt"), "abcdef\n");
    WriteBytes(Path("fields.txt"), "2-3\n");
    const std::string both = Usage("standard input cannot hold both the field list and the input");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
    };
    // The first four read the input from standard input as well, with no input or with -, and are
    // refused. The last names in.txt, so /dev/stdin is only the field file.
    const std::vector<Case> cases = {
        {{"-F", "-"}, 2, "", both},
        {{"-F", "/dev/stdin"}, 2, "", both},
        {{"-F", "/proc/self/fd/0"}, 2, "", both},
        {{"-F", "/dev/fd/0", Path("in.txt"), "-"}, 2, "", both},
        {{"-F", "/dev/stdin", Path("in.txt")}, 0, "bc\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Join(c.args, " "));
        const Outcome result = Run({c.args, Path("fields.txt")});
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }
}

// ---- Several inputs ----

TEST_F(CliTest, SeveralInputsGoOneAfterAnotherIntoTheOneOutput) {
    WriteBytes(Path("a.txt"), "a1\r\na2\r\n");
    WriteBytes(Path("b.txt"), "");
    WriteBytes(Path("c.txt"), "c1\n");
    // - reads b.txt, given as standard input, which is empty; the header is written once, before
    // all three.
    const Outcome result = Run({{"--header", "--progress", "-f", "1-2", Path("a.txt"), "-",
                                 Path("c.txt"), "-o", Path("out.txt")},
                                Path("b.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadBytes(Path("out.txt")), CrLf({"1-2", "a1", "a2", "c1"}));
    // Progress counts across them all: the bytes of the three.
    EXPECT_NE(result.err.find("100%  11 B / 11 B"), std::string::npos) << result.err;
}

// Every input is opened, and compared with the output, before the output is touched.
TEST_F(CliTest, AnInputThatFailsLeavesTheOutputAsItWas) {
    WriteBytes(Path("a.txt"), "a1\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    const Outcome missing = Run(
        {{"-f", "1", "-o", Path("out.txt"), Path("a.txt"), Path("missing.txt"), Path("a.txt")}});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, Failure(Path("missing.txt"), "No such file or directory"));
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");

    // The output named among the inputs is refused with status 2.
    const Outcome same = Run({{"-f", "1", "-o", Path("out.txt"), Path("a.txt"), Path("out.txt")}});
    EXPECT_EQ(same.status, 2);
    EXPECT_EQ(same.err, kSameFile);
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");

    {
        // a.txt is locked and named second, so the run fails before b.txt's line is written.
        LockHolder holder(Path("a.txt"));
        ASSERT_TRUE(holder.Held());
        WriteBytes(Path("b.txt"), "b1\n");
        const Outcome locked =
            Run({{"-f", "1", "-o", Path("out.txt"), Path("b.txt"), Path("a.txt")}});
        EXPECT_EQ(locked.status, 1);
        EXPECT_EQ(locked.err, Failure(Path("a.txt"), "Resource temporarily unavailable"));
    }
    EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"a.txt", "b.txt", "out.txt"}));
}

// ---- More inputs than files that may be open ----

// 300 inputs, named in order, and what -f 1-4 makes of them.
struct ManyInputs {
    std::vector<std::string> names;
    std::string output;
};

// L000 to L299, each file holding its own name without .txt and an LF. The output is each name
// with CR LF, in order.
ManyInputs WriteManyInputs(const std::function<std::string(const std::string&)>& path) {
    ManyInputs inputs;
    for (int i = 0; i < 300; ++i) {
        // 16 bytes take L, three digits and the terminating NUL with room to spare.
        char line[16];
        std::snprintf(line, sizeof line, "L%03d", i);
        inputs.names.push_back(path(std::string(line) + ".txt"));
        WriteBytes(inputs.names.back(), std::string(line) + "\n");
        inputs.output += std::string(line) + "\r\n";
    }
    return inputs;
}

// True when the hard limit of open files is at least `count`.
bool HardOpenFileLimitAtLeast(rlim_t count) {
    rlimit limit;
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max >= count;
}

// Under a soft limit of 64 open files the limit is raised to the hard one; past the hard one,
// each input is checked before the output is touched, and opened again on its turn.
TEST_F(CliTest, MoreInputsThanTheOpenFileLimit) {
    if (!HardOpenFileLimitAtLeast(1024))
        GTEST_SKIP() << "needs a hard limit of at least 1024 open files";
    const ManyInputs inputs =
        WriteManyInputs([this](const std::string& name) { return Path(name); });
    fs::create_directory(Path("sub"));
    struct Case {
        const char* name;
        rlim_t hard;
        std::string in_place_of_250;  // "": the input itself
        int status;
        std::string err;
    };
    // The 250th input is replaced by a missing file, a folder or the output, far past what 64
    // descriptors can hold open at once.
    const std::vector<Case> cases = {
        {"the soft limit raised to the hard one", 1024, "", 0, ""},
        {"past the hard limit", 64, "", 0, ""},
        {"a missing input past it", 64, Path("none.txt"), 1,
         Failure(Path("none.txt"), "No such file or directory")},
        {"a folder past it", 64, Path("sub"), 1, Failure(Path("sub"), "Is a directory")},
        {"the output past it", 64, Path("out.txt"), 2, kSameFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("out.txt"), "old\r\n");
        Launch launch({"-f", "1-4", "-o", Path("out.txt")});
        launch.args.insert(launch.args.end(), inputs.names.begin(), inputs.names.end());
        // Four arguments come before the inputs: -f, 1-4, -o and its path; so this is input 250.
        if (!c.in_place_of_250.empty())
            launch.args[4 + 250] = c.in_place_of_250;
        launch.open_files_soft = 64;
        launch.open_files_hard = c.hard;
        const Outcome result = Run(launch);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        const std::string out = ReadBytes(Path("out.txt"));
        EXPECT_TRUE(out == (c.status == 0 ? inputs.output : "old\r\n")) << out.size() << " bytes";
        // 302 entries: the 300 inputs, sub and out.txt. Nothing of the program's is left.
        EXPECT_EQ(Entries().size(), 302u) << "no file of ours is left";
    }
}

// An input replaced while the ones before it are converted: one held open is read as it was;
// one only checked, past the hard limit, fails the run, and the old output stays.
TEST_F(CliTest, InputReplacedDuringTheRun) {
    if (!HardOpenFileLimitAtLeast(1024))
        GTEST_SKIP() << "needs a hard limit of at least 1024 open files";
    const ManyInputs inputs =
        WriteManyInputs([this](const std::string& name) { return Path(name); });
    const std::string replaced = inputs.names[250];
    // The first input is a FIFO. The program blocks on it after looking at the others and opening
    // its output.
    ASSERT_EQ(::mkfifo(Path("first").c_str(), 0600), 0);
    struct Case {
        const char* name;
        rlim_t hard;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"held open", 1024, 0, ""},
        {"checked only", 64, 1,
         Problem(replaced + ": replaced by another file since the run began")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path("out.txt"), "old\r\n");
        WriteBytes(replaced, "L250\n");
        std::vector<std::string> args = {kProgram,        "-f",         "1-4", "-o",
                                         Path("out.txt"), Path("first")};
        args.insert(args.end(), inputs.names.begin(), inputs.names.end());
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const std::string err = Path(kStderrCapture);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err_fd, 2);
            // A soft limit of 64 and the case's hard limit, set in the child before exec.
            const rlimit limit{64, c.hard};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Open once the program opens its first input; it then looks at the others, opens the
        // output and waits for this first input's line.
        const int first = ::open(Path("first").c_str(), O_WRONLY);
        // This open returns once the program has opened the FIFO for reading.
        ASSERT_GE(first, 0);
        bool started = false;
        for (int i = 0; i < 500 && !started; ++i) {
            started = HasDeletedFileOpen(pid);
            if (!started)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(started);
        WriteBytes(Path("new.txt"), "NEW!\n");
        // rename puts a new file under input 250's name while the program waits on the FIFO.
        fs::rename(Path("new.txt"), replaced);
        // Only then is the first input's line given.
        ASSERT_EQ(::write(first, "FIFO\n", 5), 5);
        ::close(first);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
        EXPECT_EQ(ReadBytes(err), c.err);
        const std::string out = ReadBytes(Path("out.txt"));
        // Held open, the old L250 is read, so the output is FIFO followed by all 300 lines as they
        // were.
        EXPECT_TRUE(out == (c.status == 0 ? "FIFO\r\n" + inputs.output : "old\r\n"))
            << out.substr(0, 40);
    }
}

// ---- Progress ----

// The bytes read, not the window's count of each line plus two: a pipe of 1,010,101 bytes in
// lines ended by a lone LF shows 986.4 KiB, not 996.2 KiB.
TEST_F(CliTest, ProgressCountsTheBytesRead) {
    ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
    const std::string data = Repeat(std::string(100, 'x') + "\n", 10001);
    // 10,001 lines of 101 bytes.
    ASSERT_EQ(data.size(), 1010101u);
    std::thread writer([this, &data] {
        const int fd = ::open(Path("pipe").c_str(), O_WRONLY);
        if (fd >= 0) {
            size_t done = 0;
            while (done < data.size()) {
                const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            ::close(fd);
        }
    });
    const Outcome result = Run({{"--progress", "-f", "1", "-o", "/dev/null", Path("pipe")}});
    // Opens the FIFO for reading without blocking, so that the writer is released even if the
    // program never opened it.
    const int unblock = ::open(Path("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (unblock >= 0)
        ::close(unblock);
    EXPECT_EQ(result.status, 0) << result.err;
    // The size shown is 1,010,101 / 1024 = 986.4 KiB.
    EXPECT_TRUE(result.err.ends_with("\r986.4 KiB  ") ||
                result.err.find("\r986.4 KiB  ") != std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("996"), std::string::npos) << result.err;
}

// What a terminal shows of a run whose standard error is that terminal, `columns` wide, and
// whose standard output is the terminal too (`out_path` empty) or the file `out_path`.
std::string ShownOnTerminal(const std::vector<std::string>& args, const std::string& out_path,
                            unsigned short columns) {
    int master = -1, slave = -1;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    // The terminal is 24 rows and `columns` wide from the start.
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no terminal: " << std::strerror(errno);
        return "";
    }
    std::vector<std::string> argv_text = {kProgram};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Standard output is the terminal or the file, truncated; standard error is always the
        // terminal.
        const int out =
            out_path.empty() ? slave : ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(slave, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(slave);
    std::string shown;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0)
            shown.append(buf, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the program's side is closed
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    // The test fails if the program did not exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    return shown;
}

// Without --progress or -q the bar is drawn only beside an output of another kind: on the
// terminal that shows the lines it would be glued to the first of them.
TEST_F(CliTest, AutomaticProgressOnlyBesideAnotherOutput) {
    WriteBytes(Path("in.txt"), "abcdef\r\nghij\r\n");
    const std::string to_terminal = ShownOnTerminal({"-f", "1-2", Path("in.txt")}, "", 80);
    // The terminal's output processing turns each LF into CR LF, so the program's CR LF arrives as
    // CR CR LF.
    EXPECT_EQ(to_terminal, "ab\r\r\ngh\r\r\n") << "the lines alone, CR LF as the terminal shows it";
    const std::string to_file = ShownOnTerminal({"-f", "1-2", Path("in.txt")}, Path("out.txt"), 80);
    // 14 B: all the bytes of in.txt.
    EXPECT_NE(to_file.find("100%  14 B / 14 B"), std::string::npos) << to_file;
    EXPECT_EQ(ReadBytes(Path("out.txt")), CrLf({"ab", "gh"}));
    const std::string named_output =
        ShownOnTerminal({"-f", "1-2", "-o", Path("named.txt"), Path("in.txt")}, "", 80);
    EXPECT_NE(named_output.find("100%"), std::string::npos) << named_output;
    const std::string quiet =
        ShownOnTerminal({"-q", "-f", "1-2", "-o", Path("named.txt"), Path("in.txt")}, "", 80);
    EXPECT_EQ(quiet, "");
}

// Each drawing fits a narrow terminal, so that redrawing over it never starts a new row.
TEST_F(CliTest, ProgressFitsTheTerminalsWidth) {
    std::string input;
    // 40,000 lines of 42 bytes, about 1.7 MB, enough for several drawings.
    for (int i = 0; i < 40000; ++i) input += "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ\r\n";
    WriteBytes(Path("in.txt"), input);
    for (const unsigned short columns : {40, 20}) {
        SCOPED_TRACE(columns);
        const std::string shown = ShownOnTerminal(
            {"--progress", "-f", "1-2", "-o", Path("out.txt"), Path("in.txt")}, "", columns);
        ASSERT_TRUE(shown.starts_with("\r") && shown.ends_with("\r\n")) << shown;
        size_t drawings = 0;
        for (size_t at = 0; at < shown.size();) {
            // A drawing is the text between two CRs. The run's last CR LF leaves an empty drawing
            // or one of LF alone, which are not counted.
            const size_t next = std::min(shown.find('\r', at + 1), shown.size());
            const std::string drawing = shown.substr(at + 1, next - at - 1);
            if (!drawing.empty() && drawing != "\n") {
                // Shorter than the width, so the cursor never reaches the last column, where a
                // terminal may wrap.
                EXPECT_LT(drawing.size(), columns) << drawing;
                ++drawings;
            }
            at = next;
        }
        EXPECT_GE(drawings, 2u);
    }
}

// ---- What reaches a terminal ----

// Under a UTF-8 locale a valid character is shown as it is, but for the 8-bit controls
// U+0080 to U+009F; under any other every byte from 0x80 up is escaped, since an 8-bit terminal
// takes 0x9B as CSI and 0x9D as OSC. DIR in an argument stands for the test's folder.
struct ShownCase {
    std::string name;
    std::vector<std::string> args;
    std::string fields_file;
    std::string locale;
    std::string err;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ShownCase> ShownCases() {
    const std::vector<std::string> from_file = {"-F", "DIR/fields.txt", "DIR/in.txt"};
    std::string e_acute;
    // 300 copies of one two-byte character: 600 bytes.
    for (int i = 0; i < 300; ++i) e_acute += "\xC3\xA9";
    // A schema whose second row starts with the OSC byte and ends its name with 0x9C.
    const std::string schema =
        "column,start,length\n\x9d"
        "0;TITLE\x9c,x,1\n";
    std::vector<ShownCase> cases;
    // Adds the case twice: once under the C locale and once under C.UTF-8, each with the message
    // it expects.
    const auto both = [&](const std::string& name, const std::vector<std::string>& args,
                          const std::string& fields, const std::string& in_c,
                          const std::string& in_utf8) {
        cases.push_back({name + "InC", args, fields, "C", in_c});
        cases.push_back({name + "InUtf8", args, fields, "C.UTF-8", in_utf8});
    };
    // Even under UTF-8 these stray bytes are escaped, since alone they are no valid character.
    both("OscAndStByte", from_file,
         "\x9d"
         "0;TITLE\x9c\n",
         Problem("Problem on line 1: \\x9D0;TITLE\\x9C"),
         Problem("Problem on line 1: \\x9D0;TITLE\\x9C"));
    both("CsiByte", from_file,
         "1\x9b"
         "2J\n",
         Problem("Problem on line 1: 1\\x9B2J"), Problem("Problem on line 1: 1\\x9B2J"));
    // Ý is C3 9D: the OSC byte reaches an 8-bit terminal inside a valid character.
    both("CharacterCarryingOsc", from_file, "\xC3\x9D\n", Problem("Problem on line 1: \\xC3\\x9D"),
         Problem("Problem on line 1: \xC3\x9D"));
    both("EncodedCsi", from_file,
         "\xC2\x9B"
         "2J\n",
         Problem("Problem on line 1: \\xC2\\x9B2J"), Problem("Problem on line 1: \\xC2\\x9B2J"));
    // Under UTF-8 the valid character is shown as it is, while the stray byte after it is escaped.
    both("CharacterAndStrayByte", from_file, "caf\xC3\xA9 \xFF\n",
         Problem("Problem on line 1: caf\\xC3\\xA9 \\xFF"),
         Problem("Problem on line 1: caf\xC3\xA9 \\xFF"));
    // The backslash is doubled, so a text that reads \x1B cannot pass for an escape.
    both("BackslashCannotFakeAnEscape", from_file, "1\\x1B5\n",
         Problem("Problem on line 1: 1\\\\x1B5"), Problem("Problem on line 1: 1\\\\x1B5"));
    both("ControlBytes", from_file, "1\x1b]0;x\x07y\n",
         Problem("Problem on line 1: 1\\x1B]0;x\\x07y"),
         Problem("Problem on line 1: 1\\x1B]0;x\\x07y"));
    both("SchemaRow", from_file, schema, Problem("Problem on line 2: \\x9D0;TITLE\\x9C,x,1"),
         Problem("Problem on line 2: \\x9D0;TITLE\\x9C,x,1"));
    both("Path", {"-f", "1", "DIR/in\x9d.txt"}, "",
         Problem("DIR/in\\x9D.txt: No such file or directory"),
         Problem("DIR/in\\x9D.txt: No such file or directory"));
    // A character is never split at the cut, nor an escape.
    both("CutBetweenWholeUnits", from_file, e_acute + "\n",
         Problem("Problem on line 1: " + Repeat("\\xC3\\xA9", 27) + "\\xC3[... 525 bytes cut ...]" +
                 Repeat("\\xC3\\xA9", 10)),
         Problem("Problem on line 1: " + e_acute.substr(0, 220) + "[... 300 bytes cut ...]" +
                 e_acute.substr(0, 80)));
    // In CutBetweenWholeUnits under C, the head is 19 + 27 × 8 + 4 = 240 shown bytes, and the tail
    // is 10 escaped characters, 80 bytes. That keeps 19 + 55 + 20 of 619 bytes and cuts 525. Under
    // UTF-8, 110 whole characters, 220 bytes, fit after the 19, since one more would reach 241.
    // With 80 at the end, 300 are cut.
    return cases;
}

class ShownTest : public CliTest, public ::testing::WithParamInterface<ShownCase> {};

TEST_P(ShownTest, MessageBytesByLocale) {
    const ShownCase& c = GetParam();
    WriteBytes(Path("in.txt"), "abc\n");
    WriteBytes(Path("fields.txt"), c.fields_file);
    Launch launch({});
    for (const std::string& arg : c.args)
        launch.args.push_back(ReplaceAll(arg, "DIR", dir_.Path()));
    // The run's locale decides whether valid UTF-8 is shown as it is.
    launch.locale = c.locale;
    const Outcome result = Run(launch);
    // Every case is refused; only the message's bytes are compared.
    EXPECT_NE(result.status, 0);
    EXPECT_EQ(result.err, ReplaceAll(c.err, "DIR", dir_.Path()));
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(All, ShownTest, ::testing::ValuesIn(ShownCases()),
                         [](const auto& info) { return info.param.name; });

// A pseudo-terminal the program runs on: standard error on it, standard output on it or where a
// test says, its width changed on the way.
class Terminal {
  public:
    // A pseudo-terminal of 24 rows and the given width. If one cannot be opened, the test fails
    // and the descriptors stay -1.
    explicit Terminal(unsigned short columns) {
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = columns;
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            ADD_FAILURE() << "no terminal: " << std::strerror(errno);
            return;
        }
        // Bytes pass through as they are written.
        struct termios raw;
        ::tcgetattr(slave_, &raw);
        ::cfmakeraw(&raw);
        ::tcsetattr(slave_, TCSANOW, &raw);
        // The slave's device name, which TTY in arguments becomes.
        name_ = ::ttyname(slave_);
    }
    // Waits for a program still running, so the child is reaped before the descriptors close.
    ~Terminal() {
        if (pid_ > 0)
            Wait();
        for (const int fd : {master_, slave_})
            if (fd >= 0)
                ::close(fd);
    }
    // Not copyable: two copies would close the same descriptors and wait for the same child.
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // The name of the terminal's device, /dev/pts/N.
    const std::string& Name() const { return name_; }

    // Starts the program as the leader of a session whose controlling terminal this is, so that
    // /dev/tty names it. TTY in an argument stands for Name(). Standard output is the terminal
    // or, when `out_path` is given, that path opened for writing; standard input is `in_fd` or
    // /dev/null.
    void Start(const std::vector<std::string>& args, const std::string& out_path = "",
               int in_fd = -1, const std::string& locale = "C") {
        std::vector<std::string> argv_text = {kProgram};
        for (const std::string& arg : args) argv_text.push_back(arg == "TTY" ? name_ : arg);
        std::vector<char*> argv;
        for (std::string& arg : argv_text) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // The program's whole environment is LC_ALL alone: no TERM and no NO_COLOR.
        std::string lc_all = "LC_ALL=" + locale;
        char* envp[] = {lc_all.data(), nullptr};
        // TTY as out_path also means this terminal, named by its device.
        const std::string out_name = out_path == "TTY" ? name_ : out_path;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave_, TIOCSCTTY, 0);
            // O_CREAT without O_TRUNC, so a device such as /dev/null or the terminal is opened as
            // it is.
            const int out =
                out_name.empty() ? slave_ : ::open(out_name.c_str(), O_WRONLY | O_CREAT, 0644);
            const int in = in_fd >= 0 ? in_fd : ::open("/dev/null", O_RDONLY);
            // Status 126 tells a failed open from 127, a failed exec.
            if (out < 0 || in < 0)
                ::_exit(126);
            ::dup2(in, 0);
            ::dup2(out, 1);
            ::dup2(slave_, 2);
            ::closefrom(3);
            ::execve(argv[0], argv.data(), envp);
            ::_exit(127);
        }
        // The terminal ends once the program has closed it.
        ::close(slave_);
        // Closed here, so the master reads EIO once the program's copies are closed too.
        slave_ = -1;
    }

    // What the program has written so far, waiting up to `ms` for more once nothing is there.
    std::string ReadFor(int ms) {
        std::string shown;
        struct pollfd p = {master_, POLLIN, 0};
        while (::poll(&p, 1, ms) > 0) {
            char buf[4096];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0)
                break;
            shown.append(buf, static_cast<size_t>(n));
            // Only the first poll waits `ms`; after a read, only bytes already there are taken.
            ms = 0;
        }
        return shown;
    }

    // Setting the size on the master changes the window the program sees, and the kernel sends
    // SIGWINCH to the terminal's foreground process group.
    void Resize(unsigned short columns) {
        struct winsize size = {};
        size.ws_row = 24;
        size.ws_col = columns;
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    // Everything left to read, then the exit status.
    std::pair<std::string, int> Wait() {
        std::string shown;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0)
                shown.append(buf, static_cast<size_t>(n));
            else if (n < 0 && errno == EINTR)
                continue;
            else
                break;  // EIO once the program's side is closed
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // A program ended by a signal reports 128 plus the signal, as a shell does.
        return {shown, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)};
    }

  private:
    // -1 while closed; slave_ becomes -1 once the program is started.
    int master_ = -1, slave_ = -1;
    std::string name_;
    // -1 when no program is running or it has been waited for.
    pid_t pid_ = -1;
};

// The ways an output reaches a terminal: as standard output, named, as the controlling terminal
// named /dev/tty, or redirected there by the shell. TTY stands for the terminal's own name.
struct TerminalOutput {
    std::string name;
    std::vector<std::string> args;  // before the rest of the arguments
    std::string stdout_path;        // empty: the terminal itself
};

// NamedTerminal and ControllingTerminal send standard output to /dev/null, so the lines reach the
// terminal only through -o.
const std::vector<TerminalOutput> kTerminalOutputs = {
    {"StandardOutput", {}, ""},
    {"NamedTerminal", {"-o", "TTY"}, "/dev/null"},
    {"ControllingTerminal", {"-o", "/dev/tty"}, "/dev/null"},
    {"RedirectedToTheTerminal", {}, "/dev/tty"},
    {"RedirectedToTheTerminalsName", {}, "TTY"},
};

class TerminalOutputTest : public CliTest, public ::testing::WithParamInterface<TerminalOutput> {
  protected:
    // The case's own arguments go first, then the test's.
    std::vector<std::string> Args(const std::vector<std::string>& rest) const {
        std::vector<std::string> args = GetParam().args;
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
};

// The preview knows a terminal by the descriptor it writes: the fields coloured, and the data's
// escape sequence (which would set the title) shown as dots.
TEST_P(TerminalOutputTest, PreviewIsColouredAndSendsNoEscapeOfTheData) {
    WriteBytes(Path("in.txt"), "ab\x1b]0;T\x07\n");
    Terminal terminal(80);
    terminal.Start(Args({"-f", "1-2,3-5", "--preview=1", Path("in.txt")}), GetParam().stdout_path);
    const auto [shown, status] = terminal.Wait();
    EXPECT_EQ(status, 0) << shown;
    // The ESC and BEL of the data show as '.', in the preview row and in the converted line alike,
    // while ], 0, ; and T pass as text, inside and outside the field colours.
    EXPECT_EQ(shown,
              "\n12345678\n"
              "\x1b[30;46mab\x1b[30;43m.]0\x1b[0m;T.\n"
              "\n"
              "ab\t.]0\n");
}

// No bar is drawn among the lines of an output on a terminal, unless it is asked for.
TEST_P(TerminalOutputTest, ProgressOnlyWhenAskedFor) {
    WriteBytes(Path("in.txt"), "abcdef\r\nghij\r\n");
    Terminal automatic(80);
    automatic.Start(Args({"-f", "1-2", Path("in.txt")}), GetParam().stdout_path);
    const auto [lines, status] = automatic.Wait();
    EXPECT_EQ(status, 0) << lines;
    // The raw mode Start sets keeps CR LF as the program wrote it, and no bar is drawn.
    EXPECT_EQ(lines, "ab\r\ngh\r\n");
    Terminal asked(80);
    asked.Start(Args({"--progress", "-f", "1-2", Path("in.txt")}), GetParam().stdout_path);
    const auto [with_bar, asked_status] = asked.Wait();
    EXPECT_EQ(asked_status, 0) << with_bar;
    // With --progress the bar is drawn, after the lines, on the same terminal.
    EXPECT_NE(with_bar.find("100%  14 B / 14 B"), std::string::npos) << with_bar;
}

INSTANTIATE_TEST_SUITE_P(All, TerminalOutputTest, ::testing::ValuesIn(kTerminalOutputs),
                         [](const auto& info) { return info.param.name; });

// On a terminal the preview shows a byte that could act on it as a dot in its column's colour,
// by the locale's character set; a character is shown whole within one colour.
struct PreviewShownCase {
    std::string name;
    std::string line;
    std::string locale;
    std::string shown;  // the input line's row
};

class PreviewShownTest : public CliTest, public ::testing::WithParamInterface<PreviewShownCase> {};

TEST_P(PreviewShownTest, DataBytesOnATerminal) {
    const PreviewShownCase& c = GetParam();
    WriteBytes(Path("in.txt"), c.line + "\n");
    Terminal terminal(80);
    // Standard output is the terminal itself, under the case's locale.
    terminal.Start({"-f", "1-3", "--preview=1", Path("in.txt")}, "", -1, c.locale);
    const auto [shown, status] = terminal.Wait();
    EXPECT_EQ(status, 0) << shown;
    // The first row is the empty tens row and the second the digits, so searching from offset 1
    // skips the first LF and lands at the end of the digit row.
    const size_t row = shown.find('\n', 1) + 1;  // past the ruler
    EXPECT_EQ(shown.substr(row, shown.find('\n', row) + 1 - row), c.shown + "\n");
}

// In CharacterAcrossAColourChange the character's two bytes fall in column 3, inside the field,
// and in column 4, outside it. A character is shown within one colour only, so both bytes become
// dots. The C locale turns every byte from 0x80 up into a dot.
INSTANTIATE_TEST_SUITE_P(
    All, PreviewShownTest,
    ::testing::ValuesIn(std::vector<PreviewShownCase>{
        {"OscInC",
         "a\x9d"
         "0;T\x9c",
         "C", "\x1b[30;46ma.0\x1b[0m;T."},
        {"OscInUtf8",
         "a\x9d"
         "0;T\x9c",
         "C.UTF-8", "\x1b[30;46ma.0\x1b[0m;T."},
        {"CharacterInC",
         "\xC3\xA9"
         "ab",
         "C", "\x1b[30;46m..a\x1b[0mb"},
        {"CharacterInUtf8",
         "\xC3\xA9"
         "ab",
         "C.UTF-8",
         "\x1b[30;46m\xC3\xA9"
         "a\x1b[0mb"},
        {"CharacterCarryingOscInUtf8", "\xC3\x9D", "C.UTF-8", "\x1b[30;46m\xC3\x9D\x1b[0m"},
        {"EncodedC1InUtf8",
         "\xC2\x9B"
         "1",
         "C.UTF-8", "\x1b[30;46m..1\x1b[0m"},
        {"CharacterAcrossAColourChange", "ab\xC3\xA9", "C.UTF-8", "\x1b[30;46mab.\x1b[0m."},
    }),
    [](const auto& info) { return info.param.name; });

// After the terminal narrows during a run, a redraw is blanked to the width it has now, so that
// it never wraps onto a new row.
TEST_F(CliTest, ProgressFollowsANarrowingTerminal) {
    int feed[2];
    ASSERT_EQ(::pipe(feed), 0);
    Terminal terminal(60);
    terminal.Start({"--progress", "-f", "1-2", "-o", Path("out.txt")}, "", feed[0]);
    ::close(feed[0]);
    std::string chunk;
    // 40,000 lines of 41 bytes for each send.
    for (int i = 0; i < 40000; ++i) chunk += "0123456789ABCDEFGHIJ0123456789ABCDEFGHIJ\n";
    const auto send = [&] {
        for (size_t at = 0; at < chunk.size();) {
            const ssize_t n = ::write(feed[1], chunk.data() + at, chunk.size() - at);
            ASSERT_GT(n, 0);
            at += static_cast<size_t>(n);
        }
    };
    send();
    // Up to 5 seconds for the first drawing at 60 columns.
    std::string before = terminal.ReadFor(5000);
    EXPECT_NE(before.find('\r'), std::string::npos) << "a first drawing";
    // After narrowing to 12, the pause lets the program see the new width before more input
    // arrives.
    terminal.Resize(12);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    send();
    std::string after = terminal.ReadFor(5000);
    ::close(feed[1]);
    const auto [rest, status] = terminal.Wait();
    EXPECT_EQ(status, 0) << before << after << rest;
    after += rest;
    // Drawings that may have begun before the width changed are left out.
    after.erase(0, after.find('\r', 1));
    size_t drawings = 0;
    for (size_t at = 0; at < after.size();) {
        const size_t next = std::min(after.find('\r', at + 1), after.size());
        std::string drawing = after.substr(at + 1, next - at - 1);
        if (drawing.ends_with('\n'))
            drawing.pop_back();  // the last drawing ends the row
        if (!drawing.empty()) {
            // Every later drawing must be shorter than the 12 columns now there.
            EXPECT_LT(drawing.size(), 12u) << ::testing::PrintToString(drawing);
            ++drawings;
        }
        at = next;
    }
    // At least one drawing must come after the change.
    EXPECT_GE(drawings, 1u) << after;
}

// ---- Standard CSV read back ----

std::string FindPython() {
    for (const char* path : {"/usr/bin/python3", "/usr/local/bin/python3"})
        if (::access(path, X_OK) == 0)
            return path;
    return "";
}

// Reads a CSV file with Python's csv module and prints each row as its number of fields and
// each field's bytes in hexadecimal, so that every byte value is compared as it is.
constexpr const char* kCsvReader = R"(import csv, sys
with open(sys.argv[1], newline='', encoding='latin-1') as f:
    for row in csv.reader(f, delimiter=sys.argv[2], strict=True):
        print(str(len(row)) + ':' + ','.join(field.encode('latin-1').hex() for field in row))
)";

// Two lowercase digits per byte: "\n" gives "0a".
std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : bytes) {
        out += kDigits[static_cast<unsigned char>(c) >> 4];
        out += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return out;
}

// Blanks only, at both ends; tabs stay.
std::string Trimmed(std::string piece) {
    while (!piece.empty() && piece.front() == ' ') piece.erase(0, 1);
    while (!piece.empty() && piece.back() == ' ') piece.pop_back();
    return piece;
}

// Pieces with commas, tabs, quotes, blanks, empty pieces and every byte value a piece can hold,
// written as standard CSV with either delimiter: a CSV reader gives back exactly the pieces.
TEST_F(CliTest, StandardCsvReadsBackThroughPythonsCsvModule) {
    const std::string python = FindPython();
    if (python.empty()) {
        ADD_FAILURE() << "python3 is needed (tools/deps.sh installs it)";
        return;
    }
    WriteBytes(Path("reader.py"), kCsvReader);
    std::string every_byte;
    // Every byte but LF, CR and Ctrl-Z, which would end the line or the input: 253 of them.
    for (int b = 0; b < 256; ++b)
        if (b != '\n' && b != '\r' && b != 0x1A)
            every_byte += static_cast<char>(b);
    ASSERT_EQ(every_byte.size(), 253u);
    // The text must be no longer than `width`.
    auto padded = [](const std::string& text, size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    // Fields 1-20, 21-24, 25, 26-40 and 41-300.
    const std::vector<std::pair<size_t, size_t>> fields = {
        {0, 20}, {20, 4}, {24, 1}, {25, 15}, {40, 260}};
    // The third line is empty, so every piece of it is empty; the sixth holds 40 quotes and 260
    // tabs.
    const std::vector<std::string> lines = {
        padded("O\"Neil \"Pat\", Jr", 20) + "a,b," + "\"" + padded("\ttab\t \"q\"", 15) +
            every_byte,
        padded("   ", 20) + "    " + " " + padded("", 15),
        "",
        "\"\"\"\"" + std::string(16, ',') + "\t\t\t\t" + "," + padded(" \" , \t ", 15) + "\"\"",
        padded("x", 20) + " , " + every_byte.substr(0, 8),
        std::string(40, '"') + std::string(260, '\t'),
    };
    std::string input;
    for (const std::string& line : lines) input += line + "\r\n";
    WriteBytes(Path("in.txt"), input);

    struct Run_ {
        std::string list;
        std::vector<std::pair<size_t, size_t>> fields;
        bool trim;
    };
    const std::vector<Run_> runs = {
        {"1-20,21-24,25,26-40,41-300", fields, false},
        {"1-20,21-24,25,26-40,41-300", fields, true},
        // One field alone: an empty piece would be an empty line, which reads back as no field.
        {"21-24", {{20, 4}}, false},
        {"21-24", {{20, 4}}, true},
    };
    for (const Run_& run : runs) {
        for (const std::string delimiter : {"-t", "-c", "--delimiter=;", "--delimiter=|"}) {
            SCOPED_TRACE(run.list + (run.trim ? " --trim " : " ") + delimiter);
            std::vector<std::string> args = {"--quote=rfc4180", delimiter,     "-f", run.list, "-o",
                                             Path("out.csv"),   Path("in.txt")};
            if (run.trim)
                args.push_back("--trim");
            const Outcome converted = Run({args});
            ASSERT_EQ(converted.status, 0) << converted.err;
            // The byte the reader splits on: tab for -t, comma for -c, otherwise the last byte of
            // --delimiter=.
            const std::string split = delimiter == "-t"   ? "\t"
                                      : delimiter == "-c" ? ","
                                                          : delimiter.substr(delimiter.size() - 1);
            Launch read({Path("reader.py"), Path("out.csv"), split});
            read.program = python;
            const Outcome back = Run(read);
            ASSERT_EQ(back.status, 0) << back.err;
            std::string expected;
            for (const std::string& line : lines) {
                std::vector<std::string> pieces;
                for (const auto& [start, width] : run.fields) {
                    // A field past the line's end is empty, as the program writes it.
                    std::string piece = start < line.size() ? line.substr(start, width) : "";
                    pieces.push_back(Hex(run.trim ? Trimmed(piece) : piece));
                }
                // The reader's form: the number of fields, a colon, then each field's hex, joined
                // by commas.
                expected += std::to_string(pieces.size()) + ":" + Join(pieces, ",") + "\n";
            }
            EXPECT_EQ(back.out, expected);
        }
    }
}

// ---- The preview's output lines ----

std::vector<std::string> SplitLines(const std::string& text, const std::string& end) {
    // Splits on `end`. Text after the last `end` is reported as a failure and dropped.
    std::vector<std::string> lines;
    size_t begin = 0;
    for (size_t at; (at = text.find(end, begin)) != std::string::npos; begin = at + end.size())
        lines.push_back(text.substr(begin, at - begin));
    EXPECT_EQ(begin, text.size()) << "a last line without its end";
    return lines;
}

// The preview writes its output lines with the same format object as the conversion: under
// every combination of the output options they are the conversion's lines, byte for byte.
// Records that hold CR, LF, quotes and delimiters, written by RFC 4180 and read back by Python's
// csv module: every record is found again, its pieces byte for byte.
TEST_F(CliTest, RecordsHoldingLineEndsReadBackThroughPythonsCsvModule) {
    using namespace std::string_literals;
    const std::string python = FindPython();
    if (python.empty()) {
        ADD_FAILURE() << "python3 is needed (tools/deps.sh installs it)";
        return;
    }
    WriteBytes(Path("reader.py"), kCsvReader);
    // Six records of exactly 10 bytes, read with --record-length=10, with CR, LF, Ctrl-Z, NUL,
    // quotes and delimiters in them.
    const std::vector<std::string> records = {"ab\r\ncd,e\"f",        "\n\n\n\n\n\n\n\n\n\n",
                                              "\r\r \x1A\0 ,;\"\""s,  "plain text",
                                              "\"\r\n\"\r\n\"\r\n\"", "      \n   "};
    std::string input;
    for (const std::string& record : records) input += record;
    WriteBytes(Path("in.bin"), input);
    const std::vector<std::pair<size_t, size_t>> fields = {{0, 4}, {4, 1}, {5, 5}};
    for (const std::string delimiter : {",", ";", "\t"}) {
        SCOPED_TRACE(delimiter);
        const Outcome converted =
            Run({{"--record-length=10", "--quote=rfc4180", "--delimiter=" + delimiter, "-f",
                  "1-4,5,6-10", "-o", Path("out.csv"), Path("in.bin")}});
        ASSERT_EQ(converted.status, 0) << converted.err;
        Launch read({Path("reader.py"), Path("out.csv"), delimiter});
        read.program = python;
        const Outcome back = Run(read);
        ASSERT_EQ(back.status, 0) << back.err;
        std::string expected;
        for (const std::string& record : records) {
            std::vector<std::string> pieces;
            for (const auto& [start, width] : fields)
                pieces.push_back(Hex(record.substr(start, width)));
            // Three fields from each record, as the reader prints them.
            expected += "3:" + Join(pieces, ",") + "\n";
        }
        EXPECT_EQ(back.out, expected);
    }
}

TEST_F(CliTest, PreviewShowsWhatTheConversionWritesUnderEveryOption) {
    const std::vector<std::string> lines = {
        "10001Smith, John         1250.00",
        " \"q\" a\"b  ;|x         ,      ",
        "",
        "ab",
    };
    std::string input;
    for (const std::string& line : lines) input += line + "\r\n";
    WriteBytes(Path("in.txt"), input);
    const std::vector<std::vector<std::string>> formats = {
        {}, {"-t"}, {"-c"}, {"--delimiter=;"}, {"--format=jsonl"}};
    int compared = 0;
    for (const auto& format : formats) {
        const bool jsonl = !format.empty() && format[0] == "--format=jsonl";
        const bool own_delimiter = !format.empty() && format[0] == "--delimiter=;";
        for (const std::string quote : {"", "--quote=comma", "--quote=rfc4180", "--quote=none"}) {
            for (const std::string trim : {"", "--trim"}) {
                for (const std::string header : {"", "--header"}) {
                    for (const std::string eol : {"", "--eol=lf", "--eol=crlf"}) {
                        // JSON Lines takes no quote rule, header or line end option, so those runs
                        // are left out.
                        if (jsonl && (!quote.empty() || !header.empty() || !eol.empty()))
                            continue;
                        // --delimiter=; needs rfc4180 or none, so only those quote rules are run
                        // with it.
                        if (own_delimiter && (quote.empty() || quote == "--quote=comma"))
                            continue;
                        std::vector<std::string> args = format;
                        for (const std::string& option : {quote, trim, header, eol})
                            if (!option.empty())
                                args.push_back(option);
                        // Fields that cut through the commas, quotes and blanks; none past a
                        // piece with the delimiter for --quote=none, which refuses it.
                        const std::string list =
                            quote == "--quote=none" ? "1-5,6-16,26-33" : "1-5,6-16,17-25,26-33,3-7";
                        args.insert(args.end(), {"-f", list});
                        SCOPED_TRACE(Join(args, " "));
                        std::vector<std::string> convert = args;
                        convert.insert(convert.end(), {"-o", Path("out.txt"), Path("in.txt")});
                        const Outcome converted = Run({convert});
                        std::vector<std::string> preview = args;
                        preview.insert(preview.end(),
                                       {"--preview=4", "-o", Path("preview.txt"), Path("in.txt")});
                        const Outcome previewed = Run({preview});
                        // The preview and the conversion must agree on the status, and a refused
                        // run on its message.
                        ASSERT_EQ(previewed.status, converted.status) << previewed.err;
                        if (converted.status != 0) {
                            EXPECT_EQ(previewed.err, converted.err);
                            continue;
                        }
                        // JSON Lines always ends its lines with LF.
                        const bool lf = jsonl || eol == "--eol=lf";
                        const std::vector<std::string> written =
                            SplitLines(ReadBytes(Path("out.txt")), lf ? "\n" : "\r\n");
                        std::vector<std::string> shown =
                            SplitLines(ReadBytes(Path("preview.txt")), "\n");
                        // The ruler's two lines, each input line with its marks, a blank line.
                        const size_t skipped = 2 + 2 * lines.size() + 1;
                        ASSERT_GE(shown.size(), skipped);
                        shown.erase(shown.begin(), shown.begin() + skipped);
                        // After the ruler, the marked lines and the blank line, the preview's
                        // lines are the conversion's, byte for byte.
                        EXPECT_EQ(shown, written);
                        ++compared;
                    }
                }
            }
        }
    }
    // At least 100 combinations must have been compared.
    EXPECT_GE(compared, 100);
}

// ---- JSON Lines read back ----

// Reads JSON Lines with Python's json module, line by line, and prints each object's keys and
// values as the hexadecimal of their UTF-8 bytes.
constexpr const char* kJsonReader = R"(import json, sys
with open(sys.argv[1], 'rb') as f:
    data = f.read()
assert not data.startswith(b'\xef\xbb\xbf') and (data == b'' or data.endswith(b'\n'))
for line in data.split(b'\n')[:-1]:
    assert b'\r' not in line
    record = json.loads(line.decode('utf-8'))
    assert isinstance(record, dict)
    print(';'.join(k.encode('utf-8').hex() + '=' + v.encode('utf-8').hex()
                   for k, v in record.items()))
    # Written as json.dumps writes it: the same bytes.
    assert json.dumps(record, ensure_ascii=False, separators=(',', ':')).encode('utf-8') == line
)";

// Every ASCII byte a line can hold, UTF-8 of two, three and four bytes, quotes, backslashes,
// blanks and empty pieces, with a schema's names (one of them not ASCII): the json module gives
// back exactly the names and the pieces.
TEST_F(CliTest, JsonLinesReadBackThroughPythonsJsonModule) {
    const std::string python = FindPython();
    if (python.empty()) {
        ADD_FAILURE() << "python3 is needed (tools/deps.sh installs it)";
        return;
    }
    WriteBytes(Path("reader.py"), kJsonReader);
    std::string ascii;
    for (int b = 0; b < 0x80; ++b)
        if (b != '\n' && b != '\r' && b != 0x1A)
            ascii += static_cast<char>(b);
    const std::string utf8 = "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\x80\xef\xbf\xbf";  // é€😀
    auto padded = [](const std::string& text, size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    // Fields 1-10, 11-30 and 31-200.
    const std::vector<std::pair<size_t, size_t>> fields = {{0, 10}, {10, 20}, {30, 170}};
    const std::vector<std::string> lines = {
        padded(" \"a\\b\" ", 10) + padded(utf8, 20) + ascii,
        "",
        padded("", 10) + padded("  x", 20),
        padded("\t\b\f\x01\x1f\x7f", 10),
    };
    std::string input;
    for (const std::string& line : lines) input += line + "\n";
    WriteBytes(Path("in.txt"), input);
    // The names as the json module must return them: one holds quotes and two UTF-8 bytes, and one
    // ends in a backslash.
    const std::vector<std::string> names = {"id", "n\xc3\xa4me \"q\"", "rest\\"};
    // In the CSV schema the quoted name doubles its quotes; the backslash needs nothing there.
    WriteBytes(Path("layout.csv"),
               "column,start,length\nid,1,10\n\"n\xc3\xa4me \"\"q\"\"\",11,20\n"
               "rest\\,31,170\n");
    for (const bool trim : {false, true}) {
        SCOPED_TRACE(trim ? "--trim" : "untrimmed");
        std::vector<std::string> args = {"--format=jsonl",  "-F",          Path("layout.csv"), "-o",
                                         Path("out.jsonl"), Path("in.txt")};
        if (trim)
            args.push_back("--trim");
        const Outcome converted = Run({args});
        ASSERT_EQ(converted.status, 0) << converted.err;
        Launch read({Path("reader.py"), Path("out.jsonl")});
        read.program = python;
        const Outcome back = Run(read);
        ASSERT_EQ(back.status, 0) << back.err;
        std::string expected;
        for (const std::string& line : lines) {
            std::vector<std::string> pairs;
            for (size_t i = 0; i < fields.size(); ++i) {
                const auto [start, width] = fields[i];
                std::string piece = start < line.size() ? line.substr(start, width) : "";
                // Each name paired with its piece, trimmed on the --trim run, in the reader's
                // key=value form.
                pairs.push_back(Hex(names[i]) + "=" + Hex(trim ? Trimmed(piece) : piece));
            }
            expected += Join(pairs, ";") + "\n";
        }
        EXPECT_EQ(back.out, expected);
    }
}

}  // namespace
