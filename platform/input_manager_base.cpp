/*
 * Holds the state of the input actions and axes and decides who may read it. UpdateAction and
 * SetAnalogValue store what a poll found; each action is one word with a held bit and separate
 * trigger bits for the focus owner and two listeners. Focus is a stack of ids drawn from a fixed
 * pool, and the id on top is the owner. Scripts reach the same queries through the binder, some
 * under the scene's focus id. Reading a trigger uses it up, so the order of readers matters only
 * among those sharing a bit.
 */
#include "platform/input_manager_base.h"

#include "framework/binder/script_binder.h"
#include "platform/platform_services.h"


namespace {

// The actions scripts name, as constants of the class.
const struct {
    const char *name;
    int32_t action;
} kScriptActions[] = {
    {"DIGITAL_INPUT_ACTION_SHOWTEXT_OK", DIGITAL_INPUT_ACTION_SHOWTEXT_OK},
    {"DIGITAL_INPUT_ACTION_SHOWTEXT_CANCEL", DIGITAL_INPUT_ACTION_SHOWTEXT_CANCEL},
    {"DIGITAL_INPUT_ACTION_MENU_LEFT", DIGITAL_INPUT_ACTION_MENU_LEFT},
    {"DIGITAL_INPUT_ACTION_MENU_RIGHT", DIGITAL_INPUT_ACTION_MENU_RIGHT},
    {"DIGITAL_INPUT_ACTION_MENU_UP", DIGITAL_INPUT_ACTION_MENU_UP},
    {"DIGITAL_INPUT_ACTION_MENU_DOWN", DIGITAL_INPUT_ACTION_MENU_DOWN},
    {"DIGITAL_INPUT_ACTION_MENU_OK", DIGITAL_INPUT_ACTION_MENU_OK},
    {"DIGITAL_INPUT_ACTION_MENU_CANCEL", DIGITAL_INPUT_ACTION_MENU_CANCEL},
    {"DIGITAL_INPUT_ACTION_MENU_ALTERNATEACCEPT", DIGITAL_INPUT_ACTION_MENU_ALTERNATEACCEPT},
    {"DIGITAL_INPUT_ACTION_MENU_INVOKE", DIGITAL_INPUT_ACTION_MENU_INVOKE},
    {"DIGITAL_INPUT_ACTION_SAVE_MENU_INVOKE", DIGITAL_INPUT_ACTION_SAVE_MENU_INVOKE},
};

// The manager constructed last, not owned here; it returns to null when that manager is destroyed.
CInputManagerBase *g_current = nullptr;

}  // namespace

// The class table is made before the methods and constants that are added under its name.
// IsButtonDown and IsButtonPressed are bound to versions that supply the scene's focus id, whereas
// IsKeyTrigged takes the id from the script.
void CInputManagerBase::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::ScriptIsButtonDown, "IsButtonDown");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::ScriptIsButtonPressed, "IsButtonPressed");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::IsKeyTrigged, "IsKeyTrigged");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::SetRumbleEnabled, "SetRumbleEnabled");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::IsRumbleEnabled, "IsRumbleEnabled");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::Rumble, "Rumble");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::AcquireFocus, "AcquireFocus");
    binder->AddMethod<CInputManagerBase>(type, &CInputManagerBase::UnAcquireFocus, "UnAcquireFocus");
    for (const auto &constant : kScriptActions)
        binder->AddConstant(type, float(constant.action), constant.name);
}

int32_t CInputManagerBase::GetSceneFocus()
{
    const auto &focus = GetPlatformServices().sceneFocus;
    return focus ? focus() : -1;
}

bool CInputManagerBase::ScriptIsButtonDown(int32_t action) const
{
    const int32_t sceneFocusId = GetSceneFocus();
    return sceneFocusId >= 0 && IsButtonDown(sceneFocusId, action);
}

// A negative scene focus ends the query before IsKeyTrigged, so a script without focus neither
// sees a press nor uses one up.
bool CInputManagerBase::ScriptIsButtonPressed(int32_t action)
{
    const int32_t sceneFocusId = GetSceneFocus();
    return sceneFocusId >= 0 && IsKeyTrigged(sceneFocusId, action);
}

namespace {

// Hands BindScript over for registration while the program's static objects are being constructed,
// so no code here calls it directly.
const CScriptTypeRegistration g_scriptRegistration(CInputManagerBase::GetScriptTypeName(),
                                                   CInputManagerBase::BindScript);

}  // namespace

bool CInputManagerBase::IsFocusOwner(int32_t focusId) const
{
    return m_focusTop >= 0 && m_focusStack[m_focusTop] == focusId;
}

bool CInputManagerBase::IsFocusIdInUse(int32_t focusId) const
{
    for (int i = 0; i < m_focusIdsInUse; ++i)
        if (m_focusIdPool[i] == focusId)
            return true;
    return false;
}

bool CInputManagerBase::IsOnFocusStack(int32_t focusId) const
{
    for (int i = 0; i <= m_focusTop; ++i)
        if (m_focusStack[i] == focusId)
            return true;
    return false;
}

// The first m_focusIdsInUse entries of the pool are the ids handed out and the rest are free, so
// taking one only moves that border. An exhausted pool gives kNoFocusId.
int32_t CInputManagerBase::TakeFocusId()
{
    if (m_focusIdsInUse >= kFocusIdCount)
        return kNoFocusId;
    return m_focusIdPool[m_focusIdsInUse++];
}

