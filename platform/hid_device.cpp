/*
 * Lists the attached input devices by type and keeps a readable copy of the state of one opened
 * device. The manager sorts the records into three lists once, in its constructor; Create takes a
 * record from them, and Initialise turns it into an acquired device with numbered axes and
 * buttons. From then on Poll copies the device's state into the byte image of its type, and the
 * axis and button queries read that image, so their answers are as old as the last Poll. Press
 * counts come straight from the device instead. Stop takes the notification away before it
 * releases the device.
 */
#include "platform/hid_device.h"

#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"
#include "host/input/input_device.h"
#include "host/input/input_system.h"
#include "host/os/window.h"

#include <cstring>

namespace {

// The kind of device stands in the low byte, so the higher bits are masked off before the
// comparison. Screen pointers count as mice and gamepads as joysticks; -1 marks a device that goes
// into no list.
int32_t TypeOfDevice(uint32_t devType)
{
    switch (devType & 0xFF) {
    case input::kDevTypeMouse:
    case input::kDevTypeScreenPointer:
        return HID_MOUSE;
    case input::kDevTypeKeyboard:
        return HID_KEYBOARD;
    case input::kDevTypeJoystick:
    case input::kDevTypeGamepad:
        return HID_JOYSTICK;
    default:
        return -1;
    }
}

// Null when there is no main window or it has no host window; SetCooperativeLevel is then given
// that null.
const void *MainWindowHandle()
{
    IShellWindow *const window = GetMainWindow();
    os::Window *const host = window ? window->GetHostWindow() : nullptr;
    return host ? host->NativeHandle() : nullptr;
}

}  // namespace

CHIDDeviceManager::CHIDDeviceManager(void *instance) : m_instance(instance)
{
    if (input::Failed(input::System::Create(instance, input::kVersion, &m_system))) {
        m_system = nullptr;
        return;
    }
    // Records are gathered here first and sorted into the lists only once the enumeration has
    // succeeded, so a failure partway leaves all three lists empty rather than half filled.
    std::vector<HIDDeviceRecord> records;
    const input::Result result = m_system->EnumDevices(
        input::kDevClassAll,
        [&records](const input::DeviceInstance &device) {
            const int32_t type = TypeOfDevice(device.devType);
            if (type >= 0)
                records.push_back(
                    {type, device.instance, device.instanceName.c_str(), device.product, device.productName.c_str()});
            return true;
        },
        input::kEnumAttachedOnly);
    if (input::Failed(result))
        return;
    for (HIDDeviceRecord &record : records) {
        std::vector<HIDDeviceRecord> &list = record.type == HID_KEYBOARD ? m_keyboards
                                             : record.type == HID_MOUSE  ? m_mice
                                                                         : m_joysticks;
        list.push_back(std::move(record));
    }
}

CHIDDeviceManager::~CHIDDeviceManager()
{
    m_keyboards.clear();
    m_mice.clear();
    m_joysticks.clear();
    if (m_system)
        m_system->Release();
}

const std::vector<HIDDeviceRecord> *CHIDDeviceManager::ListOf(int32_t type) const
{
    switch (type) {
    case HID_JOYSTICK:
        return &m_joysticks;
    case HID_KEYBOARD:
        return &m_keyboards;
    case HID_MOUSE:
        return &m_mice;
    default:
        return nullptr;
    }
}

int32_t CHIDDeviceManager::GetDeviceCount(int32_t type) const
{
    const auto *const list = ListOf(type);
    return list ? int32_t(list->size()) : 0;
}

// The pointer leads into the manager's own list. The lists are not changed after the constructor,
// so it stays good for as long as the manager lives.
const HIDDeviceRecord *CHIDDeviceManager::GetDeviceRecord(int32_t type, int32_t index) const
{
    const auto *const list = ListOf(type);
    if (!list || index < 0 || size_t(index) >= list->size())
        return nullptr;
    return &(*list)[size_t(index)];
}

