#include "framework/binder/script_binder.h"

#include "framework/shared/framework_services.h"
#include "script/auxlib.h"
#include "script/call_pointers.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace {

void RawGetField(scr_State *L, int table, const char *field)
{
    scr_pushstring(L, field);
    scr_rawget(L, table < 0 && table > SCR_REGISTRYINDEX ? table - 1 : table);
}

void RawSetField(scr_State *L, int table, const char *field)
{
    // value on top
    scr_pushstring(L, field);
    scr_insert(L, -2);
    scr_rawset(L, table < 0 && table > SCR_REGISTRYINDEX ? table - 1 : table);
}

// Pushes t[name] (raw) where the name string lies at nameIndex (an upvalue or an absolute
// index): the lookups of every call reuse their interned names instead of making them anew.
void RawGetName(scr_State *L, int table, int nameIndex)
{
    scr_pushvalue(L, nameIndex);
    scr_rawget(L, table < 0 && table > SCR_REGISTRYINDEX ? table - 1 : table);
}

// Where the lookup finds the strings "_funcs" and "_bases".
struct ClassFieldNames {
    int funcs;
    int bases;
};

// What a lookup's walk costs the script's budget, in units of about an instruction's time: each
// class it enters (its fields and the key looked up in `_funcs`) and each entry of a `_bases`.
// A script may link classes as it likes, so the walk is paid as it goes and stops with the
// budget like any other work of the script.
constexpr int64_t kClassVisitCost = 64;
constexpr int64_t kBaseEntryCost = 16;

// One lookup's walk over the classes.
struct ClassWalk {
    int keyIndex;
    ClassFieldNames names;
    // Bases searched through without finding the key. Nothing changes the classes during the
    // walk, so a base met again by another path (one shared by several classes) would not find
    // it either and is passed over: a lookup searches each class once, however many paths lead
    // to it. A class on the path being searched is not in here yet, so a base that links back
    // to its class still ends the walk at the depth limit.
    std::unordered_set<const void *> searched;
};

// A class or a `_funcs` that is not a table: the lookup indexes it all the same (with the key
// at keyIndex), which raises the interpreter's own index error.
void IndexError(scr_State *L, int index, int keyIndex)
{
    index = index < 0 && index > SCR_REGISTRYINDEX ? scr_gettop(L) + 1 + index : index;
    scr_pushvalue(L, keyIndex);
    scr_gettable(L, index);
    // Only a value whose own metatable answers the index gets here; a script makes none.
    scrL_error(L, "attempt to index a %s value", scr_typename(L, scr_type(L, index)));
}

// Searches the class table on the top for the walk's key; on success one value is pushed,
// otherwise the stack is as it was. Every class met (a base is any value of a `_bases` but nil)
// must be a table holding a table `_funcs`.
bool FindIn(scr_State *L, ClassWalk &walk, int depth)
{
    if (depth > kScriptMaxClassDepth)
        scrL_error(L, "class hierarchy deeper than %d levels (a base links back to its class?)", kScriptMaxClassDepth);
    if (!scr_checkstack(L, 6))
        scrL_error(L, "stack overflow in a class lookup");
    const int classIndex = scr_gettop(L);
    if (!scr_istable(L, classIndex))
        IndexError(L, classIndex, walk.names.funcs);
    ScriptSpendBudget(L, kClassVisitCost);
    // Every table the walk reads is watched: a change in it voids what the interpreter kept of
    // the class lookups.
    ScriptWatchTable(L, classIndex);
    RawGetName(L, classIndex, walk.names.funcs);
    if (!scr_istable(L, -1))
        IndexError(L, -1, walk.keyIndex);
    ScriptWatchTable(L, -1);
    scr_pushvalue(L, walk.keyIndex);
    scr_rawget(L, -2);
    if (!scr_isnil(L, -1)) {  // false is found too
        scr_remove(L, -2);
        return true;
    }
    scr_pop(L, 2);
    RawGetName(L, classIndex, walk.names.bases);
    const int basesIndex = scr_gettop(L);
    if (scr_istable(L, basesIndex)) {
        ScriptWatchTable(L, basesIndex);
        scr_pushnil(L);
        while (scr_next(L, basesIndex) != 0) {
            ScriptSpendBudget(L, kBaseEntryCost);
            if (!scr_isnil(L, -1)) {
                const void *const base = scr_topointer(L, -1);
                if (walk.searched.count(base) == 0) {
                    if (FindIn(L, walk, depth + 1)) {
                        // base key, base table, value -> value
                        scr_replace(L, basesIndex);
                        scr_settop(L, basesIndex);
                        return true;
                    }
                    walk.searched.insert(base);
                }
            }
            scr_pop(L, 1);
        }
    }
    scr_settop(L, classIndex);
    return false;
}

