/*
 * Turns each record into a row of string views, one per field of the table. Decoding sources give
 * a cut record, either plain text that keeps the byte layout or spans into decoded text. Other
 * sources are cut by the field table directly. Views are reused from record to record and point
 * into the source's or cut's text, so the sink must copy what it keeps.
 */
#include "record_cells.h"

#include "piece.h"

namespace tessarin {
namespace {

// Blanks are spaces only, as the delimited output's --trim takes them.
std::string_view Trimmed(std::string_view piece) {
    // A piece of only spaces becomes empty.
    const size_t first = piece.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return piece.substr(first, piece.find_last_not_of(' ') - first + 1);
}

}  // namespace

void ReadCells(RecordSource& source, const FieldTable& table, bool trim, CellSink& sink,
               const std::function<bool()>& more) {
    // One slot per field, reused for every record.
    std::vector<std::string_view> pieces(static_cast<size_t>(table.FieldCount));
    // `more` is asked before each record, so a stop never splits one.
    while ((!more || more()) && !source.AtEnd()) {
        if (source.Decodes()) {
            const CutRecord cut = source.NextCut();
            for (int32_t i = 1; i <= table.FieldCount; ++i) {
                const size_t at = static_cast<size_t>(i) - 1;
                // A plain cut keeps the record's layout, so the field table applies to its text
                // directly; otherwise the spans locate each piece in the decoded text.
                if (cut.Plain()) {
                    pieces[at] = PieceOf(cut.Text, table.Fields[i]);
                } else {
                    const PieceSpan span = cut.Pieces[at];
                    pieces[at] = cut.Text.substr(span.Offset, span.Length);
                }
            }
        } else {
            const std::string_view record = source.Next();
            for (int32_t i = 1; i <= table.FieldCount; ++i)
                pieces[static_cast<size_t>(i) - 1] = PieceOf(record, table.Fields[i]);
        }
        if (trim) {
            for (std::string_view& piece : pieces) piece = Trimmed(piece);
        }
        // The views last only until the next record is read.
        sink.TakeRecord(pieces);
    }
}

}  // namespace tessarin
