#include "media_check.h"

#include "board.h"
#include "command_pipe.h"
#include "debug_log.h"
#include "process_scan.h"
#include "recovery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kLineSize = 256;
// The name under which the checks' reboot causes are logged.
constexpr char kSource[] = "src/msg_communicate_20220330";

// Opens "cat <table>"; false (logged) when cat could not be started.
bool OpenTable(CommandPipe *table, const std::string &path, bool logged = true)
{
    const char *const argv[] = {"cat", path.c_str(), nullptr};
    if (table->Open(argv) == 0)
        return true;
    if (logged)
        LogWrite(4, "popen is failed!!!\n");
    else
        printf("popen is failed!!!");
    return false;
}

// atoi of up to count characters of line from column at (nothing past its end).
int ValueAt(const char *line, size_t at, size_t count)
{
    char text[8] = "";
    size_t len = strlen(line);
    if (at < len)
        snprintf(text, sizeof(text), "%.*s", (int)(count < len - at ? count : len - at),
                 line + at);
    return atoi(text);
}

// Finds the first line holding header and reads the value of the line after it
// in the five columns from the header's column plus shift. 0 no header, 1 header
// without a following line, 2 value taken.
int ReadUnderHeader(CommandPipe *table, const char *header, int shift, int *value)
{
    char line[kLineSize];
    while (table->ReadLine(line, sizeof(line)) != nullptr) {
        const char *at = strstr(line, header);
        if (at == nullptr)
            continue;
        long column = (at - line) + shift;
        if (column < 0)
            column = 0;
        if (table->ReadLine(line, sizeof(line)) == nullptr)
            return 1;
        *value = ValueAt(line, (size_t)column, 5);
        return 2;
    }
    return 0;
}

// One of the usual frame rates, or 0 (nothing encoded).
bool VencFpsGood(int fps)
{
    return fps == 0 || (fps >= 29 && fps <= 31) || (fps >= 49 && fps <= 51) || fps >= 59;
}

// Out of the range a source can deliver; 0 is a source without frames.
bool VifFpsBad(int fps)
{
    return fps != 0 && (fps < 24 || fps > 63 || fps == 26);
}

// The window of a video-input row, the milliseconds after its '/': a whole second
// once the port has captured that long.
constexpr int kVifWindowMs = 1000;

enum class VifReading {
    kGood,
    kFailed,     // no capturing port, or a rate no source delivers
    kPartial,    // the port captured for less than the whole window
    kIncomplete, // the table ends before its rows
};

// Reads the video-input table: the value is the two characters before the first
// '/' of the first line with one after "Output port" and "GetFrame/Ms".
VifReading ReadVifTable(CommandPipe *table, int *fps)
{
    int step = 0;
    int windowMs = kVifWindowMs;
    char line[kLineSize];
    while (table->ReadLine(line, sizeof(line)) != nullptr) {
        if (step == 0 && strstr(line, "Output port") != nullptr) {
            step = 1;
        } else if (step == 1 && strstr(line, "GetFrame/Ms") != nullptr) {
            step = 2;
        } else if (step == 2) {
            const char *slash = strchr(line, '/');
            if (slash != nullptr) {
                size_t at = (size_t)(slash - line);
                *fps = at >= 2 ? ValueAt(line, at - 2, 2) : ValueAt(line, 0, at);
                windowMs = atoi(slash + 1);
                step = 3;
            }
        }
    }
    if (step == 1 || step == 2)
        return VifReading::kIncomplete;
    if (step == 0)
        return VifReading::kFailed;
    if (windowMs > 0 && windowMs < kVifWindowMs)
        return VifReading::kPartial;
    if (VifFpsBad(*fps)) {
        printf("fps=%d is error!!!!!!\n", *fps);
        return VifReading::kFailed;
    }
    return VifReading::kGood;
}

} // namespace

void CheckSensorStats(MediaCheckState *state)
{
    CommandPipe table;
    // Relative to the working directory, the root of the box's files.
    if (!OpenTable(&table, "proc/mi_modules/mi_sensor/mi_sensor0"))
        return;
    int value = 0;
    int found = ReadUnderHeader(&table, "fps", -1, &value);
    if (found == 2)
        state->sensorFps = (uint8_t)value;
    table.Close();
    if (found == 0) {
        LogWrite(3, "[file:%s] not get sensor info, so reboot time!\n\n", kSource);
        HealthRecovery()->Reboot();
    } else if (found == 2 && state->sensorFps == 100) {
        LogWrite(3, "[file:%s] get sensor fps=%d, so reboot time\n\n", kSource, state->sensorFps);
        HealthRecovery()->Reboot();
    }
}

void CheckVencStats(MediaCheckState *state)
{
    CommandPipe table;
    if (!OpenTable(&table, BoardPath("/proc/mi_modules/mi_venc/mi_venc0")))
        return;
    int value = 0;
    int found = ReadUnderHeader(&table, "Fps_1s", 0, &value);
    table.Close();
    if (found == 0) {
        if (++state->vencFailures > MEDIA_FAILURE_LIMIT) {
            LogWrite(3, "[file:%s] not get venc info, so reboot time!\n\n", kSource);
            HealthRecovery()->Reboot();
        }
        return;
    }
    if (found != 2)
        return;
    uint8_t fps = (uint8_t)value;
    if (VencFpsGood(fps)) {
        state->vencFailures = 0;
    } else if (++state->vencFailures > MEDIA_FAILURE_LIMIT) {
        LogWrite(3, "[file:%s] get venc fps=%d, so reboot time\n\n", kSource, fps);
        HealthRecovery()->Reboot();
    }
}

void CheckVifStats(MediaCheckState *state)
{
    CommandPipe table;
    if (!OpenTable(&table, BoardPath("/proc/mi_modules/mi_vif/mi_vif0"), false))
        return;
    int fps = 0;
    VifReading reading = ReadVifTable(&table, &fps);
    table.Close();
    const bool first = !state->captureSeen;
    state->captureSeen = true;
    if (reading == VifReading::kIncomplete)
        return;
    if (reading == VifReading::kGood) {
        state->vifFailures = 0;
        return;
    }
    // Over a signal change: the capture had only begun, or it was ended for a stored
    // picture (or with mediacast) while the table was read.
    if (first || reading == VifReading::kPartial || LiveCaptureListed() != 0) {
        printf("vif fps=%d over a signal change, not counted\n", fps);
        return;
    }
    printf("get vif start is failed,flg=%d, fps=%d\n\n", 0, fps);
    if (++state->vifFailures > MEDIA_FAILURE_LIMIT) {
        state->vifFailures = 0;
        LogWrite(3, "get vif start is failed count > 5 so reboot\n\n");
        HealthRecovery()->Reboot();
    }
}
