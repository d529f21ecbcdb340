// Small modules that exercise the framework: they note every step the framework
// asks of them, and catch what their receivers are handed.
#pragma once

#include "box_process.h"

#include "sys.h"
#include "temp_box_root.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Where the test modules note their steps (the recording media library's call
// list, for instance); nothing is noted while unset.
typedef void (*NoteSink)(const std::string &line);
inline NoteSink &NoteTo()
{
    static NoteSink sink = nullptr;
    return sink;
}
inline void NoteStep(const std::string &line)
{
    if (NoteTo() != nullptr)
        NoteTo()(line);
}

class TestModule : public Sys {
public:
    void LoadDb() override { NoteStep("LoadDb " + Name()); }
    void Init() override { NoteStep("Init " + Name()); }
    void Deinit() override { NoteStep("Deinit " + Name()); }
    void Start() override { NoteStep("Start " + Name()); }
    void Stop() override { NoteStep("Stop " + Name()); }
    void OnFirstData(void *data) override
    {
        const stStreamData_t *record = static_cast<const stStreamData_t *>(data);
        NoteStep("OnFirstData " + Name() + " kind " + std::to_string(record->streamType));
    }

    const std::string &Name() const { return stModDesc.name; }
    std::map<unsigned int, stModInputInfo_t> &Inputs() { return mapModInputInfo; }
    std::map<unsigned int, stModOutputInfo_t> &Outputs() { return mapModOutputInfo; }
    std::map<unsigned int, stSenderInfo_t> &Senders() { return mapSenders; }
    bool Paused() const { return paused; }
    void SetPaused(bool value) { paused = value; }
};

// Binds its inputs itself and nothing in hardware, as the RTP module does.
class SelfBinding : public TestModule {
public:
    void BindBlock(stModInputInfo_t &stIn) override { NoteStep("BindBlock " + stIn.name); }
    void UnBindBlock(stModInputInfo_t &stIn) override { NoteStep("UnBindBlock " + stIn.name); }
};

// Receives in software through a callback of its own that keeps a copy of every
// record: the packs of encoded video, the samples of audio, the first bytes of a
// picture's plane 0.
class Catcher : public TestModule {
public:
    struct Caught {
        unsigned int port;
        uint32_t kind;
        uint32_t format;
        std::string bytes;
        uint64_t pts;
        uint32_t width;  // sample rate of audio
        uint32_t height; // bit width of audio
    };
    static const size_t PictureHead = 8;

    void SwBindBlock(stModInputInfo_t &stIn) override
    {
        CreateReceiver(stIn.port, Catch, this);
        StartReceiver(stIn.port);
    }

    static ReceiverCallback Callback() { return Catch; }

    std::vector<Caught> Records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return caught_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        caught_.clear();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return caught_.size();
    }
    // True once at least count records arrived within the time-out.
    bool WaitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return caught_.size() >= count; });
    }

private:
    static void Catch(void *data, unsigned int size, void *user, unsigned char port)
    {
        Catcher *self = static_cast<Catcher *>(user);
        if (size != sizeof(stStreamData_t))
            return;
        const stStreamData_t *record = static_cast<const stStreamData_t *>(data);
        Caught caught{port, record->streamType, record->format, "", record->pts, record->width,
                      record->height};
        if (record->streamType == 1) {
            for (uint32_t i = 0; i < record->packCount; i++)
                caught.bytes.append(reinterpret_cast<const char *>(record->packs[i].data),
                                    record->packs[i].length);
        } else if (record->streamType == 2) {
            caught.bytes.assign(static_cast<const char *>(record->audioData), record->dataLength);
        } else {
            caught.bytes.assign(static_cast<const char *>(record->plane0), PictureHead);
        }
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->caught_.push_back(caught);
        self->arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Caught> caught_;
};

// The type words the application gives to CreateObj.
inline std::map<std::string, int> TestModuleTypes()
{
    return {{"VENC", 2}, {"AI", 4}, {"AO", 5}, {"VIF", 6}, {"VPE", 7},
            {"SNR", 27}, {"RTP", 38}, {"FILE", 42}};
}

// A loaded pipeline for one test: the description written into a box root of its
// own, the graph created from it, and destroyed again at the end.
class LoadedPipeline {
public:
    explicit LoadedPipeline(const char *ini)
    {
        std::ofstream(box_.Path("/config/pipe.ini")) << ini;
        Sys::CreateObj("/config/pipe.ini", TestModuleTypes());
    }
    ~LoadedPipeline() { Sys::DestroyObj(); }
    LoadedPipeline(const LoadedPipeline &) = delete;
    LoadedPipeline &operator=(const LoadedPipeline &) = delete;

    template <class T>
    static T *Find(const char *name)
    {
        return dynamic_cast<T *>(Sys::FindObj(name));
    }

private:
    TempBoxRoot box_;
};

// True once the condition holds, checked every 5 ms for up to timeoutMs.
template <typename Condition>
bool Eventually(Condition condition, int timeoutMs = 2000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        usleep(5000);
    }
    return true;
}

// The names of this process's threads, as the supervisor sees them.
inline std::vector<std::string> ThreadNames()
{
    return kes::test::ThreadNamesOf("self");
}

inline bool HasThread(const std::string &name)
{
    std::vector<std::string> names = ThreadNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

// True once no thread of that name is left. A joined thread's entry in /proc may
// outlive the join by a moment (the kernel wakes the joiner before it has removed
// the task), so a test that has just ended a thread waits for it to go.
inline bool ThreadGone(const std::string &name)
{
    return Eventually([&] { return !HasThread(name); });
}
