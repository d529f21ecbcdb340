// The control message as receivers see it, byte for byte.
#include "control_message.h"

#include "msg_seq.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Messages are built with PackMessage and compared as raw bytes, cut to the size
// ControlMessageSize reports. The sequence counter is shared by the whole process, so the tests
// read its current value before packing and derive the expected bytes from that instead of
// assuming a start value.
std::vector<uint8_t> Bytes(const ControlMessage &m)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&m);
    return std::vector<uint8_t>(p, p + ControlMessageSize(m));
}

const uint8_t kBoxAddress[6] = {192, 168, 1, 20, 0x07, 0xE6};

TEST(ControlMessage, BootNoticeThenHeartbeatOfARunningBox)
{
    uint16_t seq = MsgSeqCurrent();
    StatusPayload payload = MakeStatusPayload(kBoxAddress, 150, 0x00DD);
    ControlMessage boot, beat;
    ASSERT_EQ(PackMessage(MSG_BOOT, &payload, sizeof(payload), &boot), 0);
    ASSERT_EQ(PackMessage(MSG_HEARTBEAT, &payload, sizeof(payload), &beat), 0);
    // The current counter value is the number the next pack takes. The casts also cover the wrap:
    // after 0xFFFF the second message is expected to carry 0 in both bytes.
    uint8_t s0 = uint8_t(seq), s1 = uint8_t(seq >> 8);
    uint8_t t0 = uint8_t(seq + 1), t1 = uint8_t((seq + 1) >> 8);
    // Eight header bytes come before nine of payload. Byte 1 holds the payload length, bytes 5 and
    // 6 the sequence with the low byte first, and byte 7 the type. The payload is the six address
    // bytes, the mode (150 is 0x96) and the status, high byte first.
    EXPECT_EQ(Bytes(boot), (std::vector<uint8_t>{0x01, 0x09, 0x00, 0x00, 0x00, s0, s1, 0x02, 0xC0,
                                                 0xA8, 0x01, 0x14, 0x07, 0xE6, 0x96, 0x00, 0xDD}));
    EXPECT_EQ(Bytes(beat), (std::vector<uint8_t>{0x01, 0x09, 0x00, 0x00, 0x00, t0, t1, 0x01, 0xC0,
                                                 0xA8, 0x01, 0x14, 0x07, 0xE6, 0x96, 0x00, 0xDD}));
}

TEST(ControlMessage, ModeAndStatusFields)
{
    // 0x1234 has two different non-zero halves, so swapped status bytes would show.
    const struct {
        int mode;
        uint16_t status;
        uint8_t modeByte, high, low;
    } cases[] = {{200, 0x00DE, 0xC8, 0x00, 0xDE}, {150, 0x0001, 0x96, 0x00, 0x01},
                 {150, 0x1234, 0x96, 0x12, 0x34}};
    for (const auto &c : cases) {
        StatusPayload p = MakeStatusPayload(kBoxAddress, c.mode, c.status);
        ControlMessage m;
        ASSERT_EQ(PackMessage(MSG_HEARTBEAT, &p, sizeof(p), &m), 0);
        std::vector<uint8_t> b = Bytes(m);
        // The size must be certain before bytes 14 to 16 are indexed.
        ASSERT_EQ(b.size(), 17u);
        EXPECT_EQ(b[14], c.modeByte);
        EXPECT_EQ(b[15], c.high);
        EXPECT_EQ(b[16], c.low);
    }
}

TEST(ControlMessage, SequenceIsTakenForEveryPackAndLengthFollowsThePayload)
{
    uint16_t seq = MsgSeqCurrent();
    ControlMessage m;
    const uint8_t three[3] = {7, 8, 9};
    ASSERT_EQ(PackMessage(16, three, sizeof(three), &m), 0);
    EXPECT_EQ(Bytes(m), (std::vector<uint8_t>{1, 3, 0, 0, 0, uint8_t(seq), uint8_t(seq >> 8), 16,
                                              7, 8, 9}));
    // A null payload is accepted with length 0 and leaves just the eight header bytes.
    ASSERT_EQ(PackMessage(4, nullptr, 0, &m), 0);
    EXPECT_EQ(ControlMessageSize(m), 8);
    EXPECT_EQ(MsgSeqCurrent(), uint16_t(seq + 2));
    // Too long for the message: refused, and no number is used up.
    uint8_t big[CONTROL_PAYLOAD_MAX + 1] = {};
    EXPECT_EQ(PackMessage(1, big, sizeof(big), &m), -1);
    EXPECT_EQ(MsgSeqCurrent(), uint16_t(seq + 2));
}

} // namespace
