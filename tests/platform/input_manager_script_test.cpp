// The input manager as scripts see it: the global "CInputManager" in the game's script state,
// the scene's focus id behind "IsButtonDown" and "IsButtonPressed", the named actions, the rumble
// calls reaching the platform manager, and the global withdrawn with the manager.
#include "framework/binder/script_binder.h"
#include "framework/scripting/game_script_state.h"
#include "platform/input_manager_base.h"
#include "platform/input_manager_win32.h"
#include "platform/platform_services.h"
#include "script/auxlib.h"
#include "tests/platform/input_fixture.h"
#include "tests/support/script_chunks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Records what the rumble calls receive.
class RecordingInputManager : public CInputManagerBase {
public:
    void Reserved() override {}
    bool IsRumbleEnabled() override { return rumbleEnabled; }
    void SetRumbleEnabled(bool enabled) override { rumbleEnabled = enabled; }
    void Rumble(float strength, int32_t duration, bool force) override
    {
        ++rumbles;
        lastStrength = strength;
        lastDuration = duration;
        lastForce = force;
    }

    bool rumbleEnabled = false;
    int rumbles = 0;
    float lastStrength = 0.0f;
    int32_t lastDuration = 0;
    bool lastForce = false;
};

constexpr int32_t kMenuOk = DIGITAL_INPUT_ACTION_MENU_OK;

// The registry store in a scratch folder (the desktop manager reads its bindings there) and the
// game's script state, with the scene's focus id answered from sceneFocus.
class InputManagerScriptTest : public platform_test::InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        GetPlatformServices().sceneFocus = [this] { return sceneFocus; };
    }
    void TearDown() override
    {
        manager.reset();
        CInputManagerWin32::DestroyInstance();
        GetPlatformServices().sceneFocus = nullptr;
        ScriptCloseGameState(L);
        InputFixture::TearDown();
    }

    // A manager whose focus the scene takes, as the scene does when it is made.
    RecordingInputManager &MakeManagerWithScene()
    {
        manager = std::make_unique<RecordingInputManager>();
        sceneFocus = manager->AcquireFocus();
        return *manager;
    }

    // Runs the chunk; "" when it succeeds, else the error message.
    std::string Run(const std::string &code) { return test_support::RunScriptChunk(L, code); }
    // The value of an expression as text (tostring), or "error: ..." when it fails.
    std::string Eval(const std::string &expression) { return test_support::EvalScriptExpression(L, expression); }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    std::unique_ptr<RecordingInputManager> manager;
    int32_t sceneFocus = -1;
};

TEST_F(InputManagerScriptTest, ScriptsReadTheScenesActionsThroughTheGlobal)
{
    RecordingInputManager &input = MakeManagerWithScene();
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(CInputManager.DIGITAL_INPUT_ACTION_MENU_OK)"), "false");
    input.UpdateAction(kMenuOk, true);
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(CInputManager.DIGITAL_INPUT_ACTION_MENU_OK)"), "true");
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(19)"), "false");
    ASSERT_EQ(Run("scene = " + std::to_string(sceneFocus)), "");
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(scene, 20)"), "true");
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(scene, 20)"), "false");  // read and cleared
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(-1, 20)"), "true");      // each listener once
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(-1, 20)"), "false");
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(7, 20)"), "false");  // an id nobody holds
    EXPECT_TRUE(input.IsKeyTrigged(-2, kMenuOk));                   // untouched by the scripts' reads

    // Numbers are truncated: 0.9 is the scene's id 0, 20.7 the action 20.
    ASSERT_EQ(sceneFocus, 0);
    input.UpdateAction(kMenuOk, false);
    input.UpdateAction(kMenuOk, true);
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(0.9, 20.7)"), "true");
}

