#include "column_convert.h"

#include <algorithm>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The usual line: every field lies whole inside it and none needs quotes.
template <bool Padded>
char* PutWholePieces(const char* data, const FieldTable& table, char delimiter, char* out) {
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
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
    return out - 1;  // no delimiter after the last piece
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
    if (comma_from == length && length >= plan.span_to)
        return PutWholePieces<Padded>(data, table, delimiter, out);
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

// Room an output line may need: each piece at most its width, or the line (twice that when inner
// quotes are doubled), plus two quotes and a delimiter, the "" of a line with one empty piece, and
// the slack of the fixed-size copies.
size_t OutputBound(size_t line_length, const FieldTable& table, const TablePlan& plan,
                   size_t doubling = 1) {
    const size_t count = static_cast<size_t>(table.FieldCount);
    const uint64_t pieces =
        std::min<uint64_t>(static_cast<uint64_t>(plan.total_width), uint64_t{count} * line_length);
    return static_cast<size_t>(pieces) * doubling + count * 3 + 2 + kCopySlack;
}

template <bool Padded>
char* CopyPiece(const char* piece, size_t width, char* out) {
    if (Padded && width <= kCopySlack)
        std::memcpy(out, piece, kCopySlack);
    else if (width > 0)  // an empty line's text may have no address at all
        std::memcpy(out, piece, width);
    return out + width;
}

bool HoldsQuoteOrDelimiter(const char* text, size_t length, char delimiter) {
    return std::memchr(text, delimiter, length) != nullptr ||
           std::memchr(text, '"', length) != nullptr;
}

// The same in one pass of 16-byte blocks, for a stretch of a padded line: the last block may
// read up to 15 bytes past the stretch, which the line's padding allows.
bool PaddedHoldsQuoteOrDelimiter(const char* text, size_t length, char delimiter) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i split = _mm_set1_epi8(delimiter);
    for (size_t i = 0; i < length; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, split))));
        if (length - i < 16)
            mask &= (1u << (length - i)) - 1;
        if (mask != 0)
            return true;
    }
    return false;
#else
    return HoldsQuoteOrDelimiter(text, length, delimiter);
#endif
}

// Leaves out the blanks at both ends of a piece. A short piece of a padded line is looked at as
// one 16-byte block, without a branch per byte.
// Inlined, so that the piece stays in registers: a call per piece costs a third of the run.
template <bool Padded>
[[gnu::always_inline]] inline void TrimPiece(const char*& piece, size_t& width) {
#if defined(__SSE2__)
    if (Padded && width <= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
        const unsigned blanks =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
        const unsigned kept = ~blanks & ((1u << width) - 1);
        if (kept == 0) {
            width = 0;
            return;
        }
        const unsigned first = static_cast<unsigned>(__builtin_ctz(kept));
        const unsigned last = 31 - static_cast<unsigned>(__builtin_clz(kept));
        piece += first;
        width = last - first + 1;
        return;
    }
#endif
    while (width > 0 && *piece == ' ') {
        ++piece;
        --width;
    }
    while (width > 0 && piece[width - 1] == ' ') --width;
}

// The piece between double quotes, each inner quote doubled.
char* PutDoubledQuotes(const char* piece, size_t width, char* out) {
    *out++ = '"';
    const char* const end = piece + width;
    while (piece != end) {
        const void* quote = std::memchr(piece, '"', static_cast<size_t>(end - piece));
        const char* stop = quote ? static_cast<const char*>(quote) + 1 : end;
        std::memcpy(out, piece, static_cast<size_t>(stop - piece));
        out += stop - piece;
        if (quote)
            *out++ = '"';
        piece = stop;
    }
    *out++ = '"';
    return out;
}

// An empty line would read back as no field at all, not as one empty one.
template <QuoteRule Quote>
char* EndRuledLine(const char* begin, char* end, int32_t count) {
    if (Quote == QuoteRule::Rfc4180 && count == 1 && end == begin) {
        *end++ = '"';
        *end++ = '"';
    }
    return end;
}

