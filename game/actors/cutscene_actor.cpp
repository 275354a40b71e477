/*
 * Gives cut-scene scripts a figure they can pose, play and place. The constructor clones the
 * clump, attaches the animation controller to it, adds the clips and subscribes to the paused
 * tick; the destructor undoes this, starting with the subscription. RegisterScriptInstance then
 * publishes the actor and its clip numbers and starts clip 0. Script calls only change the
 * controller and the two waypoint pointers, and PausedTick turns that state into motion by
 * advancing the clips and writing the clump frame's matrix. Resume and Suspend decide only whether
 * the clump is in the world.
 */
#include "game/actors/cutscene_actor.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/shared/memory_category.h"
#include "framework/shell/logic_manager.h"
#include "game/actors/anim_controller.h"
#include "game/enemies/waypoint.h"
#include "game/objects/clump_life.h"
#include "game/objects/game_classes.h"
#include "framework/binder/object_script.h"
#include "script/auxlib.h"

namespace {

constexpr int kActorMemoryCategory = 13;
constexpr int kClumpMemoryCategory = 9;
// Seconds handed to the controller per paused tick, so 50 ticks make one second of animation.
constexpr float kPausedTickSeconds = 0.02f;

CCutsceneActor *ActorOf(scr_State *L, const char *method)
{
    return ScriptSelfOf<CCutsceneActor>(L, "CCutsceneActor", method, "is not a live cut-scene actor");
}

// A value that is not a waypoint sets none.
int ScriptSetAimWaypoint(scr_State *L)
{
    // Argument 1 is the actor itself, so the waypoint is argument 2. When ActorOf gives null the
    // call does nothing.
    if (CCutsceneActor *const actor = ActorOf(L, "SetAimWaypoint"))
        actor->SetAimWaypoint(CWaypoint::FromScript(L, 2));
    return 0;
}

int ScriptSetPosWaypoint(scr_State *L)
{
    if (CCutsceneActor *const actor = ActorOf(L, "SetPosWaypoint"))
        actor->SetPosWaypoint(CWaypoint::FromScript(L, 2));
    return 0;
}

}  // namespace

CCutsceneActor::CCutsceneActor(const AttributePacket &packet) : CScriptedGameObject(packet)
{
    const MemoryCategoryScope scope(kActorMemoryCategory);
    // Made before the clump is known; it is attached to the clump once the loop below has settled
    // which one the actor wears.
    m_animController = new CAnimController();
    {
        const MemoryCategoryScope clumpScope(kClumpMemoryCategory);
        for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
            if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource)
                continue;
            RwsGuid guid;
            const char *type = nullptr;
            const char *name = nullptr;
            if (!it.GetCommand().ReadGuid(guid))
                continue;
            void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
            if (!resource || !type || std::strcmp(type, "rwID_CLUMP") != 0)
                continue;
            std::string upper = name ? name : "";
            for (char &c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            // Clumps with these tags are passed over, so a name such as "Guard_CollHull" never
            // becomes the figure's model.
            if (upper.find("_COLLHULL") != std::string::npos || upper.find("_FIREHYDRANT") != std::string::npos ||
                upper.find("_PURPLE") != std::string::npos)
                continue;
            ReplaceClumpWithClone(m_clump, static_cast<RpClump *>(resource));
            // Set again for each accepted clump, so with several in the packet the flag describes
            // the last one.
            m_litByVolumes = upper.find("_NOVOLUMELIGHT") == std::string::npos;
            if (m_litByVolumes)
                ApplyLightVolumeToClump(m_clump, true);
        }
    }
    if (m_clump && !m_animController->HasHierarchy())
        m_animController->AttachToClump(m_clump);
    // The controller makes each clip for the hierarchy it drives, so the clips follow the clump.
    m_animController->AddClipsFromAttributes(packet);
    // Cut-scenes run on the paused tick, whether or not the actor is active.
    PausedTickEvent.AddDelegate(this, &CCutsceneActor::PausedTick, 0, "UnknownName");
}

