// Input sources attached for a test, and the settings store in a scratch folder: what the device
// and input manager tests start from. Everything attached is detached again.
#pragma once

#include "host/input/device_source.h"
#include "host/input/input_system.h"
#include "host/os/host_services.h"
#include "host/os/registry.h"
#include "platform/aw_registry_key.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace platform_test {

// The fixture gives each test its own registry folder, a focus answer it can control and helpers
// that attach ready-made input sources. Sources, registry folder and focus hook are global state,
// so TearDown has to undo all three or the next test would inherit them. A test attaches a source
// and keeps the returned pointer to change keys, buttons and axes; the Store helpers write
// settings, which go to the scratch folder once SetUp has run.
class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        OsRegistrySetFolder(scratch.path());
        // The lambda captures this and reads focused at each call, so a test can change the focus
        // midway by setting the member.
        GetHostServices().inputFocus = [this](const void *) { return focused; };
    }
    void TearDown() override
    {
        // The hook would otherwise keep a pointer to a destroyed fixture.
        GetHostServices().inputFocus = nullptr;
        for (const auto &source : input::InputAttachedSources())
            input::InputDetachSource(source.get());
        // Done here because TearDown runs before the scratch member is destroyed, so the registry
        // stops using the folder first.
        OsRegistrySetFolder({});
    }
    std::shared_ptr<input::DeviceSource> AttachKeyboard()
    {
        auto source = std::make_shared<input::DeviceSource>(input::SourceKind::Keyboard, input::kDevTypeKeyboard,
                                                            "Keyboard", input::DeviceSource::KeyboardObjects());
        input::InputAttachSource(source);
        return source;
    }
    // A pad whose raw values are the values the game reads (-1000..1000).
    std::shared_ptr<input::DeviceSource> AttachPad(std::vector<uint32_t> axes = {input::kJoyX, input::kJoyY,
                                                                                 input::kJoyZ, input::kJoyRz},
                                                   int buttons = 12)
    {
        auto source =
            std::make_shared<input::DeviceSource>(input::SourceKind::Joystick, input::kDevTypeGamepad, "Pad",
                                                  input::DeviceSource::JoystickObjects(axes, buttons, 1, -1000, 1000));
        input::InputAttachSource(source);
        return source;
    }
    std::shared_ptr<input::DeviceSource> AttachMouse()
    {
        auto source = std::make_shared<input::DeviceSource>(input::SourceKind::Mouse, input::kDevTypeMouse, "Mouse",
                                                            input::DeviceSource::MouseObjects(3));
        input::InputAttachSource(source);
        return source;
    }
    // Values under the bindings' key.
    void StoreDword(const char *name, uint32_t value)
    {
        CAWRegistryKey key;
        // A failed ASSERT returns from this helper only; the calling test goes on, with the
        // failure recorded and the value not stored.
        ASSERT_TRUE(key.Create("Software\\QEL\\TovrandelBrontavax", HKEY_CURRENT_USER_ROOT));
        key.SetDWordValue(name, value);
        key.Close();
    }
    void StoreString(const char *name, const char *text)
    {
        CAWRegistryKey key;
        ASSERT_TRUE(key.Create("Software\\QEL\\TovrandelBrontavax", HKEY_CURRENT_USER_ROOT));
        key.SetStringValue(name, text);
        key.Close();
    }

    testing_support::ScratchDir scratch;
    bool focused = true;
};

}  // namespace platform_test
