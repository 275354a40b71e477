// The input system and its devices: enumeration of attached sources, data formats, axis ranges,
// acquisition, state images, notification and lost devices.
#include "host/input/device_source.h"
#include "host/input/input_device.h"
#include "host/input/input_system.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace input;

// Reads a 32-bit field of a state image. The copy avoids reading a byte array through an int32_t
// pointer, which alignment and aliasing rules forbid; the caller keeps offset + 4 within the
// image.
int32_t Int32At(const uint8_t *image, uint32_t offset)
{
    int32_t value;
    std::memcpy(&value, image + offset, 4);
    return value;
}

// Gives each test an input system of its own and clears up after it. Tests play the hardware: they
// attach a source, open a device on it, change the source and check what the device reports.
class InputSystemTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(System::Create(nullptr, kVersion, &system), kOk); }
    void TearDown() override
    {
        for (Device *device : devices)
            device->Release();
        // Sources are attached through free functions and not to one system, so any left here
        // would turn up in the next test, and the one that expects no devices would fail.
        for (const auto &source : InputAttachedSources())
            InputDetachSource(source.get());
        system->Release();
    }
    // Registers a source and hands it back, so the test can press its keys and move its axes. The
    // returned pointer keeps the source alive even after it is detached.
    std::shared_ptr<DeviceSource> Attach(SourceKind kind, uint32_t devType, std::vector<SourceObject> objects)
    {
        auto source = std::make_shared<DeviceSource>(kind, devType, "test", std::move(objects));
        InputAttachSource(source);
        return source;
    }
    // Creates the device for a source, notes it for release in TearDown and sets its format. It
    // does not acquire, so a test can first set ranges or a notification. Null comes back if
    // creation fails.
    Device *Open(const DeviceSource &source, DataFormat format)
    {
        Device *device = nullptr;
        // An EXPECT, since gtest's ASSERT macros can't be used in a function that returns a value;
        // hence the null check that follows.
        EXPECT_EQ(system->CreateDevice(source.InstanceGuid(), &device), kOk);
        if (!device)
            return nullptr;
        devices.push_back(device);
        EXPECT_EQ(device->SetDataFormat(format), kOk);
        return device;
    }
    // Every axis set to -1000..1000, as the game does.
    void SetGameRanges(Device *device)
    {
        device->EnumObjects(
            [device](const ObjectInstance &object) {
                // Relative axes also match the axis filter but take no range: SetRange answers
                // them with kPropNoEffect, not kOk.
                if (object.type & kObjAbsAxis) {
                    EXPECT_EQ(device->SetRange(object.type, -1000, 1000), kOk);
                }
                // True asks for the next object; false would end the enumeration.
                return true;
            },
            kObjAxis);
    }
    System *system = nullptr;
    // Each entry holds a reference that TearDown releases, so tests must not release these
    // themselves.
    std::vector<Device *> devices;
};

TEST_F(InputSystemTest, WrongInterfaceVersionIsRefused)
{
    System *other = nullptr;
    // Failures are negative codes, so this accepts any error and does not fix which one.
    EXPECT_LT(System::Create(nullptr, 0x0700, &other), 0);
    EXPECT_EQ(other, nullptr);
}

TEST_F(InputSystemTest, EnumeratesAttachedSourcesInOrderWithTheirTypes)
{
    auto keyboard = Attach(SourceKind::Keyboard, kDevTypeKeyboard, DeviceSource::KeyboardObjects());
    // The arguments after the axes are the number of buttons, the number of hats, and the lowest
    // and highest raw axis values.
    auto pad = Attach(SourceKind::Joystick, kDevTypeGamepad, DeviceSource::JoystickObjects({kJoyX}, 2, 0, -5, 5));
    std::vector<DeviceInstance> seen;
    ASSERT_EQ(system->EnumDevices(
                  kDevClassAll,
                  [&](const DeviceInstance &d) {
                      seen.push_back(d);
                      return true;
                  },
                  kEnumAttachedOnly),
              kOk);
    ASSERT_EQ(seen.size(), 2u);
    // The kind of device is in the low byte; the mask drops whatever the higher bits carry.
    EXPECT_EQ(seen[0].devType & 0xFF, kDevTypeKeyboard);
    EXPECT_EQ(seen[1].devType & 0xFF, kDevTypeGamepad);
    // The keyboard was attached first, so it must come first.
    EXPECT_EQ(seen[0].instance, keyboard->InstanceGuid());
    EXPECT_NE(seen[0].instance, seen[1].instance);
}

