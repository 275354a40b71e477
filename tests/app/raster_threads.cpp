// The game runs these tests start draw with two raster threads unless the environment names a
// count: ctest runs many of them side by side, and a raster thread for every processor in each
// would crowd the machine, the threads waiting on one another more than they draw. Two keep
// the draws shared among threads, as a player's game shares them; the image is the same for any
// count. Set before any test runs, so the runs in this process and the game processes it starts
// alike see it.
#include "host/gfx/adapter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const bool kRasterThreadsForTestRuns = [] {
    ::setenv("BRONTAVAX_GFX_THREADS", "2", 0);
    return true;
}();

TEST(TestRunRasterThreads, GameRunsDrawWithTwoRasterThreadsUnlessTheEnvironmentNamesACount)
{
    ASSERT_TRUE(kRasterThreadsForTestRuns);
    const char *const threads = std::getenv("BRONTAVAX_GFX_THREADS");
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(gfx::RasterThreadsFromEnvironment(8), uint32_t(std::stoul(threads)));
    EXPECT_GE(gfx::RasterThreadsFromEnvironment(8), 1u);
}

}  // namespace
