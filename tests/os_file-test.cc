// The platform layer for files: descriptors, the retry of interrupted calls, the write of a whole
// block, the status query and what is built on it, opening with locks, the start-up set-up.
#include "os_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "file_error.h"
#include "test_support.h"

namespace tessarin {
namespace {

using namespace std::string_literals;
using namespace test;

TEST(FileDescriptors, ClosedOnceByTheirLastOwner) {
    // /dev/null supplies a real descriptor number whose closing can be watched.
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(raw, 0);
    {
        FileDescriptor first(raw);
        // Moving hands the number over and leaves the source not open, so only one owner will
        // close it.
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.IsOpen());
        EXPECT_EQ(second.Get(), raw);
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), raw);
        // F_GETFD changes nothing on the descriptor and fails only when the number is not open.
        EXPECT_NE(::fcntl(raw, F_GETFD), -1) << "still open while owned";
    }
    // `third` closed the number on leaving its scope; `first` and `second` had been emptied by the
    // moves and closed nothing.
    EXPECT_EQ(::fcntl(raw, F_GETFD), -1) << "closed when its owner went";
    EXPECT_EQ(errno, EBADF);
}

TEST(FileDescriptors, ReleasedOnesAreTheCallersAndAFailedCloseIsReported) {
    const int raw = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    FileDescriptor owner(raw);
    // Release returns the number and gives up ownership, so closing it becomes the caller's job,
    // as the close below shows.
    EXPECT_EQ(owner.Release(), raw);
    EXPECT_FALSE(owner.IsOpen());
    // Close on an owner that holds nothing is a no-op and throws nothing.
    EXPECT_NO_THROW(owner.Close("none")) << "nothing to close";
    ::close(raw);
    // Wraps the number already closed above, so its Close reaches the system and fails.
    FileDescriptor stale(raw);  // already closed behind its back
    try {
        stale.Close("stale");
        ADD_FAILURE() << "closing a closed descriptor must fail";
    } catch (const FileError& e) {
        // The failed close becomes a FileError with the invalid-handle code and the name given to
        // Close as its path.
        EXPECT_EQ(e.Code(), error_code::kIoErrorInvalidHandle);
        EXPECT_EQ(e.Path(), "stale");
    }
    // The owner counts as not open even though the close failed.
    EXPECT_FALSE(stale.IsOpen());
}

// One row: the return value and errno of each call in turn, the result RetryOnInterrupt must give,
// and how many calls it must make.
struct RetryCase {
    const char* name;
    std::vector<std::pair<int, int>> results;  // what each call returns, with its errno
    int returned;
    int calls;
};

class Retries : public ::testing::TestWithParam<RetryCase> {};

