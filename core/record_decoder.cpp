#include "record_decoder.h"

#include <algorithm>
#include <cstring>

#include "messages.h"
#include "one_byte_lookup.h"
#include "piece.h"

#include "simd_path.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tessarin {
namespace {

// A record's text may be read this far past its end (RecordSource::kPadding).
constexpr size_t kTextPadding = 32;

// The longest character of any accepted set (UTF-8, GB18030, EUC-TW).
constexpr size_t kLongestCharacter = 4;

// Whether the first `n` bytes of a padded text are ASCII: read in blocks of 16, the last one
// reaching into the padding.
bool IsAscii(const char* p, size_t n) {
#if defined(__SSE2__)
    // The high bits of the whole blocks gathered, then looked at once.
    __m128i high = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        high = _mm_or_si128(high, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(high));
    if (i < n)
        mask |= static_cast<unsigned>(
                    _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) &
                ((1u << (n - i)) - 1);
    return mask == 0;
#else
    unsigned char high = 0;
    for (size_t i = 0; i < n; ++i) high |= static_cast<unsigned char>(p[i]);
    return high < 0x80;
#endif
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] bool AllOneByteByVectors(const unsigned char* p, size_t n,
                                                 const uint8_t* table, char* out) {
    return AllOneByteAvx2(p, n, table, out);
}

// The bytes of `p` as AllOneByteAvx2 turns them, while they all give one byte: gives how many do
// before the first that does not, or n.
[[gnu::target("avx2,bmi")]] size_t OneByteRunAvx2(const unsigned char* p, size_t n,
                                                  const uint8_t* table, char* out) {
    const OneByteRows rows = LoadOneByteRows(table);
    for (size_t k = 0; k < n; k += 16) {
        const __m128i bytes = OneByteLookUp16(rows, p + k);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
        unsigned others =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
        if (n - k < 16)
            others &= (1u << (n - k)) - 1;
        if (others != 0)
            return k + static_cast<size_t>(_tzcnt_u32(others));
    }
    return n;
}
#endif

std::string DecodeErrorText(const std::string& input, uint64_t record, int32_t field,
                            int64_t column, const std::string& set) {
    // Appended piece by piece: GCC 12 misreads a chain of + as an overlapping copy.
    std::string text = input;
    text += ": record ";
    text += std::to_string(record);
    text += ", field ";
    text += std::to_string(field);
    text += ", column ";
    text += std::to_string(column);
    text += ": the piece ";
    text += kNotDecodedText;
    text += set;
    return text;
}

}  // namespace

const CharacterSet& Decoding::SetOrUtf8() const {
    static const std::shared_ptr<const CharacterSet> utf8 = CharacterSet::Utf8();
    return Set ? *Set : *utf8;
}

bool Decoding::DropsBom() const {
    return Unit == Units::Chars || (Set && Set->GetKind() == CharacterSet::Kind::Utf8);
}

DecodeError::DecodeError(std::string input, uint64_t record, int32_t field, int64_t column,
                         const std::string& set)
    : ConversionFailure(DecodeErrorText(input, record, field, column, set)),
      input_(std::move(input)),
      record_(record),
      field_(field),
      column_(column) {}

RecordDecoder::RecordDecoder(const Decoding& decoding, const FieldTable& table)
    : decoding_(decoding), set_(decoding_.SetOrUtf8()), table_(table) {
    reach_ = ColumnsReached(table);
    first_field_.assign(reach_, 0);
    for (int32_t i = table.FieldCount; i >= 1; --i) {
        const size_t from = static_cast<size_t>(table.Fields[i].Start) - 1;
        const size_t to = from + static_cast<size_t>(table.Fields[i].Width);
        std::fill(first_field_.begin() + static_cast<ptrdiff_t>(from),
                  first_field_.begin() + static_cast<ptrdiff_t>(to), i);
    }
    const bool single = set_.GetKind() == CharacterSet::Kind::SingleByte;
    kept_ = decoding_.Unit == Units::Chars && !single ? reach_ * kLongestCharacter : reach_;
    if (decoding_.DropsBom())
        kept_ += kUtf8Bom.size();
    plain_ascii_ = set_.AsciiSame();
    bounds_.resize(reach_ + 1);
    spans_.resize(static_cast<size_t>(table.FieldCount));
    // Each field's columns, and whether each field starts where the one before ends or later,
    // as in most layouts: then one pass over a record's growths places every piece.
    in_order_ = true;
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const uint32_t from = static_cast<uint32_t>(table.Fields[i].Start) - 1;
        const uint32_t to = from + static_cast<uint32_t>(table.Fields[i].Width);
        if (!columns_.empty() && from < columns_.back().second)
            in_order_ = false;
        columns_.push_back({from, to});
    }
    grown_.resize(reach_ + 2);  // and the mark past the last
    for (int b = 0; b < 256; ++b) {
        const CharacterSet::ByteText& entry = set_.Table()[static_cast<size_t>(b)];
        std::memcpy(&utf8_[static_cast<size_t>(b)], entry.Bytes.data(), 8);
        length_[static_cast<size_t>(b)] = entry.Length;
        // 0 where a byte gives no single byte of its own (NUL included, sent the long way).
        single_[static_cast<size_t>(b)] =
            entry.Length == 1 ? static_cast<unsigned char>(entry.Bytes[0]) : 0;
        // Row h (the bytes of high half-byte h) in the low half of vector h % 8 when h < 8,
        // in its high half when not.
        rows_[static_cast<size_t>(b >> 4) & 7][static_cast<size_t>(b & 15) + (b >= 128 ? 16 : 0)] =
            single_[static_cast<size_t>(b)];
    }
