/*
 * Asks the system about this process's processors and memory, and changes how it meets the
 * file-size limit. The queries keep no state and fall back to a usable number when a source fails.
 */
#include "host/os/process_info.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

uint32_t OsAvailableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return uint32_t(count);
    }
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? machine : 1;
}

uint64_t OsResidentBytes()
{
    FILE *const file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    // The file counts pages: 2560 resident pages of 4096 bytes give 10485760.
    return read && page > 0 ? resident * uint64_t(page) : 0;
}

uint64_t OsPeakResidentBytes()
{
    struct rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0)
        return 0;
    return uint64_t(usage.ru_maxrss) * 1024;  // reported in KiB
}

void OsFailWritesPastTheFileSizeLimit()
{
    // The ignored signal applies to the whole process, so one call is enough.
    struct sigaction action = {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGXFSZ, &action, nullptr);
}
