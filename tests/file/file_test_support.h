// What the file module's tests share: a box root with the pipeline description
// and the files it names, and a receiving module that keeps what each record
// carried.
#pragma once

#include "file.h"
#include "module_classes.h"
#include "sys.h"
#include "temp_box_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// One record as a receiver saw it.
struct SeenRecord {
    uint32_t kind;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    int plane0First;  // first byte of each plane, -1 without the plane
    int plane1First;
    std::vector<uint32_t> packLengths;
    std::vector<uint8_t> endOfFrame;
    std::string bytes;  // the packs, back to back
    uint64_t pts;
    std::chrono::steady_clock::time_point at;
};

// Receives in software on every input, as the RTP module does, and keeps a note
// of every record and of every first-data handling.
class Sink : public Sys {
public:
    void Init() override {}
    void Deinit() override {}
    void BindBlock(stModInputInfo_t &stIn) override
    {
        CreateReceiver(stIn.port, Receive, this);
        StartReceiver(stIn.port);
    }
    void UnBindBlock(stModInputInfo_t &stIn) override
    {
        StopReceiver(stIn.port);
        DestroyReceiver(stIn.port);
    }
    void OnFirstData(void *data) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        firstData_.push_back(records_.size());
        (void)data;
    }

    static void Receive(void *data, unsigned int size, void *user, unsigned char port)
    {
        (void)port;
        ASSERT_EQ(size, sizeof(stStreamData_t));
        const stStreamData_t &record = *static_cast<const stStreamData_t *>(data);
        SeenRecord seen = {record.streamType, record.format, record.width, record.height, -1, -1,
                           {}, {}, "", record.pts, std::chrono::steady_clock::now()};
        if (record.streamType == 1) {
            for (uint32_t i = 0; i < record.packCount; i++) {
                seen.packLengths.push_back(record.packs[i].length);
                seen.endOfFrame.push_back(record.packs[i].endOfFrame);
                seen.bytes.append(reinterpret_cast<const char *>(record.packs[i].data),
                                  record.packs[i].length);
            }
        } else if (record.streamType == 0) {
            if (record.plane0 != nullptr)
                seen.plane0First = *static_cast<const uint8_t *>(record.plane0);
            if (record.plane1 != nullptr)
                seen.plane1First = *static_cast<const uint8_t *>(record.plane1);
        }
        Sink *self = static_cast<Sink *>(user);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->records_.push_back(seen);
        self->arrived_.notify_all();
    }

    std::vector<SeenRecord> Records()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return records_;
    }
    // How many records had arrived at each first-data handling.
    std::vector<size_t> FirstData()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return firstData_;
    }
    bool WaitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return records_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<SeenRecord> records_;
    std::vector<size_t> firstData_;
};

// A box root holding the pipeline description and its files, and the pipeline
// created from it: the file module as the application has it, the sink in the
// place of the RTP module (type "RTP").
class FileBox {
public:
    FileBox() : box_(TempBoxRoot::Enter) {}
    ~FileBox()
    {
        if (begun_)
            Sys::End({});
        Sys::DestroyObj();
    }
    FileBox(const FileBox &) = delete;
    FileBox &operator=(const FileBox &) = delete;

    void Write(const std::string &boxPath, const std::string &bytes) { box_.Write(boxPath, bytes); }
    std::string Read(const std::string &boxPath) const { return box_.Read(boxPath); }
    std::string Path(const std::string &boxPath) const { return box_.Path(boxPath); }

    void Load(const std::string &ini)
    {
        RegisterModuleClasses();
        Sys::SetModuleClass(38, &Sys::MakeModule<Sink>);
        box_.Write("/config/pipe.ini", ini);
        Sys::CreateObj("/config/pipe.ini", {{"FILE", 42}, {"RTP", 38}});
    }
    void Begin()
    {
        Sys::Begin({});
        begun_ = true;
    }
    void End()
    {
        Sys::End({});
        begun_ = false;
    }

    template <class T>
    static T *Find(const char *name)
    {
        return dynamic_cast<T *>(Sys::FindObj(name));
    }

private:
    TempBoxRoot box_;
    bool begun_ = false;
};

// A "FILE" module with one output port playing path, fed into a sink "RTP" at
// fps (the box's file chain, without the encoder).
inline std::string PlayerIni(const std::string &path, int type, int format, int width, int height,
                             int fps)
{
    return "[ROOT]\nCOUNT = 1\nNAME_0 = RTP\n"
           "[FILE]\nMOD = FILE\nCHN = 0\nDEV = 0\nIN_CNT = 0\nOUT_CNT = 1\nOUT_0 = FILE_OUT_0\n"
           "[FILE_OUT_0]\nPORT = 0\nFPS = " + std::to_string(fps) +
           "\nFILE_READ_PATH = " + path + "\nDATA_TYPE = " + std::to_string(type) +
           "\nDATA_FMT = " + std::to_string(format) + "\nVID_W = " + std::to_string(width) +
           "\nVID_H = " + std::to_string(height) +
           "\n[RTP]\nMOD = RTP\nCHN = 0\nDEV = 0\nIN_CNT = 1\nOUT_CNT = 0\nIN_0 = RTP_IN_0\n"
           "[RTP_IN_0]\nPREV = FILE:OUT_0\nPORT = 0\nFPS = " + std::to_string(fps) + "\n";
}
