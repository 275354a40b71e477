/*
 * Runs entity scripts as coroutines inside the one script state that CGamePlayManager hands out.
 * The manager's constructor compiles the prelude, and CScript then drives the protocol by calling
 * the prelude's functions by name through protected calls. Constructing a CScript runs its text,
 * CreateCoroutine puts a coroutine into the object's global table, and each Resume advances it to
 * its next yield. The C++ side keeps no handle on the coroutine, only the object and main names,
 * so the global table must exist before CreateCoroutine is called.
 */
#include "game/flow/script_manager.h"

#include "framework/diagnostics/realtime_profiler.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_play_manager.h"
#include "game/flow/script_call.h"
#include "script/auxlib.h"

#include <cstring>

// An error inside a coroutine is reported once, with the position the message names, and the
// coroutine is over: a finished or failed coroutine is not resumed again, so that it does not
// flood the debug stream tick after tick. An object without a coroutine (its main name was
// reported when the script was made) ends the resume at once and leaves `this` set to itself.
// A main name that does not resolve to a function makes no coroutine: the creation fails and
// the object keeps whatever coroutine it had.
const char *const kScriptPrelude = R"prelude(
function Sleep()
    coroutine.yield()
end

function ChangeScript(f)
    this.co = coroutine.create(function() f() end)
end

-- The resume's answer is kept for the host, which reads it as the function's first upvalue;
-- scripts get no values.
local resumed = false
function _ResumeScript(object, name)
    resumed = false
    local saved = this
    this = object
    local co = object.co
    if type(co) ~= "thread" then
        return
    end
    if coroutine.status(co) == "dead" then
        this = saved
        return
    end
    local ok, message = coroutine.resume(co)
    resumed = ok
    if not ok then
        ScriptError("in the script of " .. tostring(name) .. ": " .. tostring(message))
    end
    if this ~= object then
        ScriptError("this reference was changed by script (" .. tostring(name) .. ")")
    end
    this = saved
end

function _GetGlobalTableEntry(name)
    local _, _, k, v = string.find(name, "([%w_]+)%.([%w_]+)")
    if k == nil then
        return
    end
    local t = _G[k]
    if t == nil then
        ScriptError(k .. " is not a global variable")
        return
    end
    if type(t) ~= "table" then
        ScriptError(k .. " is not a table")
        return
    end
    if t[v] == nil then
        ScriptError(v .. " is not a member of " .. k)
    end
    return t[v]
end

function _CreateScriptCoroutine(objectName, mainName)
    local object = _G[objectName]
    if type(object) ~= "table" then
        ScriptError(tostring(objectName) .. " has no script object")
        return
    end
    object.co = coroutine.create(_GetGlobalTableEntry(mainName))
end

function _DestroyScriptCoroutine(objectName)
    local object = _G[objectName]
    if object == nil then
        return
    end
    object.co = nil
    if type(GlobalOwners) ~= "table" then
        return
    end
    local owners = {}
    for k, owner in pairs(GlobalOwners) do
        owners[k] = owner
    end
    for k, owner in pairs(owners) do
        if owner == object then
            print("Killed OwnerCoroutine: " .. tostring(k))
            if type(GlobalCoroutines) == "table" then GlobalCoroutines[k] = nil end
            GlobalOwners[k] = nil
            if type(GlobalCoroutineIsSystem) == "table" then GlobalCoroutineIsSystem[k] = nil end
        end
    end
end
)prelude";

namespace {

CRealtimeProfilerItem g_collectSection("CScriptManager::CollectGarbage");

// Compiles and runs a chunk, reporting a compile or run error under the chunk name.
void RunChunk(scr_State *L, const char *text, size_t size, const char *chunkName)
{
    // A failed load leaves its error message on the stack; restoring this height at the end drops
    // it.
    const int top = scr_gettop(L);
    if (scrL_loadbuffer(L, text, size, chunkName) != 0) {
        const char *const message = scr_tostring(L, -1);
        ScriptReportError(chunkName, message ? message : "cannot compile");
    } else {
        // A successful load leaves the compiled chunk on top as a function without arguments,
        // which is the layout ScriptProtectedCall expects. Running it is what defines the script's
        // globals.
        ScriptProtectedCall(L, 0, 0, chunkName);
    }
    scr_settop(L, top);
}

}  // namespace

