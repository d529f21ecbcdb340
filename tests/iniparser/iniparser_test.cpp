/*
 * Feeds small pipeline descriptions to IniDict and checks what is stored, how it is looked up and
 * which messages a bad text produces. The two tables and the integer test go through LoadText,
 * which hands the reader one temporary file as input and another for its messages, then returns
 * the dictionary together with the message text. A good text must give a dictionary and no
 * messages, a bad one no dictionary and exactly the expected messages. The missing-file test loads
 * by path instead and reads standard error.
 */
#include "iniparser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// The longest line a pipeline description may hold, line feed not counted; written
// out rather than read from the code, so that a change of the code's figure shows.
const size_t LongestLine = 3096;

// The outcome of one load: dict is null when the load failed, and messages holds what the reader
// wrote meanwhile.
struct Loaded {
    std::unique_ptr<IniDict> dict;
    std::string messages;
};

Loaded LoadText(const std::string &text)
{
    Loaded out;
    FILE *in = tmpfile();
    FILE *err = tmpfile();
    // Without both files the result keeps a null dict and empty messages, which the callers see as
    // a failed check.
    if (in == nullptr || err == nullptr)
        return out;
    fwrite(text.data(), 1, text.size(), in);
    // Writing left the position at the end of the file, so without this the reader would find no
    // text.
    rewind(in);
    out.dict = IniDict::Load(in, "pipe.ini", err);
    // Messages are written from the start of an empty file, so the position after the load is
    // their length in bytes.
    long size = ftell(err);
    out.messages.resize((size_t)size);
    // A stream open for update needs repositioning between writing and reading; this also takes it
    // back to the first message.
    rewind(err);
    // With no messages both sides are 0, so a silent load leaves the string empty.
    if (fread(&out.messages[0], 1, (size_t)size, err) != (size_t)size)
        out.messages = "unreadable messages";
    fclose(in);
    fclose(err);
    return out;
}

TEST(IniParser, LineRules)
{
    // 3096 - 4 = 3092 characters, which with the four of "k = " make a line of exactly the longest
    // length. It is declared before the table because want points into it.
    const std::string longValue(LongestLine - 4, 'x'); // "k = " + value
    struct Case {
        const char *rule;
        // Blanks around a continuation stay: "one " joined with "  two" gives three blanks between
        // the words.
        std::string text;
        const char *key;
        const char *want; // null: not stored
    } cases[] = {
        {"names are lower-cased", "[Venc0]\nStream_W = 1920\n", "venc0:stream_w", "1920"},
        {"lookups ignore case", "[venc0]\nstream_w = 1920\n", "VENC0:STREAM_W", "1920"},
        {"lookups ignore blanks at the colon and ends", "[Venc0]\nSTREAM_W=1\n",
         "  Venc0 : STREAM_W  ", "1"},
        {"values keep their case", "[s]\nMOD = Venc\n", "s:mod", "Venc"},
        {"blanks around names and values go", "  [  Sec  ]  \n\t key\t=  a b  \t\n", "sec:key",
         "a b"},
        {"double quotes keep ; and #", "[s]\nk = \" a;b#c \" ; note\n", "s:k", " a;b#c "},
        {"single quotes keep ; and #", "[s]\nk = 'a#b;c'\n", "s:k", "a#b;c"},
        {"an unquoted value ends at ;", "[s]\nk = abc ; note\n", "s:k", "abc"},
        {"an unquoted value ends at #", "[s]\nk = abc#note\n", "s:k", "abc"},
        {"\"\" is empty", "[s]\nk = \"\"\n", "s:k", ""},
        {"'' is empty", "[s]\nk = ''\n", "s:k", ""},
        {"nothing after = is empty", "[s]\nk =\n", "s:k", ""},
        {"only a note after = is empty", "[s]\nk = ; note\n", "s:k", ""},
        {"# lines are comments", "[s]\n  # k = 1\n", "s:k", nullptr},
        {"; lines are comments", "[s]\n; k = 1\n", "s:k", nullptr},
        {"blank lines are ignored", "[s]\n\n   \n\t\nk = 1\n\n", "s:k", "1"},
        {"a backslash continues the line", "[s]\nk = one \\\n  two\n", "s:k", "one   two"},
        {"continued names too", "[s]\nlong\\\n_key = 5\n", "s:long_key", "5"},
        {"a continued last line counts", "[s]\nk = a\\\n", "s:k", "a"},
        {"keys follow the section they are in", "[a]\nk = 1\n[b]\nk = 2\n", "a:k", "1"},
        {"a section may open again", "[a]\nx = 1\n[b]\n[A]\ny = 2\n", "a:y", "2"},
        {"a later value wins", "[s]\nk = 1\nK = 2\n", "s:k", "2"},
        {"keys before any section", "k = 1\n[s]\n", ":k", "1"},
        {"CR LF line ends", "[s]\r\nk = 1\r\n", "s:k", "1"},
        {"no line feed at the end", "[s]\nk = 1", "s:k", "1"},
        {"lines of the longest length load", "[s]\nk = " + longValue + "\n", "s:k",
         longValue.c_str()},
        {"so does the last line without a line feed", "[s]\nk = " + longValue, "s:k",
         longValue.c_str()},
    };
    for (const Case &c : cases) {
        Loaded got = LoadText(c.text);
        // A null dict ends the whole test here, since the lookup below needs one.
        ASSERT_NE(got.dict, nullptr) << c.rule << ": " << got.messages;
        EXPECT_EQ(got.messages, "") << c.rule;
        // The null default tells a key that was not stored from one stored with an empty value.
        const char *value = got.dict->GetString(c.key, nullptr);
        if (c.want == nullptr)
            EXPECT_EQ(value, nullptr) << c.rule;
        else
            EXPECT_STREQ(value, c.want) << c.rule;
    }
}

