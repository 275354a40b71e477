// The live state of one attached input device, as its backend (SDL's events, a script, a test)
// keeps it: keys, buttons, raw axis values, hats and mouse motion. Devices opened on it copy
// from it into their state images; after every change the source tells those that asked for
// notification. Everything here runs on the main thread: SDL delivers its events there.
#pragma once

#include "host/input/input_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace input {

class Device;

enum class SourceKind { Keyboard, Mouse, Joystick };

// One axis, button or hat. Axes carry the range of their raw values; the device scales them to
// the range its owner set.
struct SourceObject {
    uint32_t type = kObjPushButton;  // kObjAbsAxis, kObjRelAxis, kObjPushButton or kObjPov
    uint32_t offset = 0;             // in the image of the kind's data format
    std::string name;
    int32_t rawMin = -32768;
    int32_t rawMax = 32767;
};

class DeviceSource {
public:
    // The objects of a keyboard are its keys (offset = scan code); a joystick's axes sit at the
    // joystick image's axis offsets, its buttons at 48 + n, its hats at 32 + 4n; a mouse's axes
    // at 0, 4, 8 and its buttons at 12 + n. devType is the full type word (low byte as in
    // input_types.h).
    DeviceSource(SourceKind kind, uint32_t devType, const std::string &name, std::vector<SourceObject> objects);
    ~DeviceSource();
    DeviceSource(const DeviceSource &) = delete;
    DeviceSource &operator=(const DeviceSource &) = delete;

    // A keyboard with every named key; a mouse with three relative axes and the given buttons;
    // a game pad with the given absolute axes (joystick image offsets) and buttons.
    static std::vector<SourceObject> KeyboardObjects();
    static std::vector<SourceObject> MouseObjects(int buttons);
    static std::vector<SourceObject> JoystickObjects(const std::vector<uint32_t> &axisOffsets, int buttons, int hats,
                                                     int32_t rawMin, int32_t rawMax);

    SourceKind Kind() const { return kind_; }
    uint32_t DevType() const { return devType_; }
    const Guid &InstanceGuid() const { return instance_; }
    const Guid &ProductGuid() const { return product_; }
    const std::string &Name() const { return name_; }
    const std::vector<SourceObject> &Objects() const { return objects_; }

    // Changes; each one tells the devices. Indices count the objects of that kind in order;
    // out-of-range indices, and keys of another kind of source, are ignored.
    void SetKey(uint8_t scanCode, bool down);
    void SetButton(int index, bool down);
    void SetAxis(int index, int32_t raw);      // absolute axes: clamped to the raw range
    void AddMotion(int index, int32_t delta);  // relative axes
    void SetPov(int index, uint32_t value);
    void ReleaseAll();  // every key and button up, axes at rest (the window lost its input)

    bool IsKeyDown(uint8_t scanCode) const { return keys_[scanCode] != 0; }
    // Whether the key is held now or went down since the last such read of it: a press let go
    // before anyone looked still reads as down, once. Reads through here forget the press; the
    // devices' state images see only the held keys. While the presses are held back (below), no
    // key reads as down.
    bool ReadKeyDown(uint8_t scanCode);
    const uint8_t *Keys() const { return keys_; }  // 256 bytes, 0x80 for a key held
    // How often the key or button at this offset of the kind's image (a keyboard's scan code, a
    // pad's 48 + n, a mouse's 12 + n) went down since the source was made; 0 for anything else.
    // A reader that keeps the last count it saw knows of every press since, however short.
    uint32_t PressCount(uint32_t offset) const;
    // Without counting, PressCount stays 0: readers see only what stands at each read (a
    // source whose changes come on the reader's own ticks, as a script's do).
    void SetPressCounting(bool counting) { countPresses_ = counting; }
    // The last presses of keys, oldest first: each scan code with its press number. The ring
    // keeps the last kPressRingSize; KeyPressesAfter answers those numbered above the given one.
    static constexpr size_t kPressRingSize = 64;
    struct KeyPress {
        uint8_t scanCode = 0;
        uint32_t number = 0;
    };
    std::vector<KeyPress> KeyPressesAfter(uint32_t number) const;
    uint32_t LastKeyPressNumber() const { return handedOver_ ? handedUpTo_ : presses_; }
    // The game's poll hands the presses over to those who read the keys themselves (ReadKeyDown,
    // KeyPressesAfter, LastKeyPressNumber: the high-score table's initials) as it finds the
    // window's keyboard focus, the same focus that decides its actions. Once it has, they see
    // only the presses made up to the last poll, none made up to a poll that found no focus
    // (nobody's, also once the focus is back), and no key down while the last poll found none.
    // A source never handed over shows everything as it comes.
    void HandOverPresses(bool focused);
    // While set, every read of the state fails as a lost device's would.
    void SetReadFailure(bool failing) { failing_ = failing; }
    bool IsReadFailing() const { return failing_; }
    // A detached source is gone: its devices read nothing any more.
    void MarkDetached() { attached_ = false; }
    bool IsAttached() const { return attached_; }

    // The raw value of the object with this index in Objects(): axes' positions (relative axes:
    // the motion summed since the source was made), 0x80 or 0 for keys and buttons, hats' values.
    int64_t RawValue(size_t objectIndex) const;

    // Devices opened on the source register here to be told of changes.
    void AddListener(Device *device);
    void RemoveListener(Device *device);
    size_t ListenerCount() const { return listeners_.size(); }

private:
    void Changed();
    int ObjectIndex(uint32_t typeMask, int index) const;

    SourceKind kind_;
    uint32_t devType_;
    Guid instance_;
    Guid product_;
    std::string name_;
    std::vector<SourceObject> objects_;
    std::vector<int64_t> values_;  // one per object
    uint8_t keys_[256] = {};
    bool pressedSinceRead_[256] = {};
    uint32_t presses_ = 0;
    uint32_t keyPressCounts_[256] = {};
    std::vector<uint32_t> pressCounts_;  // one per object (buttons)
    KeyPress pressRing_[kPressRingSize];
    bool handedOver_ = false;
    bool handedFocused_ = false;
    uint32_t handedUpTo_ = 0;   // the last press the readers may see
    uint32_t droppedUpTo_ = 0;  // the last press made up to a poll without the focus
    bool failing_ = false;
    bool countPresses_ = true;
    bool attached_ = true;
    std::vector<Device *> listeners_;
};

}  // namespace input
