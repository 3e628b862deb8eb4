// The output format: how the pieces of each record are written. One object, chosen once at the
// start of a run, writes the header, every record of the conversion and the preview's lines, so
// that what a preview shows is what the conversion writes, byte for byte.
//
// The formats are listed in one table (OutputFormats()); a new format is one new file that makes
// its object, and one entry there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "conversion_failure.h"
#include "field_list.h"
#include "line_file.h"
#include "record_source.h"

namespace tessarin {

inline constexpr char kTabDelimiter = '\t';
inline constexpr char kCommaDelimiter = ',';

// How a delimited format writes a piece holding special bytes.
enum class QuoteRule {
    // Between double quotes when it holds a comma, whatever the delimiter; inner quotes stay
    // single. The window's rule.
    Comma,
    // RFC 4180: between double quotes when it holds the delimiter or a double quote, inner
    // quotes doubled, and a line whose only piece is empty written as "".
    Rfc4180,
    // Never quoted; a piece holding the delimiter, a CR or an LF cannot be written (PieceError),
    // since the line could no longer be split back into the same fields.
    None,
};

enum class LineEnd { CrLf, Lf };

// What a delimited output looks like. The defaults are the window's output.
struct OutputRules {
    char Delimiter = kTabDelimiter;
    QuoteRule Quote = QuoteRule::Comma;
    bool Trim = false;  // blanks (spaces) removed from both ends of each piece before quoting
    LineEnd Eol = LineEnd::CrLf;
};

// Called after each record with the progress count: the bytes of the records so far, each
// record's whole length plus 2 for the CR LF it would have had.
using ProgressCallback = std::function<void(int64_t count)>;

enum class PieceProblem {
    Splits,   // holds the delimiter, a CR or an LF, and may not be quoted
    NotUtf8,  // not valid UTF-8 (RFC 3629), where the format writes text
};

// A piece, or a field's name, that the format cannot write. Record 0 is the line of names.
class PieceError : public ConversionFailure {
  public:
    PieceError(std::string input, uint64_t record, int32_t field, PieceProblem problem);
    const std::string& Input() const { return input_; }
    uint64_t Record() const { return record_; }
    int32_t Field() const { return field_; }
    PieceProblem Problem() const { return problem_; }
    // The same fault, placed in the input and record where it was met.
    PieceError At(std::string input, uint64_t record) const {
        return PieceError(std::move(input), record, field_, problem_);
    }

  private:
    std::string input_;
    uint64_t record_;
    int32_t field_;
    PieceProblem problem_;
};

// Names a format cannot take as keys; what() is the whole message.
class NamesRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class OutputFormat {
  public:
    virtual ~OutputFormat() = default;

    // The bytes that end every line written, the header's too.
    virtual std::string_view LineEndText() const = 0;
    // Whether the names make a line of their own (the delimited formats' header).
    virtual bool WritesHeader() const = 0;
    // Appends the line of the fields' names, without its line end. Raises PieceError (record 0).
    virtual void AppendHeader(const std::vector<std::string>& names, std::string& out) const = 0;
    // Appends the output line of one record, without its line end. Raises PieceError, placed in
    // no input; PieceError::At places it.
    virtual void AppendRecord(std::string_view record, const FieldTable& table,
                              std::string& out) const = 0;
    // The same for a record cut by a RecordDecoder.
    virtual void AppendCutRecord(const CutRecord& record, const FieldTable& table,
                                 std::string& out) const = 0;
    // Appends one piece as the output writes it (a preview's cell).
    virtual void AppendPiece(std::string_view piece, std::string& out) const = 0;
    // Writes the output line of every record of `in` to `out`, line ends included. Raises
    // PieceError naming the input and record, or FileError. `out` is neither flushed nor closed
    // here.
    virtual void Convert(RecordSource& in, LineWriter& out, const FieldTable& table,
                         const ProgressCallback& progress) const = 0;
};

// What a run asks of its format.
struct FormatRequest {
    OutputRules Rules;
    // The fields' names (a schema's, or the definitions as written), for a format that writes
    // them with every record.
    std::vector<std::string> Names;
    // Where the names came from, for a PieceError about one.
    std::string NamesSource;
};

struct FormatEntry {
    std::string_view Name;  // as --format= takes it
    // Whether the delimited output's options (delimiter, quoting, header, line end) apply.
    bool Delimited;
    // Raises NamesRefused or PieceError when the names cannot be written.
    std::unique_ptr<OutputFormat> (*Make)(const FormatRequest& request);
};

// Every format, the default first.
std::span<const FormatEntry> OutputFormats();

// The delimited output by its rules: the window's, and the command line's default format.
std::unique_ptr<OutputFormat> DelimitedFormat(const OutputRules& rules);

}  // namespace tessarin
