/*
 * Turns the live state of a source into the byte image a game reads. A data format must be set
 * before Acquire succeeds, and GetDeviceState works only while the device is acquired. The ranges
 * and motionSeen_ have one entry per source object, under the same index that object ids carry
 * above their low byte. A change in the source only triggers the notification; the reader then
 * fetches the state itself.
 */
#include "host/input/input_device.h"

#include "host/input/device_source.h"

#include <algorithm>
#include <cstring>

namespace input {

namespace {

// Writes byte by byte, low byte first, so neither the image's alignment nor the host's byte order
// matters. The caller must make sure that four bytes fit at the offset.
void Put32(uint8_t *image, uint32_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        image[offset + uint32_t(i)] = uint8_t(value >> (8 * i));
}

// The raw value moved into the device's range, rounded to the nearest step.
int32_t Scale(int64_t raw, int32_t rawMin, int32_t rawMax, int32_t min, int32_t max)
{
    // An empty or reversed raw range would make the span zero or negative; this keeps the division
    // below valid.
    if (rawMax <= rawMin)
        return min;
    // The span of a full 32-bit range does not fit in 32 bits, hence the wider type.
    const int64_t span = int64_t(rawMax) - rawMin;
    const int64_t numerator = (std::clamp<int64_t>(raw, rawMin, rawMax) - rawMin) * (int64_t(max) - min);
    // Division cuts towards zero, so half a span with the numerator's sign is added first. Raw 1
    // in 0..3 scaled to 0..5 gives (5 + 1) / 3 = 2, where 5 / 3 alone would give 1.
    const int64_t half = numerator >= 0 ? span / 2 : -(span / 2);
    return int32_t(min + (numerator + half) / span);
}

uint32_t ImageSize(DataFormat format)
{
    switch (format) {
    case DataFormat::Joystick2:
        return kJoystickStateSize;
    case DataFormat::Keyboard:
        return kKeyboardStateSize;
    case DataFormat::Mouse2:
        return kMouseStateSize;
    default:
        return 0;
    }
}

}  // namespace

Device::Device(std::shared_ptr<DeviceSource> source) : source_(std::move(source))
{
    // The source's object list does not change once it is made, so these arrays fit it for the
    // device's whole life.
    const size_t count = source_->Objects().size();
    rangeMin_.assign(count, kDefaultRangeMin);
    rangeMax_.assign(count, kDefaultRangeMax);
    motionSeen_.assign(count, 0);
}

// The source keeps a bare pointer to its listeners and may outlive this device, so the pointer has
// to go first. Removing a device that never registered does nothing.
Device::~Device() { source_->RemoveListener(this); }

DataFormat Device::OwnFormat() const
{
    switch (source_->Kind()) {
    case SourceKind::Keyboard:
        return DataFormat::Keyboard;
    case SourceKind::Mouse:
        return DataFormat::Mouse2;
    default:
        return DataFormat::Joystick2;
    }
}

int Device::ObjectById(uint32_t id) const
{
    const uint32_t index = ObjectInstanceOf(id);
    const auto &objects = source_->Objects();
    // The type bits in the id must share at least one bit with the object at that index, so an id
    // with an empty low byte is refused.
    if (index >= objects.size() || (objects[index].type & id & 0xFF) == 0)
        return -1;
    return int(index);
}

Result Device::SetDataFormat(DataFormat format)
{
    if (acquired_)
        return kErrAcquired;
    if (format != OwnFormat())
        return kErrInvalidParam;
    format_ = format;
    return kOk;
}

Result Device::SetCooperativeLevel(const void *, uint32_t flags)
{
    const bool exclusive = flags & kCoopExclusive, shared = flags & kCoopNonExclusive;
    const bool foreground = flags & kCoopForeground, background = flags & kCoopBackground;
    // Exactly one flag of each pair must be set. As bools the two are equal when both or neither
    // are given.
    if (exclusive == shared || foreground == background)
        return kErrInvalidParam;
    cooperative_ = flags;
    return kOk;
}

Result Device::EnumObjects(const std::function<bool(const ObjectInstance &)> &callback, uint32_t typeFilter)
{
    if (!callback)
        return kErrInvalidParam;
    const auto &objects = source_->Objects();
    for (size_t i = 0; i < objects.size(); ++i) {
        if (typeFilter != kObjAll && !(objects[i].type & typeFilter))
            continue;
        // The index sits above the type byte, so object 4 gets its type bits plus 0x400.
        // ObjectById takes such an id apart again.
        const ObjectInstance object{objects[i].type | uint32_t(i) << 8, objects[i].offset, objects[i].name};
        if (!callback(object))
            break;
    }
    return kOk;
}

Result Device::SetRange(uint32_t objectId, int32_t min, int32_t max)
{
    const int i = ObjectById(objectId);
    if (i < 0 || min >= max)
        return kErrInvalidParam;
    const uint32_t type = source_->Objects()[size_t(i)].type;
    // The limits were checked above, so a relative axis given min >= max gets the error and not
    // this answer.
    if (type == kObjRelAxis)
        return kPropNoEffect;
    if (type != kObjAbsAxis)
        return kErrInvalidParam;
    rangeMin_[size_t(i)] = min;
    rangeMax_[size_t(i)] = max;
    return kOk;
}

Result Device::GetRange(uint32_t objectId, int32_t &min, int32_t &max) const
{
    const int i = ObjectById(objectId);
    if (i < 0 || source_->Objects()[size_t(i)].type != kObjAbsAxis)
        return kErrInvalidParam;
    min = rangeMin_[size_t(i)];
    max = rangeMax_[size_t(i)];
    return kOk;
}

Result Device::Acquire()
{
    if (format_ == DataFormat::None)
        return kErrNoFormat;
    if (!source_->IsAttached())
        return kErrInputLost;
    // Returning before the loop below matters: a second Acquire must not move the motion baseline,
    // or motion not yet read would be lost.
    if (acquired_)
        return kFalse;
    acquired_ = true;
    // Motion from before the device was acquired is not reported.
    for (size_t i = 0; i < motionSeen_.size(); ++i)
        motionSeen_[i] = source_->RawValue(i);
    return kOk;
}

Result Device::Unacquire()
{
    if (!acquired_)
        return kFalse;
    acquired_ = false;
    return kOk;
}

// Fetches nothing, as the source is kept up to date by its own setters; it only reports whether
// the device is still usable.
Result Device::Poll()
{
    if (!acquired_)
        return kErrNotAcquired;
    if (!source_->IsAttached())
        return kErrInputLost;
    return kOk;
}

Result Device::GetDeviceState(uint32_t size, void *data)
{
    // The size must match exactly. This and the two checks below leave the caller's buffer
    // untouched.
    if (!data || format_ == DataFormat::None || size != ImageSize(format_))
        return kErrInvalidParam;
    if (!acquired_)
        return kErrNotAcquired;
    // The device stays acquired and motionSeen_ stays put, so motion made while reads were failing
    // is reported by the next one that succeeds.
    if (!source_->IsAttached() || source_->IsReadFailing())
        return kErrInputLost;
    uint8_t *const image = static_cast<uint8_t *>(data);
    std::memset(image, 0, size);
    // A zeroed hat would read as pointing north, so all four start centred, including those the
    // device does not have.
    if (format_ == DataFormat::Joystick2)
        for (int hat = 0; hat < 4; ++hat)
            Put32(image, kJoyPov0 + 4 * uint32_t(hat), 0xFFFFFFFF);
    if (format_ == DataFormat::Keyboard) {
        std::memcpy(image, source_->Keys(), kKeyboardStateSize);
        return kOk;
    }
    const auto &objects = source_->Objects();
    for (size_t i = 0; i < objects.size(); ++i) {
        const SourceObject &object = objects[i];
        const int64_t raw = source_->RawValue(i);
        // Buttons take one byte and everything else four, so each branch has its own bounds check;
        // an object that would not fit is left out.
        if (object.type & kObjButton) {
            if (object.offset < size)
                image[object.offset] = raw ? 0x80 : 0;
        } else if (object.offset + 4 <= size) {
            uint32_t value = uint32_t(raw);
            if (object.type == kObjAbsAxis) {
                value = uint32_t(Scale(raw, object.rawMin, object.rawMax, rangeMin_[i], rangeMax_[i]));
            } else if (object.type == kObjRelAxis) {
                // Reports the motion since the last read and moves the baseline. With 500 at
                // Acquire and 530 now, this read gives 30 and the next gives 0 if the mouse rests.
                value = uint32_t(int32_t(raw - motionSeen_[i]));
                motionSeen_[i] = raw;
            }
            Put32(image, object.offset, value);
        }
    }
    return kOk;
}

Result Device::SetEventNotification(std::function<void()> notify)
{
    if (acquired_)
        return kErrAcquired;
    notify_ = std::move(notify);
    // Replacing one function by another is fine, since the source does not list a device twice.
    if (notify_)
        source_->AddListener(this);
    else
        source_->RemoveListener(this);
    return kOk;
}

uint32_t Device::GetPressCount(uint32_t offset) const { return source_->PressCount(offset); }

void Device::GetDeviceInfo(DeviceInstance &info) const
{
    info.instance = source_->InstanceGuid();
    info.product = source_->ProductGuid();
    info.devType = source_->DevType();
    info.instanceName = source_->Name();
    info.productName = source_->Name();
}

void Device::Release()
{
    Unacquire();
    // The device must have been made with new, and no pointer to it may be used after this call.
    delete this;
}

void Device::SourceChanged()
{
    // Unacquire does not take the device off the source's list, so calls still arrive while it is
    // not acquired and are dropped here.
    if (acquired_ && notify_)
        notify_();
}

}  // namespace input
