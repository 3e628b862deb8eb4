// Open descriptors: the one owner that closes them, the retry of a call that a signal cut short,
// the one loop that writes a block whole, and a read at an offset.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "byte_stream.h"

namespace tessarin {

// Owns one open file descriptor and closes it when it goes; moved, never copied, so no path
// (an exception included) can leak or close it twice.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { Reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.Release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    // Gives the descriptor up to the caller, who then closes it.
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes quietly: for paths that are already failing.
    void Reset();
    // Closes and raises the file error of a failed close, named `name`.
    void Close(std::string_view name);

  private:
    int fd_ = -1;
};

// Calls `call` again for as long as it fails with EINTR (a signal came before it did anything)
// and gives what its last call returned: every system call of ours that can be interrupted goes
// through here. close() is the exception: after an interrupted close the descriptor is gone.
template <typename Call>
auto RetryOnInterrupt(Call call) {
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}

// Writes all `size` bytes at `data` to `sink`, however many calls that takes. Raises the file
// error naming `name`; a write that takes nothing is a full disk. What reached the sink before a
// failure stays there.
void WriteAll(ByteSink& sink, const char* data, size_t size, std::string_view name);

// Reads up to `count` bytes at `offset` of `fd` into `buf`, leaving the descriptor's own offset
// alone; fewer at the file's end. Raises the file error naming `name`.
size_t ReadAt(int fd, std::string_view name, char* buf, size_t count, int64_t offset);

}  // namespace tessarin
