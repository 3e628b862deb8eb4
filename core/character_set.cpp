/*
 * Turns an iconv character set name into a decoder to UTF-8 and decides whether its records can be
 * found. Open probes iconv one byte at a time through DecodeAlone: a single-byte set keeps the
 * resulting 256-entry table and closes iconv, while a multi-byte set keeps the iconv handle for
 * DecodeMultiByte. Names that Normalized reduces to UTF8 or ISO10646 get Kind::Utf8 without
 * probing. A set is refused with CharacterSetRefused when its low bytes are not ASCII (apart from
 * the Shift_JIS exceptions) and it is not an EBCDIC page, or when a lead byte can absorb a line
 * end.
 */
#include "character_set.h"

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "messages.h"

namespace tessarin {
namespace {

// The value iconv_open returns on failure.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

// What iconv makes of `bytes` alone: the UTF-8 text, or why not.
enum class Alone { Decoded, Invalid, Incomplete };

// A single call, so Decoded needs every byte consumed; a partial conversion that leaves input
// counts as Invalid.
Alone DecodeAlone(iconv_t cd, std::string_view bytes, std::string& text) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial state, for every probe
    char out[32];
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    char* at = out;
    size_t out_left = sizeof out;
    const size_t done = iconv(cd, &in, &in_left, &at, &out_left);
    text.assign(out, static_cast<size_t>(at - out));
    if (done == static_cast<size_t>(-1))
        return errno == EINVAL ? Alone::Incomplete : Alone::Invalid;
    return in_left == 0 ? Alone::Decoded : Alone::Invalid;
}

// Upper-cases the name and drops '-' and '_', stopping at any '/', so "utf-8" and "Utf_8" both
// give "UTF8".
std::string Normalized(std::string_view name) {
    std::string out;
    for (const char c : name) {
        if (c == '/')
            break;
        if (c != '-' && c != '_')
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string Refusal(std::string_view prefix, std::string_view name) {
    return std::string(prefix) + std::string(name) + std::string(kCharacterSetRefusedText);
}

}  // namespace

// Only a multi-byte or UTF-8 set still holds a handle here; Open nulls it for a single-byte set.
CharacterSet::~CharacterSet() {
    if (iconv_)
        iconv_close(static_cast<iconv_t>(iconv_));
}

// No iconv handle: kind_ keeps its default Utf8 and the table stays all invalid.
std::shared_ptr<const CharacterSet> CharacterSet::Utf8() {
    std::shared_ptr<CharacterSet> set(new CharacterSet());
    set->name_ = "utf-8";
    return set;
}

std::shared_ptr<const CharacterSet> CharacterSet::Open(std::string_view name) {
    const std::string wanted(name);
    // An empty name or one with iconv's own suffixes would mean another set, or none.
    if (wanted.empty() || wanted.find('/') != std::string::npos)
        throw CharacterSetRefused(Refusal(kUnknownCharacterSetPrefix, name));
    const iconv_t cd = iconv_open("UTF-8", wanted.c_str());
    if (cd == kNoIconv)
        throw CharacterSetRefused(Refusal(kUnknownCharacterSetPrefix, name));
    std::shared_ptr<CharacterSet> set(new CharacterSet());
    set->iconv_ = cd;
    set->name_ = wanted;
    const std::string normal = Normalized(name);
    if (normal == "UTF8" || normal == "ISO10646") {
        set->kind_ = Kind::Utf8;
        return set;
    }
    std::string text;
    bool multi = false;
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        // Each byte is decoded on its own; a byte that starts a longer character is reported as
        // incomplete, and that alone marks the set as multi-byte.
        ByteText& entry = set->table_[static_cast<size_t>(b)];
        switch (DecodeAlone(cd, std::string_view(&byte, 1), text)) {
            case Alone::Incomplete:
                multi = true;
                break;
            case Alone::Invalid:
                break;
            case Alone::Decoded:
                if (text.empty() || text.size() > entry.Bytes.size())
                    break;  // a byte of no text of its own (a shift state) is none of ours
                std::memcpy(entry.Bytes.data(), text.data(), text.size());
                entry.Length = static_cast<uint8_t>(text.size());
                entry.Valid = true;
                break;
        }
    }
    const auto is = [&](int b, std::string_view utf8) {
        const ByteText& e = set->table_[static_cast<size_t>(b)];
        return e.Valid && std::string_view(e.Bytes.data(), e.Length) == utf8;
    };
    // Only a single-byte set can be EBCDIC: 0x25 must decode to LF and 0x15 to NEL.
    set->ebcdic_ = !multi && is(0x25, "\n") && is(0x15, "\xC2\x85");
    // ASCII-compatible: every byte below 0x80 is itself, save 0x5C and 0x7E, which Shift_JIS
    // gives as the yen sign and the overline.
    bool ascii = true;
    set->ascii_same_ = true;
    for (int b = 0; b < 0x80; ++b) {
        const char self = static_cast<char>(b);
        if (is(b, std::string_view(&self, 1)))
            continue;
        set->ascii_same_ = false;
        // 0x5C and 0x7E may decode to something other than themselves, but only if they decode at
        // all; any other difference makes the set non-ASCII.
        if ((b != 0x5C && b != 0x7E) || !set->table_[static_cast<size_t>(b)].Valid)
            ascii = false;
    }
    if (multi) {
        // No lead byte may take LF, CR or Ctrl-Z as part of its character.
        for (int b = 0x80; b < 256 && ascii; ++b) {
            // If a lead byte followed by LF decodes without an LF in the output, the lead byte
            // absorbed the line end, so lines could not be split at it.
            for (const char end : {'\n', '\r', '\x1A'}) {
                const char pair[2] = {static_cast<char>(b), end};
                if (DecodeAlone(cd, std::string_view(pair, 2), text) == Alone::Decoded &&
                    text.find(end) == std::string::npos)
                    ascii = false;
            }
        }
        if (!ascii)
            throw CharacterSetRefused(Refusal(kRefusedCharacterSetPrefix, name));
        set->kind_ = Kind::MultiByte;
        return set;
    }
    if (!ascii && !set->ebcdic_)
        throw CharacterSetRefused(Refusal(kRefusedCharacterSetPrefix, name));
    set->kind_ = Kind::SingleByte;
    // The table now holds every decoding, so iconv is no longer needed.
    iconv_close(cd);
    set->iconv_ = nullptr;
    return set;
}

void CharacterSet::DecodeMultiByte(std::string_view bytes, std::string& out,
                                   std::vector<BadSequence>& bad) const {
    const iconv_t cd = static_cast<iconv_t>(iconv_);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    bad.clear();
    char* in = const_cast<char*>(bytes.data());
    size_t in_left = bytes.size();
    const size_t start = out.size();
    size_t counted_to = start, characters = 0;
    while (in_left > 0) {
        const size_t at = out.size();
        // Each attempt adds room for 4 output bytes per input byte plus 16. If that is too little,
        // iconv reports E2BIG and the loop grows the buffer and continues where it stopped.
        out.resize(at + in_left * 4 + 16);
        char* to = out.data() + at;
        size_t out_left = out.size() - at;
        const size_t done = iconv(cd, &in, &in_left, &to, &out_left);
        // Captured before resize, which may itself change errno.
        const int why = errno;
        out.resize(static_cast<size_t>(to - out.data()));
        if (done != static_cast<size_t>(-1))
            break;
        if (why == E2BIG)
            continue;
        // Characters are counted by UTF-8 lead bytes, starting only from the last counted
        // position. Example: "ab" followed by an invalid byte at offset 2 records {2, 2}, then the
        // U+FFFD counts as character 3.
        for (; counted_to < out.size(); ++counted_to)
            characters += (static_cast<unsigned char>(out[counted_to]) & 0xC0) != 0x80;
        bad.push_back({static_cast<size_t>(in - bytes.data()), characters});
        out += kReplacementCharacter;
        counted_to = out.size();
        ++characters;
        // An invalid byte is one sequence; an incomplete character at the end is the rest.
        const size_t skip = why == EINVAL ? in_left : 1;
        in += skip;
        in_left -= skip;
        // After a skip, decoding restarts from the initial shift state.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace tessarin
