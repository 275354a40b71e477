// The game's input devices over the input system: listing by type, axes with their dead zone,
// keys by scan code, pad buttons, failed reads and the notifications that keep a keyboard's
// image current.
#include "platform/hid_device.h"
#include "tests/platform/input_fixture.h"

#include <gtest/gtest.h>

namespace {

using platform_test::InputFixture;

// These tests open a CHIDDevice on input sources attached through the fixture and compare what it
// reports with what the source was told to do. The source is attached before the CHIDDeviceManager
// is built, and the manager is declared before the device so that it outlives it. State is changed
// on the source and then read from the device by index, scan code or alias. The pad tests call
// Poll in between to bring the change into the state image; the keyboard and mouse tests read
// without polling.
class HidDeviceTest : public InputFixture {};

TEST_F(HidDeviceTest, ManagerListsDevicesByTypeAndNoJoystickMeansNone)
{
    AttachKeyboard();
    AttachMouse();
    CHIDDeviceManager manager(nullptr);
    EXPECT_EQ(manager.GetDeviceCount(HID_KEYBOARD), 1);
    EXPECT_EQ(manager.GetDeviceCount(HID_MOUSE), 1);
    EXPECT_EQ(manager.GetDeviceCount(HID_JOYSTICK), 0);
    // A type outside the known ones counts as an empty list, so callers get 0 and no error.
    EXPECT_EQ(manager.GetDeviceCount(7), 0);
    CHIDDevice pad;
    EXPECT_FALSE(pad.Create(&manager, HID_JOYSTICK, 0));
    CHIDDevice other;
    EXPECT_FALSE(other.Create(&manager, 7, 0));
    // One keyboard is attached, so index 0 is the sole valid one; -1 and 1 are the nearest misses
    // on either side.
    EXPECT_FALSE(other.Create(&manager, HID_KEYBOARD, -1));
    EXPECT_FALSE(other.Create(&manager, HID_KEYBOARD, 1));
}

TEST_F(HidDeviceTest, AxisDeadZoneAndScaling)
{
    auto source = AttachPad();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice pad;
    ASSERT_TRUE(pad.Create(&manager, HID_JOYSTICK, 0));
    ASSERT_EQ(pad.GetAxisCount(), 4);
    // The pad's raw range is -1000..1000, so an expected value is raw / 1000 unless its magnitude
    // is below 100. 99 reads as 0 while 100 reads as 0.1: the edge itself is live, and values past
    // the dead zone are not stretched to start from zero.
    const struct {
        int32_t raw;
        float expected;
    } cases[] = {{50, 0.0f},    {99, 0.0f},     {-99, 0.0f},  {100, 0.1f},
                 {-100, -0.1f}, {-1000, -1.0f}, {1000, 1.0f}, {500, 0.5f}};
    for (const auto &c : cases) {
        source->SetAxis(0, c.raw);
        pad.Poll();
        EXPECT_FLOAT_EQ(pad.GetAxis(0), c.expected) << c.raw;
    }
    EXPECT_EQ(pad.GetAxis(-1), 0.0f);
    // Four axes give indices 0..3, so 4 is one past the end and reads as zero.
    EXPECT_EQ(pad.GetAxis(4), 0.0f);
}

TEST_F(HidDeviceTest, AxisAtTheXRotationPositionReadsTheZRotationPosition)
{
    auto source = AttachPad({input::kJoyX, input::kJoyRx, input::kJoyRz});
    CHIDDeviceManager manager(nullptr);
    CHIDDevice pad;
    ASSERT_TRUE(pad.Create(&manager, HID_JOYSTICK, 0));
    ASSERT_EQ(pad.GetAxisCount(), 3);
    // Entry 1 was attached as the X rotation, yet it carries the Z rotation's offset. Entries 1
    // and 2 therefore read the same place in the image.
    EXPECT_EQ(pad.GetAxes()[1].stateOffset, uint32_t(input::kJoyRz));
    source->SetAxis(1, 700);   // X rotation
    source->SetAxis(2, -400);  // Z rotation
    pad.Poll();
    // The 700 set on the X rotation shows up nowhere; both entries give -400 / 1000 = -0.4.
    EXPECT_FLOAT_EQ(pad.GetAxis(1), -0.4f);
    EXPECT_FLOAT_EQ(pad.GetAxis(2), -0.4f);
}

TEST_F(HidDeviceTest, KeyboardScanCodesAboveTwoFiftyFiveAreNeverDown)
{
    auto source = AttachKeyboard();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice keyboard;
    ASSERT_TRUE(keyboard.Create(&manager, HID_KEYBOARD, 0));
    source->SetKey(0x1E, true);
    source->SetKey(0x01, true);
    EXPECT_TRUE(keyboard.IsDown(0x1E));
    // The mask is applied before the call, so this passes plain 0x1E; the next line is the one
    // that hands over high bits.
    EXPECT_TRUE(keyboard.IsDown(0x1001E & 0xFFFF));
    EXPECT_TRUE(keyboard.IsDown(0x3001E));  // only the low 16 bits count
    EXPECT_FALSE(keyboard.IsDown(0x100));
    // 0x11E fits in 16 bits and is kept whole. Cutting it to 8 bits would turn it into 0x1E, which
    // is held, and wrongly answer true.
    EXPECT_FALSE(keyboard.IsDown(0x11E));
    EXPECT_FALSE(keyboard.IsDown(0xFFFF));
    EXPECT_EQ(keyboard.GetAxis(0), 0.0f);  // a keyboard has no axes to read
}

TEST_F(HidDeviceTest, KeyboardImageFollowsEveryChangeWithoutAPoll)
{
    auto source = AttachKeyboard();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice keyboard;
    ASSERT_TRUE(keyboard.Create(&manager, HID_KEYBOARD, 0));
    // The test compares against this count, so reads made during Create do not matter.
    const uint32_t reads = keyboard.GetReadCount();
    source->SetKey(0xC8, true);
    EXPECT_TRUE(keyboard.IsDown(0xC8));
    // Exactly one read for one key change: the change triggers it, and IsDown adds none.
    EXPECT_EQ(keyboard.GetReadCount(), reads + 1);
}

TEST_F(HidDeviceTest, AFailedReadZeroesTheImageUntilTheNextGoodRead)
{
    auto source = AttachPad();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice pad;
    ASSERT_TRUE(pad.Create(&manager, HID_JOYSTICK, 0));
    source->SetButton(2, true);
    source->SetAxis(1, 800);
    pad.Poll();
    // The button has to be seen down first, or the false answers after the failure would prove
    // nothing.
    ASSERT_TRUE(pad.IsDown(2));
    source->SetReadFailure(true);
    pad.Poll();
    EXPECT_FALSE(pad.IsDown(2));
    EXPECT_EQ(pad.GetAxis(1), 0.0f);
    // The whole image is checked, so no stale byte may remain outside the button and axis tested
    // above.
    for (uint32_t i = 0; i < pad.GetStateImageSize(); ++i)
        ASSERT_EQ(pad.GetStateImage()[i], 0) << i;
    // The source still holds button 2, so a single good read restores it without a new press.
    source->SetReadFailure(false);
    pad.Poll();
    EXPECT_TRUE(pad.IsDown(2));
}

TEST_F(HidDeviceTest, PadButtonsAreIndexedInTheirListAndCheckedAgainstIt)
{
    auto source = AttachPad({input::kJoyX}, 5);
    CHIDDeviceManager manager(nullptr);
    CHIDDevice pad;
    ASSERT_TRUE(pad.Create(&manager, HID_JOYSTICK, 0));
    ASSERT_EQ(pad.GetButtonCount(), 5);
    EXPECT_EQ(pad.GetButtons()[4].stateOffset, input::kJoyButtons + 4u);
    source->SetButton(4, true);
    pad.Poll();
    EXPECT_TRUE(pad.IsDown(0x10004));
    // With five buttons the last index is 4. Both 5 and 0xFFFF are unchanged by the 16-bit cut and
    // fail against the list's length, whereas 0x10004 above becomes 4.
    EXPECT_FALSE(pad.IsDown(5));
    EXPECT_FALSE(pad.IsDown(0xFFFF));
}

TEST_F(HidDeviceTest, MouseAxesAreRelativeAndButtonsFollowTheAxes)
{
    auto source = AttachMouse();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice mouse;
    ASSERT_TRUE(mouse.Create(&manager, HID_MOUSE, 0));
    ASSERT_EQ(mouse.GetAxisCount(), 3);
    EXPECT_TRUE(mouse.IsRelativeAxis(0));
    EXPECT_TRUE(mouse.IsRelativeAxis(2));
    // The axes are 0..2; an index past them is answered false.
    EXPECT_FALSE(mouse.IsRelativeAxis(3));
    EXPECT_EQ(mouse.GetButtons()[1].stateOffset, input::kMouseButtons + 1u);
    source->SetButton(1, true);
    EXPECT_TRUE(mouse.IsDown(1));
}

TEST_F(HidDeviceTest, AliasesLeadToTheirAxisOrButton)
{
    auto source = AttachPad();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice pad;
    ASSERT_TRUE(pad.Create(&manager, HID_JOYSTICK, 0));
    // Alias numbers are independent of indices: 200 leads to axis 2, and 7 leads to button 3.
    pad.SetAxisAlias(2, 200);
    pad.SetButtonAlias(3, 7);
    source->SetAxis(2, -600);
    source->SetButton(3, true);
    pad.Poll();
    EXPECT_FLOAT_EQ(pad.GetAxisByAlias(200), -0.6f);
    EXPECT_TRUE(pad.IsDownByAlias(7));
    EXPECT_EQ(pad.GetAxisByAlias(1), 0.0f);  // no axis behind it
    EXPECT_FALSE(pad.IsDownByAlias(8));
}

TEST_F(HidDeviceTest, StoppingAKeyboardEndsItsNotificationsEvenWithoutAKeyPressed)
{
    auto source = AttachKeyboard();
    CHIDDeviceManager manager(nullptr);
    // Held by pointer so the device can be destroyed while the source and the manager are still
    // alive.
    auto keyboard = std::make_unique<CHIDDevice>();
    ASSERT_TRUE(keyboard->Create(&manager, HID_KEYBOARD, 0));
    EXPECT_EQ(source->ListenerCount(), 1u);
    // Destruction alone has to remove the listener that Create added; one left behind would be
    // called for a device that no longer exists when the next key changes.
    keyboard.reset();
    EXPECT_EQ(source->ListenerCount(), 0u);
    source->SetKey(0x10, true);  // nobody is told any more
}

TEST_F(HidDeviceTest, UnacquiredDeviceReadsNothing)
{
    auto source = AttachPad();
    CHIDDeviceManager manager(nullptr);
    CHIDDevice pad;
    ASSERT_TRUE(pad.Create(&manager, HID_JOYSTICK, 0));
    source->SetButton(0, true);
    pad.SetAcquired(false);
    // Without acquisition a Poll brings nothing in, although the source has the button pressed.
    pad.Poll();
    EXPECT_FALSE(pad.IsDown(0));
    pad.SetAcquired(true);
    pad.Poll();
    EXPECT_TRUE(pad.IsDown(0));
}

}  // namespace
