// A box that can always be reached, booted as it ships in a test LAN: the web server
// refuses every network value the box could not use, a stored address is where the
// box answers after a reboot (a reboot clears eth0 as a power cycle does), a value
// written into the file by hand that netinit refuses boots the box at its factory
// address with the reason on its console and in its status, and saves killed half-way
// leave no temporary file behind a reboot. curl on rx is the judge of where the box
// answers, the box host's kernel of what eth0 holds.
#include "box_sim_test.h"
#include "process_list.h"
#include "refused_network_values.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cJSON.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <csignal>
#include <dirent.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using kes::test::BootPart;
using kes::test::Split;
using kes::test::Within;
using testing::HasSubstr;
using testing::Not;

// The page's network fields, in the order action 1 takes them.
const char *const kFields[] = {"ipv4_addr", "ipv4_mask", "ipv4_gateway", "ipv4_mac", "TX_ip", "stream_chn",
                               "network_mod"};
constexpr int kFieldCount = 7;

class ReachableBox : public kes::test::BoxSimTest {
protected:
    void SetUp() override
    {
        BoxSimTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        factory_ = lan_->Addr("box");
        subnet_ = factory_.substr(0, factory_.rfind('.') + 1);
        // The card's own hardware address, before the box ever set one.
        const std::string link = Eth0();
        const size_t at = link.find("link/ether ");
        ASSERT_NE(at, std::string::npos) << link;
        card_ = link.substr(at + 11, 17);
        // Three boots at most; a boot takes a second or two, far longer on a busy
        // machine.
        Start({"--seconds", "240"});
        // Asked before the box's power-on, eth0 of the LAN would answer with the
        // card's hardware address, which rx would keep for its next half minute
        // while netinit gives the card the configured one.
        ASSERT_TRUE(Within(20, [&] { return Boots() > 0; })) << Console("boxsim");
        ASSERT_TRUE(Answers(factory_, 40)) << Console("netinit") << Console("boa");
    }

    // The whole answer body of a request from rx to the box at address; "" when
    // there is none. body: fields to POST, URL-encoded by curl.
    std::string Ask(const std::string &address, const std::string &query,
                    const std::vector<std::string> &body = {}) const
    {
        std::vector<std::string> argv = {"curl", "-s", "--max-time", "5"};
        for (const std::string &field : body)
            argv.insert(argv.end(), {"--data-urlencode", field});
        argv.push_back("http://" + address + "/cgi-bin/webconf.cgi?" + query);
        std::string out;
        lan_->Run("rx", argv, &out);
        return out;
    }
    // Whether the box answers its status at address within seconds.
    bool Answers(const std::string &address, double seconds) const
    {
        return Within(seconds, [&] { return Ask(address, "info_select_idx=10").find("\"status\"") != std::string::npos; });
    }
    // The status the box answers at address, parsed; the caller deletes it.
    cJSON *Status(const std::string &address) const
    {
        cJSON *answer = cJSON_Parse(Ask(address, "info_select_idx=10").c_str());
        cJSON *status = cJSON_DetachItemFromObjectCaseSensitive(answer, "status");
        cJSON_Delete(answer);
        return status;
    }

    // How many boots the simulator has started.
    int Boots() const
    {
        int boots = 0;
        for (const std::string &line : Split(Console("boxsim"), '\n'))
            boots += line.find(" boot ") != std::string::npos && line.find("(init ") != std::string::npos ? 1 : 0;
        return boots;
    }
    // Asks the box at address for a reboot through the page's action and waits for
    // the next boot to start; the number of that boot.
    int Reboot(const std::string &address) const
    {
        const int before = Boots();
        Ask(address, "info_select_idx=8");
        EXPECT_TRUE(Within(20, [&] { return Boots() > before; })) << Console("boxsim");
        return Boots();
    }

