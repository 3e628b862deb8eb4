#include "start.h"

#include <csignal>

#include "file_replacement.h"

namespace tessarin::cli {

StandardDescriptors StartProcess() {
    const StandardDescriptors closed = OpenClosedStandardDescriptors();
    // A closed pipe is reported by write() as EPIPE and handled there, not by a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Past `ulimit -f` the write fails and is reported; the signal would kill us silently.
    IgnoreFileSizeSignal();
    RemovePendingTemporaryFileOnSignals();
    // Many inputs are held open at once.
    RaiseOpenFileLimit();
    return closed;
}

}  // namespace tessarin::cli
