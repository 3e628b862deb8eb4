// The replacement of a file, by what stands at the target and the policy: the way taken, what is
// there after a commit, and that a replacement given up leaves everything as it was.
#include "file_replacement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "file_error.h"
#include "os_file.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace test;
using Way = FileReplacement::Way;

// Each entry of the folder, sorted: "name: file BYTES", "name: link -> TARGET", "name: fifo" or
// "name: folder". A temporary file left behind shows as an entry of its own.
std::vector<std::string> Snapshot(const TempDir& dir) {
    // Each entry is described by its kind and contents, so a comparison catches changed bytes,
    // retargeted links and stray temporary files alike.
    std::vector<std::string> entries;
    for (const std::string& name : SortedEntries(dir.Path())) {
        const std::string path = dir.File(name);
        // Refusing to follow links makes a symbolic link report itself instead of what it points
        // to. An entry that vanishes between listing and status shows as "gone".
        const std::optional<FileStatus> status = StatusOfPath(path, LinkFollow::Refuse);
        std::string entry = name + ": ";
        if (!status) {
            entry += "gone";
        } else if (status->Kind == FileKind::SymbolicLink) {
            char target[PATH_MAX];
            // readlink does not add a terminating NUL, so the length comes from n, and a failed
            // call gives an empty target.
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            entry += "link -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
        } else if (status->Kind == FileKind::Regular) {
            entry += "file " + ReadBytes(path);
        } else if (status->Kind == FileKind::Folder) {
            entry += "folder";
        } else {
            // Every other kind is labelled fifo, because the only other entries these tests make
            // are FIFOs.
            entry += "fifo";
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

struct ReplacementCase {
    const char* name;
    std::function<void(const TempDir&)> make;  // what stands in the folder; "out" is the target
    ReplacementPolicy policy;
    Way way;
    // Listed in sorted order, because Snapshot sorts its entries.
    std::vector<std::string> after_commit;  // the folder once "new" was written and committed
};

class Replacements : public ::testing::TestWithParam<ReplacementCase> {};

const auto kNothing = [](const TempDir&) {};
const auto kFile = [](const TempDir& dir) { WriteBytes(dir.File("out"), "old"); };
// A hard link gives one file two names, so the test can tell a rewrite in place from a rename.
const auto kTwoNames = [](const TempDir& dir) {
    WriteBytes(dir.File("out"), "old");
    ::link(dir.File("out").c_str(), dir.File("second").c_str());
};
const auto kLinkToFile = [](const TempDir& dir) {
    WriteBytes(dir.File("target"), "old");
    ::symlink("target", dir.File("out").c_str());
};
// A dangling link, whose target does not exist until something creates it.
const auto kLinkToNothing = [](const TempDir& dir) {
    ::symlink("target", dir.File("out").c_str());
};
const auto kLinkChain = [](const TempDir& dir) {
    WriteBytes(dir.File("target"), "old");
    ::symlink("target", dir.File("middle").c_str());
    ::symlink("middle", dir.File("out").c_str());
};

// Each case runs twice. The first replacement is written to and then destroyed without Commit, and
// the folder must match its earlier snapshot. The second commits and must leave the listed result.
// The way must be the same both times, since the starting state is the same.
TEST_P(Replacements, TakeTheirWayAndLeaveTheFolderAsTheTableSays) {
    const ReplacementCase& c = GetParam();
    TempDir dir("replacement");
    c.make(dir);
    const std::vector<std::string> before = Snapshot(dir);
    const std::string target = dir.File("out");
    {
        FileReplacement given_up(target, c.policy);
        EXPECT_EQ(given_up.GetWay(), c.way);
        ASSERT_EQ(::write(given_up.Descriptor(), "new", 3), 3);
    }
    EXPECT_EQ(Snapshot(dir), before) << "a replacement given up leaves everything as it was";
    {
        FileReplacement replacement(target, c.policy);
        EXPECT_EQ(replacement.GetWay(), c.way);
        EXPECT_EQ(replacement.Target(), target);
        ASSERT_EQ(::write(replacement.Descriptor(), "new", 3), 3);
        replacement.Commit();
    }
    EXPECT_EQ(Snapshot(dir), c.after_commit);
}

// The table shows the split between the policies. Output follows links and writes where they lead,
// copying into a file with two names so that both names see the new bytes. Settings renames over
// the name itself, so links and other names keep the old file.
INSTANTIATE_TEST_SUITE_P(
    Table, Replacements,
    ::testing::Values(
        ReplacementCase{
            "OutputNew", kNothing, ReplacementPolicy::Output, Way::Rename, {"out: file new"}},
        ReplacementCase{
            "OutputOverAFile", kFile, ReplacementPolicy::Output, Way::Rename, {"out: file new"}},
        // The file keeps its identity, so its other name sees the new bytes too.
        ReplacementCase{"OutputIntoAFileOfTwoNames",
                        kTwoNames,
                        ReplacementPolicy::Output,
                        Way::Copy,
                        {"out: file new", "second: file new"}},
        ReplacementCase{"OutputWhereALinkLeads",
                        kLinkToFile,
                        ReplacementPolicy::Output,
                        Way::Rename,
                        {"out: link -> target", "target: file new"}},
        ReplacementCase{"OutputWhereAChainOfLinksLeads",
                        kLinkChain,
                        ReplacementPolicy::Output,
                        Way::Rename,
                        {"middle: link -> target", "out: link -> middle", "target: file new"}},
        // Made only at the commit: a failed run creates nothing where the link leads.
        ReplacementCase{"OutputWhereALinkToNothingLeads",
                        kLinkToNothing,
                        ReplacementPolicy::Output,
                        Way::Rename,
                        {"out: link -> target", "target: file new"}},
        ReplacementCase{
            "SettingsNew", kNothing, ReplacementPolicy::Settings, Way::Rename, {"out: file new"}},
        ReplacementCase{"SettingsOverAFile",
                        kFile,
                        ReplacementPolicy::Settings,
                        Way::Rename,
                        {"out: file new"}},
        // The other name keeps the old file.
        ReplacementCase{"SettingsOverAFileOfTwoNames",
                        kTwoNames,
                        ReplacementPolicy::Settings,
                        Way::Rename,
                        {"out: file new", "second: file old"}},
        // What the link led to is never opened or changed.
        ReplacementCase{"SettingsOverALink",
                        kLinkToFile,
                        ReplacementPolicy::Settings,
                        Way::Rename,
                        {"out: file new", "target: file old"}},
        ReplacementCase{"SettingsOverALinkToNothing",
                        kLinkToNothing,
                        ReplacementPolicy::Settings,
                        Way::Rename,
                        {"out: file new"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A FIFO is written as it is, under either policy's way for it; a reader is there first, so that
// opening it to write does not wait.
TEST(Replacements, AFifoIsWrittenDirectlyByAnOutput) {
    TempDir dir("replacement");
    const std::string fifo = dir.File("out");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The non-blocking reader is opened before the replacement, so opening the FIFO for writing
    // finds a reader and does not wait.
    const FileDescriptor reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    ASSERT_TRUE(reader.IsOpen());
    {
        FileReplacement replacement(fifo, ReplacementPolicy::Output);
        // A FIFO takes the direct way: it is written as it stands and never renamed.
        EXPECT_EQ(replacement.GetWay(), Way::Direct);
        ASSERT_EQ(::write(replacement.Descriptor(), "new", 3), 3);
        replacement.Commit();
    }
    // Zero-filled so the string ends after the 3 bytes read.
    char got[8] = {};
    EXPECT_EQ(::read(reader.Get(), got, sizeof got), 3);
    EXPECT_EQ(std::string(got), "new");
    EXPECT_EQ(Snapshot(dir), std::vector<std::string>{"out: fifo"});
}

TEST(Replacements, KeepTheOldPermissionBits) {
    TempDir dir("replacement");
    const std::string target = dir.File("out");
    WriteBytes(target, "old");
    ::chmod(target.c_str(), 0640);
    // Both policies run on the same path, so the second run replaces the file committed by the
    // first. Its mode must still read 0640 afterwards.
    for (const ReplacementPolicy policy :
         {ReplacementPolicy::Output, ReplacementPolicy::Settings}) {
        FileReplacement replacement(target, policy);
        replacement.Commit();
        EXPECT_EQ(StatusOfPath(target)->Mode, 0640u);
    }
}

// A target that must be refused, given by its name inside the folder, and the box text expected.
struct RefusalCase {
    const char* name;
    std::function<void(const TempDir&)> make;
    std::string target;  // in the folder
    std::string message;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

// Refused before anything changes: the error names the target.
TEST_P(Refusals, ChangeNothing) {
    const RefusalCase& c = GetParam();
    TempDir dir("replacement");
    c.make(dir);
    const std::vector<std::string> before = Snapshot(dir);
    for (const ReplacementPolicy policy :
         {ReplacementPolicy::Output, ReplacementPolicy::Settings}) {
        // If the constructor does not throw, the placeholder text stays and fails the comparison
        // below. Each policy must also leave the folder unchanged.
        std::string message = "not refused";
        try {
            FileReplacement replacement(dir.File(c.target), policy);
        } catch (const FileError& e) {
            message = ErrorBoxText(e.Message());
            EXPECT_EQ(e.Path(), dir.File(c.target));
        }
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(Snapshot(dir), before);
    }
}

// A folder as the target gives access denied. A missing folder, or a file used as a folder, gives
// an invalid filename, as ENOTDIR also maps to 3 in the error tests.
INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        RefusalCase{"AFolder", [](const TempDir& dir) { ::mkdir(dir.File("out").c_str(), 0755); },
                    "out", "File access denied."},
        RefusalCase{"AMissingFolder", kNothing, "missing/out", "Invalid filename."},
        RefusalCase{"AFileBelowAFile", kFile, "out/below", "Invalid filename."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Replacements, AFileAnotherProgramHoldsIsRefusedAsAnOutput) {
    TempDir dir("replacement");
    const std::string target = dir.File("out");
    WriteBytes(target, "old");
    // LockHolder keeps a hold on the target throughout, and the Output replacement must refuse
    // with code 32's text while leaving the old bytes in place.
    LockHolder holder(target);
    ASSERT_TRUE(holder.Held());
    std::string message = "not refused";
    try {
        FileReplacement replacement(target, ReplacementPolicy::Output);
    } catch (const FileError& e) {
        message = ErrorBoxText(e.Message());
    }
    EXPECT_EQ(message, "I/O error 32.");
    EXPECT_EQ(Snapshot(dir), std::vector<std::string>{"out: file old"});
}

}  // namespace
}  // namespace tessarin
