/*
 * Runs one level script as a coroutine and takes it through start, step and stop. Start takes the
 * pause level, a tick delegate and the input focus before it makes the script. Tick then resumes
 * the script until it stops itself, returns or fails, and End gives back what Start took, for Stop
 * and the destructor alike. A non-null m_script marks a running cut-scene, while m_resuming says
 * that the script's own step is on the stack, which decides when the script may be deleted.
 */
#include "game/flow/cut_scene.h"

#include "framework/binder/script_binder.h"
#include "framework/shell/logic_manager.h"
#include "framework/scripting/script_event_connection.h"
#include "game/flow/script_call.h"
#include "game/flow/script_manager.h"
#include "framework/binder/object_script.h"
#include "platform/input_manager_base.h"

namespace {

// Connects the calling script's handler to m_EventStopped. Without a live cut-scene as self it
// connects nothing and returns 0.
int ScriptStopped(scr_State *L)
{
    CInGameCutScene *const scene =
        ScriptSelfOf<CInGameCutScene>(L, "CInGameCutScene", "Stopped", "is not a live cut-scene");
    return scene ? ConnectScriptEventHandler(L, scene->m_EventStopped) : 0;
}

}  // namespace

void CInGameCutScene::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CInGameCutScene;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::Start, "Start");
    binder->AddMethod<C>(type, &C::Stop, "Stop");
    binder->AddMethod<C>(type, &C::IsRunning, "IsRunning");
    binder->AddMethod<C>(type, &C::IsMenuOkTrigged, "IsMenuOkTrigged");
    binder->AddMethod<C>(type, &C::IsMenuCancelTrigged, "IsMenuCancelTrigged");
    binder->AddMethod<C>(type, &C::IsMenuUpTrigged, "IsMenuUpTrigged");
    binder->AddMethod<C>(type, &C::IsMenuDownTrigged, "IsMenuDownTrigged");
    binder->AddMethod<C>(type, &C::IsMenuLeftTrigged, "IsMenuLeftTrigged");
    binder->AddMethod<C>(type, &C::IsMenuRightTrigged, "IsMenuRightTrigged");
    binder->AddFunction(type, ScriptStopped, "Stopped");
}

CInGameCutScene::CInGameCutScene(const AttributePacket &packet)
    : CAttributeHandler(packet), m_scriptFile(FirstScriptResourceName(packet))
{
    // An unnamed cut-scene gets no script global, and the destructor makes the same test before it
    // removes one. The main function is still empty here: it comes with HandleAttributes.
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

CInGameCutScene::~CInGameCutScene()
{
    // The coroutine goes while the script global still names the cut-scene, so that the global
    // coroutines it owns end with it.
    if (m_script)
        End();
    if (m_retiredScript && !m_resuming) {
        delete m_retiredScript;
        m_retiredScript = nullptr;
    }
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

void CInGameCutScene::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const char *text = nullptr;
        int32_t flag = 0;
        switch (it.GetCommandId()) {
        case kCmdMainFunction:
            // A failed read keeps the value held before, here and for the two flags below, so a
            // missing flag leaves its default: no waiting for the action, game paused.
            if (command.ReadString(text))
                m_mainFunction = text;
            break;
        case kCmdAdvanceOnAction:
            if (command.ReadInt32(flag))
                m_advanceOnAction = flag != 0;
            break;
        case kCmdPauseGame:
            if (command.ReadInt32(flag))
                m_pauseGame = flag != 0;
            break;
        default:
            break;
        }
    }
}

void CInGameCutScene::Start()
{
    if (m_script)
        return;
    // Tested before anything is taken, so that the early return has nothing to give back.
    CScriptManager *const scripts = CScriptManager::GetExisting();
    if (!scripts) {
        ScriptReportError(GetInstanceName(), "a cut-scene outside a scene runs no script");
        return;
    }
    if (m_pauseGame) {
        CLogicManager::Pause();
        m_pausedLogic = true;
        // The chosen event is remembered, not worked out again from m_pauseGame, so that End
        // removes the delegate from the event it was added to even if the attribute has changed
        // since.
        m_tickEvent = &PausedTickEvent;
    } else {
        m_tickEvent = &RunningTickEvent;
    }
    m_tickEvent->AddDelegate(this, &CInGameCutScene::Tick, 0);
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent())
        m_focus = input->AcquireFocus();
    m_script = scripts->CreateScriptFromFile(GetInstanceName(), m_mainFunction.c_str(), m_scriptFile.c_str());
    m_script->CreateCoroutine();
}