int CallError(scr_State *L, const char *format, const char *name, const char *typeName)
{
    return scrL_error(L, format, name, typeName);
}

}  // namespace

CScriptMethod::~CScriptMethod()
{
    for (const DerivedPlace *p = m_places.load(std::memory_order_acquire); p;) {
        const DerivedPlace *const next = p->next;
        delete p;
        p = next;
    }
}

void CScriptMethod::KeepDerivedPlace(const std::type_info *type, std::ptrdiff_t top, std::ptrdiff_t shift) const
{
    // A few classes derive from any one bound class; past that many the search runs each time.
    constexpr int kMaxPlaces = 16;
    if (m_placeCount.fetch_add(1, std::memory_order_relaxed) >= kMaxPlaces)
        return;
    DerivedPlace *const place = new DerivedPlace{type, top, shift, m_places.load(std::memory_order_relaxed)};
    while (!m_places.compare_exchange_weak(place->next, place, std::memory_order_release, std::memory_order_relaxed)) {
    }
}

// Told of every script-reachable object as it goes, while the binder is there.
CScriptBinder::CScriptBinder() { GetFrameworkServices().objectGone = ForgetObject; }

CScriptBinder::~CScriptBinder() { GetFrameworkServices().objectGone = nullptr; }

void CScriptBinder::ForgetObject(const IObject *object)
{
    CScriptBinder *const binder = GetExisting();
    if (!binder)
        return;
    const auto [first, last] = binder->m_globalsOfObject.equal_range(object);
    for (auto it = first; it != last; ++it)
        binder->m_globals.erase(it->second);
    binder->m_globalsOfObject.erase(first, last);
}

void CScriptBinder::SetState(scr_State *L)
{
    m_state = L;
    if (!L)
        return;
    // Copies: a bind function that runs on the way may publish or remove globals itself.
    std::vector<std::pair<std::string, RememberedGlobal>> ordered(m_globals.begin(), m_globals.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const auto &a, const auto &b) { return a.second.order < b.second.order; });
    for (const auto &[name, global] : ordered) {
        // Gone or replaced meanwhile: the record as it stands now counts.
        const auto now = m_globals.find(name);
        if (now != m_globals.end() && now->second.order == global.order && now->second.object == global.object)
            Publish(name, global);
    }
}

void CScriptBinder::RegisterType(const std::string &typeName, ScriptBindFunction bind)
{
    if (bind)
        m_types.emplace(typeName, bind);
}

bool CScriptBinder::IsRegistered(const std::string &typeName) const { return m_types.count(typeName) != 0; }

bool CScriptBinder::BindType(const std::string &typeName)
{
    const auto found = m_types.find(typeName);
    if (found == m_types.end() || !m_state)
        return false;
    found->second();
    return true;
}

void CScriptBinder::CreateClassTable(const char *typeName)
{
    scr_State *const L = m_state;
    if (!L)
        return;
    const MemoryCategoryScope scope(0);
    scr_newtable(L);
    scr_newtable(L);
    RawSetField(L, -2, "_bases");
    scr_newtable(L);
    RawSetField(L, -2, "_funcs");
    scr_pushstring(L, typeName);
    RawSetField(L, -2, "_name");
    // `__index` is the class lookup itself, which reads `_funcs` and `_bases` as they stand.
    // The interpreter keeps what it found per class, out of the scripts' reach, and answers
    // the next index of the same name from there until any table a lookup read changes.
    ScriptSetCachedIndex(L, ScriptBinderIndex);
    scr_pushcfunction(L, ScriptBinderIndex);
    RawSetField(L, -2, "__index");
    RawSetField(L, SCR_GLOBALSINDEX, typeName);
}

