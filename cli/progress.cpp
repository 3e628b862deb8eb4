#include "progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace tessarin::cli {
namespace {

// The clock is read once per slice of input, and the bar redrawn a few times a second.
constexpr int64_t kCheckEvery = 1 << 20;
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
constexpr int kBarWidth = 24;
constexpr size_t kMinBarWidth = 5;  // narrower says nothing the percent does not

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

// The width of the terminal on standard error, read at each drawing since it may be resized; 0
// when standard error is no terminal.
size_t TerminalColumns() {
    struct winsize size = {};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace

std::string ProgressText(int64_t shown, int64_t size, double rate, size_t columns) {
    std::string amount;
    if (size > 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%3d%%  ", static_cast<int>(shown * 100 / size));
        amount = buf + Bytes(static_cast<double>(shown)) + " / " + Bytes(static_cast<double>(size));
    } else {
        amount = Bytes(static_cast<double>(shown));
    }
    const std::string rate_text = "  " + Bytes(rate) + "/s";
    const auto bar = [&](int width) {
        const int filled = static_cast<int>(shown * width / size);
        std::string drawn(1, '[');
        drawn.append(static_cast<size_t>(filled), '#');
        drawn.append(static_cast<size_t>(width - filled), ' ');
        drawn += "] ";
        return drawn;
    };
    if (columns == 0)
        return (size > 0 ? bar(kBarWidth) : "") + amount + rate_text + "   ";
    // The last column is left free: a terminal may wrap once it is written.
    const size_t room = columns - 1;
    std::string text = amount + rate_text;
    if (size > 0 && text.size() + 3 + kMinBarWidth <= room)
        text = bar(static_cast<int>(std::min<size_t>(kBarWidth, room - 3 - text.size()))) + text;
    if (text.size() > room)
        text = amount;
    if (text.size() > room)
        text.resize(room);
    return text;
}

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
    const int64_t shown = size_ > 0 ? std::min(count, size_) : count;
    const double seconds = std::chrono::duration<double>(Clock::now() - started_).count();
    const double rate = seconds > 0 ? static_cast<double>(shown) / seconds : 0;
    const size_t columns = TerminalColumns();
    std::string text = ProgressText(shown, size_, rate, columns);
    // Blanks over what a longer drawing left on the row, but never past the terminal's width as
    // it is now: after a narrowing they would wrap onto new rows.
    size_t blanked = drawn_width_;
    if (columns > 0)
        blanked = std::min(blanked, columns - 1);
    if (text.size() < blanked)
        text.append(blanked - text.size(), ' ');
    drawn_width_ = text.size();
    line_.assign(1, '\r');
    line_ += text;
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
