// A box that encodes H.264: a test flashes it so before its first boot
// (BoxOnLan's Flash). Needs PIPELINE_INI (the box's own pipeline description) and
// MAKE_STORED_STREAM_PROGRAM.
#pragma once

#include "box_on_lan.h"
#include "run_command.h"

#include <cstdio>
#include <string>

inline bool Replace(std::string *text, const std::string &from, const std::string &to)
{
    bool found = false;
    for (size_t at = 0; (at = text->find(from, at)) != std::string::npos; at += to.size()) {
        text->replace(at, from.size(), to);
        found = true;
    }
    return found;
}

inline bool WriteFile(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    const bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// A box whose encoder and stored pictures are H.264: the box's own pipeline
// description with the encoder type and the stored streams' format changed, its
// stored pictures made again in H.264, and the start script pointed at it.
inline bool H264Box(const std::string &root)
{
    std::string ini = BoxOnLan::Read(PIPELINE_INI);
    std::string start = BoxOnLan::Read(root + "/customer/app_run.sh");
    if (!Replace(&ini, "EN_TYPE = 13", "EN_TYPE = 12") ||
        !Replace(&ini, "DATA_FMT = 13", "DATA_FMT = 12") ||
        !Replace(&ini, "_signal.stream", "_signal_h264.stream") ||
        !Replace(&start, "/tmp/app/2M_AUDIO.ini", "/customer/2M_AUDIO_H264.ini"))
        return false;
    const struct {
        const char *file, *text;
    } stored[] = {{"no_signal_h264.stream", "No signal"},
                  {"unsupported_signal_h264.stream", "Unsupported signal"}};
    for (const auto &picture : stored)
        if (kes::test::RunCommand({MAKE_STORED_STREAM_PROGRAM, "--codec", "h264", "--text", picture.text,
                        "--out", root + "/customer/" + picture.file}) != 0)
            return false;
    return WriteFile(root + "/customer/2M_AUDIO_H264.ini", ini) &&
           WriteFile(root + "/customer/app_run.sh", start);
}
