// The delimited output's calls in the shapes the tables use: one record's line, every line of a
// reader converted (each held up to the columns the table reaches, as a run holds it), a header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "output_format.h"
#include "piece.h"
#include "record_source.h"

namespace tessarin {

inline void AppendOutputLine(std::string_view line, const FieldTable& table,
                             const OutputRules& rules, std::string& out) {
    DelimitedFormat(rules)->AppendRecord(line, table, out);
}

inline void ConvertLines(LineReader& in, LineWriter& out, const FieldTable& table,
                         const OutputRules& rules, const ProgressCallback& progress) {
    LineRecords source(in, ColumnsReached(table));
    DelimitedFormat(rules)->Convert(source, out, table, progress);
}

inline void AppendHeaderLine(const std::vector<std::string>& names, const OutputRules& rules,
                             std::string& out) {
    DelimitedFormat(rules)->AppendHeader(names, out);
}

inline std::string LineEndText(LineEnd eol) {
    return std::string(DelimitedFormat({.Eol = eol})->LineEndText());
}

}  // namespace tessarin
