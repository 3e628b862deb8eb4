/*
 * Tests the settings file. WriteSettings saves an "Input=" line, FieldDef lines and the input's
 * non-default choices, each ending in CR LF, and replaces the old file through a hidden temporary.
 * ReadSettings hands each line it understands to the callbacks in SettingsReaderActions,
 * ReadStartingJob fills a FieldTable for the window, and the SettingsPath functions pick a file
 * beside the executable or in the per-user config folder. Seams such as FaultyWrites, FaultyReads
 * and EndlessReads make writes and reads fail, and FailureOf turns a FileError into the error
 * box's text. Cases that need permission bits to hold skip under root, where UnprivilegedRun
 * reruns them in a copy as user 65534.
 */
#include "settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "field_list.h"
#include "file_error.h"
#include "file_replacement.h"
#include "line_file.h"
#include "os_file.h"
#include "path_parts.h"
#include "settings_places.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;

using namespace test;

// Names starting with "." in the folder of `path`: a temporary file left behind shows here.
std::vector<std::string> HiddenEntries(const std::string& path) {
    // The folder is the text before the last '/', so path must hold one.
    std::vector<std::string> hidden;
    for (const std::string& name : SortedEntries(std::string(path, 0, path.rfind('/')))) {
        if (name.starts_with("."))
            hidden.push_back(name);
    }
    return hidden;
}

bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling link counts as existing and its target is never
    // looked at.
    return ::lstat(path.c_str(), &st) == 0;
}

// What a reader hands to the window, in call order.
struct Loaded {
    std::vector<std::string> Inputs;  // every adopted input; the window keeps the last
    std::vector<std::string> FieldLines;
};

Loaded Load(const std::string& path) {
    // Choices stays unset, so only inputs and field lines are recorded.
    Loaded loaded;
    SettingsReaderActions actions;
    actions.AdoptInput = [&](const std::string& p) { loaded.Inputs.push_back(p); };
    actions.AppendFieldLine = [&](const std::string& l) { loaded.FieldLines.push_back(l); };
    ReadSettings(path, actions);
    return loaded;
}

// ---- Writing and reading back ----

struct RoundTripCase {
    const char* name;
    std::vector<std::string> lines;
    // Printing only the name keeps failure output short when a case holds a 300000-byte line.
    friend void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, GivesBackTheSameLines) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string input = dir.File("input.dat");
    // The input must exist: a save names only an existing input, and a read adopts only an
    // existing one.
    WriteBytes(input, "x");
    WriteSettings(path, input, GetParam().lines);
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.Inputs, std::vector<std::string>{input});
    // The lines come back exactly as written, in order and with blanks kept.
    EXPECT_EQ(loaded.FieldLines, GetParam().lines);
}

std::string AllHighBytes() {
    std::string s;
    // All 128 bytes from 0x80 to 0xFF, one of each.
    for (int c = 0x80; c <= 0xFF; ++c) s += static_cast<char>(c);
    return s;
}

// Field lines are saved as typed, not checked: refused specs, '=' inside, text that looks like
// another key, NUL, high bytes and a 300000-byte line all come back unchanged.
INSTANTIATE_TEST_SUITE_P(
    MemoLines, RoundTrip,
    ::testing::Values(RoundTripCase{"NoLines", {}},
                      RoundTripCase{"ValidFields", {"1-5", "6-10", "11", "12-15"}},
                      RoundTripCase{"BlankLines", {"", "", ""}},
                      RoundTripCase{"BlankBetweenFields", {"1-3", "", "4-8"}},
                      RoundTripCase{"RejectedLines", {"abc", "0-3", "5-2", "1-99999"}},
                      RoundTripCase{"BlanksAroundValues", {"  1-5", "6-10  ", " \t 11 \t "}},
                      RoundTripCase{"EqualsInside", {"1-5=x", "=", "==", "Input=/etc/passwd"}},
                      RoundTripCase{"LooksLikeKeys", {"FieldDef=1-5", "input=x", "INPUT"}},
                      RoundTripCase{"HighBytes", {AllHighBytes(), "\xE9t\xE9", "\xFF"}},
                      RoundTripCase{"NulByte", {"1-5\0x"s, "\0"s}},
                      RoundTripCase{"LongLine", {std::string(300000, '7'), "1-5"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteSettings, WritesInputLineFirstThenFieldDefLinesWithCrLf) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string input = dir.File("in.dat");
    WriteBytes(input, "");
    WriteSettings(path, input, {"1-3", "", " abc "});
    // Blanks inside a field line and an empty line survive, and each line ends in CR LF.
    EXPECT_EQ(ReadBytes(path),
              "Input=" + input + "\r\nFieldDef=1-3\r\nFieldDef=\r\nFieldDef= abc \r\n");
}

// ---- The input's choices, after the field lines ----

// The choices saved with an input, built field by field.
InputChoices Saved(std::string encoding, Units unit, RecordFormat format = RecordFormat::Lines,
                   uint64_t length = 0, uint64_t skip_first = 0, uint64_t skip_last = 0,
                   bool ctrl_z_data = false) {
    // Each argument fills one field; the record fields default to lines, nothing skipped, and
    // Ctrl-Z not data.
    InputChoices choices;
    choices.Encoding = std::move(encoding);
    choices.Unit = unit;
    choices.Records.Format = format;
    choices.Records.RecordLength = length;
    choices.Records.SkipFirst = skip_first;
    choices.Records.SkipLast = skip_last;
    choices.Records.CtrlZIsData = ctrl_z_data;
    return choices;
}

struct ChoicesCase {
    const char* name;
    InputChoices choices;
    std::string written;  // after the "Input=" and "FieldDef=1-3" lines
    friend void PrintTo(const ChoicesCase& c, std::ostream* os) { *os << c.name; }
};

class ChoicesRoundTrip : public ::testing::TestWithParam<ChoicesCase> {};

// Each choice is written only when it is not at its default, so a file of defaults is byte for
// byte what it always was; read back, each is what was written.
TEST_P(ChoicesRoundTrip, WrittenOnlyWhenNotDefaultAndReadBack) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    // The fourth and fifth arguments, the write seams and the hook run in the gap, are left empty,
    // and the choices come sixth.
    WriteSettings(path, "", {"1-3"}, {}, {}, GetParam().choices);
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1-3\r\n" + GetParam().written);
    InputChoices read;
    SettingsReaderActions actions;
    // Setting Choices asks the reader to fill it; without it the choice lines are passed over.
    actions.Choices = &read;
    ReadSettings(path, actions);
    EXPECT_EQ(read, GetParam().choices);
}

// Lines are written in this order: Encoding, Units, then RecordLength or RecordFormat, SkipFirst,
// SkipLast and CtrlZ. A fixed framing is written as its length alone, with no RecordFormat line,
// and the encoding name is kept as typed.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChoicesRoundTrip,
    ::testing::Values(
        ChoicesCase{"Defaults", InputChoices(), ""},
        ChoicesCase{"CharacterSet", Saved("UTF-8", Units::Bytes), "Encoding=UTF-8\r\n"},
        ChoicesCase{"Characters", Saved("", Units::Chars), "Units=chars\r\n"},
        ChoicesCase{"Both", Saved("IBM037", Units::Chars), "Encoding=IBM037\r\nUnits=chars\r\n"},
        ChoicesCase{"NameAsTyped", Saved("latin1", Units::Bytes), "Encoding=latin1\r\n"},
        ChoicesCase{"FixedLength", Saved("", Units::Bytes, RecordFormat::Fixed, 80),
                    "RecordLength=80\r\n"},
        ChoicesCase{"Variable", Saved("", Units::Bytes, RecordFormat::Variable),
                    "RecordFormat=v\r\n"},
        ChoicesCase{"VariableBlockedAndSkips",
                    Saved("IBM037", Units::Bytes, RecordFormat::VariableBlocked, 0, 2, 1),
                    "Encoding=IBM037\r\nRecordFormat=vb\r\nSkipFirst=2\r\nSkipLast=1\r\n"},
        ChoicesCase{"CtrlZAsData", Saved("", Units::Chars, RecordFormat::Lines, 0, 0, 0, true),
                    "Units=chars\r\nCtrlZ=data\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ChoiceLinesCase {
    const char* name;
    std::string file;
    InputChoices read;
};

class ChoiceLines : public ::testing::TestWithParam<ChoiceLinesCase> {};

// Keys are folded as the other keys are; the last line wins; a value not known is ignored; and a
// reader that asks for no choices skips the lines as an older copy does.
TEST_P(ChoiceLines, ReadAsTheOtherKeys) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, GetParam().file);
    InputChoices read;
    std::vector<std::string> fields;
    SettingsReaderActions actions;
    actions.Choices = &read;
    actions.AppendFieldLine = [&fields](const std::string& line) { fields.push_back(line); };
    ReadSettings(path, actions);
    EXPECT_EQ(read, GetParam().read);
    EXPECT_EQ(fields, std::vector<std::string>{"1-5"});
    // A second reader with no Choices still gets only the one field line, so choice lines never
    // reach AppendFieldLine.
    SettingsReaderActions older;
    fields.clear();
    older.AppendFieldLine = [&fields](const std::string& line) { fields.push_back(line); };
    ReadSettings(path, older);
    EXPECT_EQ(fields, std::vector<std::string>{"1-5"});
}