void CScriptBinder::LinkBase(const char *typeName, const char *baseTypeName)
{
    scr_State *const L = m_state;
    if (!L)
        return;
    const int top = scr_gettop(L);
    ScriptPushGlobal(L, typeName);
    if (scr_istable(L, -1)) {
        RawGetField(L, -1, "_bases");
        if (scr_istable(L, -1) && PushClassTable(L, baseTypeName))
            RawSetField(L, -2, baseTypeName);
    }
    scr_settop(L, top);
}

bool CScriptBinder::PushFuncs(const char *typeName)
{
    scr_State *const L = m_state;
    if (!L)
        return false;
    ScriptPushGlobal(L, typeName);
    if (scr_istable(L, -1)) {
        RawGetField(L, -1, "_funcs");
        scr_remove(L, -2);
        if (scr_istable(L, -1))
            return true;
    }
    scr_pop(L, 1);
    return false;
}

void CScriptBinder::AddMethodRecord(std::unique_ptr<CScriptMethod> method)
{
    scr_State *const L = m_state;
    const std::string key = std::string(method->GetTypeName()) + ":" + method->GetName();
    CScriptMethod *record = nullptr;
    for (auto [it, end] = m_methods.equal_range(key); it != end && !record; ++it) {
        if (it->second->IsSame(*method))
            record = it->second.get();
    }
    if (!record) {
        record = method.get();
        m_methods.emplace(key, std::move(method));
        m_methodSet.insert(record);
    }
    if (!PushFuncs(record->GetTypeName()))
        return;
    const MemoryCategoryScope scope(0);
    scr_newtable(L);
    void *const block = scr_newuserdata(L, sizeof(CScriptMethod *));
    std::memcpy(block, &record, sizeof record);
    RawSetField(L, -2, "CFunc");
    scr_newtable(L);
    scr_pushstring(L, "CFunc");
    scr_pushstring(L, "_thisptr");
    scr_pushcclosure(L, record->GetCallFunction(), 2);
    RawSetField(L, -2, "__call");
    scr_setmetatable(L, -2);
    RawSetField(L, -2, record->GetName());
    scr_pop(L, 1);
}

void CScriptBinder::AddFunction(const char *typeName, scr_CFunction function, const char *name)
{
    if (!function || !PushFuncs(typeName))
        return;
    scr_pushcfunction(m_state, function);
    RawSetField(m_state, -2, name);
    scr_pop(m_state, 1);
}

void CScriptBinder::AddConstant(const char *typeName, float value, const char *name)
{
    if (!PushFuncs(typeName))
        return;
    scr_pushnumber(m_state, value);
    RawSetField(m_state, -2, name);
    scr_pop(m_state, 1);
}

bool CScriptBinder::PushClassTable(scr_State *L, const char *typeName)
{
    ScriptPushGlobal(L, typeName);
    if (scr_istable(L, -1))
        return true;
    scr_pop(L, 1);
    // Built on demand; a bind function runs on the binder's state, which is this one in the
    // game. Another state only finds what is already there.
    if (L != m_state || !BindType(typeName))
        return false;
    ScriptPushGlobal(L, typeName);
    if (scr_istable(L, -1))
        return true;
    scr_pop(L, 1);
    return false;
}

void CScriptBinder::PushObject(scr_State *L, IObject *object, const char *typeName)
{
    const MemoryCategoryScope scope(0);
    scr_newtable(L);
    scr_pushlightuserdata(L, object);
    RawSetField(L, -2, "_thisptr");
    if (object)
        object->MarkScriptReachable();
    // Without a class table the object table has no methods: calling one is a script error.
    if (PushClassTable(L, typeName))
        scr_setmetatable(L, -2);
}

