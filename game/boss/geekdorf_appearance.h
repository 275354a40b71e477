// The boss's look: one clump per boss state, each with its own animation controller, the
// animation clips of phase 2 and the particle effects on the hands, the exhaust, the hit, the
// collapse and the feet. The clumps are the boss's; the controllers and effects are owned here.
// A state without clump has no animation; a missing effect is skipped.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"

#include <cstdint>

class CAnimController;
class CGeekdorf;
class IParticleEmitter;
struct RpClump;
struct RwFrame;

class CGeekdorfAppearance {
public:
    static const char *TypeName() { return "CGeekdorfAppearance"; }
    static constexpr int32_t kStates = 4;
    static constexpr int32_t kRates = 11;
    static constexpr int32_t kHandEffects = 4;
    static constexpr int32_t kChestNode = 1500;
    static constexpr int32_t kExhaustNode = 9000;
    static constexpr int32_t kSpawnSmokeNode = 10000;
    static constexpr int32_t kHandEffectNodes[kHandEffects] = {111, 222, 333, 444};
    static constexpr float kTick = 0.02f;

    explicit CGeekdorfAppearance(CGeekdorf *owner);
    virtual ~CGeekdorfAppearance();
    CGeekdorfAppearance(const CGeekdorfAppearance &) = delete;
    CGeekdorfAppearance &operator=(const CGeekdorfAppearance &) = delete;

    virtual const char *GetClassName() const { return TypeName(); }
    virtual void SetPositionAndAngle(const RwV3d &position, float degrees);

    void SetStateClump(int32_t state, RpClump *clump);
    // The "rwID_HANIMANIMATION" resources of the packet: each state's base clip, then the
    // phase-2 clips by name (clip ids 1..6 whatever the order of the level).
    void LoadAnimations(const AttributePacket &packet);
    // Commands 0..10 of "CGeekdorfAppearance": the clip rates.
    void HandleAttributes(const AttributePacket &packet);
    void ChangeState(int32_t state);
    void ChangeAnim(int32_t id);
    void Update();
    void AddToWorld();
    void RemoveFromWorld();

    // The current state clump's frame and its modelling matrix (null without a clump).
    RwFrame *GetCurrentFrame() const;
    RwMatrix *GetCurrentMatrix() const;
    // The world matrix of the node in the current state's animation; null when absent.
    RwMatrix *GetNodeMatrix(int32_t nodeId) const;
    // Whether the current state's end animation has played to its end.
    bool IsEndAnimationFinished() const;
    // The phase-2 controller's current clip (-1 for none) and a clip's progress.
    int32_t GetPhase2Clip() const;
    float GetPhase2Progress(int32_t clip) const;
    // The phase-2 controller's clip of the id has an animation.
    bool HasPhase2Clip(int32_t id) const;
    void SetHitEffect(bool on);
    void StartFootHit(int32_t nodeId);
    void StartFinalEffect();

    CAnimController *GetController(int32_t state) const
    {
        return state >= 0 && state < kStates ? m_controllers[state] : nullptr;
    }
    int32_t GetState() const { return m_state; }
    int32_t GetPathIndex() const { return m_pathIndex; }
    float GetClipTime() const { return m_clipTime; }
    void SetClipTime(float t) { m_clipTime = t; }
    float GetClipRate() const { return m_clipRate; }
    float GetRate(int32_t i) const { return i >= 0 && i < kRates ? m_rates[i] : 0.0f; }
    bool IsLooping() const { return m_looping; }
    bool IsLaunchFlagUp() const { return m_launchFlag; }
    bool AreHandEffectsOn() const { return m_handEffectsOn; }
    IParticleEmitter *GetHandEffect(int32_t i) const { return i >= 0 && i < kHandEffects ? m_handEffects[i] : nullptr; }
    bool IsTimeFrozen() const { return m_timeFrozen; }
    bool IsClumpInWorld(int32_t state) const { return state >= 0 && state < kStates && m_clumpInWorld[state]; }
    bool IsFootHitOn() const { return m_footHitOn; }
    int32_t GetFootHitNode() const { return m_footHitNode; }
    int32_t GetBaseClip(int32_t state) const { return state >= 0 && state < kStates ? m_baseClips[state] : -1; }

private:
    RpClump *CurrentClump() const;
    void SetHandEffects(bool on);
    void StopEffect(IParticleEmitter *effect);
    void PlaceEffect(IParticleEmitter *effect, int32_t nodeId, float drop = 0.0f);
    void AddClump();
    void RemoveClump();

    CGeekdorf *m_owner;
    RpClump *m_clumps[kStates] = {};
    bool m_clumpInWorld[kStates] = {};
    CAnimController *m_controllers[kStates] = {};
    int32_t m_baseClips[kStates] = {-1, -1, -1, -1};
    // The phase-2 controller's clip index of each animation id (0 the base clip, 1..6 found by
    // name); -1 for none.
    int32_t m_phase2Clips[7] = {-1, -1, -1, -1, -1, -1, -1};
    // Between AddToWorld and RemoveFromWorld: a state change shows the new clump.
    bool m_inWorld = false;
    int32_t m_currentClip = 0;
    float m_clipRate = 1.0f;
    float m_clipTime = 0.0f;
    int32_t m_state = 4;
    bool m_looping = false;
    float m_rates[kRates] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    IParticleEmitter *m_handEffects[kHandEffects] = {};
    bool m_handEffectsOn = false;
    int32_t m_pathIndex = 1;
    IParticleEmitter *m_exhaust = nullptr;
    IParticleEmitter *m_spawnSmoke = nullptr;
    IParticleEmitter *m_hitEffect = nullptr;
    IParticleEmitter *m_collapse = nullptr;
    bool m_launchFlag = false;
    IParticleEmitter *m_footHit = nullptr;
    bool m_footHitOn = false;
    int32_t m_footHitNode = 0;
    IParticleEmitter *m_finalEffect = nullptr;
    bool m_timeFrozen = false;
};
