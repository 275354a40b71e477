/*
 * Keeps the list of attached input sources and answers from it: backends add and remove sources,
 * System lists them and opens devices on them, and the key readers ask the first keyboard in the
 * list. Held-back changes go through one registered function. The list and that function are plain
 * globals without a lock, so calls from several threads must not overlap.
 */
#include "host/input/input_system.h"

#include "host/input/device_source.h"
#include "host/input/input_device.h"
#include "host/input/scan_codes.h"
#include "host/os/host_services.h"

#include <algorithm>

namespace input {

namespace {

std::vector<std::shared_ptr<DeviceSource>> g_sources;
ChangeRelease g_changeRelease;

// The first attached keyboard; null without one.
DeviceSource *FirstKeyboard()
{
    for (const auto &source : g_sources)
        if (source->Kind() == SourceKind::Keyboard)
            return source.get();
    return nullptr;
}

}  // namespace

// On failure the caller's pointer is null, unless it gave none. The object is on the heap and is
// the caller's until Release.
Result System::Create(void *, uint32_t version, System **system)
{
    if (!system)
        return kErrInvalidParam;
    *system = nullptr;
    if (version != kVersion)
        return kErrInvalidParam;
    *system = new System();
    return kOk;
}

Result System::EnumDevices(uint32_t devClass, const std::function<bool(const DeviceInstance &)> &callback, uint32_t)
{
    if (!callback || devClass != kDevClassAll)
        return kErrInvalidParam;
    // A copy: the callback may attach or detach sources.
    const auto sources = g_sources;
    // The copied pointers keep a source alive through the loop even if the callback detaches it. A
    // callback that ends the list early still gives kOk.
    for (const auto &source : sources) {
        DeviceInstance instance;
        instance.instance = source->InstanceGuid();
        instance.product = source->ProductGuid();
        instance.devType = source->DevType();
        instance.instanceName = source->Name();
        instance.productName = source->Name();
        if (!callback(instance))
            break;
    }
    return kOk;
}

Result System::CreateDevice(const Guid &instance, Device **device)
{
    if (!device)
        return kErrInvalidParam;
    *device = nullptr;
    for (const auto &source : g_sources)
        if (source->InstanceGuid() == instance) {
            *device = new Device(source);
            return kOk;
        }
    return kErrNotFound;
}

// The destructor is private, so this is how a System ends; the pointer must not be used
// afterwards.
void System::Release() { delete this; }

void InputAttachSource(std::shared_ptr<DeviceSource> source)
{
    // Compares pointers, so attaching a source twice leaves one entry and one detach is enough.
    if (source && std::find(g_sources.begin(), g_sources.end(), source) == g_sources.end())
        g_sources.push_back(std::move(source));
}

void InputDetachSource(const DeviceSource *source)
{
    for (auto it = g_sources.begin(); it != g_sources.end(); ++it)
        if (it->get() == source) {
            (*it)->MarkDetached();
            // The erase may drop the last reference, so the source is marked first. It also spoils
            // the iterator, so the loop ends here.
            g_sources.erase(it);
            return;
        }
}

std::vector<std::shared_ptr<DeviceSource>> InputAttachedSources() { return g_sources; }

bool InputHasKeyboardFocus(const void *window)
{
    const auto &focus = GetHostServices().inputFocus;
    return focus && focus(window);
}

uint8_t InputGetVirtualKeyState(uint32_t virtualKey)
{
    const uint8_t key = InputKeyFromVirtualKey(virtualKey);
    // A virtual key without a scan code gives 0 and skips the keyboard, so it reads as not held.
    DeviceSource *const keyboard = key ? FirstKeyboard() : nullptr;
    return keyboard && keyboard->ReadKeyDown(key) ? 0x80 : 0;
}

void InputSetChangeRelease(ChangeRelease release) { g_changeRelease = std::move(release); }

void InputReleaseChangesUpTo(uint32_t moment)
{
    if (g_changeRelease)
        g_changeRelease(false, moment);
}

void InputReleaseAllChanges()
{
    if (g_changeRelease)
        g_changeRelease(true, 0);
}

std::vector<std::pair<uint8_t, uint32_t>> InputGetKeyPressesAfter(uint32_t after)
{
    std::vector<std::pair<uint8_t, uint32_t>> presses;
    DeviceSource *const keyboard = FirstKeyboard();
    if (!keyboard)
        return presses;
    for (const DeviceSource::KeyPress &press : keyboard->KeyPressesAfter(after))
        presses.push_back({press.scanCode, press.number});
    return presses;
}

bool InputHasKeyboard() { return FirstKeyboard() != nullptr; }

void InputHandOverKeyPresses(bool focused)
{
    if (DeviceSource *const keyboard = FirstKeyboard())
        keyboard->HandOverPresses(focused);
}

uint32_t InputGetLastKeyPressNumber()
{
    DeviceSource *const keyboard = FirstKeyboard();
    return keyboard ? keyboard->LastKeyPressNumber() : 0;
}

}  // namespace input
