#include "game/flow/level_names.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct LevelCase {
    const char *requested;
    const char *entered;
    bool minimumLoadingTime;
};

TEST(LevelNames, RequestedNamesEnterTheirLevelWithTheLoadingTimeTheyTake)
{
    const LevelCase cases[] = {
        {"LOADED", "MAPMENU", true},   // a saved game goes to the map menu
        {"CHEATED", "MAPMENU", true},  // so does a cheated one
        {"MAPMENU", "MAPMENU", true},    {"TESTLEVE", "TESTLEVE", true},
        {"STARTUPL", "STARTUPL", false},  // no loading screen to show
        {"VIDEOLEV", "VIDEOLEV", false}, {"GLOBAL", "GLOBAL", false},
        {"loaded", "loaded", true},  // names are matched exactly
    };
    for (const LevelCase &c : cases) {
        const std::string entered = LevelToEnter(c.requested);
        EXPECT_EQ(entered, c.entered) << c.requested;
        EXPECT_EQ(TakesMinimumLoadingTime(entered), c.minimumLoadingTime) << c.requested;
    }
    EXPECT_STREQ(kGlobalStreamName, "GLOBAL");
    EXPECT_STREQ(kDefaultFirstLevel, "TESTLEVE");
}

}  // namespace