// Keys fold but values do not, so "Units=Chars" is ignored; "Encoding=" clears the name, and a
// blank before the key makes the key unknown. RecordLength takes 8 and 80 but not 0, 2147483648 or
// "8x", and a later RecordFormat replaces an earlier length, leaving 0. SkipFirst reads "007" as 7
// and ignores -1, and SkipLast takes 9223372036854775807.
INSTANTIATE_TEST_SUITE_P(
    Choices, ChoiceLines,
    ::testing::Values(
        ChoiceLinesCase{"AnyCase", "encoding=cp1252\r\nUNITS=chars\r\nFieldDef=1-5\r\n",
                        Saved("cp1252", Units::Chars)},
        ChoiceLinesCase{"LastWins", "Units=chars\r\nFieldDef=1-5\r\nUnits=bytes\r\n",
                        Saved("", Units::Bytes)},
        ChoiceLinesCase{"UnknownUnitIgnored", "Units=chars\r\nUnits=Chars\r\nFieldDef=1-5\r\n",
                        Saved("", Units::Chars)},
        ChoiceLinesCase{"EmptySetIsBytes", "Encoding=UTF-8\r\nEncoding=\r\nFieldDef=1-5\r\n",
                        Saved("", Units::Bytes)},
        ChoiceLinesCase{"BlankBeforeTheKey", " Encoding=UTF-8\r\nFieldDef=1-5\r\n", InputChoices()},
        ChoiceLinesCase{"RecordLengthOutOfRangeIgnored",
                        "RecordLength=0\r\nRecordLength=2147483648\r\nRecordLength=8x\r\n"
                        "FieldDef=1-5\r\n",
                        InputChoices()},
        ChoiceLinesCase{"LaterFormatWins", "RecordLength=80\r\nrecordformat=vb\r\nFieldDef=1-5\r\n",
                        Saved("", Units::Bytes, RecordFormat::VariableBlocked)},
        ChoiceLinesCase{"UnknownFormatIgnored",
                        "RecordLength=8\r\nRecordFormat=u\r\nFieldDef=1-5\r\n",
                        Saved("", Units::Bytes, RecordFormat::Fixed, 8)},
        ChoiceLinesCase{
            "SkipsAndCtrlZ",
            "SkipFirst=007\r\nSKIPLAST=9223372036854775807\r\nCtrlZ=data\r\n"
            "SkipFirst=-1\r\nFieldDef=1-5\r\n",
            Saved("", Units::Bytes, RecordFormat::Lines, 0, 7, 9223372036854775807u, true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WriteSettings, InputLineIsBareWhenTheInputDoesNotExistNow) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    ::mkdir(dir.File("folder").c_str(), 0755);
    // An empty name, a deleted file and a folder all give the bare "Input=" line.
    for (const std::string& input : {""s, dir.File("deleted.dat"), dir.File("folder")}) {
        WriteSettings(path, input, {});
        EXPECT_EQ(ReadBytes(path), "Input=\r\n") << input;
    }
}

TEST(WriteSettings, ReplacesTheWholeOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    // The 100000-byte old file is fully replaced, so none of its tail remains after the shorter
    // text.
    WriteBytes(path, "Input=\r\n" + std::string(100000, 'z') + "\r\nFieldDef=9\r\n");
    WriteSettings(path, "", {"1"});
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1\r\n");
    EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
}

TEST(WriteSettings, KeepsThePermissionsOfTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "Input=\r\n");
    ::chmod(path.c_str(), 0664);
    // A umask of 022 would take group write from a new file, so 0664 surviving shows the old
    // file's mode is applied to the new one; the old mask is put back right after.
    const mode_t mask = ::umask(022);
    WriteSettings(path, "", {"1"});
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

// Another user who can write the folder plants links and names, before the save or in the gap
// between its check of settings.txt and the creation of the new file: no file but settings.txt
// itself is ever created or changed, and the victim keeps its bytes and its permissions.
TEST(WriteSettings, PlantedLinksLeadTheSaveNowhereElse) {
    // before runs ahead of the save; in_gap is handed to WriteSettings as its hook and runs
    // between the check of settings.txt and the creation of the new file.
    struct Case {
        const char* name;
        std::function<void(const std::string& path, const std::string& victim)> before;
        std::function<void(const std::string& path, const std::string& victim)> in_gap;
    };
    // ASSERT_EQ returns from the lambda only, so a failed link is reported but the case carries
    // on.
    const auto link = [](const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0);
    };
    const auto nothing = [](const std::string&, const std::string&) {};
    // In turn: a link at the path plus ".tmp" planted in the gap, settings.txt replaced by a link
    // in the gap, a link there from the start, and a hard link to the victim.
    const std::vector<Case> cases = {
        {"the old fixed temporary name, planted in the gap", nothing,
         [&](const std::string& path, const std::string& victim) { link(victim, path + ".tmp"); }},
        {"settings.txt swapped for a link in the gap", nothing,
         [&](const std::string& path, const std::string& victim) {
             ::unlink(path.c_str());
             link(victim, path);
         }},
        {"settings.txt a link to the victim",
         [&](const std::string& path, const std::string& victim) {
             ::unlink(path.c_str());
             link(victim, path);
         },
         nothing},
        {"settings.txt a second name of the victim",
         [](const std::string& path, const std::string& victim) {
             ::unlink(path.c_str());
             // A hard link shares the victim's bytes, so any write in place into settings.txt
             // would change the victim.
             ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
         },
         nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.File("settings.txt");
        const std::string victim = dir.File("victim.txt");
        WriteBytes(path, "Input=\r\n");
        WriteBytes(victim, "the victim's own");
        ::chmod(victim.c_str(), 0600);
        c.before(path, victim);
        WriteSettings(path, "", {"1-5"}, {}, [&] { c.in_gap(path, victim); });
        EXPECT_EQ(ReadBytes(victim), "the victim's own");
        struct stat st;
        ASSERT_EQ(::lstat(victim.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        // lstat must see a regular file, so a link left at the name fails the case.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1-5\r\n");
        EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
    }
}

// A dangling link as settings.txt is replaced by the file; its target is never created.
TEST(WriteSettings, DanglingLinkIsReplacedAndItsTargetNotCreated) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    // The link points at a name that does not exist.
    ASSERT_EQ(::symlink(dir.File("elsewhere.txt").c_str(), path.c_str()), 0);
    WriteSettings(path, "", {"1"});
    EXPECT_FALSE(Exists(dir.File("elsewhere.txt")));
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1\r\n");
}

// The line rules end every file at its first Ctrl-Z, so a memo line holding one is cut there and
// nothing after it comes back.
TEST(CtrlZLine, EndsTheFileWhenReadBack) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteSettings(path, "",
                  {"1-5",
                   "6\x1A"
                   "7",
                   "8-9"});
    // The bytes are written raw, Ctrl-Z included; only reading stops at it.
    EXPECT_EQ(ReadBytes(path),
              "Input=\r\nFieldDef=1-5\r\nFieldDef=6\x1A"
              "7\r\nFieldDef=8-9\r\n");
    // "6" is the part of the second line before the Ctrl-Z; "7" and "8-9" are lost.
    EXPECT_EQ(Load(path).FieldLines, (std::vector<std::string>{"1-5", "6"}));
}

// ---- Reading ----

struct ReadCase {
    const char* name;
    std::string content;  // "$IN" and "$GONE" stand for an existing and a missing file
    std::vector<std::string> inputs;
    std::vector<std::string> field_lines;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ReadRules : public ::testing::TestWithParam<ReadCase> {};

std::string Expand(std::string text, const std::string& in, const std::string& gone,
                   const std::string& in2) {
    // "$IN2" goes first because "$IN" is its prefix and would otherwise turn it into the first
    // input's path followed by "2".
    for (const auto& [from, to] : {std::pair{"$IN2"s, in2}, {"$IN"s, in}, {"$GONE"s, gone}})
        text = ReplaceAll(std::move(text), from, to);
    return text;
}

TEST_P(ReadRules, TakesKeyAndValueAsTheyStand) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string in = dir.File("in.dat"), in2 = dir.File("in2.dat"), gone = dir.File("gone");
    WriteBytes(in, "a");
    WriteBytes(in2, "b");
    ::mkdir(dir.File("folder").c_str(), 0755);
    WriteBytes(path, Expand(GetParam().content, in, gone, in2));
    const Loaded loaded = Load(path);
    std::vector<std::string> inputs;
    for (const std::string& i : GetParam().inputs) inputs.push_back(Expand(i, in, gone, in2));
    EXPECT_EQ(loaded.Inputs, inputs);
    EXPECT_EQ(loaded.FieldLines, GetParam().field_lines);
}

// "FieldDef=1\r-2" drops the lone CR and gives "1-2", and "3\r\r\n" gives "3". The byte order mark
// stays part of the first key, so that line is unknown and only "2" is read. A blank after the
// input path names a file that does not exist, so nothing is adopted, and "/tmp" is a folder, so
// only $IN is.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ReadRules,
    ::testing::Values(
        ReadCase{"EmptyFile", "", {}, {}},
        ReadCase{"InputAndFields",
                 "Input=$IN\r\nFieldDef=1-3\r\nFieldDef=4-8\r\n",
                 {"$IN"},
                 {"1-3", "4-8"}},
        ReadCase{"KeyCaseIgnored",
                 "input=$IN\nINPUT=$IN\nInPuT=$IN\nfielddef=1\nFIELDDEF=2\n",
                 {"$IN", "$IN", "$IN"},
                 {"1", "2"}},
        ReadCase{"BlankBeforeKeyIgnored", " Input=$IN\n FieldDef=1\n\tFieldDef=2\n", {}, {}},
        ReadCase{"BlankBeforeEqualsIgnored", "Input =$IN\nFieldDef =1\n", {}, {}},
        // Only a to z are folded: a dotless or accented letter is another key.
        ReadCase{"OnlyAsciiLettersFolded",
                 "F\xCD"
                 "ELDDEF=1\nfi\xE9lddef=2\n",
                 {},
                 {}},
        ReadCase{"EmptyKeyIgnored", "=1-5\n=\n", {}, {}},
        ReadCase{"NoEqualsIgnored", "FieldDef\n1-5\nInput\n\n", {}, {}},
        ReadCase{"UnknownKeysIgnored", "Output=x\nFieldDefs=1\nFields=2\nFieldDef=3\n", {}, {"3"}},
        ReadCase{"EmptyFieldDefGivesEmptyLine", "FieldDef=\r\n", {}, {""}},
        ReadCase{"FirstEqualsSplits", "FieldDef=1-5=x\nFieldDef==\n", {}, {"1-5=x", "="}},
        ReadCase{"BlanksAroundValueKept", "FieldDef=  1-5 \t\n", {}, {"  1-5 \t"}},
        ReadCase{"MissingInputIgnored", "Input=$GONE\nFieldDef=1\n", {}, {"1"}},
        ReadCase{"FolderAsInputIgnored", "Input=$IN\nInput=/tmp\n", {"$IN"}, {}},
        ReadCase{"EmptyInputIgnored", "Input=\n", {}, {}},
        ReadCase{"BlankAfterInputPathIgnored", "Input=$IN \n", {}, {}},
        ReadCase{"TwoInputsBothAdopted", "Input=$IN\nInput=$IN2\n", {"$IN", "$IN2"}, {}},
        ReadCase{"MissingInputAfterExistingOne", "Input=$IN\nInput=$GONE\n", {"$IN"}, {}},
        ReadCase{"OrderFree", "FieldDef=1\nInput=$IN\nFieldDef=2\n", {"$IN"}, {"1", "2"}},
        ReadCase{"LoneCrDroppedLfAloneEnds", "FieldDef=1\r-2\nFieldDef=3\r\r\n", {}, {"1-2", "3"}},
        ReadCase{"NoLineEndAtEnd", "FieldDef=7", {}, {"7"}},
        ReadCase{"CtrlZEndsFile",
                 "FieldDef=1\r\n\x1A"
                 "FieldDef=2\r\n",
                 {},
                 {"1"}},
        ReadCase{"ByteOrderMarkBelongsToFirstKey",
                 "\xEF\xBB\xBF"
                 "FieldDef=1\nFieldDef=2\n",
                 {},
                 {"2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadSettings, NoFileOrAFolderOfThatNameChangesNothing) {
    TempDir dir;
    ::mkdir(dir.File("settings.txt").c_str(), 0755);
    // A missing file, a folder, and a path whose folders are missing all end the load quietly,
    // with nothing handed on and no error.
    for (const std::string& path :
         {dir.File("missing.txt"), dir.File("settings.txt"), dir.File("no/such/settings.txt")}) {
        const Loaded loaded = Load(path);
        EXPECT_TRUE(loaded.Inputs.empty()) << path;
        EXPECT_TRUE(loaded.FieldLines.empty()) << path;
    }
}

// ---- The job the window starts with ----

StartingJob StartFrom(const std::string& path) {
    // The filled table is dropped; callers use only the returned job.
    FieldTable table;
    return ReadStartingJob(path, table);
}

struct StartCase {
    const char* name;
    std::string content;
    // The lines the job stands for: the FieldDef lines, then the defaults when they give no field.
    std::vector<std::string> field_lines;
    std::string message;
    friend void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }
};

class StartingJobs : public ::testing::TestWithParam<StartCase> {};

// The lines are examined as they are read; the outcome is what the whole list would give.
TEST_P(StartingJobs, AppendsTheDefaultsWhenNoFieldResults) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    if (!GetParam().content.empty())
        WriteBytes(path, GetParam().content);
    FieldTable table, expected_table;
    // The table starts filled with values no save gives, and with a count of 12345, so the test
    // sees that ReadStartingJob sets the count and every field it reports.
    for (auto& f : table.Fields) f = TColumnField{-7, 31999};
    table.FieldCount = 12345;
    const StartingJob job = ReadStartingJob(path, table);
    // The expected job is ValidateFieldList over the whole expected list on a fresh table; the job
    // must match its text, colour, count, and each field's start and width.
    const FieldListResult expected = ValidateFieldList(GetParam().field_lines, expected_table);
    EXPECT_EQ(job.Fields.Text, GetParam().message);
    EXPECT_EQ(job.Fields.Text, expected.Text);
    EXPECT_EQ(job.Fields.Colour(), expected.Colour());
    ASSERT_EQ(table.FieldCount, expected_table.FieldCount);
    // Fields are numbered from 1 to FieldCount.
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        EXPECT_EQ(table.Fields[i].Start, expected_table.Fields[i].Start) << "field " << i;
        EXPECT_EQ(table.Fields[i].Width, expected_table.Fields[i].Width) << "field " << i;
    }
}

// The four field lines used when the file gives no field; they give "Fields defined: 4".
const std::vector<std::string> kDefaults = {"1-5", "6-10", "11", "12-15"};

// The file's own lines followed by the defaults, which is what the job stands for when they give
// no field.
std::vector<std::string> ThenDefaults(std::vector<std::string> lines) {
    lines.insert(lines.end(), kDefaults.begin(), kDefaults.end());
    return lines;
}

// In ProblemAfterBlankLines the FieldDef values are "", "1" and "x-", so the third is the problem
// and the Input line is not counted. Blank lines alone define no field, so the defaults follow
// them, and a refused first line keeps its message even with the defaults appended.
INSTANTIATE_TEST_SUITE_P(
    Defaults, StartingJobs,
    ::testing::Values(
        StartCase{"NoFile", "", kDefaults, "Fields defined: 4"},
        StartCase{"NoFieldDefLines", "Input=\r\n", kDefaults, "Fields defined: 4"},
        StartCase{"ValidFieldsAlone",
                  "FieldDef=1-3\nFieldDef=4-8\n",
                  {"1-3", "4-8"},
                  "Fields defined: 2"},
        StartCase{"BlankLinesThenDefaults", "FieldDef=\nFieldDef=\nFieldDef= \n",
                  ThenDefaults({"", "", " "}), "Fields defined: 4"},
        StartCase{"RejectedLineThenDefaults", "FieldDef=abc\n", ThenDefaults({"abc"}),
                  "Problem on line 1: abc"},
        // The problem's line number counts the blank lines before it, and other keys do not.
        StartCase{"ProblemAfterBlankLines", "FieldDef=\nInput=\nFieldDef=1\nFieldDef=x-\n",
                  ThenDefaults({"", "1", "x-"}), "Problem on line 3: x-"},
        StartCase{"FieldsAfterAProblemChangeNothing", "FieldDef=0\nFieldDef=1-5\n",
                  ThenDefaults({"0", "1-5"}), "Problem on line 1: 0"},
        StartCase{
            "FieldDefLinesAfterTheInputLine", "Input=\nFieldDef=7\n", {"7"}, "Fields defined: 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartingJob, LastExistingInputWins) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string a = dir.File("a.dat"), b = dir.File("b.dat");
    WriteBytes(a, "");
    WriteBytes(b, "");
    // a and b exist and the third does not, so the last existing one, b, is the input; a file
    // naming only a missing input gives "".
    WriteBytes(path, "Input=" + a + "\nInput=" + b + "\nInput=" + dir.File("gone") + "\n");
    EXPECT_EQ(StartFrom(path).InputPath, b);
    WriteBytes(path, "Input=" + dir.File("gone") + "\n");
    EXPECT_EQ(StartFrom(path).InputPath, "");
}

// The input line may come after a problem in the fields: the file is read to its end.
TEST(StartingJob, InputAfterAProblemIsTaken) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string in = dir.File("in.dat");
    WriteBytes(in, "");
    // The refused field line comes first, yet the Input line after it is still taken.
    WriteBytes(path, "FieldDef=abc\nInput=" + in + "\n");
    const StartingJob job = StartFrom(path);
    EXPECT_EQ(job.InputPath, in);
    EXPECT_EQ(job.Fields.Text, "Problem on line 1: abc");
}

TEST(StartingJob, TooManyFieldsGiveTheLimitMessageNotTheDefaults) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    // One line more than MaxFields, each "1".
    std::vector<std::string> lines(MaxFields + 1, "1");
    WriteSettings(path, "", lines);
    FieldTable table;
    const StartingJob job = ReadStartingJob(path, table);
    EXPECT_EQ(job.Fields.Text, "Sorry: maximum of 3000 fields");
    EXPECT_EQ(job.Fields.Colour(), kMessageRed);
    // The limit message takes the place of the defaults: the table is left with no fields and the
    // message is red.
    EXPECT_EQ(table.FieldCount, 0);
}

// ---- Failures ----

// The file error that `fn` raises, as the error box shows it; "no error" when it raises none.
template <typename Fn>
std::string FailureOf(Fn fn) {
    // Only FileError is caught; any other exception still ends the test.
    try {
        fn();
    } catch (const FileError& e) {
        // ErrorBoxText gives the text the window's error box would show for the message.
        return ErrorBoxText(e.Message());
    }
    return "no error";
}

TEST(SettingsFailures, FileHeldByAnotherProgramIsInUse) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string old = "Input=\r\nFieldDef=1-9\r\n";
    WriteBytes(path, old);
    {
        // While the holder keeps its lock, loading, starting and saving each fail with the same
        // text, and the file and its folder are left as they were.
        LockHolder holder(path);
        ASSERT_TRUE(holder.Held()) << "flock did not take the lock";
        EXPECT_EQ(FailureOf([&] { Load(path); }), "I/O error 32.");
        EXPECT_EQ(FailureOf([&] { StartFrom(path); }), "I/O error 32.");
        EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", {"1"}); }), "I/O error 32.");
        EXPECT_EQ(ReadBytes(path), old);
        EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
    }
    // Once the holder is gone at the end of its scope, the same save goes through.
    EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", {"1"}); }), "no error");
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1\r\n");
}

