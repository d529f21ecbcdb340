// The box's web page in a real browser: Chromium, driven by Playwright on the rx
// host, loads the page from the box's web server, shows what webconf reports and
// stores a new resolution through the page's form; the saved file judges it.
#include "webconf_lan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

using testing::HasSubstr;

namespace {

TEST_F(WebconfLan, PageShowsTheSettingsAndStoresTheResolution)
{
    const std::string script = std::string(KES_PAGE_TEST_DIR) + "/page_test.js";
    if (access("/usr/bin/chromium", X_OK) != 0 ||
        access((std::string(KES_PAGE_TEST_DIR) + "/node_modules/playwright-core").c_str(), F_OK) != 0)
        GTEST_SKIP() << "needs chromium and the test's node packages (scripts/bootstrap)";

    std::string out;
    ASSERT_EQ(lan_->Run("rx", {"timeout", "90", "node", script, Url(""), "7"}, &out), 0) << out;
    EXPECT_THAT(out, HasSubstr(R"("version":"V1.0_H0A_A08")"));
    EXPECT_THAT(out, HasSubstr(R"("resolution":"3")"));
    EXPECT_THAT(out, HasSubstr(R"("ip":")" + lan_->Addr("box") + "\""));
    EXPECT_THAT(out, HasSubstr(R"("status":"Resolution saved")"));
    EXPECT_THAT(box_.Read("/customer/device_config.ini"), HasSubstr(R"("resolution":7})"));
}

} // namespace
