/*
 * Closes owned descriptors, writes a block whole through repeated sink writes, and reads at an
 * offset with pread, raising the caller-named file error through ThrowSystemError on failure.
 */
#include "file_descriptor.h"

#include <unistd.h>

#include "system_error.h"

namespace tessarin {
void FileDescriptor::Reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void FileDescriptor::Close(std::string_view name) {
    // Released first, so the object holds nothing even when the close throws.
    const int fd = Release();
    // After close fails the descriptor is released all the same (Linux); retrying would be wrong.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        ThrowSystemError(name);
}

void WriteAll(ByteSink& sink, const char* data, size_t size, std::string_view name) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = RetryOnInterrupt([&] { return sink.Write(data + done, size - done); });
        if (n <= 0) {
            // A write of zero bytes is reported as ENOSPC, which also keeps the loop from
            // spinning.
            if (n == 0)
                errno = ENOSPC;
            ThrowSystemError(name);
        }
        done += static_cast<size_t>(n);
    }
}

size_t ReadAt(int fd, std::string_view name, char* buf, size_t count, int64_t offset) {
    const ssize_t n = RetryOnInterrupt([&] { return ::pread(fd, buf, count, offset); });
    if (n < 0)
        ThrowSystemError(name);
    return static_cast<size_t>(n);
}

}  // namespace tessarin
