// The class binder: game classes seen by scripts as class tables, game objects as object
// tables. A class table is the global named by the type name ("CHUD*") with the fields
// `_bases` (base type name -> base class table), `_funcs` (script name -> method table, C
// function or constant), `_name` and `__index` (ScriptBinderIndex, which looks in `_funcs` and
// then `_bases` as they stand at each lookup; the interpreter keeps what it found, where no
// script reaches it, until a table it read changes). An object table holds the address of
// the object's IObject part in `_thisptr` and has the class table as its metatable. A method
// table holds in `CFunc` a userdata naming the bound member function, and its metatable's
// `__call` runs it on the object of the call.
#pragma once

#include "framework/shared/object.h"
#include "framework/shared/singleton.h"
#include "script/call_pointers.h"
#include "script/script.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Builds and publishes one class table (CreateClassTable, LinkBase, then the members).
using ScriptBindFunction = void (*)();

// One bound member function. Call checks the object's class itself, so a method record is
// safe to run on any live object.
class CScriptMethod {
public:
    CScriptMethod(const char *typeName, const char *name) : m_typeName(typeName), m_name(name) {}
    virtual ~CScriptMethod();
    CScriptMethod(const CScriptMethod &) = delete;
    CScriptMethod &operator=(const CScriptMethod &) = delete;

    const char *GetTypeName() const { return m_typeName.c_str(); }
    const char *GetName() const { return m_name.c_str(); }

    // Reads the script arguments (the first at stack index 3: 1 is the method table, 2 the
    // object table), runs the member on the object and pushes its result; the result count.
    virtual int Call(scr_State *L, IObject *object) const = 0;
    // True for a record of the same class, name and member function.
    virtual bool IsSame(const CScriptMethod &other) const = 0;
    // The `__call` of this record's method tables.
    virtual scr_CFunction GetCallFunction() const = 0;

protected:
    // Where the part a member runs on lies in an object of a class derived from the member's
    // own: the cast's search over the class graph runs once for each derived class (and each
    // place of the IObject part in it), not at every call. Records may be shared by threads:
    // places are only ever added, at the head of a short list.
    struct DerivedPlace {
        const std::type_info *type;  // the object's own class
        std::ptrdiff_t top;          // the IObject part's place in the whole object
        std::ptrdiff_t shift;        // the member's part, from the IObject part
        const DerivedPlace *next;
    };
    // The shift remembered for an object whose class and IObject place are these; false if none.
    bool FindDerivedPlace(const std::type_info *type, std::ptrdiff_t top, std::ptrdiff_t *shift) const
    {
        for (const DerivedPlace *p = m_places.load(std::memory_order_acquire); p; p = p->next) {
            if (p->type == type && p->top == top) {
                *shift = p->shift;
                return true;
            }
        }
        return false;
    }
    void KeepDerivedPlace(const std::type_info *type, std::ptrdiff_t top, std::ptrdiff_t shift) const;

private:
    std::string m_typeName;
    std::string m_name;
    mutable std::atomic<const DerivedPlace *> m_places{nullptr};
    mutable std::atomic<int> m_placeCount{0};
};

class CScriptBinder : public CSingleton<CScriptBinder, 20> {
public:
    ~CScriptBinder() override;

    // The state class tables and globals go to (the game's script state); null for none. A
    // state attached here gets every remembered global (below) at once.
    void SetState(scr_State *L);
    scr_State *GetState() const { return m_state; }

    // A name already present keeps its first bind function.
    void RegisterType(const std::string &typeName, ScriptBindFunction bind);
    bool IsRegistered(const std::string &typeName) const;
    // Runs the type's bind function; false for a name nobody registered or without a state.
    bool BindType(const std::string &typeName);

    // Per-class operations, in this order: the class table, its direct bases, its members.
    // Each does nothing when there is no state or the class table is not there.
    void CreateClassTable(const char *typeName);
    // Stores the base's class table (built on demand) in `_bases`; an unregistered base is
    // left out.
    void LinkBase(const char *typeName, const char *baseTypeName);
    template <class Class, class Owner, class R, class... Args>
    void AddMethod(const char *typeName, R (Owner::*member)(Args...), const char *name);
    template <class Class, class Owner, class R, class... Args>
    void AddMethod(const char *typeName, R (Owner::*member)(Args...) const, const char *name);
    // The C function receives the call's arguments as they stand (with the method syntax the
    // object table is argument 1).
    void AddFunction(const char *typeName, scr_CFunction function, const char *name);
    void AddConstant(const char *typeName, float value, const char *name);

