// The progress bar of tessarin-convert on standard error: bytes, percent and rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tessarin::cli {

class ProgressDisplay {
  public:
    // `size` is the input's size in bytes, 0 when unknown (a pipe): then no percent is shown.
    explicit ProgressDisplay(int64_t size);

    // Called after every line: costs a comparison until another slice of input has gone by.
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
    std::string line_;
};

}  // namespace tessarin::cli
