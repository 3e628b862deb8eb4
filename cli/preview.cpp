#include "preview.h"

#include <algorithm>
#include <cstring>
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

Mark MarkAt(const std::vector<Mark>& marks, size_t column) {
    return column < marks.size() ? marks[column] : Mark::None;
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

bool SameMark(const std::vector<Mark>& marks, size_t from, size_t length) {
    for (size_t c = from + 1; c < from + length; ++c)
        if (MarkAt(marks, c) != MarkAt(marks, from))
            return false;
    return true;
}

// A terminal's line: each column in its field's colour. A character is shown whole only within
// one colour, since a colour change inside it would send its bytes on alone.
void AppendColoured(std::string_view line, const std::vector<Mark>& marks, Charset charset,
                    std::string& out) {
    Mark current = Mark::None;
    for (size_t c = 0; c < line.size();) {
        const Mark mark = MarkAt(marks, c);
        if (mark != current) {
            out += ColourOf(mark);
            current = mark;
        }
        const size_t length = ShowableLength(line.substr(c), charset);
        if (length == 0 || !SameMark(marks, c, length)) {
            out += '.';
            ++c;
        } else {
            out.append(line.substr(c, length));
            c += length;
        }
    }
    if (current != Mark::None)
        out += kColourOff;
    out += '\n';
}

// The marks reach as far as the line or its fields, whichever is further, without blanks at the
// end.
std::string MarkerLine(const std::vector<Mark>& marks) {
    std::string marker;
    for (const Mark mark : marks) marker += static_cast<char>(mark);
    marker.erase(marker.find_last_not_of(' ') + 1);
    return marker + "\n";
}

void AppendMarked(std::string_view line, const std::string& marker, const PreviewLook& look,
                  std::string& out) {
    if (!look.Terminal) {
        for (const char c : line) out += Visible(c);
    } else {
        // No byte of the data may act on the terminal, colours or not.
        for (size_t c = 0; c < line.size();) {
            const size_t length = ShowableLength(line.substr(c), look.Shown);
            out.append(length == 0 ? std::string_view(".") : line.substr(c, length));
            c += length == 0 ? 1 : length;
        }
    }
    out += '\n';
    out += marker;
}

// An output line as a terminal (or colours) is given it: the tab that may delimit, and what of
// the rest cannot act on the terminal; elsewhere as the conversion writes it.
void AppendOutputLineShown(std::string_view converted, const PreviewLook& look, std::string& out) {
    if (!look.Terminal && !look.Coloured) {
        out.append(converted);
    } else {
        for (size_t c = 0; c < converted.size();) {
            const size_t length =
                converted[c] == '\t' ? 1 : ShowableLength(converted.substr(c), look.Shown);
            if (length == 0) {
                out += '.';
                ++c;
            } else {
                out.append(converted.substr(c, length));
                c += length;
            }
        }
    }
    out += '\n';
}

// The sample's lines, each ended by LF, in one block: a million short lines cost their bytes and
// no more. A line never holds an LF.
struct SampleText {
    std::string Bytes;
    size_t Width = 0;  // of the longest line
};

SampleText ReadSampleText(LineReader& in, size_t lines) {
    SampleText sample;
    ReadPreviewLines(in, lines, [&sample](std::string_view line) {
        sample.Bytes.append(line);
        sample.Bytes += '\n';
        sample.Width = std::max(sample.Width, line.size());
    });
    return sample;
}

template <typename Take>
void ForEachLine(std::string_view bytes, Take take) {
    for (size_t from = 0; from < bytes.size();) {
        const size_t end = bytes.find('\n', from);
        take(bytes.substr(from, end - from));
        from = end + 1;
    }
}

void Put(std::string_view text, LineWriter& out) {
    if (!text.empty())
        std::memcpy(out.Reserve(text.size()), text.data(), text.size());
    out.Commit(text.size());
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

void WritePreview(LineReader& in, const FieldTable& table, const OutputFormat& format,
                  const std::vector<std::string>* header, size_t lines, const PreviewLook& look,
                  LineWriter& out) {
    const SampleText sample = ReadSampleText(in, lines);
    size_t width = sample.Width;
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        width = std::max(width, static_cast<size_t>(f.Start) - 1 + static_cast<size_t>(f.Width));
    }
    const std::vector<Mark> marks = Marks(table, width);
    const std::string marker = look.Coloured ? "" : MarkerLine(marks);
    Put(Ruler(width), out);
    std::string shown;
    ForEachLine(sample.Bytes, [&](std::string_view line) {
        shown.clear();
        if (look.Coloured)
            AppendColoured(line, marks, look.Shown, shown);
        else
            AppendMarked(line, marker, look, shown);
        Put(shown, out);
    });
    Put("\n", out);
    std::string converted;
    const auto put_converted = [&] {
        shown.clear();
        AppendOutputLineShown(converted, look, shown);
        Put(shown, out);
    };
    if (header && format.WritesHeader()) {
        format.AppendHeader(*header, converted);
        put_converted();
    }
    uint64_t record = 0;
    ForEachLine(sample.Bytes, [&](std::string_view line) {
        converted.clear();
        try {
            format.AppendRecord(line, table, converted);
        } catch (const PieceError& e) {
            throw e.At(in.Name(), record + 1);
        }
        ++record;
        put_converted();
    });
}

}  // namespace tessarin::cli
