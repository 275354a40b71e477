// The game's managers as the whole program has them: every library that owns a game-wide
// manager has filled its slot, and the scene manager's steps make and delete them in the
// game's orders; every per-level manager has its slot too, for the scenes to make.
#include "game/flow/game_manager.h"
#include "game/registration/game_registration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GameManagers, TheProgramMakesAndDeletesItsGameWideManagersInTheGamesOrder)
{
    LinkGameClasses();
    std::vector<std::string> made, deleted;
    SetManagerTrace([&](const char *name, bool created) { (created ? made : deleted).push_back(name); });
    CreateGameManagers();
    DestroyGameManagers();
    SetManagerTrace(nullptr);
    // The audio comes with the program's start-up; nothing keeps statistics yet.
    EXPECT_EQ(made, (std::vector<std::string>{"CGamePlayManager", "CSplineManagerCollection", "COcclusionSystem",
                                              "CObjectFactory", "CLocalizationManager", "CHUD", "CImageRenderer",
                                              "CTextRenderer", "CSaveGameData", "CGameplayFlow", "CGlobalGameplay"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"CSaveGameData", "CHUD", "CImageRenderer", "CTextRenderer",
                                                 "CLocalizationManager",
                                                 "CObjectFactory", "COcclusionSystem", "CGameplayFlow",
                                                 "CGlobalGameplay", "CSplineManagerCollection", "CGamePlayManager"}));
}

TEST(GameManagers, EveryPerLevelManagerHasItsSlotForTheScenesToFill)
{
    LinkGameClasses();
    for (size_t i = 0; i < kLevelManagerCount; ++i)
        EXPECT_TRUE(IsLevelManagerSlotFilled(LevelManager(i))) << LevelManagerName(LevelManager(i));
}

}  // namespace
