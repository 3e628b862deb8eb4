// tessarin-convert meeting failures of the system: full disks, locks held by other programs,
// files that are gone, refused access, and outputs that are the input under another name. Each
// case checks the exit status, the exact message and what the files hold afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "convert_program.h"
#include "program_test.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

using namespace tessarin::test;

// Lines of 20 columns, and what fields 1-20 make of them.
std::string ManyLines(int count) {
    // Each line is 20 columns plus CR LF, 22 bytes: ManyLines(150000) gives 3,300,000 bytes and
    // ManyLines(20000) gives 440,000.
    std::string text;
    for (int i = 0; i < count; ++i) text += "0123456789ABCDEFGHIJ\r\n";
    return text;
}

using FaultTest = ProgramTest;

// ---- Full disk ----

TEST_F(FaultTest, FullDeviceAsStandardOutput) {
    WriteBytes(Path("in.txt"), "abc\r\n");
    // /dev/full accepts the open but fails every write with ENOSPC, so standard output meets a
    // full disk without any mount. The input must come through unchanged.
    const Outcome result = Run({{"-f", "1-3", Path("in.txt")}, "", "/dev/full"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Failure("standard output", "No space left on device"));
    EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\r\n");
}

// The four blocks share one 1 MiB disk. Each block removes what it made so that the next starts
// from an empty disk, and the last one fills the disk on purpose.
TEST_F(FaultTest, FullDiskSaysNoSpaceLeftAndKeepsTheOldOutput) {
    std::string why;
    // Where no small filesystem can be mounted, the whole test is skipped rather than failed, with
    // why giving the reason.
    if (!MountSmallDisk("disk", "1m", why))
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << why << "): full-disk cases skipped";
    // Fields 1-20 keep all 20 columns, so the output is as big as the input, over three times the
    // 1,048,576 bytes of the disk, and the write must run out of room.
    const std::string input = ManyLines(150000);  // 3.3 MB of output for a 1 MiB disk
    WriteBytes(Path("in.txt"), input);
    const std::string out = Path("disk/out.txt");

    {
        SCOPED_TRACE("new output: nothing is left behind, the disk is free again");
        const Outcome result = Run({{"-f", "1-20", "-o", out, Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(out, "No space left on device"));
        // A failed run with no earlier output leaves nothing at all on the disk, not even a
        // partial or temporary file.
        EXPECT_TRUE(Entries(disk_).empty());
    }
    {
        SCOPED_TRACE("existing output: kept as it was");
        // An earlier output on the disk must survive the failed run byte for byte, neither
        // truncated nor replaced.
        WriteBytes(out, "old\r\n");
        const Outcome result = Run({{"-f", "1-20", "-o", out, Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(out, "No space left on device"));
        EXPECT_EQ(ReadBytes(out), "old\r\n");
        EXPECT_EQ(Entries(disk_), std::vector<std::string>{"out.txt"});
        // The file is removed so that the next block starts on an empty disk.
        fs::remove(out);
    }
    {
        SCOPED_TRACE("output through a link: replaced where it leads, the old file kept whole");
        WriteBytes(Path("disk/target.txt"), "old\r\n");
        // The link sits in the test folder and its target sits on the small disk. The error names
        // the link as it was given, not the target.
        fs::create_symlink(Path("disk/target.txt"), Path("link.txt"));
        const Outcome result = Run({{"-f", "1-20", "-o", Path("link.txt"), Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(Path("link.txt"), "No space left on device"));
        EXPECT_EQ(ReadBytes(Path("disk/target.txt")), "old\r\n");
        EXPECT_TRUE(fs::is_symlink(Path("link.txt")));
        // Only the target is left: no temporary file next to it remains after the failure.
        EXPECT_EQ(Entries(disk_), std::vector<std::string>{"target.txt"});
        fs::remove(Path("disk/target.txt"));
        fs::remove(Path("link.txt"));
    }
    {
        SCOPED_TRACE("a disk full before the start");
        {
            // The inner scope closes the stream before the run, so the filler is complete on disk
            // when the program starts.
            std::ofstream filler(Path("disk/filler"), std::ios::binary);
            const std::string block(64 << 10, 'x');
            // Writes 64 KiB blocks, at most 64 of them, and stops at the first failed write. At
            // most 16 blocks fit in 1 MiB, so the loop ends once the disk is full.
            for (int i = 0; i < 64 && filler.write(block.data(), block.size()); ++i) {
            }
        }
        // ASSERT stops here if the filler wrote nothing, so the case cannot quietly turn into a
        // test of an empty disk.
        ASSERT_GT(fs::file_size(Path("disk/filler")), 0u);
        const Outcome result = Run({{"-f", "1-20", "-o", out, Path("in.txt")}});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, Failure(out, "No space left on device"));
        EXPECT_EQ(Entries(disk_), std::vector<std::string>{"filler"});
    }
    // The input is checked once, after all four blocks have run.
    EXPECT_EQ(ReadBytes(Path("in.txt")), input);
}

// The old output as sha256sum sees it before and after each run, on a 1 MiB tmpfs that the run
// may fill. Mounted in a mount namespace of the run's own, so that it goes with the run: as
// root through `unshare -m`; as anyone else through `unshare -rm`, as root of a user namespace
// of the user's own, where the kernel allows one.
struct SmallDiskCase {
    // Shown through SCOPED_TRACE so that a failure names its case.
    const char* name;
    std::string setup;  // shell commands run once the old output is on the disk
    // Paths relative to the test folder, since the shell runs there; each one is passed to the
    // program in single quotes.
    std::vector<std::string> args;
    // The exit status expected in status.txt.
    int status;
    std::string err;                // "" when the run succeeds
    std::vector<std::string> disk;  // what the disk holds afterwards
    bool old_kept;                  // else the output holds the new bytes
};

// Each case runs a shell under unshare that mounts a tmpfs on disk, copies old.txt there as
// out.txt, applies the setup, records a checksum, runs the program and records its results. The
// results go to files in the test folder, which outlive the namespace and its mount, and they are
// read back afterwards.
TEST_F(FaultTest, FullDiskNeverCostsTheOldOutputWrittenInPlace) {
    std::string input, small_input, small_output;
    for (int i = 0; i < 150000; ++i) input += "0123456789ABCDEFGHIJ\r\n";  // 3.3 MB of output
    for (int i = 0; i < 50000; ++i) small_input += "abcdefg\n";
    // 50000 lines of 7 bytes make 350,000 bytes, below the at least 400,000 bytes of the old
    // output. That gap is what lets the last case succeed on a disk that was filled beforehand.
    for (int i = 0; i < 50000; ++i) small_output += "abcde\r\n";  // 350 kB: under the old
    WriteBytes(Path("in.txt"), input);
    WriteBytes(Path("small.txt"), small_input);
    std::string old;
    // Builds at least 400,000 bytes of varied numbers. The old output is then larger than
    // small_output, and its checksum differs from that of any new output.
    for (int i = 0; old.size() < 400000; ++i) old += std::to_string(i * 7919 % 100003) + ",";
    WriteBytes(Path("old.txt"), old);
    // The program runs from the test folder, so the message names link.txt by its relative name.
    const std::string full = Failure("link.txt", "No space left on device");
    // With -f 1-5 the output is 150000 × 7 = 1,050,000 bytes, more than the whole disk, so the
    // three failing cases cannot fit. The hard link other.txt gives the old file a second name
    // that an in-place write has to keep. In the last case, head tries to write 2 MB into the
    // remaining room and `; true` ignores its failure.
    const std::vector<SmallDiskCase> cases = {
        {"a link from a roomier folder, replaced where it leads",
         "ln -s disk/out.txt link.txt",
         {"-f", "1-20", "-o", "link.txt", "in.txt"},
         1,
         full,
         {"out.txt"},
         true},
        {"a link to a file of two names, too big for the room left",
         "ln disk/out.txt disk/other.txt && ln -s disk/out.txt link.txt",
         {"-f", "1-5", "-o", "link.txt", "in.txt"},
         1,
         full,
         {"other.txt", "out.txt"},
         true},
        {"a file of two names on the disk itself",
         "ln disk/out.txt disk/other.txt",
         {"-f", "1-5", "-o", "disk/out.txt", "in.txt"},
         1,
         Failure("disk/out.txt", "No space left on device"),
         {"other.txt", "out.txt"},
         true},
        {"a shorter output on a full disk fits in the old one's room",
         "ln disk/out.txt disk/other.txt && ln -s disk/out.txt link.txt && "
         "(head -c 2000000 /dev/zero > disk/filler 2>/dev/null; true)",
         {"-f", "1-5", "-o", "link.txt", "small.txt"},
         0,
         "",
         {"filler", "other.txt", "out.txt"},
         false},
    };
    // Chooses between the two unshare forms described above the struct.
    const bool root = ::geteuid() == 0;
    for (const SmallDiskCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string args;
        // Each argument is wrapped in single quotes. None of them contains a quote, so the shell
        // passes them unchanged.
        for (const std::string& arg : c.args) args += " '" + arg + "'";
        // Exits 99 if the mount fails and 98 if the copy or setup fails. When sh -c is given
        // arguments after the script, the first of them becomes $0, so kProgram is the program
        // that runs. The program's own status goes into status.txt, and the closing if leaves the
        // shell's status at 0 once the mount and setup have worked. link.state gets "kept" only if
        // link.txt is still a link or absent.
        const std::string script =
            "mount -t tmpfs -o size=1m tmpfs disk || exit 99\n"
            "cp old.txt disk/out.txt && " +
            c.setup +
            " || exit 98\n"
            "sha256sum < disk/out.txt > before.sum\n"
            "\"$0\"" +
            args +
            " 2> err.txt; echo $? > status.txt\n"
            "sha256sum < disk/out.txt > after.sum\n"
            "cp disk/out.txt after.txt\n"
            "ls -A disk > entries.txt\n"
            "if [ -L link.txt ] || [ ! -e link.txt ]; then echo kept > link.state; fi\n";
        // The previous case's mount went away with its namespace, so disk is an ordinary folder
        // here, and it is cleared together with the previous link.
        fs::remove_all(Path("disk"));
        fs::remove(Path("link.txt"));
        fs::create_directory(Path("disk"));
        // kProgram follows the script and becomes $0 inside it.
        Launch launch({root ? "-m" : "-rm", "sh", "-c", script, kProgram});
        launch.program = "/usr/bin/unshare";
        // The relative paths in the script and the arguments resolve against this folder.
        launch.cwd = dir_.Path();
        const Outcome shell = Run(launch);
        // Any nonzero shell status, 99 or 98 among them, means the environment could not be set
        // up, so the test is skipped.
        if (shell.status != 0)
            GTEST_SKIP() << "no 1 MiB tmpfs of a mount namespace of our own here (" << shell.err
                         << "): the full-disk cases are skipped";
        EXPECT_EQ(ReadBytes(Path("status.txt")), std::to_string(c.status) + "\n");
        EXPECT_EQ(ReadBytes(Path("err.txt")), c.err);
        const std::string before = ReadBytes(Path("before.sum"));
        // sha256sum reading standard input prints 64 hex digits, two spaces, "-" and a newline: 68
        // bytes. A missing or short checksum stops the case here.
        ASSERT_EQ(before.size(), 68u) << before;  // 64 hex digits, "  -", a new line
        if (c.old_kept) {
            EXPECT_EQ(ReadBytes(Path("after.sum")), before);
            EXPECT_EQ(ReadBytes(Path("after.txt")), old);
        } else {
            const std::string after = ReadBytes(Path("after.txt"));
            // Only the size is printed on a mismatch, to keep hundreds of kilobytes out of the
            // message.
            EXPECT_TRUE(after == small_output) << "the new output, of " << after.size() << " bytes";
        }
        std::string disk;
        // ls -A writing to a file prints one name per line, sorted, so c.disk is listed in
        // alphabetical order.
        for (const std::string& name : c.disk) disk += name + "\n";
        EXPECT_EQ(ReadBytes(Path("entries.txt")), disk) << "no file of ours is left there";
        EXPECT_EQ(ReadBytes(Path("link.state")), "kept\n") << "a link stays a link";
        EXPECT_EQ(ReadBytes(Path("in.txt")), input);
    }
}

// ---- Files held by another program ----

TEST_F(FaultTest, LockedFilesThatAreNotNamedInputOrOutput) {
    // Each case holds a lock on one file for the length of the run through a LockHolder scoped to
    // the loop body. It expects exit 1 with the EAGAIN message and every file unchanged.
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
        // Without the lock the case would prove nothing, so it stops here.
        ASSERT_TRUE(holder.Held());
        const Outcome result = Run(c.run);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\r\n");
        EXPECT_EQ(ReadBytes(Path("fields.txt")), "1-2\r\n");
        // No new entry, such as a temporary output, may appear in the folder.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"fields.txt", "in.txt", "out.txt"}));
    }
}

// ---- Files that are gone, paths that lead nowhere ----

TEST_F(FaultTest, VanishedFilesAndBrokenPaths) {
    WriteBytes(Path("in.txt"), "abc\r\n");
    WriteBytes(Path("out.txt"), "old\r\n");
    WriteBytes(Path("gone.txt"), "x\r\n");
    // A link made first and its target removed afterwards gives a dangling link.
    fs::create_symlink(Path("gone.txt"), Path("dangling.txt"));
    fs::remove(Path("gone.txt"));  // the link's file vanished before the program started
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string err;
    };
    // in.txt is a regular file, so any path through it fails with ENOTDIR, "Not a directory".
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
        const Outcome result = Run({c.args});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        // A failed run writes nothing to standard output.
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("in.txt")), "abc\r\n");
        // gone.txt stays absent and the dangling link stays in place whatever the case.
        EXPECT_EQ(Entries(), (std::vector<std::string>{"dangling.txt", "in.txt", "out.txt"}));
    }
}

// A link to no file as OUTPUT: its file is made where it leads once the conversion has
// succeeded, and a run that fails, for any reason, leaves no file there.
TEST_F(FaultTest, LinkToNoFileGetsItsFileOnlyWhenTheRunSucceeds) {
    // When Unavailable() is not empty, it holds the reason unprivileged runs cannot be made here.
    const UnprivilegedRunner unprivileged(kProgram);
    // With -f 1-20 each 22-byte line is kept whole, so 440,000 bytes are written, more than the
    // 300,000-byte limit below. With -f 1-5 the output is 140,000 bytes.
    WriteBytes(Path("in.txt"), ManyLines(20000));
    WriteBytes(Path("bad-fields.txt"), "1-5\r\nabc\r\n");
    fs::create_directory(Path("ro"));
    // No write bit for anyone, so only a privileged user could create ro/nologin.
    fs::permissions(Path("ro"), fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    // link.txt points straight at nologin; relative.txt leads there through chain.txt by a
    // relative name; ro-link.txt points into the read-only folder. None of their targets exists
    // yet.
    fs::create_symlink(Path("nologin"), Path("link.txt"));
    fs::create_symlink("chain.txt", Path("relative.txt"));
    fs::create_symlink(Path("ro/nologin"), Path("ro-link.txt"));
    fs::create_symlink(Path("nologin"), Path("chain.txt"));
    struct Case {
        const char* name;
        Launch run;
        bool unprivileged;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"a missing input",
         {{"-f", "1-5", "-o", Path("link.txt"), Path("none.txt")}},
         false,
         1,
         Failure(Path("none.txt"), "No such file or directory")},
        {"a field list with a problem",
         {{"-F", Path("bad-fields.txt"), "-o", Path("relative.txt"), Path("in.txt")}},
         false,
         2,
         Problem("Problem on line 2: abc")},
        {"a write that fails part-way",
         [&] {
             Launch run({"-f", "1-20", "-o", Path("link.txt"), Path("in.txt")});
             // "File too large" is the system's message for a write past the file size limit,
             // which here falls part-way through the output.
             run.file_size_limit = 300000;
             return run;
         }(),
         false, 1, Failure(Path("link.txt"), "File too large")},
        {"a folder the user cannot write",
         {{"-f", "1-5", "-o", Path("ro-link.txt"), Path("in.txt")}},
         true,
         1,
         Failure(Path("ro-link.txt"), "Permission denied")},
    };
    // The listing before any case. Each failed run must leave it the same, so nologin is never
    // created.
    const std::vector<std::string> entries = Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An unprivileged case that cannot run is reported and skipped, and the other cases still
        // run.
        if (c.unprivileged && !unprivileged.Unavailable().empty()) {
            std::cout << "skipped: " << c.name << ": " << unprivileged.Unavailable() << "\n";
            continue;
        }
        const Outcome result = Run(c.unprivileged ? unprivileged.Prepare(c.run) : c.run);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(Entries(), entries);
        // Nothing may be created inside ro, not even a temporary file.
        EXPECT_TRUE(fs::is_empty(Path("ro")));
    }
    // Made through a chain of links, relative or not, which all stay links.
    for (const std::string link : {"relative.txt", "link.txt"}) {
        SCOPED_TRACE(link);
        const Outcome result = Run({{"-f", "1-5", "-o", Path(link), Path("in.txt")}});
        EXPECT_EQ(result.status, 0) << result.err;
        // 5 kept columns plus CR LF make 7 bytes per line: 7 × 20000 = 140,000.
        EXPECT_EQ(ReadBytes(Path("nologin")).size(), 7u * 20000);
        EXPECT_TRUE(fs::is_symlink(Path("relative.txt")) && fs::is_symlink(Path("chain.txt")) &&
                    fs::is_symlink(Path("link.txt")));
        fs::remove(Path("nologin"));
    }
}