CCutsceneActor::~CCutsceneActor()
{
    // Goes first, so that no paused tick can reach the actor while its controller and clump are
    // being taken down.
    PausedTickEvent.RemoveDelegate(this, &CCutsceneActor::PausedTick);
    if (IsActive())
        Deactivate();
    // The controller drives the clump's hierarchy, so it goes before the clump does.
    delete m_animController;
    m_animController = nullptr;
    DestroyClumpOutOfWorld(m_clump);
}

void CCutsceneActor::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    ApplySystemCommandsToClump(m_clump, packet);
}

void CCutsceneActor::Resume()
{
    CScriptedGameObject::Resume();
    RpWorld *const world = GetLevelSceneWorld();
    // The clump is added only while it is in no world, so a repeated Resume does not add it twice.
    if (m_clump && world && !RpClumpGetWorld(m_clump))
        RpWorldAddClump(world, m_clump);
}

void CCutsceneActor::Suspend()
{
    CScriptedGameObject::Suspend();
    if (m_clump)
        if (RpWorld *const world = RpClumpGetWorld(m_clump))
            RpWorldRemoveClump(world, m_clump);
}

void CCutsceneActor::RegisterScriptInstance()
{
    // An actor without a name has no global (and so no clip fields), but its clips are set up
    // and the first one starts all the same.
    const bool named = *GetInstanceName() != '\0';
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    if (named) {
        const std::string type = CGameClassTable::ScriptTypeNameOf(TypeName());
        binder->SetGlobal(this, type.c_str(), GetInstanceName());
    }
    // With nothing to play the work ends here, after the global has been published.
    if (!m_animController->HasHierarchy() || m_animController->GetNumClips() == 0)
        return;
    // Stays null for an unnamed actor, which skips every script stack step below while the clips
    // are still set up.
    scr_State *const L = named ? binder->GetState() : nullptr;
    if (L)
        ScriptPushGlobal(L, GetInstanceName());
    const bool table = L && scr_istable(L, -1);
    std::string name;
    for (int32_t clip = 0; clip < m_animController->GetNumClips(); ++clip) {
        if (!m_animController->GetClipName(clip, name))
            continue;
        m_animController->SetClipRate(clip, 1.0f);
        m_animController->SetClipEndType(clip, 1);
        if (table) {
            // Key and value lie above the table, which puts it at -3. If clip 2 is named "Wave",
            // the actor's global gets the field Wave = 2, and scripts can pass that field to
            // PlayAnim.
            scr_pushstring(L, name.c_str());
            scr_pushnumber(L, clip);
            scr_settable(L, -3);
        }
    }
    // Balances the pushed global, and runs even if that value was not a table.
    if (L)
        scr_pop(L, 1);
    m_animController->PlayClip(0, 0.0f);
}

void CCutsceneActor::GetPosition3d(RwV3d &out)
{
    // The waypoints move the clump's frame and not m_placement, so the frame is asked first and
    // the placement serves only an actor without one.
    RwFrame *const frame = m_clump ? RpClumpGetFrame(m_clump) : nullptr;
    out = frame ? RwFrameGetMatrix(frame)->pos : m_placement.pos;
}

