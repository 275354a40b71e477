// The level's goal as the overlay's screens read it (the briefing's target, the statistics
// screen's values). The game's goal controller lends itself here for as long as it lives.
#pragma once

#include <cstdint>

class ILevelGoal {
public:
    enum Kind : uint32_t {
        GAMEPLAY_TIMERUN = 0,
        GAMEPLAY_KILLROBOTS = 1,
        GAMEPLAY_COLLECTPOINTS = 2,
        GAMEPLAY_BOSSFIGHT = 3,
    };

    virtual ~ILevelGoal() = default;
    virtual uint32_t GetGameplayType() const = 0;
    virtual float GetTimeLimitSeconds() const = 0;
    virtual uint32_t GetTargetRobotCount() const = 0;
    virtual uint32_t GetTargetPointCount() const = 0;
    virtual float GetElapsedSeconds() const = 0;
    virtual int32_t GetTopSpeed() const = 0;
    virtual int32_t GetAverageSpeed() const = 0;
    virtual uint32_t GetDeathCount() const = 0;
    virtual uint32_t GetCurrentRobotCount() const = 0;
    virtual float GetHitRatio() const = 0;
    virtual uint32_t GetCurrentPointCount() const = 0;
    virtual int32_t GetSpeedBonusPoints() const = 0;
    virtual int32_t GetTotalScore() const = 0;
    virtual bool IsSuccess() const = 0;

    // The goal of the level being played, borrowed; null while there is none.
    static const ILevelGoal *GetCurrent();
    static void Lend(const ILevelGoal *goal);
    // Takes the goal back, if it is the one lent.
    static void TakeBack(const ILevelGoal *goal);
};
