#include "line_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "file_error.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessarin {
namespace {

// What a pipe read from is widened to: the most an unprivileged process may ask by default.
constexpr int kPipeSize = 1 << 20;

// The marking of one block of bytes: for each word of `stops` from from / 64 on, a bit for each
// of its 64 bytes below `to` that ends a line or is a CR. Gives the first Ctrl-Z at or past
// `from` when the rules let it end the input (the bits stop before it), or `to`.
using MarkFunction = size_t (*)(const char* buf, size_t from, size_t to, const LineRules& rules,
                                uint64_t* stops);

// The bits of a word's bytes below `to`, and of those at or past `from`.
inline uint64_t BitsBelow(size_t base, size_t to) {
    return to - base >= 64 ? ~uint64_t{0} : (uint64_t{1} << (to - base)) - 1;
}
inline uint64_t BitsFrom(size_t base, size_t from) {
    return base >= from ? ~uint64_t{0} : ~uint64_t{0} << (from - base);
}

// Where the first of the Ctrl-Z bits `zs` of the word at `base` stands, its stops cut there.
inline size_t StopAtCtrlZ(uint64_t zs, uint64_t bits, size_t base, uint64_t* word) {
    const unsigned at = static_cast<unsigned>(std::countr_zero(zs));
    *word = bits & ((uint64_t{1} << at) - 1);
    return base + at;
}

template <bool ZEnds>
size_t MarkPlain(const char* buf, size_t from, size_t to, const LineRules& rules, uint64_t* stops) {
    for (size_t base = from & ~size_t{63}; base < to; base += 64) {
        const size_t n = std::min<size_t>(64, to - base);
        uint64_t bits = 0, zs = 0;
        for (size_t i = 0; i < n; ++i) {
            const char c = buf[base + i];
            bits |= uint64_t{c == rules.Lf || c == rules.OtherLf || c == rules.Cr} << i;
            if constexpr (ZEnds)
                zs |= uint64_t{c == kCtrlZ} << i;
        }
        if constexpr (ZEnds) {
            zs &= BitsFrom(base, from);
            if (zs != 0)
                return StopAtCtrlZ(zs, bits, base, &stops[base >> 6]);
        }
        stops[base >> 6] = bits;
    }
    return to;
}

#if defined(__x86_64__)
template <bool ZEnds>
size_t MarkSse2(const char* buf, size_t from, size_t to, const LineRules& rules, uint64_t* stops) {
    const __m128i lf = _mm_set1_epi8(rules.Lf);
    const __m128i other = _mm_set1_epi8(rules.OtherLf);
    const __m128i cr = _mm_set1_epi8(rules.Cr);
    const __m128i z = _mm_set1_epi8(kCtrlZ);
    for (size_t base = from & ~size_t{63}; base < to; base += 64) {
        const char* p = buf + base;
        uint64_t bits = 0, zs = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, other));
            bits |= static_cast<uint64_t>(static_cast<unsigned>(
                        _mm_movemask_epi8(_mm_or_si128(ends, _mm_cmpeq_epi8(v, cr)))))
                    << (16 * k);
            if constexpr (ZEnds)
                zs |= static_cast<uint64_t>(
                          static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, z))))
                      << (16 * k);
        }
        bits &= BitsBelow(base, to);
        if constexpr (ZEnds) {
            zs &= BitsBelow(base, to) & BitsFrom(base, from);
            if (zs != 0)
                return StopAtCtrlZ(zs, bits, base, &stops[base >> 6]);
        }
        stops[base >> 6] = bits;
    }
    return to;
}

