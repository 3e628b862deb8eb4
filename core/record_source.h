// Where a conversion's records come from, in two stages that compose. Framing: the lines of a
// line file (line_file.h: LF ends a record, every CR is dropped, a Ctrl-Z ends the input, or
// EBCDIC's line rules), records of a fixed length, or variable records each behind a record
// descriptor word (record_framing.cpp), each held up to a kept length, with records skipped at
// the start and the end. Decoding: when the run reads a character set or counts characters,
// each record's pieces are cut and made UTF-8 by a RecordDecoder (record_decoder.h). The
// conversion, the previews and the suggestion all read through this.
//
// One source is made for an input at its start (MakeRecordSource). The lines of today's reading
// are their own final class, so that the conversion's loops, made for it apart, call no virtual
// function per record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_failure.h"
#include "line_file.h"
#include "record_decoder.h"

namespace tessarin {

// How an input is cut into records.
enum class RecordFormat {
    Lines,           // line ends, by the line rules
    Fixed,           // RecordLength bytes each, nothing between them
    Variable,        // RECFM=V: each record behind a record descriptor word
    VariableBlocked  // RECFM=VB: the same, in blocks behind block descriptor words
};

inline constexpr uint64_t kMaxRecordLength = (uint64_t{1} << 31) - 1;

struct Framing {
    RecordFormat Format = RecordFormat::Lines;
    uint64_t RecordLength = 0;  // for Fixed: 1 to kMaxRecordLength
    uint64_t SkipFirst = 0;     // records dropped at each input's start
    uint64_t SkipLast = 0;      // and at its end
    bool CtrlZIsData = false;   // lines only: a Ctrl-Z is a byte like any other

    bool Lines() const { return Format == RecordFormat::Lines; }
};

// A record descriptor word (or block descriptor word) that no variable record can have, or a
// record that goes on past the end of the input; what() is the whole message.
class MalformedRecord : public ConversionFailure {
  public:
    MalformedRecord(const std::string& input, int64_t offset)
        : ConversionFailure(input + ": malformed record descriptor word at byte offset " +
                            std::to_string(offset)),
          offset_(offset) {}
    int64_t Offset() const { return offset_; }

  private:
    int64_t offset_;
};

enum class LineKind { None, Plain, Counted };

class RecordSource {
  public:
    // Bytes that may be read, not used, past the end of every record Next gives.
    static constexpr size_t kPadding = LineReader::kReadPadding;

    explicit RecordSource(RecordDecoder* decoder) : decoder_(decoder) {}
    virtual ~RecordSource() = default;
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    virtual bool AtEnd() = 0;
    // The next record, cut to the kept length; valid until the next call. Raises FileError or
    // MalformedRecord.
    virtual std::string_view Next() = 0;
    // The whole length of the last record, however much of it was kept.
    virtual uint64_t WholeLength() const = 0;
    // The bytes taken from the input so far, whatever ends its records.
    virtual int64_t BytesTaken() const = 0;
    // The input's name, for messages.
    virtual const std::string& Name() const = 0;
    // Whether a read limit, not the input's end, ended the records.
    virtual bool StoppedAtReadLimit() const = 0;
    // Whether this is today's lines (LineRecords or CountedLineRecords): the conversion's loops
    // take them apart, without a virtual call per record.
    virtual LineKind Lines() const { return LineKind::None; }
    // The lines read so far, where they are counted (an input whose size says nothing).
    virtual std::optional<uint64_t> LinesRead() const { return std::nullopt; }

    // Whether records are decoded: then NextCut, not Next, gives them.
    bool Decodes() const { return decoder_ != nullptr; }
    // The next record's pieces, decoded; valid until the next call. Raises DecodeError.
    CutRecord NextCut() { return CutOf(Next()); }
    // The decoder records are read through, when they are decoded.
    const RecordDecoder* Decoder() const { return decoder_; }
    RecordDecoder* Decoder() { return decoder_; }
    // Counts a record from Next that the caller cut itself, as NextCut would have: an ASCII one
    // where the decoder's PlainWhenAscii says so, or one placed by its columns' bytes.
    void CountCut() { ++records_; }
    // The records given so far, cut by NextCut or counted by CountCut.
    uint64_t RecordsCut() const { return records_; }
    // Records read past before the first one given, counted as the input's records.
    void CountSkipped(uint64_t records) {
        records_ += records;
        skipped_ += records;
    }
    // Those records: a record's number in a message counts them, as the input holds them.
    uint64_t Skipped() const { return skipped_; }
    // The records start part way into the input (a piece of it converted apart): the first
    // given is not the input's first, whose byte order mark is dropped.
    void StartPastInputStart() { past_start_ = true; }

