// File: the module that joins the pipeline to ordinary files. Each input port
// writes what it receives (raw pictures, encoded packs, PCM) to a file; each
// output port plays a file back frame by frame at the port's frame rate, from the
// beginning again when the file ends. Everything runs in software: inputs through
// the framework's receivers, outputs through sender threads of their own, named
// after the output port's section ("FILE_OUT_0").
//
// Settings, by port section: FILE_WRITE_PATH (inputs); FILE_READ_PATH,
// DATA_TYPE, DATA_FMT and, for pictures, VID_W and VID_H (outputs).
#pragma once

#include "sys.h"

#include <atomic>
#include <map>
#include <string>

// The file an input port writes; the descriptor is open from BindBlock to
// UnBindBlock, -1 otherwise.
typedef struct {
    std::string path;
    int fd;
} stFileWriteInfo_t;

// The file an output port plays and what it holds; the descriptor is open from
// Init to Deinit, negative otherwise.
typedef struct {
    std::string path;
    int fd;
    int streamType;  // 0 raw video, 1 encoded video, 2 audio
    int format;      // pixel format or encoder type
    int width;
    int height;
} stFileReadInfo_t;

class File : public Sys {
public:
    File();
    ~File() override;

    void BindBlock(stModInputInfo_t &stIn) override;
    void UnBindBlock(stModInputInfo_t &stIn) override;
    void LoadDb() override;
    void Init() override;
    void Deinit() override;
    int CreateSender(unsigned int port) override;
    int StopSender(unsigned int port) override;

    // The receiver of every input; user is the input's write descriptor.
    static void DataReceiver(void *data, unsigned int size, void *user, unsigned char port);
    // The monitor of every output's sender thread: reads and delivers one frame
    // of the port's file per call. The buffer points at the port's sender record.
    static void *SenderMonitor(ST_TEM_BUFFER stBuf);

private:
    void SendRawFrame(stSenderInfo_t &sender, stFileReadInfo_t &entry, stStreamData_t &data);
    void SendEncodedFrame(stSenderInfo_t &sender, stFileReadInfo_t &entry, stStreamData_t &data);
    void Deliver(stSenderInfo_t &sender, stStreamData_t &data);

    std::map<unsigned int, stFileWriteInfo_t> mapWriteInfo;  // by input port
    std::map<unsigned int, stFileReadInfo_t> mapReadInfo;    // by output port
    // Set once the first record of any output has gone through the first-data
    // handling; cleared whenever a sender stops, so each start repeats it.
    std::atomic<bool> firstDataDelivered;
};

// The monitor period of a sender playing at fps frames a second, in whole
// milliseconds rounded to the nearest (0 from 1997 frames a second up: the
// sender then reads back to back). fps must not be 0.
unsigned int FramePeriodMs(unsigned int fps);
