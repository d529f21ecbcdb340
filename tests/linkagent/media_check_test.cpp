// The statistics checks over tables laid out as the SoC's drivers publish them, and
// the counters that decide the reboots.
#include "health_box.h"
#include "media_check.h"

#include <cstdarg>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// Feeds the checks made-up driver tables and watches for the recovery events they cause. The table
// builders print one rate into the column layout of each driver, and the result is written under
// the box root where the check looks for it. For the encoder and capture checks, RunChecks plays a
// whole sequence of readings against one state, because their reboots depend on counters kept
// between calls. The sensor check decides on a single reading, so each of its cases starts from a
// new box and state.
const char kSensorPath[] = "proc/mi_modules/mi_sensor/mi_sensor0";
const char kVifPath[] = "/proc/mi_modules/mi_vif/mi_vif0";
const char kVencPath[] = "/proc/mi_modules/mi_venc/mi_venc0";

// Stands for a table without its block of running stages.
constexpr int kIdle = -1;
// Stands for no table at all.
constexpr int kNoTable = -2;
// Stands for a port that began capturing within the window: 16 frames in 530 ms.
constexpr int kPartial = -3;

// Declared apart from its definition because GCC doesn't accept the attribute on a definition.
// With it, the compiler checks the arguments against the format string.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters would be cut, so the tables are built one line per call.
std::string Format(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

// The header and the row use the same column widths, so the rate stands under the word fps as the
// last column.
std::string SensorTable(int fps)
{
    return "-------------------- sensor pad info --------------------\n" +
           Format("%5s %7s %7s %7s %5s\n", "pad", "plane", "width", "height", "fps") +
           Format("%5u %7u %7u %7u %5d\n", 0, 0, 1920, 1080, fps);
}

std::string VifTable(int fps)
{
    std::string out = "-------------------- vif channel info --------------------\n" +
                      Format("%5s %5s %5s %7s %7s %7s\n", "dev", "chn", "port", "width",
                             "height", "format") +
                      Format("%5u %5u %5u %7u %7u %7u\n", 0, 0, 0, 1920, 1080, 11);
    if (fps == kIdle)
        return out + "-------------------- Idle port info --------------------\n" +
               Format("%5s %5s %7s %7s %7s\n", "chn", "port", "width", "height", "format") +
               Format("%5u %5u %7u %7u %7u\n", 0, 0, 1920, 1080, 11);
    const int frames = fps == kPartial ? 16 : fps;
    return out + "-------------------- Output port info --------------------\n" +
           Format("%5s %5s %7s %7s %7s %15s %5s\n", "chn", "port", "width", "height", "format",
                  "GetFrame/Ms", "fps") +
           Format("%5u %5u %7u %7u %7u %8d/%-6u %5d\n", 0, 0, 1920, 1080, 11, frames,
                  fps == kPartial ? 530 : 1000, frames);
}

// Here the rate isn't the last column: it stands left-aligned under Fps_1s with the bit rate after
// it. The idle form has neither column.
std::string VencTable(int fps)
{
    std::string out = "-------------------- venc chn info --------------------\n";
    if (fps == kIdle)
        return out + "-------------------- Idle channel info --------------------\n" +
               Format("%5s %5s %5s %7s %7s\n", "chn", "dev", "type", "width", "height") +
               Format("%5u %5u %5u %7u %7u\n", 0, 0, 12, 1920, 1080);
    return out +
           Format("%5s %5s %5s %7s %7s  %-6s %7s\n", "chn", "dev", "type", "width", "height",
                  "Fps_1s", "kbps") +
           Format("%5u %5u %5u %7u %7u  %-6d %7u\n", 0, 0, 12, 1920, 1080, fps, 4000);
}

// The reboots are zero-based positions in readings, so 4 means the fifth check.
struct SequenceCase {
    const char *name;
    std::vector<int> readings;   // one table per check
    std::vector<size_t> reboots; // the checks that reboot
};

// Runs one check per reading and notes which of them rebooted.
std::vector<size_t> RunChecks(const SequenceCase &c, const char *path, std::string (*table)(int),
                        void (*check)(MediaCheckState *))
{
    HealthBox box;
    box.Listing("mediacast(250)\n");
    MediaCheckState state;
    std::vector<size_t> reboots;
    for (size_t i = 0; i < c.readings.size(); i++) {
        if (c.readings[i] == kNoTable)
            remove(box.root.Path(path).c_str());
        else
            box.root.Write(path, table(c.readings[i]));
        size_t before = box.recovery.events.size();
        check(&state);
        if (box.recovery.events.size() > before)
            reboots.push_back(i);
    }
    return reboots;
}

// A good reading clears the count: four 40s, a 30, then five 40s reboot only at position 9. A
// reboot doesn't clear it, so a sixth bad reading reboots again, giving {4, 5}. The bad values sit
// right beside the usual ones, such as 28 and 32 around 29 to 31. A stalled channel and a missing
// table count like a bad rate.
const SequenceCase kVencCases[] = {
    {"usual rates", {30, 50, 60, 0, 29, 31, 49, 51, 59, 240}, {}},
    {"five bad readings in a row, and on", {25, 40, 25, 40, 25, 40}, {4, 5}},
    {"a good reading starts the count again", {40, 40, 40, 40, 30, 40, 40, 40, 40, 40}, {9}},
    {"every bad band", {1, 28, 32, 48, 52, 58}, {4, 5}},
    {"stalled channel", {kIdle, kIdle, kIdle, kIdle, kIdle}, {4}},
    {"no table", {kNoTable, kNoTable, kNoTable, 30, kNoTable, kNoTable, kNoTable, kNoTable,
                  kNoTable}, {8}},
};

TEST(CheckVencStats, RebootsAfterFiveBadReadingsInARow)
{
    for (const SequenceCase &c : kVencCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunChecks(c, kVencPath, VencTable, CheckVencStats), c.reboots);
    }
}