// ---- Access refused to an unprivileged user ----

TEST_F(FaultTest, AccessRefusedToAnUnprivilegedUser) {
    // Every case here needs an unprivileged run, so the whole test is skipped when none can be
    // made.
    const UnprivilegedRunner unprivileged(kProgram);
    if (!unprivileged.Unavailable().empty())
        GTEST_SKIP() << unprivileged.Unavailable();
    const fs::perms readable =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    // No read bit for anyone, so the unprivileged user cannot open these files for reading.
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
    // out.txt is open to all, so each refusal must come from the file under test and not from the
    // output.
    fs::permissions(Path("out.txt"), fs::perms::all);
    // The target is read-only and an output through the link is written in place, so opening it is
    // refused.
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
        const Outcome result = Run(unprivileged.Prepare(Launch(c.args)));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(ReadBytes(Path("out.txt")), "old\r\n");
        EXPECT_EQ(ReadBytes(Path("ro-target.txt")), "old\r\n");
        // Unreadable to the test as well, when it is not root.
        EXPECT_EQ(fs::file_size(Path("secret.txt")), 5u);
        // The listing is unchanged: no temporary output is left after a refusal.
        EXPECT_EQ(Entries(), entries);
    }
}

// ---- The output is the input under another name ----

TEST_F(FaultTest, OutputThatIsTheInputUnderAnotherNameIsRefused) {
    // Every case names d.txt twice by different routes and expects status 2 with kSameFile,
    // without d.txt being touched.
    const std::string data = "ABCDE12345\r\nsecond line\r\n";
    fs::create_directory(Path("sub"));
    fs::create_directory(Path("other"));
    const std::string d = Path("sub/d.txt");
    WriteBytes(d, data);
    // The aliases are a linked folder, a chain of two absolute links, a relative link inside sub,
    // and a hard link in another folder.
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
        const Outcome result = Run(c.run);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, kSameFile);
        EXPECT_EQ(ReadBytes(d), data);
        // sub keeps exactly its two entries, so no temporary file was made next to d before the
        // refusal.
        EXPECT_EQ(Entries(Path("sub")), (std::vector<std::string>{"d.txt", "relative-link.txt"}));
        EXPECT_EQ(Entries(Path("other")), std::vector<std::string>{"hard.txt"});
    }
}

}  // namespace
