// Where a conversion's records come from. Today one kind: the lines of a line file (line_file.h:
// LF ends a record, every CR is dropped, a Ctrl-Z ends the input), each held up to a kept
// length. A new kind of record (fixed-length, variable) or the decoding of a character set goes
// here and nowhere else: the conversion, the previews and the suggestion all read through this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "line_file.h"

namespace tessarin {

class RecordSource {
  public:
    // Bytes that may be read, not used, past the end of every record Next gives.
    static constexpr size_t kPadding = LineReader::kReadPadding;

    // The lines of `in`, each held up to `kept` bytes for as long as the source lives (the rest
    // is read past, never held: a line without end costs no more memory than a short one).
    RecordSource(LineReader& in, size_t kept) : in_(in), old_kept_(in.KeptLength()) {
        in_.SetKeptLength(kept);
    }
    ~RecordSource() { in_.SetKeptLength(old_kept_); }
    RecordSource(const RecordSource&) = delete;
    RecordSource& operator=(const RecordSource&) = delete;

    bool AtEnd() { return in_.AtEnd(); }
    // The next record, cut to the kept length; valid until the next call.
    std::string_view Next() { return in_.ReadLine(); }
    // The whole length of the last record, however much of it was kept.
    uint64_t WholeLength() const { return in_.LastLineLength(); }
    // The bytes taken from the input so far, whatever ends its records.
    int64_t BytesTaken() const { return in_.BytesTaken(); }
    // The input's name, for messages.
    const std::string& Name() const { return in_.Name(); }

  private:
    LineReader& in_;
    size_t old_kept_;
};

}  // namespace tessarin
