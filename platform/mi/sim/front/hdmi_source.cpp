/*
 * Turns the text of the HDMI control file into an HdmiSourceState and back, and hands out the
 * state that is current right now. HdmiSourceNow stats the file and, when its stamp or path
 * differs from the cached one, goes through HdmiSourceLoad, which bounds the read, to
 * HdmiSourceParse, which sends each key to its parser in kKeys. Parsing is all or nothing, so a
 * bad line yields the default, unconnected state instead of a mixture. The cache is the only
 * shared state and is guarded by its own mutex. HdmiSourceFormat has to stay in step with kKeys,
 * since its output is meant to parse back.
 */
#include "sim/front/hdmi_source.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

namespace misim {

// An empty BOX_ROOT counts as unset. The slash is added only when it is missing, so "/box" and
// "/box/" both turn "sim/x" into "/box/sim/x". An absolute argument would be joined as well, so
// callers that may hold one test for it first.
std::string FromBoxRoot(const std::string &relative) {
    const char *root = getenv("BOX_ROOT");
    if (root == nullptr || root[0] == '\0')
        return relative;
    std::string path(root);
    if (path.back() != '/')
        path += '/';
    return path + relative;
}

namespace {

constexpr char kControlFile[] = "sim/hdmi_source";

// Decimal digits only: no sign, no blanks, no base prefixes.
bool ParseUnsigned(const std::string &text, MI_U32 low, MI_U32 high, MI_U32 *out) {
    // Ten digits are enough for 4294967295 and keep the 64-bit sum from overflowing, since it can
    // reach 9999999999 at most.
    if (text.empty() || text.size() > 10)
        return false;
    unsigned long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // The range is checked on the wide value, before narrowing: 4294967296 is refused here, where
    // a cast first would have turned it into 0.
    if (value < low || value > high)
        return false;
    *out = static_cast<MI_U32>(value);
    return true;
}

bool ParseFlag(const std::string &text, bool *out) {
    MI_U32 value = 0;
    if (!ParseUnsigned(text, 0, 1, &value))
        return false;
    *out = value != 0;
    return true;
}

// The cast to T happens after the range check, so high must fit T; a limit of 255 goes with an
// MI_U8 field, for example.
template <typename T>
bool ParseNumber(const std::string &text, MI_U32 low, MI_U32 high, T *out) {
    MI_U32 value = 0;
    if (!ParseUnsigned(text, low, high, &value))
        return false;
    *out = static_cast<T>(value);
    return true;
}

// Zero passes, as a source without a picture size is a legal state. Odd sizes such as 1279 fail
// because packed 4:2:2 stores pixels in pairs.
bool ParseEvenSize(const std::string &text, MI_U16 *out) {
    MI_U16 value = 0;
    if (!ParseNumber(text, 0, 4096, &value) || value % 2 != 0)
        return false;
    *out = value;
    return true;
}

bool ParseContent(const std::string &text, HdmiContent *out) {
    if (text == "pattern")
        *out = HdmiContent::kPattern;
    else if (text == "yuv")
        *out = HdmiContent::kYuvFile;
    else
        return false;
    return true;
}

bool ParseYuvFormat(const std::string &text, YuvFileFormat *out) {
    if (text == "i420")
        *out = YuvFileFormat::kI420;
    else if (text == "nv12")
        *out = YuvFileFormat::kNv12;
    else if (text == "yuyv")
        *out = YuvFileFormat::kYuyv;
    else
        return false;
    return true;
}

// The inverse of ParseYuvFormat: a name changed or added in one has to be changed in the other, or
// formatted text no longer parses.
const char *YuvFormatName(YuvFileFormat format) {
    switch (format) {
    case YuvFileFormat::kNv12:
        return "nv12";
    case YuvFileFormat::kYuyv:
        return "yuyv";
    case YuvFileFormat::kI420:
        break;
    }
    return "i420";
}

using KeyParser = std::function<bool(const std::string &value, HdmiSourceState *state)>;

// A parser may already have written to the state when it returns false, so it must be given a
// scratch state that is dropped on failure, as HdmiSourceParse does.
struct KeyEntry {
    const char *key;
    KeyParser parse;
};

// Looked up by name, so the order of the rows has no effect. A new key needs a row here, a line in
// HdmiSourceFormat and a term in operator==.
const KeyEntry kKeys[] = {
    {"connected", [](const std::string &v, HdmiSourceState *s) { return ParseFlag(v, &s->connected); }},
    {"width", [](const std::string &v, HdmiSourceState *s) { return ParseEvenSize(v, &s->width); }},
    {"height", [](const std::string &v, HdmiSourceState *s) { return ParseEvenSize(v, &s->height); }},
    {"fps", [](const std::string &v, HdmiSourceState *s) { return ParseNumber(v, 1, 240, &s->fps); }},
    {"hdcp", [](const std::string &v, HdmiSourceState *s) { return ParseNumber(v, 0, 255, &s->hdcp); }},
    {"signal_format",
     [](const std::string &v, HdmiSourceState *s) { return ParseNumber(v, 0, 0xFFFFFFFFu, &s->signalFormat); }},
    {"audio_rate",
     [](const std::string &v, HdmiSourceState *s) { return ParseNumber(v, 8000, 192000, &s->audioRate); }},
    {"audio_bits",
     [](const std::string &v, HdmiSourceState *s) {
         // The range alone would let 17 to 23 through, so the stored value is compared again with
         // the two widths allowed.
         return ParseNumber(v, 16, 24, &s->audioBits) && (s->audioBits == 16 || s->audioBits == 24);
     }},
    {"audio_channels",
     [](const std::string &v, HdmiSourceState *s) { return ParseNumber(v, 1, 8, &s->audioChannels); }},
    {"content", [](const std::string &v, HdmiSourceState *s) { return ParseContent(v, &s->content); }},
    {"yuv_file",
     [](const std::string &v, HdmiSourceState *s) {
         // An empty path is accepted at this point, because whether one is needed depends on
         // content, which may come on a later line.
         s->yuvFile = v;
         return true;
     }},
    {"yuv_format", [](const std::string &v, HdmiSourceState *s) { return ParseYuvFormat(v, &s->yuvFormat); }},
    {"fault_capture_stopped",
     [](const std::string &v, HdmiSourceState *s) { return ParseFlag(v, &s->faultCaptureStopped); }},
    {"fault_encoder_stalled",
     [](const std::string &v, HdmiSourceState *s) { return ParseFlag(v, &s->faultEncoderStalled); }},
    {"fault_encoder_fps",
     [](const std::string &v, HdmiSourceState *s) { return ParseNumber(v, 0, 240, &s->faultEncoderFps); }},
    {"fault_sensor_fps100",
     [](const std::string &v, HdmiSourceState *s) { return ParseFlag(v, &s->faultSensorFps100); }},
};

// The match is exact, including case and blanks: "fps " or "FPS" finds nothing and makes the file
// malformed.
const KeyEntry *FindKey(const std::string &key) {
    for (const KeyEntry &entry : kKeys) {
        if (key == entry.key)
            return &entry;
    }
    return nullptr;
}

// Identifies one version of the file. A rename over the old file shows in the inode, a rewrite in
// place in size or times, and ctime still moves when a tool sets mtime back.
struct FileStamp {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    struct timespec ctime = {};

