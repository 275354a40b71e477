/*
 * Holds the present state of one input device and tells the listening devices when it really
 * changes. The setters drop a value that already stands, store a new one and end in Changed. Keys
 * live in keys_ by scan code; the other objects have their values in values_, which runs parallel
 * to objects_, and RawValue hides that split from its callers. Key presses are also numbered from
 * 1 and kept in a ring, and HandOverPresses moves the limits up to which readers may see them.
 */
#include "host/input/device_source.h"

#include "host/input/input_device.h"
#include "host/input/scan_codes.h"

#include <algorithm>
#include <iterator>

namespace input {

namespace {

// Instances are numbered in the order sources are made; the kind and the number make the GUID.
uint32_t g_nextInstance = 1;

// Both words are stored low byte first whatever the host's byte order: a first word of 0x01020304
// gives the bytes 04 03 02 01.
Guid MakeGuid(uint32_t first, uint32_t second)
{
    Guid guid;
    for (int i = 0; i < 4; ++i) {
        guid.bytes[i] = uint8_t(first >> (8 * i));
        guid.bytes[4 + i] = uint8_t(second >> (8 * i));
    }
    static const uint8_t kTail[8] = {'b', 'r', 'o', 'n', 't', 'a', 'v', 'x'};
    std::copy(kTail, kTail + 8, guid.bytes + 8);
    return guid;
}

bool IsAxis(uint32_t type) { return (type & kObjAxis) != 0; }

}  // namespace

// Members are initialised in the order the class declares them, so objects_ must stay declared
// before values_ and pressCounts_, which take their sizes from it.
DeviceSource::DeviceSource(SourceKind kind, uint32_t devType, const std::string &name,
                           std::vector<SourceObject> objects)
    : kind_(kind), devType_(devType), name_(name), objects_(std::move(objects)), values_(objects_.size(), 0),
      pressCounts_(objects_.size(), 0)
{
    // Two sources with the same devType get different instance GUIDs but share the product GUID,
    // whose first word is 0.
    instance_ = MakeGuid(g_nextInstance++, devType_);
    product_ = MakeGuid(0, devType_);
    // The rest values here must match those in ReleaseAll. An axis rests at 0 or at the end of its
    // range nearest to it: a range of 10..20 rests at 10.
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].type == kObjPov)
            values_[i] = 0xFFFFFFFF;
        else if (objects_[i].type == kObjAbsAxis)
            values_[i] = std::clamp<int64_t>(0, objects_[i].rawMin, objects_[i].rawMax);
}

DeviceSource::~DeviceSource()
{
    // Devices hold their source; none can be listening when it goes.
}

std::vector<SourceObject> DeviceSource::KeyboardObjects()
{
    std::vector<SourceObject> objects;
    // Codes without a name get no object, so an object's index is not its scan code; the offset
    // is.
    for (int code = 1; code < 256; ++code)
        if (const char *const name = InputKeyName(uint8_t(code)))
            objects.push_back({kObjPushButton, uint32_t(code), name, 0, 0});
    return objects;
}

std::vector<SourceObject> DeviceSource::MouseObjects(int buttons)
{
    std::vector<SourceObject> objects = {
        {kObjRelAxis, kMouseX, "X-axis", 0, 0},
        {kObjRelAxis, kMouseY, "Y-axis", 0, 0},
        {kObjRelAxis, kMouseZ, "Wheel", 0, 0},
    };
    // A negative count simply adds no buttons.
    for (int i = 0; i < std::min<int>(buttons, kMouseButtonCount); ++i)
        objects.push_back({kObjPushButton, kMouseButtons + uint32_t(i), "Button " + std::to_string(i), 0, 0});
    return objects;
}

