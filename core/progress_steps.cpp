/*
 * Fits an input's size into a bar's 32-bit range and decides when the drawn bar next changes.
 * ForSize picks the shift and maximum. ProgressSteps keeps the drawn length and the count at which
 * it grows. Take must follow each change so that Changes sees the new threshold.
 */
#include "progress_steps.h"

#include <algorithm>
#include <limits>

namespace tessarin {

ProgressScale ProgressScale::ForSize(int64_t size) {
    ProgressScale scale;
    if (size < 0)
        size = 0;
    while ((size >> scale.Shift) > std::numeric_limits<int32_t>::max()) ++scale.Shift;
    scale.Maximum = std::max<int32_t>(1, static_cast<int32_t>(size >> scale.Shift));
    return scale;
}

int32_t ProgressScale::Position(int64_t count) const {
    if (count <= 0)
        return 0;
    return static_cast<int32_t>(std::min<int64_t>(count >> Shift, Maximum));
}

ProgressSteps::ProgressSteps(ProgressScale scale, int64_t lengths)
    : scale_(scale), lengths_(std::max<int64_t>(1, lengths)) {
    PlanNext();
}

int32_t ProgressSteps::Take(int64_t count) {
    const int32_t position = scale_.Position(count);
    // The drawn length is rounded down, so a partial step is not yet shown.
    drawn_ = int64_t{position} * lengths_ / scale_.Maximum;
    PlanNext();
    return position;
}

void ProgressSteps::PlanNext() {
    if (drawn_ >= lengths_) {
        // A full bar never changes again, so no count reaches the next threshold.
        next_ = std::numeric_limits<int64_t>::max();
        return;
    }
    // The least position drawn longer: position * lengths >= (drawn + 1) * maximum.
    const int64_t position = ((drawn_ + 1) * scale_.Maximum + lengths_ - 1) / lengths_;
    // Shifted back to a count, so Changes compares raw byte counts.
    next_ = position << scale_.Shift;
}

}  // namespace tessarin
