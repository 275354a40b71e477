// The input manager of the desktop build: owns the keyboard and the first game pad, polls them
// once per logic tick (running and paused, not frozen) and turns keys, pad buttons and pad axes
// into the 44 actions and 6 axes through the action map; while the main window lacks the
// keyboard focus every action is up and every axis at rest. One instance for the whole run.
#pragma once

#include "framework/shared/singleton.h"
#include "platform/hid_device.h"
#include "platform/input_manager_base.h"
#include "platform/input_map.h"

#include <memory>
#include <string>

class CInputManagerWin32 : public CInputManagerBase, public CSingleton<CInputManagerWin32, 20> {
public:
    // The application instance the device manager is made with; stored by start-up.
    static void SetInstanceHandle(void *instance);
    static void *GetInstanceHandle();

    ~CInputManagerWin32() override;

    void Reserved() override {}
    bool IsRumbleEnabled() override { return false; }
    void SetRumbleEnabled(bool) override {}
    void Rumble(float, int32_t, bool) override {}

    // The tick delegate, and the same poll on demand (a playing video, a waiting requester). A
    // backend that holds its changes until their moment (SDL's in a window) lets through, before a
    // tick of the main loop, the changes up to that tick's moment, so that a key held for a time
    // holds its action for as many ticks however the ticks fall into frames; before any other
    // poll, everything it holds. A tick is polled up to its moment once: OnTick asked again
    // within the same tick comes from a box that runs frames of its own inside it (a requester
    // opened by the level's script), whose frames go on in real time while the tick's moment
    // stands, and polls on demand.
    void OnTick();
    void Update();
    // The poll of a logic tick that stands up to the moment (GetMillisecondTime's clock): what
    // OnTick runs within the main loop's ticks.
    void PollUpTo(uint32_t moment);

    // The key state of a Windows virtual key; false without a keyboard.
    bool IsVirtualKeyDown(uint32_t virtualKey) const;
    // The display name of binding index + 1 (index 0..11); empty outside that.
    std::u16string GetInputName(int32_t index) const;

    const CInputMap &GetMap() const { return m_map; }
    const CHIDDevice *GetKeyboard() const { return m_keyboard.get(); }
    const CHIDDevice *GetPad() const { return m_pad.get(); }

private:
    friend class CSingleton<CInputManagerWin32, 20>;
    CInputManagerWin32();
    void Poll();
    bool IsCodeDown(int32_t code) const;
    uint32_t PressCountOf(int32_t code) const;
    void SyncPressCounts();

    CInputMap m_map;
    std::u16string m_bindingNames[kBindingCount];
    std::unique_ptr<CHIDDeviceManager> m_deviceManager;
    std::unique_ptr<CHIDDevice> m_keyboard;
    std::unique_ptr<CHIDDevice> m_pad;
    // Per action: the press count of its input at the last poll (every action keeps its own, so
    // that each one reading a key sees each of its presses).
    uint32_t m_pressCounts[kActionCount] = {};
    // The moment of the main loop's tick last polled up to (valid once a tick was polled).
    bool m_tickPolled = false;
    uint32_t m_tickMoment = 0;
};
