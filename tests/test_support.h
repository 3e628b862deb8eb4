// What the test programs share: temporary folders, whole files as bytes, a lock held by another
// program, and running a program on files with its output and status captured.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin::test {

// Runs `undo` when the scope ends, however it ends, so that a seam a test sets (a fault in
// reading, a dialog answered in the user's place) is put back even when the test fails.
class ScopeExit {
  public:
    explicit ScopeExit(std::function<void()> undo) : undo_(std::move(undo)) {}
    ~ScopeExit() {
        if (undo_)
            undo_();
    }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

  private:
    std::function<void()> undo_;
};

// A fresh folder under /tmp, removed with all it holds, whatever permissions a test left on it.
class TempDir {
  public:
    explicit TempDir(const std::string& tag = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string File(const std::string& name) const { return path_ + "/" + name; }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// The whole file; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);
// Replaces the file's contents; throws when they cannot all be written.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);

// `length` bytes 'a' to 'z' over and over, so that a piece shows where in a line it was taken.
std::string Letters(size_t length);

// `text` with every `from` replaced by `to`. What was put in is not searched again, so `to`
// may hold `from` (a temporary folder's random name can).
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to);

// Another program holding an exclusive lock on a file, as `flock -x FILE sleep 30` does.
class LockHolder {
  public:
    // Returns once the lock is held, or after some seconds without it (see Held).
    explicit LockHolder(const std::string& path);
    // Returns once the lock is gone, so that the next open sees the file free.
    ~LockHolder();
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Held() const { return held_; }

  private:
    bool IsLocked() const;

    std::string path_;
    pid_t pid_ = -1;
    bool held_ = false;
};

// How a program is started: standard input and output, the user, limits.
struct Launch {
    Launch(std::vector<std::string> args, std::string stdin_path = "", std::string stdout_path = "",
           int stdout_flags = O_WRONLY | O_CREAT | O_TRUNC)
        : args(std::move(args)),
          stdin_path(std::move(stdin_path)),
          stdout_path(std::move(stdout_path)),
          stdout_flags(stdout_flags) {}

    std::vector<std::string> args;
    std::string stdin_path;   // empty: /dev/null
    std::string stdout_path;  // empty: captured
    int stdout_flags;
    int stdout_fd = -1;               // when set, given as it is (the write end of a pipe)
    bool as_nobody = false;           // run as user 65534 through setpriv
    std::vector<std::string> groups;  // with as_nobody: its supplementary groups, as numbers
    std::vector<int> closed;          // standard descriptors the program starts without
    std::string cwd;                  // empty: the test's own
    std::string program;              // empty: the program given to Run
    // The locale the program is given as LC_ALL, so that what it shows does not depend on the
    // environment of the tests; empty: the environment's own.
    std::string locale = "C";
    rlim_t file_size_limit = RLIM_INFINITY;
    rlim_t address_space_limit = RLIM_INFINITY;  // memory the program may map, in bytes
    // Files the program may hold open: the soft and the hard limit; both unset keep the test's.
    rlim_t open_files_soft = RLIM_INFINITY;
    rlim_t open_files_hard = RLIM_INFINITY;
    // Changes to the test's environment: "NAME=VALUE" sets NAME, a bare "NAME" removes it.
    std::vector<std::string> environment;
};

struct Outcome {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // captured standard output
    std::string err;
};

// The names of the capture files Run leaves in its folder.
inline const std::string kStdoutCapture = ".stdout";
inline const std::string kStderrCapture = ".stderr";

// Runs `launch.program`, or `program` where the launch names none, and waits for its end.
// Standard output (unless redirected) and standard error are captured in files in
// `capture_folder`.
Outcome Run(const Launch& launch, const std::string& program,
            const std::filesystem::path& capture_folder);

// Runs a program as a user that permission bits refuse. Root is refused by none, so as root
// that is user 65534 through setpriv, from a copy of the program that user can reach wherever
// the build tree lies; as anyone else it is the user itself, whom bits that refuse a file's
// owner refuse too. Tests make refused files with no such bit for the owner either.
class UnprivilegedRunner {
  public:
    explicit UnprivilegedRunner(const std::string& program);
    UnprivilegedRunner(const UnprivilegedRunner&) = delete;
    UnprivilegedRunner& operator=(const UnprivilegedRunner&) = delete;

    // Empty when such runs can be made; else why not, for the test to skip with.
    const std::string& Unavailable() const { return unavailable_; }
    // Whether the program runs as another user than the one who made the test's files.
    bool AsOtherUser() const { return as_other_user_; }
    // `launch`, made to run that way.
    Launch Prepare(Launch launch) const;

  private:
    std::string program_;
    std::optional<TempDir> copy_;
    bool as_other_user_ = false;
    std::string unavailable_;
};

// Whether the process holds a file open that has no name (an anonymous temporary file).
bool HasDeletedFileOpen(pid_t pid);

// The names in a folder, sorted.
std::vector<std::string> SortedEntries(const std::filesystem::path& folder);
// The same less Run's captures: a temporary file a run left behind shows here.
std::vector<std::string> EntriesWithoutCaptures(const std::filesystem::path& folder);

}  // namespace tessarin::test
