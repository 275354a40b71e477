// The game's input devices: the device manager lists the attached keyboards, mice and joysticks
// of the input system (host/input), and a device opens one of them, describes its axes and
// buttons and keeps a copy of its state that the input manager reads every logic tick.
//
// A keyboard or mouse keeps its copy current by itself: the input system calls it on the main
// thread whenever the device changes (an SDL event taken by the event pump, a scripted event),
// and it reads the device's state into its image then. That takes the place of a reader thread
// woken by an event: the image changes only between two reads of the main thread, and so every
// read sees whole values. A joystick is read by the input manager's poll.
#pragma once

#include "host/input/input_types.h"
#include "platform/aw_string.h"

#include <cstdint>
#include <vector>

namespace input {
class Device;
class System;
}  // namespace input

enum HIDDeviceType : int32_t { HID_JOYSTICK = 0, HID_KEYBOARD = 1, HID_MOUSE = 2 };

struct HIDDeviceRecord {
    int32_t type = HID_JOYSTICK;
    input::Guid instanceGuid;
    CAWString instanceName;
    input::Guid productGuid;
    CAWString productName;
};

class CHIDDeviceManager {
public:
    // Creates the input system and lists its attached devices by type; with no system every
    // list stays empty.
    explicit CHIDDeviceManager(void *instance);
    virtual ~CHIDDeviceManager();
    CHIDDeviceManager(const CHIDDeviceManager &) = delete;
    CHIDDeviceManager &operator=(const CHIDDeviceManager &) = delete;

    int32_t GetDeviceCount(int32_t type) const;
    // The record of that type and index; null outside the list.
    const HIDDeviceRecord *GetDeviceRecord(int32_t type, int32_t index) const;
    input::System *GetSystem() const { return m_system; }

private:
    const std::vector<HIDDeviceRecord> *ListOf(int32_t type) const;

    input::System *m_system = nullptr;
    std::vector<HIDDeviceRecord> m_keyboards;
    std::vector<HIDDeviceRecord> m_mice;
    std::vector<HIDDeviceRecord> m_joysticks;
    void *m_instance = nullptr;
};

class CHIDDevice {
public:
    struct Axis {
        CAWString name;
        uint32_t stateOffset = 0;
        bool relative = false;
    };
    struct Button {
        CAWString name;
        uint32_t stateOffset = 0;
    };

    CHIDDevice();
    virtual ~CHIDDevice();
    CHIDDevice(const CHIDDevice &) = delete;
    CHIDDevice &operator=(const CHIDDevice &) = delete;

    // Opens record index of the type's list; false for another type, an index outside the list
    // or a device that cannot be set up.
    bool Create(CHIDDeviceManager *manager, int32_t type, int32_t index);
    // Reads the device's state into the image of its type; a failed read zeroes the image.
    void Poll();

    int32_t GetAxisCount() const { return int32_t(m_axes.size()); }
    int32_t GetButtonCount() const { return int32_t(m_buttons.size()); }
    // -1.0..1.0; values strictly between -0.1 and 0.1 read as 0. 0 for a keyboard and for an
    // index outside the list.
    float GetAxis(int32_t index) const;
    // The low 16 bits of the code: a scan code 0..255 for a keyboard (above: never down), a
    // button index for a joystick or a mouse.
    bool IsDown(uint32_t code) const;
    // How often the key or button of the code (as for IsDown) went down since the device was
    // made: a reader keeping the last count it saw learns of a press that began and ended
    // between two of its reads. 0 for a code the device has no key or button for.
    uint32_t GetPressCount(uint32_t code) const;
    bool IsRelativeAxis(int32_t index) const;
    void SetAxisAlias(int32_t index, uint8_t alias) { m_axisAliases[alias] = index; }
    void SetButtonAlias(int32_t index, uint8_t alias) { m_buttonAliases[alias] = index; }
    float GetAxisByAlias(uint8_t alias) const { return GetAxis(m_axisAliases[alias]); }
    bool IsDownByAlias(uint8_t alias) const;
    void SetAcquired(bool acquired);
    // Ends the notifications and releases the device; the destructor stops it too.
    void Stop();

    int32_t GetType() const { return m_type; }
    bool IsOpen() const { return m_device != nullptr; }
    const std::vector<Axis> &GetAxes() const { return m_axes; }
    const std::vector<Button> &GetButtons() const { return m_buttons; }
    const uint8_t *GetStateImage() const;
    uint32_t GetStateImageSize() const;
    // How often the image was read (tests see the notifications through it).
    uint32_t GetReadCount() const { return m_reads; }

private:
    bool Initialise(const HIDDeviceRecord &record);
    int32_t ReadInt32(uint32_t offset) const;

    input::Device *m_device = nullptr;
    bool m_notified = false;  // stands for the reader thread: set while notifications arrive
    uint8_t m_joystickState[input::kJoystickStateSize] = {};
    uint8_t m_mouseState[input::kMouseStateSize] = {};
    uint8_t m_keyboardState[input::kKeyboardStateSize] = {};
    CHIDDeviceManager *m_manager = nullptr;
    int32_t m_type = HID_JOYSTICK;
    HIDDeviceRecord m_record;
    std::vector<Axis> m_axes;
    std::vector<Button> m_buttons;
    int32_t m_axisAliases[256];
    int32_t m_buttonAliases[256];
    uint32_t m_reads = 0;
};