// The prelude has to be in place before the first CScript is made, because that constructor
// already calls _GetGlobalTableEntry. Without a script state the prelude is skipped but the
// delegates are still added; CollectGarbage checks the state itself.
CScriptManager::CScriptManager()
{
    if (scr_State *const L = CGamePlayManager::GetScriptState()) {
        ScriptCollectGarbage(L);
        RunChunk(L, kScriptPrelude, std::strlen(kScriptPrelude), "inside cpp-source");
        ScriptCollectGarbage(L);
    }
    // Subscribing to both events keeps the collection going whether the logic is running or
    // paused.
    RunningPostTickEvent.AddDelegate(this, &CScriptManager::CollectGarbage, 0);
    PausedPostTickEvent.AddDelegate(this, &CScriptManager::CollectGarbage, 0);
}

// Both events hold a pointer to this manager, so each AddDelegate of the constructor needs its
// counterpart here; a later tick would otherwise call a destroyed object.
CScriptManager::~CScriptManager()
{
    RunningPostTickEvent.RemoveDelegate(this, &CScriptManager::CollectGarbage);
    PausedPostTickEvent.RemoveDelegate(this, &CScriptManager::CollectGarbage);
}

void CScriptManager::CollectGarbage()
{
    const ProfileSection section(g_collectSection);
    if (scr_State *const L = CGamePlayManager::GetScriptState())
        ScriptCollectGarbage(L);
}

// Null text becomes an empty chunk, which runs and defines nothing, so a script object is still
// returned. The caller owns it and gives it back through DestroyScript.
CScript *CScriptManager::CreateScript(const char *objectName, const char *mainName, const char *text,
                                      const char *chunkName)
{
    const std::string copy = text ? text : "";
    return new CScript(objectName, mainName, copy.c_str(), copy.size(), chunkName);
}

CScript *CScriptManager::CreateScriptFromFile(const char *objectName, const char *mainName, const char *fileName)
{
    uint32_t size = 0;
    const char *const data = static_cast<const char *>(ResourceRegistry::FindByName(fileName, nullptr, nullptr, &size));
    // A text resource's data ends with a zero beyond its size; the text stops at the first.
    const std::string text = data ? std::string(data, strnlen(data, size)) : std::string();
    // The resource name doubles as the chunk name, so that error messages point at the script they
    // come from; a null or empty name falls back to "script".
    return CreateScript(objectName, mainName, text.c_str(), fileName && *fileName ? fileName : "script");
}

CScript::CScript(const char *objectName, const char *mainName, const char *text, size_t size, const char *chunkName)
    : m_objectName(objectName ? objectName : ""), m_mainName(mainName ? mainName : "")
{
    scr_State *const L = CGamePlayManager::GetScriptState();
    if (!L)
        return;
    // The chunk runs before the main name is checked, because it normally defines the table the
    // name refers to: "Guard.Main" resolves only once a global table Guard with a member Main
    // exists.
    RunChunk(L, text ? text : "", text ? size : 0, chunkName ? chunkName : "script");
    const int top = scr_gettop(L);
    scr_pushstring(L, "_GetGlobalTableEntry");
    scr_rawget(L, SCR_GLOBALSINDEX);
    scr_pushlstring(L, m_mainName.data(), m_mainName.size());
    // Called for its error reports alone. The function it finds is dropped with the stack, and a
    // name that does not resolve does not stop the construction.
    ScriptProtectedCall(L, 1, 1, m_objectName.c_str());
    scr_settop(L, top);
}

