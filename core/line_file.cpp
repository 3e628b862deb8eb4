#include "line_file.h"

#include <unistd.h>

#include <algorithm>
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

// The first LF or CR in [p, end), or end, by today's rules: two compares a block.
const char* FindLfOrCr(const char* p, const char* end) {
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

// The first byte that ends a line or is a CR in [p, end), or end, by any rules.
const char* FindLineEndOrCr(const char* p, const char* end, const LineRules& rules) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8(rules.Lf);
    const __m128i other = _mm_set1_epi8(rules.OtherLf);
    const __m128i cr = _mm_set1_epi8(rules.Cr);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, other));
        const int mask = _mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, cr)));
        if (mask != 0)
            return p + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (p != end && *p != rules.Lf && *p != rules.OtherLf && *p != rules.Cr) ++p;
    return p;
}

bool EndsLine(char c, const LineRules& rules) {
    return c == rules.Lf || c == rules.OtherLf;
}

// The first byte that ends a line in [p, end), or nullptr.
const char* FindLineEnd(const char* p, const char* end, const LineRules& rules) {
    if (p == end)
        return nullptr;
    if (rules.Lf == rules.OtherLf)
        return static_cast<const char*>(std::memchr(p, rules.Lf, static_cast<size_t>(end - p)));
    for (; p != end; ++p) {
        if (EndsLine(*p, rules))
            return p;
    }
    return nullptr;
}

}  // namespace

// ---- LineReader ----

LineReader::LineReader() = default;

LineReader::~LineReader() {
    ReleaseQuietly();
}

void LineReader::ReleaseQuietly() {
    owned_.Reset();
    fd_ = -1;
    source_ = nullptr;
}

void LineReader::OpenForReading(std::string_view path, ReadOpen how) {
    ReleaseQuietly();
    AttachDescriptor(OpenForReadingLocked(path, how), std::string(path));
}

void LineReader::AttachDescriptor(FileDescriptor fd, std::string name) {
    BorrowDescriptor(fd.Get(), std::move(name));
    owned_ = std::move(fd);
}

void LineReader::BorrowDescriptor(int fd, std::string name) {
    ReleaseQuietly();
    descriptor_bytes_ = DescriptorBytes(fd, seams_);
    Begin(descriptor_bytes_, fd, std::move(name));
}

void LineReader::ReadFrom(ByteSource& source, std::string name) {
    ReleaseQuietly();
    Begin(source, -1, std::move(name));
}

void LineReader::Begin(ByteSource& source, int fd, std::string name) {
    source_ = &source;
    fd_ = fd;
    name_ = std::move(name);
    if (!buffer_)
        Allocate(kBlockSize);
    begin_ = end_ = 0;
    exhausted_ = false;
    last_length_ = 0;
    taken_ = 0;
    read_ = 0;
    stopped_at_limit_ = false;
    ctrl_z_ = {};
    last_read_ = '\n';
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
    if (exhausted_ || !source_)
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
    if (read_ >= read_limit_) {
        exhausted_ = true;
        stopped_at_limit_ = true;
        return false;
    }
    size_t room = capacity_ - end_;
    if (static_cast<uint64_t>(read_limit_ - read_) < room)
        room = static_cast<size_t>(read_limit_ - read_);
    // One byte past the limit is enough to know it is passed.
    if (static_cast<uint64_t>(size_limit_ - taken_) < room)
        room = static_cast<size_t>(size_limit_ - taken_) + 1;
    const ssize_t n = RetryOnInterrupt([&] { return source_->Read(buf + end_, room); });
    if (n < 0)
        ThrowSystemError(name_);
    if (n == 0) {
        exhausted_ = true;
        return false;
    }
    read_ += n;
    const size_t old_end = end_;
    // Ctrl-Z ends the input wherever it stands; nothing after it is ever read.
    const void* z =
        rules_.CtrlZEnds ? std::memchr(buf + end_, kCtrlZ, static_cast<size_t>(n)) : nullptr;
    if (z) {
        const char* at = static_cast<const char*>(z);
        const char* block_end = buf + old_end + n;
        const char before = at == buf + old_end ? last_read_ : at[-1];
        ctrl_z_.Offset = taken_ + (at - (buf + old_end));
        ctrl_z_.BlockEnd = ctrl_z_.Offset + (block_end - at);
        ctrl_z_.AtLineStart = EndsLine(before, rules_);
        ctrl_z_.Followed =
            std::find_if(at + 1, block_end, [](char c) { return c != kCtrlZ; }) != block_end;
        end_ = at - buf;
        exhausted_ = true;
    } else {
        last_read_ = buf[end_ + static_cast<size_t>(n) - 1];
        end_ += static_cast<size_t>(n);
    }
    taken_ += static_cast<int64_t>(end_ - old_end);
    if (taken_ > size_limit_)
        throw ListFileTooLarge(name_);
    return end_ > old_end;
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
    if (usual_rules_) [[likely]] {
        const char* p = FindLfOrCr(start, end);
        if (p != end) {
            const size_t length = static_cast<size_t>(p - start);
            if (*p == '\n') {
                begin_ += length + 1;
                last_length_ = length;
                return {start, std::min(length, kept_)};
            }
            if (end - p >= 2 && p[1] == '\n') {
                begin_ += length + 2;
                last_length_ = length;
                return {start, std::min(length, kept_)};
            }
        }
        return ReadLineSlowly();
    }
    const char* p = FindLineEndOrCr(start, end, rules_);
    if (p != end) {
        const size_t length = static_cast<size_t>(p - start);
        if (EndsLine(*p, rules_)) {
            begin_ += length + 1;
            last_length_ = length;
            return {start, std::min(length, kept_)};
        }
        if (end - p >= 2 && EndsLine(p[1], rules_)) {
            begin_ += length + 2;
            last_length_ = length;
            return {start, std::min(length, kept_)};
        }
    }
    return ReadLineSlowly();
}

