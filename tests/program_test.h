// The one fixture of the whole-program tests of tessarin-convert: a folder of their own, open to
// every user so that only the file under test refuses an unprivileged run, the program run on
// it with its output and status captured, what the folder holds afterwards, a small disk of
// its own where mounting is allowed, and a terminal for what the program shows on one.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert_program.h"
#include "test_support.h"

namespace tessarin::test {

class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::permissions(dir_.Path(), std::filesystem::perms::all);
    }
    void TearDown() override {
        if (!disk_.empty())
            ::umount2(disk_.c_str(), MNT_DETACH);
    }

    std::string Path(const std::string& name) const { return dir_.File(name); }

    Outcome Run(const Launch& launch) const { return test::Run(launch, kProgram, dir_.Path()); }

    // Files in the folder other than the captures: a temporary file left behind shows here.
    std::vector<std::string> Entries() const { return EntriesWithoutCaptures(dir_.Path()); }
    // Names in another folder, sorted.
    static std::vector<std::string> Entries(const std::string& folder) {
        return SortedEntries(folder);
    }

    // A small tmpfs of its own under the test's folder; false where mounting is refused, with
    // the reason in `why`.
    bool MountSmallDisk(const std::string& name, const char* size, std::string& why) {
        const std::string path = Path(name);
        std::filesystem::create_directory(path);
        if (::mount("tmpfs", path.c_str(), "tmpfs", 0,
                    (std::string("mode=0777,size=") + size).c_str()) != 0) {
            why = std::strerror(errno);
            return false;
        }
        disk_ = path;
        return true;
    }

    // What the program writes to standard output when that is a terminal, as the terminal
    // receives it.
    std::string OnATerminal(Launch launch) const {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return "";
        }
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        const ScopeExit close_both([&] {
            ::close(terminal);
            ::close(master);
        });
        // The terminal passes bytes through as they are written.
        struct termios raw;
        if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return "";
        }
        ::cfmakeraw(&raw);
        ::tcsetattr(terminal, TCSANOW, &raw);
        launch.stdout_fd = terminal;
        const Outcome result = Run(launch);
        EXPECT_EQ(result.status, 0) << result.err;
        std::string shown(4096, '\0');
        const ssize_t n = ::read(master, shown.data(), shown.size());
        shown.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return shown;
    }

    TempDir dir_{"program"};
    UnprivilegedRunner unprivileged_{kProgram};
    std::string disk_;  // the small disk, unmounted when the test ends
};

}  // namespace tessarin::test
