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

// What a conversion needs to know of its table, worked out once.
struct TablePlan {
    int64_t total_width = 0;  // sum of the widths
    size_t span_from = 0;     // first column any field covers, from 0
    size_t span_to = 0;       // just past the last column any field covers
};

TablePlan PlanFor(const FieldTable& table) {
    TablePlan plan;
    plan.span_from = MaxColumn;
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        plan.total_width += f.Width;
        plan.span_from = std::min(plan.span_from, start);
        plan.span_to = std::max(plan.span_to, start + static_cast<size_t>(f.Width));
    }
    return plan;
}

template <bool Padded>
char* PutPieces(std::string_view line, const FieldTable& table, const TablePlan& plan,
                char delimiter, char* out) {
    const size_t length = line.size();
    const char* data = line.data();
    const int32_t count = table.FieldCount;
    if (count == 0)
        return out;
    // Only pieces overlapping the stretch from the first to the last comma that any field covers
    // can need quotes; other columns are never looked at.
    size_t comma_from = length, comma_to = 0;
    const size_t span_to = std::min(plan.span_to, length);
    if (plan.span_from < span_to) {
        const size_t span = span_to - plan.span_from;
        if (const void* first = std::memchr(data + plan.span_from, ',', span)) {
            comma_from = static_cast<size_t>(static_cast<const char*>(first) - data);
            comma_to = static_cast<size_t>(
                static_cast<const char*>(memrchr(data + plan.span_from, ',', span)) - data);
        }
    }
    if (comma_from == length && length >= plan.span_to) {
        // The usual line: every field lies whole inside it and none needs quotes.
        for (int32_t i = 1; i <= count; ++i) {
            const TColumnField f = table.Fields[i];
            const size_t width = static_cast<size_t>(f.Width);
            const char* piece = data + (static_cast<size_t>(f.Start) - 1);
            if (Padded && width <= kCopySlack)
                std::memcpy(out, piece, kCopySlack);
            else
                std::memcpy(out, piece, width);
            out += width;
            *out++ = delimiter;
        }
        return out - 1;
    }
    for (int32_t i = 1; i <= count; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        if (start < length) {
            const size_t width = std::min(static_cast<size_t>(f.Width), length - start);
            const char* piece = data + start;
            // A piece holding a comma is quoted whatever the delimiter; inner quotes stay single.
            const bool quoted = start <= comma_to && start + width > comma_from &&
                                std::memchr(piece, ',', width) != nullptr;
            if (quoted)
                *out++ = '"';
            if (Padded && width <= kCopySlack)
                std::memcpy(out, piece, kCopySlack);
            else
                std::memcpy(out, piece, width);
            out += width;
            if (quoted)
                *out++ = '"';
        }
        *out++ = delimiter;
    }
    return out - 1;  // no delimiter after the last piece
}

// Room an output line may need: each piece at most its width, or the line, plus two quotes and
// a delimiter, and the slack of the fixed-size copies.
size_t OutputBound(size_t line_length, const FieldTable& table, const TablePlan& plan) {
    const size_t count = static_cast<size_t>(table.FieldCount);
    const uint64_t pieces =
        std::min<uint64_t>(static_cast<uint64_t>(plan.total_width), uint64_t{count} * line_length);
    return static_cast<size_t>(pieces) + count * 3 + kCopySlack;
}

// Sets a reader's kept length for the time of one conversion.
class KeptLengthFor {
  public:
    KeptLengthFor(LineReader& reader, size_t kept) : reader_(reader), old_(reader.KeptLength()) {
        reader_.SetKeptLength(kept);
    }
    ~KeptLengthFor() { reader_.SetKeptLength(old_); }
    KeptLengthFor(const KeptLengthFor&) = delete;
    KeptLengthFor& operator=(const KeptLengthFor&) = delete;

  private:
    LineReader& reader_;
    size_t old_;
};

}  // namespace

void AppendOutputLine(std::string_view line, const FieldTable& table, char delimiter,
                      std::string& out) {
    const TablePlan plan = PlanFor(table);
    const size_t old_size = out.size();
    out.resize(old_size + OutputBound(line.size(), table, plan));
    char* end = PutPieces<false>(line, table, plan, delimiter, out.data() + old_size);
    out.resize(static_cast<size_t>(end - out.data()));
}

void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table, char delimiter,
                  const ProgressCallback& progress) {
    const TablePlan plan = PlanFor(table);
    // No field reaches past span_to, so the rest of a line is never held: a line without end
    // (a device such as /dev/zero) is read through in bounded memory.
    KeptLengthFor kept(in, plan.span_to);
    int64_t count = 0;
    while (!in.AtEnd()) {
        const std::string_view line = in.ReadLine();
        char* start = out.Reserve(OutputBound(line.size(), table, plan) + 2);
        char* end = PutPieces<true>(line, table, plan, delimiter, start);
        *end++ = '\r';
        *end++ = '\n';
        out.Commit(static_cast<size_t>(end - start));
        count += static_cast<int64_t>(in.LastLineLength()) + 2;
        if (progress)
            progress(count);
    }
}

ProgressScale ProgressScale::ForSize(int64_t size) {
    ProgressScale scale;
    if (size < 0)
        size = 0;
    while ((size >> scale.shift) > std::numeric_limits<int32_t>::max()) ++scale.shift;
    scale.maximum = std::max<int32_t>(1, static_cast<int32_t>(size >> scale.shift));
    return scale;
}

int32_t ProgressScale::Position(int64_t count) const {
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(count >> shift, maximum));
}

ProgressSteps::ProgressSteps(ProgressScale scale, int64_t lengths)
    : scale_(scale), lengths_(std::max<int64_t>(1, lengths)) {
    PlanNext();
}

int32_t ProgressSteps::Take(int64_t count) {
    const int32_t position = scale_.Position(count);
    drawn_ = int64_t{position} * lengths_ / scale_.maximum;
    PlanNext();
    return position;
}

void ProgressSteps::PlanNext() {
    if (drawn_ >= lengths_) {
        next_ = std::numeric_limits<int64_t>::max();
        return;
    }
    // The least position drawn longer: position * lengths >= (drawn + 1) * maximum.
    const int64_t position = ((drawn_ + 1) * scale_.maximum + lengths_ - 1) / lengths_;
    next_ = position << scale_.shift;
}

}  // namespace tessarin
