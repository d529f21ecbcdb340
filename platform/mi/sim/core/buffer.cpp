/*
 * Creates the shared buffers that carry pictures and raw data. Raw takes a block and describes it
 * as raw data; Frame works out the plane layout, gets its memory from Raw and rewrites the record
 * as a picture. View allocates no sample memory: it copies the record and packs and holds a
 * reference to the buffer it shows.
 */
#include "sim/core/buffer.h"

#include <new>

#include "sim/core/pixel_layout.h"

namespace misim {

// data_ reads own_ rather than the moved-from parameter, which works because the class declares
// own_ before data_.
Buffer::Buffer(Block data, MI_U32 capacity)
    : own_(std::move(data)), data_(own_.get()), capacity_(capacity) {}

// The const_cast only lets a view share the data_ member; the bytes still belong to a published
// buffer and must not be written through it.
Buffer::Buffer(const std::shared_ptr<const Buffer> &of)
    : info(of->info), packs(of->packs), backing_(of), data_(const_cast<MI_U8 *>(of->Data())),
      capacity_(of->Capacity()) {}

std::shared_ptr<Buffer> Buffer::View(const std::shared_ptr<const Buffer> &of) {
    if (!of)
        return nullptr;
    return std::shared_ptr<Buffer>(new (std::nothrow) Buffer(of));
}

std::shared_ptr<Buffer> Buffer::Frame(MI_SYS_PixelFormat_e format, MI_U16 width, MI_U16 height) {
    PixelLayout layout;
    if (!LayoutOf(format, width, height, &layout))
        return nullptr;
    std::shared_ptr<Buffer> buf = Raw(layout.TotalSize());
    if (!buf)
        return nullptr;
    buf->info.eBufType = MI_SYS_BUFDATA_FRAME;
    buf->info.stRawData = MI_SYS_RawData_t{};
    MI_SYS_FrameData_t &frame = buf->info.stFrameData;
    frame.ePixelFormat = format;
    frame.u16Width = width;
    frame.u16Height = height;
    frame.u32PlaneNum = layout.planes;
    frame.u32BufSize = layout.TotalSize();
    // The planes lie back to back in one block, each starting where the previous one's PlaneSize
    // ends.
    MI_U8 *plane = buf->Data();
    for (MI_U32 i = 0; i < layout.planes; ++i) {
        frame.pVirAddr[i] = plane;
        frame.u32Stride[i] = layout.stride[i];
        frame.u32PlaneSize[i] = layout.PlaneSize(i);
        plane += layout.PlaneSize(i);
    }
    return buf;
}

std::shared_ptr<Buffer> Buffer::Raw(MI_U32 size) {
    if (size == 0)
        return nullptr;
    Block data = TakeBlock(size);
    if (!data)
        return nullptr;
    // The constructor is private, which rules out make_shared. A failed nothrow new yields a null
    // shared_ptr, caught below.
    std::shared_ptr<Buffer> buf(new (std::nothrow) Buffer(std::move(data), size));
    if (!buf)
        return nullptr;
    buf->info.eBufType = MI_SYS_BUFDATA_RAW;
    buf->info.stRawData.pVirAddr = buf->Data();
    buf->info.stRawData.u32BufSize = size;
    return buf;
}

}  // namespace misim