// Alias slots start at -1, not 0, because 0 is a real index: GetAxis(-1) gives 0 and IsDownByAlias
// gives false, so an alias nobody set reads as idle instead of as the first axis or button.
CHIDDevice::CHIDDevice()
{
    for (int i = 0; i < 256; ++i)
        m_axisAliases[i] = m_buttonAliases[i] = -1;
}

CHIDDevice::~CHIDDevice() { Stop(); }

// Refuses while a device is open, so the one held is not lost; after Stop or a failed attempt
// m_device is null again and Create may be called anew.
bool CHIDDevice::Create(CHIDDeviceManager *manager, int32_t type, int32_t index)
{
    if (!manager || m_device)
        return false;
    const HIDDeviceRecord *const record = manager->GetDeviceRecord(type, index);
    if (!record)
        return false;
    m_manager = manager;
    return Initialise(*record);
}

// Each setup step runs only if the one before it succeeded, and a failure undoes everything. The
// type is stored first because the data format, the button offsets and the choice of image all
// depend on it.
bool CHIDDevice::Initialise(const HIDDeviceRecord &record)
{
    m_type = record.type;
    m_record = record;
    input::System *const system = m_manager->GetSystem();
    if (!system || input::Failed(system->CreateDevice(record.instanceGuid, &m_device))) {
        m_device = nullptr;
        return false;
    }
    const input::DataFormat format = m_type == HID_JOYSTICK   ? input::DataFormat::Joystick2
                                     : m_type == HID_KEYBOARD ? input::DataFormat::Keyboard
                                                              : input::DataFormat::Mouse2;
    bool ok = input::Succeeded(m_device->SetDataFormat(format));
    ok = ok && input::Succeeded(m_device->SetCooperativeLevel(MainWindowHandle(),
                                                              input::kCoopNonExclusive | input::kCoopBackground));
    ok = ok && input::Succeeded(m_device->EnumObjects(
                   [this](const input::ObjectInstance &object) {
                       if (object.type & input::kObjAxis) {
                           m_device->SetRange(object.type, -1000, 1000);
                           // An axis at the X rotation position is read from the Z rotation
                           // position, as the pads of old reported their second stick.
                           const uint32_t offset = object.offset == input::kJoyRx ? input::kJoyRz : object.offset;
                           const bool relative = (object.type & input::kObjAxis) == input::kObjRelAxis;
                           m_axes.push_back({object.name.c_str(), offset, relative});
                       } else if (object.type & input::kObjButton) {
                           // Joystick and mouse buttons are numbered in the order they are
                           // enumerated, not by their own offset: the third one found gets index 2
                           // and the state byte at kJoyButtons + 2 or kMouseButtons + 2. Keys keep
                           // the offset they report.
                           uint32_t offset = object.offset;
                           if (m_type == HID_JOYSTICK)
                               offset = input::kJoyButtons + uint32_t(m_buttons.size());
                           else if (m_type == HID_MOUSE)
                               offset = input::kMouseButtons + uint32_t(m_buttons.size());
                           m_buttons.push_back({object.name.c_str(), offset});
                       }
                       return true;
                   },
                   input::kObjAxis | input::kObjButton));
    // The enumeration may have filled part of the lists before the failure, so they are emptied as
    // well, and the null m_device makes IsOpen report false.
    if (!ok) {
        m_axes.clear();
        m_buttons.clear();
        m_device->Release();
        m_device = nullptr;
        return false;
    }
    std::memset(m_joystickState, 0, sizeof m_joystickState);
    std::memset(m_mouseState, 0, sizeof m_mouseState);
    std::memset(m_keyboardState, 0, sizeof m_keyboardState);
    // The callback holds a bare this, so it must be taken back before the object goes; m_notified
    // tells Stop to do that. It is installed after the images are zeroed, so that no early read is
    // wiped out.
    if (m_type != HID_JOYSTICK) {
        m_notified = true;
        m_device->SetEventNotification([this] { Poll(); });
    }
    m_device->Acquire();
    return true;
}

const uint8_t *CHIDDevice::GetStateImage() const
{
    return m_type == HID_JOYSTICK ? m_joystickState : m_type == HID_KEYBOARD ? m_keyboardState : m_mouseState;
}

