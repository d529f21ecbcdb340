// The DAC driver against the box root's stand-in bus: what reaches the chip is read
// back from the bus log, byte for byte.
#include "es8156.h"
#include "i2c_adapter.h"
#include "i2c_bus.h"
#include "temp_box_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

typedef std::vector<std::string> Lines;

// Register and value of each write of a start, in bus order. Registers written more than once stay
// listed each time, since the log is compared line by line.
const Lines StartUpWrites = {
    "W 0x02 0x84", "W 0x00 0x3c", "W 0x00 0x1c", "W 0x02 0x84", "W 0x0a 0x01", "W 0x0b 0x01",
    "W 0x0d 0x14", "W 0x01 0xc1", "W 0x18 0x00", "W 0x08 0x3f", "W 0x09 0x02", "W 0x00 0x01",
    "W 0x22 0x00", "W 0x23 0xca", "W 0x24 0x00", "W 0x25 0x20", "W 0x14 0xb2", "W 0x11 0x31",
};
// Register 0x25 takes three values in a row here, so the order is part of what is checked.
const Lines ShutDownWrites = {
    "W 0x14 0x00", "W 0x19 0x02", "W 0x21 0x1f", "W 0x22 0x02", "W 0x25 0x21", "W 0x25 0x01",
    "W 0x25 0x87", "W 0x18 0x01", "W 0x09 0x02", "W 0x09 0x01", "W 0x08 0x00",
};