    // Pushes a new object table for the object (null stays null) with the class table of the
    // type as metatable, built first when it is not there; the object becomes reachable.
    void PushObject(scr_State *L, IObject *object, const char *typeName);
    template <class T>
    void PushObject(scr_State *L, T *object)
    {
        PushObject(L, static_cast<IObject *>(object), T::GetScriptTypeName());
    }
    // Published globals are remembered: every state attached later gets them too, whatever
    // was made first, the object or the state. SetGlobal remembers the object under the name
    // (replacing what the name held) and assigns a new object table to the global of the
    // current state, if any; the fill function, when given, runs on every such table (on the
    // stack top) to add fields of its own. RemoveGlobal forgets the name and assigns nil to the
    // global. An object that is destroyed is forgotten with it; its owner still removes the
    // global from the state.
    using GlobalFill = void (*)(scr_State *L, IObject *object);
    void SetGlobal(IObject *object, const char *typeName, const char *name, GlobalFill fill = nullptr);
    void RemoveGlobal(const char *name);
    // The same for the object that published the global under the name: a name that another
    // object has taken since (entities of a level may share a name) is left to that one.
    void RemoveGlobal(const char *name, const IObject *holder);
    // Whether a global of that name is remembered, and for which object (null when none).
    IObject *FindRememberedGlobal(const char *name) const;
    // The names of every remembered global.
    std::vector<std::string> GetRememberedGlobalNames() const;
    size_t GetRememberedGlobalCount() const { return m_globals.size(); }
    // Builds the class table of the type on the state when the state has none yet (an existing
    // one is kept, and with it the metatable of every object table made so far); false when
    // there is none to be had.
    bool EnsureClassTable(const char *typeName);

    // The method record a `CFunc` value designates when this binder made it, else null.
    const CScriptMethod *FindMethodRecord(const CScriptMethod *candidate) const
    {
        // Records are only ever added while the binder lives, so one found before is still a
        // record: the last few found are looked at before the set.
        const std::atomic<const CScriptMethod *> &slot = FoundRecordSlot(candidate);
        if (candidate && slot.load(std::memory_order_relaxed) == candidate)
            return candidate;
        return FindMethodRecordInSet(candidate);
    }

private:
    friend class CSingleton<CScriptBinder, 20>;
    CScriptBinder();

    struct RememberedGlobal {
        IObject *object;
        std::string typeName;
        GlobalFill fill;
        uint64_t order;  // states get the globals in the order they were first set
    };
    static void ForgetObject(const IObject *object);
    // Assigns the remembered global to the current state.
    void Publish(const std::string &name, const RememberedGlobal &global);
    // Takes the name off the object's entries in the index.
    void UnindexName(const IObject *object, const std::string &name);

    // Pushes the class table of the type, built on demand; false (nothing pushed) when there
    // is none to be had.
    bool PushClassTable(scr_State *L, const char *typeName);
    // Pushes the `_funcs` table of the type's class table; false (nothing pushed) without it.
    bool PushFuncs(const char *typeName);
    void AddMethodRecord(std::unique_ptr<CScriptMethod> method);

    std::map<std::string, ScriptBindFunction> m_types;
    // Every record made, by "type:name". Binding again (a new state, or the same one) reuses
    // the same record, and a record is never freed while the binder lives: class tables of
    // earlier bindings keep working.
    std::multimap<std::string, std::unique_ptr<CScriptMethod>> m_methods;
    std::unordered_set<const CScriptMethod *> m_methodSet;
    static constexpr size_t kFoundRecordSlots = 16;
    mutable std::atomic<const CScriptMethod *> m_foundRecords[kFoundRecordSlots] = {};
    const std::atomic<const CScriptMethod *> &FoundRecordSlot(const CScriptMethod *record) const
    {
        return m_foundRecords[(reinterpret_cast<uintptr_t>(record) / alignof(CScriptMethod)) % kFoundRecordSlots];
    }
    const CScriptMethod *FindMethodRecordInSet(const CScriptMethod *candidate) const;
    scr_State *m_state = nullptr;
    std::map<std::string, RememberedGlobal> m_globals;
    std::unordered_multimap<const IObject *, std::string> m_globalsOfObject;
    uint64_t m_globalOrder = 0;
};

