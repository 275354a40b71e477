// What a level gets through the game's real start-up: the scene's physics world with the
// level's static collision in it, fresh for every level; the scene's input focus and the
// input manager's global in the game's script state; the shell's debug information, which
// records every level entered; and a demo level script that answers a key from an input file.
#include "framework/diagnostics/system_debug_info.h"
#include "framework/scripting/system_debug_info_script.h"
#include "game/flow/scene_manager.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::RunCommand;
using testing_support::ScratchDir;

const std::string kGame = testing_support::BinaryPath("brontavax").string();

void AppendWord(std::vector<uint8_t> &bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(uint8_t(word >> (8 * i)));
}

void AppendFloat(std::vector<uint8_t> &bytes, float value)
{
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    AppendWord(bytes, word);
}

// A static world collision resource: one subpart, a floor of two triangles 20 units square at
// height 0, and an empty tree code block.
std::vector<uint8_t> FloorCollision()
{
    std::vector<uint8_t> bytes;
    AppendWord(bytes, 1);  // subparts
    AppendWord(bytes, 2);  // triangles
    for (const uint16_t index : {0, 1, 2, 0, 2, 3}) {
        bytes.push_back(uint8_t(index));
        bytes.push_back(uint8_t(index >> 8));
    }
    AppendWord(bytes, 4);  // vertices
    for (const float v : {-10.f, 0.f, -10.f, -10.f, 0.f, 10.f, 10.f, 0.f, 10.f, 10.f, 0.f, -10.f})
        AppendFloat(bytes, v);
    for (int i = 0; i < 4; ++i)
        AppendFloat(bytes, 0.0f);
    AppendWord(bytes, 0);  // tree code bytes
    return bytes;
}

// GLOBAL with the game script, and two levels: STARTUPL holds a static world collision and no
// entity at all, VIDEOLEV holds nothing. Both are names the minimum loading time spares, so the
// runs take no seconds of sleep.
void WriteLevels(const std::filesystem::path &data, const std::string &gameScript)
{
    app_test::WriteGameScript(data, gameScript);

    LevelResourceHeader collision;
    collision.name = "floor";
    collision.guid = RwsGuid{{0x5C41, 7, 8, 9}};
    collision.type = "wbID_STATICWORLDCOLLISION";
    LevelStreamWriter first;
    first.EmbeddedResource(collision, FloorCollision());
    app_test::WriteLevelStream(data, "STARTUPL", first);

    LevelStreamWriter second;
    second.Message("iMsgNothingHere");
    app_test::WriteLevelStream(data, "VIDEOLEV", second);
}

// The game script of the runs: it reports, as each level is entered, what the level's scripts
// find of the physics world, the input focus and the debug information, then goes on to the
// next level, and quits in the third; as each level is left it reports whether the debug
// information is there.
const char *const kReportingScript = R"(
entered = 0
print('at start: SystemDebugInfo ' .. tostring(SystemDebugInfo ~= nil) .. ', CInputManager ' ..
      tostring(CInputManager ~= nil))
Root = {
    EnterState = function() SceneManager:LoadLevel('STARTUPL') end,
    ParseEventHandler{ function() SceneManager:LevelEnter() end, function()
        entered = entered + 1
        local lo, hi = PhysicsWorld:GetWorldAabbMin(), PhysicsWorld:GetWorldAabbMax()
        print(string.format('level %d: box %.3f %.3f %.3f to %.3f %.3f %.3f, ceiling %g', entered,
                            lo.x, lo.y, lo.z, hi.x, hi.y, hi.z, PhysicsWorld:GetCeilingConstraintHeight()))
        if CInputManager ~= nil then
            local id = CInputManager:AcquireFocus()
            print(string.format('level %d: a script takes focus %d', entered, id))
            CInputManager:UnAcquireFocus(id)
        end
        SystemDebugInfo:SetLevelCycleRuns(entered)
        if entered == 1 then
            PhysicsWorld:SetCeilingConstraintHeight(12)
            SceneManager:LoadLevel('VIDEOLEV')
        elseif entered == 2 then
            SceneManager:LoadLevel('STARTUPL')
        else
            SceneManager:QuitGame()
        end
    end },
    ParseEventHandler{ function() SceneManager:LevelExit() end, function()
        print('level exit: SystemDebugInfo ' .. tostring(SystemDebugInfo ~= nil))
    end },
}
Root._State = ParseState(Root)
return Root
)";

class LevelWiringRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *sub : {"run", "config", "data"})
            std::filesystem::create_directories(dir / sub);
    }
    std::string Env() const
    {
        return "env XDG_RUNTIME_DIR=" + (dir / "run").string() + " XDG_CONFIG_HOME=" + (dir / "config").string() +
               " SDL_AUDIODRIVER=dummy ";
    }
    ScratchDir dir;
};

