// The platform-independent half of player input: 44 digital actions, 6 analog axes and a focus
// stack that decides which part of the game owns the controls. A platform manager polls the
// devices once per logic tick and feeds every action and axis in; readers ask on behalf of a
// focus id, and only the owner (the top of the stack) and the two listener ids -1 and -2 get
// answers.
//
// Every id a caller gives is checked: an action outside 0..43 or an axis outside 0..5 reads as
// up and 0.0 and is fed nowhere; a focus id that is neither in use nor a listener gets nothing.
//
// Scripts reach the one instance through the global "CInputManager", an object of the class
// "CInputManagerBase*", published through the class binder when the manager is made (whether
// the game's script state is open yet or not) and withdrawn when it is destroyed.
#pragma once

#include "framework/shared/object.h"

#include <cstdint>

// The actions scripts name.
enum : int32_t {
    DIGITAL_INPUT_ACTION_SHOWTEXT_OK = 14,
    DIGITAL_INPUT_ACTION_SHOWTEXT_CANCEL = 15,
    DIGITAL_INPUT_ACTION_MENU_LEFT = 16,
    DIGITAL_INPUT_ACTION_MENU_RIGHT = 17,
    DIGITAL_INPUT_ACTION_MENU_UP = 18,
    DIGITAL_INPUT_ACTION_MENU_DOWN = 19,
    DIGITAL_INPUT_ACTION_MENU_OK = 20,
    DIGITAL_INPUT_ACTION_MENU_CANCEL = 21,
    DIGITAL_INPUT_ACTION_MENU_ALTERNATEACCEPT = 22,
    DIGITAL_INPUT_ACTION_MENU_INVOKE = 23,
    DIGITAL_INPUT_ACTION_SAVE_MENU_INVOKE = 24,
};

class CInputManagerBase : public IObject {
public:
    static constexpr int kActionCount = 44;
    static constexpr int kAxisCount = 6;
    static constexpr int kFocusIdCount = 16;
    // The listener ids: never handed out, never on the stack.
    static constexpr int32_t kListenerA = -1;
    static constexpr int32_t kListenerB = -2;
    // What AcquireFocus answers when all 16 ids are in use: an id that owns nothing and listens
    // to nothing (UnAcquireFocus of it only clears the triggers).
    static constexpr int32_t kNoFocusId = -3;

    // Action word bits.
    enum : uint32_t {
        kHeld = 1u << 0,
        kOwnerTrigger = 1u << 1,
        kListenerATrigger = 1u << 3,
        kListenerBTrigger = 1u << 5,
        kTriggers = kOwnerTrigger | kListenerATrigger | kListenerBTrigger,
    };

    // Script type names: the class scripts see and the global that holds the instance.
    static const char *GetScriptTypeName() { return "CInputManagerBase*"; }
    static const char *GetScriptGlobalName() { return "CInputManager"; }

    // Binding: the class table with the methods below and the named actions as constants.
    static void BindScript();

    // Binding stubs. The scripts' "IsButtonDown" asks on behalf of the scene's focus id; the
    // scene lives above this library and answers it through the platform's services
    // (sceneFocus). Without an answer, or while the scene holds no focus id (a negative one: the
    // listener ids are never a scene's), the answer is false.
    // The scene's focus id as the services answer it; -1 without an answer.
    static int32_t GetSceneFocus();
    bool ScriptIsButtonDown(int32_t action) const;
    // The scripts' "IsButtonPressed": whether the action went down since the scene last asked,
    // read and cleared on behalf of the scene's focus id (its owner trigger). A press that began
    // while something else held the controls (a screen, a requester, a cut-scene) is none of the
    // scene's: the triggers go with every change of the focus. Level scripts that act once a
    // press read it here, where the edge of IsButtonDown would take a key still held from the
    // screen before as a new press.
    bool ScriptIsButtonPressed(int32_t action);

    // Publishes the object as the global "CInputManager": on the binder's current state, and on
    // every state the binder is given later while the manager lives.
    CInputManagerBase();
    // Withdraws the global; a script that kept the object table gets an error for every call.
    ~CInputManagerBase() override;

    // The manager of the run (the one made last), through which the scene takes its focus;
    // null when there is none.
    static CInputManagerBase *GetCurrent();

    // Nothing uses it; the platform managers leave it empty.
    virtual void Reserved() = 0;
    virtual bool IsRumbleEnabled() = 0;
    virtual void SetRumbleEnabled(bool enabled) = 0;
    // A rumble of the game pad: its length in seconds, its strength (0..255) and a flag the
    // platform reads (the board sets it for the pads' short buzzes).
    virtual void Rumble(float seconds, int32_t strength, bool flag) = 0;

    bool IsButtonDown(int32_t focusId, int32_t action) const;
    // Read and clear: the owner's trigger, else listener -1's, else listener -2's.
    bool IsKeyTrigged(int32_t focusId, int32_t action);
    float GetAnalogValue(int32_t focusId, int32_t axis) const;

    // A new id on top of the stack, all triggers cleared; kNoFocusId when all 16 are in use.
    int32_t AcquireFocus();
    // Removes every occurrence of the id from the stack, clears all triggers and returns the id
    // to the pool. An id that is not in use (any id outside 0..15 among them) changes only the
    // triggers.
    void UnAcquireFocus(int32_t focusId);
    void ClearTriggers();

    // Feeding, for the platform manager.
    // One poll's result for an action: whether its input is down now, and whether it went down
    // since the last poll (then the action is pressed again even when it was found down the last
    // time too, or is found up now: a press that began and ended between two polls raises the
    // triggers for this poll, once for each reader).
    void UpdateAction(int32_t action, bool down, bool pressedSinceLastPoll = false);
    void SetAnalogValue(int32_t axis, float value);
    void SuspendPolling() { m_pollingSuspended = 1; }
    void ResumePolling() { m_pollingSuspended = 0; }
    bool IsPollingSuspended() const { return m_pollingSuspended != 0; }

    // Diagnostics: the raw action word and axis value, the focus owner (-1 when none).
    uint32_t GetActionWord(int32_t action) const;
    float GetAxisValue(int32_t axis) const;
    int32_t GetFocusOwner() const;
    int32_t GetFocusStackDepth() const { return m_focusTop + 1; }
    int32_t GetFocusIdsInUse() const { return m_focusIdsInUse; }

protected:
    bool IsFocusOwner(int32_t focusId) const;
    bool IsFocusIdInUse(int32_t focusId) const;
    bool IsOnFocusStack(int32_t focusId) const;
    int32_t TakeFocusId();
    void ReturnFocusId(int32_t focusId);

private:
    static bool IsAction(int32_t action) { return action >= 0 && action < kActionCount; }

    int32_t m_focusIdsInUse = 0;
    int32_t m_focusIdPool[kFocusIdCount];
    int32_t m_focusTop = -1;
    int32_t m_focusStack[kFocusIdCount];
    uint32_t m_actions[kActionCount] = {};
    float m_axes[kAxisCount] = {};
    uint8_t m_pollingSuspended = 0;
};
