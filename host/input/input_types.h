// The input devices' vocabulary, in the shape of DirectInput 8: results, device types, data
// formats and the layout of their state images, object types, cooperative levels. Only what
// the game relies on is here; the numbers are those its stored bindings and code expect.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace input {

using Result = int32_t;
enum : Result {
    kOk = 0,
    kFalse = 1,         // nothing to do (already acquired)
    kPropNoEffect = 2,  // the property means nothing for this object
    kErrInvalidParam = -1,
    kErrNotFound = -2,  // no attached device with that instance
    kErrNotAcquired = -3,
    kErrInputLost = -4,  // the device went away or its state could not be read
    kErrAcquired = -5,   // the call needs the device unacquired
    kErrNoFormat = -6,   // no data format set yet
};
inline bool Succeeded(Result r) { return r >= 0; }
inline bool Failed(Result r) { return r < 0; }

// The interface version the game asks for.
constexpr uint32_t kVersion = 0x0800;

struct Guid {
    uint8_t bytes[16] = {};
    bool operator==(const Guid &other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
    bool operator!=(const Guid &other) const { return !(*this == other); }
};

// The low byte of a device's type word.
enum : uint32_t {
    kDevTypeMouse = 0x12,
    kDevTypeKeyboard = 0x13,
    kDevTypeJoystick = 0x14,
    kDevTypeGamepad = 0x15,
    kDevTypeScreenPointer = 0x1A,
};

// Device enumeration: every class, attached devices only.
constexpr uint32_t kDevClassAll = 0;
constexpr uint32_t kEnumAttachedOnly = 1;

struct DeviceInstance {
    Guid instance;
    Guid product;
    uint32_t devType = 0;
    std::string instanceName;
    std::string productName;
};

// The state image a device fills, chosen once with SetDataFormat.
enum class DataFormat { None, Joystick2, Keyboard, Mouse2 };

constexpr uint32_t kJoystickStateSize = 272;
constexpr uint32_t kKeyboardStateSize = 256;
constexpr uint32_t kMouseStateSize = 20;

// Byte offsets in the joystick image: six 32-bit axes, two sliders, four hats, 128 buttons,
// then velocities, accelerations and forces that no device here reports.
enum : uint32_t {
    kJoyX = 0,
    kJoyY = 4,
    kJoyZ = 8,
    kJoyRx = 12,
    kJoyRy = 16,
    kJoyRz = 20,
    kJoySlider0 = 24,
    kJoySlider1 = 28,
    kJoyPov0 = 32,  // four 32-bit hats: hundredths of a degree clockwise from up, 0xFFFFFFFF centred
    kJoyButtons = 48,
    kJoyButtonCount = 128,
};
// Byte offsets in the mouse image: three relative 32-bit axes, eight buttons.
enum : uint32_t { kMouseX = 0, kMouseY = 4, kMouseZ = 8, kMouseButtons = 12, kMouseButtonCount = 8 };

// Object type bits; an object's id is its type bits with its instance number in bits 8..23.
enum : uint32_t {
    kObjRelAxis = 0x01,
    kObjAbsAxis = 0x02,
    kObjAxis = 0x03,
    kObjPushButton = 0x04,
    kObjToggleButton = 0x08,
    kObjButton = 0x0C,
    kObjPov = 0x10,
    kObjAll = 0x00,
};
inline uint32_t ObjectInstanceOf(uint32_t id) { return (id >> 8) & 0xFFFF; }

struct ObjectInstance {
    uint32_t type = 0;    // the object's type bits and instance number (its id)
    uint32_t offset = 0;  // where its value lies in the device's state image
    std::string name;
};

// Cooperative levels.
enum : uint32_t {
    kCoopExclusive = 0x1,
    kCoopNonExclusive = 0x2,
    kCoopForeground = 0x4,
    kCoopBackground = 0x8,
};

// The axis range a device reports until told otherwise.
constexpr int32_t kDefaultRangeMin = 0;
constexpr int32_t kDefaultRangeMax = 65535;

}  // namespace input
