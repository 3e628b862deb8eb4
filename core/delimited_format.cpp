// The delimited output: pieces joined by the delimiter, quoted by the window's rule, by RFC 4180
// or never, maybe trimmed, each line ended by CR LF or LF. One engine writes every combination:
// the rules are template parameters, so each combination gets its own loop with nothing decided
// per record.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "output_format.h"
#include "piece.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tessarin {
namespace {

// Writes the pieces of one line at `out`, which has room for them plus kCopySlack; gives the end.
// With `Padded`, the line may be read kCopySlack bytes past its end, so short pieces are moved
// with one fixed-size copy.
constexpr size_t kCopySlack = 16;
static_assert(RecordSource::kPadding >= kCopySlack);

// What a conversion needs to know of its table, worked out once.
struct TablePlan {
    uint64_t total_width = 0;  // sum of the widths
    uint64_t count = 0;        // of the fields
    size_t fixed_room = 0;     // room an output line needs besides its pieces' bytes
    size_t span_from = 0;      // first column any field covers, from 0
    size_t span_to = 0;        // just past the last column any field covers
};

TablePlan PlanFor(const FieldTable& table) {
    TablePlan plan;
    plan.span_from = MaxColumn;
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        plan.total_width += static_cast<uint64_t>(f.Width);
        plan.span_from = std::min(plan.span_from, start);
    }
    plan.span_to = ColumnsReached(table);
    plan.count = static_cast<uint64_t>(table.FieldCount);
    plan.fixed_room = static_cast<size_t>(plan.count) * 3 + 2 + kCopySlack;
    return plan;
}

// A piece of field `Field` that --quote=none cannot write; placed in its input and record by the
// loop over the records.
struct SplittingPiece {
    int32_t Field;
};

// Room an output line may need: each piece at most its width, or the line (twice that when inner
// quotes are doubled), plus two quotes and a delimiter, the "" of a line with one empty piece, and
// the slack of the fixed-size copies.
size_t OutputBound(size_t line_length, const TablePlan& plan, size_t doubling) {
    const uint64_t pieces = std::min<uint64_t>(plan.total_width, plan.count * line_length);
    return static_cast<size_t>(pieces) * doubling + plan.fixed_room;
}

template <bool Padded>
char* CopyPiece(const char* piece, size_t width, char* out) {
    if (Padded && width <= kCopySlack)
        std::memcpy(out, piece, kCopySlack);
    else if (width > 0)  // an empty line's text may have no address at all
        std::memcpy(out, piece, width);
    return out + width;
}

// The bytes that make a piece special under a rule other than the window's: a piece holding one
// is quoted (RFC 4180) or cannot be written (none). `LineEnds`: the records may hold CR and LF,
// which only records that no line end frames do; RFC 4180 then quotes them too.
template <QuoteRule Quote, bool LineEnds>
bool Holds(const char* text, size_t length, char delimiter) {
    if (std::memchr(text, delimiter, length) != nullptr)
        return true;
    if constexpr (Quote == QuoteRule::Rfc4180) {
        if (std::memchr(text, '"', length) != nullptr)
            return true;
        if constexpr (!LineEnds)
            return false;
    }
    return std::memchr(text, '\n', length) != nullptr || std::memchr(text, '\r', length) != nullptr;
}

