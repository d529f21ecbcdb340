// The control message as receivers see it, byte for byte.
#include "control_message.h"

#include "msg_seq.h"

#include <gtest/gtest.h>

#include <cstring>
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

// What a listener on the LAN takes for a message: the box's own bytes read back
// field by field, and datagrams of other shapes refused.
TEST(ControlMessage, AReceivedDatagramIsReadBackOrRefused)
{
    const std::vector<uint8_t> boot = {0x01, 0x09, 0x00, 0x00, 0x00, 0x05, 0x01, 0x02, 0xC0,
                                       0xA8, 0x01, 0x14, 0x07, 0xE6, 0xC8, 0x00, 0xDE};
    ControlMessage m;
    ASSERT_EQ(UnpackMessage(boot.data(), boot.size(), &m), 0);
    EXPECT_EQ(m.header.type, MSG_BOOT);
    EXPECT_EQ(m.header.sequence[0] | m.header.sequence[1] << 8, 0x0105);
    EXPECT_EQ(ControlPayloadLength(m), sizeof(StatusPayload));
    StatusPayload p;
    memcpy(&p, m.payload, sizeof(p));
    EXPECT_EQ(std::vector<uint8_t>(p.address, p.address + 4), (std::vector<uint8_t>{192, 168, 1, 20}));
    EXPECT_EQ(p.networkMode, 200);
    EXPECT_EQ(p.status[0] << 8 | p.status[1], 0x00DE);

    auto with = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> b = boot;
        b[at] = value;
        return b;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> bytes;
    } refused[] = {
        {"another marker", with(0, 0x02)},
        {"a length beyond the datagram", with(1, 0x0A)},
        {"a length short of the datagram", with(1, 0x08)},
        {"a length in the high byte", with(2, 0x01)},
        {"a header cut short", std::vector<uint8_t>(boot.begin(), boot.begin() + 7)},
        {"more than the message holds", [&] { auto b = boot; b.push_back(0); b[1] = 10; return b; }()},
    };
    for (const auto &c : refused)
        EXPECT_EQ(UnpackMessage(c.bytes.data(), c.bytes.size(), &m), -1) << c.what;
    // A message without payload is a message too.
    const uint8_t bare[8] = {1, 0, 0, 0, 0, 0, 0, 4};
    EXPECT_EQ(UnpackMessage(bare, sizeof(bare), &m), 0);
    EXPECT_EQ(m.header.type, 4);
}

} // namespace