void CInputManagerBase::ReturnFocusId(int32_t focusId)
{
    for (int i = 0; i < m_focusIdsInUse; ++i)
        if (m_focusIdPool[i] == focusId) {
            // Swapped with the last id in use, so that the next acquire hands it out again.
            m_focusIdPool[i] = m_focusIdPool[m_focusIdsInUse - 1];
            m_focusIdPool[m_focusIdsInUse - 1] = focusId;
            --m_focusIdsInUse;
            return;
        }
}

// Listeners read the held bit whoever has the focus; an id lower on the stack gets false until it
// is on top again. Nothing is used up, so this may be asked any number of times.
bool CInputManagerBase::IsButtonDown(int32_t focusId, int32_t action) const
{
    if (!IsAction(action))
        return false;
    if (IsFocusOwner(focusId) || focusId == kListenerA || focusId == kListenerB)
        return (m_actions[action] & kHeld) != 0;
    return false;
}

bool CInputManagerBase::IsKeyTrigged(int32_t focusId, int32_t action)
{
    if (!IsAction(action))
        return false;
    // Each kind of reader has its own bit, so a listener that takes a press leaves it for the
    // focus owner. A second call by the same reader returns false until a new press sets the bit.
    uint32_t bit = 0;
    if (IsFocusOwner(focusId))
        bit = kOwnerTrigger;
    else if (focusId == kListenerA)
        bit = kListenerATrigger;
    else if (focusId == kListenerB)
        bit = kListenerBTrigger;
    else
        return false;
    const bool triggered = (m_actions[action] & bit) != 0;
    m_actions[action] &= ~bit;
    return triggered;
}

float CInputManagerBase::GetAnalogValue(int32_t focusId, int32_t axis) const
{
    if (axis < 0 || axis >= kAxisCount || !IsFocusOwner(focusId))
        return 0.0f;
    return m_axes[axis];
}

int32_t CInputManagerBase::AcquireFocus()
{
    const int32_t id = TakeFocusId();
    if (id == kNoFocusId)
        return kNoFocusId;
    // Each id in use stands on the stack at most once, so 16 entries always hold them all.
    m_focusStack[++m_focusTop] = id;
    // A press made under the previous owner must not reach the new one. The held bits stay, so a
    // button still down does not count as a fresh press at the next poll either.
    ClearTriggers();
    return id;
}

// The id may stand anywhere on the stack; the others close up in their order. With 0, 1, 2
// stacked, removing 1 leaves 0, 2 and the owner is still 2, while removing 2 gives the focus back
// to 1. Removing the last one sets m_focusTop to -1, which means no owner.
void CInputManagerBase::UnAcquireFocus(int32_t focusId)
{
    // Only pool ids stand on the stack and in the pool: any other id finds nothing to remove
    // there, and clears the triggers all the same.
    int kept = 0;
    for (int i = 0; i <= m_focusTop; ++i)
        if (m_focusStack[i] != focusId)
            m_focusStack[kept++] = m_focusStack[i];
    for (int i = kept; i <= m_focusTop; ++i)
        m_focusStack[i] = -1;
    m_focusTop = kept - 1;
    ClearTriggers();
    if (IsFocusIdInUse(focusId))
        ReturnFocusId(focusId);
}

void CInputManagerBase::ClearTriggers()
{
    for (uint32_t &word : m_actions)
        word &= ~kTriggers;
}

// Expects one call per action and poll. The current state alone would miss a tap that began and
// ended between two polls, so the caller also passes whether a press happened in that time.
void CInputManagerBase::UpdateAction(int32_t action, bool down, bool pressedSinceLastPoll)
{
    if (!IsAction(action))
        return;
    uint32_t &word = m_actions[action];
    if (down) {
        // A button that simply stays down leaves the word alone: a trigger already read does not
        // come back, and one not yet read waits. A release and new press between two polls looks
        // held both times, and only pressedSinceLastPoll makes it trigger again.
        if (!(word & kHeld) || pressedSinceLastPoll)
            word |= kHeld | kTriggers;
    } else if (pressedSinceLastPoll) {
        // Pressed and let go again since the last poll: pressed for this poll, held no more.
        word = (word & ~kHeld) | kTriggers;
    } else {
        // An unread trigger ends with the first poll that finds the button up and no new press, so
        // a short tap can be read for one poll only.
        word &= ~(kHeld | kTriggers);
    }
}

void CInputManagerBase::SetAnalogValue(int32_t axis, float value)
{
    if (axis >= 0 && axis < kAxisCount)
        m_axes[axis] = value;
}

uint32_t CInputManagerBase::GetActionWord(int32_t action) const { return IsAction(action) ? m_actions[action] : 0; }

// Unlike GetAnalogValue this asks for no focus id, so an observer such as the input trace can read
// axes that belong to another owner.
float CInputManagerBase::GetAxisValue(int32_t axis) const
{
    return axis >= 0 && axis < kAxisCount ? m_axes[axis] : 0.0f;
}

int32_t CInputManagerBase::GetFocusOwner() const { return m_focusTop >= 0 ? m_focusStack[m_focusTop] : -1; }

CInputManagerBase::CInputManagerBase()
{
    for (int i = 0; i < kFocusIdCount; ++i) {
        m_focusIdPool[i] = i;
        m_focusStack[i] = -1;
    }
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetScriptGlobalName());
    g_current = this;
}

CInputManagerBase::~CInputManagerBase()
{
    // A newer manager may have been made before this one is destroyed, and its entry must then
    // stay.
    if (g_current == this)
        g_current = nullptr;
    // At shut-down the binder may already be gone, and with it every state it pointed at.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(GetScriptGlobalName());
}

CInputManagerBase *CInputManagerBase::GetCurrent() { return g_current; }
