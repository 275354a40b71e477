// The in-game cut-scene: a level entity that runs a script of its own as a coroutine inside the
// level. "Start" takes the input focus, by default pauses the game logic (the script then runs
// on paused ticks) and starts the script's main function; every tick resumes it one step, or
// only on ticks on which the advance action was triggered. "Stop" ends it and raises the Stopped
// event with the instance name; so does a script that returns or fails, which could not stop it
// any more. While it runs, scripts read the menu keys through its focus.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"

#include <cstdint>
#include <string>

class CScript;

class CInGameCutScene : public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CInGameCutScene"; }
    static const char *GetScriptTypeName() { return "CInGameCutScene*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdMainFunction = 0,    // text: "Table.member"
        kCmdAdvanceOnAction = 1, // i32: non-zero resumes the script only when the action fired
        kCmdPauseGame = 2,       // i32: non-zero pauses the game logic while it runs
    };
    // The action that advances a cut-scene that waits for it (no key of its own by default).
    static constexpr int32_t kAdvanceAction = 31;

    // Takes the script file from the first "SCRIPT" resource the packet names and publishes the
    // script object under the instance name.
    explicit CInGameCutScene(const AttributePacket &packet);
    // A running cut-scene is ended without its Stopped event: its script goes, and the pause
    // level and the input focus it took are given back, so that a level change in the middle
    // of it does not leave the game paused and deaf.
    ~CInGameCutScene() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // Reads only its own section; other command ids are skipped.
    void HandleAttributes(const AttributePacket &packet) override;

    // Both do nothing when the cut-scene is already in the state they lead to.
    void Start();
    void Stop();
    bool IsRunning() const { return m_script != nullptr; }

    // The digital action triggered for the cut-scene's focus (read and cleared); while it is
    // stopped, for the listener id -1.
    bool IsActionTrigged(int32_t action);
    bool IsMenuOkTrigged();
    bool IsMenuCancelTrigged();
    bool IsMenuUpTrigged();
    bool IsMenuDownTrigged();
    bool IsMenuLeftTrigged();
    bool IsMenuRightTrigged();

    const std::string &GetMainFunction() const { return m_mainFunction; }
    const std::string &GetScriptFile() const { return m_scriptFile; }
    bool AdvancesOnAction() const { return m_advanceOnAction; }
    bool PausesGame() const { return m_pauseGame; }
    int32_t GetFocus() const { return m_focus; }

    CEvent<const char *> m_EventStopped;

private:
    void Tick();
    // Gives back the tick, the pause level and the focus; the script goes now, or after the
    // step that asked for it when the cut-scene stops itself from inside its own script.
    void End();
    void DestroyScriptNow();

    CScript *m_script = nullptr;
    std::string m_mainFunction;
    std::string m_scriptFile;
    bool m_advanceOnAction = false;
    int32_t m_focus = -1;
    bool m_pauseGame = true;
    // The tick event the delegate is in (null: none), and whether a pause level is held.
    CEvent<CVoid> *m_tickEvent = nullptr;
    bool m_pausedLogic = false;
    // Set while the script runs a step: a Stop from inside it leaves the script to the tick.
    bool m_resuming = false;
    CScript *m_retiredScript = nullptr;
};