TEST(SettingsFailures, SecondSaveWhileOneIsUnderWayIsInUse) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "Input=\r\n");
    LineWriter first;
    // first stays open until the test ends, so the second save meets it, and the old text must
    // remain.
    first.OpenForWriting(path, WriteOpen::Keep);
    EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", {"1"}); }), "I/O error 32.");
    EXPECT_EQ(ReadBytes(path), "Input=\r\n");
}

TEST(SettingsFailures, FolderNamedAsTheFileRefusesTheSave) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    ::mkdir(path.c_str(), 0755);
    // A folder at the name refuses the save; a name whose folder is missing gives a different
    // text.
    EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", {"1"}); }), "File access denied.");
    EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
    EXPECT_EQ(FailureOf([&] { WriteSettings(dir.File("no/settings.txt"), "", {}); }),
              "Invalid filename.");
}

// Write faults: each call may pass at most the bytes left in the budget, then fails.
FileSeams FaultyWrites(size_t budget, int err) {
    FileSeams seams;
    // budget lives in the mutable lambda and counts down across calls. A call may write fewer
    // bytes than asked, and once nothing is left every call fails with err; with 150 and a first
    // call of 338 bytes, 150 go out and the next call fails.
    seams.Write = [budget, err](int fd, const void* buf, size_t count) mutable -> ssize_t {
        if (budget == 0) {
            errno = err;
            return -1;
        }
        const size_t n = std::min(count, budget);
        budget -= n;
        return ::write(fd, buf, n);
    };
    return seams;
}

