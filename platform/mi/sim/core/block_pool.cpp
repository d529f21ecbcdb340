#include "sim/core/block_pool.h"

#include <sys/mman.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace misim {

namespace {

// Blocks from this size on are mapped and pooled: a 640x360 NV12 picture and up.
constexpr MI_U32 kPooledFrom = 256 * 1024;
// Free blocks kept, in bytes mapped: a few pictures of the largest sizes.
constexpr size_t kKeptFreeBytes = size_t(64) << 20;
// A size not taken for this long gives its free blocks back.
constexpr long long kIdleNs = 1000000000LL;
// Blocks from one huge page on (a 1080p picture) start on a huge-page boundary
// and fill whole huge pages, so that the kernel can back them with huge pages: a
// conversion or an encoder walking the picture then misses the TLB a few times
// instead of once every 4 KiB.
constexpr size_t kHugePage = size_t(2) << 20;

size_t MappedBytes(MI_U32 size) {
    return size < kHugePage ? size : (size + kHugePage - 1) / kHugePage * kHugePage;
}

MI_U8 *MapBlock(MI_U32 size) {
    const size_t bytes = MappedBytes(size);
    const size_t slack = bytes < kHugePage ? 0 : kHugePage;
    void *area = mmap(nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return nullptr;
    if (slack == 0)
        return static_cast<MI_U8 *>(area);
    // One huge page more was mapped; what lies outside the aligned block goes back.
    const uintptr_t start = reinterpret_cast<uintptr_t>(area);
    const uintptr_t block = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (block > start)
        munmap(area, block - start);
    if (start + slack > block)
        munmap(reinterpret_cast<void *>(block + bytes), start + slack - block);
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void *>(block), bytes, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<MI_U8 *>(block);
}

long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

using Blocks = std::vector<std::pair<MI_U8 *, MI_U32>>;

void Unmap(const Blocks &blocks) {
    for (const auto &b : blocks)
        munmap(b.first, MappedBytes(b.second));
}

class Pool {
public:
    MI_U8 *Take(MI_U32 size) {
        Blocks unmap;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            const long long now = NowNs();
            SizeClass &c = sizes_[size];
            c.lastTaken = now;
            if (!c.free.empty()) {
                MI_U8 *block = c.free.back();
                c.free.pop_back();
                freeBytes_ -= size;
                freeMapped_ -= MappedBytes(size);
                return block;
            }
            DropIdle(now, &unmap);
        }
        Unmap(unmap);
        return MapBlock(size);
    }

    void Give(MI_U8 *block, MI_U32 size) {
        Blocks unmap;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            sizes_[size].free.push_back(block);
            freeBytes_ += size;
            freeMapped_ += MappedBytes(size);
            DropIdle(NowNs(), &unmap);
            // Over the bound: the size taken longest ago gives back first.
            while (freeMapped_ > kKeptFreeBytes) {
                auto oldest = sizes_.end();
                for (auto it = sizes_.begin(); it != sizes_.end(); ++it)
                    if (!it->second.free.empty() &&
                        (oldest == sizes_.end() || it->second.lastTaken < oldest->second.lastTaken))
                        oldest = it;
                unmap.emplace_back(oldest->second.free.back(), oldest->first);
                oldest->second.free.pop_back();
                freeBytes_ -= oldest->first;
                freeMapped_ -= MappedBytes(oldest->first);
            }
        }
        Unmap(unmap);
    }

    size_t FreeBytes() {
        std::lock_guard<std::mutex> hold(mutex_);
        return freeBytes_;
    }

private:
    struct SizeClass {
        std::vector<MI_U8 *> free;
        long long lastTaken = 0;  // a size only given back counts as idle
    };

    // Sizes not taken within kIdleNs leave the pool; their free blocks go to
    // *unmap, for the caller to give back once the lock is let go.
    void DropIdle(long long now, Blocks *unmap) {
        for (auto it = sizes_.begin(); it != sizes_.end();) {
            if (now - it->second.lastTaken <= kIdleNs) {
                ++it;
                continue;
            }
            for (MI_U8 *b : it->second.free)
                unmap->emplace_back(b, it->first);
            freeBytes_ -= it->second.free.size() * size_t(it->first);
            freeMapped_ -= it->second.free.size() * MappedBytes(it->first);
            it = sizes_.erase(it);
        }
    }

    std::mutex mutex_;
    std::map<MI_U32, SizeClass> sizes_;
    size_t freeBytes_ = 0;   // the sizes asked for
    size_t freeMapped_ = 0;  // what they hold mapped, which the bound counts
};

Pool &ThePool() {
    static Pool *pool = new Pool;  // outlives every buffer, also those let go at exit
    return *pool;
}

}  // namespace

void BlockRelease::operator()(MI_U8 *block) const {
    if (!block)
        return;
    if (size < kPooledFrom)
        delete[] block;
    else
        ThePool().Give(block, size);
}

Block TakeBlock(MI_U32 size) {
    if (size == 0)
        return Block(nullptr, BlockRelease{size});
    MI_U8 *block = size < kPooledFrom ? new (std::nothrow) MI_U8[size] : ThePool().Take(size);
    return Block(block, BlockRelease{size});
}

size_t PooledFreeBytes() {
    return ThePool().FreeBytes();
}

}  // namespace misim
