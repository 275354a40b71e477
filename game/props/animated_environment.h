// The animated environment: doors, gates and machinery of the level that open and close. The
// single clip of the clump is posed by an open/close state machine instead of being played: a
// motion moves it from its start (closed) to its end (open) over the duration, with a moving
// sound, an end sound and script events. The hull follows the bones on the layer the board
// treats as level geometry; a contact while closing opens the piece again and it closes once
// 500 ms have passed without one. Clumps named "fatality" become deadly parts that move with
// the animation. The piece has health and a mini-map dot.
#pragma once

#include "game/objects/damage.h"
#include "framework/entities/map_dot.h"
#include "game/props/animated_piece.h"

class CFatalityObject;

class CAnimatedEnvironment : public CAnimatedPiece, public CDamageableObject {
public:
    static const char *TypeName() { return "CAnimatedEnvironment"; }
    static void BindScript();
    static constexpr uint32_t kCollisionLayer = 3;

    enum Command : uint32_t {
        kCmdShowHull = 0,              // u32
        kCmdDuration = 1,              // float seconds
        kCmdPhase = 2,                 // float, a fraction of the duration
        kCmdReserved3 = 3,             // float, stored
        kCmdNeverSuspend = 4,          // first payload byte
        kCmdTransparent = 5,           // first payload byte
        kCmdMovingSound = 6,           // text
        kCmdStopMovingSoundAtEnd = 7,  // u32
        kCmdEndSound = 8,              // text
        kCmdNoReopenOnContact = 9,     // u32
        kCmdAutoRun = 10,              // u32
    };

    explicit CAnimatedEnvironment(const AttributePacket &packet);
    ~CAnimatedEnvironment() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;
    void Update() override;
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }

    // CDamageableObject.
    const char *GetName() const override { return GetInstanceName(); }
    void OnKilled() override {}

    // The opening's progress at the game clock: 0 at the start time, 1 once the duration has
    // passed (at once for a duration under a millisecond).
    float GetOpeningProgress(uint32_t now) const;

    CFatalityObject *GetFatalityObject() const { return m_fatality; }
    const CMapDot &GetMapDot() const { return m_mapDot; }
    bool IsTransparent() const { return m_transparent; }
    float GetPhase() const { return m_phase; }

private:
    RpWorld *World() const;

    CFatalityObject *m_fatality = nullptr;
    float m_phase = 0.0f;
    bool m_transparent = false;
    bool m_collision = true;
    CMapDot m_mapDot;
};
