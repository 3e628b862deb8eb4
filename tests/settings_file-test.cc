#include "settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "field_list.h"
#include "file_error.h"
#include "os_file.h"

namespace tessarin {
namespace {

using namespace std::string_literals;

class TempDir {
  public:
    explicit TempDir(const char* tag = "settings") {
        std::string tmpl = "/tmp/tessarin-"s + tag + "-XXXXXX";
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() { std::system(("chmod -R u+rwx '" + path_ + "'; rm -rf '" + path_ + "'").c_str()); }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// What a reader hands to the window, in call order.
struct Loaded {
    std::vector<std::string> Inputs;  // every adopted input; the window keeps the last
    std::vector<std::string> FieldLines;
};

Loaded Load(const std::string& path) {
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
};

class RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(RoundTrip, GivesBackTheSameLines) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string input = dir.File("input.dat");
    WriteBytes(input, "x");
    WriteSettings(path, input, GetParam().lines);
    const Loaded loaded = Load(path);
    EXPECT_EQ(loaded.Inputs, std::vector<std::string>{input});
    EXPECT_EQ(loaded.FieldLines, GetParam().lines);
}

std::string AllHighBytes() {
    std::string s;
    for (int c = 0x80; c <= 0xFF; ++c) s += static_cast<char>(c);
    return s;
}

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
    EXPECT_EQ(ReadBytes(path),
              "Input=" + input + "\r\nFieldDef=1-3\r\nFieldDef=\r\nFieldDef= abc \r\n");
}

TEST(WriteSettings, InputLineIsBareWhenTheInputDoesNotExistNow) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    ::mkdir(dir.File("folder").c_str(), 0755);
    for (const std::string& input : {""s, dir.File("deleted.dat"), dir.File("folder")}) {
        WriteSettings(path, input, {});
        EXPECT_EQ(ReadBytes(path), "Input=\r\n") << input;
    }
}

TEST(WriteSettings, ReplacesTheWholeOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "Input=\r\n" + std::string(100000, 'z') + "\r\nFieldDef=9\r\n");
    WriteSettings(path, "", {"1"});
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1\r\n");
    EXPECT_FALSE(Exists(TemporarySettingsPath(path)));
}

TEST(WriteSettings, KeepsThePermissionsOfTheOldFile) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    WriteBytes(path, "Input=\r\n");
    ::chmod(path.c_str(), 0664);
    const mode_t mask = ::umask(022);
    WriteSettings(path, "", {"1"});
    ::umask(mask);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST(WriteSettings, StaleTemporaryIsReplaced) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string other = dir.File("other.txt");
    WriteBytes(other, "keep me");
    // A leftover link must not lead the save into another file.
    ASSERT_EQ(::symlink(other.c_str(), TemporarySettingsPath(path).c_str()), 0);
    WriteSettings(path, "", {"1"});
    EXPECT_EQ(ReadBytes(path), "Input=\r\nFieldDef=1\r\n");
    EXPECT_EQ(ReadBytes(other), "keep me");
    EXPECT_FALSE(Exists(TemporarySettingsPath(path)));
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
    EXPECT_EQ(ReadBytes(path),
              "Input=\r\nFieldDef=1-5\r\nFieldDef=6\x1A"
              "7\r\nFieldDef=8-9\r\n");
    EXPECT_EQ(Load(path).FieldLines, (std::vector<std::string>{"1-5", "6"}));
}

// ---- Reading ----

struct ReadCase {
    const char* name;
    std::string content;  // "$IN" and "$GONE" stand for an existing and a missing file
    std::vector<std::string> inputs;
    std::vector<std::string> field_lines;
};

class ReadRules : public ::testing::TestWithParam<ReadCase> {};

std::string Expand(std::string text, const std::string& in, const std::string& gone,
                   const std::string& in2) {
    for (const auto& [from, to] : {std::pair{"$IN2"s, in2}, {"$IN"s, in}, {"$GONE"s, gone}}) {
        for (size_t pos; (pos = text.find(from)) != std::string::npos;)
            text.replace(pos, from.size(), to);
    }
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
    for (const std::string& path :
         {dir.File("missing.txt"), dir.File("settings.txt"), dir.File("no/such/settings.txt")}) {
        const Loaded loaded = Load(path);
        EXPECT_TRUE(loaded.Inputs.empty()) << path;
        EXPECT_TRUE(loaded.FieldLines.empty()) << path;
    }
}

// ---- The job the window starts with ----

struct StartCase {
    const char* name;
    std::string content;
    std::vector<std::string> field_lines;
};

class StartingJobs : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartingJobs, AppendsTheDefaultsWhenNoFieldResults) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    if (!GetParam().content.empty())
        WriteBytes(path, GetParam().content);
    EXPECT_EQ(ReadStartingJob(path).FieldLines, GetParam().field_lines);
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, StartingJobs,
    ::testing::Values(StartCase{"NoFile", "", {"1-5", "6-10", "11", "12-15"}},
                      StartCase{"NoFieldDefLines", "Input=\r\n", {"1-5", "6-10", "11", "12-15"}},
                      StartCase{"ValidFieldsAlone", "FieldDef=1-3\nFieldDef=4-8\n", {"1-3", "4-8"}},
                      StartCase{"BlankLinesThenDefaults",
                                "FieldDef=\nFieldDef=\nFieldDef= \n",
                                {"", "", " ", "1-5", "6-10", "11", "12-15"}},
                      StartCase{"RejectedLineThenDefaults",
                                "FieldDef=abc\n",
                                {"abc", "1-5", "6-10", "11", "12-15"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartingJob, LastExistingInputWins) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    const std::string a = dir.File("a.dat"), b = dir.File("b.dat");
    WriteBytes(a, "");
    WriteBytes(b, "");
    WriteBytes(path, "Input=" + a + "\nInput=" + b + "\nInput=" + dir.File("gone") + "\n");
    EXPECT_EQ(ReadStartingJob(path).InputPath, b);
    WriteBytes(path, "Input=" + dir.File("gone") + "\n");
    EXPECT_EQ(ReadStartingJob(path).InputPath, "");
}

TEST(StartingJob, TooManyFieldsKeepTheLoadedLinesAndAddTheDefaults) {
    TempDir dir;
    const std::string path = dir.File("settings.txt");
    std::vector<std::string> lines(MaxFields + 1, "1");
    WriteSettings(path, "", lines);
    const StartingJob job = ReadStartingJob(path);
    ASSERT_EQ(job.FieldLines.size(), lines.size() + 4);
    EXPECT_EQ(job.FieldLines.back(), "12-15");
}

}  // namespace
}  // namespace tessarin
