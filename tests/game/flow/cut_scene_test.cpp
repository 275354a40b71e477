// The in-game cut-scene: its script as a coroutine on paused (or running) ticks, the input focus
// it holds, the advance on action, the menu-key queries, Start and Stop, and its destruction.
#include "framework/entities/attribute_handler.h"
#include "platform/input_manager_base.h"
#include "tests/ui/overlay/cut_scene_fixture.h"
#include "game/flow/cut_scene.h"
#include "game/flow/scripted_game_object.h"

#include <string>
#include <vector>

namespace overlay_test {
namespace {

// Counts its steps in `steps`; the level's own code (the "level" counter below) runs only on
// running ticks.
const char *const kCountingScript =
    "CutScript = { Main = function() steps = 0 while true do steps = steps + 1 Sleep() end end }";

// Stands in for level code. Hooked to RunningTickEvent, its count goes up on running ticks and
// stands still on paused ones, so a test can tell the two apart.
struct LevelTicks {
    void Tick() { ++count; }
    int count = 0;
};

// Each test builds a scene with MakeScene, drives it through script text or direct calls, and
// moves time on with Tick. The results are read from three places: the script global `steps`, the
// level counter, and the log of stop events.
class CutSceneTest : public EntityTest {
protected:
    void SetUp() override
    {
        EntityTest::SetUp();
        LinkGameFlowClasses();
        RunningTickEvent.AddDelegate(&level, &LevelTicks::Tick, 0);
    }
    void TearDown() override
    {
        // The delegate holds a pointer to the fixture's own `level`, so it is taken off the event
        // before the base tear-down and before the fixture goes away.
        RunningTickEvent.RemoveDelegate(&level, &LevelTicks::Tick);
        EntityTest::TearDown();
    }
    // A cut-scene named "Intro" running the script text's CutScript.Main; the flags are written
    // only when given (-1 leaves the default).
    CInGameCutScene *MakeScene(const std::string &script = kCountingScript, int advanceOnAction = -1,
                               int pauseGame = -1)
    {
        // A script file of its own each time: the name is what the cut-scene loads it by.
        AddScript("Intro" + std::to_string(resources + 1) + ".scr", script);
        AttributePacketWriter writer = Begin<CInGameCutScene>();
        writer.Section(CInGameCutScene::TypeName()).CommandString(CInGameCutScene::kCmdMainFunction, "CutScript.Main");
        if (advanceOnAction >= 0)
            writer.CommandUInt32(CInGameCutScene::kCmdAdvanceOnAction, uint32_t(advanceOnAction));
        if (pauseGame >= 0)
            writer.CommandUInt32(CInGameCutScene::kCmdPauseGame, uint32_t(pauseGame));
        // AddScript has raised `resources` by one and used it as the first word of the resource's
        // id, so the same value here names the script just loaded. The first script is
        // "Intro1.scr" with an id starting at 1.
        writer.Section("CSystemCommands")
            .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, RwsGuid{{resources, 0x5C, 0x5C, 0x5C}});
        // The entity name is also the script global through which the tests call it, as in
        // "Intro:Start()", and the name the stop event logs.
        scene = Make<CInGameCutScene>("Intro", writer);
        if (scene)
            scene->m_EventStopped.AddDelegate(&stopped, &NameLog::Raised, 0);
        return scene;
    }

    CInGameCutScene *scene = nullptr;
    NameLog stopped;
    LevelTicks level;
};

TEST_F(CutSceneTest, ItPausesTheGameFromStartToStopAndItsScriptAdvancesOnEveryPausedTick)
{
    ASSERT_NE(MakeScene(), nullptr);
    EXPECT_EQ(scene->GetScriptFile(), "Intro1.scr");
    EXPECT_TRUE(scene->PausesGame());
    EXPECT_EQ(Eval("Intro:IsRunning()"), "false");
    Tick(2);
    EXPECT_EQ(level.count, 2);
    // A focus taken before Start gives the scene something to cover, so that Stop can be seen to
    // return it to the earlier owner and not just to drop its own.
    const int32_t levelFocus = input->AcquireFocus();
    ASSERT_EQ(Run("Intro:Start()"), "");
    EXPECT_EQ(Eval("Intro:IsRunning()"), "true");
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Paused);
    // Pause levels count downwards from 0: one pause gives -1, a second -2.
    EXPECT_EQ(CLogicManager::GetPauseDepth(), -1);
    EXPECT_EQ(input->GetFocusOwner(), scene->GetFocus());
    EXPECT_NE(scene->GetFocus(), levelFocus);
    Tick(3);
    EXPECT_EQ(Eval("steps"), "3");
    // The three paused ticks moved the script from 0 to 3 steps, while the level counter stays at
    // the 2 it had before Start.
    EXPECT_EQ(level.count, 2);
    ASSERT_EQ(Run("Intro:Stop()"), "");
    EXPECT_EQ(Eval("Intro:IsRunning()"), "false");
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
    EXPECT_EQ(CLogicManager::GetPauseDepth(), 0);
    EXPECT_EQ(input->GetFocusOwner(), levelFocus);
    EXPECT_EQ(scene->GetFocus(), -1);
    EXPECT_EQ(stopped.names, std::vector<std::string>{"Intro"});
    Tick(2);
    // After Stop the two running ticks go to the level alone: its count rises from 2 to 4 and the
    // script stays at 3.
    EXPECT_EQ(Eval("steps"), "3");
    EXPECT_EQ(level.count, 4);
}

