// Reaching the game object behind a script call. Parts of game objects that are not script
// objects themselves (the damage store, the vehicle interfaces) are found from the object
// table's IObject by a cross cast, so their script functions work on whatever class holds them.
#pragma once

#include "framework/binder/script_readers.h"
#include "framework/shared/object.h"
#include "script/auxlib.h"
#include "script/script.h"

// The live object of the object table at the index, as T; null for anything else (a value that
// is not an object table, an object that has gone, an object without a T part). A relative
// index is made absolute first: the field lookup pushes onto the stack.
template <class T>
T *ScriptObjectOf(scr_State *L, int index = 1)
{
    index = ScriptAbsoluteIndex(L, index);
    if (!scr_istable(L, index))
        return nullptr;
    scr_pushstring(L, "_thisptr");
    scr_rawget(L, index);
    auto *const object = scr_islightuserdata(L, -1) ? static_cast<IObject *>(scr_touserdata(L, -1)) : nullptr;
    scr_pop(L, 1);
    if (!object || !IObject::IsLiveObject(object))
        return nullptr;
    return dynamic_cast<T *>(object);
}

// The call's own object (argument 1) as T, or a script error "Class:method: the object <fault>"
// for anything else: a method called with '.' instead of ':', or on an object that has gone.
template <class T>
T *ScriptSelfOf(scr_State *L, const char *className, const char *method, const char *fault)
{
    T *const object = ScriptObjectOf<T>(L, 1);
    if (!object)
        scrL_error(L, "%s:%s: the object %s", className, method, fault);
    return object;
}
