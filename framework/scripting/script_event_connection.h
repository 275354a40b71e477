// How a script's event functions reach the events of objects: a game-script state connects a
// handler by calling the handler's connector, which calls the object's event function; that
// function hands its event to ConnectScriptEventHandler, which connects, disconnects or raises
// it according to the connection under way.
#pragma once

#include "framework/shared/event.h"
#include "script/script.h"

// What an event connected from a script calls.
class CScriptEventListener {
public:
    virtual ~CScriptEventListener() = default;
    virtual void OnEvent(const char *sender) = 0;
};

enum ScriptConnectMode { kConnectNone = 0, kConnectAdd = 1, kConnectRemove = 2 };

// The connection under way for as long as the scope lives; at its end none is.
class CScriptEventConnection {
public:
    CScriptEventConnection(CScriptEventListener *listener, ScriptConnectMode mode);
    ~CScriptEventConnection();
    CScriptEventConnection(const CScriptEventConnection &) = delete;
    CScriptEventConnection &operator=(const CScriptEventConnection &) = delete;
};

int GetScriptConnectMode();
CScriptEventListener *GetConnectingListener();

// The body of every script event function: connects the listener being connected, disconnects
// the listener being disconnected, or (called plainly by a script) raises the event with no
// sender. Returns no script values.
int ConnectScriptEventHandler(scr_State *L, CEvent<const char *> &event);