std::string_view LineReader::ReadLineSlowly() {
    // The kept bytes gather at the line's start with their CRs removed; bytes past the kept
    // length are counted and given up, so the block never holds more than the kept part.
    size_t kept = 0;
    uint64_t length = 0;
    size_t scan = begin_;  // first byte not yet looked at
    size_t line;           // where the line starts once it has ended
    for (;;) {
        char* buf = buffer_.get();
        const char* from = buf ? buf + scan : nullptr;
        const char* to = buf ? buf + end_ : nullptr;
        const char* lf = buf ? FindLineEnd(from, to, rules_) : nullptr;
        const char* stop = lf ? lf : to;
        char* out = buf ? buf + begin_ + kept : nullptr;
        // Every CR is dropped: the one before LF belongs to the line end, any other is discarded.
        while (from != stop) {
            const char* cr = static_cast<const char*>(std::memchr(from, rules_.Cr, stop - from));
            const char* piece_end = cr ? cr : stop;
            const size_t n = static_cast<size_t>(piece_end - from);
            length += n;
            const size_t take = std::min(n, kept_ - kept);
            if (take != 0 && out != from)
                std::memmove(out, from, take);
            out += take;
            kept += take;
            from = cr ? cr + 1 : stop;
        }
        if (lf) {
            line = begin_;
            begin_ = static_cast<size_t>(lf - buf) + 1;
            break;
        }
        // Everything read has been looked at: only the kept bytes stay for the next read.
        end_ = begin_ + kept;
        if (!Fill()) {
            line = begin_;
            begin_ = end_;
            break;
        }
        scan = begin_ + kept;
    }
    last_length_ = length;
    if (kept == 0)
        return {};
    return {buffer_.get() + line, kept};
}

int64_t LineReader::Size() {
    return fd_ < 0 && source_ ? 0 : StatusOfDescriptor(fd_, name_).Size;
}

void LineReader::Close() {
    fd_ = -1;
    source_ = nullptr;
    owned_.Close(name_);
}

namespace {

void ReadListLines(LineReader& reader, const std::function<bool(std::string_view line)>& take) {
    if (reader.Size() > kMaxListFileBytes)
        throw ListFileTooLarge(reader.Name());
    // A pipe or a device has no size to look at first: what is read is counted instead.
    reader.SetSizeLimit(kMaxListFileBytes);
    while (!reader.AtEnd()) {
        if (!take(reader.ReadLine()))
            break;
    }
    reader.Close();
}

}  // namespace

void ReadListFile(std::string_view path, const std::function<bool(std::string_view line)>& take) {
    LineReader reader;
    reader.OpenForReading(path);
    ReadListLines(reader, take);
}

void ReadListDescriptor(int fd, std::string name,
                        const std::function<bool(std::string_view line)>& take) {
    LineReader reader;
    reader.BorrowDescriptor(fd, std::move(name));
    ReadListLines(reader, take);
}

std::vector<std::string> ReadAllLines(std::string_view path) {
    std::vector<std::string> lines;
    ReadListFile(path, [&lines](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

// ---- LineWriter ----

LineWriter::LineWriter() = default;

LineWriter::~LineWriter() {
    // Best effort: lines held back when a handler ends through a failure still reach the file.
    if (sink_) {
        try {
            WriteHeldBack();
        } catch (const FileError&) {
        }
    }
    ReleaseQuietly();
}

void LineWriter::ReleaseQuietly() {
    owned_.Reset();
    fd_ = -1;
    sink_ = nullptr;
    length_ = 0;
}

void LineWriter::OpenForWriting(std::string_view path, WriteOpen how) {
    ReleaseQuietly();
    AttachDescriptor(OpenForWritingLocked(path, how), std::string(path));
}

void LineWriter::AttachDescriptor(FileDescriptor fd, std::string name) {
    BorrowDescriptor(fd.Get(), std::move(name));
    owned_ = std::move(fd);
}

void LineWriter::BorrowDescriptor(int fd, std::string name) {
    ReleaseQuietly();
    descriptor_bytes_ = DescriptorBytes(fd, seams_);
    Begin(descriptor_bytes_, fd, std::move(name));
}

void LineWriter::WriteTo(ByteSink& sink, std::string name) {
    ReleaseQuietly();
    Begin(sink, -1, std::move(name));
}

void LineWriter::Begin(ByteSink& sink, int fd, std::string name) {
    sink_ = &sink;
    fd_ = fd;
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
    // What reached the file stays there after a failure; the rest of the block is given up.
    WriteAll(*sink_, buffer_.get(), std::exchange(length_, 0), name_);
}

void LineWriter::Flush() {
    if (sink_)
        WriteHeldBack();
}

void LineWriter::Sync() {
    Flush();
    if (fd_ >= 0)
        SyncDescriptor(fd_, name_);
}

void LineWriter::Close() {
    if (!sink_)
        return;
    try {
        WriteHeldBack();
    } catch (...) {
        ReleaseQuietly();
        throw;
    }
    fd_ = -1;
    sink_ = nullptr;
    owned_.Close(name_);
}

}  // namespace tessarin