#if defined(__x86_64__)
    // An ASCII that is itself is found faster; a set where it is not has its table looked up.
    lookup_ = single && !plain_ascii_ && ChosenSimdPath() == SimdPath::Avx2;
#endif
}

void RecordDecoder::Grow(size_t size) {
    room_ = std::max(size, room_ * 2);
    buffer_ = std::make_unique<char[]>(room_);
}

// The pieces of `text`, whose first `columns` columns are placed by the `count` growths: a
// column's place is its number plus the growth of the last character before it.
CutRecord RecordDecoder::FinishFromGrowths(std::string_view text, size_t columns, size_t count) {
    Growth* const grown = grown_.data();
    // A growth past every column ends each search below with one compare a step.
    grown[count] = {UINT32_MAX, 0};
    const std::pair<uint32_t, uint32_t>* const fields = columns_.data();
    PieceSpan* const spans = spans_.data();
    const size_t fields_count = columns_.size();
    size_t total = 0;
    if (in_order_ && columns >= reach_) {
        // Fields one after another on a record that reaches them all: one pass over the
        // growths.
        const Growth* next = grown;
        uint32_t growth = 0;
        for (size_t i = 0; i < fields_count; ++i) {
            const uint32_t from = fields[i].first, to = fields[i].second;
            while (next->Column < from) growth = (next++)->Bytes;
            const uint32_t offset = from + growth;
            while (next->Column < to) growth = (next++)->Bytes;
            const uint32_t length = to + growth - offset;
            spans[i] = {offset, length};
            total += length;
        }
        return {text, spans, total};
    }
    const uint32_t last = static_cast<uint32_t>(columns);
    // The growth of the last character before `column`.
    const auto growth_before = [&](uint32_t column) {
        uint32_t growth = 0;
        for (size_t a = 0; a < count && grown[a].Column < column; ++a) growth = grown[a].Bytes;
        return growth;
    };
    for (size_t i = 0; i < fields_count; ++i) {
        const uint32_t from = std::min(fields[i].first, last);
        const uint32_t to = std::min(fields[i].second, last);
        const uint32_t offset = from + growth_before(from);
        spans[i] = {offset, to + growth_before(to) - offset};
        total += spans[i].Length;
    }
    return {text, spans, total};
}

void RecordDecoder::Bad(size_t column) {
    const int32_t field = column < reach_ ? first_field_[column] : 0;
    if (field == 0)
        return;  // in no piece: never written
    if (decoding_.Errors == EncodingErrors::Strict)
        throw DecodeFault{field, static_cast<int64_t>(column) + 1};
    ++replacements_;
}

