/*
 * Checks how Sys loads an INI file and reads integers, unsigned integers and strings from it,
 * including what it prints and when it ends the process. The fixture writes a small description
 * into a temporary box root and loads it before each test, then frees it afterwards. The loaded
 * description is state shared through Sys's static functions, so a test that frees or reloads it
 * changes what later reads see. Output is captured around the calls, because a lookup's message is
 * checked as closely as its value.
 */
#include "sys.h"
#include "temp_box_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

const char PipelineIni[] = "[VENC0]\n"
                           "Stream_W = 0x20\n"
                           "STREAM_H = 010\n"
                           "GOP = 30\n"
                           "MINUS = -1\n"
                           "ALL_ONES = 0xFFFFFFFF\n"
                           "NAME = \"Main stream\"\n"
                           "EMPTY = ''\n";

// The pipeline description lives in a box root of its own, as on the box.
class SysIniTest : public ::testing::Test {
protected:
    // The file has to be written before it is loaded; LoadIni gets the path as the box sees it,
    // and the error texts below show it resolved under the box root.
    void SetUp() override
    {
        WriteIni(PipelineIni);
        ASSERT_EQ(Sys::LoadIni("/config/pipe.ini"), 0);
    }
    // Also runs after the test that has already freed the description, so freeing twice has to be
    // harmless.
    void TearDown() override { Sys::FreeIni(); }
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // following LoadIni reads it.
    void WriteIni(const char *text) { std::ofstream(box_.Path("/config/pipe.ini")) << text; }
    TempBoxRoot box_;
};

// The accessor's source line is not the test's business.
testing::Matcher<std::string> SaysMissing(const char *accessor, const char *section,
                                          const char *key)
{
    // MatchesRegex must match the whole output, so extra text or a second message fails too. The
    // colour codes' brackets are escaped, and only the line number is left open.
    return testing::MatchesRegex(std::string("\33\\[1;31m\\[KES_ERR\\]\\[") + accessor +
                                 "\\]\\[[0-9]+\\]Get SECTION: " + section + " KEY " + key +
                                 " error!\n\33\\[0m");
}

// Values follow C notation: 0x20 reads as 32 and 010 as octal 8. Section and key ignore case. In
// every row with a message both default and result are -1, so the stored MINUS complains like a
// missing key, while a missing key with default 7 stays silent.
TEST_F(SysIniTest, Integers)
{
    struct Case {
        const char *section, *key;
        int def, want;
        bool message;
    } cases[] = {
        {"VENC0", "STREAM_W", -1, 32, false},  {"VENC0", "STREAM_H", -1, 8, false},
        {"venc0", "gop", -1, 30, false},       {"VENC0", "BIND_TYPE", 0, 0, false},
        {"VENC0", "NOPE", -1, -1, true},       {"VENC0", "NOPE", 7, 7, false},
        {"VENC0", "MINUS", -1, -1, true},      {"NOSECTION", "GOP", -1, -1, true},
    };
    for (const Case &c : cases) {
        // Captured anew for each row, so a message counts against the lookup that printed it.
        CaptureStdout();
        int got = Sys::GetIniInt(c.section, c.key, c.def);
        std::string said = GetCapturedStdout();
        EXPECT_EQ(got, c.want) << c.section << ":" << c.key;
        if (c.message)
            EXPECT_THAT(said, SaysMissing("GetIniInt", c.section, c.key));
        else
            EXPECT_EQ(said, "") << c.section << ":" << c.key;
    }
}

// The two ALL_ONES rows read the same stored value: with default 0xFFFFFFFF it is reported as
// missing, with default 0 it is not.
TEST_F(SysIniTest, UnsignedIntegers)
{
    struct Case {
        const char *key;
        unsigned int def, want;
        bool message;
    } cases[] = {
        {"STREAM_W", 0xFFFFFFFF, 32, false},         {"GOP", 0, 30, false},
        {"NOPE", 0xFFFFFFFF, 0xFFFFFFFF, true},      {"BIND_PARAM", 0, 0, false},
        {"ALL_ONES", 0xFFFFFFFF, 0xFFFFFFFF, true},  {"ALL_ONES", 0, 0xFFFFFFFF, false},
    };
    for (const Case &c : cases) {
        CaptureStdout();
        unsigned int got = Sys::GetIniUnsignedInt("VENC0", c.key, c.def);
        std::string said = GetCapturedStdout();
        EXPECT_EQ(got, c.want) << c.key;
        if (c.message)
            EXPECT_THAT(said, SaysMissing("GetIniUnsignedInt", "VENC0", c.key));
        else
            EXPECT_EQ(said, "") << c.key;
    }
}

TEST_F(SysIniTest, Strings)
{
    const char none[] = "none";
    CaptureStdout();
    EXPECT_STREQ(Sys::GetIniString("VENC0", "NAME", nullptr), "Main stream");
    EXPECT_STREQ(Sys::GetIniString("venc0", "name", nullptr), "Main stream");
    EXPECT_STREQ(Sys::GetIniString("VENC0", "EMPTY", nullptr), "");
    // Compares pointers, not text: the caller's own default comes back, not a copy of it.
    EXPECT_EQ(Sys::GetIniString("VENC0", "IN_0", none), none);
    EXPECT_EQ(GetCapturedStdout(), "");

    // Only a null default makes a missing string print the message.
    CaptureStdout();
    EXPECT_EQ(Sys::GetIniString("VENC0", "MOD", nullptr), nullptr);
    EXPECT_THAT(GetCapturedStdout(), SaysMissing("GetIniString", "VENC0", "MOD"));
}

TEST_F(SysIniTest, AnUnreadableFileKeepsTheLoadedOne)
{
    // The third line has no equals sign, hence the (3) in the expected error. GOP = 60 comes
    // before it, so the later read of 30 shows that nothing of a failed load is kept.
    WriteIni("[VENC0]\nGOP = 60\nnot a setting\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sys::LoadIni("/config/pipe.ini"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "iniparser: syntax error in " + box_.Root() + "/config/pipe.ini (3):\n-> not a setting\n");
    EXPECT_EQ(Sys::GetIniInt("VENC0", "GOP", -1), 30);

    testing::internal::CaptureStderr();
    EXPECT_EQ(Sys::LoadIni("/config/missing.ini"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "iniparser: cannot open " + box_.Root() + "/config/missing.ini\n");
}

TEST_F(SysIniTest, ReadingBeforeLoadingEndsTheProcess)
{
    // Drops what SetUp loaded. Each death check runs its statement in a child process, so the test
    // itself goes on to the next accessor.
    Sys::FreeIni();
    // The console tags go to stdout; the death check reads stderr.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            Sys::GetIniInt("VENC0", "GOP", -1);
        },
        "INI file not found!\n.*ASSERT FAIL: .*sys_ini.cpp static int Sys::GetIniInt");
    // A usable default does not help here: without a loaded description the process ends instead
    // of returning "none".
    EXPECT_DEATH(
        {
            dup2(2, 1);
            Sys::GetIniString("VENC0", "NAME", "none");
        },
        "INI file not found!");
    EXPECT_DEATH(
        {
            dup2(2, 1);
            Sys::GetIniUnsignedInt("VENC0", "GOP", 0);
        },
        "INI file not found!");
}

} // namespace
