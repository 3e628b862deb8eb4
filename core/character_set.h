// The input's character set, named as glibc's iconv names it, and the decoding of its bytes to
// UTF-8. A single-byte set becomes, once, a table from each byte to its UTF-8 bytes, asked of
// iconv byte by byte; UTF-8 is checked by our own code (RFC 3629); iconv itself runs only for the
// sets of several bytes a character.
//
// Accepted are the sets in which LF, CR and Ctrl-Z are single bytes found inside no other
// character (the ASCII-compatible sets, Shift_JIS, CP932, EUC, GBK and Big5 among them) and the
// single-byte EBCDIC pages; any other set is refused, since its records could not be found.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin {

// What a column is: a byte of the input, or one Unicode code point of its text.
enum class Units { Bytes, Chars };

// What a sequence that does not decode gives: an error, or U+FFFD.
enum class EncodingErrors { Strict, Replace };

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// A name iconv does not know, or a set that is not accepted; what() is the whole message.
class CharacterSetRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One step of UTF-8: a valid character's length, or the length of the maximal invalid
// subsequence at the start (as Unicode recommends and Python's errors='replace' does: a valid
// lead and the continuation bytes it may take, cut short).
struct Utf8Step {
    uint8_t Length;
    bool Valid;
};

inline Utf8Step StepUtf8(const unsigned char* p, size_t left) {
    const unsigned char lead = p[0];
    if (lead < 0x80)
        return {1, true};
    size_t need;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong below
        else if (lead == 0xED)
            high = 0x9F;  // surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;  // past U+10FFFF above
    } else {
        return {1, false};
    }
    if (left < 2 || p[1] < low || p[1] > high)
        return {1, false};
    for (size_t i = 2; i < need; ++i) {
        if (i >= left || (p[i] & 0xC0) != 0x80)
            return {static_cast<uint8_t>(i), false};
    }
    return {static_cast<uint8_t>(need), true};
}

// The code point of a valid UTF-8 character of `length` bytes.
inline uint32_t CodePointOf(const unsigned char* p, size_t length) {
    switch (length) {
        case 1:
            return p[0];
        case 2:
            return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        case 3:
            return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        default:
            return (p[0] & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
                   (p[3] & 0x3Fu);
    }
}

class CharacterSet {
  public:
    enum class Kind { Utf8, SingleByte, MultiByte };

    // What one byte of a single-byte set is: up to 8 bytes of UTF-8, none when iconv refuses it.
    struct ByteText {
        std::array<char, 8> Bytes{};
        uint8_t Length = 0;
        bool Valid = false;
    };

    // The set iconv knows by `name`. Raises CharacterSetRefused for an unknown or refused one.
    static std::shared_ptr<const CharacterSet> Open(std::string_view name);
    // UTF-8 itself, without asking iconv.
    static std::shared_ptr<const CharacterSet> Utf8();

    ~CharacterSet();
    CharacterSet(const CharacterSet&) = delete;
    CharacterSet& operator=(const CharacterSet&) = delete;

    const std::string& Name() const { return name_; }
    Kind GetKind() const { return kind_; }
    // 0x25 is U+000A and 0x15 is U+0085: lines end at either, and 0x0D is CR.
    bool Ebcdic() const { return ebcdic_; }
    // Every byte below 0x80 is the ASCII character itself, so an ASCII record is its own text.
    bool AsciiSame() const { return ascii_same_; }
    // The table of a single-byte set.
    const std::array<ByteText, 256>& Table() const { return table_; }

    // Where a sequence that did not decode stood: its first byte in the input, and the number of
    // characters before it.
    struct BadSequence {
        size_t Byte;
        size_t Character;
    };
    // Appends the UTF-8 text of `bytes` (a multi-byte set's) to `out`, each sequence that does
    // not decode as U+FFFD, listed in `bad`.
    void DecodeMultiByte(std::string_view bytes, std::string& out,
                         std::vector<BadSequence>& bad) const;

  private:
    CharacterSet() = default;

    std::string name_;
    Kind kind_ = Kind::Utf8;
    bool ebcdic_ = false;
    bool ascii_same_ = true;
    std::array<ByteText, 256> table_{};
    void* iconv_ = nullptr;  // iconv_t of a multi-byte set
};

}  // namespace tessarin
