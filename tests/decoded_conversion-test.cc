// Decoded records as the conversion's loop writes them, on every vector path the processor has,
// against the same records cut by the decoder alone on the plain path and written one by one as
// a preview writes them: the same bytes, and the same refusal where a record cannot be written.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capture_sink.h"
#include "character_set.h"
#include "field_table.h"
#include "line_file.h"
#include "output_format.h"
#include "piece.h"
#include "record_decoder.h"
#include "record_source.h"
#include "simd_path.h"
#include "test_support.h"

namespace {

using namespace tessarin;
using namespace tessarin::test;

// The lines of a fixed seed: `count` lines of up to `longest` picks from `alphabet`, each ended by
// one of `ends`.
std::string Lines(uint64_t seed, const std::vector<std::string>& alphabet, int count, int longest,
                  const std::vector<std::string>& ends) {
    uint64_t state = seed * 0x9E3779B97F4A7C15u + 1;
    const auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    std::string text;
    for (int i = 0; i < count; ++i) {
        const int length = static_cast<int>(next() % static_cast<uint64_t>(longest + 1));
        for (int k = 0; k < length; ++k) text += alphabet[next() % alphabet.size()];
        text += ends[next() % ends.size()];
    }
    return text;
}

const std::vector<std::string> kUtf8Alphabet = {"A",
                                                "B",
                                                "7",
                                                " ",
                                                " ",
                                                "x",
                                                "q",
                                                "0",
                                                "\xC3\xA9",
                                                "\xC2\xB0",
                                                "\xE2\x82\xAC",
                                                "\xF0\x9D\x84\x9E",
                                                "\xE4\xB8\xAD",
                                                ",",
                                                "\"",
                                                "\t"};
// The same, with sequences that do not decode: overlong forms, a surrogate, sequences cut short,
// stray continuation bytes, bytes that are never UTF-8, past U+10FFFF.
const std::vector<std::string> kInvalidAlphabet = {"A",
                                                   "B",
                                                   " ",
                                                   "x",
                                                   "\xC3\xA9",
                                                   "\xE2\x82\xAC",
                                                   "\xC0\xAF",
                                                   "\xE0\x80\xAF",
                                                   "\xED\xA0\x80",
                                                   "\xE2\x82",
                                                   "\xF0\x9F\x98",
                                                   "\x80",
                                                   "\xBF",
                                                   "\xFF",
                                                   "\xF5\x80\x80\x80",
                                                   "\xF4\x90\x80\x80",
                                                   ","};
const std::vector<std::string> kLatin1Alphabet = {"A",    "b",    "9",    " ", " ",  "\xE9",
                                                  "\xB0", "\xFF", "\xA0", ",", "\"", "\x81"};
// EBCDIC 037: letters, digits, blanks, comma, quote, and now and then a letter beyond ASCII.
const std::vector<std::string> kEbcdicAlphabet = {"\xC1", "\xC2", "\xD9", "\xF0", "\xF7", "\x40",
                                                  "\x40", "\x6B", "\x7F", "\x81", "\x51"};

std::vector<std::string> EveryEbcdicByte() {
    std::vector<std::string> bytes;
    for (int b = 0; b < 256; ++b) {
        if (b != 0x25 && b != 0x15 && b != 0x0D)
            bytes.push_back(std::string(1, static_cast<char>(b)));
    }
    return bytes;
}

// Every byte of `set` that gives one byte of its own (not NUL, not a line's end): records made of
// them are looked up whole, their last block reaching into the padding.
std::vector<std::string> OneByteEach(const char* set) {
    const std::shared_ptr<const CharacterSet> opened = CharacterSet::Open(set);
    std::vector<std::string> bytes;
    for (int b = 0; b < 256; ++b) {
        const CharacterSet::ByteText& entry = opened->Table()[static_cast<size_t>(b)];
        if (b != 0x25 && b != 0x15 && b != 0x0D && entry.Length == 1 && entry.Bytes[0] != 0)
            bytes.push_back(std::string(1, static_cast<char>(b)));
    }
    return bytes;
}

struct DecodedCase {
    std::string name;
    const char* set;  // none: UTF-8 under characters
    Units unit;
    EncodingErrors errors;
    bool ebcdic_lines;
    std::string input;
};

void PrintTo(const DecodedCase& c, std::ostream* os) {
    *os << c.name;
}

using Fields = std::vector<std::pair<int, int>>;

std::vector<Fields> Tables() {
    Fields wide;
    for (int i = 0; i < 20; ++i) wide.push_back({i * 5 + 1, 5});
    Fields sixteen;
    for (int i = 0; i < 7; ++i) sixteen.push_back({i * 16 + 1, 16});
    const auto thirds = [](int count) {
        Fields fields;
        for (int i = 0; i < count; ++i) fields.push_back({i * 3 + 1, 3});
        return fields;
    };
    return {
        {{1, 5}, {6, 5}, {11, 1}, {12, 4}},    // narrow, one after another
        wide,                                  // twenty pieces of five
        {{3, 7}, {1, 4}, {50, 21}, {90, 31}},  // out of order, overlapping, past the lines
        {{1, 40}, {41, 60}},                   // pieces wider than a copy's block
        {{7, 1}},                              // one column
        thirds(30),                            // thirty pieces of three, past three vectors
        thirds(31),                            // thirty-two bounds, two vectors of 16-bit lanes
        {{1, 5}, {6, 5995}},                   // one after another, as far as 16-bit lanes reach
        {{1, 5}, {6, 6000}},                   // one after another, past 16-bit lanes' reach
        {{10, 4}, {14, 12}, {26, 2}},          // one after another from past the first column
        sixteen,                               // one after another, as wide as a vector move
        thirds(32),                            // one after another, as many as moved unrolled
        thirds(33),                            // one after another, one more
    };
}

// How a run ended: its bytes, or the message of what refused it.
struct Outcome {
    std::string bytes;
    std::string refusal;
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "bytes \"" << o.bytes << "\" refusal \"" << o.refusal << "\"";
}

class DecodedConversion : public ::testing::TestWithParam<DecodedCase> {
  protected:
    void SetUp() override {
        WriteBytes(dir_.File("in.txt"), GetParam().input);
        decoding_.Unit = GetParam().unit;
        decoding_.Errors = GetParam().errors;
        if (GetParam().set)
            decoding_.Set = CharacterSet::Open(GetParam().set);
    }
    void TearDown() override { OverrideSimdPath(std::nullopt); }