// Records a bind function in the binder before the program starts (one static per class).
class CScriptTypeRegistration {
public:
    CScriptTypeRegistration(const char *typeName, ScriptBindFunction bind)
    {
        CScriptBinder::GetInstance()->RegisterType(typeName, bind);
    }
};

// Pushes the global of that name (raw: the globals' metamethods do not run).
void ScriptPushGlobal(scr_State *L, const std::string &name);
// The class lookup, the `__index` of every class table: (t, key) -> the value
// ScriptBinderFindMethod finds for the key in t's metatable, or nothing. It watches every
// table it reads (ScriptWatchTable), so the interpreter may answer an index from what it
// found before (ScriptSetCachedIndex).
int ScriptBinderIndex(scr_State *L);
// Stack: key, class table. Searches the class's `_funcs`, then its `_bases` depth first; pops
// both and pushes the value found (true), or pops both (false). A hierarchy deeper than
// kScriptMaxClassDepth (a cycle made by a script) raises a script error. The walk is paid from
// the budget of the script's call as it goes ("script ran too long" past it), and a base that
// several classes share is searched once in a lookup.
constexpr int kScriptMaxClassDepth = 16;
bool ScriptBinderFindMethod(scr_State *L);
// The `__call` of method tables, ScriptMethodCallThunk (one per bound class and member
// signature, script_member_method.h), reads (method table, object table, arguments...) in two
// parts. The quick part, inline in every one: the method record and the live object a call
// names, read in one step (null when anything is amiss, or the fields must be read one by one).
// The slow part, ScriptMethodCallChecked: the whole protocol read field by field, which runs
// any bound method the method table's `CFunc` names on the object of the object table's
// `_thisptr` and raises a script error naming anything else.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const CScriptMethod *
ScriptQuickMethodCall(scr_State *L, IObject **object)
{
    const CScriptBinder *const binder = CScriptBinder::GetExisting();
    if (!binder)
        return nullptr;
    const scr_CallPointers found = scr_rawgetcallpointers(L);
    if (!found.block)
        return nullptr;
    const CScriptMethod *candidate;
    std::memcpy(&candidate, found.block, sizeof candidate);
    const CScriptMethod *const method = binder->FindMethodRecord(candidate);
    *object = static_cast<IObject *>(found.pointer);
    return method && IObject::IsLiveObject(*object) ? method : nullptr;
}
int ScriptMethodCallChecked(scr_State *L);

// The live object an object table designates (nil gives null without error); raises a script
// error naming the method and argument for anything else.
IObject *ScriptReadObjectArgument(scr_State *L, int index, const CScriptMethod &method, int argument);
// Raise a script error naming the method (they do not return).
int ScriptMethodArgumentError(scr_State *L, const CScriptMethod &method, int argument, const char *expected);
int ScriptMethodWrongClass(scr_State *L, const CScriptMethod &method);
int ScriptMethodFailed(scr_State *L, const CScriptMethod &method, const char *what);

#include "framework/binder/script_member_method.h"

template <class Class, class Owner, class R, class... Args>
void CScriptBinder::AddMethod(const char *typeName, R (Owner::*member)(Args...), const char *name)
{
    AddMethodRecord(
        std::make_unique<CScriptMemberMethod<Class, R (Owner::*)(Args...), R, Args...>>(typeName, name, member));
}

template <class Class, class Owner, class R, class... Args>
void CScriptBinder::AddMethod(const char *typeName, R (Owner::*member)(Args...) const, const char *name)
{
    AddMethodRecord(
        std::make_unique<CScriptMemberMethod<Class, R (Owner::*)(Args...) const, R, Args...>>(typeName, name, member));
}
