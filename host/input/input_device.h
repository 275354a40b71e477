// One opened input device in the shape of a DirectInput 8 device: a data format chosen once,
// a cooperative level, its objects enumerated and its axes given a range, acquired and read
// into a state image. Instead of signalling a Windows event, a device calls its notification
// on the main thread whenever its source changes while it is acquired.
#pragma once

#include "host/input/input_types.h"

#include <functional>
#include <memory>
#include <vector>

namespace input {

class DeviceSource;

class Device {
public:
    Device(const Device &) = delete;
    Device &operator=(const Device &) = delete;

    // Only the format of the device's own kind is accepted; not while acquired.
    Result SetDataFormat(DataFormat format);
    Result SetCooperativeLevel(const void *window, uint32_t flags);
    // Calls back for each object whose type bits meet the filter (kObjAll: every object) in
    // the device's order; a false return ends the enumeration.
    Result EnumObjects(const std::function<bool(const ObjectInstance &)> &callback, uint32_t typeFilter);
    // The range an absolute axis reports (by object id); kPropNoEffect for a relative axis.
    Result SetRange(uint32_t objectId, int32_t min, int32_t max);
    Result GetRange(uint32_t objectId, int32_t &min, int32_t &max) const;
    Result Acquire();
    Result Unacquire();
    Result Poll();
    // Fills the image of the data format (size must match it).
    Result GetDeviceState(uint32_t size, void *data);
    // Not while acquired; an empty function removes the notification.
    Result SetEventNotification(std::function<void()> notify);
    void GetDeviceInfo(DeviceInstance &info) const;
    // How often the key or button at this offset of the device's image went down since the
    // device's source was made (DeviceSource::PressCount): a press that began and ended between
    // two reads of the image still moves it.
    uint32_t GetPressCount(uint32_t offset) const;
    // Unacquires and frees the device.
    void Release();

    bool IsAcquired() const { return acquired_; }
    // The source tells of a change.
    void SourceChanged();

private:
    friend class System;
    explicit Device(std::shared_ptr<DeviceSource> source);
    ~Device();
    int ObjectById(uint32_t id) const;
    DataFormat OwnFormat() const;

    std::shared_ptr<DeviceSource> source_;
    DataFormat format_ = DataFormat::None;
    uint32_t cooperative_ = 0;
    bool acquired_ = false;
    std::function<void()> notify_;
    std::vector<int32_t> rangeMin_, rangeMax_;  // per object
    std::vector<int64_t> motionSeen_;           // relative axes: the source position last reported
};

}  // namespace input
