#include "line_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "file_error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessarin {
namespace {

// The first LF or CR in [p, end), or end.
const char* FindLineEndOrCr(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p != end && *p != '\n' && *p != '\r') ++p;
    return p;
}

}  // namespace

// ---- LineReader ----

LineReader::LineReader() = default;

LineReader::~LineReader() {
    ReleaseQuietly();
}

void LineReader::ReleaseQuietly() {
    if (fd_ >= 0 && owned_)
        ::close(fd_);
    fd_ = -1;
}

void LineReader::OpenForReading(std::string_view path, ReadOpen how) {
    ReleaseQuietly();
    AttachDescriptor(OpenForReadingLocked(path, how).Release(), std::string(path), true);
}

void LineReader::AttachDescriptor(int fd, std::string name, bool owned) {
    ReleaseQuietly();
    fd_ = fd;
    owned_ = owned;
    name_ = std::move(name);
    if (!buffer_)
        Allocate(kBlockSize);
    begin_ = end_ = 0;
    exhausted_ = false;
}

void LineReader::FreeBuffer::operator()(char* p) const {
    std::free(p);
}

void LineReader::Allocate(size_t capacity) {
    // realloc moves a large block's pages instead of copying them, so a growing long line does
    // not need room for two copies of itself.
    char* grown = static_cast<char*>(std::realloc(buffer_.get(), capacity + kReadPadding));
    if (!grown)
        throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(grown);
    capacity_ = capacity;
    std::memset(grown + capacity, 0, kReadPadding);
}

bool LineReader::Fill() {
    if (exhausted_ || fd_ < 0)
        return false;
    char* buf = buffer_.get();
    if (begin_ > 0) {
        std::memmove(buf, buf + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // A line longer than the block: memory grows with the longest line, nothing else.
        Allocate(capacity_ * 2);
        buf = buffer_.get();
    }
    for (;;) {
        const ssize_t n = SystemRead(fd_, buf + end_, capacity_ - end_);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemError(name_);
        }
        if (n == 0) {
            exhausted_ = true;
            return false;
        }
        const size_t old_end = end_;
        // Ctrl-Z ends the input wherever it stands; nothing after it is ever read.
        if (const void* z = std::memchr(buf + end_, kCtrlZ, static_cast<size_t>(n))) {
            end_ = static_cast<const char*>(z) - buf;
            exhausted_ = true;
        } else {
            end_ += static_cast<size_t>(n);
        }
        return end_ > old_end;
    }
}

bool LineReader::AtEnd() {
    while (begin_ == end_) {
        if (!Fill())
            return begin_ == end_;
    }
    return false;
}

std::string_view LineReader::ReadLine() {
    // Most lines lie whole in the block and end in LF or CR LF with no other CR.
    char* start = buffer_.get() + begin_;
    const char* end = buffer_.get() + end_;
    const char* p = FindLineEndOrCr(start, end);
    if (p != end) {
        if (*p == '\n') {
            begin_ += static_cast<size_t>(p - start) + 1;
            return {start, static_cast<size_t>(p - start)};
        }
        if (end - p >= 2 && p[1] == '\n') {
            begin_ += static_cast<size_t>(p - start) + 2;
            return {start, static_cast<size_t>(p - start)};
        }
    }
    return ReadLineSlowly();
}