    // What the box host's kernel holds for eth0: addresses, link, routes.
    std::string Eth0() const
    {
        std::string state;
        for (const std::vector<std::string> &argv :
             std::vector<std::vector<std::string>>{{"ip", "-4", "-o", "addr", "show", "dev", "eth0"},
                                                   {"ip", "-o", "link", "show", "dev", "eth0"},
                                                   {"ip", "-4", "route", "show"}}) {
            std::string out;
            lan_->Run("box", argv, &out);
            state += out;
        }
        return state;
    }

    // The stored configuration's "netinfo" member.
    std::string StoredMember(const char *file, const char *member) const
    {
        cJSON *doc = cJSON_Parse(kes::test::ReadText(Root() + file).c_str());
        const char *value =
            cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(doc, "netinfo"), member));
        std::string text = value != nullptr ? value : "";
        cJSON_Delete(doc);
        return text;
    }
    // Writes values into the stored file's "netinfo" by hand, as an installer with a
    // shell on the box might.
    void StoreByHand(const std::vector<std::pair<const char *, std::string>> &values) const
    {
        const std::string path = Root() + "/customer/device_config.ini";
        cJSON *doc = cJSON_Parse(kes::test::ReadText(path).c_str());
        cJSON *netinfo = cJSON_GetObjectItemCaseSensitive(doc, "netinfo");
        for (const auto &[member, value] : values)
            cJSON_ReplaceItemInObjectCaseSensitive(netinfo, member, cJSON_CreateString(value.c_str()));
        char *text = cJSON_PrintUnformatted(doc);
        FILE *file = fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(text, file);
        fclose(file);
        cJSON_free(text);
        cJSON_Delete(doc);
    }

    // The network fields as the page sends them: the LAN's good values, with one
    // field changed.
    std::vector<std::string> Values(const std::string &field = "", const std::string &value = "") const
    {
        const std::string good[kFieldCount] = {factory_, "255.255.255.0", lan_->Addr("rx"), "02:4B:45:00:00:02",
                                               "0.0.0.0", "0", "0"};
        std::vector<std::string> values;
        for (int i = 0; i < kFieldCount; i++)
            values.push_back(kFields[i] == field ? value : good[i]);
        return values;
    }
    std::string SettingQuery(const std::vector<std::string> &values) const
    {
        std::string query = "info_select_idx=1";
        for (int i = 0; i < kFieldCount; i++)
            query += std::string(";") + kFields[i] + "=" + values[i];
        return query;
    }
    std::vector<std::string> CheckBody(const std::vector<std::string> &values) const
    {
        std::vector<std::string> body;
        for (int i = 0; i < kFieldCount; i++)
            body.push_back(std::string(kFields[i]) + "=" + values[i]);
        return body;
    }

    std::string card_;     // eth0's hardware address as the LAN made it
    std::string factory_;  // the address the LAN gave the box, its factory copy's
    std::string subnet_;   // the LAN's first three octets and a '.'
};

