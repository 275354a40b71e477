// One large draw set up and rasterised on every thread at once (see BandPipeline).
#pragma once

#include "host/gfx/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

// Sets up and rasterises one large draw on every thread at once, with no thread waiting for the
// others between steps. The draw's primitives are cut into ranges, set up in any order by
// whichever thread is free; a run of neighbouring ranges makes a batch, and a band of rows draws
// batch after batch as soon as each is set up (a batch and all before it), so a band is never
// drawn by two threads at a time and always in drawing order: the image does not depend on which
// thread drew what. Each thread keeps to its own block of bands, the same from batch to batch
// (the rows it writes stay in its caches), sets up ranges when its bands have nothing ready,
// and only then draws others' bands. Set-up runs at most `ahead` batches in front of the last
// batch every band has drawn, so the records of the batches in between stay in the caches and
// a range's storage can be handed to a later range once its batch is drawn.
class BandPipeline {
public:
    BandPipeline(uint32_t ranges, uint32_t perBatch, uint32_t bands, uint32_t threads, uint32_t ahead)
        : ranges_(ranges), perBatch_(perBatch), batches_((ranges + perBatch - 1) / perBatch), bands_(bands),
          threads_(threads), ahead_(ahead), rangesDone_(batches_), bandsDone_(batches_), bandState_(bands)
    {}

    // One thread's share: setUp(range) sets up a range, draw(band, from, to) draws batches
    // [from, to) of a band. Returns once every band has drawn every batch.
    template <class SetUp, class Draw>
    void Work(SetUp &setUp, Draw &draw)
    {
        const uint32_t self = WorkerPool::ThreadIndex() % threads_;
        const uint32_t own = uint32_t(uint64_t(bands_) * self / threads_);
        const uint32_t ownEnd = uint32_t(uint64_t(bands_) * (self + 1) / threads_);
        const uint32_t others = bands_ - (ownEnd - own);
        for (;;) {
            const uint32_t seen = progress_.load();
            bool worked = false;
            for (uint32_t b = own; b < ownEnd; ++b)
                worked |= TryDraw(b, draw);
            if (worked)
                continue;
            uint32_t range;
            if (TakeRange(&range)) {
                setUp(range);
                RangeDone(range);
                continue;
            }
            // Others' bands, from the next thread's block on; one, then the own ones again.
            for (uint32_t k = 0; k < others && !worked; ++k)
                worked = TryDraw((ownEnd + k) % bands_, draw);
            if (worked)
                continue;
            if (finished_.load() == bands_)
                return;
            WaitFor(seen);
        }
    }

private:
    uint32_t BatchRanges(uint32_t batch) const { return std::min(perBatch_, ranges_ - batch * perBatch_); }

    bool TakeRange(uint32_t *range)
    {
        uint32_t r = nextRange_.load(std::memory_order_relaxed);
        for (;;) {
            if (r >= ranges_ || r / perBatch_ >= retired_.load(std::memory_order_acquire) + ahead_)
                return false;
            if (nextRange_.compare_exchange_weak(r, r + 1, std::memory_order_relaxed)) {
                *range = r;
                return true;
            }
        }
    }

    // Sequentially consistent with the batch counts: of two threads finishing neighbouring
    // batches at once, at least one sees both done and moves `ready_` past them.
    void RangeDone(uint32_t range)
    {
        const uint32_t batch = range / perBatch_;
        if (rangesDone_[batch].fetch_add(1) + 1 != BatchRanges(batch))
            return;
        bool moved = false;
        uint32_t p = ready_.load();
        while (p < batches_ && rangesDone_[p].load() == BatchRanges(p))
            if (ready_.compare_exchange_weak(p, p + 1)) {
                ++p;
                moved = true;
            }
        if (moved)
            Bump();
    }

    // Draws every set-up batch band `band` has not drawn, unless another thread is drawing it.
    template <class Draw>
    bool TryDraw(uint32_t band, Draw &draw)
    {
        std::atomic<uint32_t> &state = bandState_[band];  // batches drawn * 2, + 1 while drawing
        uint32_t s = state.load(std::memory_order_acquire);
        if ((s & 1) != 0)
            return false;
        const uint32_t from = s >> 1, to = ready_.load(std::memory_order_acquire);
        if (from >= to || !state.compare_exchange_strong(s, s | 1, std::memory_order_acquire))
            return false;
        draw(band, from, to);
        state.store(to << 1, std::memory_order_release);
        uint32_t retire = 0;
        for (uint32_t k = from; k < to; ++k)
            if (bandsDone_[k].fetch_add(1, std::memory_order_acq_rel) + 1 == bands_)
                retire = k + 1;
        bool bump = false;
        if (retire != 0) {
            uint32_t r = retired_.load(std::memory_order_relaxed);
            while (r < retire && !retired_.compare_exchange_weak(r, retire, std::memory_order_release))
                ;
            bump = true;
        }
        if (to == batches_ && finished_.fetch_add(1) + 1 == bands_)
            bump = true;
        if (bump)
            Bump();
        return true;
    }

    // Sequentially consistent with the sleeper count, as in the worker pool: either a thread
    // about to sleep sees the new progress, or this sees the thread and wakes it.
    void Bump()
    {
        progress_.fetch_add(1);
        if (sleepers_.load() != 0)
            progress_.notify_all();
    }

    // Waits for anything to change after `seen`: spinning a little, then asleep.
    void WaitFor(uint32_t seen)
    {
        for (uint32_t spin = 0; spin < kWaitSpins; ++spin) {
            if (progress_.load(std::memory_order_relaxed) != seen)
                return;
            Pause();
        }
        sleepers_.fetch_add(1);
        while (progress_.load() == seen)
            progress_.wait(seen);
        sleepers_.fetch_sub(1);
    }

    static void Pause()
    {
#if defined(__SSE2__)
        _mm_pause();
#endif
    }

    static constexpr uint32_t kWaitSpins = 1024;
    const uint32_t ranges_, perBatch_, batches_, bands_, threads_, ahead_;
    alignas(64) std::atomic<uint32_t> nextRange_{0};  // the next range to set up
    alignas(64) std::atomic<uint32_t> ready_{0};      // batches set up, all before them too
    alignas(64) std::atomic<uint32_t> retired_{0};    // batches every band has drawn
    alignas(64) std::atomic<uint32_t> finished_{0};   // bands that drew every batch
    alignas(64) std::atomic<uint32_t> progress_{0};   // moves on with each of those three
    alignas(64) std::atomic<uint32_t> sleepers_{0};
    std::vector<std::atomic<uint32_t>> rangesDone_;  // per batch, its ranges set up
    std::vector<std::atomic<uint32_t>> bandsDone_;   // per batch, the bands that drew it
    std::vector<std::atomic<uint32_t>> bandState_;   // per band
};

}  // namespace gfx
