// What tessarin-convert shows of an input instead of converting it: the fields its layout
// suggests (--suggest), or its first lines under a ruler with each field's columns marked and the
// output lines they give (--preview).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "field_list.h"
#include "line_file.h"
#include "output_format.h"
#include "shown_text.h"

namespace tessarin::cli {

inline constexpr size_t kDefaultPreviewLines = 10;
// A suggestion looks at as many lines as the window's preview shows.
inline constexpr size_t kSuggestionLines = 100;

struct SuggestionText {
    std::string Out;                 // one field-definition line each, LF-ended
    std::vector<std::string> Notes;  // what the caller says besides, on standard error
    bool Empty = false;              // nothing to suggest: the input has no data
};

// The N of "--preview" (kDefaultPreviewLines) or "--preview=N", a whole number from 1 to
// kMaxPreviewLines; raises UsageError for anything else.
inline constexpr size_t kMaxPreviewLines = 1000000;
size_t ParsePreviewLines(const std::string& arg);

// Reads the start of `in` (at most 4 MiB) and gives the fields its blank columns suggest.
SuggestionText SuggestFromInput(LineReader& in);

// How a preview is drawn: coloured (the fields' columns in colours instead of a marker line),
// and, for a terminal or colours, with every byte of the data that could act on the terminal, by
// its character set, shown as '.'.
struct PreviewLook {
    bool Terminal = false;
    bool Coloured = false;
    Charset Shown = Charset::Other;
};

// Writes to `out` the first `lines` lines of `in` under a column ruler, each followed by a line
// marking its fields' columns ('^' and '~' taking turns field by field, '#' where fields overlap),
// or, when coloured, with the columns coloured instead; then the output lines the conversion
// writes for them as `format` writes them (after the line of `header` names, when given and the
// format writes one), LF-ended. Control bytes of the input (a tab, an ESC) are shown as '.', so
// that columns line up. Written a line at a time: memory holds the sample read (at most
// kPreviewReadBytes of the input) and one line, however many lines are asked for.
void WritePreview(LineReader& in, const FieldTable& table, const OutputFormat& format,
                  const std::vector<std::string>* header, size_t lines, const PreviewLook& look,
                  LineWriter& out);

}  // namespace tessarin::cli
