#include "preview.h"

#include <algorithm>
#include <string_view>

#include "field_suggestion.h"
#include "messages.h"
#include "options.h"
#include "preview_model.h"

namespace tessarin::cli {
namespace {

// How a column is marked: by no field, by an odd or an even field, or by more than one.
enum class Mark : char { None = ' ', Odd = '^', Even = '~', Overlap = '#' };

constexpr std::string_view kColourOdd = "\x1b[30;46m";
constexpr std::string_view kColourEven = "\x1b[30;43m";
constexpr std::string_view kColourOverlap = "\x1b[37;41m";
constexpr std::string_view kColourOff = "\x1b[0m";

bool IsControl(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

char Visible(char c) {
    return IsControl(c) ? '.' : c;
}

// Two lines: every tenth column's number ending above it, then the units of every column.
std::string Ruler(size_t width) {
    std::string tens(width, ' ');
    std::string units(width, ' ');
    for (size_t c = 1; c <= width; ++c) {
        units[c - 1] = static_cast<char>('0' + c % 10);
        if (c % 10 == 0) {
            const std::string number = std::to_string(c / 10);
            for (size_t i = 0; i < number.size() && i < c; ++i)
                tens[c - number.size() + i] = number[i];
        }
    }
    tens.erase(tens.find_last_not_of(' ') + 1);
    return tens + "\n" + units + "\n";
}

std::vector<Mark> Marks(const FieldTable& table, size_t width) {
    std::vector<Mark> marks(width, Mark::None);
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        const Mark own = i % 2 == 1 ? Mark::Odd : Mark::Even;
        const size_t from = static_cast<size_t>(f.Start) - 1;
        const size_t to = std::min(width, from + static_cast<size_t>(f.Width));
        for (size_t c = from; c < to; ++c) marks[c] = marks[c] == Mark::None ? own : Mark::Overlap;
    }
    return marks;
}

std::string_view ColourOf(Mark mark) {
    switch (mark) {
        case Mark::Odd:
            return kColourOdd;
        case Mark::Even:
            return kColourEven;
        case Mark::Overlap:
            return kColourOverlap;
        case Mark::None:
            break;
    }
    return kColourOff;
}

void AppendColoured(std::string_view line, const std::vector<Mark>& marks, std::string& out) {
    Mark current = Mark::None;
    for (size_t c = 0; c < line.size(); ++c) {
        const Mark mark = c < marks.size() ? marks[c] : Mark::None;
        if (mark != current) {
            out += ColourOf(mark);
            current = mark;
        }
        out += Visible(line[c]);
    }
    if (current != Mark::None)
        out += kColourOff;
    out += '\n';
}

void AppendMarked(std::string_view line, const std::vector<Mark>& marks, std::string& out) {
    for (const char c : line) out += Visible(c);
    out += '\n';
    // The marks reach as far as the line or its fields, whichever is further, without blanks
    // at the end.
    std::string marker;
    for (const Mark mark : marks) marker += static_cast<char>(mark);
    marker.erase(marker.find_last_not_of(' ') + 1);
    out += marker + "\n";
}

}  // namespace

size_t ParsePreviewLines(const std::string& arg) {
    constexpr std::string_view kBare = "--preview";
    if (arg == kBare)
        return kDefaultPreviewLines;
    const std::string_view digits = std::string_view(arg).substr(kBare.size() + 1);
    size_t lines = 0;
    bool valid = !digits.empty();
    for (const char c : digits) {
        valid = valid && c >= '0' && c <= '9' && lines <= kMaxPreviewLines;
        if (valid)
            lines = lines * 10 + static_cast<size_t>(c - '0');
    }
    if (!valid || lines == 0 || lines > kMaxPreviewLines)
        throw UsageError("option '--preview=' needs a number of lines from 1 to " +
                         std::to_string(kMaxPreviewLines));
    return lines;
}

SuggestionText SuggestFromInput(LineReader& in) {
    const PreviewSample sample = ReadPreviewSample(in, kSuggestionLines);
    const FieldSuggestion suggestion = SuggestFields(sample.Lines, sample.Wider);
    SuggestionText text;
    if (suggestion.Lines.empty()) {
        text.Empty = true;
        text.Notes.emplace_back(kNothingToSuggestMessage);
        return text;
    }
    for (const std::string& line : suggestion.Lines) text.Out += line + "\n";
    if (suggestion.Undivided)
        text.Notes.emplace_back(kUndividedMessage);
    if (suggestion.CutAtLimit)
        text.Notes.emplace_back(kSuggestionCutMessage);
    return text;
}

std::string PreviewOfInput(LineReader& in, const FieldTable& table, const OutputFormat& format,
                           const std::vector<std::string>* header, size_t lines, bool terminal,
                           bool coloured) {
    const PreviewSample sample = ReadPreviewSample(in, lines);
    size_t width = 0;
    for (const std::string& line : sample.Lines) width = std::max(width, line.size());
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        width = std::max(width, static_cast<size_t>(f.Start) - 1 + static_cast<size_t>(f.Width));
    }
    const std::vector<Mark> marks = Marks(table, width);
    std::string out = Ruler(width);
    for (const std::string& line : sample.Lines) {
        if (coloured)
            AppendColoured(line, marks, out);
        else
            AppendMarked(line, marks, out);
    }
    out += '\n';
    // Written as the conversion writes them, save that a terminal or colours get no control byte
    // but the tab that may delimit.
    const bool shown = terminal || coloured;
    const auto append = [&](const std::string& converted) {
        for (const char c : converted) out += !shown || c == '\t' ? c : Visible(c);
        out += '\n';
    };
    std::string converted;
    if (header && format.WritesHeader()) {
        format.AppendHeader(*header, converted);
        append(converted);
    }
    uint64_t record = 0;
    for (const std::string& line : sample.Lines) {
        converted.clear();
        try {
            format.AppendRecord(line, table, converted);
        } catch (const PieceError& e) {
            throw e.At(in.Name(), record + 1);
        }
        ++record;
        append(converted);
    }
    return out;
}

}  // namespace tessarin::cli
