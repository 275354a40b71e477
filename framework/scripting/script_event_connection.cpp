/*
 * Hands a mode and a listener to ConnectScriptEventHandler through shared state, so the event
 * function between them need not carry either. The connector must therefore be called while the
 * scope object is alive.
 */
#include "framework/scripting/script_event_connection.h"

namespace {

// The one connection under way: connectors run one at a time on the game's script thread.
struct Connection {
    ScriptConnectMode mode = kConnectNone;
    CScriptEventListener *listener = nullptr;
};

Connection &Current()
{
    static Connection connection;
    return connection;
}

}  // namespace

CScriptEventConnection::CScriptEventConnection(CScriptEventListener *listener, ScriptConnectMode mode)
{
    Current() = Connection{mode, listener};
}

// Clears the state instead of restoring an earlier one, so scopes must not be nested.
CScriptEventConnection::~CScriptEventConnection() { Current() = Connection{}; }

int GetScriptConnectMode() { return Current().mode; }

CScriptEventListener *GetConnectingListener() { return Current().listener; }

int ConnectScriptEventHandler(scr_State *, CEvent<const char *> &event)
{
    CScriptEventListener *const listener = Current().listener;
    switch (Current().mode) {
    case kConnectAdd:
        // Without a listener the call does nothing, and it does not turn into a raise.
        if (listener)
            event.AddDelegate(listener, &CScriptEventListener::OnEvent, 0);
        break;
    case kConnectRemove:
        if (listener)
            event.RemoveDelegate(listener, &CScriptEventListener::OnEvent);
        break;
    default:
        // Outside a scope the mode is kConnectNone, which leads here.
        event.Raise(nullptr);
        break;
    }
    return 0;
}
