/*
 * Helpers for the test programs, built on POSIX calls. TempDir makes its folder with mkdtemp and,
 * before removing it, gives the owner back every right on each folder below it. LockHolder forks
 * `flock` into a process group of its own and polls with a non-blocking shared lock until the
 * exclusive lock shows up, and on destruction until it is gone. Run builds argv and the
 * environment before fork, so the child only opens files, sets limits and execs;
 * UnprivilegedRunner uses Run once as root to probe whether user 65534 can start a copy of the
 * program.
 */
#include "test_support.h"

#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tessarin::test {

namespace fs = std::filesystem;

namespace {

// Gives the owner every right on each folder below `path`, so that all of it can be removed
// even where a test took the rights away. Links are not followed out of the tree.
void OpenUpFolders(const fs::path& path) {
    // symlink_status leaves a link unresolved, so a link to a folder is not a directory here and
    // the walk never leaves the tree.
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return;
    // Rights are added before listing, so a folder a test left without read or search bits can
    // still be walked; every error is swallowed so that removal goes on.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        OpenUpFolders(it->path());
}

}  // namespace

// mkdtemp replaces the trailing XXXXXX in place and creates the folder with mode 0700, so `name`
// holds the real path afterwards; the tag shows in the name for telling folders apart.
TempDir::TempDir(const std::string& tag) {
    std::string name = "/tmp/tessarin-" + tag + "-XXXXXX";
    if (!::mkdtemp(name.data()))
        throw std::runtime_error("cannot make a temporary folder: " +
                                 std::string(std::strerror(errno)));
    path_ = name;
}

// Errors are ignored, since a destructor must not throw; whatever cannot be removed is left
// behind.
TempDir::~TempDir() {
    OpenUpFolders(path_);
    std::error_code ec;
    fs::remove_all(path_, ec);
}

// An unopenable file gives an empty stream, hence an empty string, with no way to tell it from an
// empty file.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing before checking catches a failure while flushing as well as one in write.
    out.close();
    if (out.fail())
        throw std::runtime_error("cannot write " + path.string());
}

// Letters(28) gives "abcdefghijklmnopqrstuvwxyzab".
std::string Letters(size_t length) {
    std::string s(length, ' ');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so ReplaceAll("aa", "a", "ab") gives "abab"
    // rather than looping on its own output.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

LockHolder::LockHolder(const std::string& path) : path_(path) {
    pid_ = ::fork();
    if (pid_ == 0) {
        // A group of its own: `sleep` holds the lock too, and must end with flock.
        ::setpgid(0, 0);
        ::execlp("flock", "flock", "-x", path.c_str(), "sleep", "30", nullptr);
        ::_exit(127);
    }
    // A failed fork leaves pid_ negative and held_ false, so Held() reports it and the destructor
    // does nothing.
    if (pid_ < 0)
        return;
    // From this side too, so that the group is there whichever process runs first.
    ::setpgid(pid_, pid_);
    // Up to 1000 polls 10 ms apart, about ten seconds; held_ is set by each test, so it ends true
    // as soon as the lock shows.
    for (int i = 0; i < 1000 && !(held_ = IsLocked()); ++i) {
        // WNOHANG reaps flock if it has already exited, for example with 127 when exec failed.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;  // flock ended without the lock: nothing left to wait for
            return;
        }
        ::usleep(10000);
    }
}

// A non-positive pid_ means no child is left to stop.
LockHolder::~LockHolder() {
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGTERM);
    // Retries only when a signal interrupts the wait; this reaps flock itself.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    // The lock goes with the last process of the group, which may outlive flock a little.
    for (int i = 0; i < 1000 && IsLocked(); ++i) ::usleep(10000);
}

