// The level goal controller: the one goal of the level being played. It keeps the level timer,
// counts laps through the level's checkpoints ("Checkpoint1", "Checkpoint2", ...), robots and
// points, decides when the level ends and whether it was won, plays the mission hook lines at
// the half-way mark and at success, and keeps the score with its time bonus and the statistics
// of the end-of-level screen. The instance lives as long as the scene manager; a level's
// "CGameplayFlow" entity configures it, the game script drives it through the global named
// after that entity, and the rest of the game feeds it (deaths, shots, hits, points, robots,
// the boss's phases). All of that is the level's: when the level goes, the goal stops and the
// next level finds it as a run started on that level does.
#pragma once

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "ui/overlay/level_goal.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ICheckpointVolume;

class CGameplayFlow : public CBehaviorSingleton<CGameplayFlow, 20>, public IObject, public ILevelGoal {
public:
    static const char *TypeName() { return "CGameplayFlow"; }
    static const char *GetScriptTypeName() { return "CGameplayFlow*"; }
    static void BindScript();

    // The kinds of goal (GAMEPLAY_TIMERUN and the others) are the level goal's.
    enum Command : uint32_t {
        kCmdKind = 0,
        kCmdTargetLaps = 1,
        kCmdBonusPerSecond = 2,   // float
        kCmdTimeLimit = 3,        // seconds
        kCmdBlinkThreshold = 4,   // seconds
        kCmdTargetRobots = 5,
        kCmdTargetPoints = 6,
        kCmdBossPhase1Limit = 7,  // then 8 its blink threshold, 9/10 phase 2, 11/12 phase 3 (seconds)
        kCmdBossPhase3Blink = 12,
    };
    // The mission hook-line events the goal plays.
    enum MissionLine : uint32_t {
        HOOKLINE_EVENT_MISSION_ROBOTS_HALFSUCCESS = 24,
        HOOKLINE_EVENT_MISSION_ROBOTS_SUCCESS = 25,
        HOOKLINE_EVENT_MISSION_TIME_HALFSUCCESS = 28,
        HOOKLINE_EVENT_MISSION_TIME_SUCCESS = 29,
        HOOKLINE_EVENT_MISSION_POINTS_HALFSUCCESS = 32,
        HOOKLINE_EVENT_MISSION_POINTS_SUCCESS = 33,
    };
    static constexpr float kSpeedMultiplier = 12.9f;
    // Speed sums move to a block before they reach this, so that none wraps.
    static constexpr uint32_t kSpeedBlockLimit = 4294900001u;

    // What the goal asks of the player: the speed of the vehicle the current player rides (0
    // without one) and a mission hook line spoken. The player's library installs them; without
    // them the speed is 0 and the lines are not spoken.
    struct PlayerLink {
        float (*vehicleSpeed)() = nullptr;
        void (*playMissionLine)(uint32_t event) = nullptr;
    };
    static void SetPlayerLink(const PlayerLink &link);

    ~CGameplayFlow() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // Reads only its own section: the commands above; others are skipped.
    void HandleAttributes(const AttributePacket &packet) override;
    void OnFirstStreamProcessed() override;
    // A level's entity takes the goal: it starts from a fresh state, which the entity's
    // commands configure (HandleAttributes follows).
    void OnBehaviorAcquired(const AttributePacket &) override;
    // The level's entity lets the goal go: nothing of that level's goal stays, the script global
    // of its name included.
    void OnBehaviorReleased() override;
    // The level has been unloaded: the goal stops, and the next level starts from a fresh state,
    // or from the configuration of an entity that outlived the level.
    void OnLevelLeft();

    // Looks up "Checkpoint1", "Checkpoint2", ... up to the first missing one (or one that is no
    // checkpoint) and clears each one's player-inside flag.
    void CollectCheckpoints();

    void Prepare();
    void Start();
    void Stop();
    void Update();
    void AdvanceCheckpoint();
    void CompleteLevel(bool success);
    void BeginBossPhase(int32_t phase);

    // Script methods and what the rest of the game asks and tells.
    void AddLap(int32_t n) { m_level.currentLap += uint32_t(n); }
    void SetLapCount(int32_t n) { m_level.currentLap = uint32_t(n); }
    bool IsCompleted() const { return m_level.completed; }
    bool IsSuccess() const override { return m_level.success; }
    // Why a completed level was lost, in words ("the timer ran out"); "" until then or when won.
    const char *GetLostReason() const;
    bool IsRunning() const { return m_running; }
    float GetTimer() const { return float(m_level.timer) * 0.001f; }
    bool ShouldWatchBlink() const;
    uint32_t GetGameplayType() const override { return m_level.kind; }
    uint32_t GetTargetLapCount() const { return m_level.targetLaps; }
    uint32_t GetCurrentLapCount() const { return m_level.currentLap < m_level.targetLaps ? m_level.currentLap : m_level.targetLaps; }
    uint32_t GetTargetPointCount() const override { return m_level.targetPoints; }
    uint32_t GetCurrentPointCount() const override { return m_level.points; }
    uint32_t GetTargetRobotCount() const override { return m_level.targetRobots; }
    uint32_t GetCurrentRobotCount() const override { return m_level.robots; }
    uint32_t GetCappedRobotCount() const { return m_level.robots < m_level.targetRobots ? m_level.robots : m_level.targetRobots; }
    void AddRobotCount(int32_t n);
    void AddPointCount(int32_t n);
    float GetSpeedMultiplier() const { return m_speedMultiplier; }
    int32_t GetTotalScore() const override;
    void SetParTime(int32_t seconds) { m_level.parTime = uint32_t(seconds); }
    void LevelCompleteCam(float scale);
    void StopLevelCompleteCam();
    void PrepareCamForRespawn();
    bool BossFightHasChangedPhase();

