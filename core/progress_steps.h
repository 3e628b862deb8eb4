// A progress bar's figures for a conversion: its range for an input's size, and when a bar of a
// given width next shows a change.
#pragma once

#include <cstdint>

namespace tessarin {

// A progress bar takes signed 32-bit values: sizes of 2^31 bytes or more are shifted right by
// the same power of two for maximum and position.
struct ProgressScale {
    int Shift = 0;
    int32_t Maximum = 0;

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