namespace {

struct GlobalAssignment {
    CScriptBinder *binder;
    IObject *object;  // null with no type: the global becomes nil
    const char *typeName;
    const char *name;
    CScriptBinder::GlobalFill fill;
};

int AssignGlobal(scr_State *L)
{
    const GlobalAssignment *const assignment = static_cast<const GlobalAssignment *>(scr_touserdata(L, 1));
    if (assignment->typeName) {
        assignment->binder->PushObject(L, assignment->object, assignment->typeName);
        if (assignment->fill) {
            const int table = scr_gettop(L);
            assignment->fill(L, assignment->object);
            scr_settop(L, table);
        }
        RawSetField(L, SCR_GLOBALSINDEX, assignment->name);
        return 0;
    }
    // Removal is an ordinary assignment of nil: a `__newindex` of the globals sees it.
    scr_pushstring(L, assignment->name);
    scr_pushnil(L);
    scr_settable(L, SCR_GLOBALSINDEX);
    return 0;
}

// Objects publish and withdraw themselves from constructors and destructors, outside any
// script call: protected, so a state out of memory leaves the global as it was.
void AssignGlobalProtected(scr_State *L, GlobalAssignment assignment)
{
    const int top = scr_gettop(L);
    scr_cpcall(L, AssignGlobal, &assignment);
    scr_settop(L, top);
}

}  // namespace

void CScriptBinder::SetGlobal(IObject *object, const char *typeName, const char *name, GlobalFill fill)
{
    if (!typeName || !name)
        return;
    const std::string key = name;
    const auto found = m_globals.find(key);
    if (found != m_globals.end()) {
        // The name changes hands; it keeps its place in the order.
        UnindexName(found->second.object, key);
        found->second = {object, typeName, fill, found->second.order};
    } else {
        m_globals.emplace(key, RememberedGlobal{object, typeName, fill, m_globalOrder++});
    }
    if (object) {
        // So that its destruction is told, and the binder forgets it.
        object->MarkScriptReachable();
        m_globalsOfObject.emplace(object, key);
    }
    const RememberedGlobal global = m_globals.at(key);
    Publish(key, global);
}

void CScriptBinder::RemoveGlobal(const char *name)
{
    if (!name)
        return;
    const auto found = m_globals.find(name);
    if (found != m_globals.end()) {
        UnindexName(found->second.object, found->first);
        m_globals.erase(found);
    }
    if (m_state)
        AssignGlobalProtected(m_state, {this, nullptr, nullptr, name, nullptr});
}

void CScriptBinder::RemoveGlobal(const char *name, const IObject *holder)
{
    if (!name)
        return;
    const auto found = m_globals.find(name);
    if (found != m_globals.end() && found->second.object != holder)
        return;
    RemoveGlobal(name);
}

void CScriptBinder::UnindexName(const IObject *object, const std::string &name)
{
    const auto [first, last] = m_globalsOfObject.equal_range(object);
    for (auto it = first; it != last; ++it) {
        if (it->second == name) {
            m_globalsOfObject.erase(it);
            return;
        }
    }
}

void CScriptBinder::Publish(const std::string &name, const RememberedGlobal &global)
{
    if (m_state)
        AssignGlobalProtected(m_state, {this, global.object, global.typeName.c_str(), name.c_str(), global.fill});
}

IObject *CScriptBinder::FindRememberedGlobal(const char *name) const
{
    if (!name)
        return nullptr;
    const auto found = m_globals.find(name);
    return found != m_globals.end() ? found->second.object : nullptr;
}

std::vector<std::string> CScriptBinder::GetRememberedGlobalNames() const
{
    std::vector<std::string> names;
    names.reserve(m_globals.size());
    for (const auto &[name, global] : m_globals)
        names.push_back(name);
    return names;
}

bool CScriptBinder::EnsureClassTable(const char *typeName)
{
    if (!m_state || !typeName)
        return false;
    const int top = scr_gettop(m_state);
    const bool found = PushClassTable(m_state, typeName);
    scr_settop(m_state, top);
    return found;
}

