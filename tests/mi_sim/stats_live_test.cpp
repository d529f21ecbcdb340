// The tables written by the running front every second, as the supervisor
// reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "front_chain.h"

namespace {

using StatsLiveTest = fronttest::FrontTest;

TEST_F(StatsLiveTest, TablesShowTheCaptureRateAndTheFaults) {
    fronttest::Plug(640, 360, 30);  // small enough to keep its rate under the sanitizers
    StartVifPort(0, fronttest::VifPortAttr(640, 360, 320, 180, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    const int sensor = fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0"));
    const int vif = fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0"));
    EXPECT_GE(sensor, 28);
    EXPECT_LE(sensor, 32);
    EXPECT_GE(vif, 28);
    EXPECT_LE(vif, 32);

    fronttest::WriteControl("connected=1\nwidth=640\nheight=360\nfault_capture_stopped=1\nfault_sensor_fps100=1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_EQ(fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0")), 100);
    EXPECT_EQ(fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0")), -1)
        << "no capturing port: the supervisor counts a failure";
}

}  // namespace
