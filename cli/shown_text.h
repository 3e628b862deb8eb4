// Text that came from a person or a file (a path, a field line, a schema row, a data line) as the
// command line shows it on a terminal or on standard error: no byte of it can act on the
// terminal, and no escaped form in it can pass for another.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tessarin::cli {

// Whether the terminal takes bytes from 0x80 up as UTF-8.
enum class Charset {
    Utf8,
    Other,  // an 8-bit character set, where 0x9B is CSI and 0x9D is OSC
};

// The character set of the locale the environment names (LC_ALL, LC_CTYPE, LANG), looked up
// once; the program's own locale stays "C".
Charset TerminalCharset();

// The bytes at the start of `text` that are shown as they are: a printable ASCII byte, or under
// UTF-8 a whole valid sequence of a character other than U+0080 to U+009F. 0 when the first byte
// must be shown otherwise: a control byte, or a byte from 0x80 up that is no such character.
size_t ShowableLength(std::string_view text, Charset charset);

// Appends `text` with every byte that is not showable as \xHH (hexadecimal, capitals) and a
// backslash as \\.
void AppendEscaped(std::string_view text, Charset charset, std::string& out);

// A message as standard error shows it: escaped, and when more than 400 bytes would be shown, its
// first 240 and last 80 around a mark saying how many bytes are left out, cut between whole
// escapes and characters, so that the end (the error of a long path) stays in view.
std::string ShownMessage(std::string_view text, Charset charset);

}  // namespace tessarin::cli
