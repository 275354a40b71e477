// The level goal controller: laps through the numbered checkpoints, the four kinds' completion,
// the timer, the mission lines, the boss phases, the score with its time bonus and the
// statistics, driven by logic ticks of 20 ms as the game drives it.
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/flow/gameplay_flow.h"
#include "game/flow/gameplay_flow_checkpoint.h"
#include "game/flow/scripted_game_object.h"
#include "tests/game/flow/flow_fixture.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace flow_test {
namespace {

RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x6F10u, 0x0001u, 0x0002u}}; }

// A trigger box as the goal sees it: the player is inside it or not.
class TestCheckpoint : public RWS::CAttributeHandler, public ICheckpointVolume {
public:
    explicit TestCheckpoint(const AttributePacket &packet) : RWS::CAttributeHandler(packet) {}
    const char *GetClassName() const override { return "TestCheckpoint"; }
    bool IsPlayerInside() override { return inside; }
    void ClearPlayerInside() override { inside = false; }
    bool inside = false;
};

// An entity with a checkpoint's name that is no checkpoint.
class TestOther : public RWS::CAttributeHandler {
public:
    explicit TestOther(const AttributePacket &packet) : RWS::CAttributeHandler(packet) {}
    const char *GetClassName() const override { return "TestOther"; }
};

float g_speed = 0.0f;
std::vector<uint32_t> g_lines;

class GameplayFlowTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGameFlowClasses();
        g_speed = 0.0f;
        g_lines.clear();
        CGameplayFlow::PlayerLink link;
        link.vehicleSpeed = [] { return g_speed; };
        link.playMissionLine = [](uint32_t event) { g_lines.push_back(event); };
        CGameplayFlow::SetPlayerLink(link);
        names.reserve(64);
        Name(100, "Goal");
        flow = CGameplayFlow::Create();
    }
    void TearDown() override
    {
        if (flow->IsInUse())
            flow->DeleteEntity();
        CGameplayFlow::DestroyInstance();
        for (RWS::CAttributeHandler *entity : entities)
            delete entity;
        CGameplayFlow::SetPlayerLink({});
        EntityRegistry::SetEntityNameList(nullptr, 0);
        FlowTest::TearDown();
    }
    void Name(uint32_t id, const char *name)
    {
        EntityNameRecord record = {};
        record.guid = Guid(id);
        std::strncpy(record.name, name, sizeof(record.name) - 1);
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    template <class T>
    T *Add(uint32_t id, const char *name)
    {
        Name(id, name);
        packets.push_back(AttributePacketWriter("Test").InstanceId(Guid(id)).Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        T *const entity = new T(packet);
        EntityRegistry::Add(entity, Guid(id));
        entity->AddToNameIndex();
        entities.push_back(entity);
        return entity;
    }
    // Checkpoint1 .. CheckpointN.
    std::vector<TestCheckpoint *> Checkpoints(uint32_t count)
    {
        std::vector<TestCheckpoint *> list;
        for (uint32_t n = 1; n <= count; ++n)
            list.push_back(Add<TestCheckpoint>(n, ("Checkpoint" + std::to_string(n)).c_str()));
        return list;
    }
    // The level's "CGameplayFlow" entity with the commands given, through the class factory;
    // then the end of the level's stream.
    void Place(const std::vector<std::pair<uint32_t, uint32_t>> &commands, float bonus = 0.0f)
    {
        AttributePacketWriter writer("CGameplayFlow");
        writer.InstanceId(Guid(100));
        writer.Section("CGameplayFlow");
        for (const auto &[id, value] : commands)
            writer.CommandUInt32(id, value);
        if (bonus != 0.0f)
            writer.CommandFloats(CGameplayFlow::kCmdBonusPerSecond, &bonus, 1);
        packets.push_back(writer.Finish());
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(packets.back().data(), packets.back().size(), packet));
        ASSERT_EQ(ClassFactory::CreateByName("CGameplayFlow", packet), flow);
        flow->OnFirstStreamProcessed();
    }
    void Begin()
    {
        flow->Prepare();
        flow->Start();
    }
    // One tick with the player inside the checkpoint (then out of it again).
    void Cross(TestCheckpoint *checkpoint)
    {
        checkpoint->inside = true;
        Tick();
        checkpoint->inside = false;
    }

    std::vector<EntityNameRecord> names;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<RWS::CAttributeHandler *> entities;
    CGameplayFlow *flow = nullptr;
};