void CCutsceneActor::PausedTick()
{
    if (m_animController->HasHierarchy())
        m_animController->Update(kPausedTickSeconds);
    RwFrame *const frame = m_clump ? RpClumpGetFrame(m_clump) : nullptr;
    if (!frame)
        return;
    RwMatrix *const m = RwFrameGetMatrix(frame);
    // Liveness is asked only of waypoints that were script-reachable when set. If one is gone, the
    // figure keeps its last heading.
    if (m_aimWaypoint && (!m_aimFromScript || IObject::IsLiveObject(m_aimWaypoint))) {
        const RwV3d target = m_aimWaypoint->GetPosition();
        // The height difference is dropped so the figure stays upright. From the origin to a
        // target at (3, 5, 4), the flat vector is (3, 0, 4) with length 5, giving at = (0.6, 0,
        // 0.8) and right = (0.8, 0, -0.6).
        RwV3d at{target.x - m->pos.x, 0.0f, target.z - m->pos.z};
        const float length = std::sqrt(at.x * at.x + at.z * at.z);
        // A target straight above, below or on the actor gives no direction and would divide by
        // almost zero, so the figure faces +x instead.
        at = length < 1e-6f ? RwV3d{1.0f, 0.0f, 0.0f} : RwV3d{at.x / length, 0.0f, at.z / length};
        m->at = at;
        m->up = {0.0f, 1.0f, 0.0f};
        // up x at
        m->right = {at.z, 0.0f, -at.x};
    }
    if (m_posWaypoint && (!m_posFromScript || IObject::IsLiveObject(m_posWaypoint)))
        m->pos = m_posWaypoint->GetPosition();
    // The matrix fields were written directly, so the matrix must be told it changed, and the
    // frame then has to pass the new placement on to the objects attached to it.
    RwMatrixUpdate(m);
    RwFrameUpdateObjects(frame);
}

void CCutsceneActor::SetAimWaypoint(CWaypoint *waypoint)
{
    m_aimWaypoint = waypoint;
    // Noted now, while the pointer is known to be good, because PausedTick must not call into a
    // waypoint that may have gone. Null clears the flag.
    m_aimFromScript = waypoint && waypoint->IsScriptReachable();
}

void CCutsceneActor::SetPosWaypoint(CWaypoint *waypoint)
{
    m_posWaypoint = waypoint;
    m_posFromScript = waypoint && waypoint->IsScriptReachable();
}

void CCutsceneActor::Play(int32_t clip, float rate, int32_t endType)
{
    // Clip numbers come from scripts; one out of range is ignored and the current clip plays on.
    if (clip < 0 || clip >= m_animController->GetNumClips())
        return;
    m_animController->PlayClip(clip, 0.0f);
    m_animController->SetClipRate(clip, rate);
    m_animController->SetClipEndType(clip, endType);
}

void CCutsceneActor::PlayAnim(int32_t clip) { Play(clip, 1.0f, 1); }
void CCutsceneActor::PlayAnimLoop(int32_t clip) { Play(clip, 1.0f, 0); }
// Rate 0 freezes the clip at its start, and SetAnimPosition can then pick the pose to show.
void CCutsceneActor::SetAnim(int32_t clip) { Play(clip, 0.0f, 1); }

void CCutsceneActor::SetAnimPosition(float time)
{
    if (m_animController->GetNumClips() == 0 || !std::isfinite(time))
        return;
    // Restarts the current clip at the given time and leaves its rate and end type as they are.
    // The time is not clamped here; only NaN and infinities are turned away.
    m_animController->PlayClip(m_animController->GetCurrentClip(), time);
}

void CCutsceneActor::SetAnimRate(float rate)
{
    if (m_animController->GetNumClips() == 0 || !std::isfinite(rate))
        return;
    m_animController->SetClipRate(m_animController->GetCurrentClip(), rate);
}

void CCutsceneActor::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    const char *const type = name.c_str();
    using A = CCutsceneActor;
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<A>(type, &A::PlayAnim, "PlayAnim");
    binder->AddMethod<A>(type, &A::PlayAnimLoop, "PlayAnimLoop");
    binder->AddMethod<A>(type, &A::SetAnim, "SetAnim");
    binder->AddMethod<A>(type, &A::SetAnimPosition, "SetAnimPosition");
    binder->AddMethod<A>(type, &A::SetAnimRate, "SetAnimRate");
    // The waypoint setters are plain functions because their argument must be converted by
    // CWaypoint::FromScript; the clearing methods take no argument and bind directly.
    binder->AddFunction(type, ScriptSetAimWaypoint, "SetAimWaypoint");
    binder->AddMethod<A>(type, &A::ClearAimWaypoint, "ClearAimWaypoint");
    binder->AddFunction(type, ScriptSetPosWaypoint, "SetPosWaypoint");
    binder->AddMethod<A>(type, &A::ClearPosWaypoint, "ClearPosWaypoint");
}