    void Open(LineReader& in) {
        in.OpenForReading(dir_.File("in.txt"));
        if (GetParam().ebcdic_lines)
            in.SetLineRules(kEbcdicLineRules);
    }

    // Each record cut by the decoder and written alone, on the plain path.
    Outcome OneByOne(const FieldTable& table, const OutputRules& rules) {
        OverrideSimdPath(SimdPath::Plain);
        RecordDecoder decoder(decoding_, table);
        LineReader in;
        Open(in);
        LineRecords source(in, ColumnsReached(table), &decoder);
        const std::unique_ptr<OutputFormat> format = DelimitedFormat(rules);
        const std::string end(format->LineEndText());
        Outcome outcome;
        uint64_t record = 0;
        try {
            while (!source.AtEnd()) {
                ++record;
                format->AppendCutRecord(source.NextCut(), table, outcome.bytes);
                outcome.bytes += end;
            }
        } catch (const DecodeError& e) {
            return {"", e.what()};
        } catch (const PieceError& e) {
            return {"", PieceError(in.Name(), record, e.Field(), e.Problem()).what()};
        }
        return outcome;
    }

    // The whole input converted on `path`.
    Outcome Converted(const FieldTable& table, const OutputRules& rules, SimdPath path) {
        OverrideSimdPath(path);
        RecordDecoder decoder(decoding_, table);
        LineReader in;
        Open(in);
        LineRecords source(in, ColumnsReached(table), &decoder);
        Capture capture;
        {
            // The output block is not cleared: one that held the last run's bytes would hide a
            // byte left unwritten. The block freed here, of a byte no output has, is the one
            // the writer takes next.
            const std::unique_ptr<char[]> poison(new char[LineWriter::kBlockSize]);
            std::memset(poison.get(), '\x01', LineWriter::kBlockSize);
            asm volatile("" : : "r"(poison.get()) : "memory");
        }
        LineWriter out;
        out.WriteTo(capture, "capture");
        try {
            DelimitedFormat(rules)->Convert(source, out, table, {});
            out.Flush();
        } catch (const DecodeError& e) {
            return {"", e.what()};
        } catch (const PieceError& e) {
            return {"", e.what()};
        }
        return {capture.written, ""};
    }

