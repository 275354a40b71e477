// The demo level's navigation data through the game's real start-up: the rail path, the
// waypoints snapped onto it and the placed spline the level stream carries, as the level's own
// script reads them once it has been entered.
#include "tests/app/game_data.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using testing_support::ScratchDir;

TEST(NavigationRun, TheDemoLevelsScriptReadsItsRailPathWaypointAndSpline)
{
    ScratchDir dir;
    const auto r = app_test::RunGameHeadless(dir, app_test::DemoData(), "--frames 100000 --frames-in-level 30");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *line : {
             // The walk over the Delaunay neighbours the content tool worked out.
             "DEMO: the rail path's point nearest to (19, -18) is 2 at (20, -20), with 2 rails",
             // Placed at (18, 0, -17), snapped onto that point, its height kept.
             "DEMO: the patrol's first waypoint stands at (20, 0, -20)",
             "DEMO: the spline DemoTrack is ",
         })
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    // Four nodes twelve units apart, closed: longer than the three sides it measures.
    const size_t at = r.output.find("DemoTrack is ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_GT(std::stof(r.output.substr(at + 13)), 30.0f) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("refused"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("not built"), std::string::npos) << r.output;
}

}  // namespace
