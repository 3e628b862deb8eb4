// A look at the start of an input: its first lines, and what each field of a table cuts from
// them, by the same line rules and cutting as the conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.h"
#include "line_file.h"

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
};

// Reads up to `max_lines` lines from `in`, never more than kPreviewReadBytes of it; `in` is left
// open, its kept length and read limit as they were. Raises FileError.
PreviewSample ReadPreviewSample(LineReader& in, size_t max_lines);

// The same reading, each line given to `take` as it is read instead of kept; the returned
// sample's Lines stay empty.
PreviewSample ReadPreviewLines(LineReader& in, size_t max_lines,
                               const std::function<void(std::string_view)>& take);

// Opens the regular file at `path` (a FIFO or a device is refused, never waited on), reads its
// sample and closes it again. Raises FileError.
PreviewSample ReadPreviewSample(std::string_view path, size_t max_lines);

// The bytes of a line one field cuts: From and Length within the line. A field past a short
// line's end cuts nothing (Length 0).
struct PreviewPiece {
    size_t From = 0;
    size_t Length = 0;
};

// The pieces of `line` for the table's fields 1 to FieldCount, in order, into `pieces`.
void CutPieces(std::string_view line, const FieldTable& table, std::vector<PreviewPiece>& pieces);

// A piece as the output line shows it: between double quotes when it holds a comma.
std::string ShownPiece(std::string_view piece);

}  // namespace tessarin
