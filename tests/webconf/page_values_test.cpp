// The page's values checked by one set of rules: action 12 answers which values the
// box would refuse and why, and the setting actions refuse exactly those ("Failed",
// nothing stored) and take the others.
#include "webconf_box.h"

#include "own_namespace.h"
#include "refused_network_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <string>

namespace {

using testing::AllOf;
using testing::HasSubstr;
using testing::Not;

const char kDoc[] = R"({"version":"V1.0_H0A_A08","devicetype":"tx4k","netinfo":{"ip":"192.168.1.50",)"
                    R"("netmask":"255.255.255.0","gateway":"192.168.1.1","mac":"00:11:22:33:44:55",)"
                    R"("tx_ip":"192.168.1.60","stream_id":1,"network_mod":0},"resolution":3})";
const char kForm[] = "application/x-www-form-urlencoded";

std::string UrlEncoded(const std::string &text)
{
    std::string out;
    for (unsigned char c : text) {
        char hex[4];
        snprintf(hex, sizeof(hex), "%%%02X", c);
        out += isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// Runs in step with kNetworkGood: the same index gives a parameter and its good value. The loops
// over both count to 7 by hand, so a new parameter changes both tables and those loops.
const char *const kNetworkNames[] = {"ipv4_addr", "ipv4_mask", "ipv4_gateway", "ipv4_mac",
                                     "TX_ip", "stream_chn", "network_mod"};
const char *const kNetworkGood[] = {"10.0.0.2", "255.255.255.0", "10.0.0.1", "02:00:00:00:00:01", "10.0.0.3", "7", "0"};

// The setting request that carries value as parameter name, every other value good.
std::string SettingQuery(const std::string &name, const std::string &value)
{
    // The value goes in as it is, without escaping, so a caller must keep back one that holds a
    // separator of the query string.
    if (name == "Resolution")
        return "info_select_idx=3;Resolution=" + value;
    if (name == "update_file_name")
        return "info_select_idx=7;update_file_name=" + value;
    std::string query = "info_select_idx=1";
    for (int i = 0; i < 7; i++)
        query += std::string(";") + kNetworkNames[i] + "=" + (name == kNetworkNames[i] ? value : kNetworkGood[i]);
    return query;
}

// The refusal action 12 gives for the one field; "" when it takes the value.
std::string Refusal(WebconfBox &box, const std::string &name, const std::string &value)
{
    // Only the one field is sent, so this judges a value alone, not against the other settings.
    const std::string answer = box.Request("info_select_idx=12", kForm, name + "=" + UrlEncoded(value));
    EXPECT_EQ(answer.rfind(kHeader, 0), 0u) << answer;
    cJSON *json = cJSON_Parse(answer.c_str() + strlen(kHeader));
    // The checks here are EXPECT because gtest's ASSERT cannot be used in a function that returns
    // a value. Going on after a failed parse is harmless: the cJSON calls below accept a null
    // item.
    EXPECT_NE(json, nullptr) << answer;
    const cJSON *refused = cJSON_GetObjectItemCaseSensitive(json, "refused");
    EXPECT_TRUE(cJSON_IsObject(refused)) << answer;
    // One field was sent, so a second entry would be a complaint about a field that was not in the
    // body.
    EXPECT_LE(cJSON_GetArraySize(refused), 1) << answer;
    const cJSON *reason = cJSON_GetObjectItemCaseSensitive(refused, name.c_str());
    // Copied before the delete, since the string belongs to the JSON tree.
    std::string text = cJSON_IsString(reason) ? reason->valuestring : "";
    cJSON_Delete(json);
    return text;
}

TEST(PageValues, TheCheckAndTheSettingActionsAgree)
{
    struct Case {
        const char *name;
        std::string value;
        const char *refusal;  // what the refusal says; null: taken
    };
    // 10 + 41 + 7 = 58 characters, the longest name taken; the case with one more "z" has 59 and
    // is refused for its length.
    const std::string longest = "HDMI_V2.5_" + std::string(41, 'x') + ".tar.gz";
    // The pairs sit on both sides of a limit where there is one, as 2147483647 and 2147483648 for
    // stream_chn. The name with "%2F" is escaped once more for the check, so its percent signs
    // arrive as characters of the name and are refused as such.
    const Case cases[] = {
        {"ipv4_addr", "10.0.0.2", nullptr},
        {"ipv4_addr", "999.1.1.1", "'999.1.1.1' is not an IPv4 address (a number above 255); the box takes four"},
        {"ipv4_addr", "10.0.0.02", "leading zero"},
        {"ipv4_addr", "", "'' is not an IPv4 address"},
        {"ipv4_addr", "10.0.0.2;x", "'10.0.0.2;x' is not an IPv4 address"},
        {"ipv4_addr", "10.0.0.2\n", "the value is not an IPv4 address"},
        {"ipv4_mask", "255.255.0", "is not an IPv4 address"},
        {"ipv4_gateway", "gateway", "is not an IPv4 address"},
        {"ipv4_mac", "02:00:00:00:00:01", nullptr},
        {"ipv4_mac", "02-00-00-00-00-01", "is not a hardware address; the box takes six pairs"},
        {"TX_ip", "0.0.0.0", nullptr},
        {"TX_ip", "10.0.0.300", "above 255"},
        {"stream_chn", "0", nullptr},
        {"stream_chn", "2147483647", nullptr},
        {"stream_chn", "2147483648", "is not a whole number of 0 or more"},
        {"stream_chn", "-1", "is not a whole number of 0 or more"},
        {"stream_chn", "7a", "is not a whole number"},
        {"network_mod", "1", nullptr},
        {"network_mod", "2", nullptr},
        {"network_mod", "long", "is not a whole number; the box takes a whole number: 0 for the normal link"},
        {"Resolution", "5", nullptr},
        {"Resolution", "-3", nullptr},
        {"Resolution", "5 ", "'5 ' is not a whole number"},
        {"Resolution", "", "is not a whole number"},
        {"Resolution", "=5", "is not a whole number"},
        {"update_file_name", "HDMI_V2.5.tar.gz", nullptr},
        {"update_file_name", longest, nullptr},
        {"update_file_name", longest + "z", "is too long"},
        {"update_file_name", "up.tgz", "is too short"},
        {"update_file_name", "my package.tar.gz", "holds a character other than letters, digits"},
        {"update_file_name", "a;b=c.tar.gz", "holds a character"},
        {"update_file_name", "..%2F..%2Fetc.tar.gz", "holds a character"},
        {"update_file_name", "../../etc.tar.gz", "holds a character"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.value + "'");
        InOwnNamespaces(CLONE_NEWIPC, [&] {
            // A new box for each case: a value that is taken changes the stored document, and the
            // refused cases expect to find kDoc.
            WebconfBox box(kDoc);
            const std::string refusal = Refusal(box, c.name, c.value);
            if (c.refusal == nullptr)
                EXPECT_EQ(refusal, "");
            else
                EXPECT_THAT(refusal, HasSubstr(c.refusal));
            // What the query string cannot carry whole never reaches a setting action.
            if (c.value.find_first_of(";=\n") != std::string::npos)
                return;
            const std::string answer = box.Request(SettingQuery(c.name, c.value).c_str());
            // Refusals come first because a refused package name answers "Failed" like the other
            // settings; only a taken one answers in the install's own form.
            if (c.refusal != nullptr) {
                EXPECT_EQ(answer, kHeader + std::string("Failed"));
                EXPECT_FALSE(box.box().Exists("/customer/device_config.ini"));
                EXPECT_STREQ(box.segment()->text, kDoc);
            } else if (std::string(c.name) == "update_file_name") {
                // Only the form of the answer is checked: the name passed the rules, whatever
                // becomes of the install.
                EXPECT_THAT(answer, HasSubstr(R"({"upgrade_status":)"));
            } else {
                EXPECT_EQ(answer, kHeader + std::string("OK"));
            }
        });
    }
}

TEST(PageValues, TheCheckAnswersForEveryFieldAndIgnoresOthers)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(kDoc);
        // Names that action 12 has no rule for, web_password among them, bring no refusal, and a
        // request without a body gets the same empty object rather than an error.
        EXPECT_EQ(box.Request("info_select_idx=12", kForm, "x=1;y&web_password=%3B"), kHeader + std::string(R"({"refused":{}})"));
        EXPECT_EQ(box.Request("info_select_idx=12"), kHeader + std::string(R"({"refused":{}})"));
        const std::string answer = box.Request("info_select_idx=12", kForm,
                                               "ipv4_addr=10.0.0.2&ipv4_mask=255.0&ipv4_gateway=&"
                                               "stream_chn=7&Resolution=x&"
                                               "TX_ip=" + std::string(300, '1'));
        // Each reason is matched together with its field name, so a reason under the wrong field
        // fails. The 300 digits of TX_ip are not quoted back: the text says "the value" instead.
        EXPECT_THAT(answer, AllOf(HasSubstr(R"("ipv4_mask":"'255.0' is not)"),
                                  HasSubstr(R"("ipv4_gateway":"'' is not)"),
                                  HasSubstr(R"("Resolution":"'x' is not)"),
                                  HasSubstr(R"("TX_ip":"the value is not an IPv4 address)"),
                                  Not(HasSubstr("ipv4_addr")), Not(HasSubstr("stream_chn"))));
        // The check stores nothing.
        EXPECT_FALSE(box.box().Exists("/customer/device_config.ini"));
        EXPECT_EQ(box.segment()->changed, 0);
    });
}

