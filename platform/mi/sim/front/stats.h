// The statistics tables of the simulated SoC, as the media drivers of the box
// publish them under /proc/mi_modules: rewritten once a second from the stages'
// own frame counters.
//
// Files, under <box root>/proc/mi_modules/ (nothing is written without
// BOX_ROOT):
//   mi_sensor/mi_sensor0   sensor pads: the "fps" header line always, then one
//                          row per enabled pad with the frames the pad delivered
//                          in the last second (100 while the source's
//                          fault_sensor_fps100 is set)
//   mi_vif/mi_vif0         video input: the enabled ports, then the "Output port"
//                          block with the ports that captured frames in the last
//                          second, "GetFrame/Ms" showing frames/milliseconds of
//                          that second (fewer milliseconds while the port has
//                          captured for less than a second: the window since it
//                          was enabled). Enabled ports without frames (capture
//                          stopped) are listed in an "Idle port" block instead,
//                          so the supervisor finds no "Output port" block.
//   mi_venc/mi_venc0       encoder: the "Fps_1s" block with the channels that put
//                          out streams in the last second; started channels
//                          without output (stalled) in an "Idle channel" block
//                          that lacks the header word.
// Every rate is the count of frames in the second before the write, so a table
// written at any moment shows real per-second numbers. Values line up the way
// the supervisor reads them: the sensor value in the five columns starting one
// before "fps", the encoder value in the five starting at "Fps_1s", the
// video-input value as the two characters before the first '/' of its row.
// Files are replaced whole (rename), so a reader sees one table or the next.
//
// A stage keeps a StatsRow while its pad, port or channel runs and counts every
// frame it puts out; the row leaves the table when the StatsRow goes. The
// writer thread starts with the first row and runs for the life of the process.
#pragma once

#include <memory>

#include "mi_types.h"

namespace misim {

enum class StatsTable { kSensor, kVif, kVenc };

struct StatsPicture {
    MI_U16 width = 0;
    MI_U16 height = 0;
    MI_U32 format = 0;  // pixel format (sensor, vif) or encoder type (venc)
};

class StatsRow {
public:
    // dev/chn/port: sensor pad in chn; vif device, channel and port; venc
    // device and channel.
    StatsRow(StatsTable table, MI_U32 dev, MI_U32 chn, MI_U32 port);
    ~StatsRow();
    StatsRow(const StatsRow &) = delete;
    StatsRow &operator=(const StatsRow &) = delete;

    void SetPicture(const StatsPicture &picture);
    // One more frame (or encoded stream) of bytes bytes went out.
    void Count(MI_U32 bytes = 0);

    struct Entry;

private:
    std::shared_ptr<Entry> entry_;
};

// Writes all three tables now from the frames of the last second (the writer
// thread does this every second). For tests and for stages that must show a
// change at once.
void StatsWriteNow();

}  // namespace misim
