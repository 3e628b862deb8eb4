// The column conversion: every input line cut into the table's pieces, quoted, joined and written.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "field_list.h"
#include "line_file.h"
#include "messages.h"

namespace tessarin {

inline constexpr char kTabDelimiter = '\t';
inline constexpr char kCommaDelimiter = ',';

// How a piece holding special bytes is written.
enum class QuoteRule {
    // Between double quotes when it holds a comma, whatever the delimiter; inner quotes stay
    // single. The window's rule.
    Comma,
    // RFC 4180: between double quotes when it holds the delimiter or a double quote, inner
    // quotes doubled, and a line whose only piece is empty written as "".
    Rfc4180,
};

enum class LineEnd { CrLf, Lf };

// What the output of a conversion looks like. The defaults are the window's output.
struct OutputRules {
    char Delimiter = kTabDelimiter;
    QuoteRule Quote = QuoteRule::Comma;
    bool Trim = false;  // blanks (spaces) removed from both ends of each piece before quoting
    LineEnd Eol = LineEnd::CrLf;
};

// Called after each line with the progress count: the bytes of the lines so far, each line's
// length plus 2 for the CR LF it would have had.
using ProgressCallback = std::function<void(int64_t count)>;

// Appends the output line for one input line, without its line end.
void AppendOutputLine(std::string_view line, const FieldTable& table, char delimiter,
                      std::string& out);

void AppendOutputLine(std::string_view line, const FieldTable& table, const OutputRules& rules,
                      std::string& out);

// Appends a line of the texts (the fields' names), each written as a piece is, without its line
// end.
void AppendHeaderLine(const std::vector<std::string>& names, const OutputRules& rules,
                      std::string& out);

// The bytes that end each output line.
std::string_view LineEndText(LineEnd eol);

// Reads every line of `in` and writes its output line to `out`. Of each line only the columns
// the table reaches are held, however long it is; the progress count takes its whole length.
// Files are neither flushed nor closed here: the caller does that in its own order.
void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table, char delimiter,
                  const ProgressCallback& progress);
void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table,
                  const OutputRules& rules, const ProgressCallback& progress);

// A progress bar takes signed 32-bit values: sizes of 2^31 bytes or more are shifted right by
// the same power of two for maximum and position.
struct ProgressScale {
    int shift = 0;
    int32_t maximum = 0;

    // An empty input gets the range 0 to 1, which a bar shows as empty rather than busy.
    static ProgressScale ForSize(int64_t size);
    // Never above the maximum: a position past it is shown as a full bar.
    int32_t Position(int64_t count) const;
};

// When a bar drawn in `lengths` steps (its width in pixels) next shows a change. A conversion
// hands the bar a new position only then, and learns it with one comparison per line instead of
// working out the drawn length of every count.
class ProgressSteps {
  public:
    ProgressSteps(ProgressScale scale, int64_t lengths);
    // Whether `count` (never below an earlier one) changes what the bar shows.
    bool Changes(int64_t count) const { return count >= next_; }
    // The bar's position for `count`; what the bar then shows is remembered.
    int32_t Take(int64_t count);

  private:
    void PlanNext();

    ProgressScale scale_;
    int64_t lengths_;
    int64_t drawn_ = 0;
    int64_t next_ = 0;
};

}  // namespace tessarin
