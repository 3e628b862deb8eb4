// The progress bar takes signed 32-bit values: inputs of 2 GiB and more are scaled to fit, and the
// bar still runs from empty to full.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "column_convert.h"

namespace tessarin {
namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

struct SizeCase {
    const char* name;
    int64_t size;
};

class ProgressScaleTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ProgressScaleTest, StaysWithin32BitsAndRunsFromEmptyToFull) {
    const int64_t size = GetParam().size;
    const ProgressScale scale = ProgressScale::ForSize(size);
    ASSERT_GE(scale.maximum, 1);
    ASSERT_LE(int64_t{scale.maximum}, kInt32Max);
    // Scaled no more than needed: at least half of the bar's range is used.
    if (size > kInt32Max) {
        EXPECT_GT(int64_t{scale.maximum}, kInt32Max / 2);
    }

    EXPECT_EQ(scale.Position(0), 0);
    EXPECT_EQ(scale.Position(size), scale.maximum) << "the last line fills the bar";
    // Lines ended by a lone LF count 2 bytes of line end for 1: the count passes the size.
    std::vector<int64_t> past = {kInt64Max};
    if (size < kInt64Max / 2)
        past.insert(past.end(), {size + 1, size + size / 2});
    for (const int64_t count : past) {
        const int32_t position = scale.Position(count);
        EXPECT_EQ(position, scale.maximum) << count;
    }

    // A conversion in steps: never backwards, never above the maximum.
    const int64_t step = size / 1000 > 0 ? size / 1000 : 1;
    int32_t last = 0;
    for (int64_t count = 0; count <= size; count += step) {
        const int32_t position = scale.Position(count);
        ASSERT_GE(position, last) << count;
        ASSERT_GE(position, 0) << count;
        ASSERT_LE(position, scale.maximum) << count;
        last = position;
        if (count > kInt64Max - step)
            break;
    }
    if (size >= 2) {
        EXPECT_LT(scale.Position(size / 2), scale.maximum) << "half way is not a full bar";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressScaleTest,
                         ::testing::Values(SizeCase{"OneByte", 1}, SizeCase{"Small", 1234},
                                           SizeCase{"LargestUnscaled", kInt32Max},
                                           SizeCase{"TwoGiB", kInt32Max + 1},
                                           SizeCase{"TwoGiBAndOne", kInt32Max + 2},
                                           SizeCase{"FourGiB", int64_t{1} << 32},
                                           SizeCase{"ThreeGiBOddSize", 3 * (int64_t{1} << 30) + 7},
                                           SizeCase{"OneTiB", int64_t{1} << 40},
                                           SizeCase{"LargestFileSize", kInt64Max}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ProgressScale, SmallSizesAreNotScaled) {
    for (const int64_t size : {int64_t{1}, int64_t{100}, kInt32Max}) {
        const ProgressScale scale = ProgressScale::ForSize(size);
        EXPECT_EQ(int64_t{scale.maximum}, size);
        EXPECT_EQ(scale.Position(size / 2), static_cast<int32_t>(size / 2));
    }
}

TEST(ProgressScale, EmptyInputShowsAnEmptyBar) {
    // A range of 0 to 0 makes some bars show "busy": the empty input gets a range the bar shows
    // as empty, and no line ever moves it.
    const ProgressScale scale = ProgressScale::ForSize(0);
    EXPECT_GT(scale.maximum, 0);
    EXPECT_EQ(scale.Position(0), 0);
}

}  // namespace
}  // namespace tessarin