// The checks run with the capture expected throughout, so the first reading of
// each case is that of a capture that has just begun: it counts neither way.
const SequenceCase kVifCases[] = {
    {"usual rates", {0, 24, 25, 27, 63, 60, 30, 50, 0, 24}, {}},
    {"five failures in a row, then five more",
     {30, 23, 26, 64, kIdle, 23, 23, 23, 23, 23, 23}, {5, 10}},
    {"a good reading starts the count again", {30, 23, 23, 23, 23, 30, 23, 23, 23, 23, 30}, {}},
    {"a window shorter than a second counts neither way",
     {30, 23, 23, 23, 23, kPartial, kPartial, 23, kPartial, 30, 23}, {7}},
    {"the first reading of a capture counts neither way", {kIdle, kIdle, kIdle, kIdle, kIdle, kIdle},
     {5}},
    {"no table", {kNoTable, kNoTable, kNoTable, kNoTable, kNoTable, kNoTable}, {5}},
};

TEST(CheckVifStats, RebootsAtTheFifthFailureInARow)
{
    for (const SequenceCase &c : kVifCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunChecks(c, kVifPath, VifTable, CheckVifStats), c.reboots);
    }
}

// A table cut before its rows is neither good nor a failure.
TEST(CheckVifStats, IncompleteTableCountsNothing)
{
    HealthBox box;
    MediaCheckState state;
    const std::string full = VifTable(60);
    // The first cut ends after the title of the output block, before its column header. The second
    // keeps that header and drops the row, whose start is the last place where two zero columns
    // stand side by side.
    const std::string cuts[] = {full.substr(0, full.rfind('\n', full.find("GetFrame")) + 1),
                                full.substr(0, full.rfind("    0     0"))};
    for (const std::string &cut : cuts) {
        box.root.Write(kVifPath, cut);
        // Six checks per cut are more than the five failures that cause a reboot, so a wrongly
        // counted table would show in the events too.
        for (int i = 0; i < 6; i++)
            CheckVifStats(&state);
    }
    EXPECT_EQ(state.vifFailures, 0u);
    EXPECT_TRUE(box.recovery.events.empty());
}

// The fps is what the state holds after the check, 0 where no rate could be read.
struct SensorCase {
    const char *name;
    const char *table; // null: no table
    bool reboots;
    uint8_t fps;
};

// No counting here: one reading of 100, a table without an fps header or a missing table reboots
// at once. A header with no row under it is tolerated and leaves the rate at 0.
TEST(CheckSensorStats, RebootsOnRate100OrNoTable)
{
    // These strings must outlive the cases, which keep only pointers into them.
    const std::string at60 = SensorTable(60), at100 = SensorTable(100);
    const SensorCase cases[] = {
        {"usual rate", at60.c_str(), false, 60},
        {"rate 100", at100.c_str(), true, 100},
        {"header starting its line", "fps\n100\n", true, 100},
        {"header without a row", "  pad   plane   width  height   fps\n", false, 0},
        {"no header", "  pad   plane\n    0       0\n", true, 0},
        {"no table", nullptr, true, 0},
    };
    for (const SensorCase &c : cases) {
        SCOPED_TRACE(c.name);
        HealthBox box;
        if (c.table != nullptr)
            box.root.Write(kSensorPath, c.table);
        MediaCheckState state;
        CheckSensorStats(&state);
        // Comparing the whole list also proves that there was one reboot and no other recovery
        // action.
        EXPECT_EQ(box.recovery.events,
                  c.reboots ? std::vector<std::string>{"reboot"} : std::vector<std::string>{});
        EXPECT_EQ(state.sensorFps, c.fps);
    }
}

} // namespace