TEST_F(GameplayFlowTest, AttributesConfigureTheOneInstance)
{
    Place({{0, 3}, {1, 4}, {3, 60}, {4, 10}, {5, 7}, {6, 900}, {7, 100}, {8, 20}, {9, 80}, {11, 40}, {13, 5}}, 2.5f);
    EXPECT_EQ(flow->GetGameplayType(), 3u);
    EXPECT_EQ(flow->GetTargetLapCount(), 4u);
    EXPECT_FLOAT_EQ(flow->GetTimeLimitSeconds(), 60.0f);
    EXPECT_EQ(flow->GetTargetRobotCount(), 7u);
    EXPECT_EQ(flow->GetTargetPointCount(), 900u);
    flow->BeginBossPhase(1);
    EXPECT_FLOAT_EQ(flow->GetTimeLimitSeconds(), 100.0f);
    flow->BeginBossPhase(2);
    EXPECT_FLOAT_EQ(flow->GetTimeLimitSeconds(), 80.0f);
    flow->BeginBossPhase(3);
    EXPECT_FLOAT_EQ(flow->GetTimeLimitSeconds(), 40.0f);  // phase 3's own limit
}

TEST_F(GameplayFlowTest, CheckpointsTwoThreeOneTwiceCompleteATimeRun)
{
    const auto cp = Checkpoints(3);
    Place({{0, CGameplayFlow::GAMEPLAY_TIMERUN}, {1, 2}, {3, 600}});
    ASSERT_EQ(flow->GetCheckpointCount(), 3u);
    Begin();
    Cross(cp[0]);  // checkpoint 1 first: not the one expected
    EXPECT_EQ(flow->GetRawLap(), 1u);
    EXPECT_EQ(flow->GetNextCheckpoint(), 1u);
    const struct {
        int checkpoint;
        uint32_t lap, next;
        bool completed;
    } steps[] = {{1, 1, 2, false}, {2, 1, 0, false}, {0, 2, 1, false},
                 {1, 2, 2, false}, {2, 2, 0, false}, {0, 3, 1, true}};
    for (const auto &step : steps) {
        Cross(cp[size_t(step.checkpoint)]);
        EXPECT_EQ(flow->GetRawLap(), step.lap) << step.checkpoint;
        EXPECT_EQ(flow->GetNextCheckpoint(), step.next) << step.checkpoint;
        Tick();  // the controller decides on the tick after the lap
        EXPECT_EQ(flow->IsCompleted(), step.completed) << step.checkpoint;
    }
    EXPECT_TRUE(flow->IsSuccess());
    EXPECT_EQ(flow->GetCurrentLapCount(), 2u);  // capped by the target
    EXPECT_EQ(g_lines, std::vector<uint32_t>{CGameplayFlow::HOOKLINE_EVENT_MISSION_TIME_SUCCESS});
}

TEST_F(GameplayFlowTest, CheckpointListStopsAtTheFirstGapOrAnotherKindOfEntity)
{
    Checkpoints(2);
    Add<TestCheckpoint>(4, "Checkpoint4");
    Place({});
    EXPECT_EQ(flow->GetCheckpointCount(), 2u);
    Add<TestOther>(3, "Checkpoint3");
    flow->CollectCheckpoints();
    EXPECT_EQ(flow->GetCheckpointCount(), 2u);
}

TEST_F(GameplayFlowTest, CollectingClearsThePlayerInsideFlag)
{
    auto cp = Checkpoints(2);
    cp[1]->inside = true;
    Place({});
    EXPECT_FALSE(cp[1]->inside);
}

TEST_F(GameplayFlowTest, OneCheckpointCountsNoLaps)
{
    auto cp = Checkpoints(1);
    Place({{1, 1}});
    Begin();
    for (int i = 0; i < 3; ++i)
        Cross(cp[0]);
    EXPECT_EQ(flow->GetRawLap(), 1u);
    flow->AddLap(1);  // the script still can
    EXPECT_EQ(flow->GetRawLap(), 2u);
}

