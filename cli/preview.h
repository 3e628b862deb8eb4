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
#include "record_decoder.h"
#include "record_source.h"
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

// Said when the first 4 MiB hold UTF-8 characters of several bytes while columns count bytes.
inline constexpr std::string_view kUnitsHint =
    "the input holds UTF-8 characters of several bytes while columns count bytes: "
    "--units=chars counts them as characters";

// Said when the first 4 MiB read as lines hold no line end.
inline constexpr std::string_view kNoLineEndHint =
    "the input holds no line end in its first 4 MiB: records of a fixed length are read with "
    "--record-length=N";

// Reads the start of `in` (at most 4 MiB) and gives the fields its blank columns suggest, the
// columns counted and the blanks found as `decoding` says, in records of `framing`.
SuggestionText SuggestFromInput(LineReader& in, const Decoding& decoding = {},
                                const Framing& framing = {});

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
//
// With a `decoding` that is active, the lines are decoded and each column takes one terminal
// cell: under --units=bytes a character's further bytes are shown as '.' (a wide East Asian
// character of two bytes or more fills its two cells), and under --units=chars a character that
// would not take exactly one cell (a wide East Asian character, a combining mark) is shown as
// '.', as a control is; a sequence that does not decode is shown as U+FFFD. Gives what the
// caller says besides, on standard error.
std::vector<std::string> WritePreview(LineReader& in, const FieldTable& table,
                                      const OutputFormat& format,
                                      const std::vector<std::string>* header, size_t lines,
                                      const PreviewLook& look, LineWriter& out,
                                      const Decoding& decoding = {}, const Framing& framing = {});

}  // namespace tessarin::cli