    bool operator==(const FileStamp &o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Any failure of stat, not just a missing file, gives the default stamp with exists false.
FileStamp StampOf(const std::string &path) {
    FileStamp stamp;
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return stamp;
    stamp.exists = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

}  // namespace

// A field left out here would make two differing states compare equal, so each new field has to be
// added.
bool HdmiSourceState::operator==(const HdmiSourceState &o) const {
    return connected == o.connected && width == o.width && height == o.height && fps == o.fps &&
           hdcp == o.hdcp && signalFormat == o.signalFormat && audioRate == o.audioRate &&
           audioBits == o.audioBits && audioChannels == o.audioChannels && content == o.content &&
           yuvFile == o.yuvFile && yuvFormat == o.yuvFormat &&
           faultCaptureStopped == o.faultCaptureStopped &&
           faultEncoderStalled == o.faultEncoderStalled && faultEncoderFps == o.faultEncoderFps &&
           faultSensorFps100 == o.faultSensorFps100;
}

std::string HdmiSourceControlPath() {
    return FromBoxRoot(kControlFile);
}

bool HdmiSourceParse(const std::string &text, HdmiSourceState *state) {
    // Starts from the defaults and not from *state, so a key left out returns to its default
    // instead of keeping the caller's earlier value.
    HdmiSourceState parsed;
    std::set<std::string> seen;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Accepts files with CRLF line ends; otherwise the carriage return would fail the control
        // character check below.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        // Splits at the first '=', so a path may contain more of them: "yuv_file=a=b.yuv" gives
        // the value "a=b.yuv".
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = line.substr(0, eq);
        const std::string value = line.substr(eq + 1);
        // No value of ours holds a control character; a file name with one could
        // not be written back either.
        for (unsigned char c : value) {
            if (c < 0x20 || c == 0x7F)
                return false;
        }
        const KeyEntry *entry = FindKey(key);
        if (entry == nullptr || !seen.insert(key).second || !entry->parse(value, &parsed))
            return false;
    }
    // Checked after the last line, because content and yuv_file may come in either order.
    if (parsed.content == HdmiContent::kYuvFile && parsed.yuvFile.empty())
        return false;
    *state = parsed;
    return true;
}

std::string HdmiSourceFormat(const HdmiSourceState &s) {
    std::ostringstream out;
    // The unsigned() conversions make the 8-bit fields print as numbers; a stream would write them
    // as characters.
    out << "connected=" << (s.connected ? 1 : 0) << '\n'
        << "width=" << s.width << '\n'
        << "height=" << s.height << '\n'
        << "fps=" << s.fps << '\n'
        << "hdcp=" << unsigned(s.hdcp) << '\n'
        << "signal_format=" << s.signalFormat << '\n'
        << "audio_rate=" << s.audioRate << '\n'
        << "audio_bits=" << unsigned(s.audioBits) << '\n'
        << "audio_channels=" << unsigned(s.audioChannels) << '\n'
        << "content=" << (s.content == HdmiContent::kYuvFile ? "yuv" : "pattern") << '\n';
    // An empty path is left out, and the parser's default for it is empty too, so the state still
    // reads back the same.
    if (!s.yuvFile.empty())
        out << "yuv_file=" << s.yuvFile << '\n';
    out << "yuv_format=" << YuvFormatName(s.yuvFormat) << '\n'
        << "fault_capture_stopped=" << (s.faultCaptureStopped ? 1 : 0) << '\n'
        << "fault_encoder_stalled=" << (s.faultEncoderStalled ? 1 : 0) << '\n'
        << "fault_encoder_fps=" << s.faultEncoderFps << '\n'
        << "fault_sensor_fps100=" << (s.faultSensorFps100 ? 1 : 0) << '\n';
    return out.str();
}

HdmiSourceState HdmiSourceLoad(const std::string &path) {
    HdmiSourceState state;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return state;
    // A control file is a few hundred bytes; anything far larger is not one.
    constexpr std::streamsize kMaxBytes = 64 * 1024;
    // One byte more than the limit is requested, so an oversized file shows itself by filling the
    // buffer: 65536 bytes are accepted, 65537 are not.
    std::string text(static_cast<size_t>(kMaxBytes) + 1, '\0');
    file.read(&text[0], kMaxBytes + 1);
    // A short file sets the stream's fail bit, which is normal here; gcount tells how much was
    // read.
    const std::streamsize got = file.gcount();
    if (got > kMaxBytes)
        return state;
    text.resize(static_cast<size_t>(got));
    // Refuses a NUL anywhere, even in a comment line, which the parser would skip unseen.
    if (text.find('\0') != std::string::npos)
        return state;
    // The result can be ignored: on failure state still holds the defaults, which are what this
    // function returns then.
    HdmiSourceParse(text, &state);
    return state;
}

HdmiSourceState HdmiSourceNow() {
    struct Cache {
        std::mutex mutex;
        std::string path;
        FileStamp stamp;
        HdmiSourceState state;
        bool loaded = false;
    };
    // Never destroyed: stage threads may ask while the process exits.
    static Cache *cache = new Cache();

    // Held over the stat and the read as well, so callers that arrive during a reload wait and
    // then find the fresh state.
    std::lock_guard<std::mutex> lock(cache->mutex);
    // Worked out on each call, so a changed BOX_ROOT takes effect through the path comparison
    // below.
    const std::string current = HdmiSourceControlPath();
    const FileStamp now = StampOf(current);
    if (!cache->loaded || current != cache->path || !(now == cache->stamp)) {
        // A file written while we stat it shows a new stamp on the next call, so
        // the stamp is taken before the read.
        cache->state = now.exists ? HdmiSourceLoad(current) : HdmiSourceState();
        cache->stamp = now;
        cache->path = current;
        cache->loaded = true;
    }
    return cache->state;
}

// An empty path stays empty; joined to the box root it would name the directory itself.
std::string HdmiSourceYuvPath(const HdmiSourceState &state) {
    if (state.yuvFile.empty() || state.yuvFile[0] == '/')
        return state.yuvFile;
    return FromBoxRoot(state.yuvFile);
}

}  // namespace misim