// PutPieces with the rules other than the window's: trimmed pieces, or RFC 4180 quoting. Kept
// apart so that the window's loop stays as it is.
template <bool Padded, bool Trim, QuoteRule Quote>
char* PutRuledPieces(std::string_view line, const FieldTable& table, const TablePlan& plan,
                     char delimiter, char* out) {
    const size_t length = line.size();
    const char* data = line.data();
    const int32_t count = table.FieldCount;
    if (count == 0)
        return out;
    char* const begin = out;
    // Only a line holding a byte that can need quotes has its pieces searched for one.
    bool special = false;
    const size_t span_to = std::min(plan.span_to, length);
    if (plan.span_from < span_to) {
        const char* from = data + plan.span_from;
        const size_t span = span_to - plan.span_from;
        if (Quote == QuoteRule::Comma)
            special = std::memchr(from, ',', span) != nullptr;
        else if (Padded)
            special = PaddedHoldsQuoteOrDelimiter(from, span, delimiter);
        else
            special = HoldsQuoteOrDelimiter(from, span, delimiter);
    }
    if (!special && length >= plan.span_to) {
        if (!Trim)
            return PutWholePieces<Padded>(data, table, delimiter, out);
        // The usual line trimmed: every piece whole, none to be quoted.
        for (int32_t i = 1; i <= count; ++i) {
            const TColumnField f = table.Fields[i];
            const char* piece = data + (static_cast<size_t>(f.Start) - 1);
            size_t width = static_cast<size_t>(f.Width);
#if defined(__SSE2__)
            if (Padded && width <= kCopySlack) {
                // Without a branch on the bytes: a piece of blanks alone starts 16 bytes on, still
                // inside the padding, and is copied with no length.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(piece));
                const unsigned blanks =
                    static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
                const unsigned kept = ~blanks & ((1u << width) - 1);
                const unsigned first = static_cast<unsigned>(__builtin_ctz(kept | 0x10000u));
                const unsigned end = 32 - static_cast<unsigned>(__builtin_clz(kept | 1u));
                std::memcpy(out, piece + first, kCopySlack);
                out += kept != 0 ? end - first : 0;
                *out++ = delimiter;
                continue;
            }
#endif
            TrimPiece<Padded>(piece, width);
            out = CopyPiece<Padded>(piece, width, out);
            *out++ = delimiter;
        }
        return EndRuledLine<Quote>(begin, out - 1, count);
    }
    for (int32_t i = 1; i <= count; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        const char* piece = data + std::min(start, length);
        size_t width = start < length ? std::min(static_cast<size_t>(f.Width), length - start) : 0;
        // Nothing is read of an empty piece: past the line's end there may be no line at all (an
        // empty line's text may have no address).
        if (Trim && width > 0)
            TrimPiece<Padded>(piece, width);
        if (width == 0) {
        } else if (!special) {
            out = CopyPiece<Padded>(piece, width, out);
        } else if (Quote == QuoteRule::Comma) {
            const bool quoted = std::memchr(piece, ',', width) != nullptr;
            if (quoted)
                *out++ = '"';
            out = CopyPiece<Padded>(piece, width, out);
            if (quoted)
                *out++ = '"';
        } else if (HoldsQuoteOrDelimiter(piece, width, delimiter)) {
            out = PutDoubledQuotes(piece, width, out);
        } else {
            out = CopyPiece<Padded>(piece, width, out);
        }
        *out++ = delimiter;
    }
    return EndRuledLine<Quote>(begin, out - 1, count);  // no delimiter after the last piece
}

using PutFunction = char* (*)(std::string_view, const FieldTable&, const TablePlan&, char, char*);

