/*
 * Flies script effects from the fountain to a target, or the other way round, using a fixed set of
 * slots that each keep their own flyer and impact effect for reuse. Attributes fill in the
 * effects, sounds and times; Start then arms a countdown, and Tick, hung on the running tick by
 * the constructor, does the rest. A tick picks the target, launches into a free slot when the
 * countdown is at zero, moves the active slots along their arcs and raises the two end events.
 * Landing frees a slot for the next launch.
 */
#include "render/particles/particle_fountain.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/random.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "framework/scripting/script_event_connection.h"
#include "framework/binder/object_script.h"
#include "render/camera.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"
#include "render/particles/particle_system.h"
#include "render/render_services.h"
#include "script/auxlib.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr float kPi = 3.14159265f;

float GameSeconds() { return float(GetGameClockMs()) * 0.001f; }


CParticleFountain *FountainOf(scr_State *L, const char *method)
{
    return ScriptSelfOf<CParticleFountain>(L, "CParticleFountain", method, "is not a live fountain");
}

int ScriptEmitEnded(scr_State *L)
{
    CParticleFountain *const fountain = FountainOf(L, "EmitEnded");
    return fountain ? ConnectScriptEventHandler(L, fountain->EmitEnded) : 0;
}

int ScriptLifeEnded(scr_State *L)
{
    CParticleFountain *const fountain = FountainOf(L, "LifeEnded");
    return fountain ? ConnectScriptEventHandler(L, fountain->LifeEnded) : 0;
}

}  // namespace

void CParticleFountain::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CParticleFountain>(type, &CParticleFountain::Start, "Start");
    binder->AddMethod<CParticleFountain>(type, &CParticleFountain::Stop, "Stop");
    binder->AddFunction(type, ScriptEmitEnded, "EmitEnded");
    binder->AddFunction(type, ScriptLifeEnded, "LifeEnded");
}

// An unnamed fountain is not published. The flag keeps a second call from publishing again and
// tells the destructor whether there is a global to remove.
void CParticleFountain::OnFirstStreamProcessed()
{
    CScriptBinder *const binder = CScriptBinder::GetExisting();
    if (binder && *GetInstanceName() && !m_published) {
        binder->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
        m_published = true;
    }
}

CParticleFountain::CParticleFountain(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    RwMatrixSetIdentity(&m_matrix);
    // One owner id serves all launch sounds, while each slot has its own for flight and impact, so
    // one slot's flight sound can be moved or stopped without touching another's.
    m_soundOwner = NewAudioOwnerId();
    for (Slot &slot : m_slots) {
        slot.flightOwner = NewAudioOwnerId();
        slot.impactOwner = NewAudioOwnerId();
    }
    RunningTickEvent.AddDelegate(this, &CParticleFountain::Tick, 0, "CParticleFountain::Tick");
}

CParticleFountain::~CParticleFountain()
{
    RunningTickEvent.RemoveDelegate(this, &CParticleFountain::Tick);
    if (m_published) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
    // StopFlight still uses the flyer and the slot's sound owner, so it must run before the
    // effects are released.
    for (Slot &slot : m_slots) {
        StopFlight(slot);
        for (IParticleEmitter *effect : {slot.flyer, slot.impact}) {
            if (effect)
                effect->Release();
        }
        slot.flyer = slot.impact = nullptr;
    }
}

// Gives every slot its own instance of the named script, so that several can be in the air at
// once, and releases the one it replaces. Where no script is made the slot holds null, and Launch
// passes it over.
void CParticleFountain::SetFlyers(const char *name, bool impact)
{
    for (Slot &slot : m_slots) {
        IParticleEmitter *&effect = impact ? slot.impact : slot.flyer;
        if (effect)
            effect->Release();
        effect = CParticleSystem::CreateScript(name);
    }
}

