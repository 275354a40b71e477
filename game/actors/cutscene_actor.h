// The cut-scene actor: a skinned figure that cut-scene scripts play clip by clip, that can stand
// on one waypoint and keep facing another, and that animates on the paused tick, since
// cut-scenes run with the game logic paused. While the logic runs it only runs its script.
#pragma once

#include <cstdint>

#include "game/flow/scripted_game_object.h"

class CAnimController;
class CWaypoint;
struct RpClump;
struct scr_State;

class CCutsceneActor : public CScriptedGameObject {
public:
    static const char *TypeName() { return "CCutsceneActor"; }
    static void BindScript();

    explicit CCutsceneActor(const AttributePacket &packet);
    ~CCutsceneActor() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Resume() override;
    void Suspend() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override;

    // One paused logic tick: the clips advance, the figure turns to the aim waypoint and
    // stands on the position waypoint.
    void PausedTick();

    void PlayAnim(int32_t clip);
    void PlayAnimLoop(int32_t clip);
    void SetAnim(int32_t clip);
    void SetAnimPosition(float time);
    void SetAnimRate(float rate);
    void SetAimWaypoint(CWaypoint *waypoint);
    void ClearAimWaypoint() { SetAimWaypoint(nullptr); }
    void SetPosWaypoint(CWaypoint *waypoint);
    void ClearPosWaypoint() { SetPosWaypoint(nullptr); }

    RpClump *GetClump() const { return m_clump; }
    CAnimController *GetAnimController() const { return m_animController; }
    CWaypoint *GetAimWaypoint() const { return m_aimWaypoint; }
    CWaypoint *GetPosWaypoint() const { return m_posWaypoint; }
    // Whether the clump was given light-volume lighting.
    bool IsLitByVolumes() const { return m_litByVolumes; }

private:
    void Play(int32_t clip, float rate, int32_t endType);

    RpClump *m_clump = nullptr;
    CWaypoint *m_aimWaypoint = nullptr;
    CWaypoint *m_posWaypoint = nullptr;
    CAnimController *m_animController = nullptr;
    bool m_litByVolumes = false;
    // A waypoint scripts handed over may go before the actor lets it go: it is asked after
    // while it is still live.
    bool m_aimFromScript = false;
    bool m_posFromScript = false;
};
