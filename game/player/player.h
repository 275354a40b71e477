// The player in a level: the driver of the hover board. Once per logic tick it hands its input
// (the scene's input focus) to the vehicle it controls, unless movement is disabled; it records
// how the player died and counts the deaths; scripts reach it as "CPlayer*".
#pragma once

#include "game/flow/scripted_game_object.h"
#include "game/objects/damage.h"
#include "game/objects/vehicle.h"

#include <cstdint>

class CPlayer : public CScriptedGameObject, public IVehicleController, public IPlayerDamageLink {
public:
    static const char *TypeName() { return "CPlayer"; }
    static const char *GetScriptTypeName() { return "CPlayer*"; }
    static void BindScript();
    // No cause recorded yet.
    static constexpr int32_t kNoDeathCause = 7;

    explicit CPlayer(const AttributePacket &packet);
    ~CPlayer() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    // The player made last, or null.
    static CPlayer *GetInstance();

    void Update() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { GetPosition(out); }
    void GetPosition2d(RwV2d &out) override;
    // The vehicle's position; the origin without a vehicle.
    void GetPosition(RwV3d &out);
    ScriptVector2 ScriptPlayerPosition2d()
    {
        RwV3d p;
        GetPosition(p);
        return {p.x, p.z};
    }
    RwMatrix *GetVehicleMatrix() { return m_vehicle ? m_vehicle->GetMatrix() : nullptr; }

    // IVehicleController
    void TakeControlOfVehicle(IVehicle *vehicle) override;
    bool IsPlayer() override { return true; }

    // IPlayerDamageLink
    IVehicle *GetPlayerVehicle() override { return m_vehicle; }
    // Stores the cause, marks the player dead and counts one more death, every call.
    void SetDeathCause(int cause) override;

    IVehicle *GetVehicle() const { return m_vehicle; }
    float GetVehicleSpeed() { return m_vehicle ? m_vehicle->GetSpeed() : 0.0f; }
    bool HasDied() const { return m_hasDied; }
    void ClearHasDied() { m_hasDied = false; }
    int32_t GetDeathCause() const { return m_deathCause; }
    // Deaths of this player (the level goal counts the level's deaths).
    uint32_t GetDeathCount() const { return m_deaths; }
    // A mission hook line (the level goal's half-way and success lines). Until the player
    // speaks, the line is noted on the debug stream and kept as the last one.
    void PlayHooklineFromMissionGroup(uint32_t event, bool animate);
    // An event's hook line (the idle line, 14), noted the same way.
    void PlayHooklineFromEvent(uint32_t event, bool animate);
    int32_t GetLastHookline() const { return m_lastHookline; }
    bool IsMovementEnabled() const { return m_movementEnabled; }
    void EnablePlayerMovement(bool enabled) { m_movementEnabled = enabled; }

private:
    IVehicle *m_vehicle = nullptr;
    bool m_hasDied = false;
    int32_t m_deathCause = kNoDeathCause;
    uint32_t m_deaths = 0;
    int32_t m_lastHookline = -1;
    bool m_movementEnabled = true;
};
