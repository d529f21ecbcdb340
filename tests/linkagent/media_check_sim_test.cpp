// The media checks over the tables that the simulated SoC itself writes: the
// checks and the drivers' layout must agree on every column the checks read.
#include "health_box.h"
#include "media_check.h"
#include "sim/front/stats.h"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using misim::StatsRow;
using misim::StatsTable;

void CountAndWrite(StatsRow *row, int frames)
{
    for (int i = 0; i < frames; i++)
        row->Count(1000);
    misim::StatsWriteNow();
}

// The frames counted so far leave the tables' one-second window.
void AgeOut()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    misim::StatsWriteNow();
}

TEST(MediaCheckSim, RunningAndStalledStages)
{
    HealthBox box;
    box.Listing("mediacast(250)\n");
    MediaCheckState state;
    StatsRow pad(StatsTable::kSensor, 0, 0, 0);
    auto port = std::make_unique<StatsRow>(StatsTable::kVif, 0, 0, 0);
    StatsRow chn(StatsTable::kVenc, 0, 0, 0);
    pad.SetPicture(misim::StatsPicture{1920, 1080, 0});
    port->SetPicture(misim::StatsPicture{1920, 1080, 11});
    chn.SetPicture(misim::StatsPicture{1920, 1080, 12});
    for (StatsRow *row : {&pad, port.get()})
        for (int i = 0; i < 60; i++)
            row->Count(1000);
    state.vencFailures = 3;
    CountAndWrite(&chn, 30);

    CheckSensorStats(&state);
    CheckVifStats(&state);
    CheckVencStats(&state);
    EXPECT_EQ(state.sensorFps, 60);
    EXPECT_EQ(state.vifFailures, 0u);
    EXPECT_EQ(state.vencFailures, 0u) << "30 is a good rate";

    // Capture and encoder stall: both tables lose their block of running stages.
    AgeOut();
    CheckVifStats(&state);
    CheckVencStats(&state);
    EXPECT_EQ(state.vifFailures, 1u);
    EXPECT_EQ(state.vencFailures, 1u);

    // The capture restarted (a resize): its first, short window counts neither way,
    // a whole second of it is a good reading again.
    port = std::make_unique<StatsRow>(StatsTable::kVif, 0, 0, 0);
    CountAndWrite(port.get(), 10);
    CheckVifStats(&state);
    EXPECT_EQ(state.vifFailures, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    CountAndWrite(port.get(), 30);
    CheckVifStats(&state);
    EXPECT_EQ(state.vifFailures, 0u);

    // An encoder off the usual rates counts too.
    CountAndWrite(&chn, 40);
    CheckVencStats(&state);
    EXPECT_EQ(state.vencFailures, 2u);
    EXPECT_TRUE(box.recovery.events.empty());
}

} // namespace
