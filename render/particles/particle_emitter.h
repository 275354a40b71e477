// Live particle effects. IParticleEmitter is all that game code and scripts see of an effect;
// CParticleEmitter is one emitter definition of the bank at work: it emits into one of two
// shared pools of 600 particles (alpha-blended and additive) while it runs, and every frame
// all particles of both pools age along their keyframes and are drawn as textured quads in
// two immediate-mode batches. The pools, the rotation tables and the vertex buffer are the
// emitter runtime, which lives while a particle bank is loaded.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "render/particles/particle_emitter_definition.h"

#include <cstdint>

struct RwCamera;
struct RwTexture;

class IParticleEmitter {
public:
    virtual void Release() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetPosition(const RwV3d *position, bool reset) = 0;
    virtual void SetMatrix(const RwMatrix *matrix, bool reset) = 0;
    // While true, nothing is emitted and the effect's clock stands still.
    virtual void SetOption(bool suspended) = 0;
    virtual void SetScale(float scale) = 0;
    virtual void KillParticles() = 0;
    virtual void SetUpdateWhenPaused(bool update) = 0;
    virtual bool IsRunning() = 0;
    virtual ~IParticleEmitter() = default;
};

class CParticleEmitter final : public IParticleEmitter {
public:
    // Registers with the emitter runtime (which must be initialised); stopped until Start.
    explicit CParticleEmitter(const CParticleEmitterDefinition *definition);
    ~CParticleEmitter() override;

    void Release() override;
    void Start() override;
    void Stop() override;
    void SetPosition(const RwV3d *position, bool reset) override;
    void SetMatrix(const RwMatrix *matrix, bool reset) override;
    void SetOption(bool suspended) override { m_suspended = suspended; }
    void SetScale(float scale) override { m_scale = scale; }
    void KillParticles() override;
    void SetUpdateWhenPaused(bool update) override { m_updateWhenPaused = update; }
    bool IsRunning() override { return m_running; }

    // Emits at the given matrix (the caller keeps it alive) instead of its own; null: its own.
    void AttachMatrix(const RwMatrix *matrix) { m_matrix = matrix ? matrix : &m_ownMatrix; }
    // Stop and go on emitting without restarting the clock or the count.
    void HaltEmission() { m_running = false; }
    void ResumeEmission() { m_running = true; }

    const CParticleEmitterDefinition *GetDefinition() const { return m_definition; }
    // Where it emits from when no matrix is attached: its own matrix's position.
    RwV3d GetPosition() const { return m_ownMatrix.pos; }
    bool IsSuspended() const { return m_suspended; }
    float GetTime() const { return m_time; }
    int32_t GetEmitted() const { return m_emitted; }

private:
    friend struct ParticleRuntimeAccess;
    void Update(bool running);
    void Emit(int32_t count);

    const CParticleEmitterDefinition *m_definition;
    float m_fallSpeed = 0.0f;
    bool m_running = false;
    bool m_suspended = false;
    float m_time = 0.0f;
    float m_particleLife = 0.0f;
    float m_scale = 1.0f;
    int32_t m_emitted = 0;
    RwV3d m_lastPosition = {0.0f, 0.0f, 0.0f};
    bool m_hasLastPosition = false;
    RwMatrix m_ownMatrix;
    const RwMatrix *m_matrix;
    uint8_t m_emitterAngle = 0;
    bool m_updateWhenPaused = false;
};

// The emitter runtime, built when a bank loads and released when it unloads.
namespace ParticleEmitterRuntime {
constexpr uint32_t kPoolSize = 600;
constexpr float kTickMs = 20.0f;

void Initialise();
void Release();
bool IsInitialised();
// One logic tick: every emitter that runs, is not suspended and has a rate of 1 or more.
void Tick(bool running);
// Both pools: the additive one, then the alpha-blended one, from the atlas's raster.
void Render(RwCamera *camera, RwTexture *atlas);
// Every emitter's particles removed, both pools emptied.
void Flush();
uint32_t GetLiveCount(bool additive);
uint32_t GetDrawnCount(bool additive);  // by the last Render
uint32_t GetEmitterCount();
}  // namespace ParticleEmitterRuntime
