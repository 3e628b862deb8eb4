// JSON Lines: one JSON object per record, one line each, ended by LF. Keys are the fields' names,
// values the pieces as strings, written as Python's json.dumps(s, ensure_ascii=False) writes
// them, with "," and ":" and no blanks between.
#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "character_set.h"
#include "messages.h"
#include "output_format.h"
#include "piece.h"

namespace tessarin {
namespace {

// What a byte asks of a JSON string: nothing, an escape, or a check as part of a UTF-8 sequence.
enum ByteClass : uint8_t { kPlain, kEscaped, kMultibyte };

// Control bytes below 0x20, the quote and the backslash take an escape; other ASCII goes as it is;
// every byte from 0x80 up is checked with the bytes after it as one UTF-8 sequence.
constexpr std::array<uint8_t, 256> ByteClasses() {
    std::array<uint8_t, 256> classes{};
    for (int b = 0; b < 256; ++b)
        classes[b] = b < 0x20 || b == '"' || b == '\\' ? kEscaped : b < 0x80 ? kPlain : kMultibyte;
    return classes;
}
constexpr std::array<uint8_t, 256> kByteClasses = ByteClasses();

// The length of the valid UTF-8 sequence (RFC 3629) at `text`, or 0.
size_t Utf8SequenceLength(const unsigned char* text, size_t left) {
    const Utf8Step step = StepUtf8(text, left);
    return step.Valid ? step.Length : 0;
}

// ASCII bytes are stepped over one at a time; any other byte must begin a valid sequence, else the
// whole text is refused; empty text counts as UTF-8.
bool IsUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    for (size_t i = 0; i < text.size();) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(p + i, text.size() - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

// The JSON string of `text` at `out`, which has room for 6 bytes per byte of it and 2; gives the
// end, or nullptr when the text is not valid UTF-8.
char* PutJsonString(std::string_view text, char* out) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    *out++ = '"';
    size_t i = 0;
    while (i < size) {
        // A run of bytes written as they are, moved at once.
        size_t run = i;
        while (run < size && kByteClasses[p[run]] == kPlain) ++run;
        std::memcpy(out, p + i, run - i);
        out += run - i;
        i = run;
        if (i == size)
            break;
        const unsigned char c = p[i];
        if (kByteClasses[c] == kMultibyte) {
            const size_t length = Utf8SequenceLength(p + i, size - i);
            if (length == 0)
                return nullptr;
            std::memcpy(out, p + i, length);
            out += length;
            i += length;
            continue;
        }
        *out++ = '\\';
        switch (c) {
            case '"':
            case '\\':
                *out++ = static_cast<char>(c);
                break;
            case '\b':
                *out++ = 'b';
                break;
            case '\f':
                *out++ = 'f';
                break;
            case '\n':
                *out++ = 'n';
                break;
            case '\r':
                *out++ = 'r';
                break;
            case '\t':
                *out++ = 't';
                break;
            default:
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = kHex[c >> 4];
                *out++ = kHex[c & 0xF];
                break;
        }
        ++i;
    }
    *out++ = '"';
    return out;
}

// Only spaces go, not tabs; a piece of spaces alone becomes the empty string.
std::string_view Trimmed(std::string_view piece) {
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    return piece;
}

// A record that is not text, for the loop to place.
struct NotText {
    // The 1-based number of the field whose piece was not UTF-8; the caller adds the source name
    // and record.
    int32_t Field;
};

class JsonLines final : public OutputFormat {
  public:
    // A repeated name raises NamesRefused; a name that is not UTF-8 raises a PieceError at record
    // 0 with its 1-based position. Each key is the name's JSON string and a colon, e.g. ab gives
    // "ab": in 5 bytes, written into 6n+3 bytes of room and cut to size; keys_total_ feeds the
    // bounds.
    explicit JsonLines(const FormatRequest& request) : trim_(request.Rules.Trim) {
        std::set<std::string_view> seen;
        for (size_t i = 0; i < request.Names.size(); ++i) {
            const std::string& name = request.Names[i];
            if (!seen.insert(name).second)
                throw NamesRefused(std::string(kDistinctNamesPrefix) + name +
                                   std::string(kDistinctNamesSuffix));
            if (!IsUtf8(name))
                throw PieceError(request.NamesSource, 0, static_cast<int32_t>(i + 1),
                                 PieceProblem::NotUtf8);
            std::string key(name.size() * 6 + 3, '\0');
            char* end = PutJsonString(name, key.data());
            *end++ = ':';
            key.resize(static_cast<size_t>(end - key.data()));
            keys_total_ += key.size();
            keys_.push_back(std::move(key));
        }
    }