TEST_P(Retries, RepeatOnlyInterruptedCalls) {
    const RetryCase& c = GetParam();
    int calls = 0;
    const int result = RetryOnInterrupt([&] {
        // Pairs are read in order, one per call; the index is not checked, so a row must list a
        // pair for every call it expects.
        const auto [value, err] = c.results[static_cast<size_t>(calls++)];
        // errno is set before returning, as a system call does; the last row shows that a success
        // is not retried even with EINTR left in errno.
        errno = err;
        return value;
    });
    EXPECT_EQ(result, c.returned);
    EXPECT_EQ(calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Retries,
    ::testing::Values(
        RetryCase{"SuccessAtOnce", {{5, 0}}, 5, 1},
        RetryCase{"InterruptedTwiceThenDone", {{-1, EINTR}, {-1, EINTR}, {0, 0}}, 0, 3},
        RetryCase{"OtherFailuresAreGiven", {{-1, EIO}}, -1, 1},
        RetryCase{"InterruptedThenFailed", {{-1, EINTR}, {-1, ENOSPC}}, -1, 2},
        // A result of -1 alone is no failure where errno says nothing went wrong.
        RetryCase{"EintrLeftOverFromBeforeIsNotLookedAtOnSuccess", {{3, EINTR}}, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The writes of WriteAll: each takes at most `chunk` bytes; the call numbered `fail_at` (from 0)
// fails with `err` (0: takes nothing), and every third call is interrupted first.
struct WriteScript {
    size_t chunk = 0;
    // -1 matches no call number, so no call fails.
    int fail_at = -1;
    int err = 0;
    bool interrupt = false;
};
class ScriptedSink : public ByteSink {
  public:
    explicit ScriptedSink(const WriteScript& script) : script_(script) {}
    ssize_t Write(const void* buf, size_t count) override {
        const int call = calls_++;
        // Calls 1, 4, 7 and so on are interrupted; they still count as calls, so fail_at numbers
        // them too.
        if (script_.interrupt && call % 3 == 1) {
            errno = EINTR;
            return -1;
        }
        if (call == script_.fail_at) {
            // A write that returns 0 with no error: the rows below expect WriteAll to report it
            // with the same code as ENOSPC, 112.
            if (script_.err == 0)
                return 0;
            errno = script_.err;
            return -1;
        }
        // Takes the smaller of what is offered and the chunk, so ten bytes with a chunk of 3 go as
        // 3, 3, 3 and 1.
        const size_t n = std::min(count, script_.chunk);
        taken_.append(static_cast<const char*>(buf), n);
        return static_cast<ssize_t>(n);
    }
    int Calls() const { return calls_; }
    const std::string& Taken() const { return taken_; }

  private:
    WriteScript script_;
    int calls_ = 0;
    std::string taken_;
};

struct WriteAllCase {
    const char* name;
    WriteScript script;
    std::string taken;  // what reached the file
    int32_t code;       // 0: no error
};

class WholeWrites : public ::testing::TestWithParam<WriteAllCase> {};

TEST_P(WholeWrites, TakeEveryByteOrReportWhatStopped) {
    const WriteAllCase& c = GetParam();
    ScriptedSink sink(c.script);
    // Stays 0 when WriteAll returns normally, which matches the rows with no error.
    int32_t code = 0;
    try {
        // Always the ten bytes "abcdefghij", so a row's `taken` shows how far the writes got
        // before they stopped.
        WriteAll(sink, "abcdefghij", 10, "the output");
    } catch (const FileError& e) {
        code = e.Code();
        EXPECT_EQ(e.Path(), "the output");
    }
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(sink.Taken(), c.taken);
}

// With chunk 4 and interruptions, call 0 takes "abcd", call 1 is interrupted and repeated, call 2
// takes "efgh" and call 3 takes "ij". With chunk 3 and EIO at call 2, calls 0 and 1 leave "abcdef"
// in the file before the error.
INSTANTIATE_TEST_SUITE_P(
    Table, WholeWrites,
    ::testing::Values(
        WriteAllCase{"AtOnce", {10}, "abcdefghij", 0},
        WriteAllCase{"ThreeBytesAWrite", {3}, "abcdefghij", 0},
        WriteAllCase{"InterruptedWritesAreRepeated", {4, -1, 0, true}, "abcdefghij", 0},
        WriteAllCase{"AWriteThatTakesNothingIsAFullDisk", {4, 1, 0}, "abcd", 112},
        WriteAllCase{"DeviceErrorKeepsWhatReachedTheFile", {3, 2, EIO}, "abcdef", 1117},
        WriteAllCase{"FullAtTheFirstWrite", {3, 0, ENOSPC}, "", 112}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WholeWrites, NothingToWriteMakesNoCall) {
    ScriptedSink sink({});
    // With no bytes to write, WriteAll makes no Write at all, so the sink's chunk of zero never
    // comes into play.
    WriteAll(sink, "", 0, "x");
    EXPECT_EQ(sink.Calls(), 0);
}

// Turns a status into a word that the rows can name: "nothing" when there is no status, "?" only
// for a kind outside the four handled.
std::string Kind(const std::optional<FileStatus>& status) {
    if (!status)
        return "nothing";
    switch (status->Kind) {
        case FileKind::Regular:
            return "regular";
        case FileKind::Folder:
            return "folder";
        case FileKind::SymbolicLink:
            return "link";
        case FileKind::Other:
            return "other";
    }
    return "?";
}

TEST(FileStatuses, TellWhatStandsAtAPath) {
    TempDir dir;
    // Builds one of each kind; "f" gets mode 04640, the set-user-ID bit on top of rw-r-----, and a
    // second hard-linked name, "second", which gives it two links.
    WriteBytes(dir.File("f"), "12345");
    ::chmod(dir.File("f").c_str(), 04640);
    ::mkdir(dir.File("d").c_str(), 0755);
    ::mkfifo(dir.File("fifo").c_str(), 0600);
    ::symlink(dir.File("f").c_str(), dir.File("link").c_str());
    ::symlink(dir.File("absent").c_str(), dir.File("dangling").c_str());
    ::link(dir.File("f").c_str(), dir.File("second").c_str());
    // Folders, FIFOs and devices all expect size 0, and so does a link looked at itself, where
    // LinkFollow::Refuse reports the link and not its target.
    const struct {
        const char* name;
        std::string path;
        LinkFollow follow;
        std::string kind;
        int64_t size;
    } cases[] = {
        {"a regular file", dir.File("f"), LinkFollow::Follow, "regular", 5},
        {"a folder, whose size counts as none", dir.File("d"), LinkFollow::Follow, "folder", 0},
        {"a FIFO", dir.File("fifo"), LinkFollow::Follow, "other", 0},
        {"a device", "/dev/null", LinkFollow::Follow, "other", 0},
        {"a link followed", dir.File("link"), LinkFollow::Follow, "regular", 5},
        {"a link itself", dir.File("link"), LinkFollow::Refuse, "link", 0},
        {"a dangling link followed", dir.File("dangling"), LinkFollow::Follow, "nothing", 0},
        {"a dangling link itself", dir.File("dangling"), LinkFollow::Refuse, "link", 0},
        {"nothing there", dir.File("absent"), LinkFollow::Follow, "nothing", 0},
        {"the empty path", "", LinkFollow::Follow, "nothing", 0},
        {"a path holding a NUL", dir.File("f\0x"s), LinkFollow::Follow, "nothing", 0},
    };
    for (const auto& c : cases) {
        // No status is expected for a missing target, an empty path or a path holding a NUL byte;
        // a dangling link has one only when not followed.
        const std::optional<FileStatus> status = StatusOfPath(c.path, c.follow);
        EXPECT_EQ(Kind(status), c.kind) << c.name;
        if (status) {
            // Sizes are compared only for rows that have a status.
            EXPECT_EQ(status->Size, c.size) << c.name;
        }
    }
    const FileStatus file = *StatusOfPath(dir.File("f"));
    // The mode keeps the permission and set-ID bits only, so 04640 comes back without the bits of
    // the file type.
    EXPECT_EQ(file.Mode, 04640u) << "permission and set-ID bits, no file type";
    EXPECT_EQ(file.Owner, ::geteuid());
    EXPECT_EQ(file.Links, 2u);
    // Identity names the file, not the path: a hard link and a followed symbolic link share it,
    // and StatusOfPath with no second argument follows the link.
    EXPECT_EQ(StatusOfPath(dir.File("second"))->Identity, file.Identity) << "one file, two names";
    EXPECT_EQ(StatusOfPath(dir.File("link"))->Identity, file.Identity);
    EXPECT_NE(StatusOfPath(dir.File("d"))->Identity, file.Identity);
}

TEST(FileStatuses, OfADescriptorMatchTheirPath) {
    TempDir dir;
    WriteBytes(dir.File("f"), "abc");
    const FileDescriptor fd(::open(dir.File("f").c_str(), O_RDONLY | O_CLOEXEC));
    const std::optional<FileStatus> status = StatusOfDescriptor(fd.Get());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->Identity, StatusOfPath(dir.File("f"))->Identity);
    EXPECT_EQ(status->Size, 3);
    EXPECT_TRUE(IsRegular(status));
    // IdentityOf and IsRegular take the optional as it is, answering empty and false when there is
    // no status.
    EXPECT_EQ(IdentityOf(status), status->Identity);
    // With no name, a descriptor that is not open gives no status; with a name, as below, the call
    // throws a FileError carrying that name as its path.
    EXPECT_FALSE(StatusOfDescriptor(-1));
    EXPECT_FALSE(IdentityOf(std::nullopt));
    EXPECT_FALSE(IsRegular(std::nullopt));
    try {
        StatusOfDescriptor(-1, "standard input");
        ADD_FAILURE() << "a descriptor not open has no status";
    } catch (const FileError& e) {
        EXPECT_EQ(e.Code(), error_code::kIoErrorInvalidHandle);
        EXPECT_EQ(e.Path(), "standard input");
    }
}

TEST(Existence, FilesCountFoldersDoNot) {
    TempDir dir;
    WriteBytes(dir.File("f"), "");
    ::mkdir(dir.File("d").c_str(), 0755);
    ::symlink(dir.File("f").c_str(), dir.File("link").c_str());
    ::symlink(dir.File("d").c_str(), dir.File("dirlink").c_str());
    // FileExists follows links and counts anything but a folder: a link to a file counts, a link
    // to a folder does not, and a FIFO counts too, as the next test shows.
    EXPECT_TRUE(FileExists(dir.File("f")));
    EXPECT_TRUE(FileExists(dir.File("link")));
    EXPECT_FALSE(FileExists(dir.File("d")));
    EXPECT_FALSE(FileExists(dir.File("dirlink")));
    EXPECT_FALSE(FileExists(dir.File("absent")));
    EXPECT_FALSE(FileExists(""));
    // "*" is no pattern: "f*" does not match "f", while a file actually named "*" exists.
    EXPECT_FALSE(FileExists(dir.File("f*")));
    EXPECT_FALSE(FileExists(dir.File("f\0x"s)));
    WriteBytes(dir.File("*"), "");
    EXPECT_TRUE(FileExists(dir.File("*"))) << "wildcards are ordinary characters";
}

// What the window converts: a FIFO or a device exists but would hold it at the first read.
TEST(Existence, RegularFilesOnlyWithLinksFollowed) {
    TempDir dir;
    WriteBytes(dir.File("f"), "x\n");
    ::mkdir(dir.File("d").c_str(), 0755);
    ::mkfifo(dir.File("fifo").c_str(), 0600);
    ::symlink(dir.File("f").c_str(), dir.File("link").c_str());
    ::symlink(dir.File("fifo").c_str(), dir.File("fifolink").c_str());
    ::symlink(dir.File("absent").c_str(), dir.File("dangling").c_str());
    const struct {
        const char* name;
        std::string path;
        bool regular;
    } cases[] = {
        {"a regular file", dir.File("f"), true},
        {"a link to one", dir.File("link"), true},
        {"a FIFO", dir.File("fifo"), false},
        {"a link to a FIFO", dir.File("fifolink"), false},
        {"a device", "/dev/null", false},
        {"a folder", dir.File("d"), false},
        {"nothing there", dir.File("absent"), false},
        {"a link to nothing", dir.File("dangling"), false},
        {"the empty path", "", false},
        {"a path holding a NUL", dir.File("f\0x"s), false},
    };
    // RegularFileExists follows links and accepts regular files only, refusing FIFOs and devices,
    // whether named directly or reached through a link.
    for (const auto& c : cases) EXPECT_EQ(RegularFileExists(c.path), c.regular) << c.name;
    EXPECT_TRUE(FileExists(dir.File("fifo"))) << "a FIFO still exists for the settings' input";
}

std::string RequireFailure(const std::string& path) {
    try {
        RequireFile(path);
    } catch (const FileError& e) {
        // The error is compared by the text ErrorBoxText makes of its message; "there" stands for
        // no error.
        return ErrorBoxText(e.Message());
    }
    return "there";
}

TEST(Existence, ARequiredFileIsRefusedAsOpeningItWouldBe) {
    TempDir dir;
    WriteBytes(dir.File("f"), "");
    ::mkdir(dir.File("d").c_str(), 0755);
    EXPECT_EQ(RequireFailure(dir.File("f")), "there");
    // A device is accepted. A folder is refused as access denied, a name under a missing folder as
    // an invalid filename, and an empty path or one holding a NUL as not found.
    EXPECT_EQ(RequireFailure("/dev/null"), "there");
    EXPECT_EQ(RequireFailure(dir.File("d")), "File access denied.");
    EXPECT_EQ(RequireFailure(dir.File("absent")), "File not found.");
    EXPECT_EQ(RequireFailure(dir.File("no/such")), "Invalid filename.");
    EXPECT_EQ(RequireFailure(""), "File not found.");
    EXPECT_EQ(RequireFailure(dir.File("f\0x"s)), "File not found.");
}

TEST(SameFile, ByIdentityWhereEitherExistsElseByFolderAndName) {
    TempDir dir;
    WriteBytes(dir.File("f"), "x");
    WriteBytes(dir.File("g"), "x");
    ::link(dir.File("f").c_str(), dir.File("hard").c_str());
    ::symlink("f", dir.File("soft").c_str());
    ::mkdir(dir.File("sub").c_str(), 0755);
    const struct {
        const char* name;
        std::string a, b;
        bool same;
    } cases[] = {
        {"one path twice", dir.File("f"), dir.File("f"), true},
        {"another spelling", dir.File("f"), dir.File("sub/../f"), true},
        {"a hard link", dir.File("f"), dir.File("hard"), true},
        {"a symbolic link", dir.File("soft"), dir.File("f"), true},
        {"two files of equal bytes", dir.File("f"), dir.File("g"), false},
        {"one there, one not", dir.File("f"), dir.File("absent"), false},
        {"one missing name in one folder", dir.File("new"), dir.File("sub/../new"), true},
        {"missing names in two folders", dir.File("new"), dir.File("sub/new"), false},
        {"two missing names", dir.File("new"), dir.File("other"), false},
    };
    // When either path exists they are compared by file identity, so one existing and one missing
    // path differ; when neither exists folder and name decide, so "new" and "sub/../new" match but
    // "sub/new" does not.
    for (const auto& c : cases) EXPECT_EQ(NamesSameFile(c.a, c.b), c.same) << c.name;
}

TEST(Folders, WritableByTheUserOrNot) {
    TempDir dir;
    EXPECT_TRUE(FolderWritable(dir.Path()));
    EXPECT_FALSE(FolderWritable(dir.File("absent")));
    EXPECT_FALSE(FolderWritable(dir.Path() + "\0x"s));
    // The empty path stands for the working directory and gets the same answer as ".".
    EXPECT_EQ(FolderWritable(""), FolderWritable(".")) << "the working directory";
}

// Runs `open` and gives the ErrorBoxText of a FileError, or "opened" when nothing is thrown; the
// lock and sync checks below use it too.
std::string OpenFailure(const std::function<void()>& open) {
    try {
        open();
    } catch (const FileError& e) {
        return ErrorBoxText(e.Message());
    }
    return "opened";
}

TEST(Opening, ReadingRefusesWhatItMustNotWaitFor) {
    TempDir dir;
    WriteBytes(dir.File("f"), "x");
    ::mkfifo(dir.File("fifo").c_str(), 0600);
    const std::string fifo = dir.File("fifo");
    // ReadOpen::RegularOnly refuses a FIFO without waiting for a writer, and refuses a device as
    // well; the default mode refuses a folder.
    EXPECT_EQ(OpenFailure([&] { OpenForReadingLocked(fifo, ReadOpen::RegularOnly); }),
              "File access denied.")
        << "refused without waiting for a writer";
    // NoWait opens the FIFO although no writer has it open.
    EXPECT_EQ(OpenFailure([&] { OpenForReadingLocked(fifo, ReadOpen::NoWait); }), "opened");
    EXPECT_EQ(OpenFailure([&] { OpenForReadingLocked("/dev/null", ReadOpen::RegularOnly); }),
              "File access denied.");
    EXPECT_EQ(OpenFailure([&] { OpenForReadingLocked(dir.Path()); }), "File access denied.");
    // The descriptor waits no more once open: a read of an empty FIFO waits for data.
    const FileDescriptor fd = OpenForReadingLocked(fifo, ReadOpen::NoWait);
    // O_NONBLOCK is off on the returned descriptor, so later reads wait as ordinary reads do.
    EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, 0) << "not inherited by a started program";
}

TEST(Opening, WritingEmptiesOnlyOnceTheLockIsHeld) {
    TempDir dir;
    const std::string path = dir.File("f");
    WriteBytes(path, "old");
    // WriteOpen::Keep opens the file without cutting its content.
    OpenForWritingLocked(path, WriteOpen::Keep);
    EXPECT_EQ(ReadBytes(path), "old");
    {
        LockHolder holder(path);
        ASSERT_TRUE(holder.Held());
        // While another holder has the lock, an open that would empty the file fails with I/O
        // error 32 and leaves "old" in place, which shows the file is cut only after the lock is
        // taken.
        EXPECT_EQ(OpenFailure([&] { OpenForWritingLocked(path, WriteOpen::Empty); }),
                  "I/O error 32.");
        EXPECT_EQ(ReadBytes(path), "old") << "a refused open changes nothing";
    }
    // With the holder gone the lock is free, and WriteOpen::Empty now cuts the file to nothing.
    OpenForWritingLocked(path, WriteOpen::Empty);
    EXPECT_EQ(ReadBytes(path), "");
    EXPECT_EQ(OpenFailure([] { OpenForWritingLocked("/dev/null", WriteOpen::Empty); }), "opened")
        << "a device is not cut";
}

TEST(Opening, AnExistingFileForWritingIsNeitherMadeNorCut) {
    TempDir dir;
    WriteBytes(dir.File("f"), "old");
    ::symlink(dir.File("f").c_str(), dir.File("link").c_str());
    const std::string absent = dir.File("absent");
    // A missing file is reported as not found and, as the next check shows, is not created.
    EXPECT_EQ(OpenFailure([&] { OpenExistingForWriting(absent, LinkFollow::Follow); }),
              "File not found.");
    EXPECT_FALSE(StatusOfPath(absent, LinkFollow::Refuse)) << "nothing was created";
    // With LinkFollow::Refuse a symbolic link is refused with I/O error 1921; with Follow its
    // target opens and still holds "old".
    EXPECT_EQ(OpenFailure([&] { OpenExistingForWriting(dir.File("link"), LinkFollow::Refuse); }),
              "I/O error 1921.")
        << "a link is not followed";
    EXPECT_EQ(OpenFailure([&] { OpenExistingForWriting(dir.File("link"), LinkFollow::Follow); }),
              "opened");
    EXPECT_EQ(ReadBytes(dir.File("f")), "old");
}

TEST(Opening, ADescriptorIsLockedOnceForWriting) {
    TempDir dir;
    const std::string path = dir.File("f");
    WriteBytes(path, "x");
    // Two reading opens of one file both succeed, so their locks can be held at the same time.
    const FileDescriptor reading = OpenForReadingLocked(path);
    const FileDescriptor second = OpenForReadingLocked(path);
    const FileDescriptor plain(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    // An exclusive lock on a third descriptor is refused with I/O error 32 while the readers hold
    // theirs, but a shared lock is granted; "opened" here means only that nothing was thrown.
    EXPECT_EQ(OpenFailure([&] { LockDescriptor(plain.Get(), LockKind::Exclusive, "out"); }),
              "I/O error 32.")
        << "readers hold it";
    EXPECT_EQ(OpenFailure([&] { LockDescriptor(plain.Get(), LockKind::Shared, "out"); }), "opened");
}

TEST(Syncing, PassesForDevicesAndFailsForClosedDescriptors) {
    TempDir dir;
    const FileDescriptor file = OpenForWritingLocked(dir.File("f"), WriteOpen::Empty);
    EXPECT_NO_THROW(SyncDescriptor(file.Get(), "f"));
    const FileDescriptor null = OpenForWritingLocked("/dev/null", WriteOpen::Keep);
    EXPECT_NO_THROW(SyncDescriptor(null.Get(), "/dev/null"));
    // A descriptor that is not open makes SyncDescriptor throw, reported as I/O error 6.
    EXPECT_EQ(OpenFailure([] { SyncDescriptor(-1, "x"); }), "I/O error 6.");
}

// Runs `body` in a child process, whose exit status it returns: for what changes the process.
int InChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // The child leaves through _exit, so no destructors or exit handlers of the test framework run
    // there; the body's result becomes the exit status, of which only the low eight bits survive.
    if (pid == 0)
        ::_exit(body());
    int status = 0;
    // The wait is repeated if a signal interrupts it.
    RetryOnInterrupt([&] { return ::waitpid(pid, &status, 0); });
    // A normal exit gives the body's result; a child ended by a signal gives 100 plus the signal
    // number.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ProcessStart, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    // Closing and reopening the standard descriptors changes the process, so it happens in a
    // child.
    const int status = InChild([] {
        ::close(STDIN_FILENO);
        ::close(STDERR_FILENO);
        const StandardDescriptors closed = OpenClosedStandardDescriptors();
        // Standard output was left open, so only input and error must be reported closed; the
        // results 1 to 3 tell which check failed.
        if (!closed.InputClosed || closed.OutputClosed || !closed.ErrorClosed)
            return 1;
        const std::optional<FileStatus> in = StatusOfDescriptor(STDIN_FILENO);
        const std::optional<FileStatus> err = StatusOfDescriptor(STDERR_FILENO);
        const std::optional<FileStatus> null = StatusOfPath("/dev/null");
        if (!in || !err || in->Identity != null->Identity || err->Identity != null->Identity)
            return 2;
        // The next file opened takes a number above them.
        const int next = ::open("/dev/null", O_RDONLY);
        return next > STDERR_FILENO ? 0 : 3;
    });
    EXPECT_EQ(status, 0);
    // When all three are open, none is reported closed.
    EXPECT_EQ(InChild([] { return OpenClosedStandardDescriptors().InputClosed ? 1 : 0; }), 0)
        << "open ones are left alone";
}

TEST(ProcessStart, TheOpenFileLimitIsRaisedAndItsRoomCounted) {
    const int status = InChild([] {
        struct rlimit limit;
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Lowering the soft limit to at most 64 keeps the room small and makes the later raise
        // visible.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 64);
        ::setrlimit(RLIMIT_NOFILE, &limit);
        const size_t room = OpenFileRoom();
        const int extra = ::open("/dev/null", O_RDONLY);
        // One more open descriptor must leave exactly one less room.
        if (extra < 0 || OpenFileRoom() != room - 1)
            return 1;
        RaiseOpenFileLimit();
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // RaiseOpenFileLimit must lift the soft limit all the way to the hard one.
        return limit.rlim_cur == limit.rlim_max ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}

TEST(ProcessStart, AFileTooLargeFailsInsteadOfEndingTheProgram) {
    TempDir dir;
    const std::string path = dir.File("f");
    // Runs in a child so the lowered file-size limit and the ignored signal stay out of the test
    // process.
    const int status = InChild([&] {
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of ending the
        // process, and WriteAll reports it as kIoErrorFileTooLarge.
        IgnoreFileSizeSignal();
        // A limit of 4 bytes lets the first four of the ten bytes through, so the file holds
        // "0123" afterwards.
        struct rlimit limit = {4, 4};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const FileDescriptor fd = OpenForWritingLocked(path, WriteOpen::Empty);
        DescriptorBytes sink(fd.Get());
        try {
            WriteAll(sink, "0123456789", 10, path);
        } catch (const FileError& e) {
            return e.Code() == error_code::kIoErrorFileTooLarge ? 0 : 1;
        }
        return 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(path), "0123");
}

}  // namespace
}  // namespace tessarin
