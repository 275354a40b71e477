// The desktop input manager: bindings from the registry with their defaults and names, the
// action map, the poll of keyboard and pad on the logic tick, and the window's focus.
#include "framework/shell/logic_manager.h"
#include "host/input/input_system.h"
#include "host/input/scan_codes.h"
#include "platform/input_manager_win32.h"
#include "tests/platform/input_fixture.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

using platform_test::InputFixture;

class InputManagerWin32Test : public InputFixture {
protected:
    void TearDown() override
    {
        CInputManagerWin32::DestroyInstance();
        InputFixture::TearDown();
    }
    CInputManagerWin32 &Create()
    {
        CInputManagerWin32 *const manager = CInputManagerWin32::Create();
        owner = manager->AcquireFocus();
        return *manager;
    }
    int32_t owner = -1;
};

TEST_F(InputManagerWin32Test, DefaultBindingsFillTheMap)
{
    CInputManagerWin32 &input = Create();
    const CInputMap &map = input.GetMap();
    const int32_t expected[kBindingCount] = {0xC8, 0xD0, 0xCB, 0xCD, 0x1D, 0x1E, 0x20, 0x11, 0x12, 0x10, 0x1E, 0x20};
    for (int i = 0; i < kBindingCount; ++i)
        EXPECT_EQ(kDefaultBindings[i], expected[i]) << i;
    const struct {
        int32_t action;
        int32_t code;
    } actions[] = {{0, 0xC8},  {4, 0x1D},  {5, 0},     {14, 0x1C}, {15, 0x01}, {21, 0x0E}, {23, 0x01},
                   {24, 0x1C}, {29, 0x1E}, {31, 0},    {32, 0xC8}, {33, 0xD0}, {34, 0xCB}, {35, 0xCD},
                   {36, 0x20}, {37, 0x1E}, {38, 0x11}, {39, 0x12}, {40, 0x10}, {41, 0xC8}, {43, 0x1D}};
    for (const auto &a : actions)
        EXPECT_EQ(map.GetActionCode(a.action), a.code) << a.action;
    EXPECT_EQ(map.GetAxisKey(0, 0), 0xD0);
    EXPECT_EQ(map.GetAxisKey(0, 1), 0xC8);
    EXPECT_EQ(map.GetAxisKey(2, 0), 0x2E);
    EXPECT_EQ(map.GetAxisKey(2, 1), 0x2C);
    EXPECT_EQ(map.GetAxisKey(5, 0), 0x20);
    EXPECT_EQ(map.GetAxisKey(5, 1), 0x1E);
    EXPECT_EQ(map.GetActionCode(44), 0);
    EXPECT_EQ(input.GetInputName(0), u"UNKNOWN");
}

TEST_F(InputManagerWin32Test, RegistryBindingsReplaceDefaultsAndNamesAreUpperCased)
{
    StoreDword("P1Input1", 0x39);              // space
    StoreString("P1Input3", "bad");            // a string where a number belongs: ignored
    StoreString("P1Input2Name", "jump \xe9");  // e acute, upper-cased in the code page
    CInputManagerWin32 &input = Create();
    EXPECT_EQ(input.GetMap().GetActionCode(32), 0x39);
    EXPECT_EQ(input.GetMap().GetActionCode(34), INPUT_KEY_LEFT);
    EXPECT_EQ(input.GetInputName(1), u"JUMP \u00c9");
    EXPECT_EQ(input.GetInputName(0), u"UNKNOWN");
    EXPECT_EQ(input.GetInputName(-1), u"");
    EXPECT_EQ(input.GetInputName(12), u"");
}

TEST_F(InputManagerWin32Test, BindingOneDrivesItsActionsAndThePositiveHalfOfAxisZero)
{
    auto keyboard = AttachKeyboard();
    CInputManagerWin32 &input = Create();
    keyboard->SetKey(INPUT_KEY_UP, true);
    input.OnTick();
    for (int32_t action : {0, 18, 25, 32, 41, 42})
        EXPECT_TRUE(input.IsKeyTrigged(owner, action)) << action;
    EXPECT_FALSE(input.IsButtonDown(owner, 33));
    EXPECT_EQ(input.GetAnalogValue(owner, 0), 1.0f);
    keyboard->SetKey(INPUT_KEY_UP, false);
    keyboard->SetKey(INPUT_KEY_DOWN, true);
    input.OnTick();
    EXPECT_FALSE(input.IsButtonDown(owner, 32));
    EXPECT_EQ(input.GetAnalogValue(owner, 0), -1.0f);
}

