/*
 * Ties the life of a level object to the coroutine of its script. HandleAttributes reads the
 * placement and the script names and creates the CScript, OnFirstStreamProcessed publishes the
 * object as a script global, and from then on activation creates the coroutine, Update resumes it
 * and deactivation drops it. Distances, the bounding sphere and the view test all rest on the
 * virtual GetPosition3d, so a derived class supplies one position and the rest follows. The class
 * table of the game flow is registered here as well.
 */
#include "game/flow/scripted_game_object.h"

#include "framework/binder/script_binder.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "framework/levels/resource_registry.h"
#include "game/flow/abstract_vehicle.h"
#include "game/flow/cut_scene.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/global_gameplay.h"
#include "game/flow/scene.h"
#include "game/flow/script_call.h"
#include "game/flow/script_manager.h"
#include "game/objects/game_classes.h"
#include "game/objects/gameplay_services.h"

#include <cmath>
#include <cstring>

namespace {

CRealtimeProfilerItem g_resumeSection("Script->Resume");

// The whole structure is cleared first, so that members not assigned below hold zero instead of
// leftover memory.
void IdentityMatrix(RwMatrix &m)
{
    std::memset(&m, 0, sizeof m);
    m.right = {1.0f, 0.0f, 0.0f};
    m.up = {0.0f, 1.0f, 0.0f};
    m.at = {0.0f, 0.0f, 1.0f};
    m.pos = {0.0f, 0.0f, 0.0f};
    m.flags = 0x20003;
}

// The game flow's classes: the level settings, the scripted object base (scripts see it;
// levels do not name it), the vehicle base (scripts only) and the level goal and rules (the scene
// manager's single instances), and the level's scripted cut-scenes.
const GameClassEntry kGameFlowClasses[] = {
    {"CSceneBehavior", CreateEntityOf<CSceneBehavior>, sizeof(CSceneBehavior), true, nullptr},
    {"CScriptedGameObject", nullptr, 0, false, CScriptedGameObject::BindScript},
    {"CAbstractVehicle", nullptr, 0, false, CAbstractVehicle::BindScript},
    {"CGameplayFlow", CGameplayFlow::CreateFromPacket, sizeof(CGameplayFlow), false, CGameplayFlow::BindScript},
    {"CGlobalGameplay", CGlobalGameplay::CreateFromPacket, sizeof(CGlobalGameplay), false, CGlobalGameplay::BindScript},
    {"CInGameCutScene", CreateEntityOf<CInGameCutScene>, sizeof(CInGameCutScene), true, CInGameCutScene::BindScript},
};
// The row count is computed from the array, so a new class needs only its row above.
const CGameClassTableRegistrar g_classes(kGameFlowClasses, sizeof kGameFlowClasses / sizeof kGameFlowClasses[0]);

}  // namespace

size_t LinkGameFlowClasses() { return sizeof kGameFlowClasses / sizeof kGameFlowClasses[0]; }

// These strings are the names scripts call, so renaming one breaks the scripts that use it.
// Derived classes refer to this table by the same type string when they link to it, as CGUIGauge
// does. ReSpawn is bound through a wrapper that calls the virtual function, so an override takes
// effect for scripts too.
void CScriptedGameObject::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = ScriptTypeName();
    using S = CScriptedGameObject;
    binder->CreateClassTable(type);
    binder->AddMethod<S>(type, &S::Spawn, "Spawn");
    binder->AddMethod<S>(type, &S::DeSpawn, "DeSpawn");
    binder->AddMethod<S>(type, &S::ScriptReSpawn, "ReSpawn");
    binder->AddMethod<S>(type, &S::IsSpawned, "IsSpawned");
    binder->AddMethod<S>(type, &S::ScriptGetPosition3d, "GetPosition3d");
    binder->AddMethod<S>(type, &S::ScriptGetPosition2d, "GetPosition2d");
    binder->AddMethod<S>(type, &S::ScriptWithinDistance2d, "WithinDistance2d");
    binder->AddMethod<S>(type, &S::ScriptWithinDistance3d, "WithinDistance3d");
    binder->AddMethod<S>(type, &S::ScriptDistanceTo2d, "DistanceTo2d");
    binder->AddMethod<S>(type, &S::ScriptGetInstanceName, "GetInstanceName");
}

// The identity stands until a transform arrives; an object whose level data has none stays
// unrotated at the origin.
CScriptedGameObject::CScriptedGameObject(const AttributePacket &packet) : CGameObject(packet)
{
    IdentityMatrix(m_placement);
}

CScriptedGameObject::~CScriptedGameObject()
{
    // The base destructor cannot reach this class's Deactivate any more.
    if (IsActive())
        Deactivate();
    // Comes after Deactivate, which still uses the script. DestroyScript may then end a coroutine
    // that is already gone; the prelude merely clears an empty field, or returns at once if the
    // global no longer exists.
    if (m_script) {
        DestroyScript(m_script);
        m_script = nullptr;
    }
}