// "IsButtonPressed": a press of the scene's, once (read and cleared on behalf of the scene's
// focus id); a press that began while another focus held the controls is none of the scene's,
// though the key is still held as the scene gets them back (IsButtonDown says so); without a
// scene's focus, nothing.
TEST_F(InputManagerScriptTest, IsButtonPressedTellsOnlyPressesBegunWhileTheSceneHeldTheControls)
{
    RecordingInputManager &input = MakeManagerWithScene();
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(20)"), "false");
    input.UpdateAction(kMenuOk, true);
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(CInputManager.DIGITAL_INPUT_ACTION_MENU_OK)"), "true");
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(20)"), "false");  // once a press
    EXPECT_TRUE(input.IsKeyTrigged(-1, kMenuOk));                    // the listeners' own
    input.UpdateAction(kMenuOk, false);

    // A screen takes the controls; OK goes down under it and is held as the screen goes.
    const int32_t screen = input.AcquireFocus();
    input.UpdateAction(kMenuOk, true);
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(20)"), "false");
    EXPECT_TRUE(input.IsKeyTrigged(screen, kMenuOk));
    input.UnAcquireFocus(screen);
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(20)"), "true");
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(20)"), "false");
    // Let go and pressed again: the scene's.
    input.UpdateAction(kMenuOk, false);
    input.UpdateAction(kMenuOk, true);
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(20)"), "true");

    input.UpdateAction(kMenuOk, false);
    input.UpdateAction(kMenuOk, true);
    sceneFocus = -1;
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(20)"), "false");
    EXPECT_EQ(Eval("CInputManager:IsButtonPressed(99)"), "false");
}

TEST_F(InputManagerScriptTest, AFocusTakenByAScriptHidesTheScenesActions)
{
    RecordingInputManager &input = MakeManagerWithScene();
    input.UpdateAction(kMenuOk, true);
    ASSERT_EQ(Run("modal = CInputManager:AcquireFocus()"), "");
    EXPECT_EQ(Eval("modal"), "1");
    EXPECT_EQ(input.GetFocusOwner(), 1);
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(20)"), "false");         // the scene no longer owns the input
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(modal, 20)"), "false");  // held across the change
    input.UpdateAction(kMenuOk, false);
    input.UpdateAction(kMenuOk, true);
    EXPECT_EQ(Eval("CInputManager:IsKeyTrigged(modal, 20)"), "true");
    ASSERT_EQ(Run("CInputManager:UnAcquireFocus(modal)"), "");
    EXPECT_EQ(input.GetFocusOwner(), sceneFocus);
    EXPECT_EQ(input.GetFocusIdsInUse(), 1);
    EXPECT_EQ(Eval("CInputManager:IsButtonDown(20)"), "true");
}

TEST_F(InputManagerScriptTest, IsButtonDownAnswersFalseWithoutAScenesFocus)
{
    RecordingInputManager &input = MakeManagerWithScene();
    input.UpdateAction(kMenuOk, true);
    const int32_t other = input.AcquireFocus();
    input.UnAcquireFocus(other);
    // A query that is missing or answers an id that is not the owner: the listener ids see the
    // action held, the scripts' IsButtonDown does not.
    const struct {
        bool installed;
        int32_t id;
    } cases[] = {{false, 0}, {true, -1}, {true, -2}, {true, -3}, {true, other}, {true, 16}};
    for (const auto &c : cases) {
        if (c.installed)
            GetPlatformServices().sceneFocus = [id = c.id] { return id; };
        else
            GetPlatformServices().sceneFocus = nullptr;
        EXPECT_EQ(Eval("CInputManager:IsButtonDown(20)"), "false") << c.installed << " " << c.id;
    }
    EXPECT_TRUE(input.IsButtonDown(-1, kMenuOk));
}

TEST_F(InputManagerScriptTest, TheNamedActionsAreConstantsOfTheClass)
{
    MakeManagerWithScene();
    const struct {
        const char *name;
        int value;
    } constants[] = {
        {"DIGITAL_INPUT_ACTION_SHOWTEXT_OK", 14},
        {"DIGITAL_INPUT_ACTION_SHOWTEXT_CANCEL", 15},
        {"DIGITAL_INPUT_ACTION_MENU_LEFT", 16},
        {"DIGITAL_INPUT_ACTION_MENU_RIGHT", 17},
        {"DIGITAL_INPUT_ACTION_MENU_UP", 18},
        {"DIGITAL_INPUT_ACTION_MENU_DOWN", 19},
        {"DIGITAL_INPUT_ACTION_MENU_OK", 20},
        {"DIGITAL_INPUT_ACTION_MENU_CANCEL", 21},
        {"DIGITAL_INPUT_ACTION_MENU_ALTERNATEACCEPT", 22},
        {"DIGITAL_INPUT_ACTION_MENU_INVOKE", 23},
        {"DIGITAL_INPUT_ACTION_SAVE_MENU_INVOKE", 24},
    };
    for (const auto &c : constants) {
        EXPECT_EQ(Eval(std::string("CInputManager.") + c.name), std::to_string(c.value)) << c.name;
        // The class table holds them too, for scripts that have no manager at hand.
        EXPECT_EQ(Eval(std::string("_G[\"CInputManagerBase*\"]._funcs.") + c.name), std::to_string(c.value)) << c.name;
    }
    EXPECT_EQ(Eval("_G[\"CInputManagerBase*\"]._name"), "CInputManagerBase*");
    EXPECT_EQ(Eval("CInputManager.DIGITAL_INPUT_ACTION_MENU_SELECT"), "nil");
}