TEST_F(InputManagerWin32Test, PadAxisAndKeyTogetherReachTwo)
{
    auto keyboard = AttachKeyboard();
    auto pad = AttachPad();
    CInputManagerWin32 &input = Create();
    ASSERT_NE(input.GetPad(), nullptr);
    pad->SetAxis(1, -1000);  // pad axis 1, negated, feeds axis 0
    keyboard->SetKey(INPUT_KEY_UP, true);
    input.OnTick();
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 0), 2.0f);
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 3), 1.0f);  // the same pad axis, no keys
    pad->SetAxis(1, 1000);
    keyboard->SetKey(INPUT_KEY_UP, false);
    keyboard->SetKey(INPUT_KEY_DOWN, true);
    input.OnTick();
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 0), -2.0f);
    pad->SetAxis(3, 500);  // pad axis 3 feeds axis 5
    pad->SetAxis(0, 300);  // pad axis 0 feeds axes 1 and 4
    input.OnTick();
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 5), -0.5f);
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 1), -0.3f);
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 4), -0.3f);
}

TEST_F(InputManagerWin32Test, APadWithTooFewAxesFeedsOnlyTheAxesItHas)
{
    auto pad = AttachPad({input::kJoyX});
    CInputManagerWin32 &input = Create();
    pad->SetAxis(0, 1000);
    input.OnTick();
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 1), -1.0f);
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 0), 0.0f);
    EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 5), 0.0f);
}

TEST_F(InputManagerWin32Test, PadCodesAskThePadAndWithoutOneTheKeyboard)
{
    StoreDword("P1Input5", 0x10001);  // pad button 1 drives actions 4 and 43
    {
        auto keyboard = AttachKeyboard();
        CInputManagerWin32 &input = Create();
        keyboard->SetKey(INPUT_KEY_ESCAPE, true);  // scan code 1
        input.OnTick();
        EXPECT_TRUE(input.IsButtonDown(owner, 43));
        CInputManagerWin32::DestroyInstance();
    }
    TearDown();
    SetUp();
    StoreDword("P1Input5", 0x10001);
    auto keyboard = AttachKeyboard();
    auto pad = AttachPad();
    CInputManagerWin32 &input = Create();
    keyboard->SetKey(INPUT_KEY_ESCAPE, true);
    input.OnTick();
    EXPECT_FALSE(input.IsButtonDown(owner, 43));
    pad->SetButton(1, true);
    input.OnTick();
    EXPECT_TRUE(input.IsButtonDown(owner, 43));
    EXPECT_TRUE(input.IsButtonDown(owner, 4));
}

// A binding to a pad button steers through the pad alone while there is one, as its actions do:
// the keyboard key of the same low bits (button 1 and Escape) moves no axis. Without a pad the
// keyboard answers the code, axis and actions alike.
TEST_F(InputManagerWin32Test, APadBoundAxisKeyIsNotTheKeyboardKeyOfItsLowBits)
{
    for (const bool withPad : {true, false}) {
        SCOPED_TRACE(withPad ? "with a pad" : "without a pad");
        StoreDword("P1Input1", 0x10001);  // pad button 1: actions 32, 41, 42 and axis 0's positive key
        auto keyboard = AttachKeyboard();
        auto pad = withPad ? AttachPad() : nullptr;
        CInputManagerWin32 &input = Create();
        keyboard->SetKey(INPUT_KEY_ESCAPE, true);  // scan code 1
        input.OnTick();
        EXPECT_EQ(input.IsButtonDown(owner, 41), !withPad);
        EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 0), withPad ? 0.0f : 1.0f);
        if (withPad) {
            pad->SetButton(1, true);
            input.OnTick();
            EXPECT_TRUE(input.IsButtonDown(owner, 41));
            EXPECT_FLOAT_EQ(input.GetAnalogValue(owner, 0), 1.0f);
        }
        CInputManagerWin32::DestroyInstance();
        TearDown();
        SetUp();
    }
}

