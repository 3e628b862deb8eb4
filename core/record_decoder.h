// The decoding stage of a record source: each record's bytes, framed by the line rules, become
// UTF-8 pieces, cut in the run's unit. Under --units=bytes a piece is cut from the input's bytes
// and then decoded, so a byte layout never shifts; under --units=chars the record is decoded
// first and a column is one code point. A record whose text is its own bytes (ASCII in a set
// where ASCII is itself) is given plain, cut by PieceOf as without decoding.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "character_set.h"
#include "conversion_failure.h"
#include "field_list.h"

namespace tessarin {

// How a run reads its input's characters. Without a set and in bytes, nothing is decoded.
struct Decoding {
    std::shared_ptr<const CharacterSet> Set;  // none: UTF-8 under chars, bytes as they are
    Units Unit = Units::Bytes;
    EncodingErrors Errors = EncodingErrors::Strict;

    bool Active() const { return Set != nullptr || Unit == Units::Chars; }
    // The set the input is read in, UTF-8 when none is named.
    const CharacterSet& SetOrUtf8() const;
    // A UTF-8 byte order mark at an input's start is no column and is dropped.
    bool DropsBom() const;
};

struct PieceSpan {
    uint32_t Offset = 0;
    uint32_t Length = 0;
};

// A record as the format writes it: its text, and where each field's piece lies in it. A plain
// record has no spans: its pieces are PieceOf(Text, field), and Text is the record's bytes.
struct CutRecord {
    std::string_view Text;              // readable for RecordSource::kPadding bytes past its end
    const PieceSpan* Pieces = nullptr;  // [0] for field 1
    size_t PiecesLength = 0;            // the pieces' bytes together
    bool Plain() const { return Pieces == nullptr; }
};

// A piece that does not decode, for the record source to place: the field and its column.
struct DecodeFault {
    int32_t Field;
    int64_t Column;
};

// A piece (a record, under --units=chars) that does not decode, placed in its input and record.
class DecodeError : public ConversionFailure {
  public:
    DecodeError(std::string input, uint64_t record, int32_t field, int64_t column,
                const std::string& set);
    const std::string& Input() const { return input_; }
    uint64_t Record() const { return record_; }
    int32_t Field() const { return field_; }
    int64_t Column() const { return column_; }

  private:
    std::string input_;
    uint64_t record_;
    int32_t field_;
    int64_t column_;
};

class RecordDecoder {
  public:
    RecordDecoder(const Decoding& decoding, const FieldTable& table);

    // The bytes of a record to keep so that every column a field reaches is there.
    size_t KeptBytes() const { return kept_; }
    // The pieces of `record`, which may be read RecordSource::kPadding bytes past its end;
    // `first` when it opens its input. Valid until the next call. Raises DecodeFault.
    // `not_plain` when the caller found already, by the check PlainWhenAscii or OneByteTable
    // allows, that the record is not its own text that way.
    CutRecord Cut(std::string_view record, bool first, bool not_plain = false);
    // The sequences written as U+FFFD so far.
    uint64_t Replacements() const { return replacements_; }
    const Decoding& Rules() const { return decoding_; }
    // Whether a record whose first Reach() bytes (or all, when shorter) are ASCII is its own
    // text, as Cut would give it: then a caller may check that itself, faster.
    bool PlainWhenAscii() const { return plain_ascii_; }
    size_t Reach() const { return reach_; }
    // Whether a column is one code point of UTF-8 and a record that decodes is its own text:
    // then a caller may place each column's first byte itself, after the input's first record.
    bool PlacesUtf8() const {
        return decoding_.Unit == Units::Chars && set_.GetKind() == CharacterSet::Kind::Utf8;
    }
    // Under a single-byte set where ASCII is not itself, on the AVX2 path: the table that
    // AllOneByteAvx2 (one_byte_lookup.h) looks up, else nullptr. Then a caller may look a record's
    // first Reach() bytes (or all, when shorter) up itself, after the input's first record, into
    // OneByteRoom: a record whose bytes all give one of their own is that text, as Cut gives it.
    const uint8_t* OneByteTable() const { return lookup_ ? rows_[0].data() : nullptr; }
    // Room for `n` bytes of text and what a lookup writes past them; valid until the next call.
    char* OneByteRoom(size_t n) { return Room(n + kLookupSlack); }

