// Splitting the query string and taking an action's parameters by position and name.
#include "query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(QueryTest, Splitting)
{
    struct Case {
        const char *text;
        int rc;
        std::vector<std::pair<std::string, std::string>> para;
    };
    // 63 characters and the terminator fill a field; with 64 the whole query is refused, not cut.
    // The same limit holds for names.
    const std::string longValue(63, 'v');
    const std::string tooLong(64, 'v');
    // Exactly PARA_MAX parameters; tooMany adds one more and must be refused.
    const std::string many = "a=1;b;c;d;e;f;g;h;i;j;k;l;m;n;o;p";  // 16
    // Named strings, because the cases keep only pointers into them.
    const std::string longest = "a=" + longValue, valueTooLong = "a=" + tooLong,
                      nameTooLong = tooLong + "=1", tooMany = many + ";q";
    // A value ends at a second equals sign, and the rest up to the semicolon is dropped: a=1=2
    // gives 1. An empty parameter counts, so a=;;=x has three, and an empty query has one. Escapes
    // and plus signs stay as they are, unlike in a body.
    const Case cases[] = {
        {"info_select_idx=3;Resolution=5", 0, {{"info_select_idx", "3"}, {"Resolution", "5"}}},
        {"a=1=2;b", 0, {{"a", "1"}, {"b", ""}}},
        {"a=;;=x", 0, {{"a", ""}, {"", ""}, {"", "x"}}},
        {"a=%41+b", 0, {{"a", "%41+b"}}},
        {"", 0, {{"", ""}}},
        {nullptr, -1, {}},
        {longest.c_str(), 0, {{"a", longValue}}},
        {valueTooLong.c_str(), -1, {}},
        {nameTooLong.c_str(), -1, {}},
        {many.c_str(), 0, {}},
        {tooMany.c_str(), -1, {}},
    };
    for (const Case &c : cases) {
        // A string can't be made from a null pointer, so the null case gets a label of its own.
        const std::string what = c.text != nullptr ? c.text : "<null>";
        stQuery_t query;
        ASSERT_EQ(SplitQuery(c.text, &query), c.rc) << what;
        if (c.rc != 0) {
            // A refused query reports no parameters, even when the first ones could be read.
            EXPECT_EQ(query.count, 0) << what;
            continue;
        }
        // An accepted case with an empty list is the one with PARA_MAX parameters, where only the
        // count is compared.
        if (c.para.empty()) {
            EXPECT_EQ(query.count, PARA_MAX) << what;
            continue;
        }
        ASSERT_EQ(query.count, (int)c.para.size()) << what;
        for (int i = 0; i < query.count; i++) {
            EXPECT_EQ(query.para[i].name, c.para[i].first) << what << " #" << i;
            EXPECT_EQ(query.para[i].value, c.para[i].second) << what << " #" << i;
        }
    }
}

TEST(QueryTest, ParametersByPositionAndName)
{
    static const char *const kNames[] = {"ipv4_addr", "ipv4_mask"};
    struct Case {
        const char *text;
        int rc;
    };
    // The names are looked for from the second parameter on, since the first selects the action;
    // without it the addresses stand one place too early. Further parameters at the end do no
    // harm, but a swapped order, a missing one or another letter case is refused.
    const Case cases[] = {
        {"info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0", 0},
        {"info_select_idx=1;ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0;extra=1", 0},
        {"info_select_idx=1;ipv4_mask=255.0.0.0;ipv4_addr=10.0.0.2", -1},
        {"info_select_idx=1;ipv4_addr=10.0.0.2", -1},
        {"info_select_idx=1;IPV4_ADDR=10.0.0.2;ipv4_mask=255.0.0.0", -1},
        {"ipv4_addr=10.0.0.2;ipv4_mask=255.0.0.0", -1},
    };
    for (const Case &c : cases) {
        stQuery_t query;
        ASSERT_EQ(SplitQuery(c.text, &query), 0) << c.text;
        char values[2][PARA_FIELD_SIZE] = {};
        EXPECT_EQ(para_str_des(&query, kNames, 2, values), c.rc) << c.text;
        // After a refusal the values are not looked at.
        if (c.rc == 0) {
            EXPECT_STREQ(values[0], "10.0.0.2");
            EXPECT_STREQ(values[1], "255.0.0.0");
        }
    }
}

} // namespace