// The network settings as the page sends them, all together: a value the kernel
// would refuse, or one that does not fit the others, is refused by the check at the
// field it makes wrong, and by the setting action, which stores nothing.
TEST(PageValues, NetworkSettingsJudgedTogether)
{
    // The refused field is kept apart from the changed one, since a value can make another field
    // the wrong one.
    struct Case {
        std::string name;
        std::string value;
        const char *refusedField;  // null: taken
        const char *refusal;
    };
    std::vector<Case> cases = {
        // The rule follows the reason.
        {"ipv4_mac", "00:00:00:00:00:00", "ipv4_mac", "'00:00:00:00:00:00' is the zero address; the box takes"},
        {"ipv4_gateway", "8.8.8.8", "ipv4_gateway",
         "is not inside the subnet of the address and netmask; the box takes a host's address"},
        {"ipv4_gateway", "10.0.0.2", nullptr, nullptr},  // the box's own: a LAN without a router
        {"ipv4_mask", "255.255.0.0", nullptr, nullptr},
        {"TX_ip", "224.0.0.1", nullptr, nullptr},  // stored and shown only
    };
    // The prefix is the network of kNetworkGood, which supplies the other six values of each
    // request.
    for (const kes::test::RefusedNetworkValue &refused : kes::test::RefusedNetworkValues("10.0.0."))
        cases.push_back({refused.field, refused.value, refused.refusedField, refused.says});
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.value + "'");
        InOwnNamespaces(CLONE_NEWIPC, [&] {
            WebconfBox box(kDoc);
            std::string body;
            for (int i = 0; i < 7; i++)
                body += std::string(i > 0 ? "&" : "") + kNetworkNames[i] + "=" +
                        UrlEncoded(kNetworkNames[i] == c.name ? c.value : kNetworkGood[i]);
            // The check is asked before the setting is made, so it answers over the untouched
            // document.
            const std::string answer = box.Request("info_select_idx=12", kForm, body);
            const std::string stored = box.Request(SettingQuery(c.name, c.value).c_str());
            // A taken case has no refusal text either, so it must return before HasSubstr below
            // would be given a null pointer.
            if (c.refusedField == nullptr) {
                EXPECT_EQ(answer, kHeader + std::string(R"({"refused":{}})"));
                EXPECT_EQ(stored, kHeader + std::string("OK"));
                return;
            }
            cJSON *json = cJSON_Parse(answer.c_str() + strlen(kHeader));
            const cJSON *refused = cJSON_GetObjectItemCaseSensitive(json, "refused");
            // Exactly one entry: the good fields must not be blamed along with the wrong one.
            EXPECT_EQ(cJSON_GetArraySize(refused), 1) << answer;
            // Null when the field has no entry; the empty string put in its place below then fails
            // the match instead of crashing. The text lives in the JSON tree, so the delete comes
            // after its last use.
            const char *reason = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(refused, c.refusedField));
            EXPECT_THAT(reason != nullptr ? reason : "", HasSubstr(c.refusal)) << answer;
            cJSON_Delete(json);
            EXPECT_EQ(stored, kHeader + std::string("Failed"));
            // Both places are looked at: neither the saved file nor the shared segment may have
            // taken any of the seven values, including the six good ones.
            EXPECT_FALSE(box.box().Exists("/customer/device_config.ini"));
            EXPECT_STREQ(box.segment()->text, kDoc);
        });
    }
}

} // namespace
