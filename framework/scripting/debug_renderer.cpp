/*
 * Carries drawing calls from scripts to the debug-draw target. Static registrations tell the
 * script binder and the class factory about the class; an object then publishes itself in its
 * constructor and withdraws in its destructor. The draw methods look the target up at each call,
 * so one installed or replaced later is picked up without telling the object.
 */
#include "framework/scripting/debug_renderer.h"

#include "framework/entities/class_factory.h"
#include "framework/scripting/debug_draw_target.h"

namespace {

RwV3d Point(const ScriptVector3 &v) { return {v.x, v.y, v.z}; }
// The second script coordinate becomes z and the height is fixed: (3, 7) turns into (3, 1, 7).
RwV3d GroundPoint(const ScriptVector2 &v) { return {v.x, CDebugRenderer::kGroundHeight, v.y}; }

}  // namespace

void CDebugRenderer::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    // The table is made before the methods are added under its type name. A new script method
    // needs its own line below.
    binder->CreateClassTable(type);
    binder->AddMethod<CDebugRenderer>(type, &CDebugRenderer::Sphere3d, "Sphere3d");
    binder->AddMethod<CDebugRenderer>(type, &CDebugRenderer::Sphere2d, "Sphere2d");
    binder->AddMethod<CDebugRenderer>(type, &CDebugRenderer::Line3d, "Line3d");
    binder->AddMethod<CDebugRenderer>(type, &CDebugRenderer::Line2d, "Line2d");
}

namespace {

// The two registrations use different keys: the binder gets the name with the star, the factory
// the plain class name.
const CScriptTypeRegistration g_scriptRegistration(CDebugRenderer::GetScriptTypeName(), CDebugRenderer::BindScript);
const ClassFactoryRegistrar g_factoryRegistration(CDebugRenderer::TypeName(), CDebugRenderer::Create,
                                                  sizeof(CDebugRenderer), true);

}  // namespace

void CDebugRenderer::Sphere3d(ScriptVector3 centre, float radius, float)
{
    if (IDebugDrawTarget *const target = GetDebugDrawTarget())
        target->DebugSphere3d(Point(centre), radius, kColour, kWidth, kDurationMs);
}

void CDebugRenderer::Sphere2d(ScriptVector2 centre, float radius, float)
{
    // The target has no flat circle, so this draws a full sphere centred at the ground height.
    if (IDebugDrawTarget *const target = GetDebugDrawTarget())
        target->DebugSphere3d(GroundPoint(centre), radius, kColour, kWidth, kDurationMs);
}

void CDebugRenderer::Line3d(ScriptVector3 from, ScriptVector3 to, float)
{
    if (IDebugDrawTarget *const target = GetDebugDrawTarget())
        target->DebugLine3d(Point(from), Point(to), kColour, kWidth, kDurationMs);
}

void CDebugRenderer::Line2d(ScriptVector2 from, ScriptVector2 to, float)
{
    // Both ends get the same height, so the line is level: (0, 0) to (4, 2) runs from (0, 1, 0) to
    // (4, 1, 2).
    if (IDebugDrawTarget *const target = GetDebugDrawTarget())
        target->DebugLine3d(GroundPoint(from), GroundPoint(to), kColour, kWidth, kDurationMs);
}

RWS::CAttributeHandler *CDebugRenderer::Create(const AttributePacket &packet)
{
    return CreateEntityOf<CDebugRenderer>(packet);
}

CDebugRenderer::CDebugRenderer(const AttributePacket &packet) : CAttributeHandler(packet)
{
    // The base classes are complete before this body runs, so the instance name can be read here.
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

// The body runs before the base classes are destroyed, while the name is still available.
CDebugRenderer::~CDebugRenderer() { CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this); }
