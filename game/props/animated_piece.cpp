/*
 * Holds the clump, hull, sounds and open/close bookkeeping that the animated pieces build on.
 * Derived classes call TakeClump and then RebuildHull, and feed their packets through
 * ReadSharedCommand. Open, Close and SetAnimTime change m_state and m_startTime but do not advance
 * a motion: a derived Update has to do that, raise the done events and act on m_reclosePending.
 */
#include "game/props/animated_piece.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/binder/script_binder.h"
#include "framework/maths/clump_helpers.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shared/memory_category.h"
#include "game/actors/anim_controller.h"
#include "game/objects/game_classes.h"
#include "game/props/props_common.h"
#include "physics/animated_collision_hull.h"

namespace {

constexpr int kPieceMemoryCategory = 13;

// A template because the binder is given a bare function for each name: every event gets its own
// instance, with the member pointer fixed at compile time.
template <auto Event>
int ScriptEvent(scr_State *L)
{
    return ConnectObjectEvent(L, Event, "Open/close event");
}

}  // namespace

CAnimatedPiece::CAnimatedPiece(const AttributePacket &packet)
    : CScriptedGameObject(packet), m_movingSoundOwner(NewAudioOwnerId()), m_endSoundOwner(NewAudioOwnerId())
{
    const MemoryCategoryScope scope(kPieceMemoryCategory);
    // Made here and kept until the destructor, even without a clump, so the other methods use it
    // without a null test.
    m_animController = new CAnimController();
}

CAnimatedPiece::~CAnimatedPiece()
{
    // The hull was built on the clump and goes before it, and the clump has to leave its world
    // before it is destroyed.
    DeleteHull();
    RemoveClumpFromWorld();
    if (m_clump)
        RpClumpDestroy(m_clump);
    m_clump = nullptr;
    delete m_animController;
    m_animController = nullptr;
}

uint32_t CAnimatedPiece::GetDurationMs() const
{
    // Negative and undefined durations move at once; huge ones are held to the clock's range.
    const float ms = m_duration * 1000.0f;
    // Written as a negated comparison so that NaN, which fails every ordering test, also gives 0.
    if (!(ms > 0.0f))
        return 0;
    // 4294967040 is the largest float below 2^32; converting a larger one to uint32_t would be
    // undefined. A duration of 0.0005 s is 0.5 ms and truncates to 0.
    return ms >= 4294967040.0f ? 4294967040u : static_cast<uint32_t>(ms);
}

void CAnimatedPiece::TakeClump(RpClump *resource)
{
    // Replaces the clump held so far, so a hull built on that one must be deleted before this
    // call. Sphere and controller are then renewed to match the new clump.
    ReplaceClumpWithClone(m_clump, resource);
    if (!m_clump)
        return;
    GetClumpBoundingSphere(&m_boundingSphere, m_clump);
    m_animController->AttachToClump(m_clump);
}

void CAnimatedPiece::DeleteHull()
{
    if (!m_hull)
        return;
    m_hull->RemoveFromWorld();
    delete m_hull;
    m_hull = nullptr;
}

void CAnimatedPiece::RebuildHull()
{
    // Noted before DeleteHull clears m_hull. Only a hull that replaces another on a running piece
    // joins the physics world here; a first hull is left to the derived Resume.
    const bool inWorld = m_hull && IsRunning();
    DeleteHull();
    if (!m_clump)
        return;
    const MemoryCategoryScope scope(kPieceMemoryCategory);
    m_hull = new CAnimatedCollisionHull(m_clump, m_showHull, this);
    m_hull->SetCollisionLayer(GetCollisionLayer());
    if (inWorld)
        m_hull->AddToWorld();
}

void CAnimatedPiece::SetShowHull(bool show, bool collision)
{
    // With nothing to rebuild the flag is just stored, and the next RebuildHull passes it on.
    if (!m_clump || !m_hull) {
        m_showHull = show;
        return;
    }
    if (show == m_showHull)
        return;
    m_showHull = show;
    // The hull gets the flag only when it is constructed, so a change needs a new one. Without
    // collision the hull exists just to be shown, and goes when the flag is switched off.
    if (show || collision)
        RebuildHull();
    else
        DeleteHull();
}

CHeldAudioObject CAnimatedPiece::FindSound(const char *name)
{
    return name && *name ? CHeldAudioObject(name) : CHeldAudioObject();
}

void CAnimatedPiece::PlayMovingSound()
{
    CAudioObject *const sound = m_movingSound.Get();
    // The result of Play is kept, so a missing sound or a failed start reads as not playing.
    m_movingSoundPlaying = sound ? sound->Play(m_movingSoundOwner, &m_position) : false;
}

void CAnimatedPiece::PlayEndOfMotionSounds()
{
    CAudioObject *const moving = m_movingSound.Get();
    // The moving sound has its own owner id, so this stop does not name the end sound's. Without
    // the flag the sound is left running and still counts as playing.
    if (m_stopMovingSoundAtEnd && moving) {
        moving->Stop(m_movingSoundOwner);
        m_movingSoundPlaying = false;
    }
    if (CAudioObject *const end = m_endSound.Get())
        end->Play(m_endSoundOwner, nullptr);
}

void CAnimatedPiece::AddClumpToWorld(RpWorld *world)
{
    // A clump already in a world stays there, so a repeated call has no effect.
    if (m_clump && world && !RpClumpGetWorld(m_clump))
        RpWorldAddClump(world, m_clump);
}

void CAnimatedPiece::RemoveClumpFromWorld()
{
    if (!m_clump)
        return;
    // The world is asked of the clump rather than passed in, so the right one is found even if the
    // caller's choice has changed since.
    if (RpWorld *const world = RpClumpGetWorld(m_clump))
        RpWorldRemoveClump(world, m_clump);
}

