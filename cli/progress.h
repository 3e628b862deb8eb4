// The progress bar of tessarin-convert on standard error: bytes, percent and rate.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarin::cli {

// The text of one drawing, without the CR before it: the bar, percent and sizes when `size` is
// known (above 0), else the bytes alone, then the rate. With `columns` (a terminal's width, 0
// when unknown) it is kept shorter than the terminal, so that a redraw never starts a new row:
// the bar narrows, then goes, then the rate goes, then the text is cut.
std::string ProgressText(int64_t shown, int64_t size, double rate, size_t columns);

class ProgressDisplay {
  public:
    // `size` is the inputs' size in bytes, 0 when unknown (a pipe): then no percent is shown.
    explicit ProgressDisplay(int64_t size);

    // Called after every line with the bytes read so far: costs a comparison until another
    // slice of input has gone by.
    void Update(int64_t count) {
        if (count >= next_check_)
            Check(count);
    }

    // The last state, and the line ended; `done` draws the bar full.
    void Finish(int64_t count, bool done);

  private:
    void Check(int64_t count);
    void Draw(int64_t count);

    using Clock = std::chrono::steady_clock;
    int64_t size_;
    int64_t next_check_ = 0;
    Clock::time_point started_;
    Clock::time_point last_drawn_;
    bool drawn_ = false;
    size_t drawn_width_ = 0;  // of the longest text drawn on this row
    std::string line_;
};

}  // namespace tessarin::cli