// Without the window's keyboard focus the game has no input: held actions are released and the
// axes rest alike, from keys and pad; with the focus back they follow the devices again. (The
// axes used to go on while the actions were dropped: a board rode on where a rider on foot, who
// walks on actions, stood still.)
TEST_F(InputManagerWin32Test, WithoutFocusActionsAndAxesAlikeRest)
{
    auto keyboard = AttachKeyboard();
    auto pad = AttachPad();
    CInputManagerWin32 &input = Create();
    keyboard->SetKey(INPUT_KEY_UP, true);
    keyboard->SetKey(INPUT_KEY_D, true);  // binding 7: the look axis's negative key
    pad->SetAxis(0, 1000);                // axis 1 (negated) and axis 4
    input.OnTick();
    ASSERT_TRUE(input.IsButtonDown(owner, 0));
    ASSERT_TRUE(input.IsButtonDown(owner, 32));
    ASSERT_EQ(input.GetAnalogValue(owner, 0), 1.0f);
    ASSERT_EQ(input.GetAnalogValue(owner, 1), -1.0f);
    ASSERT_EQ(input.GetAnalogValue(owner, 5), -1.0f);
    focused = false;
    input.OnTick();
    for (int32_t action = 0; action < CInputManagerBase::kActionCount; ++action)
        EXPECT_FALSE(input.IsButtonDown(owner, action)) << action;
    for (int32_t axis = 0; axis < CInputManagerBase::kAxisCount; ++axis)
        EXPECT_EQ(input.GetAnalogValue(owner, axis), 0.0f) << axis;
    focused = true;
    input.OnTick();
    EXPECT_TRUE(input.IsButtonDown(owner, 0));
    EXPECT_EQ(input.GetAnalogValue(owner, 0), 1.0f);
    EXPECT_EQ(input.GetAnalogValue(owner, 1), -1.0f);
    EXPECT_EQ(input.GetAnalogValue(owner, 4), -1.0f);
    EXPECT_EQ(input.GetAnalogValue(owner, 5), -1.0f);
}

// Up (binding 1) feeds six actions. A press of it that begins and ends between two polls is
// pressed once for every one of them, for the owner and for each listener alike, and held by
// none; a key let go and pressed again between two polls that both find it down is a new press.
// A scripted keyboard (no press counting) plays as it always did: only what stands at a poll.
TEST_F(InputManagerWin32Test, APressBetweenTwoPollsIsSeenOnceByEveryAction)
{
    const int32_t upActions[] = {0, DIGITAL_INPUT_ACTION_MENU_UP, 25, 32, 41, 42};
    const struct {
        const char *what;
        bool heldBefore;  // Up was down at the poll before
        bool counting;    // the source counts presses (a person's keyboard, not a script's)
        std::vector<bool> changes;  // Up's changes between the two polls
        bool held, pressed;
    } cases[] = {
        {"tap", false, true, {true, false}, false, true},
        {"two taps", false, true, {true, false, true, false}, false, true},
        {"let go and pressed again", true, true, {false, true}, true, true},
        {"held on", true, true, {}, true, false},
        {"pressed", false, true, {true}, true, true},
        {"scripted tap", false, false, {true, false}, false, false},
        {"scripted let go and pressed again", true, false, {false, true}, true, false},
    };
    for (const auto &c : cases) {
        auto keyboard = AttachKeyboard();
        keyboard->SetPressCounting(c.counting);
        CInputManagerWin32 &input = Create();
        keyboard->SetKey(INPUT_KEY_UP, c.heldBefore);
        input.Update();
        for (const int32_t action : upActions) {  // what the first poll raised is read
            input.IsKeyTrigged(owner, action);
            input.IsKeyTrigged(CInputManagerBase::kListenerA, action);
        }
        for (const bool down : c.changes)
            keyboard->SetKey(INPUT_KEY_UP, down);
        input.Update();
        for (const int32_t action : upActions) {
            EXPECT_EQ(input.IsButtonDown(owner, action), c.held) << c.what << ", action " << action;
            EXPECT_EQ(input.IsKeyTrigged(owner, action), c.pressed) << c.what << ", action " << action;
            EXPECT_EQ(input.IsKeyTrigged(CInputManagerBase::kListenerA, action), c.pressed)
                << c.what << ", action " << action;
            EXPECT_FALSE(input.IsKeyTrigged(owner, action)) << c.what << ", action " << action;
        }
        // Pressed once only: the next poll, with nothing new, has no press.
        input.Update();
        for (const int32_t action : upActions) {
            EXPECT_FALSE(input.IsKeyTrigged(owner, action)) << c.what << ", action " << action;
            EXPECT_EQ(input.IsButtonDown(owner, action), c.held) << c.what << ", action " << action;
        }
        // A press made while polling is suspended is none of the polls after it.
        input.SuspendPolling();
        keyboard->SetKey(INPUT_KEY_UP, true);
        keyboard->SetKey(INPUT_KEY_UP, false);
        input.Update();
        input.ResumePolling();
        input.Update();
        for (const int32_t action : upActions)
            EXPECT_FALSE(input.IsKeyTrigged(owner, action)) << c.what << ", action " << action;
        CInputManagerWin32::DestroyInstance();
        input::InputDetachSource(keyboard.get());
    }
}

