/*
 * Turns script tables into state and handler objects, and connects, runs and disconnects them as
 * the game moves from state to state. Both kinds of object live inside script userdata, so the
 * script collector owns them, while their functions and tables are kept as numbered references
 * held by CGamePlayManager. ParseEventHandler must run before ParseState, which searches the
 * finished table for handlers and keeps plain pointers to them. SetState then leaves the current
 * state, enters the new one and anchors its userdata.
 */
#include "game/flow/game_play_state.h"

#include "framework/binder/script_binder.h"
#include "game/flow/game_play_manager.h"
#include "script/auxlib.h"

namespace {

// Each name finds one metatable, and that metatable's identity is what tells a state from a
// handler or from a foreign userdata.
constexpr const char *kStateMeta = "CGamePlayState";
constexpr const char *kHandlerMeta = "CGamePlayEventHandler";
// Registry table that keeps every handler found in a state alive: a state holds plain
// pointers to its handlers, so a script that takes a handler out of its state table must not
// free it.
constexpr const char *kHandlerAnchors = "GamePlay.Handlers";

// Runs as the userdata's `__gc`. Clearing the slot after the delete makes a second call harmless,
// since deleting null does nothing.
template <class T>
int CollectObject(scr_State *L)
{
    auto *const slot = static_cast<T **>(scr_touserdata(L, 1));
    if (slot) {
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

// Wraps the object in a userdata of one pointer whose metatable deletes it on collection.
template <class T>
void PushWrapped(scr_State *L, T *object, const char *meta)
{
    auto *const slot = static_cast<T **>(scr_newuserdata(L, sizeof(T *)));
    *slot = object;
    // True only the first time a name is used, so `__gc` is set once per type. The metatable is on
    // the stack either way, ready for the call below.
    if (scrL_newmetatable(L, meta)) {
        scr_pushstring(L, "__gc");
        scr_pushcfunction(L, CollectObject<T>);
        scr_rawset(L, -3);
    }
    scr_setmetatable(L, -2);
}

template <class T>
T *ToWrapped(scr_State *L, int index, const char *meta)
{
    // A value without a metatable pushes nothing, so this early return leaves the stack as it was.
    if (scr_type(L, index) != SCR_TUSERDATA || !scr_getmetatable(L, index))
        return nullptr;
    scrL_getmetatable(L, meta);
    // Compares the metatables by identity and without metamethods. The cast below is valid only
    // after this match.
    const bool same = scr_rawequal(L, -1, -2) != 0;
    scr_pop(L, 2);
    if (!same)
        return nullptr;
    T *const *slot = static_cast<T *const *>(scr_touserdata(L, index));
    return slot ? *slot : nullptr;
}

CGamePlayManager *Manager(scr_State *L)
{
    CGamePlayManager *const manager = CGamePlayManager::GetExisting();
    // References are looked up in the manager's own script state, so a call from another state is
    // refused. The callers use the result untested because scrL_error raises the error instead of
    // returning.
    if (!manager || manager->GetState() != L) {
        scrL_error(L, "no game-script manager runs this state");
        return nullptr;
    }
    return manager;
}

int AbsoluteIndex(scr_State *L, int index)
{
    // Turns an index relative to the top into one that later pushes don't shift: with five values
    // on the stack, -1 becomes 5. Pseudo-indices such as the registry's pass through unchanged.
    return (index < 0 && index > SCR_REGISTRYINDEX) ? scr_gettop(L) + 1 + index : index;
}

void AnchorHandler(scr_State *L, int index)
{
    // Must come before the pushes below, which would make a relative index point at another value.
    index = AbsoluteIndex(L, index);
    scr_pushstring(L, kHandlerAnchors);
    scr_rawget(L, SCR_REGISTRYINDEX);
    if (!scr_istable(L, -1)) {
        scr_pop(L, 1);
        scr_newtable(L);
        scr_pushstring(L, kHandlerAnchors);
        scr_pushvalue(L, -2);
        scr_rawset(L, SCR_REGISTRYINDEX);
    }
    // The userdata itself is the key, so anchoring a handler twice leaves one entry. Nothing here
    // takes entries out again, so an anchored handler lives until the script state closes.
    scr_pushvalue(L, index);
    scr_pushboolean(L, 1);
    scr_rawset(L, -3);
    scr_pop(L, 1);
}

// Appends the handlers of the table at index (absolute) and of the tables below it, down to
// kHandlerSearchDepth levels below the state table.
void SearchHandlers(scr_State *L, int index, int depth, CGamePlayState &state)
{
    // A nil key starts the walk. Each round pops only the value, because scr_next needs the key to
    // find the next pair.
    scr_pushnil(L);
    while (scr_next(L, index)) {
        if (scr_istable(L, -1)) {
            // The state table is depth 0, so tables down to depth 4 are searched, whatever their
            // key. The limit also ends the walk through a table that contains itself.
            if (depth < kHandlerSearchDepth)
                SearchHandlers(L, scr_gettop(L), depth + 1, state);
        } else if (scr_type(L, -2) == SCR_TNUMBER) {
            // Only the handler objects ParseEventHandler made: any other userdata under a number
            // key is left alone.
            if (CGamePlayEventHandler *const handler = ScriptToGamePlayEventHandler(L, -1)) {
                state.m_handlers.push_back(handler);
                AnchorHandler(L, -1);
            }
        }
        scr_pop(L, 1);
    }
}

}  // namespace

// The cast gives null both when nothing is being connected and when the listener is of another
// class.
CGamePlayEventHandler *GetConnectingHandler() { return dynamic_cast<CGamePlayEventHandler *>(GetConnectingListener()); }

CGamePlayState *ScriptToGamePlayState(scr_State *L, int index)
{
    return ToWrapped<CGamePlayState>(L, AbsoluteIndex(L, index), kStateMeta);
}

CGamePlayEventHandler *ScriptToGamePlayEventHandler(scr_State *L, int index)
{
    return ToWrapped<CGamePlayEventHandler>(L, AbsoluteIndex(L, index), kHandlerMeta);
}

void CGamePlayEventHandler::CallConnector(scr_State *L, int mode)
{
    CGamePlayManager *const manager = CGamePlayManager::GetExisting();
    if (!manager)
        return;
    // Lives just for the call below. The same connector function serves both ways, and the mode
    // held here decides whether its event is added or removed.
    const CScriptEventConnection connection(this, ScriptConnectMode(mode));
    manager->CallFunctionReference(L, m_connectorReference, m_tableReference, "event connector");
}

void CGamePlayEventHandler::Connect(scr_State *L) { CallConnector(L, kConnectAdd); }

void CGamePlayEventHandler::Disconnect(scr_State *L) { CallConnector(L, kConnectRemove); }

void CGamePlayEventHandler::OnEvent(const char *sender)
{
    scr_State *const L = m_state;
    CGamePlayManager *const manager = CGamePlayManager::GetExisting();
    // An event can still arrive when the manager is gone or runs another script state. The
    // references would mean nothing there, so it is dropped.
    if (!L || !manager || manager->GetState() != L)
        return;
    if (sender) {
        scr_pushstring(L, "Sender");
        ScriptPushGlobal(L, sender);
        scr_rawset(L, SCR_GLOBALSINDEX);
    }
    // The call is protected, so a failing handler still returns here and `Sender` is cleared
    // afterwards.
    manager->CallFunctionReference(L, m_handlerReference, m_tableReference, "event handler");
    if (sender) {
        scr_pushstring(L, "Sender");
        scr_pushnil(L);
        scr_rawset(L, SCR_GLOBALSINDEX);
    }
}

void CGamePlayState::Enter(scr_State *L)
{
    // The vector may change under a connector that parses states; walk by index.
    for (size_t i = 0; i < m_handlers.size(); ++i)
        m_handlers[i]->Connect(L);
    // Runs after the connecting loop, so events raised by EnterState itself can already reach the
    // handlers.
    if (m_enterReference != kNoReference) {
        if (CGamePlayManager *const manager = CGamePlayManager::GetExisting())
            manager->CallFunctionReference(L, m_enterReference, m_tableReference, "EnterState");
    }
}

void CGamePlayState::Exit(scr_State *L)
{
    // Called while the handlers are still connected, the reverse of the order in Enter.
    if (m_exitReference != kNoReference) {
        if (CGamePlayManager *const manager = CGamePlayManager::GetExisting())
            manager->CallFunctionReference(L, m_exitReference, m_tableReference, "ExitState");
    }
    for (size_t i = 0; i < m_handlers.size(); ++i)
        m_handlers[i]->Disconnect(L);
}

int ScriptParseEventHandler(scr_State *L)
{
    CGamePlayManager *const manager = Manager(L);
    if (!scr_istable(L, 1))
        return scrL_error(L, "ParseEventHandler expects a table {connector, handler}");
    scr_settop(L, 1);
    auto *const handler = new CGamePlayEventHandler(L);
    PushWrapped(L, handler, kHandlerMeta);  // owned by the userdata from here on
    // The userdata already owns the handler, so an error raised by a table access below leaks
    // nothing. Each reference takes the next key: from a counter of 0, the table gets 1, the
    // connector 2 and the handler function 3.
    handler->m_tableReference = manager->AddFunctionReference(L, 1);
    scr_pushnumber(L, 1);
    scr_gettable(L, 1);
    handler->m_connectorReference = manager->AddFunctionReference(L, -1);
    scr_pop(L, 1);
    scr_pushnumber(L, 2);
    scr_gettable(L, 1);
    handler->m_handlerReference = manager->AddFunctionReference(L, -1);
    scr_pop(L, 1);
    return 1;
}

int ScriptParseState(scr_State *L)
{
    CGamePlayManager *const manager = Manager(L);
    if (!scr_istable(L, 1))
        return scrL_error(L, "ParseState expects a state table");
    scr_settop(L, 1);
    auto *const state = new CGamePlayState();
    PushWrapped(L, state, kStateMeta);
    state->m_tableReference = manager->AddFunctionReference(L, 1);
    // The handlers are gathered once, here. One added to the table later is not connected by this
    // state.
    SearchHandlers(L, 1, 0, *state);
    scr_pushnil(L);
    while (scr_next(L, 1)) {
        // The key's type is tested first because scr_tostring changes a number key in place, which
        // would confuse scr_next.
        if (scr_type(L, -2) == SCR_TSTRING && scr_isfunction(L, -1)) {
            const std::string key(scr_tostring(L, -2), scr_strlen(L, -2));
            if (key == "EnterState")
                state->m_enterReference = manager->AddFunctionReference(L, -1);
            else if (key == "ExitState")
                state->m_exitReference = manager->AddFunctionReference(L, -1);
        }
        scr_pop(L, 1);
    }
    // Both walks leave the stack as they found it, so the state's userdata is on top and becomes
    // the result.
    return 1;
}

int ScriptSetState(scr_State *L)
{
    // Called for its check alone: it raises an error if no manager runs this state.
    Manager(L);
    if (!scr_istable(L, 1))
        return scrL_error(L, "SetState expects a table holding a state under _State");
    scr_settop(L, 1);
    scr_pushstring(L, "_State");
    scr_gettable(L, 1);
    CGamePlayState *const state = ScriptToGamePlayState(L, 2);
    if (!state)
        return scrL_error(L, "SetState: the table holds no state made by ParseState under _State");
    // A table without a valid state has been refused by now, so a bad call leaves the current
    // state untouched. Setting the state that is already current leaves it and enters it again.
    if (CGamePlayState *const current = GetCurrentGamePlayState())
        current->Exit(L);
    state->Enter(L);
    // The userdata stays at index 2 throughout, so the state lives until it is anchored.
    scr_pushvalue(L, 2);
    // Replaces the previous state's anchor, after which the collector may free that state if no
    // script holds it.
    AnchorCurrentGamePlayState(L);
    SetCurrentGamePlayState(state);
    return 0;
}