    void AddDeath() { ++m_level.deaths; }
    void AddShotFired();
    void AddHit();
    float GetElapsedSeconds() const override { return float(m_level.elapsed) * 0.001f; }
    float GetTimeLimitSeconds() const override { return float(m_level.timeLimit) * 0.001f; }
    uint32_t GetDeathCount() const override { return m_level.deaths; }
    int32_t GetTopSpeed() const override { return int32_t(m_level.topSpeed); }
    int32_t GetAverageSpeed() const override;
    float GetHitRatio() const override;
    int32_t GetSpeedBonusPoints() const override;
    int32_t GetSecondsUnderPar() const;

    // For the tests and the level's readers.
    uint32_t GetNextCheckpoint() const { return m_level.nextCheckpoint; }
    size_t GetCheckpointCount() const { return m_checkpoints.size(); }
    uint32_t GetRawLap() const { return m_level.currentLap; }
    uint32_t GetElapsedMs() const { return m_level.elapsed; }
    uint32_t GetTimerMs() const { return m_level.timer; }
    uint32_t GetShots() const { return m_level.shots; }
    uint32_t GetHits() const { return m_level.hits; }
    const std::string &GetPublishedName() const { return m_publishedName; }

    // Raised each time the level completes (by its laps, by its time running out, or through
    // CompleteLevel), once the result, the elapsed time and the score are settled.
    CEvent<CGameplayFlow *> m_levelCompletedEvent;

private:
    friend class CSingleton<CGameplayFlow, 20>;
    CGameplayFlow();

    // The lap-based kinds' lines: the half-way line when 2 × count ≥ target (count ≤ target),
    // else the success line when count ≥ target; one a tick.
    void PlayCountLines(uint32_t count, uint32_t target, uint32_t halfLine, uint32_t successLine);
    void PlayLine(uint32_t event);
    // The limit less the elapsed time, 0 once the limit is reached.
    uint32_t TimeLeft() const;
    // The checkpoint at the index, if its entity still exists.
    ICheckpointVolume *Checkpoint(uint32_t index) const;
    void Unpublish();
    enum class Ending : uint8_t { kNone, kLaps, kTimeUp, kCalled };
    void Complete(bool success, Ending ending);

    // Everything the goal is and has counted for the level being played: its entity's
    // configuration, the script's par time, the counters, the timer, the boss's phases. It is
    // the level's own: a level that leaves takes it with it, and the next starts from these
    // values, however the game came to it (a whole game's earlier levels, or none).
    struct LevelState {
        uint32_t currentLap = 1;
        uint32_t targetLaps = 3;
        bool completed = false;
        bool success = false;
        bool halfLinePlayed = false;
        bool successLinePlayed = false;
        uint32_t kind = GAMEPLAY_TIMERUN;
        uint32_t parTime = 0;
        float bonusPerSecond = 0.0f;
        uint32_t startTime = 0;
        uint32_t elapsed = 0;
        uint32_t timer = 0;
        uint32_t deaths = 0;
        uint32_t speedSum = 0;
        float topSpeed = 0.0f;
        uint32_t sampleCount = 0;
        std::vector<uint32_t> speedBlocks;
        uint32_t shots = 0;
        uint32_t hits = 0;
        uint32_t timeLimit = 0;
        uint32_t blinkThreshold = 0;
        uint32_t targetRobots = 0;
        uint32_t robots = 0;
        uint32_t targetPoints = 0;
        uint32_t points = 0;
        uint32_t nextCheckpoint = 1;
        uint32_t phaseLimits[3] = {120000, 90000, 45000};
        uint32_t phaseBlinks[3] = {0, 0, 0};
        bool phaseChanged = false;
        uint32_t earlierPhasesTime = 0;
        // How the level came to complete, for the reason a lost one gives.
        Ending ending = Ending::kNone;
    };
    // The goal stops and starts from a fresh state (or, while a level holds it, from what its
    // entity configured).
    void ResetLevelState(const LevelState &to);
    // One command of the entity's section into the state; commands of other ids are skipped.
    static void ApplyCommand(const CAttributeCommand &command, LevelState &state);

    LevelState m_level;
    // What the entity of the level holding the goal configured (its packet's commands over a
    // fresh state); a level that leaves while the entity stays (a persistent one) hands the next
    // level this.
    LevelState m_configured;
    bool m_running = false;
    float m_speedMultiplier = kSpeedMultiplier;
    // Not owned: each with the entity's id, so that one deleted before the level ends is seen.
    std::vector<std::pair<RwsGuid, RWS::CAttributeHandler *>> m_checkpoints;
    std::string m_publishedName;
};
