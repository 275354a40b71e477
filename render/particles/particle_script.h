// Particle scripts: compound effects. A script definition of the bank is a timeline that
// starts its emitters at their own times and ends after its duration or loops; a live
// CParticleScript owns one emitter per entry and is handled like a single emitter.
#pragma once

#include "render/particles/particle_emitter.h"

#include <cstdint>
#include <memory>
#include <vector>

class CParticleScript final : public IParticleEmitter {
public:
    // Registers with the script runtime; the emitters are the given ones, one per entry of the
    // definition, in entry order (owned).
    CParticleScript(const CParticleScriptDefinition *definition, std::vector<IParticleEmitter *> emitters);
    ~CParticleScript() override;

    void Release() override;
    void Start() override;
    void Stop() override;
    void SetPosition(const RwV3d *position, bool reset) override;
    void SetMatrix(const RwMatrix *matrix, bool reset) override;
    void SetOption(bool suspended) override;
    void SetScale(float scale) override;
    void KillParticles() override;
    void SetUpdateWhenPaused(bool update) override;
    bool IsRunning() override { return m_running; }

    const CParticleScriptDefinition *GetDefinition() const { return m_definition; }
    IParticleEmitter *GetEmitter(uint32_t entry) const { return m_emitters[entry]; }
    uint32_t GetEntryCount() const { return m_entryCount; }
    bool IsSuspended() const { return m_suspended; }
    float GetTime() const { return m_time; }

    // The timeline's step of one logic tick.
    void Update(bool running);

private:
    const CParticleScriptDefinition *m_definition;
    uint32_t m_entryCount;
    std::vector<IParticleEmitter *> m_emitters;
    std::vector<bool> m_started;
    float m_time = 0.0f;
    bool m_running = false;
    bool m_suspended = false;
    bool m_updateWhenPaused = false;
};

// The script runtime, built and released with the bank.
namespace ParticleScriptRuntime {
void Initialise();
void Release();
// One logic tick, before the emitters' tick: every running script that is not suspended.
void Tick(bool running);
// KillParticles of every live script.
void Flush();
uint32_t GetScriptCount();
}  // namespace ParticleScriptRuntime