TEST_F(InputManagerScriptTest, RumbleCallsReachThePlatformManager)
{
    RecordingInputManager &input = MakeManagerWithScene();
    EXPECT_EQ(Eval("CInputManager:IsRumbleEnabled()"), "false");
    ASSERT_EQ(Run("CInputManager:SetRumbleEnabled(true)"), "");
    EXPECT_TRUE(input.rumbleEnabled);
    EXPECT_EQ(Eval("CInputManager:IsRumbleEnabled()"), "true");
    ASSERT_EQ(Run("CInputManager:Rumble(0.75, -2.9, 1)"), "");
    EXPECT_EQ(input.rumbles, 1);
    EXPECT_EQ(input.lastStrength, 0.75f);
    EXPECT_EQ(input.lastDuration, -2);  // truncated toward zero
    EXPECT_TRUE(input.lastForce);       // any value but nil and false
    ASSERT_EQ(Run("CInputManager:Rumble(1, 300, nil)"), "");
    EXPECT_FALSE(input.lastForce);
    ASSERT_EQ(Run("CInputManager:SetRumbleEnabled(false)"), "");
    EXPECT_FALSE(input.rumbleEnabled);
}

TEST_F(InputManagerScriptTest, TheGlobalGoesWithTheManager)
{
    MakeManagerWithScene();
    ASSERT_EQ(Run("kept = CInputManager"), "");
    EXPECT_EQ(Eval("kept:IsButtonDown(20)"), "false");
    manager.reset();
    EXPECT_EQ(Eval("CInputManager"), "nil");
    const std::string error = Run("kept:IsButtonDown(20)");
    EXPECT_NE(error.find("method 'IsButtonDown' of CInputManagerBase* called on an object that no longer exists"),
              std::string::npos)
        << error;
    EXPECT_NE(Run("kept:AcquireFocus()").find("no longer exists"), std::string::npos);
}

TEST_F(InputManagerScriptTest, TheDesktopManagerPublishesItself)
{
    CInputManagerWin32 *const input = CInputManagerWin32::Create();
    sceneFocus = input->AcquireFocus();
    EXPECT_EQ(Eval("CInputManager:IsRumbleEnabled()"), "false");
    ASSERT_EQ(Run("CInputManager:Rumble(1, 100, true)"), "");  // no rumble on the desktop
    EXPECT_EQ(Eval("CInputManager:AcquireFocus()"), "1");
    EXPECT_EQ(input->GetFocusOwner(), 1);
    CInputManagerWin32::DestroyInstance();
    EXPECT_EQ(Eval("CInputManager"), "nil");
}

// The game makes its input manager before the scene manager opens the script state: the global
// reaches every state opened while the manager lives, and none after it is gone.
TEST_F(InputManagerScriptTest, AManagerMadeBeforeTheStateIsPublishedOnEveryStateOpenedLater)
{
    ScriptCloseGameState(L);
    L = nullptr;
    ASSERT_EQ(CScriptBinder::GetInstance()->GetState(), nullptr);
    RecordingInputManager &input = MakeManagerWithScene();
    for (int opening = 0; opening < 2; ++opening) {
        ScriptCloseGameState(L);
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        EXPECT_EQ(Eval("getmetatable(CInputManager)._name"), "CInputManagerBase*") << opening;
        input.UpdateAction(kMenuOk, true);
        EXPECT_EQ(Eval("CInputManager:IsButtonDown(CInputManager.DIGITAL_INPUT_ACTION_MENU_OK)"), "true") << opening;
        input.UpdateAction(kMenuOk, false);
    }
    EXPECT_TRUE(input.IsScriptReachable());
    manager.reset();
    EXPECT_EQ(Eval("CInputManager"), "nil");
    ScriptCloseGameState(L);
    L = ScriptOpenGameState(&memory);  // and nothing is left to publish
    ASSERT_NE(L, nullptr);
    EXPECT_EQ(Eval("CInputManager"), "nil");
}

}  // namespace
