// Field tables for the core's tests, written as (Start, Width) pairs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "field_list.h"

namespace tessarin::test {

inline FieldTable Table(const std::vector<std::pair<int, int>>& fields) {
    FieldTable table;
    for (auto [start, width] : fields) {
        auto& f = table.Fields[++table.FieldCount];
        f.Start = static_cast<int16_t>(start);
        f.Width = static_cast<int16_t>(width);
    }
    return table;
}

}  // namespace tessarin::test
