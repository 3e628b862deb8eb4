// Where a conversion's records come from, in two stages that compose. Framing: today the lines
// of a line file (line_file.h: LF ends a record, every CR is dropped, a Ctrl-Z ends the input,
// or EBCDIC's line rules), each held up to a kept length; a new kind of record (fixed-length,
// variable) goes there. Decoding: when the run reads a character set or counts characters, each
// record's pieces are cut and made UTF-8 by a RecordDecoder (record_decoder.h). The conversion,
// the previews and the suggestion all read through this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "line_file.h"
#include "record_decoder.h"

namespace tessarin {

class RecordSource {
  public:
    // Bytes that may be read, not used, past the end of every record Next gives.
    static constexpr size_t kPadding = LineReader::kReadPadding;

    // The lines of `in`, each held up to `kept` bytes for as long as the source lives (the rest
    // is read past, never held: a line without end costs no more memory than a short one).
    // With a `decoder`, records are read through it (NextCut) and held as far as it needs.
    RecordSource(LineReader& in, size_t kept, RecordDecoder* decoder = nullptr)
        : in_(in), old_kept_(in.KeptLength()), decoder_(decoder) {
        in_.SetKeptLength(decoder ? decoder->KeptBytes() : kept);
    }
    ~RecordSource() { in_.SetKeptLength(old_kept_); }
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    bool AtEnd() { return in_.AtEnd(); }
    // The next record, cut to the kept length; valid until the next call.
    std::string_view Next() { return in_.ReadLine(); }
    // Whether records are decoded: then NextCut, not Next, gives them.
    bool Decodes() const { return decoder_ != nullptr; }
    // The next record's pieces, decoded; valid until the next call. Raises DecodeError.
    CutRecord NextCut() {
        const std::string_view record = in_.ReadLine();
        ++records_;
        try {
            return decoder_->Cut(record, records_ == 1);
        } catch (const DecodeFault& fault) {
            throw DecodeError(Name(), records_, fault.Field, fault.Column,
                              decoder_->Rules().SetOrUtf8().Name());
        }
    }
    // The whole length of the last record, however much of it was kept.
    uint64_t WholeLength() const { return in_.LastLineLength(); }
    // The bytes taken from the input so far, whatever ends its records.
    int64_t BytesTaken() const { return in_.BytesTaken(); }
    // The bytes of the records given so far, whatever ends them: where the next one starts.
    int64_t BytesGiven() const { return in_.BytesGiven(); }
    // The input's name, for messages.
    const std::string& Name() const { return in_.Name(); }

  private:
    LineReader& in_;
    size_t old_kept_;
    RecordDecoder* decoder_;
    uint64_t records_ = 0;  // given by NextCut
};

}  // namespace tessarin