// May run for several packets. A later main name or transform replaces the earlier one, but the
// script is created once, with the names known at that moment, and does not follow later changes.
void CScriptedGameObject::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const char *name = nullptr;
        if (it.GetCommandId() == kCmdMainName && it.GetCommand().ReadString(name))
            m_mainName = name;
    }
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform) {
            RwMatrix matrix;
            if (it.GetCommand().ReadMatrix(matrix)) {
                m_placement = matrix;
                // Has RenderWare work out the matrix's type flags from the values just read; the
                // null tolerance selects its defaults.
                RwMatrixOptimize(&m_placement, nullptr);
            }
        }
    }
    if (m_scriptFileName.empty())
        m_scriptFileName = FirstScriptResourceName(packet);
    // Either name is enough. With a main name alone the script's text is empty, and the main
    // function has to come from a script that ran earlier.
    if (!m_script && (!m_mainName.empty() || !m_scriptFileName.empty())) {
        if (CScriptManager *const scripts = CScriptManager::GetExisting())
            m_script = scripts->CreateScriptFromFile(GetInstanceName(), m_mainName.c_str(), m_scriptFileName.c_str());
        else
            ScriptReportError(GetInstanceName(), "a scripted object outside a scene runs no script");
    }
    CGameObject::HandleAttributes(packet);
}

void CScriptedGameObject::OnFirstStreamProcessed()
{
    // Published ahead of the base class's step so that an activation from there on finds the
    // object's table; _CreateScriptCoroutine reports an error when the global is not a table.
    RegisterScriptInstance();
    CGameObject::OnFirstStreamProcessed();
}

// The inactive case matters too, because ReSpawn creates a coroutine without asking whether the
// object is active.
void CScriptedGameObject::OnDelete()
{
    // The coroutine goes while the script global still names the object, so that the global
    // coroutines it owns end with it.
    if (IsActive())
        Deactivate();
    else if (m_script)
        m_script->DestroyCoroutine();
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

// Without the guard a second call would replace the running coroutine and start the script over.
void CScriptedGameObject::Activate()
{
    if (IsActive())
        return;
    CGameObject::Activate();
    if (m_script)
        m_script->CreateCoroutine();
}

void CScriptedGameObject::Deactivate()
{
    if (!IsActive())
        return;
    CGameObject::Deactivate();
    if (m_script)
        m_script->DestroyCoroutine();
}

void CScriptedGameObject::Update()
{
    CGameObject::Update();
    ResumeScript();
}

// One call runs the script up to its next yield, so a script that calls Sleep in a loop does one
// round per call. The result is ignored: an object whose script has finished or failed lives on
// without it.
void CScriptedGameObject::ResumeScript()
{
    const ProfileSection section(g_resumeSection);
    if (m_script && IsActive())
        m_script->Resume();
}

void CScriptedGameObject::GetPosition2d(RwV2d &out)
{
    RwV3d position;
    GetPosition3d(position);
    out.x = position.x;
    // The plane is the ground, so the second coordinate is the world's z and the height is
    // dropped: (3, 7, 4) becomes (3, 4).
    out.y = position.z;
}

// Compares squares, which saves the root. A point exactly at the distance counts as within: from
// (0, 0) to (3, 4) with distance 5 it is 25 <= 25.
bool CScriptedGameObject::WithinDistance2d(float x, float y, float distance)
{
    RwV2d p;
    GetPosition2d(p);
    const float dx = x - p.x, dy = y - p.y;
    return dx * dx + dy * dy <= distance * distance;
}

// The y passed in is a world z, as in GetPosition2d.
float CScriptedGameObject::DistanceTo2d(float x, float y)
{
    RwV2d p;
    GetPosition2d(p);
    const float dx = x - p.x, dy = y - p.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool CScriptedGameObject::WithinDistance3d(float x, float y, float z, float distance)
{
    RwV3d p;
    GetPosition3d(p);
    const float dx = x - p.x, dy = y - p.y, dz = z - p.z;
    return dx * dx + dy * dy + dz * dz <= distance * distance;
}

// The radius is the same for every object that does not override this. A larger object needs its
// own sphere, or it can count as out of view while part of it still shows.
void CScriptedGameObject::GetBoundingSphere(RwSphere &out)
{
    GetPosition3d(out.center);
    out.radius = kBoundingRadius;
}

// On an inactive object the new coroutine just waits, since ResumeScript skips it, and the next
// activation replaces it.
void CScriptedGameObject::ReSpawn()
{
    if (m_script)
        m_script->CreateCoroutine();
}

bool CScriptedGameObject::IsOutOfView()
{
    const auto visible = GetGameplayServices().sphereVisible;
    // Without a visibility test the object counts as in view, so it is not suspended on that
    // account.
    if (!visible)
        return false;
    RwSphere sphere;
    GetBoundingSphere(sphere);
    return !visible(sphere);
}

void CScriptedGameObject::Spawn()
{
    if (!IsActive())
        Activate();
}

void CScriptedGameObject::DeSpawn()
{
    if (IsActive())
        Deactivate();
}

ScriptVector3 CScriptedGameObject::ScriptGetPosition3d()
{
    RwV3d p;
    GetPosition3d(p);
    return {p.x, p.y, p.z};
}

ScriptVector2 CScriptedGameObject::ScriptGetPosition2d()
{
    RwV2d p;
    GetPosition2d(p);
    return {p.x, p.y};
}
