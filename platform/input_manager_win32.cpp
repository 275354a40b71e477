#include "platform/input_manager_win32.h"

#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "framework/shell/shell_window.h"
#include "host/input/input_system.h"
#include "host/os/window.h"

namespace {

void *g_instanceHandle = nullptr;

// Which pad axis (negated) feeds each axis, and how many axes the pad needs for it; -1: none.
struct PadAxis {
    int32_t padAxis;
    int32_t needed;
};
const PadAxis kPadAxes[CInputManagerBase::kAxisCount] = {{1, 2}, {0, 1}, {-1, 0}, {1, 2}, {0, 1}, {3, 4}};

const void *MainWindowHandle()
{
    IShellWindow *const window = GetMainWindow();
    os::Window *const host = window ? window->GetHostWindow() : nullptr;
    return host ? host->NativeHandle() : nullptr;
}

}  // namespace

void CInputManagerWin32::SetInstanceHandle(void *instance) { g_instanceHandle = instance; }
void *CInputManagerWin32::GetInstanceHandle() { return g_instanceHandle; }

CInputManagerWin32::CInputManagerWin32()
{
    RunningTickEvent.AddDelegate(this, &CInputManagerWin32::OnTick, 0, "UnknownName");
    PausedTickEvent.AddDelegate(this, &CInputManagerWin32::OnTick, 0, "UnknownName");
    m_deviceManager = std::make_unique<CHIDDeviceManager>(g_instanceHandle);
    if (m_deviceManager->GetDeviceCount(HID_KEYBOARD) > 0) {
        m_keyboard = std::make_unique<CHIDDevice>();
        if (!m_keyboard->Create(m_deviceManager.get(), HID_KEYBOARD, 0))
            m_keyboard.reset();
    }
    if (m_deviceManager->GetDeviceCount(HID_JOYSTICK) > 0) {
        m_pad = std::make_unique<CHIDDevice>();
        if (!m_pad->Create(m_deviceManager.get(), HID_JOYSTICK, 0))
            m_pad.reset();
    }
    int32_t codes[kBindingCount];
    LoadBindings(codes, m_bindingNames);
    m_map.Fill(codes);
    SyncPressCounts();
}

void CInputManagerWin32::SyncPressCounts()
{
    // Presses from before now (an earlier level's, one made while polling was suspended) are
    // not this poll's.
    for (int32_t action = 0; action < kActionCount; ++action) {
        const int32_t code = m_map.actionCodes[action];
        m_pressCounts[action] = code != 0 ? PressCountOf(code) : 0;
    }
}

CInputManagerWin32::~CInputManagerWin32()
{
    RunningTickEvent.RemoveDelegate(this, &CInputManagerWin32::OnTick);
    PausedTickEvent.RemoveDelegate(this, &CInputManagerWin32::OnTick);
    m_keyboard.reset();
    m_pad.reset();
    m_deviceManager.reset();
}

void CInputManagerWin32::OnTick()
{
    uint32_t moment = 0;
    if (!MainLoop::GetRunningTickMoment(&moment) || (m_tickPolled && moment == m_tickMoment)) {
        Update();
        return;
    }
    m_tickPolled = true;
    m_tickMoment = moment;
    PollUpTo(moment);
}

void CInputManagerWin32::PollUpTo(uint32_t moment)
{
    input::InputReleaseChangesUpTo(moment);
    Poll();
}

void CInputManagerWin32::Update()
{
    input::InputReleaseAllChanges();
    Poll();
}

uint32_t CInputManagerWin32::PressCountOf(int32_t code) const
{
    if ((uint32_t(code) & kInputPadBit) && m_pad)
        return m_pad->GetPressCount(uint32_t(code));
    return m_keyboard ? m_keyboard->GetPressCount(uint32_t(code)) : 0;
}

bool CInputManagerWin32::IsCodeDown(int32_t code) const
{
    if ((uint32_t(code) & kInputPadBit) && m_pad)
        return m_pad->IsDown(uint32_t(code));
    // Without a pad a pad code is looked up on the keyboard from its low 16 bits.
    return m_keyboard && m_keyboard->IsDown(uint32_t(code));
}

void CInputManagerWin32::Poll()
{
    if (m_pad)
        m_pad->Poll();
    if (IsPollingSuspended()) {
        input::InputHandOverKeyPresses(false);
        SyncPressCounts();
        return;
    }
    // While the window lacks the keyboard focus the game has no input at all: held actions are
    // released and the axes rest, alike, so that no part of the game (the board rides on axes,
    // a rider on foot walks on actions) goes on with keys the other parts no longer see. The
    // keyboard's own presses, which the screens that read keys themselves take (the high-score
    // table's initials), go by the same focus.
    const bool focused = input::InputHasKeyboardFocus(MainWindowHandle());
    input::InputHandOverKeyPresses(focused);
    for (int32_t action = 0; action < kActionCount; ++action) {
        const int32_t code = m_map.actionCodes[action];
        // A press since the last poll counts even when it is over by now (it began and ended
        // between two polls); one made while the window lacked the focus is none of the game's.
        const uint32_t presses = code != 0 ? PressCountOf(code) : 0;
        const bool pressed = focused && presses != m_pressCounts[action];
        m_pressCounts[action] = presses;
        UpdateAction(action, focused && code != 0 && IsCodeDown(code), pressed);
    }
    for (int32_t axis = 0; axis < kAxisCount; ++axis) {
        float value = 0.0f;
        if (focused) {
            if (m_pad && kPadAxes[axis].padAxis >= 0 && m_pad->GetAxisCount() >= kPadAxes[axis].needed)
                value = -m_pad->GetAxis(kPadAxes[axis].padAxis);
            // Not clamped: pad and key together reach 2.0. An axis key asks its device as an
            // action does: a pad-bound key is never answered by the keyboard key of its low bits
            // while there is a pad.
            if (IsCodeDown(m_map.axisKeys[axis][0]))
                value -= 1.0f;
            if (IsCodeDown(m_map.axisKeys[axis][1]))
                value += 1.0f;
        }
        SetAnalogValue(axis, value);
    }
}

bool CInputManagerWin32::IsVirtualKeyDown(uint32_t virtualKey) const
{
    return m_keyboard && (input::InputGetVirtualKeyState(virtualKey) & 0x80) != 0;
}

std::u16string CInputManagerWin32::GetInputName(int32_t index) const
{
    if (index < 0 || index >= kBindingCount)
        return std::u16string();
    return m_bindingNames[index];
}