void CParticleFountain::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwMatrix matrix;
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform && it.GetCommand().ReadMatrix(matrix))
            m_matrix = matrix;
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const char *text = nullptr;
        uint32_t flag = 0;
        switch (command.GetCommandId()) {
        case kCmdStartDelay:
            command.ReadFloat(m_startDelay);
            break;
        case kCmdFlyer:
        case kCmdImpact:
            if (command.ReadString(text))
                SetFlyers(text, command.GetCommandId() == kCmdImpact);
            break;
        case kCmdSpread:
            command.ReadFloat(m_spread);
            break;
        case kCmdReverse:
            if (command.ReadUInt32(flag)) {
                m_reverse = flag != 0;
                // Flights under way are dropped: their start was fixed for the old direction,
                // while UpdateSlot would take their end from the new one.
                for (Slot &slot : m_slots)
                    slot.active = false;
            }
            break;
        case kCmdFixedTarget:
            if (command.ReadUInt32(flag))
                m_fixedTarget = flag != 0;
            break;
        case kCmdTargetPoint:
            if (command.ReadFloat(m_fixedPoint.x, 0) && command.ReadFloat(m_fixedPoint.y, 1))
                command.ReadFloat(m_fixedPoint.z, 2);
            break;
        case kCmdLaunchSound:
        case kCmdFlightSound:
        case kCmdImpactSound:
            if (command.ReadString(text)) {
                // None for an empty name or without an audio system.
                const CHeldAudioObject sound = *text ? CHeldAudioObject(text) : CHeldAudioObject();
                if (command.GetCommandId() == kCmdLaunchSound)
                    m_launchSound = sound;
                else if (command.GetCommandId() == kCmdFlightSound)
                    m_flightSound = sound;
                else
                    m_impactSound = sound;
            }
            break;
        case kCmdEmitEndTime:
            command.ReadFloat(m_emitEndTime);
            break;
        default:
            break;
        }
    }
}

void CParticleFountain::Start()
{
    m_running = true;
    // The delay in seconds becomes a count of ticks at 30 to the second, so 1.5 gives 45.
    const float ticks = m_startDelay * 30.0f;
    // The magnitude test keeps the conversion within int32_t. NaN fails it too, and the countdown
    // is then 0, which launches on the next tick.
    m_countdown = std::fabs(ticks) < 2147483648.0f ? int32_t(ticks) : 0;
    m_startTime = GameSeconds();
    m_emitEnded = m_lifeEnded = m_launchingStopped = false;
}

CAudioObject *CParticleFountain::GetLaunchSound() const { return m_launchSound.Get(); }
CAudioObject *CParticleFountain::GetFlightSound() const { return m_flightSound.Get(); }
CAudioObject *CParticleFountain::GetImpactSound() const { return m_impactSound.Get(); }

// Ends the flyer and its sound but leaves the slot's active flag alone; that is up to the caller.
// The sound flag is cleared even when the sound object is gone, so a repeated call does not stop
// the sound twice.
void CParticleFountain::StopFlight(Slot &slot)
{
    if (slot.flyer)
        slot.flyer->Stop();
    CAudioObject *const flight = slot.flightSoundPlaying ? GetFlightSound() : nullptr;
    if (flight)
        flight->Stop(slot.flightOwner);
    slot.flightSoundPlaying = false;
}

void CParticleFountain::Stop()
{
    // Only launching and the end events depend on this flag. Slots still active are carried on to
    // their impact by Tick.
    m_running = false;
    for (Slot &slot : m_slots)
        StopFlight(slot);
}

// Starts at most one flight: it takes the first idle slot that has both effects and returns. With
// every slot busy or incomplete, nothing is launched until the countdown next runs out.
void CParticleFountain::Launch()
{
    for (Slot &slot : m_slots) {
        if (slot.active || !slot.flyer || !slot.impact)
            continue;
        slot.start = m_reverse ? m_target : m_matrix.pos;
        slot.flyer->SetPosition(&slot.start, true);
        slot.flyer->Start();
        slot.end = m_reverse ? m_matrix.pos : m_target;
        slot.progress = 0.0f;
        // Progress per tick, from 0.005 to about 0.0183, so a flight lasts between roughly 200 and
        // 55 ticks.
        slot.speed = float(RwRandomNext() % 1000u) * 0.000013333333f + 0.005f;
        // A spread below 1 would leave the random ranges empty; it is taken as 1. The ranges are
        // its whole part times 2000 and 1500 in 32 bits: past 2147483 that product would wrap
        // (at multiples of 2^28 to an empty range), so a wider spread, or one that is no number
        // at all, is taken as 2147483.
        constexpr float kWidestSpread = float(UINT32_MAX / 2000u);
        // NaN fails the comparison and is taken as 1; infinity is cut to the widest spread by
        // std::min.
        const float spread = m_spread >= 1.0f ? std::min(m_spread, kWidestSpread) : 1.0f;
        const uint32_t whole = uint32_t(spread);
        // With the default spread of 8, x and z fall between -8 and 7.999 and y between 0 and
        // 11.999, so the arc never bends downwards. A fractional spread is cut for the range but
        // not for the shift: 2.5 gives -2.5 to 1.499.
        slot.arc.x = float(RwRandomNext() % (whole * 2000u)) * 0.001f - spread;
        slot.arc.y = float(RwRandomNext() % (whole * 1500u)) * 0.001f;
        slot.arc.z = float(RwRandomNext() % (whole * 2000u)) * 0.001f - spread;
        CAudioObject *const launch = GetLaunchSound();
        CAudioObject *const flight = GetFlightSound();
        // Neither sound plays unless both are available. The flight sound starts without a
        // position and gets one from UpdateSlot, under the slot's own owner.
        if (launch && flight) {
            launch->Play(m_soundOwner, &slot.start);
            slot.flightSoundPlaying = flight->Play(slot.flightOwner, nullptr);
        } else {
            slot.flightSoundPlaying = false;
        }
        slot.active = true;
        return;
    }
}