// About 10 s: every value the box cannot use is refused by the check and by the
// setting action, and nothing is stored; a value it can use is stored, and after a
// reboot the box answers at that address, and no longer at the one before.
TEST_F(ReachableBox, RefusedValuesAreNotStoredAndAStoredAddressIsWhereTheBoxAnswers)
{
    const std::string before = kes::test::ReadText(Root() + "/customer/device_config.ini");
    for (const kes::test::RefusedNetworkValue &c : kes::test::RefusedNetworkValues(subnet_)) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        const std::vector<std::string> values = Values(c.field, c.value);
        const std::string check = Ask(factory_, "info_select_idx=12", CheckBody(values));
        EXPECT_THAT(check, HasSubstr(std::string("{\"refused\":{\"") + c.refusedField + "\":\"'"));
        EXPECT_THAT(check, HasSubstr(c.says)) << check;
        EXPECT_EQ(Ask(factory_, SettingQuery(values)), "Failed");
        EXPECT_EQ(kes::test::ReadText(Root() + "/customer/device_config.ini"), before);
    }
    // The LAN's own values pass, and one of them changed is stored.
    EXPECT_EQ(Ask(factory_, "info_select_idx=12", CheckBody(Values())), R"({"refused":{}})");
    const std::string moved = subnet_ + "77";
    std::vector<std::string> values = Values("ipv4_addr", moved);
    values[3] = "02:4B:45:00:00:77";
    ASSERT_EQ(Ask(factory_, SettingQuery(values)), "OK");
    // What a power cycle clears, set by hand on eth0 during this boot (a subnet of
    // its own, which no change of the box's address takes along).
    ASSERT_EQ(lan_->Run("box", {"ip", "addr", "add", "172.31.99.5/24", "dev", "eth0"}), 0);
    ASSERT_EQ(lan_->Run("box", {"ip", "route", "add", "172.31.100.0/24", "via", "172.31.99.1"}), 0);

    const int boot = Reboot(factory_);
    ASSERT_TRUE(Answers(moved, 40)) << BootPart(Console("netinit"), boot);
    cJSON *status = Status(moved);
    EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(
                     cJSON_GetObjectItemCaseSensitive(status, "booted_with"), "settings")),
                 "stored");
    cJSON_Delete(status);
    // The address of the boot before went with it: nothing answers there.
    EXPECT_EQ(Ask(factory_, "info_select_idx=10"), "");
    const std::string eth0 = Eth0();
    EXPECT_THAT(eth0, HasSubstr("inet " + moved + "/24 "));
    EXPECT_THAT(eth0, Not(HasSubstr("inet " + factory_ + "/")));
    EXPECT_THAT(eth0, HasSubstr("link/ether 02:4b:45:00:00:77 "));
    EXPECT_THAT(eth0, HasSubstr("default via " + lan_->Addr("rx") + " dev eth0"));
    EXPECT_THAT(eth0, Not(HasSubstr("172.31.99.5/")));
    EXPECT_THAT(eth0, Not(HasSubstr("172.31.100.0/24")));

    // Switched off, the card is down, without addresses or routes, at its own
    // hardware address.
    EXPECT_EQ(Stop(), 0);
    const std::string off = Eth0();
    EXPECT_THAT(off, Not(HasSubstr("inet ")));
    EXPECT_THAT(off, Not(HasSubstr(",UP")));
    EXPECT_THAT(off, HasSubstr("link/ether " + card_ + " "));
    EXPECT_THAT(off, Not(HasSubstr("default via")));
}

