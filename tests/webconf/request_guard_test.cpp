// What webconf refuses before it serves a request: changes that pages of other
// sites send, requests beyond the bound of those served at once, and bodies larger
// than the box takes.
#include "webconf_box.h"

#include "request_slots.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using testing::HasSubstr;

const char kDoc[] = R"({"version":"V1.0_H0A_A08","netinfo":{},"resolution":3})";

// The headers a browser would send, set as the web server sets them; null: absent.
void Headers(const char *host, const char *origin, const char *referer)
{
    for (auto [name, value] : {std::pair{"HTTP_HOST", host}, {"HTTP_ORIGIN", origin}, {"HTTP_REFERER", referer}}) {
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
}

TEST(OtherSites, ChangesFromPagesOfOtherSitesAreRefused)
{
    struct Case {
        const char *host, *origin, *referer;
        bool refused;
    };
    const Case cases[] = {
        // The box's peers and scripts send neither.
        {"10.0.0.2", nullptr, nullptr, false},
        {nullptr, nullptr, nullptr, false},
        // The box's own page.
        {"10.0.0.2", "http://10.0.0.2", "http://10.0.0.2/", false},
        {"10.0.0.2:80", "http://10.0.0.2", nullptr, false},
        {"Box.lan", nullptr, "http://box.lan/index.html?x", false},
        {"10.0.0.2:8080", "http://10.0.0.2:8080", nullptr, false},
        // Another site's page: its POST carries Origin, its <img> a Referer.
        {"10.0.0.2", "http://10.0.0.9", nullptr, true},
        {"10.0.0.2", nullptr, "http://10.0.0.9/attack.html", true},
        {"10.0.0.2", nullptr, "http://10.0.0.2.evil.example/", true},
        {"10.0.0.2", nullptr, "http://10.0.0.9/?http://10.0.0.2/", true},
        {"10.0.0.2", "http://10.0.0.9", "http://10.0.0.2/", true},
        {"10.0.0.2", "null", nullptr, true},
        {"10.0.0.2", "https://10.0.0.2", nullptr, true},
        {"10.0.0.2", nullptr, "http://10.0.0.2@10.0.0.9/", true},
        {"10.0.0.2", "http://10.0.0.2:81", nullptr, true},
        {nullptr, "http://10.0.0.2", nullptr, true},
    };
    InBoxNamespaces([&] {
        WebconfBox box(kDoc);
        int code = 10;
        for (const Case &c : cases) {
            const std::string what = std::string(c.origin ? c.origin : "-") + " " + (c.referer ? c.referer : "-");
            Headers(c.host, c.origin, c.referer);
            const std::string change = "info_select_idx=3;Resolution=" + std::to_string(++code);
            EXPECT_EQ(box.Request(change.c_str()), kHeader + std::string(c.refused ? "Failed" : "OK")) << what;
            EXPECT_EQ(std::string(box.segment()->text).find("\"resolution\":" + std::to_string(code)) == std::string::npos,
                      c.refused)
                << what;
            // Reading is open to every page, as it always was.
            EXPECT_EQ(box.Request("info_select_idx=2"), kHeader + std::to_string(c.refused ? code - 1 : code))
                << what;
            if (c.refused)
                code--;
        }
        // Every change but reading is refused: the password, a reset, a reboot.
        Headers("10.0.0.2", "http://10.0.0.9", nullptr);
        box.box().Write("/customer/device_config_default.ini", R"({"defaults":1})");
        const std::string saved = box.box().Read("/customer/device_config.ini");
        EXPECT_EQ(box.Request("info_select_idx=11", "application/x-www-form-urlencoded", "web_password=pwned"),
                  kHeader + std::string("Failed"));
        EXPECT_FALSE(box.box().Exists("/customer/web_password"));
        EXPECT_EQ(box.Request("info_select_idx=5"), kHeader + std::string("Failed"));
        EXPECT_EQ(box.box().Read("/customer/device_config.ini"), saved);
        EXPECT_THAT(box.box().Read("/tmp/app/web/debug_log_0.txt"),
                    HasSubstr("refused action 5: Origin 'http://10.0.0.9' names another site than the box"));
        Headers(nullptr, nullptr, nullptr);
    });
}

// Takes a slot for address in a child of its own, which keeps it until killed;
// the child's pid, and whether it got one.
struct Holder {
    pid_t pid;
    bool taken;
};

Holder Hold(const char *address)
{
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        char taken = RequestSlotTake(address) == 0 ? 1 : 0;
        if (write(ready[1], &taken, 1) != 1)
            _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char taken = 0;
    EXPECT_EQ(read(ready[0], &taken, 1), 1);
    close(ready[0]);
    return {pid, taken == 1};
}

void End(const Holder &holder)
{
    kill(holder.pid, SIGKILL);
    waitpid(holder.pid, nullptr, 0);
}

TEST(RequestSlots, BoundedPerClientAndInAllAndFreedByDeath)
{
    TempBoxRoot box{TempBoxRoot::Enter};
    box.Path("/tmp/x");
    std::vector<Holder> held;
    for (int i = 0; i < kSlotsPerHost; i++)
        held.push_back(Hold("10.0.0.7"));
    for (const Holder &h : held)
        EXPECT_TRUE(h.taken);
    // One host more than its share: refused, also when it writes its address
    // otherwise.
    for (const char *address : {"10.0.0.7", "::ffff:10.0.0.7", "[::ffff:10.0.0.7]"}) {
        Holder over = Hold(address);
        EXPECT_FALSE(over.taken) << address;
        End(over);
    }
    // Other hosts fill what is left, then nobody gets one.
    for (int i = kSlotsPerHost; i < kSlotsInAll; i++) {
        held.push_back(Hold(i % 2 ? "10.0.0.8" : "fe80::1"));
        EXPECT_TRUE(held.back().taken) << i;
    }
    Holder full = Hold("10.0.0.9");
    EXPECT_FALSE(full.taken);
    End(full);
    // A killed holder's slot is free at once, and its host may take it again.
    End(held.front());
    held.erase(held.begin());
    held.push_back(Hold("10.0.0.7"));
    EXPECT_TRUE(held.back().taken);
    for (const Holder &h : held)
        End(h);
}

TEST(BodyRefusals, AnOversizedBodyIsRefusedWithTheLimitBeforeItIsRead)
{
    InBoxNamespaces([] {
        WebconfBox box(kDoc);
        setenv("QUERY_STRING", "info_select_idx=6", 1);
        setenv("CONTENT_TYPE", "multipart/form-data; boundary=b0", 1);
        for (const char *length : {"73400320", "67174401", "99999999999999999999999"}) {
            setenv("CONTENT_LENGTH", length, 1);
            EXPECT_EQ(cgiInit(), cgiBodyRefused) << length;
            EXPECT_THAT(cgiRefusal(), HasSubstr("packages of up to 64.0 MiB")) << length;
        }
        unsetenv("CONTENT_TYPE");
        unsetenv("CONTENT_LENGTH");
    });
}

} // namespace
