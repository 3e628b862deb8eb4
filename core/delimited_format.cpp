// The delimited output: pieces joined by the delimiter, quoted by the window's rule, by RFC 4180
// or never, maybe trimmed, each line ended by CR LF or LF. One engine writes every combination:
// the rules are template parameters, so each combination gets its own loop with nothing decided
// per record.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "one_byte_lookup.h"
#include "output_format.h"
#include "piece.h"

#include "simd_path.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessarin {
namespace {

// Writes the pieces of one line at `out`, which has room for them plus kCopySlack; gives the end.
// With `Padded`, the line may be read kCopySlack bytes past its end, so short pieces are moved
// with one fixed-size copy.
constexpr size_t kCopySlack = 16;
static_assert(RecordSource::kPadding >= kCopySlack);

// A field as the loops read it: its piece's place in a line that has it whole, in machine words.
struct PieceRule {
    uint32_t Offset;
    uint32_t Width;
};

// One step of a line compiled from the table, for a line holding every field whole and no
// special byte: the 16 bytes at From rearranged by Shuffle (0x80 gives a zero), the delimiters
// OR-ed in from Fill, Length of them kept.
struct alignas(16) LineStep {
    uint8_t Shuffle[16];
    uint8_t Fill[16];
    uint32_t From;
    uint32_t Length;
};

// Two steps in one: the first's 16 bytes, then the second's, rearranged in the two halves of a
// 32-byte register (AVX2 shuffles each half alone).
struct alignas(32) LinePair {
    uint8_t Shuffle[32];
    uint8_t Fill[32];
    uint32_t From[2];
    uint32_t Length;
};

// What a conversion needs to know of its table, worked out once.
struct TablePlan {
    uint64_t total_width = 0;  // sum of the widths
    uint64_t count = 0;        // of the fields
    size_t fixed_room = 0;     // room an output line needs besides its pieces' bytes
    size_t span_from = 0;      // first column any field covers, from 0
    size_t span_to = 0;        // just past the last column any field covers
    std::vector<PieceRule> Pieces;
    std::vector<uint32_t> OutAt;  // where each piece starts in a whole line's output, unquoted
    // Whether the blanks of a whole line's span fit one 128-bit mask and each piece 16 bytes:
    // then each piece is trimmed from the line's mask, without a look at its bytes.
    bool TrimByMask = false;
    // For fields one after another, none overlapping: the last piece starting at or before each
    // column of the span, -1 for none; empty for other tables.
    std::vector<int32_t> LastStartingBy;
    std::vector<LineStep> Steps;  // none where the path has no byte shuffle
    // The same steps paired, when every step but the last writes 16 bytes; then the last
    // alone when their number is odd.
    std::vector<LinePair> Pairs;
    std::vector<LineStep> Tail;
    // Where the steps write a line of at most 128 bytes, each but the last 16 of them, and every
    // piece is 1 to 16 bytes wide: a whole line is trimmed by masks of its output, a bit a byte
    // (bit p of word p / 64 for byte p), without a look at each piece.
    bool TrimBySteps = false;
    size_t trim_steps = 0;     // of 16 bytes, the last maybe fewer
    uint64_t PieceBytes[2]{};  // the pieces' bytes, no delimiter
    uint64_t FirstBytes[2]{};  // each piece's first byte
    // Bytes whose piece goes on at least 1, 2, 4 and 8 bytes after them.
    uint64_t Reach[4][2]{};
    // Steps of the spread the widest piece needs: a blank inside a piece of w bytes lies at
    // most w - 2 bytes before the last one kept, and 1, 2, 4 and 8 reach 1, 3, 7 and 15.
    size_t spread_steps = 0;
    size_t trim_length = 0;  // of a whole line, untrimmed
    // A line of three steps or more trimmed, where a call costs little against the work; and
    // any line with a comma, giving the bytes left out.
    char* (*TrimLine)(const char*, const TablePlan&, char*, uint64_t*) = nullptr;
    char* (*TrimCommaLine)(const char*, const TablePlan&, char*, uint64_t*) = nullptr;
    alignas(32) char Blanks[32];
    const uint8_t* Gather = nullptr;  // GatherShuffles, by the mask of the bytes left out
};

// Pairs the steps when each but the last writes 16 bytes, as for fields in order.
void PairSteps(TablePlan& plan) {
    const std::vector<LineStep>& steps = plan.Steps;
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
        if (steps[i].Length != 16)
            return;
    }
    size_t i = 0;
    for (; i + 1 < steps.size(); i += 2) {
        LinePair pair{};
        std::memcpy(pair.Shuffle, steps[i].Shuffle, 16);
        std::memcpy(pair.Shuffle + 16, steps[i + 1].Shuffle, 16);
        std::memcpy(pair.Fill, steps[i].Fill, 16);
        std::memcpy(pair.Fill + 16, steps[i + 1].Fill, 16);
        pair.From[0] = steps[i].From;
        pair.From[1] = steps[i + 1].From;
        pair.Length = 16 + steps[i + 1].Length;
        plan.Pairs.push_back(pair);
    }
    if (i < steps.size())
        plan.Tail.push_back(steps[i]);
}

