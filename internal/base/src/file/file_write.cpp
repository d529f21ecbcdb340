// The input side of the file module: every record an input receives is appended
// to its file as it is, without headers, so the files are plain picture dumps,
// elementary streams and PCM.
#include "file.h"

#include "kes_macros.h"
#include "mi.h"
#include "raw_frame.h"

#include <unistd.h>

#include <cstdint>

namespace {

// Planes one after the other; a short write is reported, plane by plane.
void WriteRawPicture(int fd, const stStreamData_t &record)
{
    static const char *const ShortWrite[2] = {"write yuv data err!", "write uvdata err!"};
    stRawFrameLayout_t layout =
        RawFrameLayout(record.format, static_cast<int>(record.width),
                       static_cast<int>(record.height), RAW_FRAME_WRITE);
    const void *planes[2] = {record.plane0, record.plane1};
    for (unsigned int i = 0; i < layout.planes; i++) {
        ssize_t written = write(fd, planes[i], layout.planeBytes[i]);
        if (written != static_cast<ssize_t>(layout.planeBytes[i]))
            KES_ERR("%s\n", ShortWrite[i]);
    }
}

// Errors of encoded and audio writes are not reported: the next record goes on.
void WriteUnchecked(int fd, const void *bytes, size_t length)
{
    ssize_t written = write(fd, bytes, length);
    (void)written;
}

}  // namespace

void File::DataReceiver(void *data, unsigned int size, void *user, unsigned char port)
{
    (void)port;
    KES_ASSERT(size == sizeof(stStreamData_t));
    const stStreamData_t &record = *static_cast<const stStreamData_t *>(data);
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(user));
    switch (record.streamType) {
    case E_STREAM_VIDEO_RAW:
        WriteRawPicture(fd, record);
        break;
    case E_STREAM_VIDEO_CODEC:
        // JPEG pictures are not kept.
        if (record.format == MI_STREAM_FORMAT_H264 || record.format == MI_STREAM_FORMAT_H265)
            for (uint32_t i = 0; i < record.packCount; i++)
                WriteUnchecked(fd, record.packs[i].data, record.packs[i].length);
        break;
    case E_STREAM_AUDIO:
        if (record.format == 0)
            WriteUnchecked(fd, record.audioData, record.dataLength);
        break;
    default:
        break;
    }
}
