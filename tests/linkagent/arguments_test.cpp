// The command line: the usage text for a short one, the values kept as 8 bits, and
// the probe limit's floor.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Both functions under test take plain word arrays and answer in two ways, through their return
// value and through stdout, so each test captures stdout around the call and checks both sides.
// LinkArgsComplete judges only the number of words; ReadLinkArgs turns the words after the program
// name into fields and logs each one.
TEST(Arguments, FiveOrFewerWordsLogTheUsage)
{
    // Seven words, so the largest argc tried below still stays inside the array. Six is the least
    // that passes: the program name and five values.
    const char *words[] = {"/usr/bin/linkagent", "1", "0", "1", "0", "3", "9"};
    for (int argc = 0; argc <= 7; argc++) {
        testing::internal::CaptureStdout();
        bool complete = LinkArgsComplete(argc, const_cast<char **>(words));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(complete, argc >= 6) << argc;
        if (argc >= 6) {
            EXPECT_EQ(out, "") << argc;
        } else if (argc > 0) {
            // With argc 0 only the return value is checked, not the output.
            EXPECT_EQ(out, "arg: /usr/bin/linkagent [0/1 heart flag] [0/1 check mod] [0/1 "
                           "infread] [0/1 infread deb] [s-boot num]\n")
                << argc;
        }
    }
}

TEST(Arguments, ValuesAreReadWithAtoiAndKeptAsEightBits)
{
    // limitLogged is the limit before its floor is applied: 256 keeps 0 in eight bits, is logged
    // as "0" and ends up as 1. Likewise 257 becomes 1 and -1 becomes 255, while "x" reads as 0 and
    // "2y" as 2.
    const struct {
        std::vector<const char *> words;
        LinkArgs args;
        const char *limitLogged;
    } cases[] = {
        {{"la", "1", "0", "1", "1", "3"}, {1, 0, 1, 1, 3}, "3"},
        {{"la", "0", "1", "0", "0", "0"}, {0, 1, 0, 0, 1}, "0"},
        {{"la", "257", "x", "-1", "2y", "256"}, {1, 0, 255, 2, 1}, "0"},
    };
    for (const auto &c : cases) {
        testing::internal::CaptureStdout();
        LinkArgs args = ReadLinkArgs(const_cast<char **>(c.words.data()));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(args.heartFlag, c.args.heartFlag);
        EXPECT_EQ(args.checkMode, c.args.checkMode);
        EXPECT_EQ(args.infraredFlag, c.args.infraredFlag);
        EXPECT_EQ(args.infraredDebug, c.args.infraredDebug);
        EXPECT_EQ(args.probeLimit, c.args.probeLimit);
        EXPECT_NE(out.find(std::string("get arg server boot num is ") + c.limitLogged + "\n"),
                  std::string::npos)
            << out;
    }
}

TEST(Arguments, EachValueIsLogged)
{
    const char *words[] = {"la", "1", "0", "1", "1", "4"};
    testing::internal::CaptureStdout();
    ReadLinkArgs(const_cast<char **>(words));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "get arg broadcast flsg= 1!!!\n"
              "get arg check vif mod is 0!!!\n"
              "get arg infraed is 1, debug = 1!!!\n"
              "get arg server boot num is 4\n");
}

} // namespace
