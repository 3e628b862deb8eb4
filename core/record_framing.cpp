// The framings besides today's lines (record_source.h): records of a fixed length, variable
// records behind IBM record descriptor words (and block descriptor words), and the look-behind
// that drops the last records; and the warning of a Ctrl-Z that ended a line input early. No line
// rule applies to a record: CR, LF, Ctrl-Z and every other byte are data.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

#include "file_descriptor.h"
#include "file_status.h"
#include "record_source.h"
#include "system_error.h"

namespace tessarin {
namespace {

// The bytes of a descriptor in blocks, with kPadding readable bytes past every block, no further
// than a read limit.
class ByteBlocks {
  public:
    static constexpr size_t kBlockSize = LineReader::kBlockSize;

    ByteBlocks(ByteSource& source, const std::string& name, int64_t read_limit)
        : source_(source), name_(name), read_limit_(read_limit) {
        Allocate(kBlockSize);
    }
    ~ByteBlocks() { std::free(buffer_); }
    ByteBlocks(const ByteBlocks&) = delete;
    ByteBlocks& operator=(const ByteBlocks&) = delete;

    const char* Data() const { return buffer_ + begin_; }
    size_t Held() const { return end_ - begin_; }
    void Take(size_t count) {
        begin_ += count;
        taken_ += static_cast<int64_t>(count);
    }
    int64_t Taken() const { return taken_; }
    bool StoppedAtReadLimit() const { return stopped_at_limit_; }
    const std::string& Name() const { return name_; }

    // Holds at least `count` bytes from the first not taken, fewer only at the input's end;
    // gives how many are held.
    size_t Want(size_t count) {
        if (end_ - begin_ >= count)
            return end_ - begin_;
        Compact();
        if (count > capacity_)
            Allocate(count);
        while (end_ < count && ReadMore(capacity_ - end_)) {
        }
        return end_;
    }

    // Reads past the `count` bytes that follow the first `keep` held ones (which Want holds),
    // without holding them; the kept bytes stay first, what follows the bytes passed comes next.
    // Gives how many were passed, fewer only at the input's end.
    uint64_t PassAfter(size_t keep, uint64_t count) {
        Compact();
        // Room for whole blocks after the kept bytes, so that no read is of nothing.
        if (capacity_ - keep < kBlockSize)
            Allocate(keep + kBlockSize);
        const size_t there = std::min<uint64_t>(end_ - keep, count);
        uint64_t passed = there;
        std::memmove(buffer_ + keep, buffer_ + keep + there, end_ - keep - there);
        end_ -= there;
        while (passed < count) {
            end_ = keep;
            if (!ReadMore(capacity_ - keep))
                break;
            const size_t now = std::min<uint64_t>(end_ - keep, count - passed);
            passed += now;
            std::memmove(buffer_ + keep, buffer_ + keep + now, end_ - keep - now);
            end_ -= now;
        }
        taken_ += static_cast<int64_t>(passed);
        return passed;
    }

  private:
    void Compact() {
        if (begin_ == 0)
            return;
        std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }

    void Allocate(size_t capacity) {
        char* grown = static_cast<char*>(std::realloc(buffer_, capacity + RecordSource::kPadding));
        if (!grown)
            throw std::bad_alloc();
        buffer_ = grown;
        capacity_ = capacity;
        std::memset(grown + capacity, 0, RecordSource::kPadding);
    }

    // Reads up to `room` more bytes after the held ones; false at the input's end.
    bool ReadMore(size_t room) {
        if (exhausted_)
            return false;
        if (read_ >= read_limit_) {
            exhausted_ = stopped_at_limit_ = true;
            return false;
        }
        if (static_cast<uint64_t>(read_limit_ - read_) < room)
            room = static_cast<size_t>(read_limit_ - read_);
        const ssize_t n = RetryOnInterrupt([&] { return source_.Read(buffer_ + end_, room); });
        if (n < 0)
            ThrowSystemError(name_);
        if (n == 0) {
            exhausted_ = true;
            return false;
        }
        end_ += static_cast<size_t>(n);
        read_ += n;
        return true;
    }