std::vector<SourceObject> DeviceSource::JoystickObjects(const std::vector<uint32_t> &axisOffsets, int buttons, int hats,
                                                        int32_t rawMin, int32_t rawMax)
{
    static const char *const kAxisNames[] = {"X Axis",     "Y Axis",     "Z Axis", "X Rotation",
                                             "Y Rotation", "Z Rotation", "Slider", "Slider"};
    std::vector<SourceObject> objects;
    // Unaligned offsets and those past the last slider are dropped without an error. The others
    // keep the caller's order, which is the order SetAxis counts in; offset 20 takes name 5, "Z
    // Rotation".
    for (const uint32_t offset : axisOffsets)
        if (offset <= kJoySlider1 && offset % 4 == 0)
            objects.push_back({kObjAbsAxis, offset, kAxisNames[offset / 4], rawMin, rawMax});
    for (int i = 0; i < std::min<int>(hats, 4); ++i)
        objects.push_back({kObjPov, kJoyPov0 + 4 * uint32_t(i), "Hat Switch", 0, 0});
    for (int i = 0; i < std::min<int>(buttons, kJoyButtonCount); ++i)
        objects.push_back({kObjPushButton, kJoyButtons + uint32_t(i), "Button " + std::to_string(i), 0, 0});
    return objects;
}

// Turns "the index-th object of this kind" into a position in objects_. For a mouse, button 1
// skips the three axes and button 0 and gives 4.
int DeviceSource::ObjectIndex(uint32_t typeMask, int index) const
{
    if (index < 0)
        return -1;
    int seen = 0;
    for (size_t i = 0; i < objects_.size(); ++i)
        if (objects_[i].type & typeMask) {
            if (seen == index)
                return int(i);
            ++seen;
        }
    return -1;
}

void DeviceSource::SetKey(uint8_t scanCode, bool down)
{
    if (kind_ != SourceKind::Keyboard)
        return;
    const uint8_t value = down ? 0x80 : 0;
    // A repeated "down" for a held key stops here, so key repeat neither counts as a press nor
    // wakes the devices.
    if (keys_[scanCode] == value)
        return;
    keys_[scanCode] = value;
    if (down) {
        pressedSinceRead_[scanCode] = true;
        ++presses_;
        ++keyPressCounts_[scanCode];
        // The number was raised just above, so the first press is number 1 in slot 1; press 65
        // overwrites it. KeyPressesAfter relies on the same number-to-slot rule.
        pressRing_[presses_ % kPressRingSize] = {scanCode, presses_};
    }
    Changed();
}

bool DeviceSource::ReadKeyDown(uint8_t scanCode)
{
    const bool down = keys_[scanCode] != 0 || pressedSinceRead_[scanCode];
    // Forgotten even if the line below then answers false, so a press held back for want of focus
    // does not turn up in a later read.
    pressedSinceRead_[scanCode] = false;
    return down && (!handedOver_ || handedFocused_);
}

void DeviceSource::HandOverPresses(bool focused)
{
    handedOver_ = true;
    handedFocused_ = focused;
    // Say presses 1 to 5 are met by a poll without focus: both limits become 5. If press 6 is then
    // met by a poll with focus, only this limit moves to 6, and KeyPressesAfter(0) gives press 6
    // alone.
    handedUpTo_ = presses_;
    if (!focused) {
        droppedUpTo_ = presses_;
        // A press over by now is never read as down once the focus is back.
        std::fill(std::begin(pressedSinceRead_), std::end(pressedSinceRead_), false);
    }
}

void DeviceSource::SetButton(int index, bool down)
{
    const int i = ObjectIndex(kObjButton, index);
    if (i < 0)
        return;
    const int64_t value = down ? 0x80 : 0;
    if (values_[size_t(i)] == value)
        return;
    values_[size_t(i)] = value;
    if (down)
        ++pressCounts_[size_t(i)];
    Changed();
}

uint32_t DeviceSource::PressCount(uint32_t offset) const
{
    if (!countPresses_)
        return 0;
    // Keys are counted by scan code, so those without an object are counted too.
    if (kind_ == SourceKind::Keyboard)
        return offset < 256 ? keyPressCounts_[offset] : 0;
    for (size_t i = 0; i < objects_.size(); ++i)
        if ((objects_[i].type & kObjButton) && objects_[i].offset == offset)
            return pressCounts_[i];
    return 0;
}