TEST_F(CutSceneTest, AdvancingOnActionResumesTheScriptOnlyOnTicksAfterAPress)
{
    ASSERT_NE(MakeScene(kCountingScript, 1), nullptr);
    ASSERT_TRUE(scene->AdvancesOnAction());
    scene->Start();
    Tick(5);
    // "nil", not "0": without a press not even the first resume happens, so Main has not reached
    // its `steps = 0`.
    EXPECT_EQ(Eval("steps"), "nil");
    input->Press(CInGameCutScene::kAdvanceAction);
    Tick();
    EXPECT_EQ(Eval("steps"), "1");
    Tick(3);
    EXPECT_EQ(Eval("steps"), "1");
    // Two presses before one tick are one trigger: one step.
    input->Press(CInGameCutScene::kAdvanceAction);
    input->Press(CInGameCutScene::kAdvanceAction);
    // The first of these ticks uses up the merged trigger and takes the step from 1 to 2; the
    // second finds nothing to act on.
    Tick(2);
    EXPECT_EQ(Eval("steps"), "2");
    // A press consumed by a tick without a step still counts as gone.
    EXPECT_FALSE(input->IsKeyTrigged(scene->GetFocus(), CInGameCutScene::kAdvanceAction));
}

TEST_F(CutSceneTest, EachMenuKeyQueryReadsAndClearsItsActionForTheCutScenesFocus)
{
    ASSERT_NE(MakeScene(), nullptr);
    const struct {
        const char *method;
        int32_t action;
    } cases[] = {
        {"IsMenuOkTrigged", DIGITAL_INPUT_ACTION_MENU_OK},       {"IsMenuCancelTrigged", DIGITAL_INPUT_ACTION_MENU_CANCEL},
        {"IsMenuUpTrigged", DIGITAL_INPUT_ACTION_MENU_UP},       {"IsMenuDownTrigged", DIGITAL_INPUT_ACTION_MENU_DOWN},
        {"IsMenuLeftTrigged", DIGITAL_INPUT_ACTION_MENU_LEFT},   {"IsMenuRightTrigged", DIGITAL_INPUT_ACTION_MENU_RIGHT},
    };
    scene->Start();
    for (const auto &c : cases) {
        const std::string call = std::string("Intro:") + c.method + "()";
        // The order false, press, true, false shows that the query starts clear, sees the press,
        // and removes it by reading it.
        EXPECT_EQ(Eval(call), "false") << c.method;
        input->Press(c.action);
        EXPECT_EQ(Eval(call), "true") << c.method;
        EXPECT_EQ(Eval(call), "false") << c.method;
    }
    // Stopped, it asks for the listener id -1, which keeps triggers of its own.
    scene->Stop();
    input->Press(DIGITAL_INPUT_ACTION_MENU_OK);
    EXPECT_EQ(Eval("Intro:IsMenuOkTrigged()"), "true");
    EXPECT_EQ(Eval("Intro:IsMenuOkTrigged()"), "false");
}

TEST_F(CutSceneTest, StartAndStopDoNothingInTheStateTheyLeadTo)
{
    ASSERT_NE(MakeScene(), nullptr);
    // Stopping a scene that was never started must not raise the stop event, hence the empty log.
    ASSERT_EQ(Run("Intro:Stop()"), "");
    EXPECT_TRUE(stopped.names.empty());
    ASSERT_EQ(Run("Intro:Start() Intro:Start()"), "");
    // Had the second Start taken effect, the depth would be -2 and the focus stack 2 deep, and a
    // single Stop could not undo both.
    EXPECT_EQ(CLogicManager::GetPauseDepth(), -1);
    EXPECT_EQ(input->GetFocusStackDepth(), 1);
    Tick(2);
    EXPECT_EQ(Eval("steps"), "2");  // one coroutine, not restarted by the second Start
    ASSERT_EQ(Run("Intro:Stop() Intro:Stop()"), "");
    EXPECT_EQ(CLogicManager::GetPauseDepth(), 0);
    EXPECT_EQ(input->GetFocusStackDepth(), 0);
    EXPECT_EQ(stopped.names, std::vector<std::string>{"Intro"});
    // Started again, the main function begins afresh.
    scene->Start();
    Tick();
    // The count was 2 when the scene stopped. Main runs from its top again, sets it to 0 and adds
    // one, where a resumed coroutine would give 3.
    EXPECT_EQ(Eval("steps"), "1");
}