struct WriteFaultCase {
    const char* name;
    size_t budget;  // bytes that reach the file before the fault
    int err;
    size_t line_count;
    std::string message;
    friend void PrintTo(const WriteFaultCase& c, std::ostream* os) { *os << c.name; }
};

class WriteFaults : public ::testing::TestWithParam<WriteFaultCase> {};

TEST_P(WriteFaults, LeaveTheOldFileAndNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string old = "Input=\r\nFieldDef=1-3\r\nFieldDef=4-8\r\n";
    WriteBytes(path, old);
    // Each FieldDef line is 9 + 99 + 2 = 110 bytes, so three lines and "Input=\r\n" make 338
    // bytes, past budgets of 20 and 150, and 5000 lines make 550008, past 300000.
    const std::vector<std::string> lines(GetParam().line_count, std::string(99, '5'));
    std::string failure;
    try {
        WriteSettings(path, "", lines, FaultyWrites(GetParam().budget, GetParam().err));
        failure = "no error";
    } catch (const FileError& e) {
        failure = ErrorBoxText(e.Message());
        // The error names settings.txt itself, not the temporary being written.
        EXPECT_EQ(e.Path(), path) << "the error names the settings file";
    }
    EXPECT_EQ(failure, GetParam().message);
    // Whatever was written before the failure, the old file keeps every byte and no temporary is
    // left; a save with plain writes then goes through and reads back.
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
    EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", lines); }), "no error");
    EXPECT_EQ(Load(path).FieldLines, lines);
}

