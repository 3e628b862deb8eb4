/*
 * Sets up the process's starting state. It puts /dev/null on any closed descriptor 0 to 2 and
 * reports which ones were closed. It makes an oversized write fail instead of raising a signal,
 * and lifts the soft open-file limit to the hard one. OpenFileRoom counts the open descriptors,
 * through /proc/self/fd or by asking each number, and subtracts them from the current soft limit,
 * so calling it after RaiseOpenFileLimit sees the raised limit.
 */
#include "process_start.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace tessarin {

StandardDescriptors OpenClosedStandardDescriptors() {
    StandardDescriptors closed;
    bool* flags[] = {&closed.InputClosed, &closed.OutputClosed, &closed.ErrorClosed};
    for (int fd = 0; fd <= 2; ++fd) {
        // Only a failure with EBADF marks the descriptor closed; any other failure leaves it
        // counted as open.
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        *flags[fd] = true;
        // open gives the lowest free number, which is this one.
        const int opened = ::open("/dev/null", O_RDWR);
        // If open returned another number, that extra descriptor is closed again rather than kept.
        if (opened != fd && opened >= 0)
            ::close(opened);
    }
    return closed;
}

void IgnoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

void RaiseOpenFileLimit() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

size_t OpenFileRoom() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    size_t open = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) open += entry->d_name[0] != '.';
        ::closedir(dir);
        // The directory stream's own descriptor shows in the listing, so one is taken off, never
        // below zero.
        open -= open > 0;  // the listing's own
    } else {
        // Without /proc each number is asked; past a few thousand few programs have any open.
        const rlim_t last = std::min<rlim_t>(limit.rlim_cur, 65536);
        for (rlim_t fd = 0; fd < last; ++fd) open += ::fcntl(static_cast<int>(fd), F_GETFD) != -1;
    }
    // An unlimited limit counts as 2^30; with a limit of 1024 and 5 open, the room is 1019.
    const rlim_t cap = limit.rlim_cur == RLIM_INFINITY ? rlim_t{1} << 30 : limit.rlim_cur;
    // Zero when the open count already reaches the limit.
    return cap > open ? static_cast<size_t>(cap - open) : 0;
}

}  // namespace tessarin
