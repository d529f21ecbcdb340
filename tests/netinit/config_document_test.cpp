/*
 * Captures what parse_str and parse_file print on stdout and compares the whole text: tab-indented
 * JSON and a newline for a good document, one line with the failure offset for a bad one, nothing
 * for a missing file.
 */
#include "config_document.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

std::string Printed(const char *text)
{
    CaptureStdout();
    parse_str(text);
    return GetCapturedStdout();
}

TEST(ConfigDocumentTest, PrintsTheDocumentFormatted)
{
    EXPECT_EQ(Printed(R"({"version":"V1.0_H0A_A08","netinfo":{"ip":"192.168.1.50"},"resolution":3})"),
              "{\n"
              "\t\"version\":\t\"V1.0_H0A_A08\",\n"
              "\t\"netinfo\":\t{\n"
              "\t\t\"ip\":\t\"192.168.1.50\"\n"
              "\t},\n"
              "\t\"resolution\":\t3\n"
              "}\n");
}

// The number is where in the text the parser gave up.
TEST(ConfigDocumentTest, ParseFailureNamesThePosition)
{
    // Offsets count from 0: {"ip": fills 0 to 5, so the bare x is at 6.
    EXPECT_EQ(Printed(R"({"ip":x})"), "cJSON_Parse() failed.errno=6.\n");
    EXPECT_EQ(Printed(""), "cJSON_Parse() failed.errno=0.\n");
}

class ConfigFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp overwrites the six X in place, so the template must be a writable array.
        char name[] = "/tmp/netinit-doc.XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        // Only the name is kept; Write and parse_file each take the path.
        close(fd);
        path_ = name;
    }
    void TearDown() override { unlink(path_.c_str()); }
    void Write(const std::string &text)
    {
        FILE *f = fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    std::string path_;
};

TEST_F(ConfigFileTest, ParseFileShowsTheFilesDocument)
{
    Write(R"({"resolution":3})");
    CaptureStdout();
    parse_file(path_.c_str());
    EXPECT_EQ(GetCapturedStdout(), "{\n\t\"resolution\":\t3\n}\n");

    // The first GetCapturedStdout ended its capture, so a new one starts here.
    CaptureStdout();
    parse_file((path_ + ".missing").c_str());
    EXPECT_EQ(GetCapturedStdout(), "");
}

} // namespace
