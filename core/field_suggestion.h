// Fields worked out from the data's own layout: where every sampled line has a blank column,
// one field ends and the next begins.
#pragma once

#include <string>
#include <vector>

namespace tessarin {

struct FieldSuggestion {
    // Field-definition lines ("START-END", or "N" for one column), in column order; none for an
    // empty input.
    std::vector<std::string> Lines;
    // No blank column tells fields apart: the one field covers the longest line.
    bool Undivided = false;
    // Data past column MaxColumn, or past the last of MaxFields fields, is left out.
    bool CutAtLimit = false;
};

// A column is blank when every line has a space (0x20) there or ends before it; a tab is data.
// A field starts where data follows a blank column (or at the first column) and runs up to the
// column before the next field's start, so its piece keeps the blanks after its data; the last
// runs to the end of the longest line. `wider` says that some line went on past MaxColumn, the
// lines themselves being cut there.
FieldSuggestion SuggestFields(const std::vector<std::string>& lines, bool wider = false);

}  // namespace tessarin
