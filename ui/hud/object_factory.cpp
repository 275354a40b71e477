#include "ui/hud/object_factory.h"

#include "framework/binder/script_binder.h"
#include "script/auxlib.h"
#include "ui/hud/transform2d.h"

namespace {

constexpr const char *kGlobal = "CObjectFactory";
// The metatables of the userdata fields that the object tables carry.
constexpr const char *kTransformMeta = "CObjectFactory.Transform2d";
constexpr const char *kAccTransformMeta = "CObjectFactory.AccTransform2d";

// A script transform stays until it is released: dropping its table frees nothing.
int KeepTransform(scr_State *) { return 0; }

// An accumulator has no release call: the collector gives it back when the table goes.
int CollectAccTransform(scr_State *L)
{
    auto *const slot = static_cast<IObject **>(scr_touserdata(L, 1));
    if (slot && *slot) {
        // Only what the factory still holds is freed: a factory made again knows nothing of
        // the old one's accumulators, which went with it.
        if (CObjectFactory *const factory = CObjectFactory::GetExisting())
            factory->ReleaseAccTransform2d(static_cast<CAccTransform2d *>(*slot));
        *slot = nullptr;
    }
    return 0;
}

// Pushes the object table of the object with one more field, named by the type, holding the
// object's address in a userdata whose metatable has the given collector.
void PushMadeObject(scr_State *L, IObject *object, const char *typeName, const char *meta, scr_CFunction collect)
{
    // A coroutine (a level's script) cannot build the class table on its own thread: it is
    // built on the game's state first, whose globals the coroutine shares.
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    binder->EnsureClassTable(typeName);
    binder->PushObject(L, object, typeName);
    scr_pushstring(L, typeName);
    auto *const slot = static_cast<IObject **>(scr_newuserdata(L, sizeof(IObject *)));
    *slot = object;
    if (scrL_newmetatable(L, meta)) {
        scr_pushstring(L, "__gc");
        scr_pushcfunction(L, collect);
        scr_rawset(L, -3);
    }
    scr_setmetatable(L, -2);
    scr_rawset(L, -3);
}

int ScriptCreateTransform2d(scr_State *L)
{
    CObjectFactory *const factory = CObjectFactory::GetExisting();
    if (!factory)
        return scrL_error(L, "CreateTransform2d: there is no object factory");
    CTransform2d *const transform = factory->CreateTransform2d();
    PushMadeObject(L, transform, CTransform2d::GetScriptTypeName(), kTransformMeta, KeepTransform);
    return 1;
}

int ScriptCreateAccTransform2d(scr_State *L)
{
    CObjectFactory *const factory = CObjectFactory::GetExisting();
    if (!factory)
        return scrL_error(L, "CreateAccTransform2d: there is no object factory");
    CAccTransform2d *const transform = factory->CreateAccTransform2d();
    PushMadeObject(L, transform, CAccTransform2d::GetScriptTypeName(), kAccTransformMeta, CollectAccTransform);
    return 1;
}

int ScriptReleaseTransform2d(scr_State *L)
{
    CTransform2d *const transform = ScriptReadTransform2dArg(L, 2);
    if (transform) {
        if (CObjectFactory *const factory = CObjectFactory::GetExisting())
            factory->ReleaseTransform2d(transform);
    }
    return 0;
}

const CScriptTypeRegistration g_factoryType(CObjectFactory::GetScriptTypeName(), CObjectFactory::BindScript);

}  // namespace

CObjectFactory::CObjectFactory()
{
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), kGlobal);
}

CObjectFactory::~CObjectFactory()
{
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(kGlobal);
    // What scripts still hold dies with the factory; their tables then reach nothing.
    for (CTransform2d *transform : m_transforms)
        delete transform;
    for (CAccTransform2d *transform : m_accTransforms)
        delete transform;
}

CTransform2d *CObjectFactory::CreateTransform2d()
{
    auto *const transform = new CTransform2d();
    m_transforms.insert(transform);
    return transform;
}

CAccTransform2d *CObjectFactory::CreateAccTransform2d()
{
    auto *const transform = new CAccTransform2d();
    m_accTransforms.insert(transform);
    return transform;
}

void CObjectFactory::ReleaseTransform2d(CTransform2d *transform)
{
    if (m_transforms.erase(transform))
        delete transform;
}

void CObjectFactory::ReleaseAccTransform2d(CAccTransform2d *transform)
{
    if (m_accTransforms.erase(transform))
        delete transform;
}

void CObjectFactory::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddFunction(type, ScriptCreateTransform2d, "CreateTransform2d");
    binder->AddFunction(type, ScriptCreateAccTransform2d, "CreateAccTransform2d");
    binder->AddFunction(type, ScriptReleaseTransform2d, "ReleaseTransform2d");
}
