/*
 * Runs a level piece whose single clip is posed by an open/close state machine on the game clock.
 * Attribute packets supply the settings and clips. Scripts, auto run and contacts go through the
 * base class's Open and Close, which set the state and start time; Update turns the elapsed time
 * into a clip time and raises the done events. Clump and hull enter their worlds in Resume and
 * leave them in Suspend. Clumps with "FATALITY" in their name go to a separate object instead,
 * which Update moves with the bones.
 */
#include "game/props/animated_environment.h"

#include "engine/world/clump.h"
#include "framework/binder/script_binder.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/model_resources.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shared/memory_category.h"
#include "game/actors/anim_controller.h"
#include "game/objects/game_classes.h"
#include "game/props/fatality_object.h"
#include "game/props/props_common.h"
#include "physics/animated_collision_hull.h"
#include "physics/physics_world.h"

namespace {

constexpr int kEnvironmentMemoryCategory = 13;
// The "CSystemCommands" command whose word gives the entity collision (nonzero, or absent).
constexpr uint32_t kCollisionCommand = 2;
// A start time mirrored from a motion that had run past its end lies ahead of the clock: the
// unsigned difference is then past half the range, and the motion has made no progress yet.
constexpr uint32_t kAheadOfClock = 0x80000000u;

// The collision flag of the packet's "CSystemCommands" section: true when it is absent.
bool CollisionFlagOf(const AttributePacket &packet, bool current)
{
    bool flag = current;
    // The last readable command wins; one whose word cannot be read leaves the flag as it was.
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        uint32_t word = 0;
        if (it.GetCommandId() == kCollisionCommand && it.GetCommand().ReadUInt32(word))
            flag = word != 0;
    }
    return flag;
}

// The values are positional and must follow the field order of SectionLayout. Commands 2 and 5 are
// left out on purpose: ReadSharedCommand returns false for them, and HandleAttributes then reads
// them itself.
const CAnimatedPiece::SectionLayout kLayout = {
    CAnimatedEnvironment::kCmdShowHull,          CAnimatedEnvironment::kCmdDuration,
    CAnimatedEnvironment::kCmdReserved3,         CAnimatedEnvironment::kCmdNeverSuspend,
    CAnimatedEnvironment::kCmdMovingSound,       CAnimatedEnvironment::kCmdStopMovingSoundAtEnd,
    CAnimatedEnvironment::kCmdEndSound,          CAnimatedEnvironment::kCmdNoReopenOnContact,
    CAnimatedEnvironment::kCmdAutoRun,
};

int ScriptDeath(scr_State *L)
{
    return ConnectObjectEvent(L, &CAnimatedEnvironment::m_EventDeath, "CAnimatedEnvironment.Death");
}

}  // namespace

CAnimatedEnvironment::CAnimatedEnvironment(const AttributePacket &packet)
    : CAnimatedPiece(packet), CDamageableObject(packet), m_mapDot(packet)
{
    const MemoryCategoryScope scope(kEnvironmentMemoryCategory);
    // Read before the clumps are visited, because the callback below builds a hull only for a
    // piece with collision.
    m_collision = CollisionFlagOf(packet, true);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        uint32_t word = 0;
        if (it.GetCommandId() == kCmdNoReopenOnContact && it.GetCommand().ReadUInt32(word))
            m_noReopenOnContact = word != 0;
    }
    ForEachClumpResource(packet, [this](RpClump *clump, const std::string &upper) {
        if (upper.find("FATALITY") != std::string::npos) {
            // The first such clump creates the object and later ones are added to it, so one
            // object serves them all.
            if (m_fatality)
                m_fatality->CreatePhantoms(clump);
            else
                m_fatality = new CFatalityObject(clump, GetInstanceName());
            return;
        }
        // The old hull was built on the clump that TakeClump replaces, so it has to go first.
        // RebuildHull calls the virtual GetCollisionLayer, which inside this constructor already
        // resolves to this class's layer.
        DeleteHull();
        TakeClump(clump);
        if (m_collision)
            RebuildHull();
    });
}

