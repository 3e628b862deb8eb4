// tessarin-convert meeting failures of the system: full disks, locks held by other programs,
// files that are gone, refused access, and outputs that are the input under another name. Each
// case checks the exit status, the exact message and what the files hold afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert_program.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using namespace tessarin::test;

// Lines of 20 columns, and what fields 1-20 make of them.
std::string ManyLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "0123456789ABCDEFGHIJ\r\n";
    return text;
}

class FaultTest : public ::testing::Test {
  protected:
    // Reachable by the unprivileged user, so that only the file under test refuses it.
    void SetUp() override { fs::permissions(dir_.Path(), fs::perms::all); }
    void TearDown() override {
        if (!disk_.empty())
            ::umount2(disk_.c_str(), MNT_DETACH);
    }

    std::string Path(const std::string& name) const { return dir_.File(name); }

    // A small tmpfs of its own under the test's folder; false where mounting is refused.
    bool MountSmallDisk(const std::string& name, const char* size, std::string& why) {
        const std::string path = Path(name);
        fs::create_directory(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0,
                    (std::string("mode=0777,size=") + size).c_str()) != 0) {
            why = std::strerror(errno);
            return false;
        }
        disk_ = path;
        return true;
    }

    // Names in a folder, sorted: a temporary file left behind shows here.
    static std::vector<std::string> Entries(const std::string& folder) {
        return SortedEntries(folder);
    }
    std::vector<std::string> Entries() const { return EntriesWithoutCaptures(dir_.Path()); }

    Outcome Start(const Launch& run) const {
        return tessarin::test::Run(run, kProgram, dir_.Path());
    }

    TempDir dir_{"fault"};
    std::string disk_;
};

// ---- Full disk ----

