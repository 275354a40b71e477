// Game-script states and event handlers. A state is a script table with `EnterState`,
// `ExitState` and any number of event handlers; a handler pairs a connector function, which
// names one game event, with the function to run when that event is raised. Entering a state
// connects its handlers and then calls `EnterState`; leaving it calls `ExitState` and then
// disconnects them.
#pragma once

#include "framework/scripting/script_event_connection.h"
#include "framework/shared/event.h"
#include "script/script.h"

#include <cstdint>
#include <vector>

class CGamePlayEventHandler : public CScriptEventListener {
public:
    explicit CGamePlayEventHandler(scr_State *L) : m_state(L) {}

    void Connect(scr_State *L);
    void Disconnect(scr_State *L);
    // The event's delegate: runs the handler function with `Sender` set to the sender's
    // script object during the call.
    void OnEvent(const char *sender) override;

    int32_t m_tableReference = -1;
    int32_t m_connectorReference = -1;
    int32_t m_handlerReference = -1;
    scr_State *m_state;

private:
    void CallConnector(scr_State *L, int mode);
};

class CGamePlayState {
public:
    virtual ~CGamePlayState() = default;

    void Enter(scr_State *L);
    void Exit(scr_State *L);

    int32_t m_tableReference = -1;
    int32_t m_enterReference = -1;
    int32_t m_exitReference = -1;
    std::vector<CGamePlayEventHandler *> m_handlers;  // not owned
};

// The handler being connected or disconnected, or null.
CGamePlayEventHandler *GetConnectingHandler();

// The script functions.
int ScriptParseEventHandler(scr_State *L);
int ScriptParseState(scr_State *L);
int ScriptSetState(scr_State *L);

// The object inside a userdata made by ParseState (ParseEventHandler), or null for any other
// value.
CGamePlayState *ScriptToGamePlayState(scr_State *L, int index);
CGamePlayEventHandler *ScriptToGamePlayEventHandler(scr_State *L, int index);

// How deep below the state table handlers are searched for.
constexpr int kHandlerSearchDepth = 4;
