// The ES8156 DAC: register sequences for start-up, shut-down and the serial port.
#include "es8156.h"

#include "i2c_bus.h"

#include <cstdio>

namespace {

const unsigned char Es8156Address = 0x08;
const unsigned char RegChipId0 = 0xFE;
const unsigned char RegChipId1 = 0xFD;
// Serial port: word length in bits 4 to 6, other serial-port settings in 0 to 3.
const unsigned char RegSerialPort = 0x11;
const unsigned char SerialPortKeep = 0x0F;

struct RegValue {
    unsigned char reg;
    unsigned char value;
};

// The order counts: registers 0x00 and 0x02 are written more than once. The last entry leaves 0x31
// in the serial port register, which is the 16-bit word length with bit 0 set.
const RegValue StartUp[] = {
    {0x02, 0x84}, {0x00, 0x3C}, {0x00, 0x1C}, {0x02, 0x84}, {0x0A, 0x01}, {0x0B, 0x01},
    {0x0D, 0x14}, {0x01, 0xC1}, {0x18, 0x00}, {0x08, 0x3F}, {0x09, 0x02}, {0x00, 0x01},
    {0x22, 0x00}, {0x23, 0xCA}, {0x24, 0x00}, {0x25, 0x20}, {0x14, 0xB2}, {0x11, 0x31},
};

// Register 0x25 steps through 0x21, 0x01 and 0x87, so its entries cannot be merged into one.
const RegValue ShutDown[] = {
    {0x14, 0x00}, {0x19, 0x02}, {0x21, 0x1F}, {0x22, 0x02}, {0x25, 0x21}, {0x25, 0x01},
    {0x25, 0x87}, {0x18, 0x01}, {0x09, 0x02}, {0x09, 0x01}, {0x08, 0x00},
};

// Stops at the first failing write; the registers already written keep their new values, as
// nothing is rolled back.
template <size_t N>
int WriteSequence(const RegValue (&sequence)[N])
{
    for (const RegValue &step : sequence) {
        int ret = I2C_WriteByte(step.reg, step.value, Es8156Address);
        if (ret != 0)
            return ret;
    }
    return 0;
}

// The codes already stand in bits 4 to 6, ready to be combined with the kept low bits; 16 takes
// the default branch.
unsigned char WordLengthBits(int bits)
{
    switch (bits) {
    case 18:
        return 0x20;
    case 20:
        return 0x10;
    case 24:
        return 0x00;
    case 32:
        return 0x40;
    default:
        return 0x30;
    }
}

} // namespace

int ES8156_Init(void)
{
    // The result is not needed here: when the adapter did not open, the first read below returns
    // -1 and ends the start-up.
    I2C_Init(10, 5);
    unsigned char id = 0;
    // Both identification bytes are printed, not compared, but a chip that does not answer ends
    // the start-up before any register is written.
    int ret = I2C_ReadByte(RegChipId0, &id, Es8156Address);
    if (ret != 0)
        return ret;
    printf("ES8156 ID0:%x.\n", id);
    ret = I2C_ReadByte(RegChipId1, &id, Es8156Address);
    if (ret != 0)
        return ret;
    printf("ES8156 ID1:%x.\n", id);
    ret = WriteSequence(StartUp);
    if (ret != 0)
        return ret;
    puts("======================Init ES8156 success.========================");
    return 0;
}

int ES8156_Deinit(void)
{
    int ret = WriteSequence(ShutDown);
    if (ret != 0)
        return ret;
    // Closing comes last because each write of the sequence needs the open adapter.
    I2C_Deinit();
    puts("Deinit ES8156 success.");
    return 0;
}

int ES8156_SetBitWidth(int bits)
{
    unsigned char value = 0;
    int ret = I2C_ReadByte(RegSerialPort, &value, Es8156Address);
    if (ret != 0)
        return ret;
    printf("ES8156 reg 0x11 :%x.\n", value);
    // From 0x31, 24 bits gives 0x01 and 32 bits gives 0x41; bit 7 is cleared as well.
    value = (unsigned char)((value & SerialPortKeep) | WordLengthBits(bits));
    ret = I2C_WriteByte(RegSerialPort, value, Es8156Address);
    if (ret != 0)
        return ret;
    printf("Write val 0x%x\n", value);
    return 0;
}

int ES8156_SetFormatBit(int value)
{
    if (value != 0 && value != 1)
        return 0;
    unsigned char reg = 0;
    // Writing back after a failed read would put a made-up word length into the
    // register; the register is left as it is instead.
    if (I2C_ReadByte(RegSerialPort, &reg, Es8156Address) != 0)
        return 0;
    // Touches bit 0 alone, so the word length survives: 0 turns 0x31 into 0x30, and 1 turns it
    // back.
    reg = (unsigned char)(value == 1 ? reg | 0x01 : reg & ~0x01);
    I2C_WriteByte(RegSerialPort, reg, Es8156Address);
    return 0;
}