std::vector<DeviceSource::KeyPress> DeviceSource::KeyPressesAfter(uint32_t number) const
{
    std::vector<KeyPress> presses;
    // The ring holds presses presses_ - size + 1 .. presses_; older ones are gone.
    const uint32_t oldest = presses_ > kPressRingSize ? presses_ - uint32_t(kPressRingSize) + 1 : 1;
    // Presses dropped for want of focus stay hidden even from a reader that asks from an older
    // number.
    const uint32_t after = handedOver_ ? std::max(number, droppedUpTo_) : number;
    const uint32_t last = LastKeyPressNumber();
    // After 100 presses the ring goes back to 37, so asking after 90 gives 91 to 100 and asking
    // after 10 starts at 37. The test for 0 ends the loop if last is the highest 32-bit number,
    // where n wraps round.
    for (uint32_t n = std::max(oldest, after + 1); n <= last && n != 0; ++n)
        presses.push_back(pressRing_[n % kPressRingSize]);
    return presses;
}

void DeviceSource::SetAxis(int index, int32_t raw)
{
    // The index counts absolute and relative axes together; one that lands on the wrong sort is
    // ignored here and in AddMotion.
    const int i = ObjectIndex(kObjAxis, index);
    if (i < 0 || objects_[size_t(i)].type != kObjAbsAxis)
        return;
    // Clamped before the comparison, so with a top of 32767, a raw 40000 followed by 50000 is one
    // change, not two.
    const int64_t value = std::clamp<int64_t>(raw, objects_[size_t(i)].rawMin, objects_[size_t(i)].rawMax);
    if (values_[size_t(i)] == value)
        return;
    values_[size_t(i)] = value;
    Changed();
}

void DeviceSource::AddMotion(int index, int32_t delta)
{
    const int i = ObjectIndex(kObjAxis, index);
    if (i < 0 || objects_[size_t(i)].type != kObjRelAxis || delta == 0)
        return;
    // The sum is never reset. Each device subtracts the total it last saw, so several devices on
    // one mouse each get the whole motion.
    values_[size_t(i)] += delta;
    Changed();
}

void DeviceSource::SetPov(int index, uint32_t value)
{
    const int i = ObjectIndex(kObjPov, index);
    // The value is widened without a sign, so a centred hat is stored as 4294967295, not -1, here
    // as in the constructor.
    if (i < 0 || values_[size_t(i)] == int64_t(value))
        return;
    values_[size_t(i)] = value;
    Changed();
}

void DeviceSource::ReleaseAll()
{
    // Changes are gathered first so that the listeners are told once, after everything is at rest,
    // and not at all if nothing moved.
    bool changed = false;
    for (uint8_t &key : keys_) {
        changed |= key != 0;
        key = 0;
    }
    for (size_t i = 0; i < objects_.size(); ++i) {
        // Relative axes keep their sum: putting it back to 0 would reach the devices as a sudden
        // jump the other way.
        int64_t rest = values_[i];
        if (objects_[i].type & kObjButton)
            rest = 0;
        else if (objects_[i].type == kObjAbsAxis)
            rest = std::clamp<int64_t>(0, objects_[i].rawMin, objects_[i].rawMax);
        else if (objects_[i].type == kObjPov)
            rest = 0xFFFFFFFF;
        changed |= values_[i] != rest;
        values_[i] = rest;
    }
    if (changed)
        Changed();
}

int64_t DeviceSource::RawValue(size_t objectIndex) const
{
    if (objectIndex >= objects_.size())
        return 0;
    // SetKey writes keys_ and not values_, so a key's value has to be fetched from there.
    if (kind_ == SourceKind::Keyboard && IsAxis(objects_[objectIndex].type) == false &&
        objects_[objectIndex].offset < 256)
        return keys_[objects_[objectIndex].offset];
    return values_[objectIndex];
}

void DeviceSource::AddListener(Device *device)
{
    // A device is listed once however often it registers, and so is told once per change.
    if (std::find(listeners_.begin(), listeners_.end(), device) == listeners_.end())
        listeners_.push_back(device);
}

void DeviceSource::RemoveListener(Device *device)
{
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), device), listeners_.end());
}

void DeviceSource::Changed()
{
    // A copy: a device told of the change may stop listening (or start) while being told.
    const std::vector<Device *> listeners = listeners_;
    // A device removed during the round may already be freed, so its pointer is looked up in the
    // live list before it is used. One added during the round first hears of the next change.
    for (Device *const device : listeners)
        if (std::find(listeners_.begin(), listeners_.end(), device) != listeners_.end())
            device->SourceChanged();
}

}  // namespace input
