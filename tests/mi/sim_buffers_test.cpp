// Output buffers the application fetches and input buffers it feeds.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "sim_fixture.h"

namespace {

using mitest::ErrNumber;
using mitest::Key;
using mitest::Numbered;
using mitest::Port;

// Exercises both directions of buffer exchange with the simulator. Frames published to an output
// port wait up to a set depth, are polled through a descriptor, then taken under a handle and
// returned; input buffers are fetched, filled, and submitted to a recording sink or dropped. Each
// fixture names one port twice, as port_ for the MI calls and key_ for the simulator behind soc().
// An output depth has to be set before publishing, or nothing is kept, and a handle is spent by
// its first successful return, submit or drop.
class SimOutput : public mitest::SimTest {
protected:
    const MI_SYS_ChnPort_t port_ = Port(MI_MODULE_ID_VPE, 0, 1, 0);
    const misim::PortKey key_ = Key(MI_MODULE_ID_VPE, 0, 1, 0);

    // Both ends are included, so Publish(3, 3) sends one frame. Tests number frames from 1 because
    // Take reports an empty queue as 0.
    void Publish(MI_U32 first, MI_U32 last) {
        for (MI_U32 seq = first; seq <= last; ++seq)
            soc().Publish(key_, Numbered(seq));
    }
    // Opens and closes a descriptor on each call, so no state carries over between checks. The
    // default timeout of 0 asks about the present moment without waiting.
    bool Readable(int timeoutMs = 0) {
        MI_S32 fd = -1;
        EXPECT_EQ(MI_SYS_GetFd(&port_, &fd), MI_SUCCESS);
        struct pollfd p = {fd, POLLIN, 0};
        // poll also returns 1 for an error or hang-up, so POLLIN is tested separately.
        const bool readable = poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN);
        EXPECT_EQ(MiSysCloseFd(fd), MI_SUCCESS);
        return readable;
    }
    // The sequence number taken, or 0 when nothing waited; the buffer is held
    // under *handle.
    MI_U32 Take(MI_SYS_BufHandle *handle) {
        MI_SYS_BufInfo_t info;
        // Any failure, not just an empty queue, ends up as 0, and *handle must not be used then.
        if (MiSysTakeOutputBuffer(&port_, &info, handle) != MI_SUCCESS)
            return 0;
        return info.u32Seq;
    }
    // The buffer goes straight back, so it no longer counts against the queue depth when the next
    // frame is published.
    MI_U32 TakeAndReturn() {
        MI_SYS_BufHandle handle = MI_SYS_BUF_HANDLE_INVALID;
        const MI_U32 seq = Take(&handle);
        if (seq != 0) {
            EXPECT_EQ(MiSysReturnOutputBuffer(handle), MI_SUCCESS);
        }
        return seq;
    }
};

TEST_F(SimOutput, NothingIsKeptWithoutDepth) {
    Publish(1, 3);
    EXPECT_FALSE(Readable());
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle;
    EXPECT_EQ(ErrNumber(MiSysTakeOutputBuffer(&port_, &info, &handle)), MI_ERR_BUF_EMPTY);
}

TEST_F(SimOutput, DepthKeepsTheNewestAndTheFdFollowsWhatWaits) {
    ASSERT_EQ(MiSysSetOutputDepth(&port_, 2, 4), MI_SUCCESS);
    EXPECT_FALSE(Readable());
    // With 2 as the first depth, frames 1 to 3 give way to 4 and 5. That yields the counts below:
    // 5 offered, 3 dropped and 2 taken.
    Publish(1, 5);
    EXPECT_TRUE(Readable());
    EXPECT_EQ(TakeAndReturn(), 4u);
    EXPECT_TRUE(Readable());
    EXPECT_EQ(TakeAndReturn(), 5u);
    EXPECT_FALSE(Readable());
    // A fetch from the empty queue must leave the taken count at 2.
    EXPECT_EQ(TakeAndReturn(), 0u);
    const misim::PortQueueStats stats = soc().Queue(key_)->Stats();
    EXPECT_EQ(stats.offered, 5u);
    EXPECT_EQ(stats.dropped, 3u);
    EXPECT_EQ(stats.taken, 2u);
}