std::string_view LineReader::ReadLineSlowly() {
    size_t scanned = 0;  // bytes after begin_ already known to hold no LF
    const char* lf = nullptr;
    for (;;) {
        const size_t avail = end_ - begin_ - scanned;
        if (avail > 0)
            lf = static_cast<const char*>(
                std::memchr(buffer_.get() + begin_ + scanned, '\n', avail));
        if (lf)
            break;
        scanned = end_ - begin_;
        if (!Fill())
            break;
    }
    char* start = buffer_ ? buffer_.get() + begin_ : nullptr;
    size_t length;
    if (lf) {
        length = static_cast<size_t>(lf - start);
        begin_ += length + 1;
    } else {
        length = end_ - begin_;
        begin_ = end_;
    }
    if (length == 0)
        return {};
    // Every CR is dropped: the one before LF belongs to the line end, any other is discarded.
    char* cr = static_cast<char*>(std::memchr(start, '\r', length));
    if (cr) {
        if (cr == start + length - 1) {
            --length;
        } else {
            char* out = cr;
            for (const char* in = cr + 1; in != start + length; ++in) {
                if (*in != '\r')
                    *out++ = *in;
            }
            length = static_cast<size_t>(out - start);
        }
    }
    return {start, length};
}

int64_t LineReader::Size() {
    return DescriptorSize(fd_, name_);
}

void LineReader::Close() {
    if (fd_ < 0)
        return;
    const int fd = fd_;
    const bool owned = owned_;
    fd_ = -1;
    if (owned)
        CloseDescriptor(fd, name_);
}

std::vector<std::string> ReadAllLines(std::string_view path) {
    LineReader reader;
    reader.OpenForReading(path);
    std::vector<std::string> lines;
    while (!reader.AtEnd()) lines.emplace_back(reader.ReadLine());
    reader.Close();
    return lines;
}

// ---- LineWriter ----

LineWriter::LineWriter() = default;

LineWriter::~LineWriter() {
    // Best effort: lines held back when a handler ends through a failure still reach the file.
    if (fd_ >= 0) {
        try {
            WriteHeldBack();
        } catch (const FileError&) {
        }
    }
    ReleaseQuietly();
}

void LineWriter::ReleaseQuietly() {
    if (fd_ >= 0 && owned_)
        ::close(fd_);
    fd_ = -1;
    length_ = 0;
}

void LineWriter::OpenForWriting(std::string_view path, WriteOpen how) {
    ReleaseQuietly();
    AttachDescriptor(OpenForWritingLocked(path, how).Release(), std::string(path), true);
}

void LineWriter::AttachDescriptor(int fd, std::string name, bool owned) {
    ReleaseQuietly();
    fd_ = fd;
    owned_ = owned;
    name_ = std::move(name);
    if (!buffer_) {
        buffer_ = std::make_unique<char[]>(kBlockSize);
        capacity_ = kBlockSize;
    }
    length_ = 0;
}

char* LineWriter::Reserve(size_t count) {
    if (capacity_ - length_ < count) {
        WriteHeldBack();
        if (capacity_ < count) {
            buffer_ = std::make_unique<char[]>(count);
            capacity_ = count;
        }
    }
    return buffer_.get() + length_;
}

void LineWriter::WriteLine(std::string_view text) {
    char* p = Reserve(text.size() + 2);
    if (!text.empty())
        std::memcpy(p, text.data(), text.size());
    p[text.size()] = '\r';
    p[text.size() + 1] = '\n';
    Commit(text.size() + 2);
}

void LineWriter::WriteHeldBack() {
    size_t done = 0;
    while (done < length_) {
        const ssize_t n = SystemWrite(fd_, buffer_.get() + done, length_ - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (n == 0)
                errno = ENOSPC;
            // What reached the file stays there; the rest of the block is given up.
            length_ = 0;
            ThrowSystemError(name_);
        }
        done += static_cast<size_t>(n);
    }
    length_ = 0;
}

void LineWriter::Flush() {
    if (fd_ >= 0)
        WriteHeldBack();
}

void LineWriter::Sync() {
    Flush();
    if (fd_ >= 0)
        SyncDescriptor(fd_, name_);
}

void LineWriter::Close() {
    if (fd_ < 0)
        return;
    try {
        WriteHeldBack();
    } catch (...) {
        ReleaseQuietly();
        throw;
    }
    const int fd = fd_;
    const bool owned = owned_;
    fd_ = -1;
    if (owned)
        CloseDescriptor(fd, name_);
}

}  // namespace tessarin