// Under AVX2 the rules' bytes are compared 32 at a time; with one line end (today's rules) the
// compare with the other is left out.
template <bool ZEnds, bool TwoEnds>
[[gnu::target("avx2,bmi,bmi2")]] size_t MarkAvx2(const char* buf, size_t from, size_t to,
                                                 const LineRules& rules, uint64_t* stops) {
    const __m256i lf = _mm256_set1_epi8(rules.Lf);
    const __m256i other = _mm256_set1_epi8(rules.OtherLf);
    const __m256i cr = _mm256_set1_epi8(rules.Cr);
    const __m256i z = _mm256_set1_epi8(kCtrlZ);
    for (size_t base = from & ~size_t{63}; base < to; base += 64) {
        const char* p = buf + base;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        __m256i ma = _mm256_or_si256(_mm256_cmpeq_epi8(a, lf), _mm256_cmpeq_epi8(a, cr));
        __m256i mb = _mm256_or_si256(_mm256_cmpeq_epi8(b, lf), _mm256_cmpeq_epi8(b, cr));
        if constexpr (TwoEnds) {
            ma = _mm256_or_si256(ma, _mm256_cmpeq_epi8(a, other));
            mb = _mm256_or_si256(mb, _mm256_cmpeq_epi8(b, other));
        }
        uint64_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(ma)) |
                        static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(mb)))
                            << 32;
        if (to - base < 64) [[unlikely]]
            bits = _bzhi_u64(bits, static_cast<unsigned>(to - base));
        if constexpr (ZEnds) {
            const __m256i za = _mm256_cmpeq_epi8(a, z), zb = _mm256_cmpeq_epi8(b, z);
            const __m256i any = _mm256_or_si256(za, zb);
            if (!_mm256_testz_si256(any, any)) [[unlikely]] {
                uint64_t zs = static_cast<uint32_t>(_mm256_movemask_epi8(za)) |
                              static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(zb)))
                                  << 32;
                zs &= BitsBelow(base, to) & BitsFrom(base, from);
                if (zs != 0)
                    return StopAtCtrlZ(zs, bits, base, &stops[base >> 6]);
            }
        }
        stops[base >> 6] = bits;
    }
    return to;
}
#endif

MarkFunction MarkFor(SimdPath path, const LineRules& rules) {
    const bool z_ends = rules.CtrlZEnds, two_ends = rules.Lf != rules.OtherLf;
    switch (path) {
#if defined(__x86_64__)
        case SimdPath::Avx2:
            if (two_ends)
                return z_ends ? MarkAvx2<true, true> : MarkAvx2<false, true>;
            return z_ends ? MarkAvx2<true, false> : MarkAvx2<false, false>;
        case SimdPath::Sse2:
            return z_ends ? MarkSse2<true> : MarkSse2<false>;
#endif
        default:
            break;
    }
    return z_ends ? MarkPlain<true> : MarkPlain<false>;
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

// A pipe holds 64 KiB unless asked for more: each read then gives at most that. A larger pipe
// lets a read take a whole block; where the system refuses, the pipe stays as it was.
void WidenPipe(int fd) {
#if defined(F_SETPIPE_SZ)
    struct stat st;
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        const int size = ::fcntl(fd, F_GETPIPE_SZ);
        if (size >= 0 && size < kPipeSize)
            (void)::fcntl(fd, F_SETPIPE_SZ, kPipeSize);
    }
#else
    (void)fd;
#endif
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
    stops_[0] = 1;
    WidenPipe(fd);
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
    // The marking reads whole blocks of 64 bytes: the last may reach that far past the end.
    char* grown =
        static_cast<char*>(std::realloc(buffer_.get(), capacity + kReadPadding + kMarkReach));
    if (!grown)
        throw std::bad_alloc();
    (void)buffer_.release();
    buffer_.reset(grown);
    std::memset(grown + capacity_, 0, capacity - capacity_ + kReadPadding + kMarkReach);
    capacity_ = capacity;
    // A word for each 64 bytes, and one for the mark at the end.
    stops_ = std::make_unique<uint64_t[]>(capacity / 64 + 2);
}

bool LineReader::Mark(size_t from) {
    char* const buf = buffer_.get();
    const size_t to = MarkFor(path_, rules_)(buf, from, end_, rules_, stops_.get());
    const bool ctrl_z = to < end_;
    end_ = to;
    MarkEnd();
    return ctrl_z;
}

