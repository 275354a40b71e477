#include "host/os/process_info.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

namespace {

// The count is the processors this process may run on: a narrower affinity mask (as `taskset`
// or a container gives) narrows it, whatever the machine has.
TEST(ProcessInfo, AvailableProcessorsFollowTheAffinityMask)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const int allowed = CPU_COUNT(&saved);
    EXPECT_EQ(OsAvailableProcessors(), uint32_t(allowed));

    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &saved))
            cpus.push_back(cpu);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpus.front(), &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(OsAvailableProcessors(), 1u);
    if (cpus.size() >= 2) {
        CPU_SET(cpus.back(), &one);
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(OsAvailableProcessors(), 2u);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

TEST(ProcessInfo, ResidentMemoryIsMeasured)
{
    std::vector<char> touched(8 << 20, 1);
    const uint64_t now = OsResidentBytes();
    EXPECT_GE(now, uint64_t(8 << 20));
    EXPECT_GE(OsPeakResidentBytes(), uint64_t(8 << 20));
    EXPECT_EQ(touched[touched.size() / 2], 1);
}

}  // namespace
