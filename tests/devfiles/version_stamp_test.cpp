/*
 * Checks the two steps of stamping a program version into the device config: VersionCode takes two
 * hex digits from a program's version text, and StampVersion writes such digits behind a marker
 * letter in the file. The file is compared as a whole, so a change outside the slot is noticed.
 */
#include "version_stamp.h"

#include "box_root.h"

namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

const char kConfig[] = "customer/device_config.ini";

class StampVersionTest : public BoxRootTest {};

TEST(VersionCodeTest, TakesTheLastTwoHexDigitsOfEachProgram)
{
    // Two digits and the terminating zero.
    char code[3] = "";
    EXPECT_EQ(VersionCode("SDK_004_0311_APP_QX_0A", "SDK_004_0311_APP_QX_%02X", code), 0);
    EXPECT_STREQ(code, "0A");
    EXPECT_EQ(VersionCode("LINKAGENT_08", "LINKAGENT_%02X", code), 0);
    EXPECT_STREQ(code, "08");
    EXPECT_EQ(VersionCode("LINKAGENT_0a", "LINKAGENT_%02X", code), 0);
    // The digits are read as a number and printed again, so lower case comes out as upper case.
    EXPECT_STREQ(code, "0A");
    EXPECT_EQ(VersionCode("OTHER_08", "LINKAGENT_%02X", code), -1);
}

TEST_F(StampVersionTest, BothProgramsStampTheirSlotsAndNothingElse)
{
    const std::string before =
        "{\n\t\"version\":\t\"V1.0_H00_A00\",\n\t\"netinfo\":\t{\n\t\t\"ip\":\t\"1.2.3.4\"\n\t}\n}";
    // The expected text is made from the original by replacing the two slots, so everything else
    // must stay equal.
    std::string after = before;
    after.replace(after.find("H00"), 3, "H0A");
    after.replace(after.find("A00"), 3, "A08");
    Write(kConfig, before);

    CaptureStdout();
    EXPECT_EQ(StampVersion('H', "0A"), 0);
    EXPECT_EQ(StampVersion('A', "08"), 0);
    EXPECT_EQ(GetCapturedStdout(), "fgetc H\nfgetc A\n");
    EXPECT_EQ(Read(kConfig), after);
}

TEST_F(StampVersionTest, ScanRules)
{
    // The scan looks for '_' and takes the next character as a possible marker. In "V1__H00" the
    // second '_' is used up that way, so H is never tested and the closing brace ends the scan. In
    // "V1_}_H00" the brace is used up instead, and the scan reaches H. Finding no marker still
    // returns 0.
    struct Case {
        const char *name;
        std::string before;
        char marker;
        std::string after;
        const char *printed;
    } cases[] = {
        {"a brace before the version ends the scan",
         "{\"netinfo\":{\"ip\":\"1\"},\"version\":\"V1.0_H00_A00\"}", 'H',
         "{\"netinfo\":{\"ip\":\"1\"},\"version\":\"V1.0_H00_A00\"}", "fgetc end\n"},
        {"the character after '_' is consumed", "{\"version\":\"V1__H00\"}", 'H',
         "{\"version\":\"V1__H00\"}", "fgetc end\n"},
        {"a brace right after '_' is not tested", "{\"version\":\"V1_}_H00\"}", 'H',
         "{\"version\":\"V1_}_H0A\"}", "fgetc H\n"},
        {"the first marker wins", "{\"version\":\"_H00_H00\"}", 'H',
         "{\"version\":\"_H0A_H00\"}", "fgetc H\n"},
        {"no marker and no brace", "V1.0_X00", 'H', "V1.0_X00", ""},
        {"'_' as the last character", "V1.0_", 'H', "V1.0_", ""},
        {"a marker at the end grows the file", "V1.0_H0", 'H', "V1.0_H0A", "fgetc H\n"},
    };
    for (const Case &c : cases) {
        Write(kConfig, c.before);
        CaptureStdout();
        EXPECT_EQ(StampVersion(c.marker, "0A"), 0) << c.name;
        EXPECT_EQ(GetCapturedStdout(), c.printed) << c.name;
        EXPECT_EQ(Read(kConfig), c.after) << c.name;
    }
}

TEST_F(StampVersionTest, MissingFileIsReportedAndNotCreated)
{
    CaptureStdout();
    EXPECT_EQ(StampVersion('A', "08"), -1);
    EXPECT_EQ(GetCapturedStdout(), "open /customer/device_config.ini is failed!!!\n");
    // The file must be opened in a mode that does not create it.
    EXPECT_FALSE(Exists(kConfig));
}

} // namespace