TablePlan PlanFor(const FieldTable& table) {
    TablePlan plan;
    plan.span_from = MaxColumn;
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        const size_t start = static_cast<size_t>(f.Start) - 1;
        plan.total_width += static_cast<uint64_t>(f.Width);
        plan.span_from = std::min(plan.span_from, start);
        plan.Pieces.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(f.Width)});
        plan.OutAt.push_back(
            static_cast<uint32_t>(plan.total_width - static_cast<uint64_t>(f.Width)) +
            static_cast<uint32_t>(i - 1));
    }
    plan.span_to = ColumnsReached(table);
    bool in_order = true;
    for (size_t k = 1; k < plan.Pieces.size(); ++k)
        in_order &= plan.Pieces[k].Offset >= plan.Pieces[k - 1].Offset + plan.Pieces[k - 1].Width;
    if (in_order && !plan.Pieces.empty()) {
        plan.LastStartingBy.assign(plan.span_to, -1);
        for (size_t k = 0; k < plan.Pieces.size(); ++k)
            std::fill(plan.LastStartingBy.begin() + plan.Pieces[k].Offset,
                      plan.LastStartingBy.end(), static_cast<int32_t>(k));
    }
    plan.TrimByMask = plan.span_to <= 128;
    for (const PieceRule& rule : plan.Pieces) plan.TrimByMask &= rule.Width <= kCopySlack;
    plan.count = static_cast<uint64_t>(table.FieldCount);
    plan.fixed_room = static_cast<size_t>(plan.count) * 3 + 2 + kCopySlack;
    return plan;
}

// The shuffle and number of kept bytes of each 8-bit half of a mask of bytes left out.
struct GatherHalves {
    uint8_t Shuffle[256][8];
    uint8_t Count[256];
};
constexpr GatherHalves MakeGatherHalves() {
    GatherHalves halves{};
    for (unsigned m = 0; m < 256; ++m) {
        uint8_t n = 0;
        for (uint8_t b = 0; b < 8; ++b) halves.Shuffle[m][b] = 0x80;
        for (uint8_t b = 0; b < 8; ++b) {
            if ((m & (1u << b)) == 0)
                halves.Shuffle[m][n++] = b;
        }
        halves.Count[m] = n;
    }
    return halves;
}
// For each mask of 16 bits, the byte shuffle that gathers the bytes of a 16-byte block whose bits
// are clear, at its start and in order (the bytes after them are of no use): 1 MiB, shared by a
// process's conversions. An entry is made only when a plan may use it: the bits a block can
// leave out are its pieces' bytes, and every mask of them is made before the plan is used.
class GatherShuffles {
  public:
    static constexpr size_t kEntries = size_t{1} << 16;

    static GatherShuffles& Shared() {
        static GatherShuffles shuffles;
        return shuffles;
    }

    const uint8_t* Entries() const { return entries_.get(); }

    // Makes every entry for a mask within `droppable`.
    void Make(uint16_t droppable) {
        const std::lock_guard lock(mutex_);
        if (std::find(made_for_.begin(), made_for_.end(), droppable) != made_for_.end())
            return;
        uint8_t* const entries = entries_.get();
        uint64_t* const made = made_.data();
        const unsigned high_droppable = droppable >> 8, low_droppable = droppable & 0xFFu;
        unsigned high = 0;
        do {
            uint64_t second;
            std::memcpy(&second, kHalves.Shuffle[high], 8);
            second += 0x0808080808080808u;  // the second half's bytes; 0x80 stays above 0x7F
            unsigned low = 0;
            do {
                const unsigned dropped = high << 8 | low;
                uint64_t& word = made[dropped >> 6];
                const uint64_t bit = uint64_t{1} << (dropped & 63);
                if ((word & bit) == 0) {
                    // Bytes past the kept ones are of no use, but each is set.
                    uint8_t* const entry = entries + size_t{16} * dropped;
                    std::memcpy(entry, kHalves.Shuffle[low], 8);
                    std::memcpy(entry + 8, &second, 8);
                    std::memcpy(entry + kHalves.Count[low], &second, 8);
                    word |= bit;
                }
                low = (low - low_droppable) & low_droppable;  // the next subset
            } while (low != 0);
            high = (high - high_droppable) & high_droppable;
        } while (high != 0);
        made_for_.push_back(droppable);
    }

  private:
    static constexpr GatherHalves kHalves = MakeGatherHalves();

    GatherShuffles() : entries_(new uint8_t[16 * kEntries]), made_(kEntries / 64) {}

