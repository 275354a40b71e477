// The moving hazard: machinery that moves by itself and stands in the player's way. It loops
// its "Attack" clip and carries a hull that follows the bones on the moving enemies' layer; it
// gives no damage and has no health. Scripts drive the same open/close bookkeeping as the
// animated environment's, but nothing poses the clip from it: the state only records what
// scripts asked for.
#pragma once

#include "game/props/animated_piece.h"

class CAnimatedMovingEnemy : public CAnimatedPiece {
public:
    static const char *TypeName() { return "CAnimatedMovingEnemy"; }
    static void BindScript();
    static constexpr uint32_t kCollisionLayer = 12;

    enum Command : uint32_t {
        kCmdShowHull = 0,              // u32
        kCmdDuration = 1,              // float seconds
        kCmdIgnored = 2,               // a word, passed over
        kCmdReserved3 = 3,             // float, stored
        kCmdNeverSuspend = 4,          // first payload byte
        kCmdMovingSound = 5,           // text
        kCmdStopMovingSoundAtEnd = 6,  // u32
        kCmdEndSound = 7,              // text
        kCmdNoReopenOnContact = 8,     // u32
        kCmdAutoRun = 9,               // u32
    };

    explicit CAnimatedMovingEnemy(const AttributePacket &packet);
    ~CAnimatedMovingEnemy() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Update() override;
    void Resume() override;
    void Suspend() override;

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }

    RpClump *GetHullClump() const { return m_hullClump; }

private:
    RpClump *m_hullClump = nullptr;
};
