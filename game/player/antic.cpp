/*
 * Runs the antics as a state machine on CPlayer: a starter sets m_antics.state and
 * m_anticPriority, and UpdateAntics moves the state on until it is back at none with priority 0.
 * The jump is left out of that: SetJumpAnticTime and EndJumpAntic drive it from outside. While a
 * line is spoken, UpdateLook also blends the head towards the viewer's eye, step by step.
 * Animation goes through m_figure, which may be null; the states still advance then, but nothing
 * plays.
 */
#include "game/player/antic.h"

#include "framework/entities/entity_registry.h"
#include "framework/runtime/debug_stream.h"
#include "game/actors/actor.h"
#include "game/actors/actor_appearance.h"
#include "game/player/player.h"
#include "render/camera.h"
#include "render/camera_behavior_boat.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace antic {

// The step is a share of the whole way from start to target, not of what is left, so the blend is
// linear: from 0.5 to 0.8 it moves 0.03 a call and arrives after about ten. A target that moves
// nearer pulls the value back at once: at 0.75 with the target now 0.6, the value passes it and
// snaps to 0.6.
float StepLook(float value, float start, float target)
{
    const float step = (target - start) * kLookStepShare;
    value += step;
    if ((step < 0.0f && value < target) || (step > 0.0f && value > target))
        value = target;
    return value;
}

// Normalises both directions and uses the angle between them, in radians, directly as the look
// value. An eye straight behind gives 0 and so 0.2, one 0.5 radians (about 29 degrees) off gives
// 0.5, and from about 46 degrees on the result stays 0.8.
float LookTarget(const RwMatrix &figure, const RwV3d &vehicle, const RwV3d &eye)
{
    const RwV3d back{-figure.at.x, -figure.at.y, -figure.at.z};
    const RwV3d toEye{eye.x - vehicle.x, eye.y - vehicle.y, eye.z - vehicle.z};
    const float b = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
    const float e = std::sqrt(toEye.x * toEye.x + toEye.y * toEye.y + toEye.z * toEye.z);
    // A figure without a facing, or an eye on the vehicle itself, gives no direction.
    if (!(b > 0.0f) || !(e > 0.0f))
        return kLookNeutral;
    const float dot = (back.x * toEye.x + back.y * toEye.y + back.z * toEye.z) / (b * e);
    // A dot of no number (an eye infinitely far) counts as straight behind, like 1 or more.
    float angle = 0.0f;
    // Rounding can push the quotient slightly outside -1 to 1, where acos has no result, so both
    // ends are settled without calling it.
    if (dot <= -1.0f)
        angle = 3.14159265f;
    else if (dot < 1.0f)
        angle = std::acos(dot);
    return std::clamp(angle, kLookMin, kLookMax);
}

}  // namespace antic

