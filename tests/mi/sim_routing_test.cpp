// How published buffers travel: through binds with frame-rate conversion, into
// stage inputs with worker threads, and on to the application.
#include <sys/select.h>

#include <atomic>
#include <thread>

#include "sim/core/stage_input.h"
#include "sim_fixture.h"

namespace {

using mitest::Key;
using mitest::Numbered;
using mitest::Port;

// Publishes numbered buffers on output ports and checks what arrives at the far end: in a sink
// attached to a bound input, in a stage's handler, or in the application's queue. Sinks, binds and
// output depth are set up before the first Publish, because a buffer finds only what is in place
// when it is published. A RecordingSink records on the pushing thread, so its contents can be read
// as soon as Publish returns. A StageInput runs its handler on a worker, so those tests wait for
// arrivals before they compare sequence numbers.
class SimRouting : public mitest::SimTest {};

struct RateCase {
    // Out of frames published, expected is how many must arrive. A rate of 0 on either side, or a
    // destination faster than the source, lets every frame through.
    MI_U32 srcFps, dstFps, frames, expected;
};

TEST_F(SimRouting, BindsConvertTheFrameRateEvenly) {
    const RateCase cases[] = {
        {60, 30, 60, 30}, {60, 25, 60, 25}, {60, 1, 120, 2},  {30, 30, 30, 30},
        {30, 60, 30, 30}, {0, 30, 10, 10},  {30, 0, 10, 10},
    };
    const MI_SYS_ChnPort_t src = Port(MI_MODULE_ID_VIF, 0, 0, 0);
    const MI_SYS_ChnPort_t dst = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    // The cases share one pair of ports, so each ends by unbinding and detaching. A bind left
    // behind would make the next MiSysBindPorts fail, as an input has one source.
    for (const RateCase &c : cases) {
        SCOPED_TRACE(std::to_string(c.srcFps) + " -> " + std::to_string(c.dstFps));
        auto sink = std::make_shared<mitest::RecordingSink>();
        ASSERT_EQ(soc().AttachSink(misim::PortKey::Of(dst), sink), MI_SUCCESS);
        ASSERT_EQ(MiSysBindPorts(&src, &dst, c.srcFps, c.dstFps, 1, 0), MI_SUCCESS);
        for (MI_U32 seq = 1; seq <= c.frames; ++seq)
            soc().Publish(misim::PortKey::Of(src), Numbered(seq));
        const std::vector<MI_U32> seqs = sink->Seqs();
        ASSERT_EQ(seqs.size(), c.expected);
        // The first frame after a bind passes whatever the rates are, so a new bind does not carry
        // on an earlier one's count.
        EXPECT_EQ(seqs.front(), 1u);
        // Evenly spread: gaps differ by at most one frame.
        MI_U32 minGap = ~0u, maxGap = 0;
        for (size_t i = 1; i < seqs.size(); ++i) {
            minGap = std::min(minGap, seqs[i] - seqs[i - 1]);
            maxGap = std::max(maxGap, seqs[i] - seqs[i - 1]);
        }
        // Two arrivals have a single gap and nothing to compare it with. From 60 to 25 the mean
        // gap is 60 / 25 = 2.4 frames, so gaps of 2 and 3 are the even spread.
        if (seqs.size() > 2) {
            EXPECT_LE(maxGap - minGap, 1u);
        }
        ASSERT_EQ(MiSysUnbindPorts(&src, &dst), MI_SUCCESS);
        soc().DetachSink(misim::PortKey::Of(dst));
    }
}

TEST_F(SimRouting, OneBufferReachesEveryBindAndTheQueueUncopied) {
    const MI_SYS_ChnPort_t src = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t venc0 = Port(MI_MODULE_ID_VENC, 0, 0, 0);
    const MI_SYS_ChnPort_t venc1 = Port(MI_MODULE_ID_VENC, 0, 1, 0);
    auto sink0 = std::make_shared<mitest::RecordingSink>();
    auto sink1 = std::make_shared<mitest::RecordingSink>();
    ASSERT_EQ(soc().AttachSink(misim::PortKey::Of(venc0), sink0), MI_SUCCESS);
    ASSERT_EQ(soc().AttachSink(misim::PortKey::Of(venc1), sink1), MI_SUCCESS);
    ASSERT_EQ(MiSysBindPorts(&src, &venc0, 30, 30, MI_SYS_BIND_TYPE_FRAME_BASE, 0), MI_SUCCESS);
    ASSERT_EQ(MiSysBindPorts(&src, &venc1, 30, 30, MI_SYS_BIND_TYPE_HW_RING, 720), MI_SUCCESS);
    // The queue needs a depth before the publish: without one, frames are not kept for the
    // application.
    ASSERT_EQ(MiSysSetOutputDepth(&src, 1, 1), MI_SUCCESS);

    const misim::BufferRef buf = Numbered(9);
    soc().Publish(misim::PortKey::Of(src), buf);

    ASSERT_EQ(sink0->Bufs().size(), 1u);
    ASSERT_EQ(sink1->Bufs().size(), 1u);
    // This compares references, not contents: both sinks must hold the very buffer that was
    // published.
    EXPECT_EQ(sink0->Bufs()[0], buf);
    EXPECT_EQ(sink1->Bufs()[0], buf);
    EXPECT_FALSE(sink0->Vias()[0].IsRing());
    EXPECT_TRUE(sink1->Vias()[0].IsRing());
    EXPECT_EQ(sink1->Vias()[0].param, 720u);
    MI_SYS_BufInfo_t info;
    MI_SYS_BufHandle handle;
    ASSERT_EQ(MiSysTakeOutputBuffer(&src, &info, &handle), MI_SUCCESS);
    // The application gets a description rather than a reference, so the data address has to show
    // that the memory is the same.
    EXPECT_EQ(info.stRawData.pVirAddr, buf->info.stRawData.pVirAddr);
    EXPECT_EQ(MiSysReturnOutputBuffer(handle), MI_SUCCESS);

    // A bind whose destination has no input attached drops quietly.
    soc().DetachSink(misim::PortKey::Of(venc1));
    soc().Publish(misim::PortKey::Of(src), Numbered(10));
    // The bind to venc1 still stands without its sink, and must not keep the frame from venc0.
    EXPECT_EQ(sink0->Bufs().size(), 2u);
}

// A gate that holds a stage's handler until the test opens it.
class Gate {
public:
    // The condition is checked under the lock, so a handler that arrives after Open passes at
    // once. The gate never closes again.
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return open_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        cv_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

TEST(SimStageInput, HandlesInOrderAndDropsTheOldestWhenBehind) {
    Gate gate;
    mitest::RecordingSink seen;
    std::atomic<int> entered{0};
    // The handler uses gate, seen and entered by reference, so they are declared before the input
    // and outlive it.
    misim::StageInput input("test_stage", 2, [&](const misim::BufferRef &buf,
                                                 const misim::BindRecord &via) {
        ++entered;
        gate.Wait();
        seen.Push(buf, via);
    });
    const misim::BindRecord via = misim::UserFeed(Key(MI_MODULE_ID_VPE, 0, 0, 0));
    input.Push(Numbered(1), via);
    // Buffer 1 must be in the handler before more are pushed. Still queued, it would be the oldest
    // and would be dropped in place of a later one.
    while (entered.load() == 0)
        std::this_thread::yield();
    // With room for two, the queue goes 2, then 2 3, then 3 4, then 4 5, while 1 is held at the
    // gate.
    for (MI_U32 seq = 2; seq <= 5; ++seq)
        input.Push(Numbered(seq), via);  // 2 and 3 give way to 4 and 5
    gate.Open();
    ASSERT_TRUE(seen.WaitFor(3, std::chrono::seconds(5)));
    // WaitFor can return while the handler is still finishing buffer 5, so the input is stopped
    // before its counts are read.
    input.Stop();
    EXPECT_EQ(seen.Seqs(), (std::vector<MI_U32>{1, 4, 5}));
    const misim::StageInputStats stats = input.Stats();
    EXPECT_EQ(stats.received, 5u);
    EXPECT_EQ(stats.dropped, 2u);
    EXPECT_EQ(stats.handled, 3u);
    input.Push(Numbered(6), via);  // refused after Stop
    // A push after Stop counts as a drop: the two from before and this one make 3.
    EXPECT_EQ(input.Stats().dropped, 3u);
}

// A three-stage chain under load while the middle bind is cut and restored:
// frames reach the application in order, and nothing races.
TEST_F(SimRouting, ChainKeepsOrderWhileBindsChange) {
    const MI_SYS_ChnPort_t vif = Port(MI_MODULE_ID_VIF, 0, 0, 0);
    const MI_SYS_ChnPort_t vpe = Port(MI_MODULE_ID_VPE, 0, 0, 0);
    const MI_SYS_ChnPort_t venc = Port(MI_MODULE_ID_VENC, 0, 0, 0);
    const misim::PortKey vpeKey = misim::PortKey::Of(vpe);
    const misim::PortKey vencKey = misim::PortKey::Of(venc);

    // Each stage republishes what it gets as a new buffer of its own output.
    auto relay = [this](misim::PortKey out) {
        // The port is captured by value because the handler outlives the call to relay. Keeping
        // the sequence number lets the order be checked at the end of the chain.
        return [this, out](const misim::BufferRef &buf, const misim::BindRecord &) {
            soc().Publish(out, Numbered(buf->info.u32Seq));
        };
    };
    auto vpeIn = std::make_shared<misim::StageInput>("test_vpe", 4, relay(vpeKey));
    auto vencIn = std::make_shared<misim::StageInput>("test_venc", 4, relay(vencKey));
    ASSERT_EQ(soc().AttachSink(vpeKey, vpeIn), MI_SUCCESS);
    ASSERT_EQ(soc().AttachSink(vencKey, vencIn), MI_SUCCESS);
    ASSERT_EQ(MiSysBindPorts(&vif, &vpe, 60, 60, MI_SYS_BIND_TYPE_REALTIME, 0), MI_SUCCESS);
    ASSERT_EQ(MiSysBindPorts(&vpe, &venc, 60, 60, MI_SYS_BIND_TYPE_HW_RING, 1080), MI_SUCCESS);
    ASSERT_EQ(MiSysSetOutputDepth(&venc, 4, 8), MI_SUCCESS);

    constexpr MI_U32 kFrames = 300;
    std::atomic<bool> producing{true};
    std::thread producer([&] {
        for (MI_U32 seq = 1; seq <= kFrames; ++seq) {
            soc().Publish(misim::PortKey::Of(vif), Numbered(seq));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        producing = false;
    });
    std::thread rebinder([&] {
        // Each round ends with the bind restored, so the chain is whole when the loop leaves.
        // Frames that VPE publishes during the cut do not reach VENC.
        while (producing) {
            MiSysUnbindPorts(&vpe, &venc);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            MiSysBindPorts(&vpe, &venc, 60, 60, MI_SYS_BIND_TYPE_HW_RING, 1080);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    std::vector<MI_U32> got;
    MI_S32 fd = -1;
    ASSERT_EQ(MI_SYS_GetFd(&venc, &fd), MI_SUCCESS);
    int idle = 0;
    // Only time-outs after the producer has finished count, so a cut bind does not end the loop
    // early. Twenty of 10 ms give the stages 200 ms to drain.
    while (idle < 20) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // select may change both the set and the time-out, so they are built anew each round.
        struct timeval tv = {0, 10000};
        if (select(fd + 1, &set, nullptr, nullptr, &tv) != 1) {
            idle = producing ? 0 : idle + 1;
            continue;
        }
        MI_SYS_BufInfo_t info;
        MI_SYS_BufHandle handle;
        if (MiSysTakeOutputBuffer(&venc, &info, &handle) == MI_SUCCESS) {
            got.push_back(info.u32Seq);
            EXPECT_EQ(MiSysReturnOutputBuffer(handle), MI_SUCCESS);
        }
    }
    producer.join();
    rebinder.join();
    EXPECT_EQ(MiSysCloseFd(fd), MI_SUCCESS);
    // Detaching first stops new pushes, then Stop ends the workers, whose handlers use this
    // fixture.
    soc().DetachSink(vpeKey);
    soc().DetachSink(vencKey);
    vpeIn->Stop();
    vencIn->Stop();

    // Losses are expected here, so more than 30 of 300 is enough. It also keeps got.back() off an
    // empty vector.
    ASSERT_GT(got.size(), kFrames / 10);
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_LT(got[i - 1], got[i]);
    EXPECT_LE(got.back(), kFrames);
}

}  // namespace