    ByteSource& source_;
    const std::string& name_;
    char* buffer_ = nullptr;
    size_t capacity_ = 0;
    size_t begin_ = 0;
    size_t end_ = 0;
    int64_t taken_ = 0;
    int64_t read_ = 0;
    int64_t read_limit_;
    bool exhausted_ = false;
    bool stopped_at_limit_ = false;
};

// The bytes of each record that are held: as far as the table reaches, or the decoder needs.
size_t KeptFor(size_t kept, RecordDecoder* decoder) {
    return decoder ? decoder->KeptBytes() : kept;
}

// Records of `length` bytes, one after another; only the kept bytes of each are held.
class FixedRecords final : public RecordSource {
  public:
    FixedRecords(LineReader& in, uint64_t length, size_t kept, RecordDecoder* decoder,
                 RecordWarnings* warnings)
        : RecordSource(decoder),
          blocks_(in.Source(), in.Name(), in.ReadLimit()),
          length_(length),
          held_(static_cast<size_t>(std::min<uint64_t>(length, KeptFor(kept, decoder)))),
          warnings_(warnings) {}

    bool AtEnd() override { return blocks_.Want(1) == 0; }

    std::string_view Next() override {
        if (blocks_.Held() >= length_) [[likely]] {
            const std::string_view record(blocks_.Data(), held_);
            blocks_.Take(static_cast<size_t>(length_));
            whole_ = length_;
            return record;
        }
        if (length_ <= ByteBlocks::kBlockSize) {
            // Read whole, as the next block begins: only the record's start already read moves.
            const size_t got = blocks_.Want(static_cast<size_t>(length_));
            whole_ = std::min<uint64_t>(got, length_);
            if (whole_ < length_)
                Short();
            const std::string_view record(blocks_.Data(),
                                          std::min<size_t>(static_cast<size_t>(whole_), held_));
            blocks_.Take(static_cast<size_t>(whole_));
            return record;
        }
        // Longer than a block: its kept start is held, the rest read past.
        const size_t got = blocks_.Want(held_);
        if (got < held_) {
            whole_ = got;
            Short();
            const std::string_view record(blocks_.Data(), got);
            blocks_.Take(got);
            return record;
        }
        whole_ = held_ + blocks_.PassAfter(held_, length_ - held_);
        if (whole_ < length_)
            Short();
        const std::string_view record(blocks_.Data(), held_);
        blocks_.Take(held_);
        return record;
    }

    uint64_t WholeLength() const override { return whole_; }
    int64_t BytesTaken() const override { return blocks_.Taken(); }
    const std::string& Name() const override { return blocks_.Name(); }
    bool StoppedAtReadLimit() const override { return blocks_.StoppedAtReadLimit(); }

  private:
    // A record cut short by the input's end (never by the read limit of a look at its start).
    void Short() {
        if (warnings_ && !blocks_.StoppedAtReadLimit() && whole_ > 0)
            warnings_->push_back(Name() + ": the last record has " + std::to_string(whole_) +
                                 " bytes, not " + std::to_string(length_));
    }

    ByteBlocks blocks_;
    uint64_t length_;
    size_t held_;
    uint64_t whole_ = 0;
    RecordWarnings* warnings_;
};

// RECFM=V and VB: each record behind a record descriptor word, LL (big-endian, counting the word
// itself) and two zero bytes; VB's records in blocks, each behind a block descriptor word of the
// same shape.
class VariableRecords final : public RecordSource {
  public:
    static constexpr uint32_t kMaxWord = 32760;

    VariableRecords(LineReader& in, bool blocked, size_t kept, RecordDecoder* decoder)
        : RecordSource(decoder),
          blocks_(in.Source(), in.Name(), in.ReadLimit()),
          blocked_(blocked),
          kept_(KeptFor(kept, decoder)) {}

    bool AtEnd() override { return !Prepare(); }

    std::string_view Next() override {
        if (!Prepare())
            return {};
        ready_ = false;
        const std::string_view record(blocks_.Data() + 4, std::min<size_t>(length_ - 4, kept_));
        blocks_.Take(length_);
        if (blocked_)
            block_left_ -= length_;
        whole_ = length_ - 4;
        return record;
    }

    uint64_t WholeLength() const override { return whole_; }
    int64_t BytesTaken() const override { return blocks_.Taken(); }
    const std::string& Name() const override { return blocks_.Name(); }
    bool StoppedAtReadLimit() const override { return blocks_.StoppedAtReadLimit(); }