    // The pieces of `record`, from Next, as NextCut gives them; `not_ascii` as for
    // RecordDecoder::Cut.
    CutRecord CutOf(std::string_view record, bool not_ascii = false) {
        ++records_;
        try {
            return decoder_->Cut(record, records_ == 1 && !past_start_, not_ascii);
        } catch (const DecodeFault& fault) {
            throw DecodeError(Name(), records_, fault.Field, fault.Column,
                              decoder_->Rules().SetOrUtf8().Name());
        }
    }

  private:
    RecordDecoder* decoder_;
    uint64_t records_ = 0;  // given by NextCut
    uint64_t skipped_ = 0;
    bool past_start_ = false;
};

// The lines of a LineReader, counted where `Counted` (an input whose size says nothing, so that
// a Ctrl-Z that ends them can be placed). Its calls shadow the base's with the same work, so that
// a loop made for this class inlines them.
template <bool Counted>
class LinesOf final : public RecordSource {
  public:
    // The lines of `in`, each held up to `kept` bytes for as long as the source lives (the rest
    // is read past, never held: a line without end costs no more memory than a short one).
    // With a `decoder`, records are read through it (NextCut) and held as far as it needs.
    LinesOf(LineReader& in, size_t kept, RecordDecoder* decoder = nullptr)
        : RecordSource(decoder), in_(in), old_kept_(in.KeptLength()) {
        in_.SetKeptLength(decoder ? decoder->KeptBytes() : kept);
    }
    ~LinesOf() override { in_.SetKeptLength(old_kept_); }

    bool AtEnd() override { return in_.AtEnd(); }
    std::string_view Next() override {
        if constexpr (Counted)
            ++lines_;
        return in_.ReadLine();
    }
    CutRecord NextCut() { return CutOf(LinesOf::Next()); }
    uint64_t WholeLength() const override { return in_.LastLineLength(); }
    int64_t BytesTaken() const override { return in_.BytesTaken(); }
    const std::string& Name() const override { return in_.Name(); }
    bool StoppedAtReadLimit() const override { return in_.StoppedAtReadLimit(); }
    LineKind Lines() const override { return Counted ? LineKind::Counted : LineKind::Plain; }
    std::optional<uint64_t> LinesRead() const override {
        if constexpr (Counted)
            return lines_;
        return std::nullopt;
    }

  private:
    LineReader& in_;
    size_t old_kept_;
    uint64_t lines_ = 0;
};

using LineRecords = LinesOf<false>;
using CountedLineRecords = LinesOf<true>;

// What reading an input's records found that a person should be told, each a whole message
// without the program's name.
using RecordWarnings = std::vector<std::string>;

// The records of `in` (opened, nothing read yet) by `framing`, each held up to `kept` bytes (or
// as far as `decoder` needs), the first framing.SkipFirst read past already. The line rules of
// `in` frame lines; the other framings read its descriptor themselves, no further than its read
// limit. A short last fixed-length record is told in `warnings`. Raises FileError or
// MalformedRecord.
std::unique_ptr<RecordSource> MakeRecordSource(LineReader& in, const Framing& framing, size_t kept,
                                               RecordDecoder* decoder = nullptr,
                                               RecordWarnings* warnings = nullptr);

// After the records of a line input have been read to the end: when a Ctrl-Z ended the input
// and a byte other than Ctrl-Z follows it, the warning that says so. For a regular file the
// bytes not converted are counted from its size and the line is counted again from its start;
// otherwise `lines` (the lines read, when known) gives it and only the block already read is
// looked at. `in` is still open.
std::optional<std::string> CtrlZWarning(LineReader& in, std::optional<uint64_t> lines);
// The same for the regular file `fd`, read from `start`, whose Ctrl-Z lies `offset` bytes past
// it: `followed` when a byte other than Ctrl-Z is known to follow it, else the file is looked at
// from `look_from` to `size`.
std::optional<std::string> CtrlZWarningInFile(int fd, const std::string& name,
                                              const LineRules& rules, int64_t start, int64_t offset,
                                              int64_t size, bool followed, int64_t look_from);

}  // namespace tessarin
