// Shared pieces of the simulated SoC's tests: an initialised media system per
// test, port addresses, and an input that records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "mi.h"
#include "sim/core/buffer.h"
#include "sim/core/soc.h"

namespace mitest {

inline misim::PortKey Key(MI_ModuleId_e mod, MI_U32 dev, MI_U32 chn, MI_U32 port) {
    return misim::PortKey{mod, dev, chn, port};
}

inline MI_SYS_ChnPort_t Port(MI_ModuleId_e mod, MI_U32 dev, MI_U32 chn, MI_U32 port) {
    return Key(mod, dev, chn, port).ToChnPort();
}

inline MI_U32 ErrNumber(MI_S32 rc) {
    return rc == MI_SUCCESS ? 0 : MI_ERR_NUMBER(rc);
}

// A small raw buffer carrying a sequence number, as a stage would publish it.
inline misim::BufferRef Numbered(MI_U32 seq) {
    std::shared_ptr<misim::Buffer> buf = misim::Buffer::Raw(16);
    buf->info.u32Seq = seq;
    buf->info.stRawData.u32ContentSize = 4;
    return buf;
}

// Records every buffer pushed to it, on the pushing thread.
class RecordingSink : public misim::Sink {
public:
    void Push(const misim::BufferRef &buf, const misim::BindRecord &via) override {
        std::lock_guard<std::mutex> lock(mutex_);
        bufs_.push_back(buf);
        vias_.push_back(via);
        arrived_.notify_all();
    }
    std::vector<misim::BufferRef> Bufs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bufs_;
    }
    std::vector<misim::BindRecord> Vias() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return vias_;
    }
    std::vector<MI_U32> Seqs() const {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<MI_U32> seqs;
        for (const auto &buf : bufs_)
            seqs.push_back(buf->info.u32Seq);
        return seqs;
    }
    bool WaitFor(size_t count, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, limit, [&] { return bufs_.size() >= count; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<misim::BufferRef> bufs_;
    std::vector<misim::BindRecord> vias_;
};

class SimTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MiSysInit(), MI_SUCCESS); }
    void TearDown() override { MiSysExit(); }
    misim::Soc &soc() { return misim::Soc::Get(); }
};

}  // namespace mitest
