// The worker pool tells each of its threads apart, the same way on every run, so a job can take
// the same share of the work run after run.
#include "host/gfx/worker_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using gfx::WorkerPool;

TEST(GfxWorkerPool, EachThreadKeepsItsOwnIndexFromRunToRun)
{
    WorkerPool pool(3);
    std::mutex lock;
    std::map<std::thread::id, std::set<uint32_t>> seen;
    auto job = [&](uint32_t) {
        const uint32_t index = WorkerPool::ThreadIndex();
        // Long enough that the workers wake and take some of the jobs.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const std::lock_guard<std::mutex> hold(lock);
        seen[std::this_thread::get_id()].insert(index);
    };
    // Twenty runs, and more on a loaded machine until some worker has taken a job.
    const auto start = std::chrono::steady_clock::now();
    for (int run = 0; run < 20 || (seen.size() < 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
         ++run)
        pool.Run(16, job);
    EXPECT_EQ(WorkerPool::ThreadIndex(), 0u);
    ASSERT_EQ(seen.count(std::this_thread::get_id()), 1u);
    EXPECT_EQ(seen[std::this_thread::get_id()], std::set<uint32_t>{0});
    std::set<uint32_t> workers;
    for (const auto &[thread, indices] : seen) {
        ASSERT_EQ(indices.size(), 1u);
        if (thread != std::this_thread::get_id()) {
            EXPECT_GE(*indices.begin(), 1u);
            EXPECT_LE(*indices.begin(), 3u);
            EXPECT_TRUE(workers.insert(*indices.begin()).second) << "two workers share index " << *indices.begin();
        }
    }
    EXPECT_FALSE(workers.empty());
}
