// The buffers' memory pool: a picture-sized block let go serves the next buffer
// of its size, a size no longer asked for goes back to the system, and the free
// blocks kept stay bounded.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sim/core/block_pool.h"

namespace misim {
namespace {

constexpr MI_U32 k1080pNv12 = 1920 * 1080 * 3 / 2;
constexpr MI_U32 k720pNv12 = 1280 * 720 * 3 / 2;
constexpr MI_U32 k1080pYuyv = 1920 * 1080 * 2;
constexpr uintptr_t kHugePage = 2 << 20;

// The program's mapped address space in KiB: the sum of the ranges that
// /proc/self/maps lists. Not VmSize: under user-mode emulation (qemu-arm) that is
// the emulator's own process, which grows by its own needs, while the ranges it
// lists for the program are the program's.
long MappedKiB()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    unsigned long long bytes = 0;
    bool any = false;
    while (std::getline(maps, line)) {
        unsigned long long from = 0, to = 0;
        if (sscanf(line.c_str(), "%llx-%llx", &from, &to) != 2 || to < from)
            return -1;
        bytes += to - from;
        any = true;
    }
    return any ? long(bytes >> 10) : -1;
}

TEST(BlockPool, APictureBlockLetGoServesTheNextOfItsSize)
{
    const size_t before = PooledFreeBytes();
    MI_U8 *first = nullptr;
    {
        Block b = TakeBlock(k1080pNv12);
        ASSERT_TRUE(b);
        b[0] = 1;
        b[k1080pNv12 - 1] = 2;
        first = b.get();
    }
    EXPECT_EQ(PooledFreeBytes(), before + k1080pNv12);
    Block again = TakeBlock(k1080pNv12);
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(PooledFreeBytes(), before);

    // Small blocks (encoded pictures, sound) are the heap's.
    { Block small = TakeBlock(4000); ASSERT_TRUE(small); }
    EXPECT_EQ(PooledFreeBytes(), before);
    EXPECT_FALSE(TakeBlock(0));
}

TEST(BlockPool, ASizeNoLongerAskedForGoesBackToTheSystem)
{
    { Block old = TakeBlock(k1080pNv12 + 2); ASSERT_TRUE(old); }
    EXPECT_GE(PooledFreeBytes(), size_t(k1080pNv12 + 2));
    sleep(2);  // the source changed size: only 720p pictures from now on
    { Block now = TakeBlock(k720pNv12); ASSERT_TRUE(now); }
    EXPECT_EQ(PooledFreeBytes(), size_t(k720pNv12)) << "the 1080p block is still kept";
}

TEST(BlockPool, FreeBlocksKeptAreBounded)
{
    std::vector<Block> inFlight;
    for (int i = 0; i < 40; ++i) {
        inFlight.push_back(TakeBlock(4 << 20));
        ASSERT_TRUE(inFlight.back());
    }
    inFlight.clear();
    EXPECT_LE(PooledFreeBytes(), size_t(64) << 20);
    EXPECT_GT(PooledFreeBytes(), size_t(32) << 20) << "the sizes in use are kept";
}

// 1080p pictures lie on huge-page boundaries (so that the kernel can back them
// with huge pages), and what is mapped around them to get there goes back: blocks
// mapped and given back to the system again and again leave nothing behind.
TEST(BlockPool, PictureBlocksLieOnHugePagesAndLeaveNothingMapped)
{
    long afterFirst = 0;
    for (int round = 0; round < 10; ++round) {
        std::vector<Block> inFlight;
        // The 4:2:2 pictures come first and are the first to go back.
        for (int i = 0; i < 60; ++i) {
            const MI_U32 size = i < 20 ? k1080pYuyv : k1080pNv12;
            inFlight.push_back(TakeBlock(size));
            ASSERT_TRUE(inFlight.back());
            EXPECT_EQ(reinterpret_cast<uintptr_t>(inFlight.back().get()) % kHugePage, 0u);
            inFlight.back()[0] = 1;
            inFlight.back()[size - 1] = 2;
        }
        inFlight.clear();  // over the bound: most go back to the system
        if (round == 0)
            afterFirst = MappedKiB();
    }
    ASSERT_GT(afterFirst, 0);
    // Every round maps and gives back some forty blocks; the megabyte of slack
    // of each 4:2:0 picture left behind would be 200 MiB by now.
    EXPECT_LT(MappedKiB() - afterFirst, 4L << 10);
    // The bound counts what the free blocks hold mapped: 16 pictures of 4 MiB.
    EXPECT_LE(PooledFreeBytes(), 16 * size_t(k1080pNv12));
}

}  // namespace
}  // namespace misim
