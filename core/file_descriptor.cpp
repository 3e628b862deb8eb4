#include "file_descriptor.h"

#include <unistd.h>

#include "system_error.h"

namespace tessarin {
namespace {

ReadFunction g_read = nullptr;
WriteFunction g_write = nullptr;

}  // namespace

void FileDescriptor::Reset() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void FileDescriptor::Close(std::string_view name) {
    const int fd = Release();
    // After close fails the descriptor is released all the same (Linux); retrying would be wrong.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        ThrowSystemError(name);
}

ssize_t SystemRead(int fd, void* buf, size_t count) {
    return g_read ? g_read(fd, buf, count) : ::read(fd, buf, count);
}

ssize_t SystemWrite(int fd, const void* buf, size_t count) {
    return g_write ? g_write(fd, buf, count) : ::write(fd, buf, count);
}

namespace testing {
void SetReadFunction(ReadFunction fn) {
    g_read = fn;
}
void SetWriteFunction(WriteFunction fn) {
    g_write = fn;
}
}  // namespace testing

void WriteAll(int fd, const char* data, size_t size, std::string_view name) {
    for (size_t done = 0; done < size;) {
        const ssize_t n =
            RetryOnInterrupt([&] { return SystemWrite(fd, data + done, size - done); });
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            ThrowSystemError(name);
        }
        done += static_cast<size_t>(n);
    }
}

}  // namespace tessarin