CutRecord RecordDecoder::Cut(std::string_view record, bool first, bool not_plain) {
    if (first && decoding_.DropsBom() && record.starts_with(kUtf8Bom))
        record.remove_prefix(kUtf8Bom.size());
    // The caller's own check holds only past the input's first record, which may lose a BOM.
    const bool checked = not_plain && !first;
    // An ASCII record is its own text, whatever the unit.
    if (plain_ascii_ && !checked && IsAscii(record.data(), std::min(record.size(), reach_)))
        return {record, nullptr, 0};
    switch (set_.GetKind()) {
        case CharacterSet::Kind::SingleByte:
            if (plain_ascii_)
                return CutByTable<true>(record);
#if defined(__x86_64__)
            if (lookup_ && !checked) {
                // Most records of such a set give a byte for each byte: looked up at once, with
                // nothing to note. Any other is cut again the whole way.
                const size_t n = std::min(record.size(), reach_);
                char* const base = OneByteRoom(n);
                if (AllOneByteByVectors(reinterpret_cast<const unsigned char*>(record.data()), n,
                                        rows_[0].data(), base))
                    return {{base, n}, nullptr, 0};
            }
#endif
            return CutByTable<false>(record);
        case CharacterSet::Kind::Utf8:
            return decoding_.Unit == Units::Chars ? CutUtf8Chars(record) : CutUtf8Pieces(record);
        case CharacterSet::Kind::MultiByte:
            break;
    }
    return decoding_.Unit == Units::Chars ? CutMultiByteChars(record) : CutMultiBytePieces(record);
}

// The pieces from the bounds of the columns: a field past the record's end cuts what it has.
CutRecord RecordDecoder::Finish(size_t columns, const uint32_t* bounds, std::string_view text) {
    size_t total = 0;
    for (int32_t i = 1; i <= table_.FieldCount; ++i) {
        const size_t from = static_cast<size_t>(table_.Fields[i].Start) - 1;
        PieceSpan& span = spans_[static_cast<size_t>(i - 1)];
        if (from >= columns) {
            span = {0, 0};
            continue;
        }
        const size_t to = std::min(columns, from + static_cast<size_t>(table_.Fields[i].Width));
        span = {bounds[from], bounds[to] - bounds[from]};
        total += span.Length;
    }
    return {text, spans_.data(), total};
}

std::string_view RecordDecoder::PadText() {
    const size_t size = text_.size();
    text_.append(kTextPadding, '\0');
    return {text_.data(), size};
}

// One byte, one column: each byte's text from the table, which a single-byte set's bytes make
// once. Blocks of 16 bytes that each give one byte are moved at once (ASCII, in a set where it is
// itself) or looked up without a branch (EBCDIC); only a byte of several, or none, is looked at
// alone, noting how far the text has grown past it. A record whose bytes all give one byte keeps
// its layout and is given plain.
template <bool AsciiSame>
CutRecord RecordDecoder::CutByTable(std::string_view record) {
    const size_t n = std::min(record.size(), reach_);
    char* const base = Room(n * 8 + 32);
    char* out = base;
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    const uint8_t* const lengths = length_.data();
    const uint64_t* const utf8 = utf8_.data();
    Growth* const grown = grown_.data();
    size_t k = 0, count = 0;
    uint32_t growth = 0;
    // The byte at k alone.
    const auto byte_alone = [&] {
        const unsigned char b = p[k];
        size_t length = lengths[b];
        if (length == 1) {
            *out++ = static_cast<char>(utf8[b]);
        } else {
            if (length == 0) {
                Bad(k);
                std::memcpy(out, kReplacementCharacter.data(), kReplacementCharacter.size());
                length = kReplacementCharacter.size();
            } else {
                std::memcpy(out, &utf8[b], 8);
            }
            out += length;
            growth += static_cast<uint32_t>(length - 1);
            grown[count++] = {static_cast<uint32_t>(k), growth};
        }
        ++k;
    };
    while (k < n) {
#if defined(__x86_64__)
        if (!AsciiSame && lookup_) {
            // Looked up eight bytes at a time, up to the first that gives no byte of its own.
            const size_t ones = OneByteRunAvx2(p + k, n - k, rows_[0].data(), out);
            out += ones;
            k += ones;
            if (k < n)
                byte_alone();
            continue;
        }
#endif
        // The last block reads into the record's padding; only its bytes up to n count.
        const size_t left = n - k;
        const unsigned valid = left >= 16 ? 0xFFFFu : (1u << left) - 1;
        const size_t step = left >= 16 ? 16 : left;
#if defined(__SSE2__)
        unsigned others;
        if constexpr (AsciiSame) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
            others = static_cast<unsigned>(_mm_movemask_epi8(v)) & valid;
        } else {
            const uint8_t* const one = single_.data();
            for (size_t i = 0; i < 16; ++i) out[i] = static_cast<char>(one[p[k + i]]);
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            others =
                static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128()))) &
                valid;
        }
        if (others == 0) {
            out += step;
            k += step;
            continue;
        }
        const size_t ones = static_cast<size_t>(__builtin_ctz(others));
        out += ones;
        k += ones;
