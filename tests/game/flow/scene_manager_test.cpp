// The scene manager's level switching with an injected loading clock: the first level, the
// minimum loading time, the renamed levels, the last level name, pausing and the two events.
#include "game/flow/game_play_state.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "physics/physics_world.h"
#include "platform/input_manager_base.h"
#include "tests/game/flow/flow_fixture.h"

#include <vector>

namespace flow_test {
namespace {

uint32_t g_now = 0;
std::vector<uint32_t> g_sleeps;

// Every reading of the clock is 100 ms after the previous: a load takes 100 ms.
uint32_t FakeClock() { return g_now += 100; }
void FakeSleep(uint32_t ms) { g_sleeps.push_back(ms); }

class SceneManagerTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        g_now = 0;
        g_sleeps.clear();
        CSceneManager::SetLoadingClock(FakeClock, FakeSleep);
        scenes = CSceneManager::Create();
    }
    void TearDown() override
    {
        CSceneManager::DestroyInstance();
        CSceneManager::SetLoadingClock(nullptr, nullptr);
        FlowTest::TearDown();
    }
    CSceneManager *scenes = nullptr;
};

TEST_F(SceneManagerTest, WithoutARequestTheFirstLevelIsTestleve)
{
    scenes->Start();
    EXPECT_TRUE(scenes->IsLevelEntered());
    ASSERT_NE(CScene::GetExisting(), nullptr);
    EXPECT_EQ(CScene::GetExisting()->GetName(), nullptr);
    EXPECT_FLOAT_EQ(CScene::GetExisting()->GetDeathHeight(), -50.0f);
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{3900}));
    EXPECT_EQ(scenes->GetLastLevelName(), "");
}

TEST_F(SceneManagerTest, TheGameScriptChoosesTheFirstLevelAndSwitchesAtThePostTick)
{
    AddScript(
        "GameScript.scr",
        "Root = { EnterState = function() SceneManager:LoadLevel('FIRST') end,"
        "  ParseEventHandler{ function() SceneManager:LevelEnter() end,"
        "    function() entered = (entered or '') .. tostring(Sender == SceneManager) end },"
        "  ParseEventHandler{ function() SceneManager:LevelExit() end, function() exits = (exits or 0) + 1 end } }"
        "Root._State = ParseState(Root) return Root");
    scenes->Start();
    EXPECT_EQ(Eval("entered"), "true");
    EXPECT_EQ(Eval("exits"), "nil");
    EXPECT_EQ(Eval("SceneManager:GetLastLevelName()"), "");
    CScene::GetExisting()->SetName("FIRST");
    EXPECT_EQ(Eval("SceneManager:GetLevelName()"), "FIRST");

    // Later requests wait for the post-tick; the last level name is the scene being left.
    ASSERT_EQ(Run("SceneManager:LoadLevel('LOADED')"), "");
    EXPECT_EQ(scenes->GetPendingLevelName(), "LOADED");
    g_sleeps.clear();
    Tick();
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
    EXPECT_EQ(Eval("exits"), "1");
    EXPECT_EQ(Eval("entered"), "truetrue");
    EXPECT_EQ(Eval("SceneManager:GetLastLevelName()"), "FIRST");
    EXPECT_EQ(g_sleeps, (std::vector<uint32_t>{3900}));
}

// A level's enter handler that asks for the next level at once gets it at the next post-tick,
// whether the level was entered at start-up or by a switch.
TEST_F(SceneManagerTest, ALevelAskedForWhileALevelIsEnteredComesNext)
{
    AddScript("GameScript.scr",
              "Root = { EnterState = function() SceneManager:LoadLevel('STARTUPL') end,"
              "  ParseEventHandler{ function() SceneManager:LevelEnter() end, function()"
              "    entered = (entered or 0) + 1"
              "    if entered < 3 then SceneManager:LoadLevel('VIDEOLEV') end end } }"
              "Root._State = ParseState(Root) return Root");
    scenes->Start();
    EXPECT_EQ(Eval("entered"), "1");
    EXPECT_EQ(scenes->GetPendingLevelName(), "VIDEOLEV");
    Tick();
    EXPECT_EQ(Eval("entered"), "2");
    EXPECT_EQ(scenes->GetPendingLevelName(), "VIDEOLEV");
    Tick();
    EXPECT_EQ(Eval("entered"), "3");
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
}