// Leaves the function itself at top + 1 and calls a copy above it, since the protected call
// consumes the copy and its arguments. With no results requested, the kept function is on top
// again after a successful call, ready for its upvalue to be read.
bool CScript::CallPrelude(const char *function, bool withObject)
{
    scr_State *const L = CGamePlayManager::GetScriptState();
    if (!L)
        return false;
    const int top = scr_gettop(L);
    scr_pushstring(L, function);
    scr_rawget(L, SCR_GLOBALSINDEX);
    // Kept, to read the answer the function leaves in its first upvalue.
    scr_pushvalue(L, -1);
    // Counts the object name, which every call passes. _DestroyScriptCoroutine gets just that one,
    // _ResumeScript gets the object table before it, and _CreateScriptCoroutine gets the main name
    // after it, so those two take two arguments.
    int arguments = 1;
    if (withObject) {
        scr_pushlstring(L, m_objectName.data(), m_objectName.size());
        scr_rawget(L, SCR_GLOBALSINDEX);
        ++arguments;
    }
    scr_pushlstring(L, m_objectName.data(), m_objectName.size());
    // The std::string makes this a comparison of contents; two plain character pointers would be
    // compared by address.
    if (function == std::string("_CreateScriptCoroutine")) {
        scr_pushlstring(L, m_mainName.data(), m_mainName.size());
        ++arguments;
    }
    bool answer = ScriptProtectedCall(L, arguments, 0, m_objectName.c_str());
    if (answer) {
        // A function without upvalues gives null here, and the && then stops before the stack top
        // is read as an answer. The name must match the prelude's local `resumed`, which must also
        // remain the first outer local that _ResumeScript mentions.
        const char *const upvalue = scr_getupvalue(L, top + 1, 1);
        answer = upvalue && std::strcmp(upvalue, "resumed") == 0 && scr_toboolean(L, -1);
    }
    scr_settop(L, top);
    return answer;
}

// Overwrites the coroutine held in `co`, so calling it again restarts the script: the next Resume
// begins at the start of the main function.
void CScript::CreateCoroutine() { CallPrelude("_CreateScriptCoroutine", false); }

// Also removes the entries in GlobalCoroutines that GlobalOwners assigns to this object, not just
// the object's own coroutine.
void CScript::DestroyCoroutine() { CallPrelude("_DestroyScriptCoroutine", false); }

// The object table goes along so that the prelude can make it `this` for the duration of the step.
bool CScript::Resume() { return CallPrelude("_ResumeScript", true); }

// Uses a bare scr_pcall instead of CallPrelude because the answer is a return value, and so that a
// failing query yields false without a report.
bool CScript::HasLiveCoroutine() const
{
    scr_State *const L = CGamePlayManager::GetScriptState();
    if (!L)
        return false;
    const int top = scr_gettop(L);
    bool alive = false;
    // coroutine.status(_G[objectName].co) ~= "dead", asked as the prelude asks it.
    scr_pushlstring(L, m_objectName.data(), m_objectName.size());
    scr_rawget(L, SCR_GLOBALSINDEX);
    if (scr_istable(L, -1)) {
        // Positions are kept as absolute indices, because the pushes that follow shift what a
        // negative index refers to.
        const int object = scr_gettop(L);
        scr_pushstring(L, "co");
        scr_gettable(L, object);
        const int co = scr_gettop(L);
        scr_pushstring(L, "coroutine");
        scr_rawget(L, SCR_GLOBALSINDEX);
        // An object that never had a coroutine, or whose coroutine was destroyed, has nil in `co`
        // and fails the thread test.
        if (scr_isthread(L, co) && scr_istable(L, -1)) {
            scr_pushstring(L, "status");
            scr_rawget(L, -2);
            scr_pushvalue(L, co);
            if (scr_isfunction(L, -2) && scr_pcall(L, 1, 1, 0) == 0) {
                const char *const status = scr_tostring(L, -1);
                // A coroutine that has not started yet or is waiting in Sleep reports "suspended"
                // and counts as alive.
                alive = status && std::strcmp(status, "dead") != 0;
            }
        }
    }
    scr_settop(L, top);
    return alive;
}

// Resources that are not loaded, or are of another type, are passed over and the search goes on,
// so a texture listed ahead of the script does no harm. The name is returned as a copy.
std::string FirstScriptResourceName(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource)
            continue;
        RwsGuid guid;
        const char *type = nullptr;
        const char *name = nullptr;
        if (it.GetCommand().ReadGuid(guid) && ResourceRegistry::FindByGuid(guid, &type, nullptr, &name) && type &&
            std::strcmp(type, "SCRIPT") == 0 && name)
            return name;
    }
    return std::string();
}

void DestroyScript(CScript *script)
{
    if (!script)
        return;
    // Must come before the delete: it needs the script's names, and CScript's own destructor does
    // not touch the coroutine, which would stay in the object's table.
    script->DestroyCoroutine();
    delete script;
}
