// One buffer of the simulated SoC: a raw picture, an encoded stream or a block of
// PCM. A stage fills it, publishes it, and from then on it is shared read-only
// by every bind and queue it reaches (BufferRef); the memory goes when the last
// holder lets go.
#pragma once

#include <memory>
#include <vector>

#include "mi.h"
#include "sim/core/block_pool.h"

namespace misim {

// One piece of an encoded stream inside the buffer's bytes: a NAL unit or a
// JPEG picture.
struct PackSpan {
    MI_U32 offset = 0;
    MI_U32 length = 0;
    bool frameEnd = false;
    MI_U32 dataType = 0;  // NAL unit type; 0 for JPEG
};

class Buffer {
public:
    // A picture laid out as LayoutOf says; info.stFrameData points into it.
    // Null for an unknown format, an empty size or no memory.
    static std::shared_ptr<Buffer> Frame(MI_SYS_PixelFormat_e format, MI_U16 width, MI_U16 height);
    // size bytes of raw data; info.stRawData points into it, content size 0.
    // Null for size 0 or no memory.
    static std::shared_ptr<Buffer> Raw(MI_U32 size);
    // A buffer with of's bytes, record and packs, sharing of's memory (which it
    // keeps alive): how a stage hands on a picture it passes unchanged. Only the
    // record (time stamp, sequence number) may be changed; the bytes stay as
    // they are, like every published buffer's.
    static std::shared_ptr<Buffer> View(const std::shared_ptr<const Buffer> &of);

    Buffer(const Buffer &) = delete;
    Buffer &operator=(const Buffer &) = delete;

    MI_U8 *Data() { return data_; }
    const MI_U8 *Data() const { return data_; }
    MI_U32 Capacity() const { return capacity_; }

    // What the buffer holds. Pointers in it refer to Data(); stages set the time
    // stamp, the sequence number and (raw data) the content size.
    MI_SYS_BufInfo_t info{};
    // Encoded streams only: the packs in the order of the bytes.
    std::vector<PackSpan> packs;

private:
    Buffer(Block data, MI_U32 capacity);
    explicit Buffer(const std::shared_ptr<const Buffer> &of);

    Block own_;                              // the memory, unless it is a view
    std::shared_ptr<const Buffer> backing_;  // a view's: the buffer whose memory it shares
    MI_U8 *data_;
    MI_U32 capacity_;
};

using BufferRef = std::shared_ptr<const Buffer>;

}  // namespace misim