    std::string_view LineEndText() const override { return "\n"; }
    bool WritesHeader() const override { return false; }
    void AppendHeader(const std::vector<std::string>&, std::string&) const override {}

    void AppendRecord(std::string_view record, const FieldTable& table,
                      std::string& out) const override {
        // Room for the worst case is made first and trimmed after; when a piece is not UTF-8,
        // `out` returns to its old size so no half record stays, and the error names only the
        // field.
        const size_t old_size = out.size();
        out.resize(old_size + Bound(record.size(), table, CheckedWidth(table)));
        try {
            char* end = PutRecord(record, table, out.data() + old_size);
            out.resize(static_cast<size_t>(end - out.data()));
        } catch (const NotText& bad) {
            out.resize(old_size);
            throw PieceError("", 0, bad.Field, PieceProblem::NotUtf8);
        }
    }

    void AppendCutRecord(const CutRecord& record, const FieldTable& table,
                         std::string& out) const override {
        const size_t old_size = out.size();
        // As AppendRecord, with the bound taken from the cut pieces when they are decoded.
        out.resize(old_size + CutBound(record, table, CheckedWidth(table)));
        try {
            char* end = PutRecord(record, table, out.data() + old_size);
            out.resize(static_cast<size_t>(end - out.data()));
        } catch (const NotText& bad) {
            out.resize(old_size);
            throw PieceError("", 0, bad.Field, PieceProblem::NotUtf8);
        }
    }

    void AppendPiece(std::string_view piece, std::string& out) const override {
        if (trim_)
            piece = Trimmed(piece);
        // Trimmed like a record's pieces; a failure is reported as field 1 with `out` restored.
        const size_t old_size = out.size();
        out.resize(old_size + piece.size() * 6 + 2);
        char* end = PutJsonString(piece, out.data() + old_size);
        if (!end) {
            out.resize(old_size);
            throw PieceError("", 0, 1, PieceProblem::NotUtf8);
        }
        out.resize(static_cast<size_t>(end - out.data()));
    }

    void Convert(RecordSource& in, LineWriter& out, const FieldTable& table,
                 const ProgressCallback& progress) const override {
        // The common line sources are cast to their own type so ConvertFrom is instantiated for
        // each; LineKind::None goes through the generic RecordSource.
        switch (in.Lines()) {
            case LineKind::Plain:
                return ConvertFrom(static_cast<LineRecords&>(in), out, table, progress);
            case LineKind::Counted:
                return ConvertFrom(static_cast<CountedLineRecords&>(in), out, table, progress);
            case LineKind::None:
                break;
        }
        ConvertFrom(in, out, table, progress);
    }

  private:
    // `Source` is LineRecords or CountedLineRecords for today's lines, whose calls are then
    // inlined, or any source.
    template <typename Source>
    void ConvertFrom(Source& in, LineWriter& out, const FieldTable& table,
                     const ProgressCallback& progress) const {
        // The width is checked once for the whole run; records count from 1 so a failure names the
        // record, offset by the lines the source skipped.
        const uint64_t total_width = CheckedWidth(table);
        const bool decodes = in.Decodes();
        int64_t count = 0;
        uint64_t record = 0;
        try {
            while (!in.AtEnd()) {
                ++record;
                // A source that decodes hands over pieces already cut; otherwise the raw line is
                // wrapped and cut by PieceOf in PutRecord.
                const CutRecord cut = decodes ? in.NextCut() : CutRecord{in.Next()};
                char* start = out.Reserve(CutBound(cut, table, total_width));
                char* end = PutRecord(cut, table, start);
                *end++ = '\n';
                out.Commit(static_cast<size_t>(end - start));
                count += static_cast<int64_t>(in.WholeLength()) + 2;
                if (progress)
                    progress(count);
            }
        } catch (const NotText& bad) {
            throw PieceError(in.Name(), in.Skipped() + record, bad.Field, PieceProblem::NotUtf8);
        }
    }

