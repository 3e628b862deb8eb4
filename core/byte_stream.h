// Where a reader's bytes come from and where a writer's go, with read(2)'s and write(2)'s
// contract: the count moved, 0 at the end (a write that takes nothing is a full disk), -1 with
// errno set. A file's descriptor is one; a test's faults or a fuzz target's bytes are others,
// handed to the reader or writer as a parameter, with no file or descriptor behind them.
// What opens its files itself (a conversion job, the settings) is given FileSeams instead.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>

namespace tessarin {

class ByteSource {
  public:
    virtual ssize_t Read(void* buf, size_t count) = 0;

  protected:
    ~ByteSource() = default;
};

class ByteSink {
  public:
    virtual ssize_t Write(const void* buf, size_t count) = 0;
    // A sink that keeps what it is given (another thread's output, waiting its turn) may take
    // a writer's whole block of `length` bytes instead of a copy, leaving it an empty block and
    // its room in exchange. False: the block is to be written.
    virtual bool TakeBlock(std::unique_ptr<char[]>& block, size_t& capacity, size_t length) {
        (void)block, (void)capacity, (void)length;
        return false;
    }

  protected:
    ~ByteSink() = default;
};

// The reads and writes of the files that a job or the settings open themselves: read(2) and
// write(2), unless a test gives its own to fail them or watch them.
struct FileSeams {
    std::function<ssize_t(int fd, void* buf, size_t count)> Read;
    std::function<ssize_t(int fd, const void* buf, size_t count)> Write;
};

// A descriptor's reads and writes, through `seams` where given; it stays its owner's.
class DescriptorBytes final : public ByteSource, public ByteSink {
  public:
    explicit DescriptorBytes(int fd = -1, const FileSeams* seams = nullptr)
        : fd_(fd), seams_(seams) {}
    ssize_t Read(void* buf, size_t count) override {
        return seams_ && seams_->Read ? seams_->Read(fd_, buf, count) : ::read(fd_, buf, count);
    }
    ssize_t Write(const void* buf, size_t count) override {
        return seams_ && seams_->Write ? seams_->Write(fd_, buf, count) : ::write(fd_, buf, count);
    }
    int Descriptor() const { return fd_; }

  private:
    int fd_;
    const FileSeams* seams_;
};

}  // namespace tessarin
