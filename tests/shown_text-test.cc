// Text from people and files as the command line shows it: every byte that could act on a
// terminal escaped, by the terminal's character set, and long messages cut between whole units.
#include "shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin::cli {
namespace {

// One input and the exact text expected from it under each of the two charsets; `name` becomes the
// test's name, so it must be unique and valid as one.
struct EscapeCase {
    const char* name;
    std::string text;
    std::string utf8;   // shown under a UTF-8 locale
    std::string other;  // shown under any other
};

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

// Under Utf8, well-formed UTF-8 passes through unless it encodes a C1 control, while under Other
// every byte from 0x80 up is escaped; sequences cut short, overlong, surrogate or past U+10FFFF
// are escaped byte by byte under both. An escape is \xHH in upper-case hex, and a backslash is
// doubled so that input already spelling an escape stays apart from one.
TEST_P(Escaping, ShowsEveryByteSafely) {
    const EscapeCase& c = GetParam();
    std::string utf8, other;
    AppendEscaped(c.text, Charset::Utf8, utf8);
    AppendEscaped(c.text, Charset::Other, other);
    EXPECT_EQ(utf8, c.utf8);
    EXPECT_EQ(other, c.other);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Escaping,
    ::testing::Values(
        EscapeCase{"PlainAscii", "1-5 abc", "1-5 abc", "1-5 abc"},
        EscapeCase{"ControlBytes", "\x1b[2J\t\x7f", "\\x1B[2J\\x09\\x7F", "\\x1B[2J\\x09\\x7F"},
        EscapeCase{"BackslashDoubled", "a\\x1B", "a\\\\x1B", "a\\\\x1B"},
        EscapeCase{"TwoByteCharacter", "caf\xC3\xA9", "caf\xC3\xA9", "caf\\xC3\\xA9"},
        // C3 9D carries 9D, OSC, to an 8-bit terminal.
        EscapeCase{"CharacterHoldingOsc", "\xC3\x9D", "\xC3\x9D", "\\xC3\\x9D"},
        EscapeCase{"LoneCsiAndOsc",
                   "\x9b"
                   "2J\x9d"
                   "0;T\x9c",
                   "\\x9B2J\\x9D0;T\\x9C", "\\x9B2J\\x9D0;T\\x9C"},
        EscapeCase{"EncodedC1Controls", "\xC2\x80\xC2\x9B\xC2\x9F\xC2\xA0",
                   "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F\xC2\xA0",
                   "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F\\xC2\\xA0"},
        EscapeCase{"ThreeAndFourBytes", "\xE2\x82\xAC\xF0\x9F\x98\x80",
                   "\xE2\x82\xAC\xF0\x9F\x98\x80", "\\xE2\\x82\\xAC\\xF0\\x9F\\x98\\x80"},
        EscapeCase{"SequenceCutShort", "\xE2\x82x", "\\xE2\\x82x", "\\xE2\\x82x"},
        EscapeCase{"Overlong", "\xC0\xAF\xE0\x80\xAF", "\\xC0\\xAF\\xE0\\x80\\xAF",
                   "\\xC0\\xAF\\xE0\\x80\\xAF"},
        EscapeCase{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", "\\xED\\xA0\\x80"},
        EscapeCase{"PastU10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80",
                   "\\xF4\\x90\\x80\\x80"},
        EscapeCase{"StrayContinuationAndFF", "\x80\xFF", "\\x80\\xFF", "\\x80\\xFF"},
        EscapeCase{"NulByte", std::string("a\0b", 3), "a\\x00b", "a\\x00b"}),
    [](const auto& info) { return info.param.name; });

// Concatenates `n` copies of `s`; an `n` of zero gives an empty string.
std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The input, the charset it is shown under, and the whole expected message with its marker.
struct CutCase {
    const char* name;
    std::string text;
    Charset charset;
    std::string shown;
};

class Cutting : public ::testing::TestWithParam<CutCase> {};

// A message whose shown form is at most 400 bytes stays whole. A longer one keeps whole units
// worth at most 240 shown bytes from the start and at most 80 from the end, and the marker counts
// the input bytes between them: 401 letters keep 240 and 80, and 401 - 240 - 80 = 81 are cut.
TEST_P(Cutting, KeepsTheStartAndTheEnd) {
    EXPECT_EQ(ShownMessage(GetParam().text, GetParam().charset), GetParam().shown);
}

// One hundred four-byte \x01 escapes keep 59 after x (1 + 236 = 237, where one more would make
// 241) and 19 before y (77), so 22 are cut. The last case shows the limits count shown width: 60
// two-byte characters are 120 input bytes but 480 shown, so 30 and 10 remain and 40 bytes are cut.
INSTANTIATE_TEST_SUITE_P(
    Table, Cutting,
    ::testing::Values(
        CutCase{"FourHundredShownWhole", std::string(400, 'a'), Charset::Other,
                std::string(400, 'a')},
        CutCase{"FourHundredAndOneCut", std::string(401, 'a'), Charset::Other,
                std::string(240, 'a') + "[... 81 bytes cut ...]" + std::string(80, 'a')},
        // Each escape counts as the four bytes it takes.
        CutCase{"EscapesCountTheirWidth", "x" + std::string(100, '\x01') + "y", Charset::Other,
                "x" + Repeat("\\x01", 59) + "[... 22 bytes cut ...]" + Repeat("\\x01", 19) + "y"},
        CutCase{"BackslashesNeverSplit", Repeat("\\", 201), Charset::Other,
                Repeat("\\\\", 120) + "[... 41 bytes cut ...]" + Repeat("\\\\", 40)},
        CutCase{"CharactersNeverSplit", "a" + Repeat("\xC3\xA9", 300), Charset::Utf8,
                "a" + Repeat("\xC3\xA9", 119) + "[... 282 bytes cut ...]" + Repeat("\xC3\xA9", 40)},
        CutCase{"CharactersEscapedUnderAnotherCharset", Repeat("\xC3\xA9", 60), Charset::Other,
                Repeat("\\xC3\\xA9", 30) + "[... 40 bytes cut ...]" + Repeat("\\xC3\\xA9", 10)}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessarin::cli