CAnimatedEnvironment::~CAnimatedEnvironment()
{
    // Deactivated here because virtual calls made once the base destructor runs no longer reach
    // this class's overrides.
    if (IsActive())
        Deactivate();
    delete m_fatality;
    m_fatality = nullptr;
}

RpWorld *CAnimatedEnvironment::World() const
{
    // The flag counts at the moment Resume adds the clump. A change made while the clump is in a
    // world shows only after Suspend has removed it and Resume adds it again.
    return m_transparent ? GetLevelSceneTransparentWorld() : GetLevelSceneWorld();
}

void CAnimatedEnvironment::HandleAttributes(const AttributePacket &packet)
{
    CAnimatedPiece::HandleAttributes(packet);
    CDamageableObject::HandleAttributes(packet);
    m_mapDot.HandleAttributes(packet);
    if (m_clump) {
        ApplySystemCommandsToClump(m_clump, packet);
        m_animController->AddClipsFromAttributes(packet);
        // A packet with other animations may have moved the posed clip or dropped it (then it
        // is posed again below).
        if (m_clipIndex >= 0)
            m_clipIndex = m_animController->GetCurrentClip();
    }
    if (m_fatality)
        m_fatality->ReadAttributes(packet);
    ReadPosition(packet);
    // Must be current before the loop below: ReadSharedCommand uses it to decide whether switching
    // the debug flag off rebuilds the hull or deletes it.
    m_collision = CollisionFlagOf(packet, true);
    m_mapDot.UpdatePosition(m_position, *m_animController);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        if (ReadSharedCommand(command, kLayout, m_collision))
            continue;
        float value = 0.0f;
        if (command.GetCommandId() == kCmdPhase && command.ReadFloat(value))
            m_phase = value;
        else if (command.GetCommandId() == kCmdTransparent && command.GetPayloadSize() >= 1)
            m_transparent = command.GetPayload()[0] != 0;
    }
    if (m_hull)
        m_hull->SetCollisionLayer(kCollisionLayer);
    // The clip is posed by the state machine only: it stands still at its start.
    if (m_clipIndex == -1 && m_animController->HasHierarchy() && m_animController->GetNumClips() > 0) {
        // Leaving -1 keeps later packets from starting the clip over. The rate is zero, so the
        // pose changes through SetClipTime, which Update calls with the state machine's result.
        m_clipIndex = 0;
        m_animController->PlayClip(0, 0.0f);
        m_animController->SetClipEndType(0, CAnimController::END_HoldLast);
        m_animController->SetClipRate(0, 0.0f);
    }
}

void CAnimatedEnvironment::OnFirstStreamProcessed()
{
    CAnimatedPiece::OnFirstStreamProcessed();
    // Announced again, so the map reads the final position.
    m_mapDot.Reannounce();
}

float CAnimatedEnvironment::GetOpeningProgress(uint32_t now) const
{
    const uint32_t duration = GetDurationMs();
    // Tested first, so the division below cannot have a zero divisor.
    if (duration == 0)
        return 1.0f;
    // With a duration of 5000 ms and a start at 10000, a clock of 12000 gives 2000 / 5000 = 0.4. A
    // start 100 ms ahead of the clock wraps to 4294967196, which counts as no progress.
    const uint32_t elapsed = now - m_startTime;
    if (elapsed > kAheadOfClock)
        return 0.0f;
    return elapsed >= duration ? 1.0f : static_cast<float>(elapsed) / static_cast<float>(duration);
}