// With nothing attached, enumeration must finish without calling back, and creating a device must
// fail with an error.
TEST_F(InputSystemTest, NoBackendMeansNoDevices)
{
    int count = 0;
    system->EnumDevices(
        kDevClassAll,
        [&](const DeviceInstance &) {
            ++count;
            return true;
        },
        kEnumAttachedOnly);
    EXPECT_EQ(count, 0);
    Device *device = nullptr;
    // An all-zero id matches no source.
    EXPECT_EQ(system->CreateDevice(Guid{}, &device), kErrNotFound);
    EXPECT_FALSE(InputHasKeyboardFocus(nullptr));
}

TEST_F(InputSystemTest, OnlyTheFormatOfTheDevicesKindIsAccepted)
{
    auto keyboard = Attach(SourceKind::Keyboard, kDevTypeKeyboard, DeviceSource::KeyboardObjects());
    Device *device = nullptr;
    // Created directly and not with Open, which would set the format before the check that Acquire
    // fails without one.
    ASSERT_EQ(system->CreateDevice(keyboard->InstanceGuid(), &device), kOk);
    devices.push_back(device);
    EXPECT_EQ(device->Acquire(), kErrNoFormat);
    // The refused format must not stick or block the right one, which is set next.
    EXPECT_EQ(device->SetDataFormat(DataFormat::Joystick2), kErrInvalidParam);
    EXPECT_EQ(device->SetDataFormat(DataFormat::Keyboard), kOk);
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, kCoopNonExclusive | kCoopBackground), kOk);
    // Non-exclusive alone is not enough; the call above succeeds because it also carries the
    // background flag.
    EXPECT_EQ(device->SetCooperativeLevel(nullptr, kCoopNonExclusive), kErrInvalidParam);
}

TEST_F(InputSystemTest, KeyboardImageHoldsTheHighBitOfEachHeldKey)
{
    auto source = Attach(SourceKind::Keyboard, kDevTypeKeyboard, DeviceSource::KeyboardObjects());
    Device *device = Open(*source, DataFormat::Keyboard);
    ASSERT_EQ(device->Acquire(), kOk);
    // Acquiring twice is no error, but a separate code says that nothing changed.
    EXPECT_EQ(device->Acquire(), kFalse);
    // The key's code is also its offset in the image, as the checks below show.
    source->SetKey(0x1E, true);
    source->SetKey(0x54, true);  // a code without a named key still reads
    uint8_t image[kKeyboardStateSize];
    ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    EXPECT_EQ(image[0x1E], 0x80);
    EXPECT_EQ(image[0x54], 0x80);
    EXPECT_EQ(image[0x1F], 0);
    // The size has to fit the format; a short buffer is refused, not partly filled.
    EXPECT_EQ(device->GetDeviceState(10, image), kErrInvalidParam);
}

// Maps raw readings linearly from the source's range to the one set on the device, and holds
// readings outside the raw range at its ends.
TEST_F(InputSystemTest, AxesAreScaledIntoTheRangeTheOwnerSet)
{
    auto source = Attach(SourceKind::Joystick, kDevTypeGamepad,
                         DeviceSource::JoystickObjects({kJoyX, kJoyY, kJoyRz}, 4, 1, -32768, 32767));
    Device *device = Open(*source, DataFormat::Joystick2);
    SetGameRanges(device);
    ASSERT_EQ(device->Acquire(), kOk);
    const struct {
        int32_t raw;
        // Raw 16384 lies 49152 / 65535 of the way up, so 0.75 * 2000 - 1000 gives 500. Raw -40000
        // is below the source's minimum and is held at -1000.
        int32_t expected;
    } cases[] = {{-32768, -1000}, {32767, 1000}, {0, 0}, {16384, 500}, {-40000, -1000}};
    for (const auto &c : cases) {
        // Axes are numbered by their place in the list given to JoystickObjects, so 2 is kJoyRz.
        source->SetAxis(2, c.raw);
        uint8_t image[kJoystickStateSize];
        ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
        EXPECT_EQ(Int32At(image, kJoyRz), c.expected) << c.raw;
    }
    source->SetButton(3, true);
    uint8_t image[kJoystickStateSize];
    ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    EXPECT_EQ(image[kJoyButtons + 3], 0x80);
    EXPECT_EQ(uint32_t(Int32At(image, kJoyPov0)), 0xFFFFFFFFu);  // centred
}

