// The piece rule: what a field cuts from a record. The conversion, the previews and the window's
// pieces table all cut by this one rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "field_list.h"

namespace tessarin {

// The bytes of the field's columns that the record has: a field past a short record's end cuts
// what the record has of it, maybe nothing. An empty piece points at nothing, since a record
// may have no address at all.
inline std::string_view PieceOf(std::string_view record, TColumnField field) {
    const size_t start = static_cast<size_t>(field.Start) - 1;
    if (start >= record.size())
        return {};
    return {record.data() + start,
            std::min(static_cast<size_t>(field.Width), record.size() - start)};
}

// Just past the last column any field of the table covers: no record is held beyond it.
inline size_t ColumnsReached(const FieldTable& table) {
    size_t reached = 0;
    for (int32_t i = 1; i <= table.FieldCount; ++i) {
        const TColumnField f = table.Fields[i];
        reached =
            std::max(reached, static_cast<size_t>(f.Start) - 1 + static_cast<size_t>(f.Width));
    }
    return reached;
}

}  // namespace tessarin