    TempDir dir_;
    Decoding decoding_;
};

TEST_P(DecodedConversion, WritesWhatEachRecordCutAloneGives) {
    std::vector<OutputRules> every_rule;
    for (const QuoteRule quote : {QuoteRule::Comma, QuoteRule::Rfc4180})
        for (const bool trim : {false, true})
            every_rule.push_back({',', quote, trim, LineEnd::CrLf});
    every_rule.push_back({'\t', QuoteRule::None, false, LineEnd::Lf});
    every_rule.push_back({'\t', QuoteRule::Comma, false, LineEnd::Lf});
    for (const Fields& fields : Tables()) {
        const FieldTable table = Table(fields);
        for (const OutputRules& rules : every_rule) {
            const Outcome expected = OneByOne(table, rules);
            for (const SimdPath path : SimdPathsHere()) {
                SCOPED_TRACE(std::string(SimdPathName(path)) + ", fields " +
                             std::to_string(fields.size()) + " from " +
                             std::to_string(fields[0].first) + ", quote " +
                             std::to_string(static_cast<int>(rules.Quote)) +
                             (rules.Trim ? ", trimmed" : ""));
                EXPECT_EQ(Converted(table, rules, path), expected);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodedConversion,
    ::testing::Values(
        DecodedCase{"Utf8CharactersOfEveryLength", nullptr, Units::Chars, EncodingErrors::Strict,
                    false, "\xEF\xBB\xBF" + Lines(1, kUtf8Alphabet, 400, 130, {"\n", "\r\n"})},
        DecodedCase{
            "Utf8MostlyAscii", nullptr, Units::Chars, EncodingErrors::Strict, false,
            Lines(2, {"A", "B", "C", "1", " ", " ", " ", "Z", "\xC3\xBC"}, 400, 110, {"\r\n"})},
        DecodedCase{"Utf8InvalidReplaced", nullptr, Units::Chars, EncodingErrors::Replace, false,
                    Lines(3, kInvalidAlphabet, 400, 120, {"\n"})},
        DecodedCase{"Utf8InvalidRefusedAtItsRecord", nullptr, Units::Chars, EncodingErrors::Strict,
                    false,
                    Lines(4, {"A", " ", "\xC3\xA9", "\xE2\x82\xAC"}, 60, 120, {"\n"}) +
                        std::string(70, 'x') + "\xE2\x82" + "\n" +
                        Lines(5, kUtf8Alphabet, 20, 100, {"\n"})},
        DecodedCase{"Utf8InvalidPastEveryFieldIgnored", nullptr, Units::Chars,
                    EncodingErrors::Strict, false,
                    Lines(6, {"A", " ", "\xC3\xA9"}, 1, 120, {""}) + std::string(130, 'y') +
                        "\xFF\xC0\n" + std::string(125, 'z') + "\xC3\xA9\xE2\x82\n"},
        DecodedCase{"Utf8MostlyCharactersOfSeveralBytes", nullptr, Units::Chars,
                    EncodingErrors::Strict, false,
                    Lines(16,
                          {"\xC3\xA9", "\xCE\xA9", "\xE2\x82\xAC", "\xE4\xB8\xAD",
                           "\xF0\x9D\x84\x9E", "\xF4\x8F\xBF\xBF", "A", " ", ","},
                          400, 140, {"\n", "\r\n"})},
        DecodedCase{"Utf8RunsOfContinuationBytesReplaced", nullptr, Units::Chars,
                    EncodingErrors::Replace, false,
                    Lines(17, {"\x80", "\xBF", "\x80", "\xA0", "A", "\xC3\xA9"}, 200, 400,
                          {"\n"})},
        DecodedCase{"Utf8SequenceOpenAtTheRecordsEndReplaced", nullptr, Units::Chars,
                    EncodingErrors::Replace, false,
                    [] {
                        // Records ending in a lead byte or a sequence cut short, their ends at
                        // and around the blocks of 32 bytes the check reads.
                        std::string text;
                        for (size_t n = 28; n <= 68; ++n) {
                            for (const char* open : {"\xC3", "\xE2\x82", "\xF0\x9D\x84", "\xE2"})
                                text += std::string(n, 'x') + "\xC3\xA9" + open + "\n";
                            text += std::string(n, 'y') + "\xE2\x82\xAC\n";
                        }
                        return text;
                    }()},
        DecodedCase{"Utf8TwoByteCharactersAmongLongerOnes", nullptr, Units::Chars,
                    EncodingErrors::Strict, false,
                    Lines(18, {"A", "b", " ", "7", "A", "b", " ", "7", "x", "\xC3\xA9", "\xCE\xA9",
                               "\xDF\xBF", "\xC2\x80", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"},
                          400, 130, {"\n", "\r\n"})},
        DecodedCase{"Utf8ForbiddenBytesAmongTwoByteCharactersReplaced", nullptr, Units::Chars,
                    EncodingErrors::Replace, false,
                    Lines(19, {"A", "b", " ", "A", "b", " ", "A", "b", "\xC3\xA9", "\xD0\xB6",
                               "\xC0", "\xC1", "\xF5", "\xFF", "\xC3", "\x80", "\xE0\x80"},
                          400, 130, {"\n"})},
        DecodedCase{"Utf8TwoByteCharactersAcrossTheBlockEdges", nullptr, Units::Chars,
                    EncodingErrors::Replace, false,
                    [] {
                        // A 2-byte character, a longer one or one cut short at and around each
                        // edge of the blocks of 32 bytes, the record going on or ending there.
                        std::string text;
                        for (size_t n = 26; n <= 100; ++n) {
                            for (const char* at : {"\xC3\xA9", "\xE2\x82\xAC", "\xC3", "\xC3\xA9\xC3\xA9", "\xE2\x82", "\xE2", "\xF0\x9D\x84", "\xF0\x9D\x84\x9E"}) {
                                text += std::string(n, 'x') + at + "\n";
                                text += std::string(n, 'y') + at + "zz\xC3\xA9 \xCE\xA9" +
                                        std::string(40, 'q') + "\n";
                                text += "\xC3\xA9" + std::string(n, 'w') + at + std::string(70, 'p') +
                                        "\n";
                            }
                        }
                        return text;
                    }()},
        DecodedCase{"Utf8RecordsOfTwoByteCharactersPastTheReach", nullptr, Units::Chars,
                    EncodingErrors::Replace, false,
                    Lines(20, {"\xC3\xA9", "\xD0\xB6", "\xCE\xA9", "a", "\xC3\xA9"}, 200, 700,
                          {"\n"}) +
                        Lines(21, {"\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9D\x84\x9E"}, 100, 600,
                              {"\n"}) +
                        Lines(22, {"\xC3\xA9", "\x80", "\xBF"}, 100, 900, {"\n"})},
        DecodedCase{"Utf8OneCommaAtEveryPlace", nullptr, Units::Chars, EncodingErrors::Strict,
                    false,
                    [] {
                        // A comma, or two side by side, at each character of lines long and
                        // short, their bytes beside and across the 32-byte blocks looked at.
                        const std::vector<std::string> mix = {
                            "A", "\xC3\xA9", "b", "\xE2\x82\xAC", "7", " ", "\xF0\x9D\x84\x9E", "q"};
                        std::string text;
                        for (const size_t length : {9, 30, 40, 100, 120})
                            for (size_t at = 0; at < length; ++at)
                                for (const size_t commas : {1, 2}) {
                                    for (size_t i = 0; i < length; ++i)
                                        text += i >= at && i < at + commas
                                                    ? ","
                                                    : mix[(i * 3 + length + at) % mix.size()];
                                    text += "\r\n";
                                }
                        return text;
                    }()},
        DecodedCase{"Utf8OneCharacterBeyondAsciiAtEveryPlace", nullptr, Units::Chars,
                    EncodingErrors::Strict, false,
                    [] {
                        // A piece as wide as a vector move holding one character of two, three
                        // or four bytes, and so one to three bytes more than it has columns.
                        std::string text;
                        for (const char* wider : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"})
                            for (size_t at = 0; at < 114; ++at)
                                text += std::string(at, 'a') + wider + std::string(113 - at, 'z') +
                                        "\n";
                        return text;
                    }()},
        DecodedCase{"Utf8RecordsOfThousandsOfCharacters", nullptr, Units::Chars,
                    EncodingErrors::Strict, false,
                    // Records past the furthest column placed in 16-bit lanes, of characters
                    // mostly of 3 and 4 bytes, and one of 4-byte characters only, which the
                    // vector pass gives up on at four bytes a column.
                    Lines(23,
                          {"\xF0\x9D\x84\x9E", "\xE4\xB8\xAD", "\xF4\x8F\xBF\xBF",
                           "\xC3\xA9", "a", ","},
                          12, 6200, {"\n"}) +
                        [] {
                            std::string text;
                            for (int i = 0; i < 6100; ++i) text += "\xF0\x9D\x84\x9E";
                            return text + "\n";
                        }()},
        DecodedCase{"Utf8NamedInBytes", "utf-8", Units::Bytes, EncodingErrors::Replace, false,
                    Lines(7, kInvalidAlphabet, 300, 120, {"\n"})},
        DecodedCase{"Latin1InBytes", "latin1", Units::Bytes, EncodingErrors::Strict, false,
                    Lines(8, kLatin1Alphabet, 300, 120, {"\n", "\r\n"})},
        DecodedCase{"Latin1InCharacters", "latin1", Units::Chars, EncodingErrors::Strict, false,
                    Lines(9, kLatin1Alphabet, 300, 120, {"\n"})},
        DecodedCase{"Cp1252UndefinedByteReplaced", "cp1252", Units::Bytes, EncodingErrors::Replace,
                    false, Lines(10, kLatin1Alphabet, 300, 120, {"\n"})},
        DecodedCase{"Ebcdic037Records", "ibm037", Units::Bytes, EncodingErrors::Strict, true,
                    Lines(11, kEbcdicAlphabet, 400, 130, {"\x25", "\x0D\x25", "\x15"})},
        DecodedCase{"Ebcdic037EveryByteInCharacters", "ibm037", Units::Chars,
                    EncodingErrors::Strict, true, Lines(12, EveryEbcdicByte(), 300, 130, {"\x25"})},
        DecodedCase{"Ebcdic1047EveryByte", "ibm1047", Units::Bytes, EncodingErrors::Strict, true,
                    Lines(13, EveryEbcdicByte(), 300, 130, {"\x25"})},
        DecodedCase{"Ebcdic037EachByteOneOfItsOwn", "ibm037", Units::Bytes, EncodingErrors::Strict,
                    true, Lines(14, OneByteEach("ibm037"), 300, 130, {"\x25", "\x0D\x25"})},
        DecodedCase{"Ebcdic273EachByteOneOfItsOwnInCharacters", "ibm273", Units::Chars,
                    EncodingErrors::Strict, true,
                    Lines(15, OneByteEach("ibm273"), 300, 130, {"\x25"})}),
    [](const auto& info) { return info.param.name; });

}  // namespace
