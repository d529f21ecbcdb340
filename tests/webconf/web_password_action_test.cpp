// The page's web password: set from a request body, kept only as a salted slow
// hash, never written to the traces the web tree publishes, removed by an empty
// one and by restoring the defaults.
#include "webconf_box.h"

#include "own_namespace.h"
#include "web_password.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <crypt.h>
#include <memory>
#include <string>

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

const char kDoc[] = R"({"version":"V1.0_H0A_A08","netinfo":{}})";
const char kForm[] = "application/x-www-form-urlencoded";

// Drops the last character, the newline that ends the file, so callers compare and match the bare
// hash. A file written without that newline would lose a character of the hash and fail the
// pattern below.
std::string Stored(const WebconfBox &box)
{
    std::string line = box.box().Read(WEB_PASSWORD_FILE);
    return line.empty() ? line : line.substr(0, line.size() - 1);
}

// The stored hash also serves as the setting: crypt_r reads the method, rounds and salt from its
// front, so the right password gives back the very same string.
bool Matches(const std::string &password, const std::string &hash)
{
    // crypt_data is too large to put on the stack lightly, and make_unique zeroes it, which
    // crypt_r needs before its first use.
    auto data = std::make_unique<crypt_data>();
    const char *again = crypt_r(password.c_str(), hash.c_str(), data.get());
    // crypt_r may return null, and comparing a std::string with null is undefined, so the null
    // test comes first.
    return again != nullptr && hash == again;
}

// Every trace file of webconf, as the web tree offers them.
std::string Traces(const WebconfBox &box)
{
    std::string all;
    for (int i = 0; i < 3; i++)
        all += box.box().Read("/tmp/app/web/debug_log_" + std::to_string(i) + ".txt");
    return all;
}

TEST(WebPasswordAction, StoresASaltedSlowHashOnly)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        // The body decodes to "Op:en Sésame": %3A is the colon, + the blank, and %C3%A9 the two
        // UTF-8 bytes of the é.
        WebconfBox box(kDoc);
        EXPECT_EQ(box.Request("info_select_idx=11", kForm, "web_password=Op%3Aen+S%C3%A9same"),
                  kHeader + std::string("OK"));
        const std::string first = Stored(box);
        // $6$ is SHA-512 crypt; its 512 bits at six bits a character take 86 characters.
        EXPECT_THAT(first, MatchesRegex(R"(\$6\$rounds=5000\$[./0-9A-Za-z]{16}\$[./0-9A-Za-z]{86})"));
        EXPECT_TRUE(Matches("Op:en S\xC3\xA9same", first));
        EXPECT_FALSE(Matches("Op:en Sesame", first));
        // "same" stands in both the encoded body and the decoded password, so a trace of either
        // form is caught.
        EXPECT_THAT(Traces(box), Not(HasSubstr("same")));

        // The same password again gets a salt of its own.
        box.Request("info_select_idx=11", kForm, "web_password=Op%3Aen+S%C3%A9same");
        EXPECT_NE(Stored(box), first);
        EXPECT_TRUE(Matches("Op:en S\xC3\xA9same", Stored(box)));

        // Multipart bodies, as a page's FormData sends them, work the same.
        const std::string multipart = "--b\r\nContent-Disposition: form-data; name=\"web_password\"\r\n\r\n"
                                      "second\r\n--b--\r\n";
        EXPECT_EQ(box.Request("info_select_idx=11", "multipart/form-data; boundary=b", multipart),
                  kHeader + std::string("OK"));
        EXPECT_TRUE(Matches("second", Stored(box)));

        // An empty one removes it.
        EXPECT_EQ(box.Request("info_select_idx=11", kForm, "web_password="), kHeader + std::string("OK"));
        EXPECT_FALSE(box.box().Exists(WEB_PASSWORD_FILE));
        // Removing a password that is already gone is still answered with OK.
        EXPECT_EQ(box.Request("info_select_idx=11", kForm, "web_password="), kHeader + std::string("OK"));
    });
}

TEST(WebPasswordAction, RefusesWithTheReasonAndKeepsTheOldOne)
{
    struct Case {
        const char *what;
        const char *type;
        std::string body;
        const char *reason;
    };
    const Case cases[] = {
        {"too long", kForm, "web_password=" + std::string(64, 'x'), "longer than 63 characters"},
        {"a control character", kForm, "web_password=ab%0Acd", "control character"},
        {"no field", kForm, "other=1", "no web_password field"},
        {"in the query string only", nullptr, "", "no web_password field"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        InOwnNamespaces(CLONE_NEWIPC, [&] {
            WebconfBox box(kDoc);
            box.Request("info_select_idx=11", kForm, "web_password=kept");
            const std::string kept = Stored(box);
            const std::string query = c.type != nullptr ? "info_select_idx=11" : "info_select_idx=11;web_password=q";
            std::string answer = box.Request(query.c_str(), c.type, c.body);
            EXPECT_THAT(answer, HasSubstr(c.reason));
            EXPECT_THAT(answer, EndsWith("Failed"));
            // Each save draws a new salt, so an equal hash shows that the file was not written
            // again.
            EXPECT_EQ(Stored(box), kept);
        });
    }
}

TEST(WebPasswordAction, RestoringTheDefaultsRemovesIt)
{
    InOwnNamespaces(CLONE_NEWIPC, [] {
        WebconfBox box(kDoc);
        box.box().Write("/customer/device_config_default.ini", kDoc);
        box.Request("info_select_idx=11", kForm, "web_password=forgotten");
        // Without a stored password here, the check after the restore would pass for nothing.
        ASSERT_TRUE(box.box().Exists(WEB_PASSWORD_FILE));
        EXPECT_EQ(box.Request("info_select_idx=5"), kHeader + std::string("OK"));
        EXPECT_FALSE(box.box().Exists(WEB_PASSWORD_FILE));
    });
}

} // namespace
