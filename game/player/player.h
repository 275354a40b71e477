// The player in a level: the driver of the hover board. Once per logic tick it hands its input
// (the scene's input focus) to the vehicle it controls, unless movement is disabled; it records
// how the player died and counts the deaths; scripts reach it as "CPlayer*".
#pragma once

#include "framework/entities/linear_allocation_policy.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/damage.h"
#include "game/objects/vehicle.h"
#include "game/player/antic.h"
#include "game/player/hookline.h"

#include <cstdint>
#include <memory>

class CActor;

class CPlayer : public CScriptedGameObject,
                public IVehicleController,
                public IPlayerDamageLink,
                public RWS::LinearAllocationPolicy {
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

    void HandleAttributes(const AttributePacket &packet) override;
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
    void ForgetVehicle(IVehicle *vehicle) override;

    // IPlayerDamageLink
    IVehicle *GetPlayerVehicle() override { return m_vehicle; }
    // Stores the cause, marks the player dead and counts one more death, every call.
    void SetDeathCause(int cause) override;

    IVehicle *GetVehicle() const { return m_vehicle; }
    float GetVehicleSpeed() { return m_vehicle ? m_vehicle->GetSpeed() : 0.0f; }
    bool HasDied() const override { return m_hasDied; }
    void ClearHasDied() { m_hasDied = false; }
    int32_t GetDeathCause() const { return m_deathCause; }
    // Deaths of this player (the level goal counts the level's deaths).
    uint32_t GetDeathCount() const { return m_deaths; }
    // Hook lines (hookline.cpp): a line of the row of the event or the cause, spoken when the
    // rules of its kind let it; "animate" asks for the talk animation.
    void PlayHooklineFromEvent(uint32_t event, bool animate);
    void PlayHooklineFromDeathCause(uint32_t cause, bool animate);
    void PlayHooklineFromMissionGroup(uint32_t event, bool animate);
    void PlayHooklineFromLevelEnd(uint32_t event);
    void PlayHooklineFromDeathTrigger(uint32_t event, bool animate);
    void PlayHooklineFromLevelComplete(uint32_t event, bool animate);
    // The event or cause asked for last (-1 before any), spoken or not.
    int32_t GetLastHookline() const { return m_lastHookline; }
    bool IsMovementEnabled() const { return m_movementEnabled; }
    void EnablePlayerMovement(bool enabled) { m_movementEnabled = enabled; }
    const PlayerHooklines &GetHooklines() const { return m_hooklines; }
    // What the lines play through; null puts the game's speech manager back.
    void SetVoice(IPlayerVoice *voice);

    // Antics (antic.cpp).
    bool SayWithAnimation(const char *id, int32_t priority);
    void StopAntics(bool stopSpeech, bool resetAntics);
    void StartJumpAntic();
    void SetJumpAnticTime(float t);
    void EndJumpAntic();
    void StartBoostAntic();
    void DoLevelEndAntics(bool won);
    bool IsAnimatingOrSpeaking();
    void UpdateAntics();
    void UpdateLook();
    // The figure the antics drive: the actor of the name, when it is one (else none).
    void ScriptSetActor(const char *name);
    void SetActor(CActor *actor);
    CActor *GetActor() const { return m_actor; }
    // Another figure to drive instead of an actor; null for none.
    void SetAnticFigure(IAnticFigure *figure);
    int32_t GetAnticState() const { return m_antics.state; }
    int32_t GetAnticPriority() const { return m_anticPriority; }
    float GetLookValue() const { return m_antics.lookValue; }
    const std::string &GetSpeechName() const { return m_antics.speechName; }

private:
    // The line for the id at the priority, with the talk animation or as voice alone.
    void Speak(const char *id, int32_t priority, bool animated);
    // Cuts off the antic or the line in progress before a new line.
    void StopWhatIsInProgress(bool animated);
    bool IsBusy();
    IPlayerVoice &Voice() { return *m_voice; }
    // Keeps the player on the list of those told when an actor goes.
    void WatchActors(bool on);
    static void OnActorGone(CActor *actor);

    int32_t m_anticPriority = 0;
    IVehicle *m_vehicle = nullptr;
    bool m_hasDied = false;
    int32_t m_deathCause = kNoDeathCause;
    uint32_t m_deaths = 0;
    int32_t m_lastHookline = -1;
    bool m_movementEnabled = true;
    PlayerHooklines m_hooklines;
    PlayerAntics m_antics;
    IPlayerVoice *m_voice = &GetSpeechManagerVoice();
    CActor *m_actor = nullptr;
    std::unique_ptr<IAnticFigure> m_actorFigure;
    IAnticFigure *m_figure = nullptr;
};