// A level's laps are its own: the next level, with a shorter list of checkpoints and started
// without Prepare, expects its own second checkpoint on its first lap, wherever the level before
// left off.
TEST_F(GameplayFlowTest, TheNextLevelStartsItsLapsAtItsOwnFirstCheckpoint)
{
    auto cp = Checkpoints(3);
    Place({{1, 5}, {3, 600}});
    Begin();
    Cross(cp[1]);
    Cross(cp[2]);
    EXPECT_EQ(flow->GetNextCheckpoint(), 0u);
    Cross(cp[0]);
    Cross(cp[1]);
    ASSERT_EQ(flow->GetNextCheckpoint(), 2u);
    ASSERT_EQ(flow->GetRawLap(), 2u);
    // The next level has two checkpoints and the script starts it without Prepare.
    flow->DeleteEntity();
    flow->OnLevelLeft();
    delete entities[2];
    entities.erase(entities.begin() + 2);
    Place({{1, 5}, {3, 600}});
    ASSERT_EQ(flow->GetCheckpointCount(), 2u);
    EXPECT_EQ(flow->GetNextCheckpoint(), 1u);
    EXPECT_EQ(flow->GetRawLap(), 1u);
    flow->Start();
    Cross(cp[0]);  // not its turn
    EXPECT_EQ(flow->GetRawLap(), 1u);
    Cross(cp[1]);
    Cross(cp[0]);
    EXPECT_EQ(flow->GetRawLap(), 2u);
    EXPECT_EQ(flow->GetNextCheckpoint(), 1u);
}

TEST_F(GameplayFlowTest, ADeletedCheckpointIsNotAsked)
{
    auto cp = Checkpoints(3);
    Place({{3, 600}});
    Begin();
    delete entities[1];
    entities.erase(entities.begin() + 1);
    Tick(3);  // the expected one (checkpoint 2) is gone: nothing is read through it
    EXPECT_EQ(flow->GetNextCheckpoint(), 1u);
}

TEST_F(GameplayFlowTest, TimeRunWhoseTimerReachesZeroFails)
{
    Place({{0, 0}, {1, 1}, {3, 2}});
    Begin();
    EXPECT_FLOAT_EQ(flow->GetTimer(), 2.0f);
    Tick(99);
    EXPECT_FALSE(flow->IsCompleted());
    EXPECT_EQ(flow->GetTimerMs(), 20u);
    Tick();
    EXPECT_TRUE(flow->IsCompleted());
    EXPECT_FALSE(flow->IsSuccess());
    EXPECT_EQ(flow->GetTimerMs(), 0u);
    Tick(10);
    EXPECT_EQ(flow->GetTimerMs(), 0u);
    EXPECT_EQ(flow->GetElapsedMs(), 2000u);  // frozen with the level
}

// A limit the elapsed time passes without meeting (a level without one) ends the run rather
// than leaving a timer that wrapped round to 49 days.
TEST_F(GameplayFlowTest, TimeRunWithoutALimitEndsAtOnce)
{
    Place({{0, 0}, {1, 1}});
    Begin();
    Tick();
    EXPECT_TRUE(flow->IsCompleted());
    EXPECT_FALSE(flow->IsSuccess());
    EXPECT_EQ(flow->GetTimerMs(), 0u);
}

