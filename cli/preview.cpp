#include "preview.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "field_suggestion.h"
#include "messages.h"
#include "preview_model.h"
#include "record_source.h"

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

void Put(std::string_view text, LineWriter& out) {
    if (!text.empty())
        std::memcpy(out.Reserve(text.size()), text.data(), text.size());
    out.Commit(text.size());
}

// One terminal cell of a line per column: a byte as it is, or a decoded character.
using Cells = std::vector<std::string>;

// Characters of two terminal cells: the East Asian Wide and Fullwidth blocks.
bool IsWide(uint32_t c) {
    static constexpr std::pair<uint32_t, uint32_t> kWide[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD},
        {0x30000, 0x3FFFD},
    };
    for (const auto& [from, to] : kWide) {
        if (c >= from && c <= to)
            return true;
    }
    return false;
}

// Characters of no cell of their own: controls, combining marks, zero-width characters.
bool TakesNoCell(uint32_t c) {
    static constexpr std::pair<uint32_t, uint32_t> kNone[] = {
        {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD}, {0x0300, 0x036F}, {0x0483, 0x0489},
        {0x0591, 0x05BD}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
        {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    };
    for (const auto& [from, to] : kNone) {
        if (c >= from && c <= to)
            return true;
    }
    return false;
}

std::string Utf8Of(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

Cells DecodedCells(std::string_view line, const Decoding& decoding, bool first) {
    Cells cells;
    for (const ShownCharacter& c : ShownCharacters(line, decoding, first)) {
        const size_t at = cells.size();
        if (c.Invalid) {
            cells.emplace_back(kReplacementCharacter);
        } else if (TakesNoCell(c.CodePoint) || (IsWide(c.CodePoint) && c.Columns < 2)) {
            cells.emplace_back(".");
        } else {
            cells.push_back(Utf8Of(c.CodePoint));
            if (IsWide(c.CodePoint))
                cells.emplace_back();  // the wide character's second cell
        }
        while (cells.size() < at + c.Columns) cells.emplace_back(".");
    }
    return cells;
}

void AppendColouredCells(const Cells& line, const std::vector<Mark>& marks, std::string& out) {
    Mark current = Mark::None;
    for (size_t c = 0; c < line.size(); ++c) {
        const Mark mark = c < marks.size() ? marks[c] : Mark::None;
        if (mark != current) {
            out += ColourOf(mark);
            current = mark;
        }
        out += line[c];
    }
    if (current != Mark::None)
        out += kColourOff;
    out += '\n';
}

void AppendMarkedCells(const Cells& line, const std::vector<Mark>& marks, std::string& out) {
    for (const std::string& cell : line) out += cell;
    out += '\n';
    // The marks reach as far as the line or its fields, whichever is further, without blanks
    // at the end.
    std::string marker;
    for (const Mark mark : marks) marker += static_cast<char>(mark);
    marker.erase(marker.find_last_not_of(' ') + 1);
    out += marker + "\n";
}

// Whether the input is to be looked at for UTF-8 that the byte columns would cut.
bool LooksForUtf8(const Decoding& decoding) {
    return decoding.Unit == Units::Bytes &&
           (!decoding.Set || decoding.Set->GetKind() == CharacterSet::Kind::Utf8);
}

// The sample's records in one block, and where each ends: a million short records cost their
// bytes and no more. A record may hold any byte, an LF too.
struct SampleText {
    std::string Bytes;
    std::vector<size_t> Ends;
    size_t Width = 0;  // of the longest record, in bytes
    bool MultiByteUtf8 = false;

    template <typename Take>
    void ForEach(Take take) const {
        size_t from = 0;
        for (const size_t end : Ends) {
            take(std::string_view(Bytes).substr(from, end - from));
            from = end;
        }
    }
};

SampleText ReadSampleText(LineReader& in, size_t lines, const Decoding& decoding,
                          const Framing& framing) {
    SampleText sample;
    const PreviewSample read = ReadPreviewLines(
        in, lines,
        [&sample](std::string_view line) {
            sample.Bytes.append(line);
            sample.Ends.push_back(sample.Bytes.size());
            sample.Width = std::max(sample.Width, line.size());
        },
        PreviewKeptBytes(decoding), LooksForUtf8(decoding), framing);
    sample.MultiByteUtf8 = read.MultiByteUtf8;
    return sample;
}

// A decoded cell as a terminal of `charset` may be given it: on an 8-bit terminal a character
// of several bytes could carry a byte that acts on it (0x9B, 0x9D), so it is shown as '.'.
void MakeCellsSafe(Cells& cells, const PreviewLook& look) {
    if (!look.Terminal && !look.Coloured)
        return;
    for (std::string& cell : cells) {
        if (!cell.empty() && ShowableLength(cell, look.Shown) != cell.size())
            cell.assign(1, '.');
    }
}

}  // namespace

SuggestionText SuggestFromInput(LineReader& in, const Decoding& decoding, const Framing& framing) {
    const PreviewSample sample = ReadPreviewSample(in, kSuggestionLines, PreviewKeptBytes(decoding),
                                                   LooksForUtf8(decoding), framing);
    std::vector<std::string> columns;
    if (decoding.Active()) {
        for (size_t i = 0; i < sample.Lines.size(); ++i)
            columns.push_back(BlankColumns(sample.Lines[i], decoding, i == 0));
    }
    const FieldSuggestion suggestion =
        SuggestFields(decoding.Active() ? columns : sample.Lines, sample.Wider);
    SuggestionText text;
    if (sample.MultiByteUtf8)
        text.Notes.emplace_back(kUnitsHint);
    if (sample.NoLineEnd)
        text.Notes.emplace_back(kNoLineEndHint);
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

std::vector<std::string> WritePreview(LineReader& in, const FieldTable& table,
                                      const OutputFormat& format,
                                      const std::vector<std::string>* header, size_t lines,
                                      const PreviewLook& look, LineWriter& out,
                                      const Decoding& decoding, const Framing& framing) {
    const SampleText sample = ReadSampleText(in, lines, decoding, framing);
    const bool decoded = decoding.Active();
    const auto cells_of = [&decoding](std::string_view line, bool first) {
        return DecodedCells(line, decoding, first);
    };
    size_t width = sample.Width;
    if (decoded) {
        width = 0;
        size_t index = 0;
        sample.ForEach([&](std::string_view line) {
            width = std::max(width, cells_of(line, index++ == 0).size());
        });
    }
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        width = std::max(width, static_cast<size_t>(f.Start) - 1 + static_cast<size_t>(f.Width));
    }
    const std::vector<Mark> marks = Marks(table, width);
    const std::string marker = look.Coloured ? "" : MarkerLine(marks);
    Put(Ruler(width), out);
    std::string shown;
    size_t index = 0;
    sample.ForEach([&](std::string_view line) {
        shown.clear();
        if (decoded) {
            Cells cells = cells_of(line, index == 0);
            MakeCellsSafe(cells, look);
            if (look.Coloured)
                AppendColouredCells(cells, marks, shown);
            else
                AppendMarkedCells(cells, marks, shown);
        } else if (look.Coloured) {
            AppendColoured(line, marks, look.Shown, shown);
        } else {
            AppendMarked(line, marker, look, shown);
        }
        ++index;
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
    std::optional<RecordDecoder> decoder;
    if (decoded)
        decoder.emplace(decoding, table);
    uint64_t record = 0;
    std::string padded;
    sample.ForEach([&](std::string_view line) {
        converted.clear();
        try {
            if (decoder) {
                // Read past its end, as a record of the conversion may be.
                padded.assign(line);
                padded.append(RecordSource::kPadding, '\0');
                const std::string_view held(padded.data(), line.size());
                format.AppendCutRecord(decoder->Cut(held, record == 0), table, converted);
            } else {
                format.AppendRecord(line, table, converted);
            }
        } catch (const PieceError& e) {
            throw e.At(in.Name(), record + 1);
        } catch (const DecodeFault& fault) {
            throw DecodeError(in.Name(), record + 1, fault.Field, fault.Column,
                              decoding.SetOrUtf8().Name());
        }
        ++record;
        put_converted();
    });
    std::vector<std::string> notes;
    if (sample.MultiByteUtf8)
        notes.emplace_back(kUnitsHint);
    return notes;
}

}  // namespace tessarin::cli