    std::mutex mutex_;
    const std::unique_ptr<uint8_t[]> entries_;
    std::vector<uint64_t> made_;      // a bit an entry
    std::vector<uint16_t> made_for_;  // the masks Make was called for
};

// Sets the masks of the trim by steps where the table allows it (see TablePlan).
void PlanTrimBySteps(TablePlan& plan) {
    const size_t steps = plan.Steps.size();
    if (plan.count == 0 || steps == 0 || plan.Pairs.size() * 2 + plan.Tail.size() != steps)
        return;
    const uint64_t length = plan.total_width + plan.count - 1;
    if (length > 128)
        return;
    for (const PieceRule& rule : plan.Pieces) {
        if (rule.Width == 0 || rule.Width > 16)
            return;
    }
    const auto set = [](uint64_t* words, size_t at) { words[at >> 6] |= uint64_t{1} << (at & 63); };
    for (size_t k = 0; k < plan.Pieces.size(); ++k) {
        const size_t from = plan.OutAt[k], width = plan.Pieces[k].Width;
        set(plan.FirstBytes, from);
        for (size_t i = 0; i < width; ++i) {
            set(plan.PieceBytes, from + i);
            for (size_t step = 0; step < 4; ++step) {
                if (i + (size_t{1} << step) < width)
                    set(plan.Reach[step], from + i);
            }
        }
    }
    uint32_t widest = 0;
    for (const PieceRule& rule : plan.Pieces) widest = std::max(widest, rule.Width);
    while (plan.spread_steps < 4 && (uint32_t{1} << plan.spread_steps) - 1 + 2 < widest)
        ++plan.spread_steps;
    // Every step but the last writes 16 bytes: a step is a block of the line.
    plan.trim_steps = steps;
    plan.trim_length = static_cast<size_t>(length);
    std::memset(plan.Blanks, ' ', sizeof plan.Blanks);
    GatherShuffles& gather = GatherShuffles::Shared();
    for (size_t block = 0; block < steps; ++block)
        gather.Make(static_cast<uint16_t>(plan.PieceBytes[block / 4] >> (block % 4 * 16)));
    plan.Gather = gather.Entries();
    plan.TrimBySteps = true;
}

