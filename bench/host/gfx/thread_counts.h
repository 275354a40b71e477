// Raster thread counts a bench's rows take: 1, 2, 4, ... up to the processors this process may
// use (its affinity mask, so a `taskset` run gets rows it can actually run), and that count
// itself where it is no power of two.
#pragma once

#include "host/os/process_info.h"

#include <cstdint>
#include <vector>

inline std::vector<uint32_t> RasterThreadCounts()
{
    const uint32_t available = OsAvailableProcessors();
    std::vector<uint32_t> counts;
    for (uint32_t n = 1; n <= available; n *= 2)
        counts.push_back(n);
    if (counts.back() != available)
        counts.push_back(available);
    return counts;
}
