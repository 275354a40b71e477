// Numbers become text as "%.14g" of the float widened to a double: the interpreter's own
// formatter must give the C library's bytes for every float.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "script/object.h"

namespace {

float FloatOfBits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The bit patterns in [first, last) whose text differs from the C library's, at most max.
std::vector<uint32_t> Mismatches(uint64_t first, uint64_t last, uint64_t stride, size_t max)
{
    std::vector<uint32_t> bad;
    char ours[64];
    char theirs[64];
    for (uint64_t b = first; b < last && bad.size() < max; b += stride) {
        const float f = FloatOfBits(uint32_t(b));
        const int n = scrObject_num2str(f, ours, sizeof ours);
        const int m = std::snprintf(theirs, sizeof theirs, "%.14g", static_cast<double>(f));
        if (n != m || std::strcmp(ours, theirs) != 0)
            bad.push_back(uint32_t(b));
    }
    return bad;
}

std::string Describe(const std::vector<uint32_t> &bad)
{
    std::string s;
    char line[160];
    for (uint32_t b : bad) {
        char ours[64];
        scrObject_num2str(FloatOfBits(b), ours, sizeof ours);
        std::snprintf(line, sizeof line, "0x%08x: ours %s, C library %.14g\n", b, ours,
                      static_cast<double>(FloatOfBits(b)));
        s += line;
    }
    return s;
}

}  // namespace

TEST(NumberText, MatchesTheCLibraryOnSpecialAndBoundaryValues)
{
    std::vector<uint32_t> bits = {0x00000000, 0x80000000, 0x00000001, 0x80000001, 0x007FFFFF,
                                  0x00800000, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F800000, 0xFF800000,
                                  0x7FC00000, 0xFFC00000, 0x7F800001, 0x3F800000, 0xBF800000};
    // Every power of two, the floats on either side of each, and decimal rounding edges.
    for (uint32_t e = 0; e < 255; e++)
        for (int d = -2; d <= 2; d++)
            bits.push_back((e << 23) + uint32_t(d) + 4);
    for (double v : {1e14, 99999999999999.0, 1e15, 1e-4, 9.99999e-5, 1e-5, 0.5, 2.5, 1e38, 3e-45, 0.1, 1.0 / 3,
                     16777216.0, 16777217.0, 123456789.0, 0.000123456789}) {
        const float f = static_cast<float>(v);
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        for (uint32_t d = 0; d < 5; d++) {
            bits.push_back(b + d - 2);
            bits.push_back((b + d - 2) | 0x80000000u);
        }
    }
    std::vector<uint32_t> bad;
    for (uint32_t b : bits) {
        const std::vector<uint32_t> one = Mismatches(b, uint64_t(b) + 1, 1, 1);
        bad.insert(bad.end(), one.begin(), one.end());
    }
    EXPECT_TRUE(bad.empty()) << Describe(bad);
}

TEST(NumberText, MatchesTheCLibraryOnARandomSampleOfFloats)
{
    std::mt19937 rng(20240529);
    std::vector<uint32_t> bad;
    for (int i = 0; i < 1000000 && bad.size() < 10; i++) {
        const uint32_t b = uint32_t(rng());
        const std::vector<uint32_t> one = Mismatches(b, uint64_t(b) + 1, 1, 1);
        bad.insert(bad.end(), one.begin(), one.end());
    }
    // Small integers and simple fractions are the common case in scripts.
    std::vector<uint32_t> common = Mismatches(0x3F800000, 0x4B800000, 97, 10);  // 1 to 2^24
    bad.insert(bad.end(), common.begin(), common.end());
    EXPECT_TRUE(bad.empty()) << Describe(bad);
}

TEST(NumberText, MatchesTheCLibraryOnWholeNumbersWithShortFractions)
{
    std::vector<uint32_t> bad;
    // Every exponent from 2^-15 to 2^24 in both signs: the lowest and highest mantissas in
    // full, and a sweep between them.
    for (uint32_t sign : {0u, 0x80000000u}) {
        for (uint32_t biased = 112; biased <= 151 && bad.size() < 10; biased++) {
            const uint64_t first = sign | biased << 23;
            const uint64_t last = first + (uint64_t(1) << 23);
            for (const std::vector<uint32_t> &one :
                 {Mismatches(first, first + 4096, 1, 10), Mismatches(last - 4096, last, 1, 10),
                  Mismatches(first, last, 4099, 10)})
                bad.insert(bad.end(), one.begin(), one.end());
        }
    }
    // Counts divided by small powers of two, as scripts make them.
    for (int i = 1; i <= 400000 && bad.size() < 10; i++) {
        for (float d : {2.0f, 4.0f, 8.0f, 1024.0f, 8192.0f, 16384.0f}) {
            const float f = float(i) / d;
            uint32_t b;
            std::memcpy(&b, &f, sizeof b);
            const std::vector<uint32_t> one = Mismatches(b, uint64_t(b) + 1, 1, 1);
            bad.insert(bad.end(), one.begin(), one.end());
        }
    }
    EXPECT_TRUE(bad.empty()) << Describe(bad);
}

TEST(NumberText, TruncatesToTheBufferAndReportsTheFullLength)
{
    char buff[6];
    EXPECT_EQ(scrObject_num2str(0.1f, buff, sizeof buff), 16);
    EXPECT_STREQ(buff, "0.100");
    EXPECT_EQ(scrObject_num2str(-3.0f, buff, sizeof buff), 2);
    EXPECT_STREQ(buff, "-3");
}

// Every one of the 2^32 float bit patterns (several minutes on all cores). Run by hand:
//   build/bin/test_script --gtest_also_run_disabled_tests --gtest_filter='*EveryFloat*'
TEST(NumberText, DISABLED_MatchesTheCLibraryOnEveryFloat)
{
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::vector<uint32_t>> bad(threads);
    std::vector<std::thread> workers;
    const uint64_t total = uint64_t(1) << 32;
    for (unsigned t = 0; t < threads; t++)
        workers.emplace_back([&, t] { bad[t] = Mismatches(total * t / threads, total * (t + 1) / threads, 1, 10); });
    for (std::thread &w : workers)
        w.join();
    std::vector<uint32_t> all;
    for (const auto &b : bad)
        all.insert(all.end(), b.begin(), b.end());
    EXPECT_TRUE(all.empty()) << Describe(all);
}