#endif
        byte_alone();
    }
    if (count == 0)
        return {{base, n}, nullptr, 0};
    return FinishFromGrowths({base, static_cast<size_t>(out - base)}, n, count);
}

// Each piece's bytes checked on their own: a character cut by the layout does not decode.
CutRecord RecordDecoder::CutUtf8Pieces(std::string_view record) {
    text_.clear();
    size_t total = 0;
    for (int32_t i = 1; i <= table_.FieldCount; ++i) {
        const std::string_view piece = PieceOf(record, table_.Fields[i]);
        const size_t offset = text_.size();
        const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
        size_t done = 0;  // copied already
        for (size_t k = 0; k < piece.size();) {
            if (p[k] < 0x80) {
                ++k;
                continue;
            }
            const Utf8Step step = StepUtf8(p + k, piece.size() - k);
            if (!step.Valid) {
                Bad(static_cast<size_t>(table_.Fields[i].Start) - 1 + k);
                text_.append(piece.data() + done, k - done);
                text_ += kReplacementCharacter;
                done = k + step.Length;
            }
            k += step.Length;
        }
        text_.append(piece.data() + done, piece.size() - done);
        spans_[static_cast<size_t>(i - 1)] = {static_cast<uint32_t>(offset),
                                              static_cast<uint32_t>(text_.size() - offset)};
        total += text_.size() - offset;
    }
    return {PadText(), spans_.data(), total};
}

// Each code point one column. The record is its own text: only the characters of several bytes
// are looked at, noting how far the text has grown past each, runs of ASCII passed 16 bytes at a
// time. A record that does not decode takes the long way.
CutRecord RecordDecoder::CutUtf8Chars(std::string_view record) {
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    const size_t size = record.size();
    Growth* const grown = grown_.data();
    size_t i = 0, count = 0;
    uint32_t growth = 0;
    // Up to the last column reached, which moves on with each character of several bytes.
    size_t end = std::min(size, reach_);
    while (i < end) {
#if defined(__SSE2__)
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
        if (end - i < 16)  // the last block reads into the record's padding
            mask &= (1u << (end - i)) - 1;
        if (mask == 0) {
            i += 16;
            continue;
        }
        i += static_cast<size_t>(__builtin_ctz(mask));
#else
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
#endif
        // Two bytes, the most usual, checked inline; the padding makes p[i + 1] readable.
        size_t length;
        if (p[i] >= 0xC2 && p[i] <= 0xDF && (p[i + 1] & 0xC0) == 0x80 && size - i >= 2) {
            length = 2;
        } else {
            const Utf8Step step = StepUtf8(p + i, size - i);
            if (!step.Valid)
                return CutUtf8CharsSlowly(record);
            length = step.Length;
        }
        const uint32_t column = static_cast<uint32_t>(i - growth);
        i += length;
        growth += static_cast<uint32_t>(length) - 1u;
        grown[count++] = {column, growth};
        end = std::min(size, reach_ + growth);
    }
    i = std::min(i, end);
    const size_t columns = i - growth;
    return FinishFromGrowths(record.substr(0, columns + growth), columns, count);
}

// Each code point one column; a maximal invalid subsequence is one column too.
CutRecord RecordDecoder::CutUtf8CharsSlowly(std::string_view record) {
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    const size_t size = record.size();
    size_t column = 0, i = 0;
    bool clean = true;
    bounds_[0] = 0;
    while (column < reach_ && i < size) {
        if (p[i] < 0x80) {
            ++i;
        } else {
            const Utf8Step step = StepUtf8(p + i, size - i);
            if (!step.Valid) {
                Bad(column);
                clean = false;
            }
            i += step.Length;
        }
        bounds_[++column] = static_cast<uint32_t>(i);
    }
    const size_t columns = column;
    if (clean) {
        // The record is its own text; the spans point into it.
        return Finish(columns, bounds_.data(), record);
    }
    text_.clear();
    for (size_t c = 0; c < columns; ++c) {
        const size_t from = bounds_[c];
        const size_t length = bounds_[c + 1] - from;
        bounds_[c] = static_cast<uint32_t>(text_.size());
        if (p[from] >= 0x80 && !StepUtf8(p + from, size - from).Valid)
            text_ += kReplacementCharacter;
        else
            text_.append(record.data() + from, length);
    }
    bounds_[columns] = static_cast<uint32_t>(text_.size());
    return Finish(columns, bounds_.data(), PadText());
}

