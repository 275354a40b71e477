// A fixed set of worker threads that stay alive for the device's life and take numbered jobs.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace gfx {

// Runs numbered jobs on the calling thread and the workers together. A run is handed over
// through atomics: idle workers spin for a short while before they sleep, so runs that follow
// each other closely (set-up, then rasterisation, draw after draw) cost no system call. Jobs
// of one run must not depend on each other's order; a run returns when every job is done, and
// everything the jobs wrote is then visible to the caller.
class WorkerPool {
public:
    explicit WorkerPool(uint32_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    uint32_t Workers() const { return uint32_t(threads_.size()); }
    // Which thread of its pool the calling one is: 1 + the worker's number for a worker, 0 for
    // any other thread (the one that runs the jobs with the workers). A job may use it to take
    // the same share of the work on every run, whose data then stays in that processor's caches.
    static uint32_t ThreadIndex();

    // Calls fn(job) for every job in [0, jobs); fn must be callable from several threads.
    template <class Fn>
    void Run(uint32_t jobs, Fn &fn)
    {
        Start(jobs, fn);
        Wait();
    }
    // The same, returning at once: the workers take the jobs while the caller goes on, until
    // Wait, where the caller helps with what is left. fn must live until then, and no other
    // run may start before.
    template <class Fn>
    void Start(uint32_t jobs, Fn &fn)
    {
        StartJobs(
            jobs, [](void *f, uint32_t job) { (*static_cast<Fn *>(f))(job); }, &fn);
    }
    void Wait();

private:
    using JobFn = void (*)(void *, uint32_t);
    void StartJobs(uint32_t jobs, JobFn fn, void *context);
    void Work();
    void WorkerLoop(uint32_t index);

    std::vector<std::thread> threads_;
    // Written by the caller before `generation_` moves on; read by workers after they see it.
    JobFn fn_ = nullptr;
    void *context_ = nullptr;
    uint32_t jobs_ = 0;
    alignas(64) std::atomic<uint32_t> generation_{0};
    alignas(64) std::atomic<uint32_t> next_{0};
    alignas(64) std::atomic<uint32_t> busy_{0};
    alignas(64) std::atomic<uint32_t> sleepers_{0};
    std::atomic<bool> stop_{false};
    bool running_ = false;  // a run started and not yet waited for (the caller's own record)
};

}  // namespace gfx
