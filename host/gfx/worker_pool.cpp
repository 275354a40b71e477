#include "host/gfx/worker_pool.h"

#include <cassert>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace gfx {

namespace {

// Spins before a worker sleeps or the caller blocks: some tens of microseconds, about the gap
// between the runs of one draw or one flush. Longer spins win nothing once draws are batched
// and, on a loaded machine, take the processor from the threads doing the work.
constexpr uint32_t kSpins = 1024;

inline void Pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

thread_local uint32_t tThreadIndex = 0;

}  // namespace

uint32_t WorkerPool::ThreadIndex() { return tThreadIndex; }

WorkerPool::WorkerPool(uint32_t workers)
{
    threads_.reserve(workers);
    for (uint32_t i = 0; i < workers; ++i)
        threads_.emplace_back([this, i] { WorkerLoop(i + 1); });
}

WorkerPool::~WorkerPool()
{
    stop_.store(true);
    generation_.fetch_add(1);
    generation_.notify_all();
    for (std::thread &t : threads_)
        t.join();
}

void WorkerPool::StartJobs(uint32_t jobs, JobFn fn, void *context)
{
    assert(!running_);
    fn_ = fn;
    context_ = context;
    jobs_ = jobs;
    running_ = true;
    if (threads_.empty() || jobs <= 1)
        return;  // the caller does it all in Wait
    next_.store(0, std::memory_order_relaxed);
    busy_.store(uint32_t(threads_.size()), std::memory_order_relaxed);
    // Sequentially consistent with the workers' sleeper count: either a worker about to sleep
    // sees the new generation, or this sees the worker and wakes it.
    generation_.fetch_add(1);
    if (sleepers_.load() != 0)
        generation_.notify_all();
}

void WorkerPool::Wait()
{
    if (!running_)
        return;
    running_ = false;
    if (threads_.empty() || jobs_ <= 1) {
        for (uint32_t job = 0; job < jobs_; ++job)
            fn_(context_, job);
        return;
    }
    Work();
    for (uint32_t spin = 0; spin < kSpins; ++spin) {
        if (busy_.load(std::memory_order_acquire) == 0)
            return;
        Pause();
    }
    for (uint32_t left = busy_.load(std::memory_order_acquire); left != 0; left = busy_.load(std::memory_order_acquire))
        busy_.wait(left, std::memory_order_acquire);
}

void WorkerPool::Work()
{
    const uint32_t jobs = jobs_;
    for (;;) {
        const uint32_t job = next_.fetch_add(1, std::memory_order_relaxed);
        if (job >= jobs)
            break;
        fn_(context_, job);
    }
}

void WorkerPool::WorkerLoop(uint32_t index)
{
    tThreadIndex = index;
    // Workers start before the first run, while the generation is still 0; reading it here
    // instead could already see the first run and miss it.
    uint32_t seen = 0;
    for (;;) {
        uint32_t now = seen;
        for (uint32_t spin = 0; spin < kSpins && now == seen; ++spin) {
            Pause();
            now = generation_.load(std::memory_order_acquire);
        }
        if (now == seen) {
            sleepers_.fetch_add(1);
            while ((now = generation_.load()) == seen)
                generation_.wait(seen);
            sleepers_.fetch_sub(1);
        }
        seen = now;
        if (stop_.load())
            return;
        Work();
        if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            busy_.notify_one();
    }
}

}  // namespace gfx