// Locked while a shared lock of our own is refused.
bool LockHolder::IsLocked() const {
    // A file that cannot be opened counts as not locked.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // flock treats each open as its own holder, so an exclusive lock held elsewhere refuses this
    // shared one with EWOULDBLOCK; closing releases the shared lock if it was granted.
    const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

Outcome Run(const Launch& launch, const std::string& program, const fs::path& capture_folder) {
    const std::string out_capture = (capture_folder / kStdoutCapture).string();
    const std::string err_capture = (capture_folder / kStderrCapture).string();
    // With no redirect, input comes from /dev/null and output goes to the capture file.
    const std::string in = launch.stdin_path.empty() ? "/dev/null" : launch.stdin_path;
    const std::string out = launch.stdout_path.empty() ? out_capture : launch.stdout_path;
    // Everything the child needs is made before the fork, which then only opens and execs.
    std::vector<std::string> argv;
    // setpriv becomes argv[0] and the program follows its options, so execve starts setpriv, which
    // starts the program under the new identity.
    if (launch.as_nobody) {
        argv = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534"};
        if (launch.groups.empty()) {
            argv.push_back("--clear-groups");
        } else {
            std::string list;
            // Joins with commas: groups {"10", "20"} give --groups=10,20.
            for (const std::string& g : launch.groups) list += (list.empty() ? "" : ",") + g;
            argv.push_back("--groups=" + list);
        }
    }
    argv.push_back(launch.program.empty() ? program : launch.program);
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> cargv;
    // The pointers point into `argv`'s strings, which live until execve in the child.
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    std::vector<std::string> environment;
    // Drops every inherited entry whose name a change mentions, and LC_ALL when a locale is set,
    // so each name appears at most once; a bare "NAME" change therefore only removes.
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool changed =
            std::any_of(launch.environment.begin(), launch.environment.end(),
                        [&name](const std::string& c) { return c.substr(0, c.find('=')) == name; });
        if (!changed && (launch.locale.empty() || name != "LC_ALL"))
            environment.push_back(entry);
    }
    if (!launch.locale.empty())
        environment.push_back("LC_ALL=" + launch.locale);
    for (const std::string& change : launch.environment) {
        if (change.find('=') != std::string::npos)
            environment.push_back(change);
    }
    std::vector<char*> cenv;
    for (std::string& e : environment) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    // After fork the child only opens, duplicates, sets limits and execs, all prepared above.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in_fd = ::open(in.c_str(), O_RDONLY);
        const int out_fd = launch.stdout_fd >= 0 ? launch.stdout_fd
                                                 : ::open(out.c_str(), launch.stdout_flags, 0644);
        const int err_fd = ::open(err_capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Exit 126 marks a failure to set the child up, kept apart from 127 for a failed exec.
        if (in_fd < 0 || out_fd < 0 || err_fd < 0)
            ::_exit(126);
        ::dup2(in_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        // Only the three standard descriptors reach the program.
        for (const int fd : {in_fd, out_fd, err_fd}) {
            // An open that returned 0, 1 or 2 (possible when the test's own standard descriptor
            // was closed) is left open.
            if (fd > 2)
                ::close(fd);
        }
        // chdir comes after the opens, so relative capture and redirect paths resolve against the
        // test's folder.
        if (!launch.cwd.empty() && ::chdir(launch.cwd.c_str()) != 0)
            ::_exit(126);
        if (launch.file_size_limit != RLIM_INFINITY) {
            // The signal keeps its default: the program itself must turn it into a write error.
            ::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{launch.file_size_limit, launch.file_size_limit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (launch.address_space_limit != RLIM_INFINITY) {
            const rlimit limit{launch.address_space_limit, launch.address_space_limit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        // Unlike the other limits, a refused open-file limit ends the child with 126.
        if (launch.open_files_soft != RLIM_INFINITY || launch.open_files_hard != RLIM_INFINITY) {
            const rlimit limit{launch.open_files_soft, launch.open_files_hard};
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        }
        // Closed after the dup2 calls, so the program really starts without these descriptors.
        for (const int fd : launch.closed) ::close(fd);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    // A failed fork returns status -1 and empty output.
    Outcome outcome;
    if (pid < 0)
        return outcome;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by signal 9 reports 137.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The run writes this capture file only when standard output was not redirected.
    outcome.out = ReadBytes(out_capture);
    outcome.err = ReadBytes(err_capture);
    return outcome;
}

// As anyone but root, the program runs unchanged as the current user.
UnprivilegedRunner::UnprivilegedRunner(const std::string& program) : program_(program) {
    if (::geteuid() != 0)
        return;
    as_other_user_ = true;
    try {
        copy_.emplace("unprivileged-bin");
        // The permissions replace the folder's 0700 mode, so user 65534 can list and enter it; the
        // copy lets that user reach the program wherever the build tree lies.
        fs::permissions(copy_->Path(),
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        program_ = copy_->File(fs::path(program).filename().string());
        fs::copy_file(program, program_);
    } catch (const std::exception& e) {
        unavailable_ = std::string("cannot make a copy of the program for user 65534: ") + e.what();
        return;
    }
    // The probe's capture files land in the copy's folder, and a nonzero status makes its standard
    // error the reason.
    Launch probe({"--version"});
    probe.program = program_;
    probe.as_nobody = true;
    const Outcome outcome = Run(probe, program_, copy_->Path());
    if (outcome.status != 0)
        unavailable_ = "cannot run a program as user 65534 here: " + outcome.err;
}

// Takes the launch by value and returns it with only the program and the user changed.
Launch UnprivilegedRunner::Prepare(Launch launch) const {
    launch.program = program_;
    launch.as_nobody = as_other_user_;
    return launch;
}

bool HasDeletedFileOpen(pid_t pid) {
    std::error_code ec;
    // Each entry in /proc/PID/fd is a link to the open file, and Linux appends " (deleted)" to the
    // target of a file that no longer has a name.
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path target = fs::read_symlink(it->path(), ec);
        // A failed read_symlink sets `ec`, which also ends the loop, so the entries after it go
        // unchecked.
        if (!ec && target.string().ends_with(" (deleted)"))
            return true;
    }
    return false;
}

// Without an error code, directory_iterator throws when the folder cannot be read; names sort by
// byte order.
std::vector<std::string> SortedEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Drops both capture names, so a listing after Run shows only what the program itself left.
std::vector<std::string> EntriesWithoutCaptures(const fs::path& folder) {
    std::vector<std::string> names = SortedEntries(folder);
    std::erase_if(names, [](const std::string& name) {
        return name == kStdoutCapture || name == kStderrCapture;
    });
    return names;
}

}  // namespace tessarin::test
