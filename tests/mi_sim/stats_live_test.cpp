// The tables written by the running front every second, as the supervisor
// reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "front_chain.h"

namespace {

using StatsLiveTest = fronttest::FrontTest;

TEST_F(StatsLiveTest, TablesShowTheCaptureRateAndTheFaults) {
    fronttest::Plug(1280, 720, 30);
    StartVifPort(0, fronttest::VifPortAttr(1280, 720, 640, 360, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420));
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    const int sensor = fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0"));
    const int vif = fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0"));
    EXPECT_GE(sensor, 28);
    EXPECT_LE(sensor, 32);
    EXPECT_GE(vif, 28);
    EXPECT_LE(vif, 32);

    fronttest::WriteControl("connected=1\nwidth=1280\nheight=720\nfault_capture_stopped=1\nfault_sensor_fps100=1\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(2300));
    EXPECT_EQ(fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0")), 100);
    EXPECT_EQ(fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0")), -1)
        << "no capturing port: the supervisor counts a failure";
}

}  // namespace