void LineReader::MarkEnd() {
    uint64_t& last = stops_[end_ >> 6];
    const uint64_t bit = uint64_t{1} << (end_ & 63);
    last = (last & (bit - 1)) | bit;
}

void LineReader::SetLineRules(const LineRules& rules) {
    rules_ = rules;
    // Bytes read already are marked again by the new rules.
    if (buffer_ && end_ > begin_) {
        LineRules marks = rules;
        marks.CtrlZEnds = false;
        MarkFor(path_, marks)(buffer_.get(), begin_, end_, rules_, stops_.get());
    }
}

bool LineReader::Fill() {
    if (exhausted_ || !source_)
        return false;
    char* buf = buffer_.get();
    bool moved = false;
    if (begin_ > 0) {
        std::memmove(buf, buf + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
        moved = true;
    }
    if (end_ == capacity_) {
        // A line longer than the block: memory grows with the longest line, nothing else.
        Allocate(capacity_ * 2);
        buf = buffer_.get();
        moved = true;
    }
    if (moved)
        Mark(0);  // the bytes kept, moved: no Ctrl-Z is left among them
    const size_t unmarked = end_;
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
    end_ += static_cast<size_t>(n);
    const char* const block_end = buf + end_;
    // Ctrl-Z ends the input wherever it stands; nothing after it is ever read.
    if (Mark(unmarked)) {
        exhausted_ = true;
        const char* at = buf + end_;
        const char before = end_ == old_end ? last_read_ : at[-1];
        ctrl_z_.Offset = taken_ + static_cast<int64_t>(end_ - old_end);
        ctrl_z_.BlockEnd = ctrl_z_.Offset + (block_end - at);
        ctrl_z_.AtLineStart = EndsLine(before, rules_);
        ctrl_z_.Followed =
            std::find_if(at + 1, block_end, [](char c) { return c != kCtrlZ; }) != block_end;
    } else {
        last_read_ = block_end[-1];
    }
    taken_ += static_cast<int64_t>(end_ - old_end);
    if (taken_ > size_limit_)
        throw ListFileTooLarge(name_);
    return end_ > old_end;
}

bool LineReader::AtEndSlowly() {
    while (begin_ == end_) {
        if (!Fill())
            return begin_ == end_;
    }
    return false;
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
        MarkEnd();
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
    write_back_ = false;
    written_ = started_ = 0;
    if (!buffer_) {
        // Not cleared: every byte is written before it is sent, and a megabyte cleared would
        // cost as much as converting a small input.
        buffer_ = std::make_unique_for_overwrite<char[]>(kBlockSize);
        capacity_ = kBlockSize;
    }
    length_ = 0;
}

void LineWriter::MakeRoom(size_t count) {
    WriteHeldBack();
    if (capacity_ < count) {
        buffer_ = std::make_unique_for_overwrite<char[]>(count);
        capacity_ = count;
    }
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
    const size_t length = std::exchange(length_, 0);
    if (length > 0 && sink_->TakeBlock(buffer_, capacity_, length)) {
        Sent(length);
        return;
    }
    WriteAll(*sink_, buffer_.get(), length, name_);
    Sent(length);
}

void LineWriter::WriteBytes(std::string_view bytes) {
    // A block of some size goes as it is: copying it first would only cost.
    if (bytes.size() < kBlockSize / 4 && bytes.size() <= capacity_ - length_) {
        if (!bytes.empty())
            std::memcpy(buffer_.get() + length_, bytes.data(), bytes.size());
        length_ += bytes.size();
        return;
    }
    WriteHeldBack();
    WriteAll(*sink_, bytes.data(), bytes.size(), name_);
    Sent(bytes.size());
}

void LineWriter::Sent(size_t count) {
    written_ += static_cast<int64_t>(count);
    if (write_back_ && fd_ >= 0 && written_ - started_ >= kWriteBackStep) {
        // Only a start: the data is on its way to the disk while more is converted, and the
        // final sync has less to wait for. Its failure changes nothing; the sync reports.
        (void)::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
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