namespace {

// The players alive, told when an actor they may hold goes.
std::vector<CPlayer *> &LivePlayers()
{
    // Created on first use, so it exists whenever a player registers. The pointers are borrowed;
    // WatchActors puts them in and takes them out.
    static std::vector<CPlayer *> players;
    return players;
}

// An actor seen as the antics' figure.
class ActorFigure : public IAnticFigure {
public:
    // The actor is borrowed and used without a null check. SetActor builds this only for a real
    // actor, and OnActorGone drops it when that actor goes.
    explicit ActorFigure(CActor *actor) : m_actor(actor) {}
    void AddDeltaAnim(int32_t id) override { m_actor->ScriptAddDeltaAnim(id); }
    void RemoveDeltaAnim(int32_t id) override { m_actor->ScriptRemoveDeltaAnim(id); }
    bool IsDeltaAnimPlaying(int32_t id) override { return m_actor->ScriptIsDeltaAnimPlaying(id); }
    void ClearAllDeltaAnims() override { m_actor->ScriptClearAllDeltaAnims(); }
    void SetAnimTime(int32_t id, float time) override { m_actor->SetAnimTime(id, time); }
    int32_t GetAnimIndexByName(const char *clip) override { return m_actor->GetAnimIndexByName(clip); }
    void PlayAnim(int32_t clip) override { m_actor->ScriptPlayAnim(clip); }
    void PlayAnimHold(int32_t clip) override { m_actor->ScriptPlayAnimHold(clip); }
    bool IsAnimPlaying(int32_t clip) override { return m_actor->ScriptIsAnimPlaying(clip); }
    void ReleaseAnim() override { m_actor->ScriptReleaseAnim(0); }
    const RwMatrix *GetFigureMatrix() override { return m_actor->GetMatrix(); }

private:
    CActor *m_actor;
};

// The calls the antics make on a figure that may be missing: without one nothing plays.
struct Figure {
    // Borrowed, may be null. Queries then answer false or clip 0, so a state waiting for its
    // animation to stop simply ends.
    IAnticFigure *f;
    void Add(int32_t id) const
    {
        if (f)
            f->AddDeltaAnim(id);
    }
    void Remove(int32_t id) const
    {
        if (f)
            f->RemoveDeltaAnim(id);
    }
    bool DeltaPlaying(int32_t id) const { return f && f->IsDeltaAnimPlaying(id); }
    void Time(int32_t id, float t) const
    {
        if (f)
            f->SetAnimTime(id, t);
    }
    int32_t Clip(const char *name) const { return f ? f->GetAnimIndexByName(name) : 0; }
    bool Playing(const char *name) const { return f && f->IsAnimPlaying(f->GetAnimIndexByName(name)); }
};

// Where the viewer's eye is: the board-follow camera's eye, else the game camera's place.
bool EyePosition(RwV3d &eye)
{
    // The follow camera takes precedence while there is one. With neither camera the result is
    // false and the eye is left unset, which makes UpdateLook keep the neutral target.
    if (const CCameraBehaviorBoat *const follow = CCameraBehaviorBoat::GetCurrent()) {
        eye = follow->GetEyePosition();
        return true;
    }
    CCamera *const camera = CCamera::GetExisting();
    const RwMatrix *const m = camera ? camera->GetMatrix() : nullptr;
    if (!m)
        return false;
    eye = m->pos;
    return true;
}

}  // namespace

// Removes the player first in both cases, so registering twice leaves one entry and unregistering
// an absent player does nothing.
void CPlayer::WatchActors(bool on)
{
    std::vector<CPlayer *> &players = LivePlayers();
    players.erase(std::remove(players.begin(), players.end(), this), players.end());
    if (on)
        players.push_back(this);
}

// Compares pointers only and does not call the actor. SetActor leaves the list alone, so the loop
// stays valid while it runs.
void CPlayer::OnActorGone(CActor *actor)
{
    for (CPlayer *const player : LivePlayers())
        if (player->m_actor == actor)
            player->SetActor(nullptr);
}

// A result that is null or not a CActor casts to null, which takes the present figure away.
void CPlayer::ScriptSetActor(const char *name)
{
    SetActor(dynamic_cast<CActor *>(EntityRegistry::FindByName(name)));
}

// m_figure is a plain pointer, either to the owned m_actorFigure or to an outside figure. The
// antic state is not reset, so a running antic carries on with the new figure.
void CPlayer::SetActor(CActor *actor)
{
    // The figure goes before the actor it reads could.
    m_figure = nullptr;
    m_actorFigure.reset();
    m_actor = actor;
    if (actor) {
        m_actorFigure = std::make_unique<ActorFigure>(actor);
        m_figure = m_actorFigure.get();
    }
}

void CPlayer::SetAnticFigure(IAnticFigure *figure)
{
    // Drops the owned adapter and m_actor first, so a later OnActorGone for the old actor cannot
    // clear the figure set here, which the caller keeps alive.
    SetActor(nullptr);
    m_figure = figure;
}

bool CPlayer::IsAnimatingOrSpeaking() { return IsBusy(); }