// No range is set here, so the highest raw value must land on the top of the default range.
TEST_F(InputSystemTest, DefaultRangeIsZeroTo65535)
{
    auto source =
        Attach(SourceKind::Joystick, kDevTypeJoystick, DeviceSource::JoystickObjects({kJoyX}, 0, 0, -32768, 32767));
    Device *device = Open(*source, DataFormat::Joystick2);
    ASSERT_EQ(device->Acquire(), kOk);
    source->SetAxis(0, 32767);
    uint8_t image[kJoystickStateSize];
    ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    EXPECT_EQ(Int32At(image, kJoyX), 65535);
}

TEST_F(InputSystemTest, RangeOfABadObjectIdIsRefused)
{
    auto source = Attach(SourceKind::Mouse, kDevTypeMouse, DeviceSource::MouseObjects(2));
    Device *device = Open(*source, DataFormat::Mouse2);
    // The id has the absolute-axis flag but names an object the mouse lacks, so it is an error.
    // The relative axis on the next line does exist, and gets the milder answer that a range has
    // no effect on it.
    EXPECT_EQ(device->SetRange(0xFFFF00 | kObjAbsAxis, -1, 1), kErrInvalidParam);
    EXPECT_EQ(device->SetRange(kObjRelAxis, -1000, 1000), kPropNoEffect);  // the mouse's X axis
}

// Motion adds up in the source and each read takes what has gathered, so a second read with no
// movement between gives 0.
TEST_F(InputSystemTest, MouseReportsMotionSinceItsLastRead)
{
    auto source = Attach(SourceKind::Mouse, kDevTypeMouse, DeviceSource::MouseObjects(3));
    source->AddMotion(0, 50);  // before the device was acquired: not reported
    Device *device = Open(*source, DataFormat::Mouse2);
    ASSERT_EQ(device->Acquire(), kOk);
    source->AddMotion(0, 7);
    source->AddMotion(1, -3);
    source->SetButton(1, true);
    uint8_t image[kMouseStateSize];
    ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    EXPECT_EQ(Int32At(image, kMouseX), 7);
    EXPECT_EQ(Int32At(image, kMouseY), -3);
    // Buttons are states, not motion: one byte each, with the high bit set while held.
    EXPECT_EQ(image[kMouseButtons + 1], 0x80);
    ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    EXPECT_EQ(Int32At(image, kMouseX), 0);
}

// Counts callbacks through a press before acquisition, real and repeated changes while acquired,
// and a change after the notification is removed.
TEST_F(InputSystemTest, NotificationComesOnEveryChangeWhileAcquired)
{
    auto source = Attach(SourceKind::Keyboard, kDevTypeKeyboard, DeviceSource::KeyboardObjects());
    Device *device = Open(*source, DataFormat::Keyboard);
    int calls = 0;
    ASSERT_EQ(device->SetEventNotification([&] { ++calls; }), kOk);
    source->SetKey(0x10, true);
    EXPECT_EQ(calls, 0);  // not acquired yet
    ASSERT_EQ(device->Acquire(), kOk);
    // The callback can't be replaced while the device is acquired, which is why Unacquire comes
    // before the removal below.
    EXPECT_EQ(device->SetEventNotification(nullptr), kErrAcquired);
    // Counts as a change because the source recorded the earlier press, though nobody was notified
    // of it. With the press of 0x11 that makes two calls.
    source->SetKey(0x10, false);
    source->SetKey(0x10, false);  // no change, no call
    source->SetKey(0x11, true);
    EXPECT_EQ(calls, 2);
    device->Unacquire();
    ASSERT_EQ(device->SetEventNotification(nullptr), kOk);
    device->Acquire();
    source->SetKey(0x12, true);
    EXPECT_EQ(calls, 2);
}

// Tells apart a device not yet acquired, one whose reads fail for a while and one whose source is
// gone.
TEST_F(InputSystemTest, LostDeviceFailsItsReads)
{
    auto source = Attach(SourceKind::Joystick, kDevTypeGamepad, DeviceSource::JoystickObjects({kJoyX}, 1, 0, -1, 1));
    Device *device = Open(*source, DataFormat::Joystick2);
    uint8_t image[kJoystickStateSize];
    EXPECT_EQ(device->GetDeviceState(sizeof image, image), kErrNotAcquired);
    ASSERT_EQ(device->Acquire(), kOk);
    source->SetReadFailure(true);
    EXPECT_EQ(device->GetDeviceState(sizeof image, image), kErrInputLost);
    source->SetReadFailure(false);
    // The device recovers once reads work again, without a new Acquire.
    EXPECT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    // The test still holds the source, so this loss comes from the detaching and not from the
    // source being destroyed. Poll must report it as well as the state read.
    InputDetachSource(source.get());
    EXPECT_EQ(device->GetDeviceState(sizeof image, image), kErrInputLost);
    EXPECT_EQ(device->Poll(), kErrInputLost);
}

