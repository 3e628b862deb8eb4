#include "progress.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tessarin::cli {
namespace {

// The clock is read once per slice of input, and the bar redrawn a few times a second.
constexpr int64_t kCheckEvery = 1 << 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 24;

std::string Bytes(double n) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    while (n >= 1024 && unit < 4) {
        n /= 1024;
        ++unit;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, unit == 0 ? "%.0f %s" : "%.1f %s", n, units[unit]);
    return buf;
}

}  // namespace

ProgressDisplay::ProgressDisplay(int64_t size)
    : size_(size), started_(Clock::now()), last_drawn_(started_) {}

void ProgressDisplay::Check(int64_t count) {
    next_check_ = count + kCheckEvery;
    const auto now = Clock::now();
    if (drawn_ && now - last_drawn_ < kRedrawEvery)
        return;
    last_drawn_ = now;
    Draw(count);
}

void ProgressDisplay::Draw(int64_t count) {
    // Lines ended by a lone LF count two bytes for one: the count may run past the size.
    const int64_t shown = size_ > 0 ? std::min(count, size_) : count;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(shown) / seconds : 0;
    line_.assign(1, '\r');
    if (size_ > 0) {
        const int percent = static_cast<int>(shown * 100 / size_);
        const int filled = static_cast<int>(shown * kBarWidth / size_);
        line_ += '[';
        line_.append(filled, '#');
        line_.append(kBarWidth - filled, ' ');
        char buf[16];
        std::snprintf(buf, sizeof buf, "] %3d%%  ", percent);
        line_ += buf;
        line_ += Bytes(static_cast<double>(shown)) + " / " + Bytes(static_cast<double>(size_));
    } else {
        line_ += Bytes(static_cast<double>(shown));
    }
    line_ += "  " + Bytes(rate) + "/s   ";
    // A failed write to standard error changes nothing about the conversion.
    if (::write(STDERR_FILENO, line_.data(), line_.size()) < 0)
        return;
    drawn_ = true;
}

void ProgressDisplay::Finish(int64_t count, bool done) {
    Draw(done && size_ > 0 ? size_ : count);
    if (::write(STDERR_FILENO, "\n", 1) < 0)
        return;
}

}  // namespace tessarin::cli
