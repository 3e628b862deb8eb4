#include "shown_text.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace tessarin::cli {
namespace {

constexpr size_t kShownWhole = 400;
constexpr size_t kShownHead = 240;
constexpr size_t kShownTail = 80;

constexpr size_t kEscapeWidth = 4;  // \xHH

bool InRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

// The length of the valid UTF-8 sequence at the start of `text`, 0 when there is none. Overlong
// forms, surrogates and code points past U+10FFFF are not valid.
size_t Utf8Length(std::string_view text) {
    const auto at = [&text](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (InRange(lead, 0xC2, 0xDF)) {
        length = 2;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || !InRange(at(1), low, high))
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (!InRange(at(i), 0x80, 0xBF))
            return 0;
    return length;
}

// One piece of text as it is shown: a byte, or a whole character.
struct Unit {
    size_t length;  // in the text
    size_t width;   // in what is shown
};

Unit UnitAt(std::string_view text, Charset charset) {
    if (text.front() == '\\')
        return {1, 2};
    const size_t showable = ShowableLength(text, charset);
    if (showable == 0)
        return {1, kEscapeWidth};
    return {showable, showable};
}

size_t ShownWidth(std::string_view text, Charset charset) {
    size_t width = 0;
    while (!text.empty()) {
        const Unit unit = UnitAt(text, charset);
        width += unit.width;
        text.remove_prefix(unit.length);
    }
    return width;
}

}  // namespace

Charset TerminalCharset() {
    static const Charset charset = [] {
        // Only the character set's name is wanted: the classification of bytes stays the "C"
        // locale's for everything else the program does.
        const char* current = std::setlocale(LC_CTYPE, nullptr);
        const std::string before = current ? current : "C";
        Charset found = Charset::Other;
        if (std::setlocale(LC_CTYPE, ""))
            found =
                std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? Charset::Utf8 : Charset::Other;
        std::setlocale(LC_CTYPE, before.c_str());
        return found;
    }();
    return charset;
}

size_t ShowableLength(std::string_view text, Charset charset) {
    if (text.empty())
        return 0;
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80)
        return byte >= 0x20 && byte != 0x7F ? 1 : 0;
    if (charset != Charset::Utf8)
        return 0;
    const size_t length = Utf8Length(text);
    // U+0080 to U+009F are the 8-bit control codes, CSI and OSC among them.
    if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)
        return 0;
    return length;
}

void AppendEscaped(std::string_view text, Charset charset, std::string& out) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.front());
        if (byte == '\\') {
            out += "\\\\";
            text.remove_prefix(1);
            continue;
        }
        const size_t showable = ShowableLength(text, charset);
        if (showable > 0) {
            out.append(text.substr(0, showable));
            text.remove_prefix(showable);
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
        text.remove_prefix(1);
    }
}

std::string ShownMessage(std::string_view text, Charset charset) {
    std::string out;
    const size_t whole = ShownWidth(text, charset);
    if (whole <= kShownWhole) {
        AppendEscaped(text, charset, out);
        return out;
    }
    // The head: as many whole units as fit; the tail: the units after the first boundary from
    // which the rest fits.
    size_t head = 0, width = 0;
    for (;;) {
        const Unit unit = UnitAt(text.substr(head), charset);
        if (width + unit.width > kShownHead)
            break;
        width += unit.width;
        head += unit.length;
    }
    size_t tail = head;
    while (whole - width > kShownTail) {
        const Unit unit = UnitAt(text.substr(tail), charset);
        width += unit.width;
        tail += unit.length;
    }
    AppendEscaped(text.substr(0, head), charset, out);
    out += "[... " + std::to_string(tail - head) + " bytes cut ...]";
    AppendEscaped(text.substr(tail), charset, out);
    return out;
}

}  // namespace tessarin::cli
