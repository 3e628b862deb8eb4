#include "preview.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "field_suggestion.h"
#include "messages.h"
#include "options.h"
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

// One terminal cell of a line per column: a byte as it is, or a decoded character.
using Cells = std::vector<std::string>;

Cells BytesCells(std::string_view line) {
    Cells cells;
    cells.reserve(line.size());
    for (const char c : line) cells.emplace_back(1, Visible(c));
    return cells;
}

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

void AppendColoured(const Cells& line, const std::vector<Mark>& marks, std::string& out) {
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

void AppendMarked(const Cells& line, const std::vector<Mark>& marks, std::string& out) {
    for (const std::string& cell : line) out += cell;
    out += '\n';
    // The marks reach as far as the line or its fields, whichever is further, without blanks
    // at the end.
    std::string marker;
    for (const Mark mark : marks) marker += static_cast<char>(mark);
    marker.erase(marker.find_last_not_of(' ') + 1);
    out += marker + "\n";
}

// What a sample's records are held to: every column of MaxColumn, in the unit's bytes.
size_t SampleKept(const Decoding& decoding) {
    size_t kept = static_cast<size_t>(MaxColumn);
    if (decoding.Unit == Units::Chars &&
        decoding.SetOrUtf8().GetKind() != CharacterSet::Kind::SingleByte)
        kept *= 4;
    return decoding.DropsBom() ? kept + kUtf8Bom.size() : kept;
}

// Whether the input is to be looked at for UTF-8 that the byte columns would cut.
bool LooksForUtf8(const Decoding& decoding) {
    return decoding.Unit == Units::Bytes &&
           (!decoding.Set || decoding.Set->GetKind() == CharacterSet::Kind::Utf8);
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

SuggestionText SuggestFromInput(LineReader& in, const Decoding& decoding) {
    const PreviewSample sample =
        ReadPreviewSample(in, kSuggestionLines, SampleKept(decoding), LooksForUtf8(decoding));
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

PreviewText PreviewOfInput(LineReader& in, const FieldTable& table, const OutputFormat& format,
                           const std::vector<std::string>* header, size_t lines, bool terminal,
                           bool coloured, const Decoding& decoding) {
    const PreviewSample sample =
        ReadPreviewSample(in, lines, SampleKept(decoding), LooksForUtf8(decoding));
    std::vector<Cells> shown;
    for (size_t i = 0; i < sample.Lines.size(); ++i)
        shown.push_back(decoding.Active() ? DecodedCells(sample.Lines[i], decoding, i == 0)
                                          : BytesCells(sample.Lines[i]));
    size_t width = 0;
    for (const Cells& line : shown) width = std::max(width, line.size());
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        width = std::max(width, static_cast<size_t>(f.Start) - 1 + static_cast<size_t>(f.Width));
    }
    const std::vector<Mark> marks = Marks(table, width);
    PreviewText text;
    if (sample.MultiByteUtf8)
        text.Notes.emplace_back(kUnitsHint);
    std::string& out = text.Out;
    out = Ruler(width);
    for (const Cells& line : shown) {
        if (coloured)
            AppendColoured(line, marks, out);
        else
            AppendMarked(line, marks, out);
    }
    out += '\n';
    // Written as the conversion writes them, save that a terminal or colours get no control byte
    // but the tab that may delimit.
    const bool shown_plain = !(terminal || coloured);
    const auto append = [&](const std::string& converted) {
        for (const char c : converted) out += shown_plain || c == '\t' ? c : Visible(c);
        out += '\n';
    };
    std::string converted;
    if (header && format.WritesHeader()) {
        format.AppendHeader(*header, converted);
        append(converted);
    }
    std::optional<RecordDecoder> decoder;
    if (decoding.Active())
        decoder.emplace(decoding, table);
    uint64_t record = 0;
    for (const std::string& line : sample.Lines) {
        converted.clear();
        try {
            if (decoder) {
                // Read past its end, as a record of the conversion may be.
                const std::string padded = line + std::string(RecordSource::kPadding, '\0');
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
        append(converted);
    }
    return text;
}

}  // namespace tessarin::cli