// Does not compare priorities itself; it takes over the state and fails only after death. The name
// is stored because UpdateAntics asks by name whether the line still plays.
bool CPlayer::SayWithAnimation(const char *id, int32_t priority)
{
    if (m_hasDied)
        return false;
    const Figure figure{m_figure};
    m_antics.state = antic::STATE_TalkStart;
    m_antics.speechName = id ? id : "";
    figure.Add(ANIM_BOARD_TURNHEADBACK);
    figure.Add(ANIM_BOARD_LOOKUPDOWN);
    Voice().PlaySpeakWithPriority(m_antics.speechName.c_str(), priority);
    figure.Add(ANIM_BOARD_TALKING);
    m_anticPriority = priority;
    // Holds back the finished check in the next UpdateAntics, which clears the flag at its end.
    m_antics.justStarted = true;
    // Both must be set before UpdateLook, which already takes the first step: with a target of 0.8
    // the value becomes 0.53.
    m_antics.lookValue = m_antics.lookStart = antic::kLookNeutral;
    GetDebugStream() << "CPlayer: the talk animation starts for " << m_antics.speechName
                     << (m_figure ? "" : " (no figure)") << std::endl;
    UpdateLook();
    return true;
}

void CPlayer::StopAntics(bool stopSpeech, bool resetAntics)
{
    if (resetAntics) {
        if (m_figure)
            m_figure->ClearAllDeltaAnims();
        // Has to come before the state is cleared below, since EndJumpAntic does nothing outside
        // the jump state.
        if (m_antics.state == antic::STATE_Jump)
            EndJumpAntic();
        const Figure figure{m_figure};
        // Playing is false without a figure, so m_figure is not null where the clip is released.
        for (const char *clip : {antic::kLevelWonClip, antic::kLevelLostClip, antic::kJumpClip})
            if (figure.Playing(clip))
                m_figure->ReleaseAnim();
        m_antics.state = antic::STATE_None;
        m_anticPriority = 0;
    }
    if (stopSpeech)
        Voice().StopSpeak();
}

void CPlayer::StartJumpAntic()
{
    // Only something of priority 0, such as a line spoken at that priority, gives way to a jump; a
    // boost at 1 does not.
    if (m_hasDied || m_anticPriority >= 1)
        return;
    if (IsBusy())
        StopAntics(false, true);
    const Figure figure{m_figure};
    m_antics.animation = figure.Clip(antic::kJumpClip);
    if (m_figure)
        m_figure->PlayAnim(m_antics.animation);
    m_antics.state = antic::STATE_Jump;
    m_anticPriority = 1;
}

void CPlayer::SetJumpAnticTime(float t)
{
    if (m_antics.state == antic::STATE_Jump)
        Figure{m_figure}.Time(ANIM_BOARD_JUMP, t);
}

void CPlayer::EndJumpAntic()
{
    if (m_antics.state != antic::STATE_Jump)
        return;
    const Figure figure{m_figure};
    // Looked up again because the index comes from the figure, which may have been exchanged since
    // the jump began.
    m_antics.animation = figure.Clip(antic::kJumpClip);
    m_antics.state = antic::STATE_None;
    m_anticPriority = 0;
    figure.Time(ANIM_BOARD_JUMP, 1.0f);
    if (m_figure && m_figure->IsAnimPlaying(m_antics.animation))
        m_figure->ReleaseAnim();
}

void CPlayer::StartBoostAntic()
{
    if (m_hasDied || m_anticPriority >= 1)
        return;
    if (IsBusy())
        StopAntics(false, true);
    m_antics.justStarted = true;
    m_antics.state = antic::STATE_SpeedBoost;
    Figure{m_figure}.Add(ANIM_BOARD_SPEEDUP);
    m_anticPriority = 1;
}

void CPlayer::DoLevelEndAntics(bool won)
{
    // Outranks the jump and the boost, both at 1, while a second level-end antic is refused
    // because the first holds 4.
    if (m_hasDied || m_anticPriority >= 4)
        return;
    if (IsBusy())
        StopAntics(false, true);
    const Figure figure{m_figure};
    m_antics.state = won ? antic::STATE_LevelWon : antic::STATE_LevelLost;
    if (m_figure)
        m_figure->PlayAnimHold(figure.Clip(won ? antic::kLevelWonClip : antic::kLevelLostClip));
    m_anticPriority = 4;
}

