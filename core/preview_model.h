// A look at the start of an input: its first records, read by the conversion's record source.
// What each field cuts from them is PieceOf (piece.h), written by the run's OutputFormat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.h"
#include "line_file.h"
#include "record_decoder.h"
#include "record_source.h"

namespace tessarin {

// A preview reads no more than this of its input, so a huge file is looked at as fast as a
// small one.
inline constexpr int64_t kPreviewReadBytes = int64_t{4} << 20;

struct PreviewSample {
    // Each line as the conversion reads it, cut to the columns a field can reach (MaxColumn).
    std::vector<std::string> Lines;
    // Some line went on past MaxColumn.
    bool Wider = false;
    // The sample stopped at the read limit, before the input's end.
    bool Cut = false;
    // The input's first kPreviewReadBytes hold a UTF-8 character of several bytes (looked for
    // only when asked).
    bool MultiByteUtf8 = false;
    // Lines only: what was read is one line that no line end ended.
    bool NoLineEnd = false;
};

// Reads up to `max_lines` records from `in` (lines, or records of `framing`), never more than
// kPreviewReadBytes of it, each held up to `kept` bytes; with `find_utf8`, the records after
// them up to that limit too, looking for UTF-8 characters of several bytes. `in` is left open,
// its kept length and read limit as they were. Raises FileError or MalformedRecord.
PreviewSample ReadPreviewSample(LineReader& in, size_t max_lines,
                                size_t kept = static_cast<size_t>(MaxColumn),
                                bool find_utf8 = false, const Framing& framing = {});

// The same reading, each line given to `take` as it is read instead of kept; the returned
// sample's Lines stay empty.
PreviewSample ReadPreviewLines(LineReader& in, size_t max_lines,
                               const std::function<void(std::string_view)>& take,
                               size_t kept = static_cast<size_t>(MaxColumn), bool find_utf8 = false,
                               const Framing& framing = {});

// What a sample's records are held to under `decoding`: every column of MaxColumn, in the unit's
// bytes.
size_t PreviewKeptBytes(const Decoding& decoding);

// Opens the regular file at `path` (a FIFO or a device is refused, never waited on), reads its
// sample by the line rules of `decoding`'s set (records of `framing`), each record held to
// PreviewKeptBytes, and closes it again. Raises FileError or MalformedRecord.
PreviewSample ReadPreviewSample(std::string_view path, size_t max_lines);
PreviewSample ReadPreviewSample(std::string_view path, size_t max_lines, const Decoding& decoding,
                                const Framing& framing = {});

}  // namespace tessarin