// ENOSPC and EIO give the two texts shown, and a budget of 0 fails on the very first write.
INSTANTIATE_TEST_SUITE_P(
    SettingsFailures, WriteFaults,
    ::testing::Values(WriteFaultCase{"DiskFullAtFirstWrite", 0, ENOSPC, 3, "I/O error 112."},
                      WriteFaultCase{"DiskFullPartWay", 150, ENOSPC, 3, "I/O error 112."},
                      // More than one block: the fault comes while lines are still written.
                      WriteFaultCase{"DiskFullInALongList", 300000, ENOSPC, 5000, "I/O error 112."},
                      WriteFaultCase{"DeviceError", 20, EIO, 3, "I/O error 1117."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFailures, FailedFirstSaveLeavesNoFile) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string failure =
        FailureOf([&] { WriteSettings(path, "", {"1"}, FaultyWrites(10, ENOSPC)); });
    EXPECT_EQ(failure, "I/O error 112.");
    // With no old file, a failed save leaves no settings.txt at all.
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
}

// Reads hand out the first bytes of the file, then fail.
FileSeams FaultyReads(size_t budget) {
    FileSeams seams;
    // budget counts only the bytes read returned, so a short read takes less, and a read at the
    // end of the file, returning 0, takes nothing.
    seams.Read = [budget](int fd, void* buf, size_t count) mutable -> ssize_t {
        if (budget == 0) {
            errno = EIO;
            return -1;
        }
        const ssize_t n = ::read(fd, buf, std::min(count, budget));
        if (n > 0)
            budget -= static_cast<size_t>(n);
        return n;
    };
    return seams;
}

TEST(SettingsFailures, ReadFaultEndsTheLoadKeepingWhatWasTaken) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "FieldDef=1\r\nFieldDef=2\r\nFieldDef=3\r\n");
    Loaded loaded;
    SettingsReaderActions actions;
    actions.AppendFieldLine = [&](const std::string& l) { loaded.FieldLines.push_back(l); };
    // The first line and part of the second.
    const std::string failure =
        FailureOf([&] { ReadSettings(path, actions, SettingsSource::AnyFile, FaultyReads(20)); });
    // "FieldDef=1\r\n" is 12 bytes, so a budget of 20 gives it and 8 bytes of the next line before
    // EIO; the cut line is not handed on.
    EXPECT_EQ(failure, "I/O error 1117.");
    EXPECT_EQ(loaded.FieldLines, std::vector<std::string>{"1"});
}

// Reads serve the same text over and over, as a device or a pipe that never ends.
FileSeams EndlessReads(std::string text) {
    FileSeams seams;
    // Every read fills the whole buffer from text, going round in a circle from where the last
    // read stopped, and never returns 0, so no end of file is seen; text must not be empty.
    seams.Read = [text = std::move(text), at = size_t{0}](int, void* buf,
                                                          size_t count) mutable -> ssize_t {
        char* out = static_cast<char*>(buf);
        for (size_t i = 0; i < count; ++i) {
            out[i] = text[at];
            at = (at + 1) % text.size();
        }
        return static_cast<ssize_t>(count);
    };
    return seams;
}

struct EndlessCase {
    const char* name;
    std::string text;
    bool too_large;
    std::vector<std::string> first_lines;  // the field lines taken first
    friend void PrintTo(const EndlessCase& c, std::ostream* os) { *os << c.name; }
};

class EndlessSettings : public ::testing::TestWithParam<EndlessCase> {};

// A file with no size to look at first stops at the limit; lines taken before keep their effect.
TEST_P(EndlessSettings, StopAtTheLimit) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "");
    Loaded loaded;
    SettingsReaderActions actions;
    actions.AppendFieldLine = [&](const std::string& l) { loaded.FieldLines.push_back(l); };
    std::string refused = "not refused";
    try {
        ReadSettings(path, actions, SettingsSource::AnyFile, EndlessReads(GetParam().text));
    } catch (const ListFileTooLarge& e) {
        // ListFileTooLarge carries the path of the refused file.
        refused = e.Path();
    }
    EXPECT_EQ(refused, GetParam().too_large ? path : "not refused");
    const auto& first = GetParam().first_lines;
    // Only the first lines given are compared, since how many more arrive depends on where the
    // limit falls.
    ASSERT_GE(loaded.FieldLines.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), loaded.FieldLines.begin()));
    // Each field line stands for text.size() bytes read, 22 in the second case, so the lines taken
    // times that size must come within 1000 bytes of kMaxListFileBytes.
    if (GetParam().too_large && !first.empty()) {
        // Every line that ended within the limit was taken.
        EXPECT_GE(loaded.FieldLines.size() * GetParam().text.size(),
                  size_t{kMaxListFileBytes} - 1000);
    }
}