TEST_F(InputSystemTest, ObjectsAreEnumeratedByTypeWithTheirOffsets)
{
    auto source = Attach(SourceKind::Joystick, kDevTypeGamepad,
                         DeviceSource::JoystickObjects({kJoyX, kJoyY, kJoyRx}, 2, 1, -1, 1));
    Device *device = Open(*source, DataFormat::Joystick2);
    std::vector<ObjectInstance> axes, buttons, all;
    // The comma operator drops the void result of push_back and returns true to carry on.
    device->EnumObjects([&](const ObjectInstance &o) { return axes.push_back(o), true; }, kObjAxis);
    device->EnumObjects([&](const ObjectInstance &o) { return buttons.push_back(o), true; }, kObjButton);
    device->EnumObjects([&](const ObjectInstance &o) { return all.push_back(o), true; }, kObjAll);
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(axes[2].offset, uint32_t(kJoyRx));
    ASSERT_EQ(buttons.size(), 2u);
    // Buttons take consecutive bytes from kJoyButtons, so the second is one further on.
    EXPECT_EQ(buttons[1].offset, kJoyButtons + 1u);
    EXPECT_EQ(all.size(), 6u);  // the hat too
    int seen = 0;
    // Returns true for the first object and false for the second, so the enumeration must stop
    // there with four objects left.
    device->EnumObjects([&](const ObjectInstance &) { return ++seen < 2; }, kObjAll);
    EXPECT_EQ(seen, 2);
}

// Key reads need no device and no Acquire, only an attached keyboard; the scan code 0x1E is found
// under the virtual key 'A'.
TEST_F(InputSystemTest, VirtualKeysReadTheFirstKeyboard)
{
    auto source = Attach(SourceKind::Keyboard, kDevTypeKeyboard, DeviceSource::KeyboardObjects());
    source->SetKey(0x1E, true);  // A
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0x80);
    EXPECT_EQ(InputGetVirtualKeyState('B'), 0);
    EXPECT_EQ(InputGetVirtualKeyState(0xFF), 0);
}

// A press is remembered until the next key read, so a tap shorter than the time between two reads
// is not missed. That read clears it, and from then on only a key still held reads down.
TEST_F(InputSystemTest, AKeyPressedAndLetGoBetweenTwoReadsReadsDownOnce)
{
    auto source = Attach(SourceKind::Keyboard, kDevTypeKeyboard, DeviceSource::KeyboardObjects());
    Device *device = Open(*source, DataFormat::Keyboard);
    ASSERT_EQ(device->Acquire(), kOk);
    // Confirms that no press is pending before the tap.
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0);
    // A 10 ms press, over before anyone looks.
    source->SetKey(0x1E, true);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    source->SetKey(0x1E, false);
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0x80);
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0);
    // The device's state image shows the keys held, no earlier presses.
    uint8_t image[kKeyboardStateSize];
    source->SetKey(0x30, true);  // B
    source->SetKey(0x30, false);
    ASSERT_EQ(device->GetDeviceState(sizeof image, image), kOk);
    EXPECT_EQ(image[0x30], 0);
    // Reading the image leaves the press to the key reads; two presses before a read read once.
    source->SetKey(0x30, true);
    source->SetKey(0x30, false);
    // The press made before the image read was still pending when B was pressed again. One read
    // clears both, so presses are remembered as a flag and not counted.
    EXPECT_EQ(InputGetVirtualKeyState('B'), 0x80);
    EXPECT_EQ(InputGetVirtualKeyState('B'), 0);
    // A held key reads down at every read, and once more after it is let go only if pressed anew.
    source->SetKey(0x1E, true);
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0x80);
    // The first read used up the press, so this one sees the key down only because it is still
    // held.
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0x80);
    source->SetKey(0x1E, false);
    // The press was already read while the key was held, so nothing is left to report after the
    // release.
    EXPECT_EQ(InputGetVirtualKeyState('A'), 0);
}

}  // namespace