  private:
    // Holds the next record whole, its descriptor words read; false at the input's end, or where
    // the read limit of a look at the start cuts a record.
    bool Prepare() {
        if (ready_)
            return true;
        if (blocked_ && block_left_ == 0) {
            if (blocks_.Want(1) == 0)
                return false;
            // A set top bit (an extended block descriptor word) makes LL too large.
            const std::optional<uint32_t> block = Word(8);
            if (!block)
                return false;
            block_left_ = *block - 4;
            blocks_.Take(4);
        } else if (!blocked_ && blocks_.Want(1) == 0) {
            return false;
        }
        const int64_t at = blocks_.Taken();
        const std::optional<uint32_t> length = Word(4);
        if (!length)
            return false;
        if (blocked_ && *length > block_left_)
            throw MalformedRecord(Name(), at);
        if (blocks_.Want(*length) < *length) {
            if (blocks_.StoppedAtReadLimit())
                return false;
            throw MalformedRecord(Name(), at);
        }
        length_ = *length;
        ready_ = true;
        return true;
    }

    // The LL of the descriptor word at the first byte not taken, from `least` to kMaxWord, with
    // zero third and fourth bytes (a spanned segment's are not); none where the read limit
    // stops before it.
    std::optional<uint32_t> Word(uint32_t least) {
        const int64_t at = blocks_.Taken();
        if (blocks_.Want(4) < 4) {
            if (blocks_.StoppedAtReadLimit())
                return std::nullopt;
            throw MalformedRecord(Name(), at);
        }
        const auto* p = reinterpret_cast<const unsigned char*>(blocks_.Data());
        const uint32_t length = uint32_t{p[0]} << 8 | p[1];
        if (length < least || length > kMaxWord || p[2] != 0 || p[3] != 0)
            throw MalformedRecord(Name(), at);
        return length;
    }

    ByteBlocks blocks_;
    bool blocked_;
    size_t kept_;
    uint32_t block_left_ = 0;  // bytes of the block not yet taken
    uint32_t length_ = 0;      // of the record held, its word included
    bool ready_ = false;       // the next record is held whole
    uint64_t whole_ = 0;
};

// Every record of another source but its last `count`, which are held back (up to their kept
// length) until the input's end shows them to be the last: a ring of count + 1 records at most,
// each slot's room taken up again by the records after it.
class WithoutLast final : public RecordSource {
  public:
    WithoutLast(std::unique_ptr<RecordSource> from, uint64_t count, RecordDecoder* decoder)
        : RecordSource(decoder), from_(std::move(from)), count_(count) {}

    bool AtEnd() override {
        Fill();
        return held_ <= count_;
    }

    std::string_view Next() override {
        Fill();
        if (held_ <= count_)
            return {};
        // Valid until the next call, which is the first that may fill this slot again.
        const Slot& slot = slots_[first_];
        first_ = first_ + 1 == slots_.size() ? 0 : first_ + 1;
        --held_;
        whole_ = slot.Whole;
        return std::string_view(slot.Bytes.data(), slot.Length);
    }

    uint64_t WholeLength() const override { return whole_; }
    int64_t BytesTaken() const override { return from_->BytesTaken(); }
    const std::string& Name() const override { return from_->Name(); }
    bool StoppedAtReadLimit() const override { return from_->StoppedAtReadLimit(); }
    std::optional<uint64_t> LinesRead() const override { return from_->LinesRead(); }

  private:
    struct Slot {
        std::string Bytes;  // the record, then room for kPadding bytes read past it
        size_t Length = 0;
        uint64_t Whole = 0;
    };

    // One record more than are held back, when the input has it.
    void Fill() {
        while (held_ <= count_ && !from_->AtEnd()) {
            const std::string_view record = from_->Next();
            if (held_ == slots_.size()) {
                // Full: the ring grows at its end, its oldest record first.
                std::rotate(slots_.begin(), slots_.begin() + static_cast<ptrdiff_t>(first_),
                            slots_.end());
                first_ = 0;
                slots_.emplace_back();
            }
            size_t at = first_ + held_;
            if (at >= slots_.size())
                at -= slots_.size();
            Slot& slot = slots_[at];
            if (slot.Bytes.size() < record.size() + kPadding)
                slot.Bytes.resize(record.size() + kPadding);
            if (!record.empty())
                std::memcpy(slot.Bytes.data(), record.data(), record.size());
            slot.Length = record.size();
            slot.Whole = from_->WholeLength();
            ++held_;
        }
    }

