// make_stored_stream: makes the stored streams the file module plays while the
// box has no usable HDMI source.
//
//   make_stored_stream --out FILE --text TEXT [--codec h264|h265|jpeg]
//                      [--size WxH] [--fps N] [--frames N]
//
// The picture (TEXT in white on a dark background) is encoded by the simulated
// SoC's encoder; each encoded picture becomes one record of a 16-byte header and
// the picture's bytes. Defaults: H.265, 1920x1080, 30 pictures at 30 fps.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stored_stream_maker.h"
#include "usage.h"

using storedstream::StoredStreamSettings;

namespace {

const char kUsage[] =
    "usage: make_stored_stream --out FILE --text TEXT [--codec h264|h265|jpeg]\n"
    "                          [--size WxH] [--fps N] [--frames N]\n";

bool Count(const char *text, unsigned long max, int *out)
{
    if (text == nullptr || *text < '0' || *text > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long value = strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > max)
        return false;
    *out = static_cast<int>(value);
    return true;
}

bool Size(const char *text, int *width, int *height)
{
    const char *x = text != nullptr ? strchr(text, 'x') : nullptr;
    if (x == nullptr)
        return false;
    std::string w(text, x);
    return Count(w.c_str(), 8192, width) && Count(x + 1, 8192, height);
}

bool Codec(const std::string &name, MI_VENC_ModType_e *codec)
{
    if (name == "h264")
        *codec = MI_VENC_MODTYPE_H264E;
    else if (name == "h265")
        *codec = MI_VENC_MODTYPE_H265E;
    else if (name == "jpeg")
        *codec = MI_VENC_MODTYPE_JPEGE;
    else
        return false;
    return true;
}

// "" when the command line is good, else what is wrong with it.
std::string Parse(int argc, char **argv, StoredStreamSettings *s, std::string *out)
{
    bool textGiven = false;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option != "--out" && option != "--text" && option != "--codec" &&
            option != "--size" && option != "--fps" && option != "--frames")
            return "unknown option '" + option + "'";
        if (i + 1 >= argc)
            return "'" + option + "' needs a value";
        const char *value = argv[i + 1];
        bool ok = true;
        if (option == "--out")
            *out = value;
        else if (option == "--text")
            s->text = value, textGiven = true;
        else if (option == "--codec")
            ok = Codec(value, &s->codec);
        else if (option == "--size")
            ok = Size(value, &s->width, &s->height);
        else if (option == "--fps")
            ok = Count(value, 240, &s->fps);
        else
            ok = Count(value, 100000, &s->frames);
        if (!ok)
            return "bad value '" + std::string(value) + "' for " + option;
    }
    if (out->empty())
        return "--out FILE is needed";
    return textGiven ? "" : "--text TEXT is needed";
}

}  // namespace

int main(int argc, char **argv)
{
    StoredStreamSettings settings;
    std::string out;
    if (kestool::AsksForHelp(argc, argv))
        return kestool::PrintUsage(kUsage);
    const std::string wrong = Parse(argc, argv, &settings, &out);
    if (!wrong.empty())
        return kestool::UsageError("make_stored_stream", kUsage, "%s", wrong.c_str());
    return storedstream::MakeStoredStream(settings, out) == 0 ? 0 : 1;
}