// A few seconds: a value netinit refuses, written into the file by hand, boots the box
// at the factory copy's address; the console and the status say which value and
// why, the page reads the stored value to mend, and the file keeps it.
TEST_F(ReachableBox, AValueNetinitRefusesBootsTheFactoryAddress)
{
    struct Case {
        std::vector<std::pair<const char *, std::string>> stored;
        const char *member;
        const char *value;
        const char *says;
    };
    const Case cases[] = {
        {{{"ip", "10.77.4.300"}}, "ip", "10.77.4.300", "ip '10.77.4.300' is not an IPv4 address (a number above 255)"},
        // The kernel refuses a group address for a card; the address beside it must
        // not be taken either, or the box would answer where no one looks for it.
        {{{"mac", "01:00:5E:00:00:01"}, {"ip", subnet_ + "60"}},
         "mac",
         "01:00:5E:00:00:01",
         "mac '01:00:5E:00:00:01' is a multicast (group) address: its first pair must be even"},
    };
    const std::string factoryMac = StoredMember("/config/device_config.ini", "mac");
    ASSERT_FALSE(factoryMac.empty());
    std::string shownMac = factoryMac;  // as ip shows it
    for (char &c : shownMac)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.says);
        StoreByHand(c.stored);
        const std::string stored = kes::test::ReadText(Root() + "/customer/device_config.ini");
        const int boot = Reboot(factory_);
        ASSERT_TRUE(Answers(factory_, 40)) << BootPart(Console("netinit"), boot);
        EXPECT_THAT(BootPart(Console("netinit"), boot),
                    HasSubstr(std::string(c.says) + ": eth0 takes the network values of /config/device_config.ini; "
                                                    "/customer/device_config.ini stays as it is\n"));
        cJSON *status = Status(factory_);
        const cJSON *booted = cJSON_GetObjectItemCaseSensitive(status, "booted_with");
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(booted, "settings")), "factory_network");
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(booted, "why")), c.says);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(booted, "member")), c.member);
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(booted, "value")), c.value);
        // A reboot now would come back here too, and the page follows it here.
        EXPECT_STREQ(cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(status, "boot_ip")), factory_.c_str());
        cJSON_Delete(status);
        // The page shows the stored values, to be mended; the file keeps them.
        EXPECT_THAT(Ask(factory_, "info_select_idx=0"), HasSubstr(std::string("\"") + c.value + "\""));
        EXPECT_EQ(kes::test::ReadText(Root() + "/customer/device_config.ini"), stored);
        const std::string eth0 = Eth0();
        EXPECT_THAT(eth0, HasSubstr("inet " + factory_ + "/24 "));
        EXPECT_THAT(eth0, HasSubstr("link/ether " + shownMac + " "));
        EXPECT_THAT(eth0, Not(HasSubstr("inet " + subnet_ + "60/")));
        // Mended through the page, the next boot is the stored one's again.
        std::vector<std::string> values = Values();
        values[3] = factoryMac;
        ASSERT_EQ(Ask(factory_, SettingQuery(values)), "OK");
    }
}

// A few seconds: webconf processes killed at random while they save leave temporary
// files beside the configuration; the next boot removes them, and the
// configuration is whole.
TEST_F(ReachableBox, SavesKilledHalfWayLeaveNoTemporaryFileAfterAReboot)
{
    char real[PATH_MAX];
    ASSERT_NE(realpath((Root() + "/tmp/app/web/cgi-bin/webconf.cgi").c_str(), real), nullptr);
    const std::string webconf = real;
    auto leftovers = [&] {
        int found = 0;
        DIR *dir = opendir((Root() + "/customer").c_str());
        if (dir == nullptr)
            return found;
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            found += name.rfind("device_config.ini.", 0) == 0 && name.size() == 24 ? 1 : 0;
        }
        closedir(dir);
        return found;
    };
    std::atomic<bool> done{false};
    std::thread killer([&] {
        unsigned seed = 7;
        while (!done) {
            for (pid_t pid : kes::test::ProcessesRunning(webconf))
                if (rand_r(&seed) % 2 == 0)
                    kill(pid, SIGKILL);
            usleep(rand_r(&seed) % 3000);
        }
    });
    // Rounds of saves until a kill has left a temporary file, 30 at most.
    const std::string script = "i=0; while [ $i -lt 20 ]; do curl -s --max-time 10 -o /dev/null \"$1$((i % 9))\" &"
                               " curl -s --max-time 10 -o /dev/null \"$1$((i % 7))\"; wait; i=$((i + 1)); done";
    const std::string cgi = "http://" + factory_ + "/cgi-bin/webconf.cgi?info_select_idx=3;Resolution=";
    for (int round = 0; round < 30 && leftovers() == 0; round++)
        lan_->Run("rx", {"sh", "-c", script, "sh", cgi});
    done = true;
    killer.join();
    const int left = leftovers();
    ASSERT_GT(left, 0) << "no kill landed inside a save";

    const int boot = Reboot(factory_);
    ASSERT_TRUE(Answers(factory_, 40)) << BootPart(Console("netinit"), boot);
    EXPECT_EQ(leftovers(), 0) << "of " << left;
    cJSON *doc = cJSON_Parse(kes::test::ReadText(Root() + "/customer/device_config.ini").c_str());
    EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(doc, "resolution")));
    cJSON_Delete(doc);
}

} // namespace