Lines Concat(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines &part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The bus is a plain file in the box root, its bytes being the chip's registers, with a log file
// beside it. A test puts the map in place, calls the driver and compares the log. Every test has
// its own box root.
class Es8156Test : public ::testing::Test {
protected:
    // The driver keeps the adapter open between calls, so without this an open adapter would carry
    // over into the next test. It also runs after tests that closed the adapter or never opened
    // it.
    void TearDown() override { I2C_Deinit(); }

    // The bus with the DAC on it: its identification, and the serial port holding
    // serialPort.
    void FitDac(unsigned char serialPort = 0x00)
    {
        // The index in the map is the register number; registers not set here read as zero.
        std::string map(I2cStandInMapSize, '\0');
        map[0xFE] = '\x81';
        map[0xFD] = '\x55';
        map[0x11] = (char)serialPort;
        box_.Write("/dev/i2c-1", map);
    }
    // The bus without the DAC: the stand-in holds no register map.
    void RemoveDac() { box_.Write("/dev/i2c-1", ""); }


    std::string Map() { return box_.Read("/dev/i2c-1"); }
    Lines Log()
    {
        std::istringstream log(box_.Read("/dev/i2c-1.log"));
        Lines lines;
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }
    // Used after opening the adapter, so that the TIMEOUT and RETRIES lines do not appear in the
    // expected log.
    void ClearLog() { box_.Write("/dev/i2c-1.log", ""); }

    TempBoxRoot box_;
};

TEST_F(Es8156Test, StartUpReadsTheIdentificationAndProgramsTheTable)
{
    FitDac();
    CaptureStdout();
    EXPECT_EQ(ES8156_Init(), 0);
    std::string console = GetCapturedStdout();
    EXPECT_EQ(console, "ES8156 ID0:81.\nES8156 ID1:55.\n"
                       "======================Init ES8156 success.========================\n");
    EXPECT_THAT(Log(), ElementsAreArray(Concat({{"TIMEOUT 10", "RETRIES 5", "R 0xfe 0x81",
                                                 "R 0xfd 0x55"},
                                                StartUpWrites})));
    // Later writes of a register win: 0x00 ends at 0x01, 0x02 at 0x84.
    std::string map = Map();
    EXPECT_EQ(map[0x00], '\x01');
    EXPECT_EQ(map[0x02], '\x84');
    EXPECT_EQ(map[0x11], '\x31');
}

TEST_F(Es8156Test, ShutDownProgramsItsTableAndClosesTheAdapter)
{
    FitDac();
    CaptureStdout();
    ASSERT_EQ(ES8156_Init(), 0);
    GetCapturedStdout();
    ClearLog();

    CaptureStdout();
    EXPECT_EQ(ES8156_Deinit(), 0);
    EXPECT_EQ(GetCapturedStdout(), "Deinit ES8156 success.\n");
    EXPECT_THAT(Log(), ElementsAreArray(ShutDownWrites));

    CaptureStdout();
    // After the shutdown the write is refused before it reaches the bus, so the log below is the
    // same as before.
    EXPECT_EQ(I2C_WriteByte(0x11, 0x31, 0x08), -1);
    EXPECT_EQ(GetCapturedStdout(), "ES7210 hasn't been call I2C_Init.\n");
    EXPECT_THAT(Log(), ElementsAreArray(ShutDownWrites));
}

TEST_F(Es8156Test, AccessesBeforeAnyStartAreRefused)
{
    // A value no refused read may change; the check below would show a stray store.
    FitDac();
    unsigned char value = 0xAA;
    CaptureStdout();
    EXPECT_EQ(I2C_WriteByte(0x11, 0x31, 0x08), -1);
    EXPECT_EQ(I2C_ReadByte(0x11, &value, 0x08), -1);
    EXPECT_EQ(ES8156_Deinit(), -1);
    EXPECT_EQ(GetCapturedStdout(), "ES7210 hasn't been call I2C_Init.\n"
                                   "ES7210 hasn't been call I2C_Init.\n"
                                   "ES7210 hasn't been call I2C_Init.\n");
    EXPECT_EQ(value, 0xAA);
    // The DAC is fitted, so a missing log shows that the calls stopped before the bus and not at
    // an absent chip.
    EXPECT_FALSE(box_.Exists("/dev/i2c-1.log"));
}

TEST_F(Es8156Test, SecondStartReusesTheOpenAdapterAndProgramsAgain)
{
    FitDac();
    CaptureStdout();
    ASSERT_EQ(ES8156_Init(), 0);
    ASSERT_EQ(ES8156_Init(), 0);
    GetCapturedStdout();
    // TIMEOUT and RETRIES appear only once because they belong to opening the adapter. The
    // identification and the table are repeated by each start.
    EXPECT_THAT(Log(), ElementsAreArray(Concat({{"TIMEOUT 10", "RETRIES 5", "R 0xfe 0x81",
                                                 "R 0xfd 0x55"},
                                                StartUpWrites,
                                                {"R 0xfe 0x81", "R 0xfd 0x55"},
                                                StartUpWrites})));
}

TEST_F(Es8156Test, StartAndShutDownRepeat)
{
    FitDac();
    CaptureStdout();
    for (int i = 0; i < 3; i++) {
        ASSERT_EQ(ES8156_Init(), 0);
        ASSERT_EQ(ES8156_Deinit(), 0);
    }
    GetCapturedStdout();
    // The shutdown closes the adapter, so each round opens it again and the two settings return in
    // the log, unlike in a second start without a shutdown.
    Lines once = Concat({{"TIMEOUT 10", "RETRIES 5", "R 0xfe 0x81", "R 0xfd 0x55"},
                         StartUpWrites, ShutDownWrites});
    EXPECT_THAT(Log(), ElementsAreArray(Concat({once, once, once})));
}

TEST_F(Es8156Test, WordLengthReplacesBitsFourToSixOnly)
{
    // The word length is a code in bits 4 to 6: 0 for 24 bits, 1 for 20, 2 for 18, 3 for 16 and 4
    // for 32. From 0x31, 20 bits gives 0x11 and 32 bits gives 0x41. Lengths without a code, here 8
    // and 0, are written as 16 bits, so 0x0A becomes 0x3A.
    struct {
        unsigned char before;
        int bits;
        unsigned char after;
    } cases[] = {
        {0x31, 24, 0x01}, {0x31, 16, 0x31}, {0x31, 20, 0x11}, {0x31, 18, 0x21},
        {0x31, 32, 0x41}, {0x31, 8, 0x31},  {0x0A, 0, 0x3A},  {0xCF, 24, 0x0F},
    };
    for (auto &c : cases) {
        FitDac(c.before);
        // Opens the adapter directly, because a full start would write 0x31 to register 0x11 and
        // replace the value under test.
        ASSERT_EQ(I2C_Init(10, 5), 0);
        ClearLog();
        char reg[8], write[8];
        // The log pads to two digits while the console text does not: 0x0A is "0a" in the log and
        // "a" on the console.
        snprintf(reg, sizeof(reg), "%02x", c.before);
        snprintf(write, sizeof(write), "%02x", c.after);
        CaptureStdout();
        EXPECT_EQ(ES8156_SetBitWidth(c.bits), 0) << c.bits;
        char console[64];
        snprintf(console, sizeof(console), "ES8156 reg 0x11 :%x.\nWrite val 0x%x\n", c.before,
                 c.after);
        EXPECT_EQ(GetCapturedStdout(), console) << c.bits;
        EXPECT_THAT(Log(), ElementsAre(std::string("R 0x11 0x") + reg,
                                       std::string("W 0x11 0x") + write))
            << c.bits;
        // Closes the adapter so that the next case opens the bus again on its own map.
        I2C_Deinit();
    }
}

TEST_F(Es8156Test, FormatBitSetsOrClearsBitZeroOnly)
{
    // The register is read and written back even when the bit already has the wanted value. Values
    // other than 0 and 1 return 0 as well, but cause no bus access at all.
    struct {
        unsigned char before;
        int value;
        Lines log;
    } cases[] = {
        {0x30, 1, {"R 0x11 0x30", "W 0x11 0x31"}},
        {0x31, 1, {"R 0x11 0x31", "W 0x11 0x31"}},
        {0x31, 0, {"R 0x11 0x31", "W 0x11 0x30"}},
        {0xFF, 0, {"R 0x11 0xff", "W 0x11 0xfe"}},
        {0x30, 5, {}},
        {0x30, -1, {}},
    };
    for (auto &c : cases) {
        FitDac(c.before);
        ASSERT_EQ(I2C_Init(10, 5), 0);
        ClearLog();
        EXPECT_EQ(ES8156_SetFormatBit(c.value), 0) << c.value;
        // The cast makes a failure message show the register as a number; an unsigned char would
        // be printed as a character.
        EXPECT_THAT(Log(), ElementsAreArray(c.log)) << (int)c.before << " " << c.value;
        I2C_Deinit();
    }
}

TEST_F(Es8156Test, MissingDacEndsEachSequenceAtItsFirstAccess)
{
    RemoveDac();
    CaptureStdout();
    EXPECT_EQ(ES8156_Init(), -1);
    EXPECT_EQ(GetCapturedStdout(), "Failed to read byte from ES7210: No such device or address.\n");
    // A register read first writes the register number to the chip, so an unanswered read is
    // logged as a write with NAK. No second identification read and no table write follows.
    EXPECT_THAT(Log(), ElementsAre("TIMEOUT 10", "RETRIES 5", "W 0xfe NAK"));

    ClearLog();
    CaptureStdout();
    // The shutdown stops at 0x14, the first entry of its table, and returns before it closes the
    // adapter.
    EXPECT_EQ(ES8156_Deinit(), -1);
    // The adapter stays open: the next write reaches the bus and fails there.
    EXPECT_EQ(I2C_WriteByte(0x25, 0x01, 0x08), -1);
    EXPECT_EQ(GetCapturedStdout(), "Failed to write byte to ES7210: No such device or address.\n"
                                   "Failed to write byte to ES7210: No such device or address.\n");
    EXPECT_THAT(Log(), ElementsAre("W 0x14 NAK", "W 0x25 NAK"));

    ClearLog();
    CaptureStdout();
    EXPECT_EQ(ES8156_SetBitWidth(24), -1);
    // A format bit that cannot be read is not written from a guess.
    EXPECT_EQ(ES8156_SetFormatBit(1), 0);
    GetCapturedStdout();
    // Both entries come from the reads of register 0x11; no write of a value follows either of
    // them.
    EXPECT_THAT(Log(), ElementsAre("W 0x11 NAK", "W 0x11 NAK"));
}

TEST_F(Es8156Test, MissingAdapterIsReportedAndNothingIsOpened)
{
    // No map was put in place, so the device file does not exist and opening it fails.
    CaptureStdout();
    EXPECT_EQ(I2C_Init(10, 5), -1);
    EXPECT_EQ(ES8156_Init(), -1);
    // The first line belongs to I2C_Init. The other two come from ES8156_Init, which goes on after
    // the failed open and ends at its first register access.
    EXPECT_EQ(GetCapturedStdout(), "Error: No such file or directory\n"
                                   "Error: No such file or directory\n"
                                   "ES7210 hasn't been call I2C_Init.\n");
    EXPECT_FALSE(box_.Exists("/dev/i2c-1"));
}

TEST_F(Es8156Test, ReadsNeedADestination)
{
    FitDac();
    ASSERT_EQ(I2C_Init(10, 5), 0);
    ClearLog();
    CaptureStdout();
    // The adapter is open and the DAC answers, so only the null destination can cause the refusal,
    // and it comes before any bus access.
    EXPECT_EQ(I2C_ReadByte(0x11, nullptr, 0x08), -1);
    EXPECT_EQ(GetCapturedStdout(), "val param is NULL.\n");
    EXPECT_THAT(Log(), IsEmpty());
}

TEST_F(Es8156Test, OtherAddressesAreNotAcknowledged)
{
    FitDac(0x31);
    ASSERT_EQ(I2C_Init(10, 5), 0);
    ClearLog();
    unsigned char value = 0xAA;
    CaptureStdout();
    EXPECT_EQ(I2C_ReadByte(0x11, &value, 0x40), -1);
    EXPECT_EQ(I2C_WriteByte(0x11, 0x00, 0x40), -1);
    GetCapturedStdout();
    EXPECT_EQ(value, 0xAA);
    // The same read at the right address works after two unanswered accesses and still finds 0x31,
    // so the write to 0x40 changed nothing.
    EXPECT_EQ(I2C_ReadByte(0x11, &value, 0x08), 0);
    EXPECT_EQ(value, 0x31);
    EXPECT_THAT(Log(), ElementsAre("W 0x11 NAK", "W 0x11 NAK", "R 0x11 0x31"));
}

} // namespace