TEST_F(LevelWiringRun, EveryLevelHasAFreshPhysicsWorldWithItsCollisionAndTheScenesFocus)
{
    WriteLevels(dir / "data", kReportingScript);
    const auto r = RunCommand(Env() + kGame + " --data " + (dir / "data").string() + " --headless --frames 500 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    for (const char *line : {
             // The input manager is each level's own: there is none before the first.
             "at start: SystemDebugInfo true, CInputManager false",
             // The collision of a level without a single entity is in its world.
             "level 1: box -10.001 -0.001 -10.001 to 10.001 0.001 10.001, ceiling -1",
             // The scene holds focus 0: a script's own focus comes after it.
             "level 1: a script takes focus 1",
             // The next level's world has the defaults (the first level set the ceiling to 12)
             // and no collision.
             "level 2: box 0.000 0.000 0.000 to 0.000 0.000 0.000, ceiling -1",
             "level 2: a script takes focus 1",
             // Back in the first level: its collision is read into a new world again.
             "level 3: box -10.001 -0.001 -10.001 to 10.001 0.001 10.001, ceiling -1",
         })
        EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;
    // Each level switch leaves a level while the scripts have the debug information; the start-up
    // withdraws it before it deletes the scene manager, whose deletion leaves the last level.
    EXPECT_EQ(testing_support::CountOccurrences(r.output, "level exit: SystemDebugInfo true"), 2) << r.output;
    const size_t last = r.output.rfind("level exit: SystemDebugInfo");
    EXPECT_EQ(r.output.compare(last, 33, "level exit: SystemDebugInfo false"), 0) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// The built demo content with an input file: the demo level's script reads the OK action (the
// Return key) through the global input manager on behalf of the scene (once the briefing, which
// holds the controls while it shows, has gone).
TEST_F(LevelWiringRun, TheDemoLevelScriptAnswersAKeyOfTheInputFile)
{
    std::ofstream(dir / "input.txt") << app_test::kEndBriefing
                                     << "10 key RETURN down\n14 key RETURN up\n20 key RETURN down\n22 quit\n";
    const std::string data = std::string(BRONTAVAX_BINARY_DIR) + "/data";
    const auto r = RunCommand(Env() + kGame + " --data " + data + " --headless --frames 100000 --input " +
                              (dir / "input.txt").string() + " 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string fired = "DEMO: the OK action fired";
    const size_t first = r.output.find(fired);
    ASSERT_NE(first, std::string::npos) << r.output;
    const size_t second = r.output.find(fired, first + 1);
    EXPECT_NE(second, std::string::npos) << r.output;  // once per press
    EXPECT_EQ(r.output.find(fired, second + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("script error"), std::string::npos) << r.output;
}

// The shell's own start-up, in this process, with the game flow started as the game starts it
// (the debug information published once the scene manager is made, withdrawn before it goes):
// the debug information exists for the whole run and records each level the game enters.
TEST_F(LevelWiringRun, TheShellsDebugInformationRecordsEveryLevelEntered)
{
    WriteLevels(dir / "data", kReportingScript);
    std::vector<std::string> ring;
    int cycleRuns = 0;
    bool existedAtStart = false;
    int result = -1;
    {
        const app_test::InProcessRun process(dir / "data", dir / "config");
        // The script quits long before the last frame.
        ApplicationOptions options = app_test::InProcessRun::Options("level-wiring", 500);
        options.onStart = [&] {
            existedAtStart = CSystemDebugInfo::GetExisting() != nullptr;
            CSceneManager *const scenes = CSceneManager::Create();
            CSystemDebugInfoScript::PublishInstance();
            scenes->Start();
            return true;
        };
        options.onStop = [&] {
            if (const CSystemDebugInfo *const info = CSystemDebugInfo::GetExisting()) {
                for (int i = 0; i < CSystemDebugInfo::kRecentLevelCount; ++i)
                    ring.emplace_back(info->GetRecentLevel(i));
                cycleRuns = info->GetLevelCycleRuns();
            }
            CSystemDebugInfoScript::RemoveInstance();
            CSceneManager::DestroyInstance();
        };
        result = RunApplication(options);
    }

    EXPECT_EQ(result, 0);
    EXPECT_TRUE(existedAtStart);
    // The levels in the order entered; the script set the runs to the count of levels.
    EXPECT_EQ(ring, (std::vector<std::string>{"STARTUPL", "VIDEOLEV", "STARTUPL", "none"}));
    EXPECT_EQ(cycleRuns, 3);
    EXPECT_EQ(CSystemDebugInfo::GetExisting(), nullptr);  // gone with the run
}

}  // namespace