void CInGameCutScene::Stop()
{
    if (!m_script)
        return;
    // End comes before the event, so a Stopped handler already finds IsRunning false and may call
    // Start again.
    End();
    m_EventStopped.Raise(GetInstanceName());
}

void CInGameCutScene::End()
{
    if (m_tickEvent) {
        m_tickEvent->RemoveDelegate(this, &CInGameCutScene::Tick);
        m_tickEvent = nullptr;
    }
    if (m_pausedLogic) {
        CLogicManager::Resume();
        m_pausedLogic = false;
    }
    if (CInputManagerBase *const input = CInputManagerBase::GetCurrent(); input && m_focus >= 0)
        input->UnAcquireFocus(m_focus);
    m_focus = -1;
    DestroyScriptNow();
}

// Clears m_script before the coroutine is destroyed, so a nested call finds nothing left to do. A
// script stopped within its own step waits in m_retiredScript for Tick. If a Stopped handler
// starts a second script during that step and it is stopped too, the slot is already taken and the
// second one is deleted at once, as it is not the one on the stack.
void CInGameCutScene::DestroyScriptNow()
{
    CScript *const script = m_script;
    m_script = nullptr;
    if (!script)
        return;
    script->DestroyCoroutine();
    // The script that stops its own cut-scene is still on the stack: it is deleted once its step
    // has returned.
    if (m_resuming && !m_retiredScript)
        m_retiredScript = script;
    else
        delete script;
}

void CInGameCutScene::Tick()
{
    // The advance action's trigger is consumed on every tick, so that only a press since the
    // last tick advances the script.
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    const bool triggered = input && input->IsKeyTrigged(m_focus, kAdvanceAction);
    if (!m_script || (m_advanceOnAction && !triggered))
        return;
    m_resuming = true;
    // The step may call Stop, which nulls m_script, or Stop and then Start, which replaces it; the
    // code below therefore tests the member afresh.
    m_script->Resume();
    m_resuming = false;
    if (m_retiredScript) {
        delete m_retiredScript;
        m_retiredScript = nullptr;
    }
    // A script that has returned or failed can no longer stop its cut-scene, and while the game
    // is paused nothing else runs that could: the cut-scene ends with it.
    if (m_script && !m_script->HasLiveCoroutine())
        Stop();
}

// Reading clears the trigger, so a script that needs the answer twice in one step has to keep it.
bool CInGameCutScene::IsActionTrigged(int32_t action)
{
    CInputManagerBase *const input = CInputManagerBase::GetCurrent();
    return input && input->IsKeyTrigged(m_focus, action);
}

bool CInGameCutScene::IsMenuOkTrigged() { return IsActionTrigged(DIGITAL_INPUT_ACTION_MENU_OK); }
bool CInGameCutScene::IsMenuCancelTrigged() { return IsActionTrigged(DIGITAL_INPUT_ACTION_MENU_CANCEL); }
bool CInGameCutScene::IsMenuUpTrigged() { return IsActionTrigged(DIGITAL_INPUT_ACTION_MENU_UP); }
bool CInGameCutScene::IsMenuDownTrigged() { return IsActionTrigged(DIGITAL_INPUT_ACTION_MENU_DOWN); }
bool CInGameCutScene::IsMenuLeftTrigged() { return IsActionTrigged(DIGITAL_INPUT_ACTION_MENU_LEFT); }
bool CInGameCutScene::IsMenuRightTrigged() { return IsActionTrigged(DIGITAL_INPUT_ACTION_MENU_RIGHT); }
