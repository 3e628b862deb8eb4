/*
 * Lists the output formats a run can choose, the default first, and builds the message a
 * PieceError carries from its input, record, field and problem. Each format's object is made by
 * its own factory, reached through the table's entries.
 */
#include "output_format.h"

#include <array>

#include "messages.h"

namespace tessarin {

// Each format's own file makes its object.
std::unique_ptr<OutputFormat> MakeDelimitedFormat(const FormatRequest& request);
std::unique_ptr<OutputFormat> MakeJsonLinesFormat(const FormatRequest& request);

namespace {

// The formats a run can choose, the default first.
constexpr std::array kFormats = {
    FormatEntry{"delimited", true, MakeDelimitedFormat},
    FormatEntry{"jsonl", false, MakeJsonLinesFormat},
};

std::string PieceErrorText(const std::string& input, uint64_t record, int32_t field,
                           PieceProblem problem) {
    // Any problem other than Splits reads as the UTF-8 text.
    const std::string_view why = problem == PieceProblem::Splits ? kPieceSplitsText : kNotUtf8Text;
    // Record 0 is the line of names, so the message names a field's name, not a record's piece:
    // "in", record 0, field 3 gives "in: field 3: the name …".
    if (record == 0)
        return input + ": field " + std::to_string(field) + ": the name " + std::string(why);
    return input + ": record " + std::to_string(record) + ", field " + std::to_string(field) +
           ": the piece " + std::string(why);
}

}  // namespace

// The base is initialised before the members whatever the list's order, so the message is built
// from input before it is moved into input_.
PieceError::PieceError(std::string input, uint64_t record, int32_t field, PieceProblem problem)
    : ConversionFailure(PieceErrorText(input, record, field, problem)),
      input_(std::move(input)),
      record_(record),
      field_(field),
      problem_(problem) {}

std::span<const FormatEntry> OutputFormats() {
    return kFormats;
}

}  // namespace tessarin
