// An I2C adapter of the box (/dev/i2c-N), as the kernel's i2c-dev interface offers
// it: open, bus time-out and retries, and combined transfers of several messages
// with one STOP at the end.
//
// On the box this is the kernel's device. On the host board the box path maps into
// the box root, where dev/i2c-1 stands in for the bus with the one chip on it, the
// ES8156 DAC at 7-bit address 0x08. The stand-in is a regular file:
//
//   bytes 0 to 255   the DAC's register map, one byte per register; a read gives
//                    the byte, a write stores it
//   after byte 255   a text log, one line appended per bus operation:
//                      "TIMEOUT <n>"            time-out set, in units of 10 ms
//                      "RETRIES <n>"            retry count set
//                      "W 0x<reg> 0x<value>"    a register written
//                      "R 0x<reg> 0x<value>"    a register read
//                      "W 0x<reg> NAK" and "R 0x<reg> NAK"
//                                               an access the bus refused
//
// A file shorter than 256 bytes is a bus without the DAC (unpowered or not fitted):
// every transfer fails with ENXIO, as the kernel reports a missing acknowledge, and
// is logged as refused. Transfers to any other address fail the same way. The
// register pointer of the chip is set by the first byte of every write message and
// advances with each byte written or read, so a write of the register followed by
// a read in one transfer reads that register.
#pragma once

#include <cstdint>

// The register map's size in the host stand-in; the log starts behind it.
constexpr unsigned I2cStandInMapSize = 256;

// One message of a combined transfer, as the kernel's struct i2c_msg.
struct I2cMessage {
    uint16_t addr;  // 7-bit address
    uint16_t flags; // I2cMessageRead or 0
    uint16_t len;
    uint8_t *buf;
};
// Matches the kernel's I2C_M_RD.
constexpr uint16_t I2cMessageRead = 0x0001;

class I2cAdapter {
public:
    I2cAdapter() = default;
    ~I2cAdapter() { Close(); }
    I2cAdapter(const I2cAdapter &) = delete;
    I2cAdapter &operator=(const I2cAdapter &) = delete;

    // Opens the adapter at a box path for reading and writing; 0, or -1 with errno
    // set. An open adapter is closed first.
    int Open(const char *boxPath);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // The bus time-out in units of 10 ms (I2C_TIMEOUT) and the number of retries
    // of an unacknowledged address (I2C_RETRIES); 0, or -1 with errno set.
    int SetTimeout(int tenMs);
    int SetRetries(int count);
    // One combined transfer (I2C_RDWR); 0, or -1 with errno set.
    int Transfer(I2cMessage *msgs, unsigned count);

private:
    int fd_ = -1;
};
