// What this process may use and holds: processors and resident memory; how it meets its limits.
#pragma once

#include <cstdint>

// The processors in this process's affinity mask (a container or `taskset` may allow fewer than
// the machine has); the machine's count when the mask cannot be read; at least 1.
uint32_t OsAvailableProcessors();

// Memory of this process held in RAM now, and the most it has held; 0 when unknown.
uint64_t OsResidentBytes();
uint64_t OsPeakResidentBytes();

// From now on a write past the process's file-size limit (`ulimit -f`) fails with EFBIG, which
// the writer reports, instead of ending the process with SIGXFSZ.
void OsFailWritesPastTheFileSizeLimit();