template <bool Padded>
PutFunction PutFor(const OutputRules& rules) {
    if (rules.Quote == QuoteRule::Comma)
        return rules.Trim ? PutRuledPieces<Padded, true, QuoteRule::Comma> : PutPieces<Padded>;
    return rules.Trim ? PutRuledPieces<Padded, true, QuoteRule::Rfc4180>
                      : PutRuledPieces<Padded, false, QuoteRule::Rfc4180>;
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

template <PutFunction Put, bool CrLf>
void ConvertWith(LineReader& in, LineWriter& out, const FieldTable& table, char delimiter,
                 size_t doubling, const ProgressCallback& progress) {
    const TablePlan plan = PlanFor(table);
    // No field reaches past span_to, so the rest of a line is never held: a line without end
    // (a device such as /dev/zero) is read through in bounded memory.
    KeptLengthFor kept(in, plan.span_to);
    int64_t count = 0;
    while (!in.AtEnd()) {
        const std::string_view line = in.ReadLine();
        char* start = out.Reserve(OutputBound(line.size(), table, plan, doubling) + 2);
        char* end = Put(line, table, plan, delimiter, start);
        if (CrLf)
            *end++ = '\r';
        *end++ = '\n';
        out.Commit(static_cast<size_t>(end - start));
        count += static_cast<int64_t>(in.LastLineLength()) + 2;
        if (progress)
            progress(count);
    }
}

template <PutFunction Put>
void ConvertWithLineEnd(LineReader& in, LineWriter& out, const FieldTable& table,
                        const OutputRules& rules, const ProgressCallback& progress) {
    const size_t doubling = rules.Quote == QuoteRule::Rfc4180 ? 2 : 1;
    if (rules.Eol == LineEnd::CrLf)
        ConvertWith<Put, true>(in, out, table, rules.Delimiter, doubling, progress);
    else
        ConvertWith<Put, false>(in, out, table, rules.Delimiter, doubling, progress);
}

}  // namespace

void AppendOutputLine(std::string_view line, const FieldTable& table, char delimiter,
                      std::string& out) {
    AppendOutputLine(line, table, OutputRules{.Delimiter = delimiter}, out);
}

void AppendOutputLine(std::string_view line, const FieldTable& table, const OutputRules& rules,
                      std::string& out) {
    const TablePlan plan = PlanFor(table);
    const size_t old_size = out.size();
    out.resize(old_size + OutputBound(line.size(), table, plan, 2));
    char* end = PutFor<false>(rules)(line, table, plan, rules.Delimiter, out.data() + old_size);
    out.resize(static_cast<size_t>(end - out.data()));
}

void AppendHeaderLine(const std::vector<std::string>& names, const OutputRules& rules,
                      std::string& out) {
    const size_t line_start = out.size();
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += rules.Delimiter;
        std::string_view name = names[i];
        if (rules.Trim) {
            while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        }
        const bool rfc = rules.Quote == QuoteRule::Rfc4180;
        const bool quoted = rfc ? HoldsQuoteOrDelimiter(name.data(), name.size(), rules.Delimiter)
                                : name.find(',') != std::string_view::npos;
        if (!quoted) {
            out += name;
        } else if (!rfc) {
            out += '"';
            out += name;
            out += '"';
        } else {
            const size_t before = out.size();
            out.resize(before + name.size() * 2 + 2);
            char* end = PutDoubledQuotes(name.data(), name.size(), out.data() + before);
            out.resize(static_cast<size_t>(end - out.data()));
        }
    }
    // As for a data line: one empty name alone would read back as no field.
    if (rules.Quote == QuoteRule::Rfc4180 && names.size() == 1 && out.size() == line_start)
        out += "\"\"";
}

std::string_view LineEndText(LineEnd eol) {
    return eol == LineEnd::CrLf ? "\r\n" : "\n";
}

void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table, char delimiter,
                  const ProgressCallback& progress) {
    ConvertWith<PutPieces<true>, true>(in, out, table, delimiter, 1, progress);
}

void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table,
                  const OutputRules& rules, const ProgressCallback& progress) {
    if (rules.Quote == QuoteRule::Comma && !rules.Trim)
        ConvertWithLineEnd<PutPieces<true>>(in, out, table, rules, progress);
    else if (rules.Quote == QuoteRule::Comma)
        ConvertWithLineEnd<PutRuledPieces<true, true, QuoteRule::Comma>>(in, out, table, rules,
                                                                         progress);
    else if (rules.Trim)
        ConvertWithLineEnd<PutRuledPieces<true, true, QuoteRule::Rfc4180>>(in, out, table, rules,
                                                                           progress);
    else
        ConvertWithLineEnd<PutRuledPieces<true, false, QuoteRule::Rfc4180>>(in, out, table, rules,
                                                                            progress);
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