  private:
    CutRecord Finish(size_t columns, const uint32_t* bounds, std::string_view text);
    template <bool AsciiSame>
    CutRecord CutByTable(std::string_view record);
    CutRecord CutUtf8CharsSlowly(std::string_view record);
    CutRecord FinishFromGrowths(std::string_view text, size_t columns, size_t count);
    // The buffer, with room for `size` bytes and the padding.
    char* Room(size_t size) {
        if (room_ < size + kRoomPadding) [[unlikely]]
            Grow(size + kRoomPadding);
        return buffer_.get();
    }
    void Grow(size_t size);
    // The text's padding past what a cut writes, and what a lookup writes past the bytes it
    // turns.
    static constexpr size_t kRoomPadding = 32, kLookupSlack = 32;
    CutRecord CutUtf8Pieces(std::string_view record);
    CutRecord CutUtf8Chars(std::string_view record);
    CutRecord CutMultiBytePieces(std::string_view record);
    CutRecord CutMultiByteChars(std::string_view record);
    // A sequence that does not decode at column `column` (from 0): an error when a field takes
    // it and errors are strict; counted when a field takes it.
    void Bad(size_t column);
    // The text built, made readable past its end.
    std::string_view PadText();

    Decoding decoding_;
    const CharacterSet& set_;
    const FieldTable& table_;
    size_t reach_ = 0;  // columns any field reaches
    size_t kept_ = 0;
    bool plain_ascii_ = false;
    std::vector<int32_t> first_field_;  // the first field taking each column, 0 for none
    std::string text_;
    std::string scratch_;
    std::vector<uint32_t> bounds_;  // where each column starts in the text, and the end
    std::vector<PieceSpan> spans_;
    std::vector<std::pair<uint32_t, uint32_t>> columns_;  // each field's, from 0, end excluded
    bool in_order_ = true;  // each field starts where the one before ends, or later
    // A character of several bytes (or of none but U+FFFD's) at a column, and how many bytes the
    // text has grown by up to its end.
    struct Growth {
        uint32_t Column;
        uint32_t Bytes;
    };
    std::vector<Growth> grown_;
    std::array<uint64_t, 256> utf8_{};  // the table: each byte's UTF-8, then its length
    std::array<uint8_t, 256> length_{};
    std::array<uint8_t, 256> single_{};  // the byte a byte gives alone, 0 for none
    // single_ as one_byte_lookup.h looks it up: by the bytes' high halves, rows h and h + 8 side
    // by side.
    alignas(32) std::array<std::array<uint8_t, 32>, 8> rows_{};
    bool lookup_ = false;  // rows_ is looked up, by vectors
    std::unique_ptr<char[]> buffer_;
    size_t room_ = 0;
    uint64_t replacements_ = 0;
};

// One character of a record as a preview shows it: the code point, or an invalid sequence,
// and the columns it takes (its bytes in bytes, 1 in characters).
struct ShownCharacter {
    uint32_t CodePoint = 0;
    uint32_t Columns = 1;
    bool Invalid = false;
};

// The characters of `record` up to MaxColumn columns, decoded by `decoding` (which is Active).
std::vector<ShownCharacter> ShownCharacters(std::string_view record, const Decoding& decoding,
                                            bool first);

// The record's columns as the suggestion sees them: ' ' for a column that is U+0020, 'x' for
// any other; one byte per column.
std::string BlankColumns(std::string_view record, const Decoding& decoding, bool first);

// Whether `text` holds a valid UTF-8 character of several bytes.
bool HoldsMultiByteUtf8(std::string_view text);

}  // namespace tessarin
