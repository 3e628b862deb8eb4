/*
 * Checks ProgressText, the one-line progress text built from the bytes shown, the total size, the
 * rate and the terminal width. With a width of 0 the text keeps its full bar and trailing spaces.
 * Within a width the bar narrows, then goes, then the rate goes, then the text is cut, and it
 * always stays shorter than the width. A size of 0 gives only the count and the rate.
 */
#include "progress.h"

#include <gtest/gtest.h>

#include <string>

namespace tessarin::cli {
namespace {

// shown and size are in bytes and rate in bytes per second; a columns value of 0 stands for a
// standard error that is not a terminal.
struct TextCase {
    const char* name;
    int64_t shown, size;
    double rate;
    size_t columns;
    std::string text;
};

class ProgressTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(ProgressTextTest, FitsTheTerminal) {
    const TextCase& c = GetParam();
    const std::string text = ProgressText(c.shown, c.size, c.rate, c.columns);
    EXPECT_EQ(text, c.text);
    // A text as wide as the terminal would make the next CR start on a new row.
    if (c.columns > 0) {
        EXPECT_LT(text.size(), c.columns);
    }
}

// As the width shrinks, the bar goes from 24 slots (no terminal, or 80 columns) to 14 at 50
// columns, to 5 at 43, and to none at 42. One column leaves only the empty text, since the text
// must be shorter than the width.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgressTextTest,
    ::testing::Values(
        // Standard error no terminal (--progress into a file): as it always was.
        TextCase{"NoTerminalFullBar", 512, 1024, 1024, 0,
                 "[############            ]  50%  512 B / 1.0 KiB  1.0 KiB/s   "},
        TextCase{"NoTerminalPipe", 1010101, 0, 2097152, 0, "986.4 KiB  2.0 MiB/s   "},
        TextCase{"WideTerminalFullBar", 512, 1024, 1024, 80,
                 "[############            ]  50%  512 B / 1.0 KiB  1.0 KiB/s"},
        TextCase{"NarrowerBar", 512, 1024, 1024, 50,
                 "[#######       ]  50%  512 B / 1.0 KiB  1.0 KiB/s"},
        TextCase{"NarrowestBar", 1024, 1024, 1024, 43,
                 "[#####] 100%  1.0 KiB / 1.0 KiB  1.0 KiB/s"},
        TextCase{"TooNarrowForTheNarrowestBar", 1024, 1024, 1024, 42,
                 "100%  1.0 KiB / 1.0 KiB  1.0 KiB/s"},
        TextCase{"NoRoomForABar", 512, 1024, 1024, 40, " 50%  512 B / 1.0 KiB  1.0 KiB/s"},
        TextCase{"NoRoomForTheRate", 512, 1024, 1024, 30, " 50%  512 B / 1.0 KiB"},
        TextCase{"CutToTheTerminal", 512, 1024, 1024, 12, " 50%  512 B"},
        TextCase{"PipeInANarrowTerminal", 1010101, 0, 2097152, 40, "986.4 KiB  2.0 MiB/s"},
        TextCase{"OneColumn", 1, 2, 1, 1, ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tessarin::cli
