#include "sim/front/stats.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/front/hdmi_source.h"
#include "sim/core/pts_clock.h"

namespace misim {

namespace {

// Length of the counting window. The kbps figure and the 1000 ms shown in the video-input table
// both rest on it being one second.
constexpr MI_U64 kWindowUs = 1000000;

}  // namespace

struct StatsRow::Entry {
    StatsTable table;
    MI_U32 dev, chn, port;
    MI_U64 startUs = MonotonicMicros();  // when the stage began to run
    std::mutex mutex;  // guards what follows
    StatsPicture picture;
    // Time and size of every frame of the last second.
    std::deque<std::pair<MI_U64, MI_U32>> recent;

    // Forgets frames older than a second before now.
    void TrimLocked(MI_U64 now) {
        // A frame exactly one second old goes: at now = 5000000 a frame from 4000000 is dropped
        // and one from 4000001 stays. Adding to the frame's time, not subtracting from now, avoids
        // unsigned wraparound during the clock's first second.
        while (!recent.empty() && recent.front().first + kWindowUs <= now)
            recent.pop_front();
    }
};

namespace {

// The last second's numbers of one row, and the row's picture.
struct RowView {
    MI_U32 dev, chn, port;
    StatsPicture picture;
    MI_U32 frames;
    MI_U32 kbps;
    MI_U32 windowMs;  // the part of the last second the stage ran
};

class Registry {
public:
    static Registry &Get() {
        // Never destroyed: the writer thread runs until the process ends.
        static Registry *registry = new Registry();
        return *registry;
    }

    // The flag is tested and set under mutex_, so rows created at the same moment start one thread
    // between them. The detached thread may keep using this because the registry is never deleted.
    void Add(const std::shared_ptr<StatsRow::Entry> &entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        if (!writerStarted_) {
            writerStarted_ = true;
            std::thread([this] { Run(); }).detach();
        }
    }

    // Matches by pointer, so another row with the same numbers stays. A snapshot taken just before
    // may still publish the removed row once.
    void Remove(const std::shared_ptr<StatsRow::Entry> &entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (*it == entry) {
                entries_.erase(it);
                return;
            }
        }
    }

    void WriteNow() {
        std::lock_guard<std::mutex> writeLock(writeMutex_);
        std::vector<RowView> rows[3];
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const MI_U64 now = MonotonicMicros();
            for (const auto &entry : entries_) {
                std::lock_guard<std::mutex> entryLock(entry->mutex);
                entry->TrimLocked(now);
                MI_U64 bytes = 0;
                for (const auto &frame : entry->recent)
                    bytes += frame.second;
                RowView view;
                view.dev = entry->dev;
                view.chn = entry->chn;
                view.port = entry->port;
                view.picture = entry->picture;
                view.frames = static_cast<MI_U32>(entry->recent.size());
                view.kbps = static_cast<MI_U32>(bytes * 8 / 1000);
                const MI_U64 ran = now - entry->startUs;
                // Whole milliseconds, rounded up: a stage that runs has run at least one.
                view.windowMs = static_cast<MI_U32>(((ran < kWindowUs ? ran : kWindowUs) + 999) / 1000);
                rows[static_cast<int>(entry->table)].push_back(view);
            }
        }
        const char *root = getenv("BOX_ROOT");
        if (root == nullptr || root[0] == '\0')
            return;
        const std::string proc = std::string(root) + "/proc";
        mkdir(proc.c_str(), 0755);
        const std::string dir = proc + "/mi_modules";
        Publish(dir, "mi_sensor", "mi_sensor0", SensorTable(rows[0]));
        Publish(dir, "mi_vif", "mi_vif0", VifTable(rows[1]));
        Publish(dir, "mi_venc", "mi_venc0", VencTable(rows[2]));
    }

private:
    Registry() = default;

    void Run() {
        pthread_setname_np(pthread_self(), "mi_stats");
        for (;;) {
            // The period is a second plus the time of the write. The rates do not suffer, because
            // they come from the frames' timestamps and not from this interval.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            WriteNow();
        }
    }

    // Text beyond 255 characters is cut, but the newline is added afterwards, so a cut line still
    // ends properly. The attribute lets the compiler check arguments against the format.
    __attribute__((format(printf, 1, 2))) static std::string Line(const char *format, ...) {
        char text[256];
        va_list args;
        va_start(args, format);
        vsnprintf(text, sizeof(text), format, args);
        va_end(args);
        return std::string(text) + "\n";
    }

    static std::string Title(const char *what) {
        return Line("-------------------- %s --------------------", what);
    }

    static std::string SensorTable(const std::vector<RowView> &rows) {
        // Read once, so every row of one table agrees. It changes only the printed value, not the
        // counted frames.
        const bool fault = HdmiSourceNow().faultSensorFps100;
        std::string out = Title("sensor pad info");
        // "fps" ends a five-column field; the value fills the same field.
        out += Line("%5s %7s %7s %7s %5s", "pad", "plane", "width", "height", "fps");
        for (const RowView &row : rows) {
            out += Line("%5u %7u %7u %7u %5u", row.chn, row.port, row.picture.width, row.picture.height,
                        fault ? 100u : row.frames);
        }
        return out;
    }