TEST(IniParser, BadLinesFailTheLoad)
{
    // 4 + 3093 = 3097 characters, one more than a line may hold.
    const std::string tooLong = "k = " + std::string(LongestLine - 3, 'x');
    struct Case {
        const char *rule;
        std::string text;
        // The complete expected output, so an extra message fails too. The number in parentheses
        // counts lines from 1, and a syntax error quotes its line with leading blanks kept and
        // trailing ones dropped.
        std::string messages;
    } cases[] = {
        {"a line one character too long", "[s]\n" + tooLong + "\n[t]\n",
         "iniparser: input line too long in pipe.ini (2)\n"},
        {"a too long last line", "[s]\n\n" + tooLong,
         "iniparser: input line too long in pipe.ini (3)\n"},
        {"a comment too long", "# " + std::string(LongestLine, '#') + "\n",
         "iniparser: input line too long in pipe.ini (1)\n"},
        {"a line without =", "[s]\nk = 1\n  junk here  \n",
         "iniparser: syntax error in pipe.ini (3):\n->   junk here\n"},
        {"a key without a name", "[s]\n= 1\n", "iniparser: syntax error in pipe.ini (2):\n-> = 1\n"},
        {"an unclosed section", "[s\n", "iniparser: syntax error in pipe.ini (1):\n-> [s\n"},
        {"every bad line is reported", "a\n[s]\nb\n",
         "iniparser: syntax error in pipe.ini (1):\n-> a\n"
         "iniparser: syntax error in pipe.ini (3):\n-> b\n"},
        {"a bad continued line, at its last line", "[s]\nab\\\ncd\n",
         "iniparser: syntax error in pipe.ini (3):\n-> abcd\n"},
    };
    for (const Case &c : cases) {
        Loaded got = LoadText(c.text);
        EXPECT_EQ(got.dict, nullptr) << c.rule;
        EXPECT_EQ(got.messages, c.messages) << c.rule;
    }
}

TEST(IniParser, AMissingFileIsNamed)
{
    // Capturing has to begin before the load, because this form of Load is given no stream for its
    // messages.
    testing::internal::CaptureStderr();
    std::unique_ptr<IniDict> dict = IniDict::Load("/nonexistent/pipe.ini");
    EXPECT_EQ(dict, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "iniparser: cannot open /nonexistent/pipe.ini\n");
}

TEST(IniParser, IntegersInEveryBase)
{
    Loaded got = LoadText("[s]\nhex = 0x20\noct = 010\ndec = -12\ntext = abc\n");
    ASSERT_NE(got.dict, nullptr);
    EXPECT_EQ(got.dict->GetInt("s:hex", -1), 32);
    EXPECT_EQ(got.dict->GetInt("s:oct", -1), 8);
    EXPECT_EQ(got.dict->GetInt("S:DEC", -1), -12);
    // Text that is no number gives 0 and not the default of -1; the default is for missing keys,
    // as the next check shows with -7.
    EXPECT_EQ(got.dict->GetInt("s:text", -1), 0);
    EXPECT_EQ(got.dict->GetInt("s:none", -7), -7);
}

} // namespace
