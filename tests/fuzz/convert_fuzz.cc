// The conversion of arbitrary input through a field table taken from the fuzz data, under every
// output rule, compared byte for byte with output built the plain way from substrings of the
// reader's lines.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../format_calls.h"
#include "field_list.h"
#include "fuzz_check.h"
#include "fuzz_source.h"
#include "line_file.h"
#include "output_format.h"

using namespace tessarin;

namespace {

std::string& Written() {
    static std::string written;
    return written;
}

ssize_t CaptureWrite(int, const void* buf, size_t count) {
    Written().append(static_cast<const char*>(buf), count);
    return static_cast<ssize_t>(count);
}

int DummyDescriptor(int flags) {
    return ::open("/dev/null", flags | O_CLOEXEC);
}

// Header: a flags byte (bit 0 comma, bit 7 fill the table to MaxFields, bits 1-6 the number of
// fields), then two bytes per field. Small values give columns near the line's start, where the
// input reaches; a set top bit reaches anywhere up to MaxColumn.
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
    std::vector<TColumnField> fields;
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
    const size_t count = (flags & 0x80) ? MaxFields : fields.size();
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
        std::string piece;
        if (start < line.size())
            piece = std::string(line.substr(start, width));
        if (rules.Trim) {
            piece.erase(0, std::min(piece.size(), piece.find_first_not_of(' ')));
            piece.erase(piece.find_last_not_of(' ') + 1);
        }
        if (rules.Quote == QuoteRule::Comma) {
            if (piece.find(',') != std::string::npos)
                piece = "\"" + piece + "\"";
        } else if (piece.find(rules.Delimiter) != std::string::npos ||
                   piece.find('"') != std::string::npos) {
            std::string doubled;
            for (const char c : piece) doubled += c == '"' ? std::string(2, c) : std::string(1, c);
            piece = "\"" + doubled + "\"";
        }
        out += piece;
        if (i < table.FieldCount)
            out += rules.Delimiter;
    }
    if (rules.Quote == QuoteRule::Rfc4180 && table.FieldCount == 1 && out.size() == before)
        out += "\"\"";
}

// Every rule the command line offers, the window's first.
std::vector<OutputRules> EveryRule(char delimiter) {
    std::vector<OutputRules> all;
    for (const QuoteRule quote : {QuoteRule::Comma, QuoteRule::Rfc4180})
        for (const bool trim : {false, true})
            for (const LineEnd eol : {LineEnd::CrLf, LineEnd::Lf})
                all.push_back({delimiter, quote, trim, eol});
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FieldTable table;
    char delimiter;
    const size_t header = ReadTable(data, size, table, delimiter);
    data += header;
    size -= header;
    // A full table multiplies every line by thousands of pieces: keep its input short.
    const bool wide = table.FieldCount > 24;
    // Inputs past a few read blocks only for small tables, where the output stays a few MiB.
    const bool grow = table.FieldCount <= 4;
    if (wide)
        size = std::min<size_t>(size, 512);
    testing::SetReadFunction(&fuzz_source::Read);
    bool window = true;  // the window's call, with a delimiter alone, is checked first
    for (const OutputRules& rules : EveryRule(delimiter)) {
        // The reference: the reader's lines, cut with substr.
        fuzz_source::Load(data, size, grow);
        std::string expected;
        std::vector<int64_t> expected_counts;
        {
            LineReader reader;
            const int fd = DummyDescriptor(O_RDONLY);
            reader.BorrowDescriptor(fd, "fuzz input");
            int64_t count = 0;
            while (!reader.AtEnd()) {
                const std::string_view line = reader.ReadLine();
                const size_t before = expected.size();
                ReferenceLine(line, table, rules, expected);
                std::string appended;
                AppendOutputLine(line, table, window ? OutputRules{.Delimiter = delimiter} : rules,
                                 appended);
                FUZZ_CHECK(appended == std::string_view(expected).substr(before));
                expected += LineEndText(rules.Eol);
                count += static_cast<int64_t>(line.size()) + 2;
                expected_counts.push_back(count);
            }
            ::close(fd);
        }

        // The conversion itself, over the same bytes in the same chunks.
        fuzz_source::Load(data, size, grow);
        Written().clear();
        testing::SetWriteFunction(&CaptureWrite);
        std::vector<int64_t> counts;
        {
            LineReader reader;
            LineWriter writer;
            const int in_fd = DummyDescriptor(O_RDONLY);
            const int out_fd = DummyDescriptor(O_WRONLY);
            reader.BorrowDescriptor(in_fd, "fuzz input");
            writer.BorrowDescriptor(out_fd, "fuzz output");
            const auto progress = [&](int64_t count) { counts.push_back(count); };
            ConvertLines(reader, writer, table,
                         window ? OutputRules{.Delimiter = delimiter} : rules, progress);
            reader.Close();
            writer.Flush();
            writer.Close();
            ::close(in_fd);
            ::close(out_fd);
        }
        testing::SetWriteFunction(nullptr);
        FUZZ_CHECK(Written() == expected);
        FUZZ_CHECK(counts == expected_counts);
        window = false;
    }
    testing::SetReadFunction(nullptr);
    fuzz_source::Release();
    std::string().swap(Written());
    return 0;
}
