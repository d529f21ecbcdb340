// The output side of the file module: once a period each sender thread reads one
// frame of its port's file and hands it to the port's receivers. Raw pictures are
// fixed-size frames one after another; encoded frames are stored records (see
// stored_stream.h). Both start over from the beginning at the end of the file.
#include "file.h"

#include "kes_macros.h"
#include "mi.h"
#include "raw_frame.h"
#include "stored_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

struct FreeBytes {
    void operator()(uint8_t *bytes) const { free(bytes); }
};
// One frame's buffer, allocated for that frame and freed when it has been sent.
typedef std::unique_ptr<uint8_t, FreeBytes> FrameBuffer;

// Puts the position at the start of the next whole frame of frameBytes, going
// back to the beginning when the last frame has been read. False when no whole
// frame is left: the position then stays at the end, so the next call starts
// from the beginning, and a trailing part frame costs one period.
bool SeekWholeFrame(int fd, size_t frameBytes)
{
    off_t position = lseek(fd, 0, SEEK_CUR);
    off_t length = lseek(fd, 0, SEEK_END);
    if (position < 0 || length < 0)
        return false;
    if (position == length) {
        lseek(fd, 0, SEEK_SET);
        position = 0;
    }
    if (static_cast<uint64_t>(length - position) < frameBytes)
        return false;
    return lseek(fd, position, SEEK_SET) == position;
}

bool ReadHeader(int fd, stStoredFrameHeader_t &header)
{
    // A part header at the end of a cut file counts as the end of the file.
    return read(fd, &header, sizeof(header)) == static_cast<ssize_t>(sizeof(header));
}

// The bytes the file still holds after the position: a frame cannot be longer,
// whatever a damaged header says.
size_t BytesLeft(int fd)
{
    struct stat st;
    off_t position = lseek(fd, 0, SEEK_CUR);
    if (fstat(fd, &st) != 0 || position < 0 || st.st_size < position)
        return 0;
    return static_cast<size_t>(st.st_size - position);
}

}  // namespace

void *File::SenderMonitor(ST_TEM_BUFFER stBuf)
{
    stSenderInfo_t &sender = *static_cast<stSenderInfo_t *>(stBuf.pTemBuffer);
    File *self = static_cast<File *>(sender.source);
    // A source switch can give a stopped chain's output a receiver, and so a
    // running thread, before the chain is started again and its files are
    // opened: it plays once the chain runs.
    if (self->paused)
        return nullptr;
    auto found = self->mapReadInfo.find(sender.outPort);
    if (found == self->mapReadInfo.end())
        return nullptr;
    stFileReadInfo_t &entry = found->second;
    if (entry.fd < 0) {
        KES_ERR("File[%s] send file handle is null!\n", entry.path.c_str());
        return nullptr;
    }
    stStreamData_t data = {};
    data.streamType = static_cast<uint32_t>(entry.streamType);
    data.format = static_cast<uint32_t>(entry.format);
    data.width = static_cast<uint32_t>(entry.width);
    data.height = static_cast<uint32_t>(entry.height);
    if (entry.streamType == E_STREAM_VIDEO_RAW)
        self->SendRawFrame(sender, entry, data);
    else if (entry.streamType == E_STREAM_VIDEO_CODEC &&
             (entry.format == MI_STREAM_FORMAT_H264 || entry.format == MI_STREAM_FORMAT_H265 ||
              entry.format == MI_STREAM_FORMAT_JPEG))
        self->SendEncodedFrame(sender, entry, data);
    return nullptr;
}

void File::SendRawFrame(stSenderInfo_t &sender, stFileReadInfo_t &entry, stStreamData_t &data)
{
    stRawFrameLayout_t layout =
        RawFrameLayout(data.format, entry.width, entry.height, RAW_FRAME_READ);
    if (layout.planes == 0)
        return;
    if (!SeekWholeFrame(entry.fd, layout.planeBytes[0] + layout.planeBytes[1]))
        return;
    FrameBuffer planes[2];
    for (unsigned int i = 0; i < layout.planes; i++) {
        planes[i].reset(static_cast<uint8_t *>(malloc(layout.planeBytes[i])));
        if (!planes[i])
            return;
        ssize_t got = read(entry.fd, planes[i].get(), layout.planeBytes[i]);
        if (got != static_cast<ssize_t>(layout.planeBytes[i]))
            return;
    }
    data.plane0 = planes[0].get();
    if (layout.planes == 2)
        data.plane1 = planes[1].get();
    Deliver(sender, data);
}

void File::SendEncodedFrame(stSenderInfo_t &sender, stFileReadInfo_t &entry,
                            stStreamData_t &data)
{
    stStoredFrameHeader_t header;
    if (!ReadHeader(entry.fd, header)) {
        lseek(entry.fd, 0, SEEK_SET);
        if (!ReadHeader(entry.fd, header)) {
            printf("%d,read 265 file!!!,len <=0 so seek set 0\n", 515);
            return;
        }
    }
    uint32_t frameLen = StoredFrameLength(header);
    size_t wanted = frameLen;
    size_t left = BytesLeft(entry.fd);
    if (wanted > left)
        wanted = left;
    FrameBuffer frame(static_cast<uint8_t *>(calloc(wanted > 0 ? wanted : 1, 1)));
    if (!frame)
        return;
    MiSysGetPts(&data.pts);
    ssize_t got = read(entry.fd, frame.get(), wanted);
    if (got <= 0) {
        printf("%d,read 265 file!!!,len <=0 so seek set 0,u32FrameLen=%d,s32Len=%d\n", 536,
               static_cast<int>(frameLen), static_cast<int>(got));
        lseek(entry.fd, 0, SEEK_SET);
        return;
    }
    stStreamPack_t pack;
    pack.length = static_cast<uint32_t>(got);
    pack.endOfFrame = 1;
    pack.data = frame.get();
    data.packCount = 1;
    data.packs = &pack;
    Deliver(sender, data);
}

void File::Deliver(stSenderInfo_t &sender, stStreamData_t &data)
{
    if (!firstDataDelivered) {
        HandleFirstData(sender, &data);
        firstDataDelivered = true;
    }
    DeliverData(sender, &data, sizeof(data));
}