const CScriptMethod *CScriptBinder::FindMethodRecordInSet(const CScriptMethod *candidate) const
{
    if (m_methodSet.count(candidate) == 0)
        return nullptr;
    const_cast<std::atomic<const CScriptMethod *> &>(FoundRecordSlot(candidate))
        .store(candidate, std::memory_order_relaxed);
    return candidate;
}

void ScriptPushGlobal(scr_State *L, const std::string &name)
{
    scr_pushlstring(L, name.data(), name.size());
    scr_rawget(L, SCR_GLOBALSINDEX);
}

int ScriptBinderIndex(scr_State *L)
{
    // (t, key): the class is t's metatable, which lies on top of the key.
    scr_settop(L, 2);
    if (!scr_getmetatable(L, 1))
        return 0;
    return ScriptBinderFindMethod(L) ? 1 : 0;
}

bool ScriptBinderFindMethod(scr_State *L)
{
    const int keyIndex = scr_gettop(L) - 1;
    scr_pushstring(L, "_funcs");
    scr_pushstring(L, "_bases");
    scr_pushvalue(L, keyIndex + 1);
    ClassWalk walk{keyIndex, {keyIndex + 2, keyIndex + 3}, {}};
    const bool found = FindIn(L, walk, 0);
    if (found) {
        scr_replace(L, keyIndex);
        scr_settop(L, keyIndex);
        return true;
    }
    scr_settop(L, keyIndex - 1);
    return false;
}

int ScriptMethodCallChecked(scr_State *L)
{
    const CScriptBinder *const binder = CScriptBinder::GetExisting();
    const CScriptMethod *method = nullptr;
    int type = SCR_TNIL;
    if (binder) {
        void *const block = scr_rawgetpointer(L, 1, scr_upvalueindex(1), &type);
        if (type == SCR_TUSERDATA) {
            const CScriptMethod *candidate;
            std::memcpy(&candidate, block, sizeof candidate);
            method = binder->FindMethodRecord(candidate);
        }
    }
    if (!method)
        return scrL_error(L, "call of a method table that names no bound method");
    void *const pointer = scr_rawgetpointer(L, 2, scr_upvalueindex(2), &type);
    IObject *const object = type == SCR_TLIGHTUSERDATA ? static_cast<IObject *>(pointer) : nullptr;
    if (!object) {
        if (!scr_istable(L, 2))
            return CallError(L, "method '%s' of %s called without an object (use obj:method())", method->GetName(),
                             method->GetTypeName());
        return CallError(L, "method '%s' of %s called without an object", method->GetName(), method->GetTypeName());
    }
    if (!IObject::IsLiveObject(object))
        return CallError(L, "method '%s' of %s called on an object that no longer exists", method->GetName(),
                         method->GetTypeName());
    return method->Call(L, object);
}

IObject *ScriptReadObjectArgument(scr_State *L, int index, const CScriptMethod &method, int argument)
{
    if (scr_isnoneornil(L, index))
        return nullptr;
    IObject *object = nullptr;
    if (scr_istable(L, index)) {
        RawGetField(L, index, "_thisptr");
        if (scr_islightuserdata(L, -1))
            object = static_cast<IObject *>(scr_touserdata(L, -1));
        scr_pop(L, 1);
    }
    if (!object)
        ScriptMethodArgumentError(L, method, argument, "object");
    if (!IObject::IsLiveObject(object))
        ScriptMethodArgumentError(L, method, argument, "object that still exists");
    return object;
}

int ScriptMethodArgumentError(scr_State *L, const CScriptMethod &method, int argument, const char *expected)
{
    return scrL_error(L, "bad argument #%d to method '%s' of %s (%s expected)", argument, method.GetName(),
                      method.GetTypeName(), expected);
}

int ScriptMethodWrongClass(scr_State *L, const CScriptMethod &method)
{
    return CallError(L, "method '%s' of %s called on an object of another class", method.GetName(),
                     method.GetTypeName());
}

int ScriptMethodFailed(scr_State *L, const CScriptMethod &method, const char *what)
{
    return scrL_error(L, "method '%s' of %s failed: %s", method.GetName(), method.GetTypeName(), what);
}
