// The conversion of arbitrary input through a field table taken from the fuzz data, under every
// output rule, compared byte for byte with output built the plain way from substrings of the
// reader's lines.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "../capture_sink.h"
#include "../format_calls.h"
#include "field_list.h"
#include "fuzz_check.h"
#include "fuzz_source.h"
#include "line_file.h"
#include "output_format.h"
#include "record_source.h"
#include "simd_path.h"

using namespace tessarin;
using tessarin::test::Capture;

namespace {

// What of the input a wide table is given at most: every line costs hundreds or thousands of
// pieces under each rule.
constexpr size_t kWideInputBytes = 512;
// The pieces a wide table's input may give, counted over its lines, and the bytes of their
// output under one rule at most.
constexpr size_t kWidePieces = 300;
constexpr size_t kWideOutputBytes = 96 << 10;
// The most lines an input repeated past a read block may have, and its fields' widths together.
constexpr size_t kGrownLines = 512;
constexpr int32_t kGrownWidths = 160;

// What the conversion writes, kept.
// Header: a flags byte (bit 0 comma, bits 1-6 the number of fields, bits 6 and 7 both set repeat
// them into a wide table of 100, 300, 1000 or, for bits 1-3 all set, MaxFields fields), then two
// bytes per field. Small values
// give columns near the line's start, where the input reaches; a set top bit reaches anywhere up to
// MaxColumn.
size_t ReadTable(const uint8_t* data, size_t size, FieldTable& table, char& delimiter) {
    table.FieldCount = 0;
    if (size == 0) {
        delimiter = kTabDelimiter;
        table.Fields[1] = {1, 1};
        table.FieldCount = 1;
        return 0;
    }
    const uint8_t flags = data[0];
    delimiter = (flags & 1) ? kCommaDelimiter : kTabDelimiter;
    const int wanted = 1 + ((flags >> 1) & 0x3F) % 24;
    size_t used = 1;
    static std::vector<TColumnField> fields;
    fields.clear();
    for (int i = 0; i < wanted && used + 2 <= size; ++i, used += 2) {
        const uint8_t a = data[used], b = data[used + 1];
        int32_t start = (a & 0x80) ? 1 + ((a & 0x7F) * 251) % MaxColumn : 1 + a % 40;
        int32_t room = MaxColumn - start + 1;
        int32_t width = (b & 0x80) ? 1 + ((b & 0x7F) * 257) % room : 1 + b % 40;
        width = std::min(width, room);
        fields.push_back({static_cast<int16_t>(start), static_cast<int16_t>(width)});
    }
    if (fields.empty())
        fields.push_back({1, 1});
    static constexpr size_t kWideFields[] = {100, 100, 100, 300, 300, 1000, 1000, MaxFields};
    const size_t count = (flags & 0xC0) == 0xC0 ? kWideFields[(flags >> 1) & 7] : fields.size();
    for (size_t i = 0; i < count; ++i) table.Fields[i + 1] = fields[i % fields.size()];
    table.FieldCount = static_cast<int32_t>(count);
    return used;
}

void ReferenceLine(std::string_view line, const FieldTable& table, const OutputRules& rules,
                   std::string& out) {
    const size_t before = out.size();
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const size_t start = static_cast<size_t>(table.Fields[i].Start) - 1;
        const size_t width = static_cast<size_t>(table.Fields[i].Width);
        std::string_view piece;
        if (start < line.size())
            piece = line.substr(start, width);
        if (rules.Trim) {
            piece.remove_prefix(std::min(piece.size(), piece.find_first_not_of(' ')));
            piece = piece.substr(0, piece.find_last_not_of(' ') + 1);
        }
        if (rules.Quote == QuoteRule::Comma) {
            if (piece.find(',') != std::string_view::npos) {
                out += '"';
                out += piece;
                out += '"';
            } else {
                out += piece;
            }
        } else if (piece.find(rules.Delimiter) != std::string_view::npos ||
                   piece.find('"') != std::string_view::npos) {
            out += '"';
            for (const char c : piece) {
                out += c;
                if (c == '"')
                    out += c;
            }
            out += '"';
        } else {
            out += piece;
        }
        if (i < table.FieldCount)
            out += rules.Delimiter;
    }
    if (rules.Quote == QuoteRule::Rfc4180 && table.FieldCount == 1 && out.size() == before)
        out += "\"\"";
}

// Every rule the command line offers, the window's first.
constexpr size_t kRules = 8;
std::array<OutputRules, kRules> EveryRule(char delimiter) {
    std::array<OutputRules, kRules> all;
    size_t i = 0;
    for (const QuoteRule quote : {QuoteRule::Comma, QuoteRule::Rfc4180})
        for (const bool trim : {false, true})
            for (const LineEnd eol : {LineEnd::CrLf, LineEnd::Lf})
                all[i++] = {delimiter, quote, trim, eol};
    return all;
}

