// The host board's stand-in bus, as the box simulator and the tests read it: the
// chip's register pointer across the messages of one transfer, and the log.
#include "i2c_adapter.h"
#include "temp_box_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;

// A newline at the end of the text adds no empty last line, so the expected logs list real entries
// only.
std::vector<std::string> Lines(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class I2cAdapterHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file is the chip: one byte per register, at the register's number. The last register
        // starts out non-zero, so the later write to it shows.
        std::string map(I2cStandInMapSize, '\0');
        map[0xFF] = '\x7E';
        box_.Write("/dev/i2c-1", map);
        ASSERT_EQ(adapter_.Open("/dev/i2c-1"), 0);
    }

    TempBoxRoot box_;
    I2cAdapter adapter_;
};

TEST_F(I2cAdapterHostTest, RegisterPointerAdvancesThroughEachTransfer)
{
    // The first byte sets the register pointer and the rest is data: 0xAA goes to 0x20 and 0xBB to
    // 0x21.
    uint8_t burst[] = {0x20, 0xAA, 0xBB};
    I2cMessage write = {0x08, 0, sizeof(burst), burst};
    ASSERT_EQ(adapter_.Transfer(&write, 1), 0);

    uint8_t reg = 0x20, got[2] = {0, 0};
    // The one-byte write only moves the pointer and leaves no log line. The read must share its
    // transfer, since a new transfer starts again at register 0.
    I2cMessage readBack[] = {{0x08, 0, 1, &reg}, {0x08, I2cMessageRead, 2, got}};
    ASSERT_EQ(adapter_.Transfer(readBack, 2), 0);
    EXPECT_EQ(got[0], 0xAA);
    EXPECT_EQ(got[1], 0xBB);

    // A read on its own starts at register 0; past the last register it wraps.
    uint8_t plain = 0xFF;
    // Register 0x22, where the last read stopped, holds 0 as well; it is the log line R 0x00 that
    // proves the restart.
    I2cMessage readOnly = {0x08, I2cMessageRead, 1, &plain};
    ASSERT_EQ(adapter_.Transfer(&readOnly, 1), 0);
    EXPECT_EQ(plain, 0x00);
    // 0x11 lands in 0xFF, the pointer wraps, and 0x22 lands in 0x00.
    uint8_t wrap[] = {0xFF, 0x11, 0x22};
    I2cMessage wrapping = {0x08, 0, sizeof(wrap), wrap};
    ASSERT_EQ(adapter_.Transfer(&wrapping, 1), 0);

    EXPECT_THAT(Lines(box_.Read("/dev/i2c-1.log")),
                ElementsAre("W 0x20 0xaa", "W 0x21 0xbb", "R 0x20 0xaa", "R 0x21 0xbb",
                            "R 0x00 0x00", "W 0xff 0x11", "W 0x00 0x22"));
    std::string map = box_.Read("/dev/i2c-1");
    ASSERT_EQ(map.size(), I2cStandInMapSize);
    EXPECT_EQ(map.substr(0x20, 2), "\xAA\xBB");
    EXPECT_EQ(map[0xFF], '\x11');
    EXPECT_EQ(map[0x00], '\x22');
}

TEST_F(I2cAdapterHostTest, RefusedTransfersStopAtTheirFirstMessage)
{
    // The value in got is a sentinel: it survives only if the read message is not carried out.
    uint8_t reg = 0x11, got = 0x5A;
    I2cMessage elsewhere[] = {{0x1A, 0, 1, &reg}, {0x1A, I2cMessageRead, 1, &got}};
    errno = 0;
    EXPECT_EQ(adapter_.Transfer(elsewhere, 2), -1);
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(got, 0x5A);

    // An empty map makes the chip's own address go unanswered too, like a chip without power.
    box_.Write("/dev/i2c-1", "");
    I2cMessage unpowered[] = {{0x08, 0, 1, &reg}, {0x08, I2cMessageRead, 1, &got}};
    EXPECT_EQ(adapter_.Transfer(unpowered, 2), -1);
    EXPECT_EQ(errno, ENXIO);
    // One line per transfer, for its first message; the reads after them were not tried.
    EXPECT_THAT(Lines(box_.Read("/dev/i2c-1.log")), ElementsAre("W 0x11 NAK", "W 0x11 NAK"));
}

TEST_F(I2cAdapterHostTest, ClosedOrMissingAdaptersFail)
{
    adapter_.Close();
    EXPECT_FALSE(adapter_.IsOpen());
    uint8_t bytes[2] = {0x11, 0x00};
    I2cMessage write = {0x08, 0, 2, bytes};
    EXPECT_EQ(adapter_.Transfer(&write, 1), -1);
    EXPECT_EQ(errno, EBADF);
    // No such file was put in the box root. The failed Open leaves the adapter closed.
    EXPECT_EQ(adapter_.Open("/dev/i2c-0"), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(adapter_.IsOpen());
}

} // namespace