// The input manager the game makes once for the run.
class TestInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}
};

// Each scene makes a physics world of its own with the default settings, and holds the input
// focus while it lives: the scripts' IsButtonDown reads on its behalf.
TEST_F(SceneManagerTest, EachSceneHasItsOwnPhysicsWorldAndTheInputFocus)
{
    TestInputManager input;
    ASSERT_EQ(CPhysicsWorld::GetExisting(), nullptr);
    scenes->Start();
    CPhysicsWorld *const first = CPhysicsWorld::GetExisting();
    ASSERT_NE(first, nullptr);
    first->SetGravity(pkVector4(0, -1, 0));
    EXPECT_EQ(CScene::GetExisting()->GetInputContext(), 0);
    EXPECT_EQ(input.GetFocusOwner(), 0);
    input.UpdateAction(DIGITAL_INPUT_ACTION_MENU_OK, true);
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(CInputManager.DIGITAL_INPUT_ACTION_MENU_OK)"), "true");
    EXPECT_EQ(Eval("PhysicsWorld:GetCeilingConstraintHeight()"), "-1");

    ASSERT_EQ(Run("SceneManager:LoadLevel('VIDEOLEV')"), "");
    Tick();
    CPhysicsWorld *const second = CPhysicsWorld::GetExisting();
    ASSERT_NE(second, nullptr);
    EXPECT_FLOAT_EQ(second->GetGravity().y, -9.82f);  // the defaults again
    EXPECT_EQ(input.GetFocusIdsInUse(), 1);             // the first scene's focus was given back
    EXPECT_EQ(CScene::GetExisting()->GetInputContext(), 0);

    CSceneManager::DestroyInstance();
    scenes = nullptr;
    EXPECT_EQ(CPhysicsWorld::GetExisting(), nullptr);
    EXPECT_EQ(input.GetFocusIdsInUse(), 0);
    EXPECT_EQ(input.GetFocusOwner(), -1);
}

TEST_F(SceneManagerTest, OnlyTheQuickLevelsSkipTheMinimumLoadingTime)
{
    scenes->Start();
    struct Case {
        const char *level;
        bool sleeps;
    };
    const Case cases[] = {{"GLOBAL", false}, {"STARTUPL", false}, {"VIDEOLEV", false},
                          {"DEMO", true},    {"startupl", true},  {"LOADED", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.level);
        g_sleeps.clear();
        scenes->LoadLevel(c.level);
        Tick();
        EXPECT_EQ(g_sleeps.size(), c.sleeps ? 1u : 0u);
        if (c.sleeps) {
            EXPECT_EQ(g_sleeps[0], 3900u);
        }
        EXPECT_TRUE(scenes->IsLevelEntered());
    }
}

TEST_F(SceneManagerTest, ASwitchWhilePausedEndsOnePauseLevel)
{
    scenes->Start();
    scenes->LoadLevel("DEMO");
    CLogicManager::Pause();
    ASSERT_FALSE(CLogicManager::IsRunning());
    Tick();
    EXPECT_TRUE(CLogicManager::IsRunning());
    EXPECT_TRUE(scenes->IsLevelEntered());
}

TEST_F(SceneManagerTest, OverlongLevelNamesAreRefused)
{
    DebugText debug;
    scenes->Start();
    scenes->LoadLevel(std::string(128, 'A'));
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
    scenes->LoadLevel(std::string(127, 'A'));
    EXPECT_EQ(scenes->GetPendingLevelName(), std::string(127, 'A'));
}

}  // namespace
}  // namespace flow_test
