// A particle entity: one emitter and/or one particle script placed in a level at a transform.
// It is dormant until Spawn (or spawn on load). Riding with the camera (weather), it moves to
// the camera's pose plus an offset every tick and, with the roof check, stops its emitter while
// something lies above the player and lets it go on once the sky is clear again.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"
#include "framework/entities/map_dot.h"

#include <cstdint>

class CParticleEmitter;
class IParticleEmitter;
struct ScriptVector2;
struct ScriptVector3;

class CParticleEntity : public RWS::CSystemCommands,
                        public RWS::CAttributeHandler,
                        public RWS::LinearAllocationPolicy,
                        public IObject {
public:
    static const char *TypeName() { return "CParticleEntity"; }
    static const char *GetScriptTypeName() { return "CParticleEntity*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdSpawnOnLoad = 2,   // u32 flag
        kCmdEmitter = 3,       // string: the emitter's name in the bank
        kCmdScript = 4,        // string: the particle script's name in the bank
        kCmdFollowCamera = 5,  // u32 flag
        kCmdCameraOffset = 6,  // 3 floats, in the camera's frame
        kCmdUnused = 7,        // u32, kept
        kCmdRoofCheck = 8,     // u32 flag
    };
    // The roof ray starts this far above the player and is this long.
    static constexpr float kRoofRayStart = 5.0f;
    static constexpr float kRoofRayLength = 100.0f;

    explicit CParticleEntity(const AttributePacket &packet);
    ~CParticleEntity() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    // Scripts reach the entity under its instance name once the level's stream is processed.
    void OnFirstStreamProcessed() override;

    void Spawn();
    void DeSpawn();
    bool IsSpawned() const { return m_spawned; }
    // Applied at once while spawned; otherwise stored for the next Spawn.
    void UpdateWhenPaused(bool update);
    // One logic tick (running, and paused while the entity updates when paused).
    void Tick();

    const RwMatrix &GetMatrix() const { return m_matrix; }
    CParticleEmitter *GetEmitter() const { return m_emitter; }
    IParticleEmitter *GetScript() const { return m_script; }
    bool IsSkyClear() const { return m_skyClear; }
    bool GetUpdateWhenPaused() const { return m_updateWhenPaused; }
    bool GetFollowCamera() const { return m_followCamera; }
    bool GetRoofCheck() const { return m_roofCheck; }
    const CMapDot &GetMapDot() const { return m_mapDot; }

    ScriptVector2 ScriptGetPosition2d();
    ScriptVector3 ScriptGetPosition3d();
    bool ScriptIsSpawned() { return m_spawned; }
    void ScriptUpdateWhenPaused(bool update) { UpdateWhenPaused(update); }

private:
    void RoofCheck();

    CMapDot m_mapDot;
    CParticleEmitter *m_emitter = nullptr;
    IParticleEmitter *m_script = nullptr;
    bool m_spawnOnLoad = false;
    RwMatrix m_matrix;
    bool m_followCamera = false;
    RwV3d m_cameraOffset = {0.0f, 0.0f, 0.0f};
    uint32_t m_unused = 0;
    bool m_roofCheck = false;
    bool m_skyClear = false;
    bool m_spawned = false;
    bool m_updateWhenPaused = false;
    bool m_published = false;
};
