// A particle fountain: a level entity that throws up to five flying effects in arcs from
// itself to a target (or back), each bursting into an impact effect where it lands. It ticks
// from construction and launches while running; EmitEnded is raised once the emit end time has
// passed since Start (launching stops), LifeEnded at the life end time (the flyers stop).
#pragma once

#include "audio/audio_system.h"
#include "engine/core/matrix.h"
#include "framework/entities/attribute_handler.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"

#include <array>
#include <cstdint>
#include <string>

class CAudioObject;
class IParticleEmitter;

class CParticleFountain : public RWS::CSystemCommands, public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CParticleFountain"; }
    static const char *GetScriptTypeName() { return "CParticleFountain*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdStartDelay = 0,   // float seconds
        kCmdFlyer = 1,        // string: the script each slot flies
        kCmdImpact = 2,       // string: the script each slot bursts into
        kCmdSpread = 3,       // float
        kCmdReverse = 4,      // u32 flag: fly from the target to the fountain
        kCmdFixedTarget = 5,  // u32 flag
        kCmdTargetPoint = 6,  // 3 floats
        kCmdLaunchSound = 7,  // string: an audio object's name
        kCmdFlightSound = 8,  // string
        kCmdImpactSound = 9,  // string
        kCmdEmitEndTime = 10, // float seconds; 0 never
    };
    static constexpr int kSlots = 5;
    static constexpr int32_t kLaunchInterval = 25;

    struct Slot {
        bool active = false;
        IParticleEmitter *flyer = nullptr;
        IParticleEmitter *impact = nullptr;
        RwV3d start = {0, 0, 0}, end = {0, 0, 0};
        float speed = 0.0f;
        float progress = 0.0f;
        RwV3d arc = {0, 0, 0};
        bool flightSoundPlaying = false;
        // The sound owners of the slot's flight and of its impact.
        uint32_t flightOwner = 0;
        uint32_t impactOwner = 0;
    };

    explicit CParticleFountain(const AttributePacket &packet);
    ~CParticleFountain() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    // Scripts reach the fountain under its instance name once the level's stream is processed.
    void OnFirstStreamProcessed() override;

    void Start();
    void Stop();
    // One running logic tick.
    void Tick();

    // Raised with the instance name.
    CEvent<const char *> EmitEnded;
    CEvent<const char *> LifeEnded;

    bool IsRunning() const { return m_running; }
    const Slot &GetSlot(int i) const { return m_slots[size_t(i)]; }
    float GetSpread() const { return m_spread; }
    RwV3d GetPosition() const { return m_matrix.pos; }
    RwV3d GetTarget() const { return m_target; }
    // The sounds are held by name and looked up when used, so a sound entity that goes first
    // leaves nothing dangling; null when unset or gone.
    CAudioObject *GetLaunchSound() const;
    CAudioObject *GetFlightSound() const;
    CAudioObject *GetImpactSound() const;
    uint32_t GetSoundOwner() const { return m_soundOwner; }

private:
    void Launch();
    void UpdateSlot(Slot &slot);
    void SetFlyers(const char *name, bool impact);
    void StopFlight(Slot &slot);

    // Found as the attributes are read.
    CHeldAudioObject m_launchSound, m_flightSound, m_impactSound;
    uint32_t m_soundOwner = 0;
    bool m_running = false;
    int32_t m_countdown = 0;
    int32_t m_launchInterval = kLaunchInterval;
    RwMatrix m_matrix;
    std::array<Slot, kSlots> m_slots;
    RwV3d m_target = {0, 0, 0};
    float m_spread = 8.0f;
    bool m_reverse = false;
    bool m_fixedTarget = false;
    RwV3d m_fixedPoint = {0, 0, 0};
    float m_startTime = 0.0f;
    float m_emitEndTime = 20.0f;
    bool m_emitEnded = false;
    float m_lifeEndTime = 40.0f;
    bool m_lifeEnded = false;
    bool m_launchingStopped = false;
    float m_startDelay = 0.0f;
    bool m_published = false;
};