void CAnimatedEnvironment::Update()
{
    CAnimatedPiece::Update();
    if (m_hull) {
        // The hull is given the length of one physics step to reach the bones, for example 1/60 s
        // at 60 steps a second. Without a physics world the default rate stands in.
        const CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
        const int steps = world ? world->GetStepsPerSecond() : CPhysicsWorld::kStepsPerSecond;
        m_hull->KeyframeToFrames(1.0f / static_cast<float>(steps));
    }
    if (m_fatality) {
        m_fatality->ResumeScript();
        m_fatality->SetTransformsFromBones(m_animController);
    }
    if (m_animController->HasHierarchy())
        m_animController->Update(kAnimationStep);
    const uint32_t now = GetGameClockMs();
    switch (m_state) {
    case STATE_Opening: {
        const float progress = GetOpeningProgress(now);
        if (progress < 1.0f) {
            m_animController->SetClipTime(m_clipIndex, progress);
            break;
        }
        // Only the state changes here. The end sound and OpenDone follow from the STATE_Open case,
        // so they come one Update after the motion has ended.
        m_animController->SetClipTime(m_clipIndex, 1.0f);
        m_state = STATE_Open;
        m_openDoneRaised = false;
        // Open ignores a piece that is already open, so the state is set to closed first. The
        // motion then starts over from the clip's start; STATE_Open is left before its case runs,
        // so an auto run cycle raises OpenStart but not OpenDone.
        if (m_autoRun) {
            m_state = STATE_Closed;
            Open();
        }
        break;
    }
    case STATE_Open:
        m_animController->SetClipTime(m_clipIndex, 1.0f);
        // The flag makes sounds and event happen once per motion, although this case runs on every
        // Update while the piece stays open. It starts out true, as does the closing one, so a
        // fresh piece announces nothing.
        if (!m_openDoneRaised) {
            PlayEndOfMotionSounds();
            m_openDoneEvent.Raise(GetInstanceName());
            m_openDoneRaised = true;
        }
        break;
    case STATE_Closing: {
        const uint32_t duration = GetDurationMs();
        const uint32_t elapsed = now - m_startTime;
        // Closing runs the clip backwards: 2000 ms into a 5 s motion t is 0.4 and the clip time
        // 0.6. The zero test also covers durations that are negative or under a millisecond,
        // before m_duration is used as a divisor.
        const float t = duration == 0           ? 1.0f
                        : elapsed > kAheadOfClock ? 0.0f
                                                  : static_cast<float>(elapsed) * 0.001f / m_duration;
        if (t >= 1.0f) {
            m_animController->SetClipTime(m_clipIndex, 0.0f);
            m_state = STATE_Closed;
            m_closeDoneRaised = false;
        } else {
            m_animController->SetClipTime(m_clipIndex, 1.0f - t);
        }
        break;
    }
    case STATE_Closed:
        m_animController->SetClipTime(m_clipIndex, 0.0f);
        if (!m_closeDoneRaised) {
            PlayEndOfMotionSounds();
            m_closeDoneEvent.Raise(GetInstanceName());
            m_closeDoneRaised = true;
            m_reclosePending = false;
        }
        break;
    default:
        break;
    }
    // Set by OnCollision. If the piece is still opening after the delay, Close reverses it from
    // its current pose; Close also clears the flag, so this fires once per contact that reopened
    // the piece.
    if (m_reclosePending && now - m_recloseTime >= kRecloseDelayMs)
        Close();
    RwV3d position;
    GetPosition3d(position);
    m_mapDot.UpdatePosition(position, *m_animController);
}

void CAnimatedEnvironment::Resume()
{
    CAnimatedPiece::Resume();
    AddClumpToWorld(World());
    if (m_hull)
        m_hull->AddToWorld();
    // Does nothing for a piece already opening or open, so one suspended in the middle of an
    // opening keeps its start time.
    if (m_autoRun)
        Open();
    if (m_fatality)
        m_fatality->Enable();
    m_mapDot.Refresh(true);
}

void CAnimatedEnvironment::Suspend()
{
    RemoveClumpFromWorld();
    if (m_hull)
        m_hull->RemoveFromWorld();
    CAnimatedPiece::Suspend();
    if (m_fatality)
        m_fatality->Disable();
    m_mapDot.Refresh(false);
}

void CAnimatedEnvironment::OnPrePhysicsStep()
{
    if (m_fatality)
        m_fatality->ReportOverlaps();
}

void CAnimatedEnvironment::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const std::string name = CGameClassTable::ScriptTypeNameOf(TypeName());
    binder->CreateClassTable(name.c_str());
    BindOpenClose(name.c_str());
    // Linked in addition to the base that BindOpenClose has set, so that scripts reach both the
    // open/close and the damage names. The class table must exist before either call.
    binder->LinkBase(name.c_str(), CDamageableObject::GetScriptTypeName());
    binder->AddFunction(name.c_str(), ScriptDeath, "Death");
}
