// The statistics tables, read the way the supervisor reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "front_fixture.h"
#include "sim/front/stats.h"

namespace {

using misim::StatsRow;
using misim::StatsTable;

// Counts n frames and writes the tables at once: the last second holds just
// those n frames.
void CountAndWrite(StatsRow *row, int n) {
    for (int i = 0; i < n; ++i)
        row->Count(1000);
    misim::StatsWriteNow();
}

// Lets the frames counted so far fall out of the one-second window.
void AgeOut() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
}

TEST(Stats, SensorTableAlwaysHasItsHeader) {
    fronttest::Unplug();
    misim::StatsWriteNow();
    EXPECT_EQ(fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0")), 0)
        << "header present, no pad row";
    StatsRow pad(StatsTable::kSensor, 0, 0, 0);
    pad.SetPicture(misim::StatsPicture{1920, 1080, 0});
    CountAndWrite(&pad, 30);
    EXPECT_EQ(fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0")), 30);
}

TEST(Stats, SensorFaultShowsRate100) {
    fronttest::WriteControl("connected=1\nfault_sensor_fps100=1\n");
    StatsRow pad(StatsTable::kSensor, 0, 0, 0);
    CountAndWrite(&pad, 30);
    EXPECT_EQ(fronttest::SensorFps(fronttest::ReadBoxFile("proc/mi_modules/mi_sensor/mi_sensor0")), 100);
    fronttest::Unplug();
}

TEST(Stats, VideoInputBlockListsCapturingPortsOnly) {
    StatsRow port(StatsTable::kVif, 0, 0, 0);
    port.SetPicture(misim::StatsPicture{1920, 1080, 11});
    CountAndWrite(&port, 6);
    EXPECT_EQ(fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0")), 6);
    CountAndWrite(&port, 54);
    EXPECT_EQ(fronttest::VifFps(fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0")), 60);
    // "GetFrame/Ms": a port that began within the second shows the part it ran.
    auto windowMs = [] {
        const std::string table = fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0");
        const size_t row = table.find('/', table.find("GetFrame/Ms") + 12);
        return row == std::string::npos ? -1 : atoi(table.c_str() + row + 1);
    };
    EXPECT_GT(windowMs(), 0);
    EXPECT_LT(windowMs(), 1000);

    // Enabled but no frames (capture stopped): the supervisor finds no block.
    AgeOut();
    CountAndWrite(&port, 1);
    EXPECT_EQ(windowMs(), 1000) << "a whole second once the port has run that long";
    AgeOut();
    misim::StatsWriteNow();
    const std::string idle = fronttest::ReadBoxFile("proc/mi_modules/mi_vif/mi_vif0");
    EXPECT_EQ(fronttest::VifFps(idle), -1);
    EXPECT_NE(idle.find("Idle port"), std::string::npos);
}

TEST(Stats, EncoderTableShowsFps1sOfActiveChannels) {
    {
        StatsRow chn(StatsTable::kVenc, 0, 0, 0);
        chn.SetPicture(misim::StatsPicture{1280, 720, 3});
        CountAndWrite(&chn, 25);
        EXPECT_EQ(fronttest::VencFps(fronttest::ReadBoxFile("proc/mi_modules/mi_venc/mi_venc0")), 25);
        const std::string table = fronttest::ReadBoxFile("proc/mi_modules/mi_venc/mi_venc0");
        EXPECT_NE(table.find(" 200"), std::string::npos) << "25 frames of 1000 bytes: 200 kbit/s\n" << table;
        AgeOut();  // stalled
        misim::StatsWriteNow();
        EXPECT_EQ(fronttest::VencFps(fronttest::ReadBoxFile("proc/mi_modules/mi_venc/mi_venc0")), -1);
    }
    misim::StatsWriteNow();  // the channel is gone
    EXPECT_EQ(fronttest::VencFps(fronttest::ReadBoxFile("proc/mi_modules/mi_venc/mi_venc0")), -1);
}

}  // namespace