    static std::string VifTable(const std::vector<RowView> &rows) {
        std::string out = Title("vif channel info");
        out += Line("%5s %5s %5s %7s %7s %7s", "dev", "chn", "port", "width", "height", "format");
        std::string capturing, idle;
        for (const RowView &row : rows) {
            const std::string head = Line("%5u %5u %5u %7u %7u %7u", row.dev, row.chn, row.port,
                                          row.picture.width, row.picture.height, row.picture.format);
            if (row.frames > 0) {
                capturing += Line("%5u %5u %7u %7u %7u %8u/%-6u %5u", row.chn, row.port, row.picture.width,
                                  row.picture.height, row.picture.format, row.frames, row.windowMs, row.frames);
            } else {
                idle += Line("%5u %5u %7u %7u %7u", row.chn, row.port, row.picture.width, row.picture.height,
                             row.picture.format);
            }
            out += head;
        }
        if (!capturing.empty()) {
            out += Title("Output port info");
            out += Line("%5s %5s %7s %7s %7s %15s %5s", "chn", "port", "width", "height", "format", "GetFrame/Ms",
                        "fps");
            out += capturing;
        }
        if (!idle.empty()) {
            out += Title("Idle port info");
            out += Line("%5s %5s %7s %7s %7s", "chn", "port", "width", "height", "format");
            out += idle;
        }
        return out;
    }

    static std::string VencTable(const std::vector<RowView> &rows) {
        std::string out = Title("venc chn info");
        std::string active, idle;
        for (const RowView &row : rows) {
            // The value starts in the column of "Fps_1s".
            const std::string line = Line("%5u %5u %5u %7u %7u  %-6u %7u", row.chn, row.dev, row.picture.format,
                                          row.picture.width, row.picture.height, row.frames, row.kbps);
            (row.frames > 0 ? active : idle) += line;
        }
        if (!active.empty()) {
            out += Line("%5s %5s %5s %7s %7s  %-6s %7s", "chn", "dev", "type", "width", "height", "Fps_1s", "kbps");
            out += active;
        }
        // Here idle only tells whether such rows exist. They are formatted again below without the
        // two rate columns, so that the block has neither "Fps_1s" nor a number in its place.
        if (!idle.empty()) {
            out += Title("Idle channel info");
            out += Line("%5s %5s %5s %7s %7s", "chn", "dev", "type", "width", "height");
            for (const RowView &row : rows) {
                if (row.frames == 0)
                    out += Line("%5u %5u %5u %7u %7u", row.chn, row.dev, row.picture.format, row.picture.width,
                                row.picture.height);
            }
        }
        return out;
    }

    // Replaces dir/sub/name whole, so that readers see one table or the next.
    static void Publish(const std::string &dir, const char *sub, const char *name, const std::string &text) {
        const std::string folder = dir + "/" + sub;
        mkdir(dir.c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        const std::string path = folder + "/" + name;
        // In the same folder as the target, because rename replaces a file atomically only within
        // one filesystem.
        const std::string temp = path + ".tmp";
        // The "e" closes the descriptor on exec, so child processes do not inherit it.
        FILE *file = fopen(temp.c_str(), "we");
        if (file == nullptr)
            return;
        const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
        // fclose comes first so that it runs even after a short write, and because buffered data
        // may fail only when flushed there. On any failure the temporary file goes and the
        // previous table stays.
        if (fclose(file) != 0 || !written || rename(temp.c_str(), path.c_str()) != 0)
            unlink(temp.c_str());
    }

    std::mutex mutex_;       // guards entries_ and writerStarted_
    std::mutex writeMutex_;  // one write of the files at a time
    std::vector<std::shared_ptr<StatsRow::Entry>> entries_;
    bool writerStarted_ = false;
};

}  // namespace

// Add comes last: the writer thread may read the entry as soon as it is in the list. Until
// SetPicture is called the row shows zeros for size and format.
StatsRow::StatsRow(StatsTable table, MI_U32 dev, MI_U32 chn, MI_U32 port) : entry_(std::make_shared<Entry>()) {
    entry_->table = table;
    entry_->dev = dev;
    entry_->chn = chn;
    entry_->port = port;
    Registry::Get().Add(entry_);
}

StatsRow::~StatsRow() {
    Registry::Get().Remove(entry_);
}

// The lock keeps width, height and format of one picture together in the table. Counted frames are
// kept, so a change of size does not reset the rate.
void StatsRow::SetPicture(const StatsPicture &picture) {
    std::lock_guard<std::mutex> lock(entry_->mutex);
    entry_->picture = picture;
}

// The time is taken before the lock, so waiting for the writer does not shift it by much. Trimming
// on each call keeps the queue to about a second of frames.
void StatsRow::Count(MI_U32 bytes) {
    const MI_U64 now = MonotonicMicros();
    std::lock_guard<std::mutex> lock(entry_->mutex);
    entry_->TrimLocked(now);
    entry_->recent.emplace_back(now, bytes);
}

// Runs in the caller's thread and may wait for a write in progress. It works without any rows too,
// and then publishes tables without data.
void StatsWriteNow() {
    Registry::Get().WriteNow();
}

}  // namespace misim