// Limits are kept in milliseconds: a limit of more seconds than the millisecond count holds is
// kept as the longest one, never as the few milliseconds its product wraps to.
TEST_F(GameplayFlowTest, ALimitBeyondTheMillisecondRangeIsKeptAsTheLongest)
{
    struct Case {
        uint32_t seconds;
        uint32_t ms;
    };
    for (const Case c : {Case{4294967u, 4294967000u}, Case{4294968u, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.seconds);
        Place({{0, CGameplayFlow::GAMEPLAY_TIMERUN}, {1, 1}, {3, c.seconds}, {7, c.seconds}});
        Begin();
        EXPECT_EQ(flow->GetTimerMs(), c.ms);
        Tick(50);
        EXPECT_FALSE(flow->IsCompleted());
        EXPECT_EQ(flow->GetTimerMs(), c.ms - 1000u);
        flow->Stop();
        flow->BeginBossPhase(1);
        EXPECT_EQ(flow->GetTimerMs(), c.ms);
        flow->DeleteEntity();  // the level is left; the next case is another level
        flow->OnLevelLeft();
    }
}

TEST_F(GameplayFlowTest, TimeRunOfSixtySecondsPlaysTheHalfWayLineAtThirty)
{
    Place({{0, 0}, {3, 60}});
    Begin();
    Tick(1499);
    EXPECT_TRUE(g_lines.empty());
    Tick();
    EXPECT_EQ(flow->GetElapsedMs(), 30000u);
    EXPECT_EQ(g_lines, std::vector<uint32_t>{CGameplayFlow::HOOKLINE_EVENT_MISSION_TIME_HALFSUCCESS});
    Tick(100);
    EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(GameplayFlowTest, RobotLinesAtThreeAndFiveAndTheLapsDecide)
{
    struct Case {
        uint32_t robots;
        bool success;
    };
    for (const Case c : {Case{4, false}, Case{5, true}}) {
        g_lines.clear();
        Place({{0, CGameplayFlow::GAMEPLAY_KILLROBOTS}, {1, 1}, {5, 5}});
        Begin();
        std::vector<size_t> linesAt;
        for (uint32_t robot = 1; robot <= c.robots; ++robot) {
            flow->AddRobotCount(1);
            const size_t before = g_lines.size();
            Tick();
            if (g_lines.size() > before)
                linesAt.push_back(robot);
        }
        EXPECT_FALSE(flow->IsCompleted());
        EXPECT_EQ(linesAt, c.robots == 5 ? (std::vector<size_t>{3, 5}) : (std::vector<size_t>{3}));
        flow->AddLap(1);
        Tick();
        EXPECT_TRUE(flow->IsCompleted());
        EXPECT_EQ(flow->IsSuccess(), c.success) << c.robots;
        EXPECT_EQ(flow->GetCappedRobotCount(), c.robots);
        flow->AddRobotCount(10);  // ignored once complete
        EXPECT_EQ(flow->GetCurrentRobotCount(), c.robots);
        flow->Stop();
        flow->DeleteEntity();
    }
}

TEST_F(GameplayFlowTest, TargetOfNoRobotsPlaysHalfWayThenSuccess)
{
    Place({{0, CGameplayFlow::GAMEPLAY_KILLROBOTS}, {5, 0}});
    Begin();
    Tick();
    EXPECT_EQ(g_lines, std::vector<uint32_t>{CGameplayFlow::HOOKLINE_EVENT_MISSION_ROBOTS_HALFSUCCESS});
    Tick();
    EXPECT_EQ(g_lines, (std::vector<uint32_t>{CGameplayFlow::HOOKLINE_EVENT_MISSION_ROBOTS_HALFSUCCESS,
                                              CGameplayFlow::HOOKLINE_EVENT_MISSION_ROBOTS_SUCCESS}));
}

TEST_F(GameplayFlowTest, PointsKindUsesThePointLinesAndCountsUpTime)
{
    Place({{0, CGameplayFlow::GAMEPLAY_COLLECTPOINTS}, {6, 100}});
    Begin();
    flow->AddPointCount(60);
    Tick();
    flow->AddPointCount(40);
    Tick();
    EXPECT_EQ(g_lines, (std::vector<uint32_t>{CGameplayFlow::HOOKLINE_EVENT_MISSION_POINTS_HALFSUCCESS,
                                              CGameplayFlow::HOOKLINE_EVENT_MISSION_POINTS_SUCCESS}));
    EXPECT_EQ(flow->GetTimerMs(), flow->GetElapsedMs());
    EXPECT_EQ(flow->GetTimerMs(), 40u);
}

TEST_F(GameplayFlowTest, TotalScoreAddsTheTimeBonusOnlyOnSuccess)
{
    for (const bool success : {true, false}) {
        Place({{0, CGameplayFlow::GAMEPLAY_COLLECTPOINTS}, {1, 9}, {6, 1000}}, 10.0f);
        Begin();
        flow->SetParTime(120);
        flow->AddPointCount(1000);
        Tick(4775);  // 95.5 s
        flow->CompleteLevel(success);
        EXPECT_FLOAT_EQ(flow->GetElapsedSeconds(), 95.5f);
        EXPECT_EQ(flow->GetTotalScore(), success ? 1240 : 1000);
        EXPECT_EQ(flow->GetSpeedBonusPoints(), success ? 240 : 0);
        flow->Stop();
        flow->DeleteEntity();
    }
}

TEST_F(GameplayFlowTest, BossLostInPhaseTwoCountsBothPhases)
{
    Place({{0, CGameplayFlow::GAMEPLAY_BOSSFIGHT}, {7, 120}, {9, 50}});
    Begin();
    flow->BeginBossPhase(1);
    EXPECT_TRUE(flow->BossFightHasChangedPhase());
    EXPECT_FALSE(flow->BossFightHasChangedPhase());
    Tick(5000);  // 100 s of the 120 s phase
    EXPECT_FALSE(flow->IsCompleted());
    flow->BeginBossPhase(2);
    EXPECT_TRUE(flow->BossFightHasChangedPhase());
    EXPECT_EQ(flow->GetTimerMs(), 50000u);
    Tick(2499);
    EXPECT_FALSE(flow->IsCompleted());
    Tick();
    EXPECT_TRUE(flow->IsCompleted());
    EXPECT_FALSE(flow->IsSuccess());
    EXPECT_FLOAT_EQ(flow->GetElapsedSeconds(), 150.0f);
    EXPECT_TRUE(g_lines.empty());
}

TEST_F(GameplayFlowTest, StartTwiceKeepsTheFirstStartAndOneSubscription)
{
    Place({{0, CGameplayFlow::GAMEPLAY_KILLROBOTS}});
    Begin();
    Tick(5);
    flow->Start();
    Tick(5);
    EXPECT_EQ(flow->GetElapsedMs(), 200u);
    EXPECT_EQ(flow->GetTimerMs(), 200u);
    flow->Stop();
    flow->Start();  // elapsed starts again from the new start
    Tick();
    EXPECT_EQ(flow->GetElapsedMs(), 20u);
}

TEST_F(GameplayFlowTest, SpeedStatisticsAndAverageOnlyAfterStop)
{
    Place({{0, CGameplayFlow::GAMEPLAY_KILLROBOTS}});
    Begin();
    g_speed = 10.0f;  // 10 × 12.9 × 0.2777778 = 35.83
    Tick(4);
    g_speed = 20.0f;  // 71.67
    Tick(4);
    EXPECT_EQ(flow->GetTopSpeed(), 71);
    EXPECT_EQ(flow->GetAverageSpeed(), 0);
    flow->Stop();
    EXPECT_EQ(flow->GetAverageSpeed(), 53);  // (4 × 35 + 4 × 71) / 8
}

TEST_F(GameplayFlowTest, HitRatioShotsAndDeaths)
{
    Place({{0, CGameplayFlow::GAMEPLAY_KILLROBOTS}, {1, 1}});
    Begin();
    EXPECT_FLOAT_EQ(flow->GetHitRatio(), 0.0f);
    for (int i = 0; i < 4; ++i)
        flow->AddShotFired();
    flow->AddHit();
    EXPECT_FLOAT_EQ(flow->GetHitRatio(), 0.25f);
    for (int i = 0; i < 5; ++i)
        flow->AddHit();
    EXPECT_FLOAT_EQ(flow->GetHitRatio(), 1.0f);  // clamped
    flow->AddDeath();
    flow->CompleteLevel(true);
    flow->AddShotFired();
    flow->AddDeath();
    EXPECT_EQ(flow->GetShots(), 4u);
    EXPECT_EQ(flow->GetDeathCount(), 2u);
    flow->Prepare();
    EXPECT_EQ(flow->GetDeathCount(), 0u);
    EXPECT_EQ(flow->GetShots(), 0u);
}

TEST_F(GameplayFlowTest, BlinkWatchOnlyForTimedKindsBelowTheThresholdWhileRunning)
{
    Place({{0, CGameplayFlow::GAMEPLAY_TIMERUN}, {3, 10}, {4, 5}});
    Begin();
    Tick(249);
    EXPECT_FALSE(flow->ShouldWatchBlink());
    Tick();
    EXPECT_TRUE(flow->ShouldWatchBlink());
    flow->Stop();
    EXPECT_FALSE(flow->ShouldWatchBlink());
}

TEST_F(GameplayFlowTest, ScriptsDriveTheGoalThroughTheEntitysName)
{
    Place({{0, CGameplayFlow::GAMEPLAY_COLLECTPOINTS}, {1, 2}, {6, 50}});
    EXPECT_EQ(Run("Goal:Prepare() Goal:Start() Goal:AddPointCount(30) Goal:AddLap(2)"), "");
    EXPECT_EQ(Eval("Goal:GameplayType() == Goal.GAMEPLAY_COLLECTPOINTS"), "true");
    EXPECT_EQ(Eval("Goal:GetCurrentPointCount()"), "30");
    EXPECT_EQ(Eval("Goal:GetCurrentLapCount()"), "2");
    EXPECT_EQ(Eval("Goal:IsCompleted()"), "false");
    Tick();
    EXPECT_EQ(Eval("Goal:IsCompleted()"), "true");
    EXPECT_EQ(Eval("Goal:Success()"), "false");
    EXPECT_EQ(Eval("Goal:GetSpeedMultiplier() > 12.89"), "true");
    EXPECT_EQ(Run("Goal:Stop() Goal:LevelCompleteCam(1.5) Goal:StopLevelCompleteCam() Goal:PrepareCamForRespawn()"), "");
    flow->DeleteEntity();
    CGameplayFlow::DestroyInstance();
    flow = CGameplayFlow::Create();
    EXPECT_EQ(Eval("Goal"), "nil");
}

// What the goal tells of each completion, as it is then.
struct CompletionLog {
    struct Entry {
        bool success;
        std::string reason;
        uint32_t elapsedMs;
        int32_t score;
    };
    void OnCompleted(CGameplayFlow *goal)
    {
        entries.push_back({goal->IsSuccess(), goal->GetLostReason(), goal->GetElapsedMs(), goal->GetTotalScore()});
    }
    std::vector<Entry> entries;
};

// Every way a level ends is told once, with its result and, when lost, why.
TEST_F(GameplayFlowTest, EachCompletionIsToldOnceWithItsResultAndWhyALostLevelWasLost)
{
    using F = CGameplayFlow;
    struct Case {
        const char *what;
        std::vector<std::pair<uint32_t, uint32_t>> commands;
        void (*play)(F *goal);
        bool success;
        const char *reason;
    };
    const Case cases[] = {
        {"time run out of time", {{0, F::GAMEPLAY_TIMERUN}, {1, 1}, {3, 2}}, [](F *) { Tick(100); }, false,
         "the timer ran out"},
        {"time run lap done", {{0, F::GAMEPLAY_TIMERUN}, {1, 1}, {3, 60}},
         [](F *goal) {
             Tick(10);
             goal->AddLap(1);
             Tick();
         },
         true, ""},
        {"robots short at the lap", {{0, F::GAMEPLAY_KILLROBOTS}, {1, 1}, {5, 2}},
         [](F *goal) {
             goal->AddRobotCount(1);
             goal->AddLap(1);
             Tick();
         },
         false, "too few robots were destroyed"},
        {"points short at the lap", {{0, F::GAMEPLAY_COLLECTPOINTS}, {1, 1}, {6, 100}},
         [](F *goal) {
             goal->AddPointCount(40);
             goal->AddLap(1);
             Tick();
         },
         false, "too few points were collected"},
        {"boss phase out of time", {{0, F::GAMEPLAY_BOSSFIGHT}, {7, 1}},
         [](F *goal) {
             goal->BeginBossPhase(1);
             Tick(50);
         },
         false, "the timer ran out"},
        {"ended as lost", {{0, F::GAMEPLAY_KILLROBOTS}, {5, 2}},
         [](F *goal) {
             Tick(5);
             goal->CompleteLevel(false);
         },
         false, "the level was ended as lost"},
        {"ended as won", {{0, F::GAMEPLAY_KILLROBOTS}, {5, 2}},
         [](F *goal) {
             goal->AddPointCount(250);
             goal->CompleteLevel(true);
         },
         true, ""},
    };
    for (const Case &c : cases) {
        Place(c.commands);
        CompletionLog log;
        flow->m_levelCompletedEvent.AddDelegate(&log, &CompletionLog::OnCompleted, 0);
        Begin();
        EXPECT_STREQ(flow->GetLostReason(), "") << c.what;
        c.play(flow);
        // Nothing more is told once the level is complete, whatever else happens.
        Tick(5);
        flow->CompleteLevel(!c.success);
        flow->m_levelCompletedEvent.RemoveDelegate(&log, &CompletionLog::OnCompleted);
        ASSERT_EQ(log.entries.size(), 1u) << c.what;
        EXPECT_EQ(log.entries[0].success, c.success) << c.what;
        EXPECT_EQ(log.entries[0].reason, c.reason) << c.what;
        EXPECT_EQ(log.entries[0].elapsedMs, flow->GetElapsedMs()) << c.what;
        EXPECT_EQ(log.entries[0].score, flow->GetTotalScore()) << c.what;
        EXPECT_STREQ(flow->GetLostReason(), c.reason) << c.what;
        flow->Stop();
        flow->DeleteEntity();
    }
}

// The boss fight is told with the whole fight's time, and a goal prepared again tells its next
// completion as well.
TEST_F(GameplayFlowTest, TheBossFightIsToldWithTheWholeFightsTimeAndAPreparedGoalTellsAgain)
{
    Place({{0, CGameplayFlow::GAMEPLAY_BOSSFIGHT}, {7, 120}, {9, 50}});
    CompletionLog log;
    flow->m_levelCompletedEvent.AddDelegate(&log, &CompletionLog::OnCompleted, 0);
    Begin();
    flow->BeginBossPhase(1);
    Tick(500);  // 10 s
    flow->BeginBossPhase(2);
    Tick(250);  // 5 s
    flow->CompleteLevel(true);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_TRUE(log.entries[0].success);
    EXPECT_EQ(log.entries[0].elapsedMs, 15000u);
    flow->Prepare();
    flow->BeginBossPhase(1);
    Tick(6000);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_FALSE(log.entries[1].success);
    EXPECT_EQ(log.entries[1].reason, "the timer ran out");
    flow->m_levelCompletedEvent.RemoveDelegate(&log, &CompletionLog::OnCompleted);
}

// Everything a level's goal shows the game, its scripts and its screens, in one line; the boss's
// phase limits are asked last, as BeginBossPhase changes the goal.
std::string Observe(CGameplayFlow &goal)
{
    char line[1024];
    std::snprintf(line, sizeof line,
                  "kind %u laps %u/%u raw %u robots %u/%u points %u/%u timer %u limit %.1f elapsed %u completed %d "
                  "success %d running %d blink %d deaths %u shots %u hits %u top %d average %d ratio %.2f under-par %d "
                  "bonus %d score %d next %u lost '%s' phase-changed %d",
                  goal.GetGameplayType(), goal.GetCurrentLapCount(), goal.GetTargetLapCount(), goal.GetRawLap(),
                  goal.GetCurrentRobotCount(), goal.GetTargetRobotCount(), goal.GetCurrentPointCount(),
                  goal.GetTargetPointCount(), goal.GetTimerMs(), goal.GetTimeLimitSeconds(), goal.GetElapsedMs(),
                  goal.IsCompleted(), goal.IsSuccess(), goal.IsRunning(), goal.ShouldWatchBlink(),
                  goal.GetDeathCount(), goal.GetShots(), goal.GetHits(), goal.GetTopSpeed(), goal.GetAverageSpeed(),
                  goal.GetHitRatio(), goal.GetSecondsUnderPar(), goal.GetSpeedBonusPoints(), goal.GetTotalScore(),
                  goal.GetNextCheckpoint(), goal.GetLostReason(), goal.BossFightHasChangedPhase());
    std::string text = line;
    // As a boss fight: each phase's limit, and whether the blink shows at its start.
    for (int32_t phase = 1; phase <= 3; ++phase) {
        goal.BeginBossPhase(phase);
        std::snprintf(line, sizeof line, " phase %d %.1f", int(phase), goal.GetTimeLimitSeconds());
        text += line;
    }
    return text;
}

// What a level leaves of its goal: nothing. The second level's goal, whose entity carries only a
// kind and a lap count, is in every value what it is in a run started on that level, whatever
// the level before configured, counted and left running (its par time, its bonus per second,
// its limits and targets, its boss phases, its counters, its completion), and its script global
// went with the level.
TEST_F(GameplayFlowTest, ALevelThatLeavesTakesItsGoalWithItAndTheNextStartsFresh)
{
    auto cp = Checkpoints(3);
    const std::vector<std::pair<uint32_t, uint32_t>> second = {{0, CGameplayFlow::GAMEPLAY_TIMERUN}, {1, 1}};
    // The second level as a run started on it finds the goal.
    Place(second);
    ASSERT_EQ(Eval("Goal ~= nil"), "true");
    const std::string alone = Observe(*flow);
    flow->DeleteEntity();
    flow->OnLevelLeft();
    EXPECT_EQ(Eval("Goal"), "nil");

    // A whole game: the first level configures every command, its script sets a par time, and
    // its play counts everything; the level is left with the goal completed and still running.
    Place({{0, CGameplayFlow::GAMEPLAY_BOSSFIGHT},
           {1, 4},
           {3, 300},
           {4, 400},
           {5, 7},
           {6, 900},
           {7, 100},
           {8, 20},
           {9, 80},
           {10, 20},
           {11, 40},
           {12, 20}},
          10.0f);
    Begin();
    flow->SetParTime(30);
    g_speed = 10.0f;
    flow->AddPointCount(5);
    flow->AddRobotCount(3);
    flow->AddShotFired();
    flow->AddHit();
    flow->AddDeath();
    Cross(cp[1]);
    flow->BeginBossPhase(2);
    Tick(10);
    flow->CompleteLevel(true);
    ASSERT_GT(flow->GetTotalScore(), 5);  // the bonus under par
    ASSERT_TRUE(flow->IsRunning());
    flow->DeleteEntity();
    flow->OnLevelLeft();
    EXPECT_FALSE(flow->IsRunning());
    EXPECT_EQ(Eval("Goal"), "nil");
    Tick(5);  // between the levels nothing of the goal runs

    Place(second);
    EXPECT_EQ(Eval("Goal ~= nil"), "true");
    EXPECT_EQ(Observe(*flow), alone);
    // And played the same way, it scores the same: no bonus, as its level gives none.
    flow->Prepare();
    flow->Start();
    flow->AddPointCount(40);
    flow->CompleteLevel(true);
    EXPECT_EQ(flow->GetTotalScore(), 40);
    EXPECT_EQ(flow->GetSpeedBonusPoints(), 0);
}

// A goal whose entity outlives the level (a persistent stream's) keeps what the entity configured
// for the next level, and nothing of the level's play or script.
TEST_F(GameplayFlowTest, AGoalWhoseEntityOutlivesTheLevelKeepsOnlyItsConfiguration)
{
    Place({{0, CGameplayFlow::GAMEPLAY_TIMERUN}, {1, 2}, {3, 60}}, 10.0f);
    const std::string configured = Observe(*flow);
    Begin();
    flow->SetParTime(30);
    flow->AddPointCount(7);
    flow->AddLap(1);
    Tick(50);
    flow->CompleteLevel(true);
    EXPECT_EQ(flow->GetTotalScore(), 7 + 290);
    flow->OnLevelLeft();
    EXPECT_TRUE(flow->IsInUse());
    EXPECT_FALSE(flow->IsRunning());
    EXPECT_EQ(Observe(*flow), configured);
    flow->Prepare();
    flow->Start();
    flow->CompleteLevel(true);
    EXPECT_EQ(flow->GetTotalScore(), 0);  // no par time of its own yet
}

}  // namespace
}  // namespace flow_test