TEST_F(SimOutput, HeldBuffersCountAgainstTheQueueDepth) {
    ASSERT_EQ(MiSysSetOutputDepth(&port_, 2, 2), MI_SUCCESS);
    Publish(1, 2);
    MI_SYS_BufHandle first, second;
    ASSERT_EQ(Take(&first), 1u);
    ASSERT_EQ(Take(&second), 2u);
    Publish(3, 3);  // no room while the application holds both
    EXPECT_FALSE(Readable());
    ASSERT_EQ(MiSysReturnOutputBuffer(first), MI_SUCCESS);
    // The first return spent the handle, so a repeat is refused and cannot free a second place.
    EXPECT_EQ(ErrNumber(MiSysReturnOutputBuffer(first)), MI_ERR_ILLEGAL_PARAM);
    // The second buffer is still held, leaving one place of two: frame 4 enters it and frame 5
    // replaces it.
    Publish(4, 5);  // one place free: the newer frame keeps it
    EXPECT_EQ(TakeAndReturn(), 5u);
    ASSERT_EQ(MiSysReturnOutputBuffer(second), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MiSysReturnOutputBuffer(MI_SYS_BUF_HANDLE_INVALID)), MI_ERR_ILLEGAL_PARAM);
}

TEST_F(SimOutput, ArgumentsAreChecked) {
    EXPECT_EQ(ErrNumber(MiSysSetOutputDepth(&port_, 3, 2)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(ErrNumber(MiSysSetOutputDepth(&port_, 8, 33)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(ErrNumber(MiSysSetOutputDepth(nullptr, 1, 1)), MI_ERR_NULL_PTR);
    const MI_SYS_ChnPort_t far = Port(MI_MODULE_ID_VPE, 0, 99, 0);
    MI_S32 fd = -1;
    EXPECT_EQ(ErrNumber(MI_SYS_GetFd(&far, &fd)), MI_ERR_INVALID_CHNID);
    EXPECT_EQ(ErrNumber(MI_SYS_GetFd(&port_, nullptr)), MI_ERR_NULL_PTR);
    MI_SYS_BufInfo_t info;
    EXPECT_EQ(ErrNumber(MiSysTakeOutputBuffer(&port_, &info, nullptr)), MI_ERR_NULL_PTR);
}

TEST_F(SimOutput, CloseFdAcceptsOnlyItsOwnDescriptors) {
    MI_S32 fd = -1;
    ASSERT_EQ(MI_SYS_GetFd(&port_, &fd), MI_SUCCESS);
    ASSERT_EQ(MiSysCloseFd(fd), MI_SUCCESS);
    MI_S32 again = -1;
    ASSERT_EQ(MI_SYS_GetFd(&port_, &again), MI_SUCCESS);
    // POSIX hands out the lowest free number, so a descriptor left open by the close would push a
    // newly opened one to a different number.
    EXPECT_EQ(again, fd);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A pipe end is a valid open descriptor, but MI_SYS_GetFd did not issue it. The refusal leaves
    // it open, and the test closes it itself.
    EXPECT_EQ(ErrNumber(MiSysCloseFd(pipeFds[0])), MI_ERR_ILLEGAL_PARAM);
    EXPECT_EQ(ErrNumber(MiSysCloseFd(-1)), MI_ERR_ILLEGAL_PARAM);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(SimOutput, PollWakesWhenAFrameArrives) {
    ASSERT_EQ(MiSysSetOutputDepth(&port_, 1, 1), MI_SUCCESS);
    const auto start = std::chrono::steady_clock::now();
    std::thread producer([this] {
        // The delay lets poll start on an empty queue, so that the frame has to wake it.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        Publish(7, 7);
    });
    EXPECT_TRUE(Readable(5000));
    // Shows that poll really waited. The limit is a little under the 30 ms sleep to tolerate timer
    // differences.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
    producer.join();
    EXPECT_EQ(TakeAndReturn(), 7u);
}

TEST_F(SimOutput, ExitWakesAWaitingFetch) {
    ASSERT_EQ(MiSysSetOutputDepth(&port_, 1, 1), MI_SUCCESS);
    // The shared pointer keeps the queue alive for the fetcher while MiSysExit runs.
    std::shared_ptr<misim::PortQueue> queue = soc().Queue(key_);
    std::atomic<bool> woke{false};
    std::thread fetcher([&] {
        misim::BufferRef buf;
        // A timeout of -1 waits without limit, and no frame is ever published here, so only the
        // exit can end the call, with false.
        EXPECT_FALSE(queue->Take(&buf, -1));
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    // Has to come before the join, which would otherwise wait forever for the blocked fetcher.
    ASSERT_EQ(MiSysExit(), MI_SUCCESS);
    fetcher.join();
    EXPECT_TRUE(woke.load());
    // Leaves the system initialised again, as it was when the test began.
    ASSERT_EQ(MiSysInit(), MI_SUCCESS);
}

class SimInput : public mitest::SimTest {
protected:
    void SetUp() override {
        mitest::SimTest::SetUp();
        // Without an attached sink the port refuses to lend input buffers, so every test of this
        // fixture depends on this step.
        ASSERT_EQ(soc().AttachSink(key_, sink_), MI_SUCCESS);
    }
    // The empty braces zero all other fields, so the target time stays 0 unless a test sets it.
    MI_SYS_BufConf_t FrameConf(MI_SYS_PixelFormat_e format, MI_U16 width, MI_U16 height) {
        MI_SYS_BufConf_t conf{};
        conf.eBufType = MI_SYS_BUFDATA_FRAME;
        conf.stFrameCfg.ePixelFormat = format;
        conf.stFrameCfg.u16Width = width;
        conf.stFrameCfg.u16Height = height;
        return conf;
    }
    const MI_SYS_ChnPort_t port_ = Port(MI_MODULE_ID_VENC, 0, 0, 0);
    const misim::PortKey key_ = Key(MI_MODULE_ID_VENC, 0, 0, 0);
    // GoogleTest builds a new fixture object for each test, so each starts with an empty record.
    // The test keeps its own reference to read what arrived.
    std::shared_ptr<mitest::RecordingSink> sink_ = std::make_shared<mitest::RecordingSink>();
};

TEST_F(SimInput, ABufferNeedsAnAttachedInput) {
    const MI_SYS_ChnPort_t other = Port(MI_MODULE_ID_VENC, 0, 1, 0);
    MI_SYS_BufConf_t conf = FrameConf(MI_SYS_PIXEL_FRAME_YUV422_YUYV, 16, 16);
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle;
    EXPECT_EQ(ErrNumber(MiSysGetInputBuffer(&other, &conf, &info, &handle)), MI_ERR_UNEXIST);
    // An input takes one sink, and SetUp has already attached one to key_.
    EXPECT_EQ(ErrNumber(soc().AttachSink(key_, sink_)), MI_ERR_EXIST);
}

TEST_F(SimInput, ASubmittedBufferReachesTheStageAsFilled) {
    MI_SYS_BufConf_t conf = FrameConf(MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 1280, 720);
    conf.u64TargetPts = 1234;
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle;
    ASSERT_EQ(MiSysGetInputBuffer(&port_, &conf, &info, &handle), MI_SUCCESS);
    const MI_SYS_FrameData_t &frame = info.stFrameData;
    EXPECT_EQ(info.eBufType, MI_SYS_BUFDATA_FRAME);
    EXPECT_EQ(info.u64Pts, 1234u);
    EXPECT_EQ(frame.ePixelFormat, MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420);
    EXPECT_EQ(frame.u32PlaneNum, 2u);
    EXPECT_EQ(frame.u32Stride[0], 1280u);
    EXPECT_EQ(frame.u32Stride[1], 1280u);
    EXPECT_EQ(frame.u32PlaneSize[0], 1280u * 720u);
    // The chroma plane has half the rows at the full stride: 1280 * 360 = 460800 bytes, directly
    // after the 921600 bytes of luma.
    EXPECT_EQ(frame.u32PlaneSize[1], 1280u * 360u);
    EXPECT_EQ(static_cast<MI_U8 *>(frame.pVirAddr[1]),
              static_cast<MI_U8 *>(frame.pVirAddr[0]) + 1280 * 720);
    memset(frame.pVirAddr[0], 0x10, frame.u32PlaneSize[0]);
    memset(frame.pVirAddr[1], 0x80, frame.u32PlaneSize[1]);
    EXPECT_TRUE(sink_->Bufs().empty());

    ASSERT_EQ(MiSysSubmitInputBuffer(handle, &info, MI_FALSE), MI_SUCCESS);
    // Checked without waiting: the sink has the buffer by the time the submit returns.
    ASSERT_EQ(sink_->Bufs().size(), 1u);
    const misim::BufferRef got = sink_->Bufs()[0];
    EXPECT_EQ(got->info.u64Pts, 1234u);
    // The stage sees the very memory the application filled, not a copy.
    EXPECT_EQ(got->info.stFrameData.pVirAddr[0], frame.pVirAddr[0]);
    EXPECT_EQ(got->Data()[0], 0x10);
    // The last byte of the capacity carries the chroma fill, just as the first carries the luma
    // fill.
    EXPECT_EQ(got->Data()[got->Capacity() - 1], 0x80);
    EXPECT_EQ(sink_->Vias()[0].src.mod, MI_MODULE_ID_SYS);
    EXPECT_EQ(ErrNumber(MiSysSubmitInputBuffer(handle, &info, MI_FALSE)), MI_ERR_ILLEGAL_PARAM);
}

TEST_F(SimInput, ADroppedBufferGoesNowhere) {
    MI_SYS_BufConf_t conf{};
    conf.eBufType = MI_SYS_BUFDATA_RAW;
    conf.stRawCfg.u32Size = 100;
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle;
    ASSERT_EQ(MiSysGetInputBuffer(&port_, &conf, &info, &handle), MI_SUCCESS);
    EXPECT_EQ(info.stRawData.u32BufSize, 100u);
    info.stRawData.u32ContentSize = 101;
    // 101 bytes of content cannot fit in 100. The refusal does not spend the handle, so the drop
    // that follows still succeeds.
    EXPECT_EQ(ErrNumber(MiSysSubmitInputBuffer(handle, &info, MI_FALSE)), MI_ERR_ILLEGAL_PARAM);
    // A drop needs no buffer description, so null is accepted here.
    ASSERT_EQ(MiSysSubmitInputBuffer(handle, nullptr, MI_TRUE), MI_SUCCESS);
    EXPECT_EQ(ErrNumber(MiSysSubmitInputBuffer(handle, nullptr, MI_TRUE)), MI_ERR_ILLEGAL_PARAM);
    EXPECT_TRUE(sink_->Bufs().empty());
}

// One picture size and the layout expected for it. Single-plane formats have 0 in stride1 and
// rows1, and the test requires zeros in the second plane's fields too.
struct LayoutCase {
    const char *what;
    MI_SYS_PixelFormat_e format;
    MI_U16 width, height;
    MI_U32 planes;  // 0: refused
    MI_U32 stride0, stride1, rows1;
};

TEST_F(SimInput, FrameBuffersFollowThePixelFormat) {
    // Odd sizes round chroma up: a 3x3 NV12 picture has 3 rows of 3 luma bytes, then 2 rows of 4
    // bytes, which is two interleaved pairs. 10-bit Bayer takes two bytes a pixel, so 4 pixels
    // give a stride of 8.
    const LayoutCase cases[] = {
        {"packed 4:2:2", MI_SYS_PIXEL_FRAME_YUV422_YUYV, 4, 2, 1, 8, 0, 0},
        {"packed 4:2:2 UYVY", MI_SYS_PIXEL_FRAME_YUV422_UYVY, 4, 2, 1, 8, 0, 0},
        {"32-bit RGB", MI_SYS_PIXEL_FRAME_BGRA8888, 4, 2, 1, 16, 0, 0},
        {"NV12 odd size", MI_SYS_PIXEL_FRAME_YUV_SEMIPLANAR_420, 3, 3, 2, 3, 4, 2},
        {"8-bit Bayer", MI_SYS_PIXEL_BAYER_FORMAT(0, MI_SYS_BAYER_ID_GB), 4, 2, 1, 4, 0, 0},
        {"10-bit Bayer", MI_SYS_PIXEL_BAYER_FORMAT(1, MI_SYS_BAYER_ID_BG), 4, 2, 1, 8, 0, 0},
        {"unknown format", static_cast<MI_SYS_PixelFormat_e>(5), 4, 2, 0, 0, 0, 0},
        {"beyond the Bayer codes", MI_SYS_PIXEL_FRAME_FORMAT_MAX, 4, 2, 0, 0, 0, 0},
        {"empty", MI_SYS_PIXEL_FRAME_YUV422_YUYV, 0, 2, 0, 0, 0, 0},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.what);
        MI_SYS_BufConf_t conf = FrameConf(c.format, c.width, c.height);
        MI_SYS_BufInfo_t info;
        MI_SYS_BufHandle handle;
        const MI_S32 rc = MiSysGetInputBuffer(&port_, &conf, &info, &handle);
        if (c.planes == 0) {
            EXPECT_EQ(ErrNumber(rc), MI_ERR_ILLEGAL_PARAM);
            // A refused request lent nothing, so there is no handle to drop.
            continue;
        }
        ASSERT_EQ(rc, MI_SUCCESS);
        EXPECT_EQ(info.stFrameData.u32PlaneNum, c.planes);
        EXPECT_EQ(info.stFrameData.u32Stride[0], c.stride0);
        EXPECT_EQ(info.stFrameData.u32PlaneSize[0], c.stride0 * c.height);
        EXPECT_EQ(info.stFrameData.u32Stride[1], c.stride1);
        EXPECT_EQ(info.stFrameData.u32PlaneSize[1], c.stride1 * c.rows1);
        // Gives the buffer back so that the cases do not add up towards the input's lending limit.
        EXPECT_EQ(MiSysSubmitInputBuffer(handle, nullptr, MI_TRUE), MI_SUCCESS);
    }
}

TEST_F(SimInput, AnInputLendsABoundedNumberOfBuffers) {
    MI_SYS_BufConf_t conf = FrameConf(MI_SYS_PIXEL_FRAME_YUV422_YUYV, 8, 8);
    MI_SYS_BufInfo_t info;
    std::vector<MI_SYS_BufHandle> handles;
    MI_SYS_BufHandle handle;
    // The cap of 64 ends the loop even if the port never refuses.
    while (MiSysGetInputBuffer(&port_, &conf, &info, &handle) == MI_SUCCESS && handles.size() < 64)
        handles.push_back(handle);
    EXPECT_EQ(handles.size(), 8u);
    EXPECT_EQ(ErrNumber(MiSysGetInputBuffer(&port_, &conf, &info, &handle)), MI_ERR_NOBUF);
    // Submitting ends the loan: one of the 8 places is free again, although the sink's record
    // still refers to the buffer.
    ASSERT_EQ(MiSysSubmitInputBuffer(handles[0], &info, MI_FALSE), MI_SUCCESS);
    EXPECT_EQ(MiSysGetInputBuffer(&port_, &conf, &info, &handle), MI_SUCCESS);
}

}  // namespace