    std::unique_ptr<RecordSource> from_;
    uint64_t count_;
    std::vector<Slot> slots_;
    size_t first_ = 0;  // the slot of the oldest record held
    size_t held_ = 0;
    uint64_t whole_ = 0;
};

}  // namespace

std::unique_ptr<RecordSource> MakeRecordSource(LineReader& in, const Framing& framing, size_t kept,
                                               RecordDecoder* decoder, RecordWarnings* warnings) {
    std::unique_ptr<RecordSource> source;
    switch (framing.Format) {
        case RecordFormat::Lines:
            // A regular file's Ctrl-Z is placed by reading it again; anything else is counted.
            if (IsRegular(StatusOfDescriptor(in.Descriptor())))
                source = std::make_unique<LineRecords>(in, kept, decoder);
            else
                source = std::make_unique<CountedLineRecords>(in, kept, decoder);
            break;
        case RecordFormat::Fixed:
            // A short record is the last: with --skip-last it is left out, and not told.
            source = std::make_unique<FixedRecords>(in, framing.RecordLength, kept, decoder,
                                                    framing.SkipLast > 0 ? nullptr : warnings);
            break;
        case RecordFormat::Variable:
        case RecordFormat::VariableBlocked:
            source = std::make_unique<VariableRecords>(
                in, framing.Format == RecordFormat::VariableBlocked, kept, decoder);
            break;
    }
    uint64_t skipped = 0;
    const size_t told = warnings ? warnings->size() : 0;
    for (; skipped < framing.SkipFirst && !source->AtEnd(); ++skipped) (void)source->Next();
    // Nor is a short record that is left out at the start, the input holding no more.
    if (warnings)
        warnings->resize(told);
    if (framing.SkipLast > 0)
        source = std::make_unique<WithoutLast>(std::move(source), framing.SkipLast, decoder);
    source->CountSkipped(skipped);
    return source;
}

std::optional<std::string> CtrlZWarning(LineReader& in, std::optional<uint64_t> lines) {
    const LineReader::CtrlZStop& stop = in.CtrlZ();
    if (stop.Offset < 0)
        return std::nullopt;
    const std::string here = ": a Ctrl-Z ends the input here; ";
    if (!IsRegular(StatusOfDescriptor(in.Descriptor()))) {
        if (!stop.Followed || !lines)
            return std::nullopt;
        const uint64_t line = *lines + (stop.AtLineStart ? 1 : 0);
        return in.Name() + ": line " + std::to_string(line) + here + "more bytes follow";
    }
    const int64_t size = in.Size();
    // Standard input may have been left part way into its file: the offsets counted from where
    // the reading began are placed in the file from there.
    const off_t now = ::lseek(in.Descriptor(), 0, SEEK_CUR);
    const int64_t start = now >= stop.BlockEnd ? now - stop.BlockEnd : 0;
    return CtrlZWarningInFile(in.Descriptor(), in.Name(), in.Rules(), start, stop.Offset, size,
                              stop.Followed, start + stop.BlockEnd);
}

std::optional<std::string> CtrlZWarningInFile(int fd, const std::string& name,
                                              const LineRules& rules, int64_t start, int64_t offset,
                                              int64_t size, bool followed, int64_t look_from) {
    const std::string here = ": a Ctrl-Z ends the input here; ";
    std::vector<char> block(LineReader::kBlockSize);
    // Past the bytes already looked at, the file is looked at for a byte other than Ctrl-Z: a
    // file padded with Ctrl-Z to its end is no loss.
    for (int64_t at = look_from; !followed && at < size;) {
        const size_t n = ReadAt(fd, name, block.data(), block.size(), at);
        if (n == 0)
            break;
        followed = std::find_if(block.begin(), block.begin() + static_cast<ptrdiff_t>(n),
                                [](char c) { return c != kCtrlZ; }) !=
                   block.begin() + static_cast<ptrdiff_t>(n);
        at += static_cast<int64_t>(n);
    }
    if (!followed)
        return std::nullopt;
    // The line holding the Ctrl-Z: one more than the line ends before it.
    uint64_t line = 1;
    for (int64_t at = start; at < start + offset;) {
        const size_t want = static_cast<size_t>(
            std::min<int64_t>(static_cast<int64_t>(block.size()), start + offset - at));
        const size_t n = ReadAt(fd, name, block.data(), want, at);
        if (n == 0)
            break;
        line += static_cast<uint64_t>(std::count(block.begin(), block.begin() + n, rules.Lf));
        if (rules.OtherLf != rules.Lf)
            line +=
                static_cast<uint64_t>(std::count(block.begin(), block.begin() + n, rules.OtherLf));
        at += static_cast<int64_t>(n);
    }
    const int64_t rest = std::max<int64_t>(size - start - offset - 1, 0);
    return name + ": line " + std::to_string(line) + here + std::to_string(rest) +
           " more bytes were not converted";
}

}  // namespace tessarin