    // Each piece at most the record, each of its bytes at most 6 written; the keys, the quotes and
    // commas, the braces and the LF.
    size_t Bound(size_t length, const FieldTable& table, uint64_t total_width) const {
        // Pieces take no more than the fields' total width, nor more than the record per field;
        // each byte costs at most 6, each field two quotes and a comma, and 3 covers the braces
        // and LF. E.g. 3 fields of total width 10 on a 100-byte record: min(10, 300) = 10, so 60 +
        // keys + 9 + 3.
        const size_t count = static_cast<size_t>(table.FieldCount);
        const uint64_t pieces = std::min<uint64_t>(total_width, uint64_t{count} * length);
        return static_cast<size_t>(pieces) * 6 + keys_total_ + count * 3 + 3;
    }

    size_t CutBound(const CutRecord& record, const FieldTable& table, uint64_t total_width) const {
        if (record.Plain())
            return Bound(record.Text.size(), table, total_width);
        // Decoded records give the pieces' total length directly, so the width is not needed.
        return record.PiecesLength * 6 + keys_total_ + static_cast<size_t>(table.FieldCount) * 3 +
               3;
    }

    // Every field has a key: the names came with the table.
    uint64_t CheckedWidth(const FieldTable& table) const {
        // Fewer keys than fields is a logic error, not an input error. Fields run 1..FieldCount
        // and their widths add up in 64 bits.
        if (keys_.size() < static_cast<size_t>(table.FieldCount))
            throw std::logic_error("JSON Lines without a name for every field");
        uint64_t width = 0;
        for (int32_t i = 1; i <= table.FieldCount; ++i)
            width += static_cast<uint64_t>(table.Fields[i].Width);
        return width;
    }

    char* PutRecord(std::string_view record, const FieldTable& table, char* out) const {
        return PutRecord(CutRecord{record}, table, out);
    }

    char* PutRecord(const CutRecord& record, const FieldTable& table, char* out) const {
        *out++ = '{';
        // Field i uses keys_[i-1] and, when decoded, Pieces[i-1]; a comma goes before every field
        // but the first, and trimming follows the cut.
        for (int32_t i = 1; i <= table.FieldCount; ++i) {
            if (i > 1)
                *out++ = ',';
            const std::string& key = keys_[static_cast<size_t>(i - 1)];
            std::memcpy(out, key.data(), key.size());
            out += key.size();
            std::string_view piece;
            if (record.Plain()) {
                piece = PieceOf(record.Text, table.Fields[i]);
            } else {
                const PieceSpan span = record.Pieces[i - 1];
                piece = record.Text.substr(span.Offset, span.Length);
            }
            if (trim_)
                piece = Trimmed(piece);
            out = PutJsonString(piece, out);
            // Bytes already written stay uncommitted: the Append callers shrink `out` back, and
            // ConvertFrom never commits its reservation.
            if (!out)
                throw NotText{i};
        }
        *out++ = '}';
        return out;
    }

    bool trim_;
    std::vector<std::string> keys_;
    size_t keys_total_ = 0;
};

}  // namespace

// Names are checked when the format is made, so NamesRefused or PieceError can come from here.
std::unique_ptr<OutputFormat> MakeJsonLinesFormat(const FormatRequest& request) {
    return std::make_unique<JsonLines>(request);
}

}  // namespace tessarin
