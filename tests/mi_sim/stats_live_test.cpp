// The tables written by the running front every second, as the supervisor
// reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "front_chain.h"

namespace {

using StatsLiveTest = fronttest::FrontTest;

struct Rates {
    int sensor;
    int vif;
};

Rates Tables() {
    return {fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0")),
            fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0"))};
}

// Reads the tables until done() says yes about them (a generous minute: a busy
// machine may hold the source back now and then, and the tables show the last
// second as it was); every reading on the way must pass check(). *last: the
// last reading.
template <class Done, class Check>
bool TablesComeTo(Done done, Check check, Rates *last) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        *last = Tables();
        check(*last);
        if (done(*last))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

TEST_F(StatsLiveTest, TablesShowTheCaptureRateAndTheFaults) {
    fronttest::Plug(640, 360, 30);  // small enough to keep its rate under the sanitizers
    StartVifPort(0, fronttest::VifPortAttr(640, 360, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    // Never more than the source's 30 a second; 30 whenever the machine kept up.
    const auto atMost32 = [](const Rates &r) {
        EXPECT_LE(r.sensor, 32);
        EXPECT_LE(r.vif, 32);
    };
    Rates last{};
    EXPECT_TRUE(TablesComeTo([](const Rates &r) { return r.sensor >= 28 && r.vif >= 28; }, atMost32, &last))
        << "the tables never showed the source's rate: sensor " << last.sensor << ", vif " << last.vif;

    fronttest::WriteControl("connected=1\nwidth=640\nheight=360\nfault_capture_stopped=1\nfault_sensor_fps100=1\n");
    EXPECT_TRUE(TablesComeTo([](const Rates &r) { return r.sensor == 100 && r.vif == -1; }, [](const Rates &) {}, &last))
        << "sensor " << last.sensor << ", vif " << last.vif
        << "; with the faults: 100 and no capturing port (the supervisor counts a failure)";
}

}  // namespace
