/*
 * Runs a hazard that loops its "Attack" clip by itself and carries a collision hull along with the
 * bones. The constructor takes the clump, and HandleAttributes sets up clip and hull once a packet
 * has brought animations. Resume and Suspend then move both in and out of their worlds. Update has
 * no state machine: after Open the state stays at STATE_Opening, so scripts should not wait for
 * IsOpen or OpenDone.
 */
#include "game/props/animated_moving_enemy.h"

#include "framework/binder/script_binder.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "game/actors/anim_controller.h"
#include "game/objects/game_classes.h"
#include "game/props/props_common.h"
#include "physics/animated_collision_hull.h"
#include "physics/physics_world.h"

namespace {

// Command 2 of the section is accepted and passed over.
const CAnimatedPiece::SectionLayout kLayout = {
    CAnimatedMovingEnemy::kCmdShowHull,          CAnimatedMovingEnemy::kCmdDuration,
    CAnimatedMovingEnemy::kCmdReserved3,         CAnimatedMovingEnemy::kCmdNeverSuspend,
    CAnimatedMovingEnemy::kCmdMovingSound,       CAnimatedMovingEnemy::kCmdStopMovingSoundAtEnd,
    CAnimatedMovingEnemy::kCmdEndSound,          CAnimatedMovingEnemy::kCmdNoReopenOnContact,
    CAnimatedMovingEnemy::kCmdAutoRun,
};

}  // namespace

CAnimatedMovingEnemy::CAnimatedMovingEnemy(const AttributePacket &packet) : CAnimatedPiece(packet)
{
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        // Other clumps are ignored, and a later match replaces an earlier one. No hull is built
        // yet; that waits for the clips.
        if (upper.find("COLLANIHULL") != std::string::npos)
            TakeClump(clump);
    });
}

CAnimatedMovingEnemy::~CAnimatedMovingEnemy()
{
    // Has to happen while the object is still of this class, so that virtual calls reach its
    // overrides.
    if (IsActive())
        Deactivate();
}

void CAnimatedMovingEnemy::HandleAttributes(const AttributePacket &packet)
{
    CAnimatedPiece::HandleAttributes(packet);
    if (m_clump) {
        ApplySystemCommandsToClump(m_clump, packet);
        m_animController->AddClipsFromAttributes(packet);
    }
    ReadPosition(packet);
    // Collision is passed as true, so a change of the debug flag rebuilds an existing hull and
    // never removes it. Before the first hull the flag is just stored, and RebuildHull below picks
    // it up.
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it)
        ReadSharedCommand(it.GetCommand(), kLayout, true);
    // The "Attack" loop is set up, and the hull built, once: a piece without that clip keeps
    // its index -1 and its first hull rather than getting a new one on every packet.
    if (m_hull || m_clipIndex != -1 || !m_animController->HasHierarchy() || m_animController->GetNumClips() == 0)
        return;
    int32_t clip = -1;
    if (m_animController->FindClip("Attack", clip)) {
        m_clipIndex = clip;
        m_animController->MapClip("Attack", CAnimController::END_Loop, 1.0f);
        m_animController->PlayClip(m_clipIndex, 0.0f);
        m_animController->SetClipTime(m_clipIndex, 0.0f);
    }
    m_hullClump = m_clump;
    // There is no earlier hull at this point, so RebuildHull does not add the new one to the
    // physics world; Resume does.
    RebuildHull();
}

void CAnimatedMovingEnemy::Update()
{
    CAnimatedPiece::Update();
    if (m_hull) {
        const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
        const int steps = world ? world->GetStepsPerSecond() : CPhysicsWorld::kStepsPerSecond;
        m_hull->KeyframeToFrames(1.0f / static_cast<float>(steps));
    }
    // The controller's fixed step advances the loop, independent of m_duration and the open/close
    // state.
    if (m_animController->HasHierarchy())
        m_animController->Update(kAnimationStep);
}

void CAnimatedMovingEnemy::Resume()
{
    CAnimatedPiece::Resume();
    AddClumpToWorld(GetLevelSceneWorld());
    if (m_hull)
        m_hull->AddToWorld();
    // Raises OpenStart and starts the moving sound. A later Resume finds the state still at
    // STATE_Opening and repeats neither, unless a script has changed the state in between.
    if (m_autoRun)
        Open();
}

void CAnimatedMovingEnemy::Suspend()
{
    RemoveClumpFromWorld();
    if (m_hull)
        m_hull->RemoveFromWorld();
    CAnimatedPiece::Suspend();
}

void CAnimatedMovingEnemy::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    binder->CreateClassTable(name.c_str());
    BindOpenClose(name.c_str());
}