TEST_F(FaultTest, FullDeviceAsStandardOutput) {
    WriteBytes(Path("in.txt"), "abc\r\n");
    const Outcome result = Start({{"-f", "1-3", Path("in.txt")}, "", "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Failure("standard output", "No space left on device"));
    EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\r\n");
}

TEST_F(FaultTest, FullDiskSaysNoSpaceLeftAndKeepsWhatReachedIt) {
    std::string why;
    if (!MountSmallDisk("disk", "1m", why))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << why << "): full-disk cases skipped";
    const std::string input = ManyLines(150000);  // 3.3 MB of output for a 1 MiB disk
    WriteBytes(Path("in.txt"), input);
    const std::string out = Path("disk/out.txt");

    {
        SCOPED_TRACE("new output: nothing is left behind, the disk is free again");
        const Outcome result = Start({{"-f", "1-20", "-o", out, Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(out, "No space left on device"));
        EXPECT_TRUE(Entries(disk_).empty());
    }
    {
        SCOPED_TRACE("existing output: kept as it was");
        WriteBytes(out, "old\r\n");
        const Outcome result = Start({{"-f", "1-20", "-o", out, Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(out, "No space left on device"));
        EXPECT_EQ(ReadBytes(out), "old\r\n");
        EXPECT_EQ(Entries(disk_), std::vector<std::string>{"out.txt"});
        fs::remove(out);
    }
    {
        SCOPED_TRACE(
            "output written in place through a link: the lines that reached the disk stay");
        WriteBytes(Path("disk/target.txt"), "old\r\n");
        fs::create_symlink(Path("disk/target.txt"), Path("link.txt"));
        const Outcome result = Start({{"-f", "1-20", "-o", Path("link.txt"), Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(Path("link.txt"), "No space left on device"));
        const std::string kept = ReadBytes(Path("disk/target.txt"));
        EXPECT_GT(kept.size(), 500000u);
        EXPECT_LT(kept.size(), input.size());
        EXPECT_EQ(kept, input.substr(0, kept.size())) << "a prefix of the output";
        fs::remove(Path("disk/target.txt"));
        fs::remove(Path("link.txt"));
    }
    {
        SCOPED_TRACE("a disk full before the start");
        {
            std::ofstream filler(Path("disk/filler"), std::ios::binary);
            const std::string block(64 << 10, 'x');
            for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
            }
        }
        ASSERT_GT(fs::file_size(Path("disk/filler")), 0u);
        const Outcome result = Start({{"-f", "1-20", "-o", out, Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(out, "No space left on device"));
        EXPECT_EQ(Entries(disk_), std::vector<std::string>{"filler"});
    }
    EXPECT_EQ(ReadBytes(Path("in.txt")), input);
}

// ---- Files held by another program ----

TEST_F(FaultTest, LockedFilesThatAreNotNamedInputOrOutput) {
    WriteBytes(Path("in.txt"), "abc\r\n");
    WriteBytes(Path("fields.txt"), "1-2\r\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    struct Case {
        const char* name;
        std::string locked;
        Launch run;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"field file",
         Path("fields.txt"),
         {{"-F", Path("fields.txt"), "-o", Path("out.txt"), Path("in.txt")}},
         Failure(Path("fields.txt"), "Resource temporarily unavailable")},
        {"input given as standard input",
         Path("in.txt"),
         {{"-f", "1-2", "-o", Path("out.txt")}, Path("in.txt")},
         Failure("standard input", "Resource temporarily unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockHolder holder(c.locked);
        ASSERT_TRUE(holder.Held());
        const Outcome result = Start(c.run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\r\n");
        EXPECT_EQ(ReadBytes(Path("fields.txt")), "1-2\r\n");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"fields.txt", "in.txt", "out.txt"}));
    }
}

// ---- Files that are gone, paths that lead nowhere ----

TEST_F(FaultTest, VanishedFilesAndBrokenPaths) {
    WriteBytes(Path("in.txt"), "abc\r\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    WriteBytes(Path("gone.txt"), "x\r\n");
    fs::create_symlink(Path("gone.txt"), Path("dangling.txt"));
    fs::remove(Path("gone.txt"));  // the link's file vanished before the program started
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::string file_as_folder = Path("in.txt") + "/x.txt";
    const std::vector<Case> cases = {
        {"input behind a dangling link",
         {"-f", "1", "-o", Path("out.txt"), Path("dangling.txt")},
         Failure(Path("dangling.txt"), "No such file or directory")},
        {"field file behind a dangling link",
         {"-F", Path("dangling.txt"), "-o", Path("out.txt"), Path("in.txt")},
         Failure(Path("dangling.txt"), "No such file or directory")},
        {"field file through a missing folder",
         {"-F", Path("no/fields.txt"), "-o", Path("out.txt"), Path("in.txt")},
         Failure(Path("no/fields.txt"), "No such file or directory")},
        {"input through a file used as a folder",
         {"-f", "1", "-o", Path("out.txt"), file_as_folder},
         Failure(file_as_folder, "Not a directory")},
        {"output through a file used as a folder",
         {"-f", "1", "-o", file_as_folder, Path("in.txt")},
         Failure(file_as_folder, "Not a directory")},
        {"output through a missing folder, two deep",
         {"-f", "1", "-o", Path("no/no/out.txt"), Path("in.txt")},
         Failure(Path("no/no/out.txt"), "No such file or directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = Start({c.args});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\r\n");
        EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling.txt", "in.txt", "out.txt"}));
    }
}

// ---- Access refused to an unprivileged user ----

TEST_F(FaultTest, AccessRefusedToAnUnprivilegedUser) {
    const UnprivilegedRunner unprivileged(kProgram);
    if (!unprivileged.Unavailable().empty())
        GTEST_SKIP() << unprivileged.Unavailable();
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms writable_only = fs::perms::owner_write | fs::perms::others_write;
    WriteBytes(Path("in.txt"), "abc\r\n");
    WriteBytes(Path("secret.txt"), "abc\r\n");
    WriteBytes(Path("fields.txt"), "1-2\r\n");
    WriteBytes(Path("secret-fields.txt"), "1-2\r\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    WriteBytes(Path("ro-target.txt"), "old\r\n");
    fs::create_symlink(Path("ro-target.txt"), Path("ro-link.txt"));
    fs::permissions(Path("in.txt"), readable);
    fs::permissions(Path("fields.txt"), readable);
    fs::permissions(Path("secret.txt"), writable_only);
    fs::permissions(Path("secret-fields.txt"), writable_only);
    fs::permissions(Path("out.txt"), fs::perms::all);
    fs::permissions(Path("ro-target.txt"), readable);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"unreadable input",
         {"-f", "1", "-o", Path("out.txt"), Path("secret.txt")},
         Failure(Path("secret.txt"), "Permission denied")},
        {"unreadable field file",
         {"-F", Path("secret-fields.txt"), "-o", Path("out.txt"), Path("in.txt")},
         Failure(Path("secret-fields.txt"), "Permission denied")},
        {"read-only file behind a link, written in place",
         {"-f", "1", "-o", Path("ro-link.txt"), Path("in.txt")},
         Failure(Path("ro-link.txt"), "Permission denied")},
    };
    const std::vector<std::string> entries = Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = Start(unprivileged.Prepare(Launch(c.args)));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("ro-target.txt")), "old\r\n");
        // Unreadable to the test as well, when it is not root.
        EXPECT_EQ(fs::file_size(Path("secret.txt")), 5u);
        EXPECT_EQ(Entries(), entries);
    }
}

// ---- The output is the input under another name ----

TEST_F(FaultTest, OutputThatIsTheInputUnderAnotherNameIsRefused) {
    const std::string data = "ABCDE12345\r\nsecond line\r\n";
    fs::create_directory(Path("sub"));
    fs::create_directory(Path("other"));
    const std::string d = Path("sub/d.txt");
    WriteBytes(d, data);
    fs::create_symlink(Path("sub"), Path("sub-link"));
    fs::create_symlink(d, Path("link1.txt"));
    fs::create_symlink(Path("link1.txt"), Path("link2.txt"));
    fs::create_symlink("d.txt", Path("sub/relative-link.txt"));
    fs::create_hard_link(d, Path("other/hard.txt"));
    struct Case {
        const char* name;
        Launch run;
    };
    const std::vector<Case> cases = {
        {"output through a linked folder", {{"-f", "1-5", "-o", Path("sub-link/d.txt"), d}}},
        {"output by a path with . and ..", {{"-f", "1-5", "-o", Path("other/../sub/./d.txt"), d}}},
        {"output through a chain of links", {{"-f", "1-5", "-o", Path("link2.txt"), d}}},
        {"output through a relative link", {{"-f", "1-5", "-o", Path("sub/relative-link.txt"), d}}},
        {"input through a link, output the file itself",
         {{"-f", "1-5", "-o", d, Path("link2.txt")}}},
        {"output a hard link in another folder", {{"-f", "1-5", "-o", Path("other/hard.txt"), d}}},
        {"input a hard link, output by a linked folder",
         {{"-f", "1-5", "-o", Path("sub-link/d.txt"), Path("other/hard.txt")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome result = Start(c.run);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, kSameFile);
        EXPECT_EQ(ReadBytes(d), data);
        EXPECT_EQ(Entries(Path("sub")), (std::vector<std::string>{"d.txt", "relative-link.txt"}));
        EXPECT_EQ(Entries(Path("other")), std::vector<std::string>{"hard.txt"});
    }
}

}  // namespace