void CPlayer::UpdateAntics()
{
    const Figure figure{m_figure};
    switch (m_antics.state) {
    case antic::STATE_TalkStart:
        // The line ended before the head had finished turning, so everything is dropped without
        // the turn to the front.
        if (!Voice().IsNamedSpeakPlaying(m_antics.speechName.c_str())) {
            StopAntics(false, true);
            break;
        }
        UpdateLook();
        if (!m_antics.justStarted && !figure.DeltaPlaying(ANIM_BOARD_TURNHEADBACK))
            m_antics.state = antic::STATE_Talking;
        break;
    case antic::STATE_Talking:
        // Pinned to its end on each update so that the head stays turned back.
        figure.Time(ANIM_BOARD_TURNHEADBACK, 1.0f);
        if (Voice().IsNamedSpeakPlaying(m_antics.speechName.c_str())) {
            UpdateLook();
        } else if (Voice().GetPlayingPriority() != 0) {
            // Another line has cut this one off.
            StopAntics(false, true);
        } else {
            // Rewinds the backward turn so that only the turn to the front moves the head from
            // here.
            figure.Time(ANIM_BOARD_TURNHEADBACK, 0.0f);
            figure.Remove(ANIM_BOARD_TALKING);
            figure.Remove(ANIM_BOARD_LOOKUPDOWN);
            m_antics.state = antic::STATE_TalkEnd;
            figure.Add(ANIM_BOARD_TURNHEADFRONT);
            figure.Add(ANIM_BOARD_LOOKUPDOWN);
            // The way back starts from the present look. As the state is already STATE_TalkEnd,
            // UpdateLook aims at neutral: from 0.8 it goes down by 0.03 a call to 0.5.
            m_antics.lookStart = m_antics.lookValue;
            UpdateLook();
        }
        break;
    case antic::STATE_TalkEnd:
        UpdateLook();
        figure.Time(ANIM_BOARD_TURNHEADBACK, 0.0f);
        if (!figure.DeltaPlaying(ANIM_BOARD_TURNHEADFRONT)) {
            figure.Remove(ANIM_BOARD_LOOKUPDOWN);
            figure.Remove(ANIM_BOARD_TURNHEADFRONT);
            figure.Remove(ANIM_BOARD_TURNHEADBACK);
            m_antics.state = antic::STATE_None;
            m_anticPriority = 0;
        }
        break;
    case antic::STATE_LevelWon:
    case antic::STATE_LevelLost:
        if (!figure.Playing(m_antics.state == antic::STATE_LevelWon ? antic::kLevelWonClip : antic::kLevelLostClip)) {
            m_antics.state = antic::STATE_None;
            m_anticPriority = 0;
        }
        break;
    case antic::STATE_SpeedBoost:
        if (!m_antics.justStarted && !figure.DeltaPlaying(ANIM_BOARD_SPEEDUP)) {
            m_antics.state = antic::STATE_None;
            figure.Remove(ANIM_BOARD_SPEEDUP);
            m_anticPriority = 0;
        }
        break;
    default:
        // No antic, or the jump, which the board ends.
        break;
    }
    m_antics.justStarted = false;
}

void CPlayer::UpdateLook()
{
    float target = antic::kLookNeutral;
    const bool turnedBack = m_antics.state == antic::STATE_TalkStart || m_antics.state == antic::STATE_Talking;
    // A missing figure, vehicle or eye leaves the target neutral, as does a state in which the
    // head is not turned back.
    const RwMatrix *const figure = turnedBack && m_figure ? m_figure->GetFigureMatrix() : nullptr;
    const RwMatrix *const vehicle = figure ? GetVehicleMatrix() : nullptr;
    RwV3d eye;
    if (vehicle && EyePosition(eye))
        target = antic::LookTarget(*figure, vehicle->pos, eye);
    m_antics.lookValue = antic::StepLook(m_antics.lookValue, m_antics.lookStart, target);
    // The animation's time runs against the look value: 0.2 becomes 0.8, and neutral stays 0.5.
    Figure{m_figure}.Time(ANIM_BOARD_LOOKUPDOWN, 1.0f - m_antics.lookValue);
}
