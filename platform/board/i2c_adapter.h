// An I2C adapter of the box (/dev/i2c-N), as the kernel's i2c-dev interface offers
// it: open, bus time-out and retries, and combined transfers of several messages
// with one STOP at the end.
//
// On the box this is the kernel's device. On the host board the box path maps into
// the box root, where two files stand in for the bus with the one chip on it, the
// ES8156 DAC at 7-bit address 0x08:
//
//   dev/i2c-1       the DAC's register map, 256 bytes, one per register: a read
//                   gives the byte, a write stores it. A file shorter than that is
//                   a bus without the DAC (unpowered or not fitted): every transfer
//                   fails with ENXIO, as the kernel reports a missing acknowledge.
//                   Transfers to any other address fail the same way.
//   dev/i2c-1.log   a text log, created on opening, one line appended per bus
//                   operation:
//                     "TIMEOUT <n>"           time-out set, in units of 10 ms
//                     "RETRIES <n>"           retry count set
//                     "W 0x<reg> 0x<value>"   a register written
//                     "R 0x<reg> 0x<value>"   a register read
//                     "W 0x<reg> NAK"         a write or read message nobody
//                     "R 0x<reg> NAK"         acknowledged, which ends its transfer
//
// The chip's register pointer is set by the first byte of each write message and
// advances with every byte written or read after it, so a write of the register
// followed by a read in one transfer reads that register; a transfer starts with
// the pointer at 0.
#pragma once

#include <cstdint>

// The host stand-in: the register map's size, and what its log's path adds to the
// adapter's.
constexpr unsigned I2cStandInMapSize = 256;
constexpr char I2cStandInLogSuffix[] = ".log";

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
    bool IsOpen() const { return fds_.dev >= 0; }
    // The bus time-out in units of 10 ms (I2C_TIMEOUT) and the number of retries
    // of an unacknowledged address (I2C_RETRIES); 0, or -1 with errno set.
    int SetTimeout(int tenMs);
    int SetRetries(int count);
    // One combined transfer (I2C_RDWR); 0, or -1 with errno set.
    int Transfer(I2cMessage *msgs, unsigned count);

private:
    // The adapter's descriptors: the device's, and on the host board the
    // stand-in log's.
    struct {
        int dev = -1;
        int log = -1;
    } fds_;
};