// Kept from one input to the next, so that an input costs its own work and no fresh memory: the
// reader and writer are taken up again for each pass as the command line takes them up for each
// of its inputs.
struct Kept {
    LineReader reader;
    LineWriter writer;
    Capture capture;
    std::array<std::string, kRules> expected;
    std::string appended;
    std::vector<int64_t> expected_counts, counts;
};

Kept& Reused() {
    static Kept kept;
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FieldTable table;
    char delimiter;
    const size_t header = ReadTable(data, size, table, delimiter);
    data += header;
    size -= header;
    // A wide table multiplies every line by hundreds or thousands of pieces: its input is kept
    // short, to a line of MaxFields pieces or some lines of fewer.
    const bool wide = table.FieldCount > 24;
    if (wide) {
        // A piece is no longer than its line, so the output of a rule stays within the fields
        // times the input's bytes.
        size = std::min(
            {size, kWideInputBytes, kWideOutputBytes / static_cast<size_t>(table.FieldCount)});
        size_t lines = std::max<size_t>(1, kWidePieces / static_cast<size_t>(table.FieldCount));
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n' && --lines == 0) {
                size = i + 1;
                break;
            }
        }
    }
    // Inputs past a read block only for small tables of narrow fields, where the output stays
    // small, and only where the repeated text has few enough lines: every line is converted 24
    // times.
    const size_t repeats = size > 1 ? fuzz_source::kRepeatedBytes / (size - 1) + 2 : 0;
    int32_t widths = 0;
    for (int32_t i = 1; i <= table.FieldCount; ++i) widths += table.Fields[i].Width;
    // The reader's own handling of a full block is the line reader's target: here the source's
    // growth is taken only with bits 2 and 3 of its pattern byte set too.
    const bool grow = table.FieldCount <= 4 && widths <= kGrownWidths && size > 0 &&
                      (data[0] & 0x0C) == 0x0C &&
                      std::count(data, data + size, '\n') * repeats <= kGrownLines;
    Kept& kept = Reused();
    const std::array<OutputRules, kRules> rules = EveryRule(delimiter);
    std::array<std::unique_ptr<OutputFormat>, kRules> formats;
    for (size_t r = 0; r < kRules; ++r) formats[r] = DelimitedFormat(rules[r]);
    fuzz_source::Load(data, size, grow);

    // The reference, for every rule in one pass: the reader's lines, cut with substr. Each
    // line is also given to the one-line conversion under each rule, the window's first.
    for (std::string& expected : kept.expected) expected.clear();
    kept.expected_counts.clear();
    {
        LineReader& reader = kept.reader;
        reader.ReadFrom(fuzz_source::Bytes(), "fuzz input");
        int64_t count = 0;
        while (!reader.AtEnd()) {
            const std::string_view line = reader.ReadLine();
            for (size_t r = 0; r < kRules; ++r) {
                std::string& expected = kept.expected[r];
                const size_t before = expected.size();
                ReferenceLine(line, table, rules[r], expected);
                kept.appended.clear();
                formats[r]->AppendRecord(line, table, kept.appended);
                FUZZ_CHECK(kept.appended == std::string_view(expected).substr(before));
                expected += formats[r]->LineEndText();
            }
            count += static_cast<int64_t>(line.size()) + 2;
            kept.expected_counts.push_back(count);
        }
        reader.Close();
    }

    // The conversion itself under each rule, over the same bytes in the same chunks, each rule
    // by another of the processor's vector paths in turn.
    const std::span<const SimdPath> paths = SimdPathsHere();
    for (size_t r = 0; r < kRules; ++r) {
        OverrideSimdPath(paths[(r + size) % paths.size()]);
        kept.reader.SetSimdPath(paths[(r + size) % paths.size()]);
        fuzz_source::Rewind();
        kept.capture.written.clear();
        kept.counts.clear();
        LineReader& reader = kept.reader;
        LineWriter& writer = kept.writer;
        reader.ReadFrom(fuzz_source::Bytes(), "fuzz input");
        writer.WriteTo(kept.capture, "fuzz output");
        const auto progress = [&kept](int64_t count) { kept.counts.push_back(count); };
        LineRecords source(reader, ColumnsReached(table));
        formats[r]->Convert(source, writer, table, progress);
        reader.Close();
        writer.Flush();
        writer.Close();
        FUZZ_CHECK(kept.capture.written == kept.expected[r]);
        FUZZ_CHECK(kept.counts == kept.expected_counts);
    }
    OverrideSimdPath(std::nullopt);
    return 0;
}