bool CAnimatedPiece::ReadSharedCommand(const CAttributeCommand &command, const SectionLayout &layout, bool collision)
{
    // The ids come from the layout at run time, hence the chain instead of a switch. A known id
    // returns true even if its payload cannot be read; the field then keeps its value.
    const uint32_t id = command.GetCommandId();
    uint32_t word = 0;
    float value = 0.0f;
    const char *text = nullptr;
    if (id == layout.showHull) {
        if (command.ReadUInt32(word))
            SetShowHull(word != 0, collision);
    } else if (id == layout.duration) {
        if (command.ReadFloat(value))
            m_duration = value;
    } else if (id == layout.reserved3) {
        if (command.ReadFloat(value))
            m_reserved3 = value;
    } else if (id == layout.neverSuspend) {
        if (command.GetPayloadSize() >= 1)
            m_neverSuspend = command.GetPayload()[0] != 0;
    } else if (id == layout.movingSound) {
        if (command.ReadString(text))
            m_movingSound = FindSound(text);
    } else if (id == layout.stopMovingSoundAtEnd) {
        if (command.ReadUInt32(word))
            m_stopMovingSoundAtEnd = word != 0;
    } else if (id == layout.endSound) {
        if (command.ReadString(text))
            m_endSound = FindSound(text);
    } else if (id == layout.noReopenOnContact) {
        if (command.ReadUInt32(word))
            m_noReopenOnContact = word != 0;
    } else if (id == layout.autoRun) {
        if (command.ReadUInt32(word))
            m_autoRun = word != 0;
    } else {
        return false;
    }
    return true;
}

void CAnimatedPiece::ReadPosition(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwMatrix transform;
        // Without a readable transform the position stays as it was; with several, the last one
        // counts.
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform && it.GetCommand().ReadMatrix(transform))
            m_position = transform.pos;
    }
}

void CAnimatedPiece::Open()
{
    if (m_state == STATE_Opening || m_state == STATE_Open)
        return;
    m_openStartEvent.Raise(GetInstanceName());
    const uint32_t now = GetGameClockMs();
    // Mirrors the elapsed time so the pose carries on. With 5000 ms, a closing begun at 10000 and
    // reversed at 12000 stands at 0.6; the new start is 24000 - 5000 - 10000 = 9000, so the
    // opening has 3000 ms behind it, again 0.6. From STATE_Closed or STATE_Posed the motion begins
    // at its start.
    if (m_state == STATE_Closing)
        m_startTime = 2 * now - GetDurationMs() - m_startTime;
    else
        m_startTime = now;
    m_state = STATE_Opening;
    m_openDoneRaised = false;
    PlayMovingSound();
}

void CAnimatedPiece::Close()
{
    if (m_state == STATE_Closing || m_state == STATE_Closed)
        return;
    const uint32_t now = GetGameClockMs();
    // The same mirroring as in Open. No event marks the start of a closing.
    if (m_state == STATE_Opening)
        m_startTime = 2 * now - GetDurationMs() - m_startTime;
    else
        m_startTime = now;
    m_state = STATE_Closing;
    m_closeDoneRaised = false;
    PlayMovingSound();
    m_reclosePending = false;
}

void CAnimatedPiece::SetAnimTime(float time)
{
    m_animController->SetClipTime(m_clipIndex, time);
    // No motion case matches this state, so the pose holds until Open or Close, and IsOpen and
    // IsClosed are both false.
    m_state = STATE_Posed;
}

void CAnimatedPiece::OnCollision(ICollisionEventReceiver *)
{
    if (m_noReopenOnContact || m_state != STATE_Closing)
        return;
    // Open leaves STATE_Closing, so further contacts are ignored until the piece closes again and
    // do not extend the delay. A contact at 12000 makes the reclose due from 12500.
    Open();
    m_recloseTime = GetGameClockMs();
    m_reclosePending = true;
}

void CAnimatedPiece::GetPosition3d(RwV3d &out)
{
    RwFrame *const frame = m_clump ? RpClumpGetFrame(m_clump) : nullptr;
    // The clump's frame gives the current place; the position from the packet serves until there
    // is one.
    out = frame ? RwFrameGetWorldMatrix(frame)->pos : m_position;
}

void CAnimatedPiece::GetBoundingSphere(RwSphere &out)
{
    // The centre is the piece's position, not that of the clump's sphere. The radius is 0 until
    // TakeClump has measured a clump.
    GetPosition3d(out.center);
    out.radius = m_boundingSphere.radius;
}

void CAnimatedPiece::RegisterScriptInstance()
{
    // A piece without a name gets no script global. The name is dereferenced, so it must not be
    // null.
    if (!*GetInstanceName())
        return;
    const std::string type = CGameClassTable::ScriptTypeNameOf(GetClassName());
    CScriptBinder::GetInstance()->SetGlobal(this, type.c_str(), GetInstanceName());
}

void CAnimatedPiece::BindOpenClose(const char *type)
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    using P = CAnimatedPiece;
    // The caller must have created the class table of this type already. Methods are bound through
    // the base class, so one set serves each derived type.
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<P>(type, &P::Open, "Open");
    binder->AddMethod<P>(type, &P::Close, "Close");
    binder->AddMethod<P>(type, &P::IsOpen, "IsOpen");
    binder->AddMethod<P>(type, &P::IsClosed, "IsClosed");
    binder->AddMethod<P>(type, &P::SetAnimTime, "SetAnimTime");
    binder->AddFunction(type, ScriptEvent<&P::m_openDoneEvent>, "OpenDone");
    binder->AddFunction(type, ScriptEvent<&P::m_closeDoneEvent>, "CloseDone");
    binder->AddFunction(type, ScriptEvent<&P::m_openStartEvent>, "OpenStart");
}