void CParticleFountain::UpdateSlot(Slot &slot)
{
    // The end is taken afresh on every tick, so a flight homes in on a target that moves, while
    // its start stays where it was at launch.
    slot.end = m_reverse ? m_matrix.pos : m_target;
    slot.progress = std::min(slot.progress + slot.speed, 1.0f);
    // Eases the flight in and out: progress 0, 0.25, 0.5 and 1 gives about 0, 0.146, 0.5 and 1.
    const float e = (std::sin(slot.progress * kPi - kPi / 2.0f) + 1.0f) * 0.5f;
    // Weight of the sideways and upward arc: zero at both ends and 1 halfway, so the path still
    // begins at start and finishes at end whatever the random arc is.
    const float lift = std::sin(slot.progress * kPi);
    const RwV3d point = {slot.start.x + e * (slot.end.x - slot.start.x) + lift * slot.arc.x,
                         slot.start.y + e * (slot.end.y - slot.start.y) + lift * slot.arc.y,
                         slot.start.z + e * (slot.end.z - slot.start.z) + lift * slot.arc.z};
    slot.flyer->SetPosition(&point, false);
    if (slot.flightSoundPlaying) {
        if (CAudioObject *const flight = GetFlightSound())
            flight->SetPosition(slot.flightOwner, &point);
    }
    // Progress is capped at exactly 1, so the last point is the end itself. The flight is stopped
    // before the burst starts, and the impact sound has its own owner so that stopping the slot's
    // next flight does not address it.
    if (slot.progress >= 1.0f) {
        StopFlight(slot);
        slot.impact->SetPosition(&slot.end, true);
        slot.impact->Start();
        slot.active = false;
        if (CAudioObject *const impact = GetImpactSound())
            impact->Play(slot.impactOwner, nullptr);
    }
}

void CParticleFountain::Tick()
{
    if (m_running) {
        RwMatrix player;
        const CameraWorldHooks &hooks = GetRenderServices().camera;
        // When there is neither a fixed target nor a followed object, the target of the last tick
        // is kept.
        if (m_fixedTarget)
            m_target = m_fixedPoint;
        else if (hooks.followedObject && hooks.followedObject(player))
            m_target = {player.pos.x, player.pos.y + 2.0f, player.pos.z};
        // A launch sets the countdown to 25, the next 25 ticks bring it to 0 and the one after
        // launches, so launches are 26 ticks apart.
        if (m_countdown == 0) {
            if (!m_launchingStopped)
                Launch();
            m_countdown = m_launchInterval;
        } else {
            --m_countdown;
        }
    }
    // Outside the running test, so that flights begun before Stop still move and land.
    for (Slot &slot : m_slots) {
        if (slot.active)
            UpdateSlot(slot);
    }
    const float elapsed = GameSeconds() - m_startTime;
    if (!m_running)
        return;
    // Time counts from Start, including the start delay, and an end time of 0 turns the event off.
    // The flags are set before the event is raised, so a handler that calls Start keeps the
    // cleared flags.
    if (!m_emitEnded && m_emitEndTime != 0.0f && elapsed >= m_emitEndTime) {
        m_emitEnded = true;
        m_launchingStopped = true;
        EmitEnded.Raise(GetInstanceName());
    }
    if (!m_lifeEnded && m_lifeEndTime != 0.0f && elapsed >= m_lifeEndTime) {
        m_lifeEnded = true;
        LifeEnded.Raise(GetInstanceName());
        for (Slot &slot : m_slots)
            StopFlight(slot);
    }
}