// The same in one pass of 16-byte blocks, for a stretch of a padded line: the last block may
// read up to 15 bytes past the stretch, which the line's padding allows.
template <QuoteRule Quote, bool LineEnds>
bool PaddedHolds(const char* text, size_t length, char delimiter) {
#if defined(__SSE2__)
    const __m128i split = _mm_set1_epi8(delimiter);
    const __m128i first = _mm_set1_epi8(Quote == QuoteRule::Rfc4180 ? '"' : '\n');
    const __m128i second = _mm_set1_epi8(Quote == QuoteRule::Rfc4180 ? '"' : '\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const auto hits = [&](size_t at) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
        __m128i found = _mm_or_si128(_mm_cmpeq_epi8(v, first), _mm_cmpeq_epi8(v, split));
        if constexpr (Quote == QuoteRule::None)
            found = _mm_or_si128(found, _mm_cmpeq_epi8(v, second));
        else if constexpr (LineEnds)
            found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        return static_cast<unsigned>(_mm_movemask_epi8(found));
    };
    // Whole blocks first, then the last, whose bytes past the stretch are left out.
    size_t i = 0;
    for (; i + 16 <= length; i += 16) {
        if (hits(i) != 0)
            return true;
    }
    return i < length && (hits(i) & ((1u << (length - i)) - 1)) != 0;
#else
    return Holds<Quote, LineEnds>(text, length, delimiter);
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

// One piece, trimmed already, that may hold a special byte: quoted by the rule, or refused.
template <bool Padded, QuoteRule Quote, bool LineEnds = true>
char* PutSpecialPiece(const char* piece, size_t width, int32_t field, char delimiter, char* out) {
    if constexpr (Quote == QuoteRule::Comma) {
        // A piece holding a comma is quoted whatever the delimiter; inner quotes stay single.
        const bool quoted = std::memchr(piece, ',', width) != nullptr;
        if (quoted)
            *out++ = '"';
        out = CopyPiece<Padded>(piece, width, out);
        if (quoted)
            *out++ = '"';
        return out;
    } else if constexpr (Quote == QuoteRule::Rfc4180) {
        if (Holds<Quote, LineEnds>(piece, width, delimiter))
            return PutDoubledQuotes(piece, width, out);
        return CopyPiece<Padded>(piece, width, out);
    } else {
        if (Holds<Quote, LineEnds>(piece, width, delimiter))
            throw SplittingPiece{field};
        return CopyPiece<Padded>(piece, width, out);
    }
}

// An empty line would read back as no field at all, not as one empty one.
template <QuoteRule Quote>
char* EndLine(const char* begin, char* end, int32_t count) {
    if (Quote == QuoteRule::Rfc4180 && count == 1 && end == begin) {
        *end++ = '"';
        *end++ = '"';
    }
    return end;
}

// The usual line: every field lies whole inside it and none needs quotes.
template <bool Padded>
[[gnu::always_inline]] inline char* PutWholePieces(const char* data, const FieldTable& table,
                                                   char delimiter, char* out) {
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

// The usual line trimmed: every piece whole, none special.
template <bool Padded>
[[gnu::always_inline]] inline char* PutWholeTrimmedPieces(const char* data, const FieldTable& table,
                                                          char delimiter, char* out) {
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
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
    return out - 1;
}

// The output line of one record.
template <bool Padded, bool Trim, QuoteRule Quote, bool LineEnds = true>
char* PutPieces(std::string_view line, const FieldTable& table, const TablePlan& plan,
                char delimiter, char* out) {
    const size_t length = line.size();
    const char* data = line.data();
    const int32_t count = table.FieldCount;
    if (count == 0)
        return out;
    char* const begin = out;
    // Only a line holding a byte that can need quotes has its pieces searched for one, and only
    // the pieces overlapping the stretch from the first to the last such byte that any field
    // covers: other columns are never looked at. The window's comma is found from both ends;
    // the other rules' bytes in one pass, the stretch being then the whole span.
    const char* first = nullptr;
    const size_t span_to = std::min(plan.span_to, length);
    if (plan.span_from < span_to) {
        const char* from = data + plan.span_from;
        const size_t span = span_to - plan.span_from;
        if constexpr (Quote == QuoteRule::Comma)
            first = static_cast<const char*>(std::memchr(from, ',', span));
        else if (Padded ? PaddedHolds<Quote, LineEnds>(from, span, delimiter)
                        : Holds<Quote, LineEnds>(from, span, delimiter))
            first = from;
    }
    if (first == nullptr && length >= plan.span_to) {
        if constexpr (Trim)
            return EndLine<Quote>(begin, PutWholeTrimmedPieces<Padded>(data, table, delimiter, out),
                                  count);
        else
            return PutWholePieces<Padded>(data, table, delimiter, out);
    }
    // The other rules' stretch, when there is one, is every piece of the line.
    size_t special_from = length, special_to = 0;
    if constexpr (Quote == QuoteRule::Comma) {
        if (first != nullptr) {
            special_from = static_cast<size_t>(first - data);
            special_to = static_cast<size_t>(
                static_cast<const char*>(memrchr(first, ',', span_to - special_from)) - data);
        }
    }
    for (int32_t i = 1; i <= count; ++i) {
        const std::string_view cut = PieceOf(line, table.Fields[i]);
        const char* piece = cut.data();
        size_t width = cut.size();
        // Nothing is read of an empty piece: past the line's end there may be no line at all.
        if (Trim && width > 0)
            TrimPiece<Padded>(piece, width);
        if (width > 0) {
            const size_t at = static_cast<size_t>(piece - data);
            const bool special = Quote == QuoteRule::Comma
                                     ? at <= special_to && at + width > special_from
                                     : first != nullptr;
            if (special)
                out = PutSpecialPiece<Padded, Quote, LineEnds>(piece, width, i, delimiter, out);
            else
                out = CopyPiece<Padded>(piece, width, out);
        }
        *out++ = delimiter;
    }
    return EndLine<Quote>(begin, out - 1, count);  // no delimiter after the last piece
}

// The output line of a record cut by a decoder, each piece where its span says: looked at one
// by one, since the spans follow no table.
template <bool Trim, QuoteRule Quote, bool LineEnds = true>
char* PutCutPieces(const CutRecord& record, const FieldTable& table, char delimiter, char* out) {
    const int32_t count = table.FieldCount;
    if (count == 0)
        return out;
    char* const begin = out;
    // Most texts hold no byte that needs quotes: their pieces are copied without a look.
    const char* text = record.Text.data();
    const size_t length = record.Text.size();
    bool special;
    if constexpr (Quote == QuoteRule::Comma)
        special = std::memchr(text, ',', length) != nullptr;
    else
        special = PaddedHolds<Quote, LineEnds>(text, length, delimiter);
    const PieceSpan* const spans = record.Pieces;
    if (!special) {
        for (int32_t i = 1; i <= count; ++i) {
            const PieceSpan span = spans[i - 1];
            const char* piece = text + span.Offset;
            size_t width = span.Length;
            if (Trim && width > 0)
                TrimPiece<true>(piece, width);
            out = CopyPiece<true>(piece, width, out);
            *out++ = delimiter;
        }
        return EndLine<Quote>(begin, out - 1, count);
    }
    for (int32_t i = 1; i <= count; ++i) {
        const PieceSpan span = record.Pieces[i - 1];
        const char* piece = record.Text.data() + span.Offset;
        size_t width = span.Length;
        if (Trim && width > 0)
            TrimPiece<true>(piece, width);
        if (width > 0)
            out = PutSpecialPiece<true, Quote, LineEnds>(piece, width, i, delimiter, out);
        *out++ = delimiter;
    }
    return EndLine<Quote>(begin, out - 1, count);
}

// Room for the output line of a cut record.
size_t CutBound(const CutRecord& record, const TablePlan& plan, size_t doubling) {
    return record.PiecesLength * doubling + plan.fixed_room;
}

class Delimited final : public OutputFormat {
  public:
    explicit Delimited(const OutputRules& rules) : rules_(rules) {}

    std::string_view LineEndText() const override {
        return rules_.Eol == LineEnd::CrLf ? "\r\n" : "\n";
    }
    bool WritesHeader() const override { return true; }

    void AppendHeader(const std::vector<std::string>& names, std::string& out) const override {
        const size_t line_start = out.size();
        for (size_t i = 0; i < names.size(); ++i) {
            if (i > 0)
                out += rules_.Delimiter;
            AppendOnePiece(names[i], static_cast<int32_t>(i + 1), out);
        }
        // As for a data line: one empty name alone would read back as no field.
        if (rules_.Quote == QuoteRule::Rfc4180 && names.size() == 1 && out.size() == line_start)
            out += "\"\"";
    }

    void AppendRecord(std::string_view record, const FieldTable& table,
                      std::string& out) const override {
        const TablePlan plan = PlanFor(table);
        const size_t old_size = out.size();
        out.resize(old_size + OutputBound(record.size(), plan, 2));
        char* end;
        try {
            end = PutFor(rules_)(record, table, plan, rules_.Delimiter, out.data() + old_size);
        } catch (const SplittingPiece& piece) {
            out.resize(old_size);
            throw PieceError("", 0, piece.Field, PieceProblem::Splits);
        }
        out.resize(static_cast<size_t>(end - out.data()));
    }

    void AppendCutRecord(const CutRecord& record, const FieldTable& table,
                         std::string& out) const override {
        if (record.Plain())
            return AppendRecord(record.Text, table, out);
        const TablePlan plan = PlanFor(table);
        const size_t old_size = out.size();
        out.resize(old_size + CutBound(record, plan, 2));
        char* end;
        try {
            end = PutCutFor(rules_)(record, table, rules_.Delimiter, out.data() + old_size);
        } catch (const SplittingPiece& piece) {
            out.resize(old_size);
            throw PieceError("", 0, piece.Field, PieceProblem::Splits);
        }
        out.resize(static_cast<size_t>(end - out.data()));
    }

    void AppendPiece(std::string_view piece, std::string& out) const override {
        AppendOnePiece(piece, 1, out);
    }

    void Convert(RecordSource& in, LineWriter& out, const FieldTable& table,
                 const ProgressCallback& progress) const override {
        ConvertFor(rules_, in.Decodes(), in.Lines())(in, out, table, rules_.Delimiter, progress);
    }

  private:
    using PutFunction = char* (*)(std::string_view, const FieldTable&, const TablePlan&, char,
                                  char*);
    using ConvertFunction = void (*)(RecordSource&, LineWriter&, const FieldTable&, char,
                                     const ProgressCallback&);
    using PutCutFunction = char* (*)(const CutRecord&, const FieldTable&, char, char*);

    // A piece alone, trimmed and quoted as in a record (RFC 4180's "" for an empty line aside).
    void AppendOnePiece(std::string_view piece, int32_t field, std::string& out) const {
        if (rules_.Trim) {
            while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
            while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
        }
        if (piece.empty())
            return;
        const size_t before = out.size();
        out.resize(before + piece.size() * 2 + 2);
        char* end = out.data() + before;
        try {
            end = PutAnyPiece(piece, field, end);
        } catch (const SplittingPiece&) {
            out.resize(before);
            throw PieceError("", 0, field, PieceProblem::Splits);
        }
        out.resize(static_cast<size_t>(end - out.data()));
    }

    char* PutAnyPiece(std::string_view piece, int32_t field, char* out) const {
        switch (rules_.Quote) {
            case QuoteRule::Comma:
                return PutSpecialPiece<false, QuoteRule::Comma>(piece.data(), piece.size(), field,
                                                                rules_.Delimiter, out);
            case QuoteRule::Rfc4180:
                return PutSpecialPiece<false, QuoteRule::Rfc4180>(piece.data(), piece.size(), field,
                                                                  rules_.Delimiter, out);
            case QuoteRule::None:
                break;
        }
        return PutSpecialPiece<false, QuoteRule::None>(piece.data(), piece.size(), field,
                                                       rules_.Delimiter, out);
    }

    // `Source` is LineRecords or CountedLineRecords for today's lines, whose calls are then
    // inlined, or any source.
    template <bool Trim, QuoteRule Quote, bool CrLf, bool Decoded, typename Source>
    static void ConvertWith(RecordSource& source, LineWriter& out, const FieldTable& table,
                            char delimiter, const ProgressCallback& progress) {
        Source& in = static_cast<Source&>(source);
        // Lines never hold CR or LF: RFC 4180 has only the delimiter and quotes to look for.
        constexpr bool kLineEnds = std::is_same_v<Source, RecordSource>;
        const TablePlan plan = PlanFor(table);
        const size_t doubling = Quote == QuoteRule::Rfc4180 ? 2 : 1;
        int64_t count = 0;
        [[maybe_unused]] uint64_t record = 0;  // counted only where a record can be refused
        try {
            while (!in.AtEnd()) {
                if constexpr (Quote == QuoteRule::None)
                    ++record;
                char* start;
                char* end;
                if constexpr (Decoded) {
                    const CutRecord cut = in.NextCut();
                    if (cut.Plain()) {
                        start = out.Reserve(OutputBound(cut.Text.size(), plan, doubling) + 2);
                        end = PutPieces<true, Trim, Quote, kLineEnds>(cut.Text, table, plan,
                                                                      delimiter, start);
                    } else {
                        start = out.Reserve(CutBound(cut, plan, doubling) + 2);
                        end = PutCutPieces<Trim, Quote, kLineEnds>(cut, table, delimiter, start);
                    }
                } else {
                    const std::string_view line = in.Next();
                    start = out.Reserve(OutputBound(line.size(), plan, doubling) + 2);
                    end = PutPieces<true, Trim, Quote, kLineEnds>(line, table, plan, delimiter,
                                                                  start);
                }
                if (CrLf)
                    *end++ = '\r';
                *end++ = '\n';
                out.Commit(static_cast<size_t>(end - start));
                count += static_cast<int64_t>(in.WholeLength()) + 2;
                if (progress)
                    progress(count);
            }
        } catch (const SplittingPiece& piece) {
            throw PieceError(in.Name(), record, piece.Field, PieceProblem::Splits);
        }
    }

    template <bool Trim, QuoteRule Quote, bool Decoded, typename Source>
    static ConvertFunction ConvertForEnd(LineEnd eol) {
        return eol == LineEnd::CrLf ? ConvertWith<Trim, Quote, true, Decoded, Source>
                                    : ConvertWith<Trim, Quote, false, Decoded, Source>;
    }

    template <QuoteRule Quote, bool Decoded, typename Source>
    static ConvertFunction ConvertForQuote(const OutputRules& rules) {
        return rules.Trim ? ConvertForEnd<true, Quote, Decoded, Source>(rules.Eol)
                          : ConvertForEnd<false, Quote, Decoded, Source>(rules.Eol);
    }

    template <bool Decoded, typename Source>
    static ConvertFunction ConvertForDecoding(const OutputRules& rules) {
        switch (rules.Quote) {
            case QuoteRule::Comma:
                return ConvertForQuote<QuoteRule::Comma, Decoded, Source>(rules);
            case QuoteRule::Rfc4180:
                return ConvertForQuote<QuoteRule::Rfc4180, Decoded, Source>(rules);
            case QuoteRule::None:
                break;
        }
        return ConvertForQuote<QuoteRule::None, Decoded, Source>(rules);
    }

    template <typename Source>
    static ConvertFunction ConvertForSource(const OutputRules& rules, bool decoded) {
        return decoded ? ConvertForDecoding<true, Source>(rules)
                       : ConvertForDecoding<false, Source>(rules);
    }

    // The one dispatch: every rule and the framing chosen once, for the whole run.
    static ConvertFunction ConvertFor(const OutputRules& rules, bool decoded, LineKind lines) {
        switch (lines) {
            case LineKind::Plain:
                return ConvertForSource<LineRecords>(rules, decoded);
            case LineKind::Counted:
                return ConvertForSource<CountedLineRecords>(rules, decoded);
            case LineKind::None:
                break;
        }
        return ConvertForSource<RecordSource>(rules, decoded);
    }

    template <QuoteRule Quote>
    static PutCutFunction PutCutForQuote(bool trim) {
        return trim ? PutCutPieces<true, Quote> : PutCutPieces<false, Quote>;
    }
    static PutCutFunction PutCutFor(const OutputRules& rules) {
        switch (rules.Quote) {
            case QuoteRule::Comma:
                return PutCutForQuote<QuoteRule::Comma>(rules.Trim);
            case QuoteRule::Rfc4180:
                return PutCutForQuote<QuoteRule::Rfc4180>(rules.Trim);
            case QuoteRule::None:
                break;
        }
        return PutCutForQuote<QuoteRule::None>(rules.Trim);
    }

    // The same for a single record of a preview or a header, which may not be read past its end.
    template <QuoteRule Quote>
    static PutFunction PutForQuote(bool trim) {
        return trim ? PutPieces<false, true, Quote> : PutPieces<false, false, Quote>;
    }
    static PutFunction PutFor(const OutputRules& rules) {
        switch (rules.Quote) {
            case QuoteRule::Comma:
                return PutForQuote<QuoteRule::Comma>(rules.Trim);
            case QuoteRule::Rfc4180:
                return PutForQuote<QuoteRule::Rfc4180>(rules.Trim);
            case QuoteRule::None:
                break;
        }
        return PutForQuote<QuoteRule::None>(rules.Trim);
    }

    OutputRules rules_;
};

}  // namespace

std::unique_ptr<OutputFormat> DelimitedFormat(const OutputRules& rules) {
    return std::make_unique<Delimited>(rules);
}

std::unique_ptr<OutputFormat> MakeDelimitedFormat(const FormatRequest& request) {
    return DelimitedFormat(request.Rules);
}

}  // namespace tessarin