// A single line with no end is refused with no field line taken, while a Ctrl-Z after the first
// line ends the read well before the limit.
INSTANTIATE_TEST_SUITE_P(
    SettingsFailures, EndlessSettings,
    ::testing::Values(EndlessCase{"OneLineWithoutEnd", "FieldDef=1-5 ", true, {}},
                      EndlessCase{"EndlessFieldDefLines",
                                  "FieldDef=1-5\r\nInput=\r\n",
                                  true,
                                  {"1-5", "1-5", "1-5"}},
                      EndlessCase{"CtrlZEndsItFirst", "FieldDef=7\r\n\x1A", false, {"7"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Where the settings file is ----

TEST(SettingsPath, BesideTheExecutableWhenItsFolderIsWritable) {
    TempDir dir;
    // In order: the executable's path, the config home and the home folder, neither of the last
    // two existing.
    const SettingsLocation location{dir.File("tessarin"), dir.File("config"), dir.File("home")};
    EXPECT_EQ(SettingsPathBesideExecutable(location), dir.File("settings.txt"));
    EXPECT_EQ(SettingsPathForReading(location), dir.File("settings.txt"));
    EXPECT_EQ(SettingsPathForWriting(location), dir.File("settings.txt"));
    EXPECT_FALSE(Exists(dir.File("config"))) << "no per-user folder is made";
}

TEST(SettingsPath, RunningProgramLooksBesideItself) {
    const std::string exe = ExecutablePath();
    ASSERT_FALSE(exe.empty());
    const std::string expected = exe.substr(0, exe.rfind('/') + 1) + "settings.txt";
    EXPECT_EQ(SettingsPathBesideExecutable(CurrentSettingsLocation()), expected);
    // The read and write paths are checked only if the test binary's own folder may be written.
    if (FolderWritable(exe.substr(0, exe.rfind('/') + 1))) {
        EXPECT_EQ(SettingsPathForReading(), expected);
        EXPECT_EQ(SettingsPathForWriting(), expected);
    }
}

struct PerUserCase {
    const char* name;
    std::string config_home;
    std::string home;
    std::string path;
    friend void PrintTo(const PerUserCase& c, std::ostream* os) { *os << c.name; }
};

class PerUserPaths : public ::testing::TestWithParam<PerUserCase> {};

TEST_P(PerUserPaths, FollowTheConfigFolder) {
    const SettingsLocation location{"/usr/bin/tessarin", GetParam().config_home, GetParam().home};
    EXPECT_EQ(PerUserSettingsPath(location), GetParam().path);
}

// A trailing slash is not doubled, and without a config home the path is .config below the home. A
// relative config home is passed over, and with neither folder the path is empty.
INSTANTIATE_TEST_SUITE_P(
    SettingsPath, PerUserPaths,
    ::testing::Values(
        PerUserCase{"ConfigHomeSet", "/c/cfg", "/home/u", "/c/cfg/tessarin/settings.txt"},
        PerUserCase{"ConfigHomeWithSlash", "/c/cfg/", "/home/u", "/c/cfg/tessarin/settings.txt"},
        PerUserCase{"ConfigHomeUnset", "", "/home/u", "/home/u/.config/tessarin/settings.txt"},
        PerUserCase{"HomeWithSlash", "", "/home/u/", "/home/u/.config/tessarin/settings.txt"},
        // A relative folder would move with the working directory.
        PerUserCase{"RelativeConfigHomeIgnored", "cfg", "/home/u",
                    "/home/u/.config/tessarin/settings.txt"},
        PerUserCase{"NoHomeAtAll", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct DesktopEntryCase {
    const char* name;
    std::string executable;
    std::string entry;
    friend void PrintTo(const DesktopEntryCase& c, std::ostream* os) { *os << c.name; }
};

class DesktopEntryPaths : public ::testing::TestWithParam<DesktopEntryCase> {};

// The entry is named tessarin.desktop for tessarin-convert too.
TEST_P(DesktopEntryPaths, SitBesideTheBinFolder) {
    EXPECT_EQ(InstalledDesktopEntryPath(SettingsLocation{GetParam().executable, "", ""}),
              GetParam().entry);
}

// For PREFIX/bin/NAME the entry is PREFIX/share/applications/tessarin.desktop; with
// "/bin/tessarin" the prefix is empty, giving "/share/applications/tessarin.desktop".
INSTANTIATE_TEST_SUITE_P(
    SettingsPath, DesktopEntryPaths,
    ::testing::Values(
        DesktopEntryCase{"SystemPrefix", "/usr/bin/tessarin",
                         "/usr/share/applications/tessarin.desktop"},
        DesktopEntryCase{"UserPrefixCommandLineTwin", "/home/u/.local/bin/tessarin-convert",
                         "/home/u/.local/share/applications/tessarin.desktop"},
        DesktopEntryCase{"RootPrefix", "/bin/tessarin", "/share/applications/tessarin.desktop"},
        DesktopEntryCase{"BuildFolder", "/work/build/tessarin", ""},
        // Only a folder named exactly "bin" marks a prefix.
        DesktopEntryCase{"FolderEndingInBin", "/usr/sbin/tessarin", ""},
        DesktopEntryCase{"BelowABinFolder", "/usr/bin/tools/tessarin", ""},
        DesktopEntryCase{"AtTheTop", "/tessarin", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Restores an environment variable when the test ends.
class EnvVar {
  public:
    // The old value is copied at once, as a later setenv or unsetenv may change or free the string
    // getenv returned. name_ keeps only the pointer, so the name must outlive the object; the
    // tests pass literals.
    explicit EnvVar(const char* name) : name_(name) {
        if (const char* v = std::getenv(name))
            old_ = v, had_ = true;
    }
    // Puts the old value back, or removes the variable if it was not set before.
    ~EnvVar() { had_ ? ::setenv(name_, old_.c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(SettingsPath, CurrentLocationReadsTheEnvironment) {
    // Both variables are restored when the test ends, whatever it sets.
    EnvVar config("XDG_CONFIG_HOME"), home("HOME");
    ::setenv("XDG_CONFIG_HOME", "/c/cfg", 1);
    ::setenv("HOME", "/home/u", 1);
    SettingsLocation location = CurrentSettingsLocation();
    EXPECT_EQ(location.ExecutablePath, ExecutablePath());
    // CurrentSettingsLocation reads the environment on each call, so each change shows at once.
    EXPECT_EQ(PerUserSettingsPath(location), "/c/cfg/tessarin/settings.txt");
    ::unsetenv("XDG_CONFIG_HOME");
    location = CurrentSettingsLocation();
    EXPECT_EQ(PerUserSettingsPath(location), "/home/u/.config/tessarin/settings.txt");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    // An empty XDG_CONFIG_HOME counts as unset.
    EXPECT_EQ(PerUserSettingsPath(CurrentSettingsLocation()),
              "/home/u/.config/tessarin/settings.txt");
    ::unsetenv("HOME");
    EXPECT_FALSE(CurrentSettingsLocation().Home.empty()) << "the account's home stands in";
}

// ---- Cases that need an unprivileged user ----
//
// Permission bits refuse root nothing, so under root these run again in a copy of this program
// as user 65534 (UnprivilegedRun below); under any other user they run directly.

class AsUnprivilegedUser : public ::testing::Test {
  protected:
    void SetUp() override {
        // Root passes permission checks, so these cases skip there and run in the copy that
        // UnprivilegedRun starts.
        if (::geteuid() == 0)
            GTEST_SKIP() << "needs an unprivileged user: UnprivilegedRun runs it";
    }
};

TEST_F(AsUnprivilegedUser, ReadOnlySettingsFileRefusesTheSave) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "Input=\r\nFieldDef=1-3\r\n");
    ::chmod(path.c_str(), 0444);
    // The folder stays writable, so the refusal comes from the file's 0444 mode, not from making
    // the temporary; the file still reads afterwards.
    EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", {"9"}); }), "File access denied.");
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1-3\r\n");
    EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
    EXPECT_EQ(Load(path).FieldLines, std::vector<std::string>{"1-3"}) << "still readable";
}

TEST_F(AsUnprivilegedUser, UnreadableSettingsFileRefusesTheLoad) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "FieldDef=1-3\r\n");
    ::chmod(path.c_str(), 0200);
    // Mode 0200 lets the owner write the file but not read it.
    EXPECT_EQ(FailureOf([&] { Load(path); }), "File access denied.");
    EXPECT_EQ(FailureOf([&] { StartFrom(path); }), "File access denied.");
}

TEST_F(AsUnprivilegedUser, ReadOnlyFolderRefusesTheSaveAndKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "Input=\r\nFieldDef=1-3\r\n");
    ::chmod(dir.Path().c_str(), 0555);
    // The file itself may be written; the temporary beside it may not be made.
    EXPECT_EQ(FailureOf([&] { WriteSettings(path, "", {"9"}); }), "File access denied.");
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1-3\r\n");
    EXPECT_EQ(HiddenEntries(path), std::vector<std::string>{});
    // The folder is made writable again so sub can be made in it; sub itself is 0555, so a first
    // save there cannot create its file.
    const std::string fresh = dir.File("sub/settings.txt");
    ::chmod(dir.Path().c_str(), 0755);
    ::mkdir(dir.File("sub").c_str(), 0555);
    EXPECT_EQ(FailureOf([&] { WriteSettings(fresh, "", {"9"}); }), "File access denied.");
    EXPECT_FALSE(Exists(fresh));
}

// A copy in a folder it cannot write, without a desktop entry: its settings live in the config
// folder once they are saved there.
class UnwritableProgramFolder : public AsUnprivilegedUser {
  protected:
    void SetUp() override {
        AsUnprivilegedUser::SetUp();
        // A skipped SetUp must not make folders or change modes.
        if (IsSkipped())
            return;
        ::mkdir(dir_.File("bin").c_str(), 0755);
        // The file beside is written before bin is made read-only, since nothing can be created
        // there afterwards; ConfigHome stays empty unless a test sets it.
        WriteBytes(dir_.File("bin/settings.txt"), "FieldDef=beside\r\n");
        ::chmod(dir_.File("bin").c_str(), 0555);
        location_.ExecutablePath = dir_.File("bin/tessarin");
        location_.Home = dir_.File("home");
    }
    TempDir dir_;
    SettingsLocation location_;
};

TEST_F(UnwritableProgramFolder, ReadsBesideUntilThePerUserFileExists) {
    location_.ConfigHome = dir_.File("cfg");
    EXPECT_EQ(SettingsPathForReading(location_), dir_.File("bin/settings.txt"));
    // Asking for the write path makes cfg/tessarin, with mode 0700, before any save.
    const std::string written = SettingsPathForWriting(location_);
    EXPECT_EQ(written, dir_.File("cfg/tessarin/settings.txt"));
    struct stat st;
    ASSERT_EQ(::stat(dir_.File("cfg/tessarin").c_str(), &st), 0) << "the folder is made";
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(SettingsPathForReading(location_), dir_.File("bin/settings.txt"))
        << "a folder alone changes nothing";
    WriteSettings(written, "", {"per-user"});
    EXPECT_EQ(SettingsPathForReading(location_), written);
    FieldTable table;
    // "per-user" is not a field, so the problem message shows that the per-user file was the one
    // read.
    EXPECT_EQ(ReadStartingJob(SettingsPathForReading(location_), table).Fields.Text,
              "Problem on line 1: per-user");
}

TEST_F(UnwritableProgramFolder, WithoutConfigHomeUsesDotConfig) {
    const std::string written = SettingsPathForWriting(location_);
    EXPECT_EQ(written, dir_.File("home/.config/tessarin/settings.txt"));
    WriteSettings(written, "", {"1"});
    EXPECT_EQ(SettingsPathForReading(location_), written);
}

TEST_F(UnwritableProgramFolder, PerUserFolderNamedSettingsTxtCountsAsNoFile) {
    location_.ConfigHome = dir_.File("cfg");
    ::mkdir(dir_.File("cfg").c_str(), 0755);
    ::mkdir(dir_.File("cfg/tessarin").c_str(), 0755);
    ::mkdir(dir_.File("cfg/tessarin/settings.txt").c_str(), 0755);
    // A folder at the per-user file's name does not count, so the file beside is still read.
    EXPECT_EQ(SettingsPathForReading(location_), dir_.File("bin/settings.txt"));
}

TEST_F(UnwritableProgramFolder, ConfigFolderThatCannotBeMadeGivesTheFileError) {
    ::mkdir(dir_.File("locked").c_str(), 0555);
    location_.ConfigHome = dir_.File("locked/cfg");
    // The config home's parent is read-only, so the home cannot be made; a plain file as the
    // config home gives "Invalid filename.".
    EXPECT_EQ(FailureOf([&] { SettingsPathForWriting(location_); }), "File access denied.");
    WriteBytes(dir_.File("plain"), "");
    location_.ConfigHome = dir_.File("plain");
    EXPECT_EQ(FailureOf([&] { SettingsPathForWriting(location_); }), "Invalid filename.");
}

// ---- Which file a copy reads and where it saves, by how it was installed ----

enum class Where { Beside, PerUser };

// One install layout, with executable and desktop_entry as paths below the temporary folder.
struct LocationCase {
    const char* name;
    const char* executable;     // below the temporary folder
    const char* desktop_entry;  // below the temporary folder, or another mark; nullptr for none
    bool folder_writable;       // the executable's folder may be written
    bool old_file_beside;       // a settings.txt beside the executable
    bool per_user_file;         // cfg/tessarin/settings.txt
    bool home_known;            // false: neither XDG_CONFIG_HOME nor HOME
    Where read;                 // what the first start reads
    Where write;                // where its save goes; every later start reads that file
    friend void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }
};

class SettingsRules : public ::testing::TestWithParam<LocationCase> {};

TEST_P(SettingsRules, ReadThenSaveThenReadWhatWasSaved) {
    const LocationCase& c = GetParam();
    // Permission bits refuse root nothing: UnprivilegedRun runs these rows as another user.
    if (!c.folder_writable && ::geteuid() == 0)
        GTEST_SKIP() << "needs an unprivileged user: UnprivilegedRun runs it";
    TempDir dir;
    const std::string exe = dir.File(c.executable);
    const std::string folder(FolderPart(exe));
    CreateFolders(folder);
    WriteBytes(exe, "");
    // The entry only has to exist; a single header line is enough.
    if (c.desktop_entry) {
        const std::string entry = dir.File(c.desktop_entry);
        CreateFolders(std::string(FolderPart(entry)));
        WriteBytes(entry, "[Desktop Entry]\n");
    }
    const std::string beside = folder + "settings.txt";
    const std::string per_user = dir.File("cfg/tessarin/settings.txt");
    if (c.old_file_beside)
        WriteBytes(beside, "FieldDef=beside\r\n");
    if (c.per_user_file) {
        CreateFolders(dir.File("cfg/tessarin"));
        WriteBytes(per_user, "FieldDef=per-user\r\n");
    }
    // The folder's mode is lowered last, after every file beside the executable is written.
    if (!c.folder_writable)
        ::chmod(folder.c_str(), 0555);
    // With home_known false both ConfigHome and Home are empty.
    const SettingsLocation location{exe, c.home_known ? dir.File("cfg") : "",
                                    c.home_known ? dir.File("home") : ""};
    const auto path = [&](Where where) { return where == Where::Beside ? beside : per_user; };

    // The order matters: the read path is asked before any save, PlannedSettingsPath names the
    // target, SettingsPathForWriting may make the per-user folder, and after the save the read
    // path must follow the file saved.
    EXPECT_EQ(SettingsPathForReading(location), path(c.read));
    EXPECT_EQ(PlannedSettingsPath(location), path(c.write));
    const std::string written = SettingsPathForWriting(location);
    EXPECT_EQ(written, path(c.write));
    WriteSettings(written, "", {"saved"});
    EXPECT_EQ(SettingsPathForReading(location), written) << "the next start reads the save";
    // A save that goes per-user leaves the old file beside untouched.
    if (c.old_file_beside && written != beside) {
        EXPECT_EQ(ReadBytes(beside), "FieldDef=beside\r\n") << "the old file is left as it was";
    }
}

constexpr const char* kEntry = "usr/share/applications/tessarin.desktop";
// A file from the converter's package, used in place of the desktop entry in
// InstalledCommandLineTwinAlone.
constexpr const char* kConverterMark = "usr/share/doc/tessarin-convert/copyright";

// InstalledWithoutAnyHome keeps the file beside, as no per-user path exists. An unwritable build
// folder reads beside until a per-user file exists, then reads and saves there.
INSTANTIATE_TEST_SUITE_P(
    SettingsPath, SettingsRules,
    ::testing::Values(
        // Installed: PREFIX/bin/NAME with PREFIX/share/applications/tessarin.desktop.
        LocationCase{"InstalledFirstStart", "usr/bin/tessarin", kEntry, true, false, false, true,
                     Where::PerUser, Where::PerUser},
        LocationCase{"InstalledWithPerUserFile", "usr/bin/tessarin", kEntry, true, true, true, true,
                     Where::PerUser, Where::PerUser},
        // The file an earlier copy kept beside itself is read until the first save.
        LocationCase{"InstalledReadsAnOldFileBesideOnce", "usr/bin/tessarin", kEntry, true, true,
                     false, true, Where::Beside, Where::PerUser},
        LocationCase{"InstalledInAFolderItCannotWrite", "usr/bin/tessarin", kEntry, false, true,
                     false, true, Where::Beside, Where::PerUser},
        // tessarin-convert --settings finds the window's file.
        LocationCase{"InstalledCommandLineTwin", "usr/bin/tessarin-convert", kEntry, true, true,
                     true, true, Where::PerUser, Where::PerUser},
        // The converter's package installed without the window's.
        LocationCase{"InstalledCommandLineTwinAlone", "usr/bin/tessarin-convert", kConverterMark,
                     true, true, true, true, Where::PerUser, Where::PerUser},
        LocationCase{"InstalledWithoutAnyHome", "usr/bin/tessarin", kEntry, true, true, false,
                     false, Where::Beside, Where::Beside},
        // Not installed: beside the executable while its folder can be written.
        LocationCase{"BuildFolder", "build/tessarin", nullptr, true, true, false, true,
                     Where::Beside, Where::Beside},
        LocationCase{"BuildFolderIgnoresThePerUserFile", "build/tessarin", nullptr, true, false,
                     true, true, Where::Beside, Where::Beside},
        LocationCase{"UnpackedBinFolderWithoutDesktopEntry", "pkg/bin/tessarin", nullptr, true,
                     false, false, true, Where::Beside, Where::Beside},
        LocationCase{"DesktopEntryButNoBinFolder", "usr/tessarin",
                     "share/applications/tessarin.desktop", true, true, false, true, Where::Beside,
                     Where::Beside},
        LocationCase{"UnwritableFolderFirstStart", "build/tessarin", nullptr, false, false, false,
                     true, Where::Beside, Where::PerUser},
        LocationCase{"UnwritableFolderWithPerUserFile", "build/tessarin", nullptr, false, true,
                     true, true, Where::PerUser, Where::PerUser}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AsUnprivilegedUser, RunningProgramInAFolderItCannotWrite) {
    const std::string exe = ExecutablePath();
    const std::string folder = exe.substr(0, exe.rfind('/') + 1);
    // The test binary's own folder must be unwritable, as it is for the copy that UnprivilegedRun
    // makes.
    if (FolderWritable(folder))
        GTEST_SKIP() << "this copy's folder is writable: " << folder;
    TempDir dir;
    EnvVar config("XDG_CONFIG_HOME");
    ::setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    // Nothing exists yet in the per-user folder, so reading stays beside while saving goes to
    // XDG_CONFIG_HOME/tessarin.
    EXPECT_EQ(SettingsPathForReading(), folder + "settings.txt");
    EXPECT_EQ(SettingsPathForWriting(), dir.File("tessarin/settings.txt"));
}

// Runs a command through the shell; gives its exit status and fills `output`.
int RunCommand(const std::string& command, std::string& output) {
    output.clear();
    // Standard error is joined to the output by "2>&1".
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    const int status = ::pclose(pipe);
    // -1 also stands for a command that did not exit normally, such as one killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(UnprivilegedRun, PermissionCasesPassAsUser65534) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "not root: the unprivileged cases ran in this process";
    // setpriv switches the user and group ids to 65534 and drops the extra groups for the command
    // it runs.
    const std::string setpriv = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    std::string output;
    // A trial run of true shows whether setpriv works here at all.
    if (RunCommand(setpriv + "true", output) != 0)
        GTEST_SKIP() << "cannot run as user 65534 here, permission cases not run: " << output;
    // A copy in a folder of its own, which user 65534 may run but not write.
    TempDir dir("unprivileged");
    ::chmod(dir.Path().c_str(), 0755);
    // The copy's folder is made readable and searchable by others, so user 65534 can reach the
    // copy but not write beside it.
    const std::string copy = dir.File("settings_file-test");
    ASSERT_EQ(RunCommand("cp '" + ExecutablePath() + "' '" + copy + "'", output), 0) << output;
    ::chmod(copy.c_str(), 0755);
    // The filter picks both fixtures that skip under root and every instance of SettingsRules.
    const int status = RunCommand(
        setpriv + "'" + copy +
            "' --gtest_filter='AsUnprivilegedUser.*:UnwritableProgramFolder.*:*/SettingsRules.*'",
        output);
    EXPECT_EQ(status, 0) << output;
    // The filter must have found the cases: a run of none passes too.
    EXPECT_NE(output.find("[  PASSED  ]"), std::string::npos) << output;
    // A filter that matched nothing would pass too, and a skipped case would mean a permission
    // case never really ran.
    EXPECT_EQ(output.find("[  PASSED  ] 0 tests."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
}  // namespace tessarin
