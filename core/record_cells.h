// The records as rows of cells, for a front end that builds a table of values (the Python
// module) rather than writing an output: the same record source, decoding and piece rule as the
// conversion, each piece trimmed as --trim trims it.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "field_list.h"
#include "record_source.h"

namespace tessarin {

class CellSink {
  public:
    virtual ~CellSink() = default;
    // One record's pieces, [0] for field 1: UTF-8 when the source decodes, else the record's
    // bytes. Valid during the call only. May raise, which ends the reading.
    virtual void TakeRecord(std::span<const std::string_view> pieces) = 0;
};

// Gives every record of `source` to `sink`, in order, until the source ends or, asked before a
// record, `more` (when given) says no: a range of the input ends there. Raises DecodeError,
// FileError, MalformedRecord.
void ReadCells(RecordSource& source, const FieldTable& table, bool trim, CellSink& sink,
               const std::function<bool()>& more = {});

}  // namespace tessarin
