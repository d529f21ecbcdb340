// Stored streams in the tests: records made from payloads, payloads read back
// from records, and a small stream made by the box's encoder.
#pragma once

#include "stored_stream.h"
#include "stored_stream_maker.h"

#include <cstring>
#include <string>
#include <vector>

// One record (16-byte header, big-endian length at byte 4) for each payload.
inline std::string StoredRecords(const std::vector<std::string> &payloads)
{
    std::string file;
    for (const std::string &payload : payloads) {
        stStoredFrameHeader_t header = StoredFrameHeader(static_cast<uint32_t>(payload.size()));
        file.append(reinterpret_cast<const char *>(&header), sizeof(header));
        file += payload;
    }
    return file;
}

// The payloads of a stored stream; false when the file is not a whole number of
// records or a header carries anything but the length.
inline bool StoredPayloads(const std::string &stored, std::vector<std::string> *payloads)
{
    size_t at = 0;
    while (at < stored.size()) {
        stStoredFrameHeader_t header;
        if (stored.size() - at < sizeof(header))
            return false;
        memcpy(&header, stored.data() + at, sizeof(header));
        stStoredFrameHeader_t expected = StoredFrameHeader(StoredFrameLength(header));
        if (memcmp(&header, &expected, sizeof(header)) != 0)
            return false;
        at += sizeof(header);
        if (stored.size() - at < StoredFrameLength(header))
            return false;
        payloads->push_back(stored.substr(at, StoredFrameLength(header)));
        at += StoredFrameLength(header);
    }
    return true;
}

// A "No signal" stream of frames pictures at path; 0 when it was made.
inline int MakeNoSignalStream(MI_VENC_ModType_e codec, int width, int height, int frames,
                              const std::string &path)
{
    storedstream::StoredStreamSettings settings;
    settings.text = "No signal";
    settings.codec = codec;
    settings.width = width;
    settings.height = height;
    settings.frames = frames;
    return storedstream::MakeStoredStream(settings, path);
}