uint32_t CHIDDevice::GetStateImageSize() const
{
    return m_type == HID_JOYSTICK   ? input::kJoystickStateSize
           : m_type == HID_KEYBOARD ? input::kKeyboardStateSize
                                    : input::kMouseStateSize;
}

// A failed read leaves zeroes rather than the old bytes, so a key held when the device was lost
// does not stay down. Failed reads count in m_reads too.
void CHIDDevice::Poll()
{
    if (!m_device)
        return;
    m_device->Poll();
    uint8_t *const image = const_cast<uint8_t *>(GetStateImage());
    if (input::Failed(m_device->GetDeviceState(GetStateImageSize(), image)))
        std::memset(image, 0, GetStateImageSize());
    ++m_reads;
}

// Puts the value together from four bytes, lowest first, so the offset needs no alignment: 18 FC
// FF FF in hex gives -1000. An offset with fewer than four bytes left in the image reads as 0.
int32_t CHIDDevice::ReadInt32(uint32_t offset) const
{
    if (offset > GetStateImageSize() - 4)
        return 0;
    const uint8_t *const p = GetStateImage() + offset;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

float CHIDDevice::GetAxis(int32_t index) const
{
    if (index < 0 || index >= GetAxisCount() || m_type == HID_KEYBOARD)
        return 0.0f;
    // Initialise asked for a range of -1000 to 1000, so the factor brings a full deflection to
    // 1.0: a raw 150 gives 0.15, while a raw 80 gives 0.08 and falls into the dead zone.
    const float value = float(ReadInt32(m_axes[size_t(index)].stateOffset)) * 0.001f;
    return value > -0.1f && value < 0.1f ? 0.0f : value;
}

// A keyboard code indexes the image directly, while any other device goes through the button list
// to find its byte. In both cases bit 0x80 of the byte means down.
bool CHIDDevice::IsDown(uint32_t code) const
{
    const uint32_t index = code & 0xFFFF;
    if (m_type == HID_KEYBOARD)
        return index < input::kKeyboardStateSize && (m_keyboardState[index] & 0x80) != 0;
    if (index >= uint32_t(GetButtonCount()))
        return false;
    const uint32_t offset = m_buttons[index].stateOffset;
    return offset < GetStateImageSize() && (GetStateImage()[offset] & 0x80) != 0;
}

// Uses the same mapping from code to offset as IsDown, so both answer for the same key or button,
// but asks the device itself and therefore needs it open.
uint32_t CHIDDevice::GetPressCount(uint32_t code) const
{
    if (!m_device)
        return 0;
    const uint32_t index = code & 0xFFFF;
    if (m_type == HID_KEYBOARD)
        return index < input::kKeyboardStateSize ? m_device->GetPressCount(index) : 0;
    if (index >= uint32_t(GetButtonCount()))
        return 0;
    return m_device->GetPressCount(m_buttons[index].stateOffset);
}

bool CHIDDevice::IsRelativeAxis(int32_t index) const
{
    return index >= 0 && index < GetAxisCount() && m_axes[size_t(index)].relative;
}

// The sign is tested before the cast, since -1 would otherwise turn into code 0xFFFF after
// IsDown's mask.
bool CHIDDevice::IsDownByAlias(uint8_t alias) const
{
    const int32_t index = m_buttonAliases[alias];
    return index >= 0 && IsDown(uint32_t(index));
}

void CHIDDevice::SetAcquired(bool acquired)
{
    if (!m_device)
        return;
    if (acquired)
        m_device->Acquire();
    else
        m_device->Unacquire();
}

// May be called again, or on a device that was never opened: each step checks for the device
// first. The aliases are kept, so they hold for a device opened later with the same object.
void CHIDDevice::Stop()
{
    if (m_device)
        m_device->Unacquire();
    if (m_device && m_notified)
        m_device->SetEventNotification(nullptr);
    m_notified = false;
    m_axes.clear();
    m_buttons.clear();
    if (m_device) {
        m_device->Unacquire();
        m_device->Release();
        m_device = nullptr;
    }
}