TEST_F(CutSceneTest, DestroyingARunningCutSceneEndsItsPauseLevelAndGivesBackItsFocus)
{
    ASSERT_NE(MakeScene(), nullptr);
    CLogicManager::Pause();  // somebody else's pause level stays
    scene->Start();
    EXPECT_EQ(CLogicManager::GetPauseDepth(), -2);
    Tick();
    Delete(scene);
    scene = nullptr;
    // Only the scene's own level is given back, from -2 to -1, so the game stays paused for the
    // other holder.
    EXPECT_EQ(CLogicManager::GetPauseDepth(), -1);
    EXPECT_EQ(input->GetFocusStackDepth(), 0);
    // Destruction releases the pause and the focus without raising the stop event, unlike Stop.
    EXPECT_TRUE(stopped.names.empty());
    EXPECT_EQ(Eval("Intro"), "nil");
    Tick(2);
    // The one step taken before the deletion is the last: the coroutine does not outlive its
    // scene, though paused ticks go on.
    EXPECT_EQ(Eval("steps"), "1");
    CLogicManager::Resume();
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
}

TEST_F(CutSceneTest, AScriptThatStopsItsOwnCutSceneFinishesItsStep)
{
    ASSERT_NE(MakeScene("CutScript = { Main = function() Sleep() this:Stop() after = this:IsRunning() end }"), nullptr);
    scene->Start();
    Tick();
    // The first tick runs only as far as Sleep, so `after` is not assigned yet.
    EXPECT_EQ(Eval("after"), "nil");
    Tick();
    // The second tick calls Stop from inside the coroutine. The lines after it still run in that
    // same step, and IsRunning already answers false there.
    EXPECT_EQ(Eval("after"), "false");
    EXPECT_EQ(stopped.names, std::vector<std::string>{"Intro"});
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
    Tick(2);
    EXPECT_FALSE(scene->IsRunning());
}

TEST_F(CutSceneTest, AScriptThatReturnsOrFailsEndsItsCutSceneInsteadOfLeavingTheGamePaused)
{
    const struct {
        const char *script;
        // The number of the tick on which the scene ends. With two Sleeps, ticks 1 and 2 each halt
        // at a Sleep and tick 3 returns from Main, giving 3.
        int stepsBeforeTheEnd;
    } cases[] = {
        {"CutScript = { Main = function() Sleep() Sleep() end }", 3},
        {"CutScript = { Main = function() Sleep() error('broken') end }", 2},
        {"CutScript = { }", 1},  // no main function: no coroutine at all
    };
    for (const auto &c : cases) {
        ASSERT_NE(MakeScene(c.script), nullptr) << c.script;
        const test_support::DebugCapture errors;
        scene->Start();
        // Stops one tick short of the end. For the script without Main this is zero ticks, which
        // shows that Start itself leaves the scene running and the next tick ends it.
        Tick(c.stepsBeforeTheEnd - 1);
        EXPECT_TRUE(scene->IsRunning()) << c.script;
        Tick();
        EXPECT_FALSE(scene->IsRunning()) << c.script;
        EXPECT_EQ(stopped.names, std::vector<std::string>{"Intro"}) << c.script;
        EXPECT_EQ(CLogicManager::GetPauseDepth(), 0) << c.script;
        EXPECT_EQ(input->GetFocusStackDepth(), 0) << c.script;
        // The log is shared by all cases, and each expects exactly one "Intro" in it.
        stopped.names.clear();
        Delete(scene);
        scene = nullptr;
    }
}

TEST_F(CutSceneTest, WithoutPausingTheGameItRunsOnRunningTicksOnly)
{
    // Both flags are written as 0 here, so neither default is relied on.
    ASSERT_NE(MakeScene(kCountingScript, 0, 0), nullptr);
    scene->Start();
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Running);
    Tick(2);
    EXPECT_EQ(Eval("steps"), "2");
    EXPECT_EQ(level.count, 2);
    CLogicManager::Pause();
    Tick(2);
    // Somebody else's pause halts this scene along with the level: two paused ticks leave the
    // count at 2.
    EXPECT_EQ(Eval("steps"), "2");
    CLogicManager::Resume();
    scene->Stop();
    // The scene took no pause level at Start, so Stop must not resume one either; the depth stays
    // at 0.
    EXPECT_EQ(CLogicManager::GetPauseDepth(), 0);
    Tick();
    EXPECT_EQ(Eval("steps"), "2");
}

}  // namespace
}  // namespace overlay_test
