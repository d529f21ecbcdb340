// The file module's settings, its files' lifetimes, its input binds and its
// sender threads.
#include "file.h"

#include "board.h"
#include "kes_macros.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

File::File() : firstDataDelivered(false) {}

// Unbinding and Deinit set a descriptor to -1 once it is closed, so this closes just what they
// left open and no number twice.
File::~File()
{
    for (auto &entry : mapWriteInfo)
        if (entry.second.fd >= 0)
            close(entry.second.fd);
    for (auto &entry : mapReadInfo)
        if (entry.second.fd >= 0)
            close(entry.second.fd);
}

// Works in microseconds first so that the remainder can decide the rounding: 60 fps gives 16666,
// hence 16 with 666 left over, which rounds up to 17; 30 fps gives 33333 and stays at 33. A
// remainder of exactly 500 rounds down.
unsigned int FramePeriodMs(unsigned int fps)
{
    unsigned int t = 1000000 / fps;
    return t / 1000 + (t % 1000 > 500 ? 1 : 0);
}

void File::LoadDb()
{
    // A port section without its path (the accessor has said so) is a port
    // without a file: the input stays unbound, the output sends nothing.
    for (auto &entry : mapModInputInfo) {
        const char *path = GetIniString(entry.second.name, "FILE_WRITE_PATH", nullptr);
        if (path != nullptr)
            mapWriteInfo[entry.first] = {path, -1};
    }
    for (auto &entry : mapModOutputInfo) {
        stModOutputInfo_t &out = entry.second;
        const char *path = GetIniString(out.name, "FILE_READ_PATH", nullptr);
        int type = GetIniInt(out.name, "DATA_TYPE", -1);
        int format = GetIniInt(out.name, "DATA_FMT", -1);
        KES_INFO("file mod out file pth=%s, data type=%d ata_fmt=%d\n",
                 path != nullptr ? path : "(null)", type, format);
        // Width and height stay -1 for audio, which has no picture size.
        stFileReadInfo_t played = {path != nullptr ? path : "", -1, type, format, -1, -1};
        if (type == E_STREAM_VIDEO_RAW || type == E_STREAM_VIDEO_CODEC) {
            played.width = GetIniInt(out.name, "VID_W", -1);
            played.height = GetIniInt(out.name, "VID_H", -1);
            out.streamInfo.format = static_cast<uint32_t>(format);
            out.streamInfo.width = static_cast<uint32_t>(played.width);
            out.streamInfo.height = static_cast<uint32_t>(played.height);
        } else if (type != E_STREAM_AUDIO) {
            KES_ASSERT(0);
        }
        if (path != nullptr)
            mapReadInfo[entry.first] = played;
        // Set for an output without a path too: its stream is still described although it has no
        // entry to play.
        out.streamInfo.streamType = static_cast<uint32_t>(type);
    }
}

void File::Init()
{
    for (auto &entry : mapReadInfo) {
        stFileReadInfo_t &played = entry.second;
        std::string path = BoardPath(played.path);
        if (access(path.c_str(), F_OK) != 0)
            KES_ERR("not access %s file!\n", played.path.c_str());
        // A failed open leaves the descriptor negative and the loop goes on, so the other outputs
        // still play; SenderMonitor checks for this on each call.
        played.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (played.fd < 0)
            KES_ERR("read_file: %s. open fail\n", played.path.c_str());
    }
}

// Closes the played files alone. Written files belong to the bind and are closed in UnBindBlock.
void File::Deinit()
{
    for (auto &entry : mapReadInfo) {
        if (entry.second.fd != -1) {
            close(entry.second.fd);
            entry.second.fd = -1;
        }
    }
}

void File::BindBlock(stModInputInfo_t &stIn)
{
    auto entry = mapWriteInfo.find(stIn.port);
    if (entry == mapWriteInfo.end())
        return;
    stFileWriteInfo_t &written = entry->second;
    // Data files: read and write for all the umask allows, never executable.
    int fd = open(BoardPath(written.path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        KES_INFO("dest_file: %s.\n", written.path.c_str());
        perror("open");
        return;
    }
    // The file must be open before the receiver exists, because the descriptor itself, not a
    // pointer to this entry, travels as the user pointer. DataReceiver then needs no lookup, but a
    // reopened file needs a new receiver.
    written.fd = fd;
    CreateReceiver(stIn.port, DataReceiver, reinterpret_cast<void *>(static_cast<intptr_t>(fd)));
    StartReceiver(stIn.port);
}

void File::UnBindBlock(stModInputInfo_t &stIn)
{
    auto entry = mapWriteInfo.find(stIn.port);
    // An input whose file could not be created was never bound.
    if (entry == mapWriteInfo.end() || entry->second.fd < 0)
        return;
    // The receiver goes before the descriptor: a record arriving after the close would be written
    // to a number that another open file may have taken over.
    StopReceiver(stIn.port);
    DestroyReceiver(stIn.port);
    close(entry->second.fd);
    entry->second.fd = -1;
}

int File::CreateSender(unsigned int port)
{
    auto out = mapModOutputInfo.find(port);
    KES_ASSERT(out != mapModOutputInfo.end());
    // The rate is the divisor in FramePeriodMs. At 25 fps the monitor is called every 40 ms.
    KES_ASSERT(out->second.frameRate != 0);
    unsigned int periodMs = FramePeriodMs(out->second.frameRate);
    printf("SenderMonitor time is %d\n", periodMs);
    OpenSenderThread(port, periodMs, SenderMonitor);
    return 0;
}

int File::StopSender(unsigned int port)
{
    // One flag serves all outputs of the module, so stopping one port makes the next record of
    // whichever output delivers first go through HandleFirstData again.
    firstDataDelivered = false;
    auto out = mapModOutputInfo.find(port);
    // The thread is found by its output's section name; an unknown port stops nothing and still
    // returns 0.
    if (out != mapModOutputInfo.end())
        TemStop(out->second.name.c_str());
    return 0;
}