// The steps that write a whole line without special bytes: the output's bytes (each a line's
// byte or a delimiter) taken 16 at a time, fewer where their line bytes do not lie within 16.
std::vector<LineStep> CompileSteps(const FieldTable& table, char delimiter) {
    constexpr int32_t kDelimiter = -1;
    std::vector<int32_t> source;  // the line's byte for each output byte
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        if (i > 1)
            source.push_back(kDelimiter);
        const TColumnField f = table.Fields[i];
        for (int32_t c = 0; c < f.Width; ++c) source.push_back(f.Start - 1 + c);
    }
    std::vector<LineStep> steps;
    for (size_t at = 0; at < source.size();) {
        int32_t low = -1, high = -1;
        size_t n = 0;
        for (; at + n < source.size() && n < 16; ++n) {
            const int32_t b = source[at + n];
            if (b == kDelimiter)
                continue;
            const int32_t new_low = low < 0 ? b : std::min(low, b);
            const int32_t new_high = std::max(high, b);
            if (new_high - new_low >= 16)
                break;
            low = new_low;
            high = new_high;
        }
        LineStep step{};
        step.From = static_cast<uint32_t>(std::max(low, 0));
        step.Length = static_cast<uint32_t>(n);
        for (size_t k = 0; k < 16; ++k) {
            const int32_t b = k < n ? source[at + k] : kDelimiter;
            step.Shuffle[k] = b == kDelimiter ? 0x80 : static_cast<uint8_t>(b - low);
            step.Fill[k] = k < n && b == kDelimiter ? static_cast<uint8_t>(delimiter) : 0;
        }
        steps.push_back(step);
        at += n;
    }
    return steps;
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
// is quoted (RFC 4180) or cannot be written (none). Only records that no line end frames hold
// CR or LF; RFC 4180 quotes them too, so that every reader still finds the records.
template <QuoteRule Quote>
bool Holds(const char* text, size_t length, char delimiter) {
    if (std::memchr(text, delimiter, length) != nullptr)
        return true;
    if constexpr (Quote == QuoteRule::Rfc4180) {
        if (std::memchr(text, '"', length) != nullptr)
            return true;
    }
    return std::memchr(text, '\n', length) != nullptr || std::memchr(text, '\r', length) != nullptr;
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
template <bool Padded, QuoteRule Quote>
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
        if (Holds<Quote>(piece, width, delimiter))
            return PutDoubledQuotes(piece, width, out);
        return CopyPiece<Padded>(piece, width, out);
    } else {
        if (Holds<Quote>(piece, width, delimiter))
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

// Room for the output line of a cut record.
size_t CutBound(const CutRecord& record, const TablePlan& plan, size_t doubling) {
    return record.PiecesLength * doubling + plan.fixed_room;
}

#if defined(__x86_64__)
namespace plain_engine {
constexpr SimdPath kPath = SimdPath::Plain;
#include "delimited_engine.inc"
}  // namespace plain_engine
namespace sse2_engine {
constexpr SimdPath kPath = SimdPath::Sse2;
#include "delimited_engine.inc"
}  // namespace sse2_engine
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2")
#endif
namespace avx2_engine {
constexpr SimdPath kPath = SimdPath::Avx2;
#include "delimited_engine.inc"
}  // namespace avx2_engine
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#else
namespace plain_engine {
constexpr SimdPath kPath = SimdPath::Plain;
#include "delimited_engine.inc"
}  // namespace plain_engine
#endif

// A preview's or header's single record: the same bytes by any path.
#if defined(__x86_64__)
namespace preview_engine = sse2_engine;
#else
namespace preview_engine = plain_engine;
#endif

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
        const bool one_byte = in.Decodes() && in.Decoder()->OneByteTable() != nullptr;
        ConvertFor(rules_, in.Decodes(), one_byte, in.Lines())(in, out, table, rules_.Delimiter,
                                                               progress);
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

    // The loop of the processor's path (simd_path.h): each gives the same bytes. Only the AVX2
    // path looks records up by a single-byte set's table: the others have one loop for both.
    template <bool Trim, QuoteRule Quote, bool CrLf, bool Decoded, bool OneByte, typename Source>
    static ConvertFunction ConvertForPath() {
#if defined(__x86_64__)
        switch (ChosenSimdPath()) {
            case SimdPath::Avx2:
                return avx2_engine::ConvertRecords<Trim, Quote, CrLf, Decoded, OneByte, Source>;
            case SimdPath::Sse2:
                return sse2_engine::ConvertRecords<Trim, Quote, CrLf, Decoded, false, Source>;
            case SimdPath::Plain:
                break;
        }
#endif
        return plain_engine::ConvertRecords<Trim, Quote, CrLf, Decoded, false, Source>;
    }

    template <bool Trim, QuoteRule Quote, bool Decoded, bool OneByte, typename Source>
    static ConvertFunction ConvertForEnd(LineEnd eol) {
        return eol == LineEnd::CrLf
                   ? ConvertForPath<Trim, Quote, true, Decoded, OneByte, Source>()
                   : ConvertForPath<Trim, Quote, false, Decoded, OneByte, Source>();
    }

    template <QuoteRule Quote, bool Decoded, bool OneByte, typename Source>
    static ConvertFunction ConvertForQuote(const OutputRules& rules) {
        return rules.Trim ? ConvertForEnd<true, Quote, Decoded, OneByte, Source>(rules.Eol)
                          : ConvertForEnd<false, Quote, Decoded, OneByte, Source>(rules.Eol);
    }

    template <bool Decoded, bool OneByte, typename Source>
    static ConvertFunction ConvertForDecoding(const OutputRules& rules) {
        switch (rules.Quote) {
            case QuoteRule::Comma:
                return ConvertForQuote<QuoteRule::Comma, Decoded, OneByte, Source>(rules);
            case QuoteRule::Rfc4180:
                return ConvertForQuote<QuoteRule::Rfc4180, Decoded, OneByte, Source>(rules);
            case QuoteRule::None:
                break;
        }
        return ConvertForQuote<QuoteRule::None, Decoded, OneByte, Source>(rules);
    }

    template <typename Source>
    static ConvertFunction ConvertForSource(const OutputRules& rules, bool decoded, bool one_byte) {
        if (!decoded)
            return ConvertForDecoding<false, false, Source>(rules);
        return one_byte ? ConvertForDecoding<true, true, Source>(rules)
                        : ConvertForDecoding<true, false, Source>(rules);
    }

    // The one dispatch: every rule and the framing chosen once, for the whole run.
    static ConvertFunction ConvertFor(const OutputRules& rules, bool decoded, bool one_byte,
                                      LineKind lines) {
        switch (lines) {
            case LineKind::Plain:
                return ConvertForSource<LineRecords>(rules, decoded, one_byte);
            case LineKind::Counted:
                return ConvertForSource<CountedLineRecords>(rules, decoded, one_byte);
            case LineKind::None:
                break;
        }
        return ConvertForSource<RecordSource>(rules, decoded, one_byte);
    }

    template <QuoteRule Quote>
    static PutCutFunction PutCutForQuote(bool trim) {
        return trim ? preview_engine::PutCutPieces<true, Quote>
                    : preview_engine::PutCutPieces<false, Quote>;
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
        return trim ? preview_engine::PutPieces<false, true, Quote>
                    : preview_engine::PutPieces<false, false, Quote>;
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
