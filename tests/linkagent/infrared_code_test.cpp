// Infrared code texts and the bytes they become.
#include "infrared_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> Decode(const std::string &datagram)
{
    uint8_t out[INFRARED_CODE_MAX];
    int n = DecodeInfraredCode(reinterpret_cast<const uint8_t *>(datagram.data()),
                               (int)datagram.size(), out);
    return std::vector<uint8_t>(out, out + n);
}

TEST(InfraredCode, Texts)
{
    const struct {
        const char *name;
        std::string datagram;
        std::vector<uint8_t> code;
    } cases[] = {
        {"terminated", "A55A0102\n", {0xA5, 0x5A, 0x01, 0x02}},
        {"no terminator: the last pair is cut", "A55A0102", {0xA5, 0x5A, 0x01}},
        {"odd digit ignored", "A55\n", {0xA5}},
        {"line controls below index 2, no marks", "0A0D\n", {0x8A, 0x8D}},
        {"0x0A at 3 marks bit 1 of byte 8", "0000000A000000000000\n",
         {0, 0, 0, 0x8A, 0, 0, 0, 0, 0x02, 0}},
        {"0x0D at 9 marks bit 7 of byte 9 itself", "0000000000000000000D\n",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0x8D | 0x80}},
        {"lower case is not hexadecimal to the transmitter", "5a\n", {0x7A}},
        {"empty", "\n", {}},
        {"nothing", "", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Decode(c.datagram), c.code) << c.name;
}

TEST(InfraredCode, MarksAreMadeInPlaceAndTestedAsTheyStand)
{
    // Byte 8 is 0x08; the 0x0A at 3 marks its bit 1, making it 0x0A, which is then
    // marked itself (bit 7, and bit 6 of byte 8 for index 8).
    EXPECT_EQ(Decode("0000000A000000000800\n"),
              (std::vector<uint8_t>{0, 0, 0, 0x8A, 0, 0, 0, 0, 0xCA, 0}));
    // A code too short to include byte 8 keeps its marks out of what is sent.
    EXPECT_EQ(Decode("00000A\n"), (std::vector<uint8_t>{0, 0, 0x8A}));
}

TEST(InfraredCode, LongDatagramsAreCutToSixtyFourBytes)
{
    std::string text(100, '1');
    std::vector<uint8_t> code = Decode(text);
    EXPECT_EQ(code.size(), 31u);
    EXPECT_EQ(code, std::vector<uint8_t>(31, 0x11));
}

} // namespace