CutRecord RecordDecoder::CutMultiBytePieces(std::string_view record) {
    text_.clear();
    size_t total = 0;
    std::vector<CharacterSet::BadSequence> bad;
    for (int32_t i = 1; i <= table_.FieldCount; ++i) {
        const std::string_view piece = PieceOf(record, table_.Fields[i]);
        const size_t offset = text_.size();
        if (!piece.empty()) {
            set_.DecodeMultiByte(piece, text_, bad);
            for (const CharacterSet::BadSequence& b : bad)
                Bad(static_cast<size_t>(table_.Fields[i].Start) - 1 + b.Byte);
        }
        spans_[static_cast<size_t>(i - 1)] = {static_cast<uint32_t>(offset),
                                              static_cast<uint32_t>(text_.size() - offset)};
        total += text_.size() - offset;
    }
    return {PadText(), spans_.data(), total};
}

CutRecord RecordDecoder::CutMultiByteChars(std::string_view record) {
    text_.clear();
    std::vector<CharacterSet::BadSequence> bad;
    set_.DecodeMultiByte(record, text_, bad);
    for (const CharacterSet::BadSequence& b : bad) Bad(b.Character);
    const auto* p = reinterpret_cast<const unsigned char*>(text_.data());
    const size_t size = text_.size();
    size_t column = 0, i = 0;
    bounds_[0] = 0;
    while (column < reach_ && i < size) {
        i += StepUtf8(p + i, size - i).Length;
        bounds_[++column] = static_cast<uint32_t>(i);
    }
    return Finish(column, bounds_.data(), PadText());
}

std::vector<ShownCharacter> ShownCharacters(std::string_view record, const Decoding& decoding,
                                            bool first) {
    if (first && decoding.DropsBom() && record.starts_with(kUtf8Bom))
        record.remove_prefix(kUtf8Bom.size());
    const CharacterSet& set = decoding.SetOrUtf8();
    const bool bytes = decoding.Unit == Units::Bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(record.data());
    std::vector<ShownCharacter> shown;
    size_t columns = 0;
    for (size_t i = 0; i < record.size() && columns < static_cast<size_t>(MaxColumn);) {
        ShownCharacter c;
        size_t length = 1;
        switch (set.GetKind()) {
            case CharacterSet::Kind::SingleByte: {
                const CharacterSet::ByteText& entry = set.Table()[p[i]];
                c.Invalid = entry.Length == 0;
                if (!c.Invalid) {
                    const auto* t = reinterpret_cast<const unsigned char*>(entry.Bytes.data());
                    c.CodePoint = CodePointOf(t, StepUtf8(t, entry.Length).Length);
                }
                break;
            }
            case CharacterSet::Kind::Utf8: {
                const Utf8Step step = StepUtf8(p + i, record.size() - i);
                length = step.Length;
                c.Invalid = !step.Valid;
                if (step.Valid)
                    c.CodePoint = CodePointOf(p + i, length);
                break;
            }
            case CharacterSet::Kind::MultiByte: {
                // The shortest run of bytes that makes one character.
                std::string text;
                std::vector<CharacterSet::BadSequence> bad;
                c.Invalid = true;
                for (size_t n = 1; n <= kLongestCharacter && i + n <= record.size(); ++n) {
                    text.clear();
                    set.DecodeMultiByte(record.substr(i, n), text, bad);
                    if (bad.empty()) {
                        const auto* t = reinterpret_cast<const unsigned char*>(text.data());
                        c.CodePoint = CodePointOf(t, StepUtf8(t, text.size()).Length);
                        c.Invalid = false;
                        length = n;
                        break;
                    }
                }
                break;
            }
        }
        c.Columns = bytes ? static_cast<uint32_t>(length) : 1;
        columns += c.Columns;
        shown.push_back(c);
        i += length;
    }
    return shown;
}

std::string BlankColumns(std::string_view record, const Decoding& decoding, bool first) {
    std::string columns;
    for (const ShownCharacter& c : ShownCharacters(record, decoding, first))
        columns.append(c.Columns, !c.Invalid && c.CodePoint == ' ' ? ' ' : 'x');
    return columns;
}

bool HoldsMultiByteUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size(); ++i) {
        if (p[i] >= 0x80 && StepUtf8(p + i, text.size() - i).Valid)
            return true;
    }
    return false;
}

}  // namespace tessarin
