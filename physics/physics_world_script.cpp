/*
 * Lets scripts reach the physics world through a class table that holds the ceiling height methods
 * and two functions for the corners of the static world's box. WorldOf turns the object table of a
 * call into a world pointer, and the corner functions hand their result to PushVector, which
 * builds the table the script receives. When no world is found they return a default vector
 * instead of raising an error.
 */
#include "physics/physics_world_script.h"

#include "framework/binder/script_binder.h"
#include "physics/physics_world.h"

namespace {

// The world of the call's object table (argument 1), or null.
CPhysicsWorld *WorldOf(scr_State *L)
{
    if (!scr_istable(L, 1))
        return nullptr;
    scr_pushstring(L, "_thisptr");
    scr_rawget(L, 1);
    auto *const object = scr_islightuserdata(L, -1) ? static_cast<IObject *>(scr_touserdata(L, -1)) : nullptr;
    scr_pop(L, 1);
    // A script can keep its table longer than the object lives, so the pointer is checked against
    // the live objects before dynamic_cast reads it. A live object of another class gives null.
    if (!object || !IObject::IsLiveObject(object))
        return nullptr;
    return dynamic_cast<CPhysicsWorld *>(object);
}

void PushVector(scr_State *L, const pkVector4 &v)
{
    scr_newtable(L);
    const char *const names[3] = {"x", "y", "z"};
    const float values[3] = {v.x, v.y, v.z};
    for (int i = 0; i < 3; ++i) {
        scr_pushstring(L, names[i]);
        scr_pushnumber(L, values[i]);
        // The key and the value lie above the table, which puts it at -3. Storing takes both off,
        // so the table is on top again for the next field and for the caller's return.
        scr_settable(L, -3);
    }
}

int GetWorldAabbMin(scr_State *L)
{
    const CPhysicsWorld *const world = WorldOf(L);
    PushVector(L, world ? world->GetStaticWorldBox().min : pkVector4());
    return 1;
}

int GetWorldAabbMax(scr_State *L)
{
    const CPhysicsWorld *const world = WorldOf(L);
    PushVector(L, world ? world->GetStaticWorldBox().max : pkVector4());
    return 1;
}

const CScriptTypeRegistration g_scriptRegistration(CPhysicsWorld::GetScriptTypeName(), CPhysicsWorldScript::BindScript);

}  // namespace

void CPhysicsWorldScript::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = CPhysicsWorld::GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CPhysicsWorld>(type, &CPhysicsWorld::GetCeilingConstraintHeight, "GetCeilingConstraintHeight");
    binder->AddMethod<CPhysicsWorld>(type, &CPhysicsWorld::SetCeilingConstraintHeight, "SetCeilingConstraintHeight");
    binder->AddFunction(type, GetWorldAabbMin, "GetWorldAabbMin");
    binder->AddFunction(type, GetWorldAabbMax, "GetWorldAabbMax");
}

void CPhysicsWorldScript::PublishInstance(CPhysicsWorld *world)
{
    CScriptBinder::GetInstance()->SetGlobal(world, CPhysicsWorld::GetScriptTypeName(), CPhysicsWorld::GetGlobalName());
}

void CPhysicsWorldScript::RemoveInstance()
{
    CScriptBinder::GetInstance()->RemoveGlobal(CPhysicsWorld::GetGlobalName());
}
