// The boss level's sounds through the game's start-up in this process on the built demo content:
// the boss, the board and the missiles find their sounds as they are made, so the level makes its
// audio objects before them, and each holds the audio object of the name its code plays.
#include "app/startup/game_startup.h"
#include "framework/entities/entity_registry.h"
#include "game/boss/geekdorf.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/player/boost_board.h"
#include "game/player/projectile.h"
#include "host/input/input_script.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

TEST(LevelSoundsRun, TheBossTheBoardAndTheMissilesFindTheirSoundsAsTheBossLevelMakesThem)
{
    PrepareGameProcess(1);
    const testing_support::ScratchDir dir;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;

    // Each user's sound: the audio object it found under the name, as the level holds it now.
    std::map<std::string, bool> found;
    GameRun run;
    run.options = app_test::InProcessRun::Options("level-sounds", 2);
    run.options.level = "BOSS";
    run.input.script = std::make_shared<input::InputScript>();
    std::string error;
    ASSERT_TRUE(input::InputParseScript(app_test::kEndBriefing, *run.input.script, error)) << error;
    run.onScenesStarted = [&](CSceneManager &) {
        const CAudioSystem *const audio = CAudioSystem::GetExisting();
        ASSERT_NE(audio, nullptr);
        const auto note = [&](const std::string &what, const CAudioObject *held, const char *name) {
            found[what] = held && held == audio->FindObject(name);
        };
        if (const auto *boss = dynamic_cast<CGeekdorf *>(EntityRegistry::FindByName("Geekdorf"))) {
            note("the boss's hit", boss->GetHitSound(), CGeekdorf::kHitSound);
            note("the boss's collapse", boss->GetCollapseSound(), CGeekdorf::kCollapseSound);
        }
        if (const auto *board = dynamic_cast<CBoostBoard *>(EntityRegistry::FindByName("BoostBoard"))) {
            note("the board's crash", board->GetSound(CBoostBoard::SOUND_CollideMetal), "CollideMetal");
            note("the board's engine", board->GetSound(CBoostBoard::SOUND_Engine), CBoostBoard::kEngineSound);
        }
        if (const auto *missile = dynamic_cast<CMissile *>(EntityRegistry::FindByName("Missile")))
            note("the board's missile's flight", missile->GetFlySound(), CMissile::kFlySound);
    };
    const int status = app_test::RunGameInProcess(run, app_test::DemoData(), dir / "config");

    EXPECT_EQ(status, 0);
    EXPECT_EQ(found, (std::map<std::string, bool>{
                         {"the boss's hit", true},
                         {"the boss's collapse", true},
                         {"the board's crash", true},
                         {"the board's engine", true},
                         {"the board's missile's flight", true},
                     }));
}

// Whatever finds a sound as it is made finds it only when the level made the audio object first:
// every demo level makes its audio objects before any other entity.
TEST(LevelSoundsRun, EveryDemoLevelMakesItsAudioObjectsBeforeItsOtherEntities)
{
    std::vector<std::string> late;
    for (const auto &file : std::filesystem::directory_iterator(testing_support::SourcePath("content/demo"))) {
        if (file.path().extension() != ".level")
            continue;
        std::ifstream in(file.path());
        std::string line, firstOther;
        while (std::getline(in, line)) {
            if (line.rfind("entity ", 0) != 0)
                continue;
            if (line.rfind("entity CAudioObject ", 0) != 0) {
                if (firstOther.empty())
                    firstOther = line;
            } else if (!firstOther.empty()) {
                late.push_back(file.path().filename().string() + ": " + line + " after " + firstOther);
            }
        }
    }
    EXPECT_EQ(late, std::vector<std::string>{});
}

}  // namespace
