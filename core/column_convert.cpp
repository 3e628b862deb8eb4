#include "column_convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tessarin {
namespace {

// Writes the pieces of one line at `out`, which has room for them plus kCopySlack; gives the end.
// With `Padded`, the line may be read kCopySlack bytes past its end, so short pieces are moved
// with one fixed-size copy.
constexpr size_t kCopySlack = 16;
static_assert(LineReader::kReadPadding >= kCopySlack);

template <bool Padded>
char* PutPieces(std::string_view line, const FieldTable& table, char delimiter, char* out) {
    const size_t length = line.size();
    const char* data = line.data();
    const int32_t count = table.FieldCount;
    if (count == 0) return out;
    // Only pieces overlapping the span from the first to the last comma can need quotes.
    const char* first_comma = length ? static_cast<const char*>(std::memchr(data, ',', length)) : nullptr;
    const size_t comma_from = first_comma ? static_cast<size_t>(first_comma - data) : length;
    const size_t comma_to =
        first_comma ? static_cast<size_t>(static_cast<const char*>(memrchr(data, ',', length)) - data)
                    : 0;
    for (int32_t i = 1; i <= count; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        if (start < length) {
            const size_t width = std::min(static_cast<size_t>(f.Width), length - start);
            const char* piece = data + start;
            // A piece holding a comma is quoted whatever the delimiter; inner quotes stay single.
            const bool quoted = start <= comma_to && start + width > comma_from &&
                                std::memchr(piece, ',', width) != nullptr;
            if (quoted) *out++ = '"';
            if (Padded && width <= kCopySlack)
                std::memcpy(out, piece, kCopySlack);
            else
                std::memcpy(out, piece, width);
            out += width;
            if (quoted) *out++ = '"';
        }
        *out++ = delimiter;
    }
    return out - 1;  // no delimiter after the last piece
}

// Room an output line may need: each piece at most its width, or the line, plus two quotes and
// a delimiter.
size_t OutputBound(size_t line_length, const FieldTable& table, int64_t total_width) {
    const size_t count = static_cast<size_t>(table.FieldCount);
    const uint64_t pieces =
        std::min<uint64_t>(static_cast<uint64_t>(total_width), uint64_t{count} * line_length);
    return static_cast<size_t>(pieces) + count * 3 + kCopySlack;
}

int64_t TotalWidth(const FieldTable& table) {
    int64_t total = 0;
    for (int32_t i = 1; i <= table.FieldCount; ++i) total += table.Fields[i].Width;
    return total;
}

}  // namespace

void AppendOutputLine(std::string_view line, const FieldTable& table, char delimiter,
                      std::string& out) {
    const size_t old_size = out.size();
    out.resize(old_size + OutputBound(line.size(), table, TotalWidth(table)));
    char* end = PutPieces<false>(line, table, delimiter, out.data() + old_size);
    out.resize(static_cast<size_t>(end - out.data()));
}

void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table, char delimiter,
                  const ProgressCallback& progress) {
    const int64_t total_width = TotalWidth(table);
    int64_t count = 0;
    while (!in.AtEnd()) {
        const std::string_view line = in.ReadLine();
        const size_t room = OutputBound(line.size(), table, total_width) + 2;
        char* start = out.Reserve(room);
        char* end = PutPieces<true>(line, table, delimiter, start);
        *end++ = '\r';
        *end++ = '\n';
        out.Commit(static_cast<size_t>(end - start));
        count += static_cast<int64_t>(line.size()) + 2;
        if (progress) progress(count);
    }
}

ProgressScale ProgressScale::ForSize(int64_t size) {
    ProgressScale scale;
    if (size < 0) size = 0;
    while ((size >> scale.shift) > std::numeric_limits<int32_t>::max()) ++scale.shift;
    scale.maximum = std::max<int32_t>(1, static_cast<int32_t>(size >> scale.shift));
    return scale;
}

int32_t ProgressScale::Position(int64_t count) const {
    if (count <= 0) return 0;
    return static_cast<int32_t>(std::min<int64_t>(count >> shift, maximum));
}

}  // namespace tessarin
