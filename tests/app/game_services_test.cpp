// The services the lower layers ask of the game: the game's start-up (as the game's main runs it)
// installs what it answers, the pieces that come and go fill the rest while they are there, and
// each answers from the game's own objects. Once the game has started its first level, no member
// the game relies on is empty; the few that may stay empty are listed here.
#include "app/startup/game_startup.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_services.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "render/render_services.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"
#include "ui/text/localization_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(GameServices, TheStartUpInstallsEveryServiceTheLowerLayersAsk)
{
    PrepareGameProcess(1);
    EXPECT_TRUE(AreGameServicesInstalled());
    EXPECT_NE(GetRenderServices().currentLanguage, nullptr);
}

TEST(GameServices, TheVideoLanguageIsTheLocalisationsAndTheFirstWithoutOne)
{
    PrepareGameProcess(1);
    const auto language = GetRenderServices().currentLanguage;
    ASSERT_NE(language, nullptr);
    ASSERT_EQ(CLocalizationManager::GetExisting(), nullptr);
    EXPECT_EQ(language(), 0);
    CLocalizationManager *const localisation = CLocalizationManager::Create();
    EXPECT_EQ(language(), localisation->GetLanguage());
    CLocalizationManager::DestroyInstance();
}

// The game's own start-up, headless, into the demo's first level: once it has started, every
// member is filled but those that say they may stay empty, and a member left empty is named.
TEST(GameServices, AStartedGameLeavesNoMemberItReliesOnEmptyAndNamesOneThatIs)
{
    PrepareGameProcess(1);
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;

    std::vector<std::string> missing{"not asked"};
    std::vector<std::string> missingWithoutPlayer;
    GameRun run;
    run.options = app_test::InProcessRun::Options("game-services", 2);
    run.options.level = "DEMO";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    run.onScenesStarted = [&](CSceneManager &) {
        missing = MissingGameServices();
        GameplayServices &services = GetGameplayServices();
        const auto playerPosition = services.playerPosition;
        services.playerPosition = nullptr;
        missingWithoutPlayer = MissingGameServices();
        services.playerPosition = playerPosition;
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(missingWithoutPlayer, std::vector<std::string>{"gameplay.playerPosition"});
    // Each has the layer's own answer, or nothing in the game asks for it.
    EXPECT_EQ(OptionalGameServices(), (std::vector<std::string>{
                                          "framework.levelRecorded",
                                          "render.stepObserver",
                                          "ui.highscoreKeyDown",
                                          "ui.textsDrawn",
                                          "gameplay.healthBarDraw",
                                          "gameplay.requesterFrame",
                                          "gameplay.loadingClock",
                                      }));
}

}  // namespace
