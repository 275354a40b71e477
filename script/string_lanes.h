// The lanes of the keyed hash of long strings (scrString_lanehash in string_table.h): eight
// SipHash-1-3 runs over interleaved words, one kernel for each way the processor can run them.
// string_lanes_avx2.cpp, built for AVX2, includes nothing of the interpreter but this header.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kStringHashLanes = 8;
// A block gives each lane one word.
constexpr size_t kStringHashBlock = 8 * kStringHashLanes;

// SipHash-1-3 under the key k0, k1 in each lane over the first blocks * kStringHashBlock bytes of
// str, lane j reading the j-th word (little-endian) of every block; out[j] is lane j's hash, as
// scrString_siphash<1, 3> gives it for the lane's words in a row. With full not null, the same
// pass also takes the full hash's state *full through the words of the first fullblocks blocks
// (at most blocks), a step for each word as scrString_fullhash takes it. Only where the
// processor has AVX2.
void scrString_lanesavx2(uint64_t k0, uint64_t k1, const char *str, size_t blocks, uint64_t out[kStringHashLanes],
                         uint64_t *full, size_t fullblocks);

// The full hash's step for one word (scrString_fullhash).
constexpr uint64_t kFullHashMul = 0x9E3779B97F4A7C15u;
