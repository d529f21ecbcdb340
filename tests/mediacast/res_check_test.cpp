// The HDMI sizes the live chain takes, those the bridge knows but the box does
// not stream, and the rest.
#include "res_check.h"

#include <gtest/gtest.h>

namespace {

struct ResCase {
    uint16_t width;
    uint16_t height;
    int want;
};

TEST(MediacastCheckRes, SortsSizes)
{
    const ResCase cases[] = {
        {1920, 1080, 0}, {1920, 540, 0}, {1680, 1050, 0}, {1600, 900, 0}, {1440, 900, 0},
        {1400, 1050, 0}, {1360, 768, 0}, {1280, 720, 0},  {1280, 800, 0}, {1280, 1024, 0},
        {1024, 768, 0},  {720, 480, 0},
        {0, 1080, -1},   {1920, 0, -1},  {0, 0, -1},      {1440, 576, -1}, {800, 600, -1},
        {720, 576, -1},  {640, 480, -1},
        {1024, 600, -2}, {1080, 1920, -2}, {3840, 2160, -2}, {720, 1280, -2}, {1, 1, -2},
    };
    for (const ResCase &c : cases)
        EXPECT_EQ(MediacastCheckRes(c.width, c.height), c.want) << c.width << "x" << c.height;
}

} // namespace