// The keyboard's own keys and presses, which the screens that read keys themselves take (the
// high-score table's initials), go by the focus the poll finds, as the actions do: a press made up
// to a poll without the focus is nobody's, also once the focus is back, and no key reads as down
// meanwhile; a press comes to them with the poll after it, in the order typed. They used to see
// every key as it came: letters typed without the focus became initials.
TEST_F(InputManagerWin32Test, TheKeyboardsOwnPressesGoByTheFocusAsTheActionsDo)
{
    auto keyboard = AttachKeyboard();
    CInputManagerWin32 &input = Create();
    input.OnTick();
    uint32_t seen = input::InputGetLastKeyPressNumber();
    // The letters typed since the last look, as the table reads them.
    const auto typed = [&seen] {
        std::string letters;
        for (const auto &[scanCode, number] : input::InputGetKeyPressesAfter(seen))
            for (const char letter : std::string("BIJMO"))
                if (InputKeyFromVirtualKey(uint8_t(letter)) == scanCode)
                    letters += letter;
        seen = input::InputGetLastKeyPressNumber();
        return letters;
    };
    const auto type = [&keyboard](char letter) {
        const uint8_t key = uint8_t(InputKeyFromVirtualKey(uint8_t(letter)));
        keyboard->SetKey(key, true);
        keyboard->SetKey(key, false);
    };
    const struct {
        bool focused;        // at the poll
        const char *before;  // typed before the poll
        bool holdO;          // O held from then on
        const char *seen;    // what the readers take after the poll
        bool oDown, bDown;   // IsVirtualKeyDown after the poll
    } steps[] = {
        {true, "J", false, "J", false, false},
        {false, "BO", true, "", false, false},
        {false, "B", true, "", false, false},
        {true, "I", true, "I", true, false},
        {true, "", false, "", false, false},
        {false, "", false, "", false, false},
        {true, "M", false, "M", false, false},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        for (const char *letter = steps[i].before; *letter; ++letter)
            type(*letter);
        keyboard->SetKey(uint8_t(InputKeyFromVirtualKey('O')), steps[i].holdO);
        // Typed, not yet polled: nothing for the readers until the poll has found the focus.
        if (*steps[i].before)
            EXPECT_EQ(typed(), "");
        focused = steps[i].focused;
        input.OnTick();
        EXPECT_EQ(typed(), steps[i].seen);
        EXPECT_EQ(input.IsVirtualKeyDown('O'), steps[i].oDown);
        EXPECT_EQ(input.IsVirtualKeyDown('B'), steps[i].bDown);
    }
}

TEST_F(InputManagerWin32Test, SuspendedPollingLeavesActionsAsTheyAre)
{
    auto keyboard = AttachKeyboard();
    CInputManagerWin32 &input = Create();
    input.SuspendPolling();
    keyboard->SetKey(INPUT_KEY_UP, true);
    input.Update();
    EXPECT_FALSE(input.IsButtonDown(owner, 32));
    input.ResumePolling();
    input.Update();
    EXPECT_TRUE(input.IsButtonDown(owner, 32));
}

TEST_F(InputManagerWin32Test, TheLogicTickPollsRunningAndPaused)
{
    auto keyboard = AttachKeyboard();
    CInputManagerWin32 &input = Create();
    keyboard->SetKey(INPUT_KEY_RETURN, true);
    RunningTickEvent.Raise();
    EXPECT_TRUE(input.IsButtonDown(owner, DIGITAL_INPUT_ACTION_MENU_OK));
    keyboard->SetKey(INPUT_KEY_RETURN, false);
    PausedTickEvent.Raise();
    EXPECT_FALSE(input.IsButtonDown(owner, DIGITAL_INPUT_ACTION_MENU_OK));
    CInputManagerWin32::DestroyInstance();
    EXPECT_TRUE(RunningTickEvent.IsEmpty());
    EXPECT_TRUE(PausedTickEvent.IsEmpty());
}

TEST_F(InputManagerWin32Test, NoDevicesMeansEverythingUpAndAtRest)
{
    CInputManagerWin32 &input = Create();
    EXPECT_EQ(input.GetKeyboard(), nullptr);
    EXPECT_EQ(input.GetPad(), nullptr);
    input.OnTick();
    for (int32_t action = 0; action < CInputManagerBase::kActionCount; ++action)
        EXPECT_FALSE(input.IsButtonDown(owner, action));
    EXPECT_EQ(input.GetAnalogValue(owner, 0), 0.0f);
    EXPECT_FALSE(input.IsVirtualKeyDown('A'));
}

TEST_F(InputManagerWin32Test, VirtualKeysNeedAKeyboard)
{
    auto keyboard = AttachKeyboard();
    CInputManagerWin32 &input = Create();
    keyboard->SetKey(INPUT_KEY_A, true);
    EXPECT_TRUE(input.IsVirtualKeyDown('A'));
    EXPECT_FALSE(input.IsVirtualKeyDown('B'));
}

}  // namespace
