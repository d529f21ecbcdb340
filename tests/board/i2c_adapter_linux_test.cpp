// The box's I2C adapter class on a device that is no I2C adapter: the kernel
// refuses each request, and the class passes the refusal on.
#include "i2c_adapter.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(I2cAdapterLinuxTest, RequestsTheKernelRefusesFailWithItsError)
{
    I2cAdapter adapter;
    EXPECT_EQ(adapter.Open("/nonexistent/i2c-1"), -1);
    EXPECT_EQ(errno, ENOENT);
    ASSERT_EQ(adapter.Open("/dev/null"), 0);
    EXPECT_TRUE(adapter.IsOpen());

    errno = 0;
    EXPECT_EQ(adapter.SetTimeout(10), -1);
    EXPECT_EQ(errno, ENOTTY);
    errno = 0;
    EXPECT_EQ(adapter.SetRetries(5), -1);
    EXPECT_EQ(errno, ENOTTY);
    uint8_t bytes[2] = {0x11, 0x31};
    I2cMessage write = {0x08, 0, 2, bytes};
    errno = 0;
    EXPECT_EQ(adapter.Transfer(&write, 1), -1);
    EXPECT_EQ(errno, ENOTTY);

    adapter.Close();
    EXPECT_FALSE(adapter.IsOpen());
}

} // namespace
