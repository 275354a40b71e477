/*
 * Keeps the goal of a level: its laps, time limit, robot and point targets, boss phases, and the
 * figures the score is made from. Attributes fill both the live level state and a configured copy,
 * which the live one returns to when the level leaves but the goal's entity stays. Prepare clears
 * the figures of a run and Start hooks Update to the running tick, which samples speed, follows
 * the checkpoints and tests whether the goal is won or lost. Each ending goes through Complete,
 * which raises the completion event, and from then on the counts and times stand still for the
 * score getters.
 */
#include "game/flow/gameplay_flow.h"

#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/gameplay_flow_checkpoint.h"
#include "render/camera_behavior_boat.h"

#include <cstdint>
#include <cstdio>

namespace {

// Shared by every goal object in the program. Its functions may be empty, so each is tested before
// it is called.
CGameplayFlow::PlayerLink g_player;

// Attribute times are whole seconds; the goal keeps milliseconds. A time longer than the
// milliseconds hold is kept as the longest one rather than wrapped to a short one.
uint32_t Milliseconds(uint32_t seconds) { return seconds > UINT32_MAX / 1000u ? UINT32_MAX : seconds * 1000u; }

}  // namespace

void CGameplayFlow::SetPlayerLink(const PlayerLink &link) { g_player = link; }

CGameplayFlow::CGameplayFlow()
{
    // Makes room up front so that closing a speed block during a tick seldom has to allocate.
    m_level.speedBlocks.reserve(256);
    ILevelGoal::Lend(this);
}

void CGameplayFlow::ResetLevelState(const LevelState &to)
{
    // Must come first: Stop still writes the open speed sum into the old state and takes Update
    // off the tick event. m_running is not part of the level state, so the copy below would not
    // reset it.
    Stop();
    m_level = to;
    m_level.speedBlocks.reserve(256);
}

void CGameplayFlow::OnBehaviorAcquired(const AttributePacket &)
{
    // Both states return to their defaults, so attributes applied before this call are lost.
    m_configured = LevelState{};
    ResetLevelState(m_configured);
    // May find only some of the checkpoints. OnFirstStreamProcessed collects them again once the
    // stream is through.
    CollectCheckpoints();
}

void CGameplayFlow::OnBehaviorReleased()
{
    m_checkpoints.clear();
    // Takes the script global away before the state is reset, so scripts no longer reach the goal
    // by its name.
    Unpublish();
    m_configured = LevelState{};
    ResetLevelState(m_configured);
}

void CGameplayFlow::OnLevelLeft()
{
    // A goal whose entity came with the level was let go with it; one whose entity stays (a
    // persistent stream's) keeps only what that entity configured.
    if (IsInUse())
        ResetLevelState(m_configured);
    else
        ResetLevelState(LevelState{});
}

CGameplayFlow::~CGameplayFlow()
{
    ILevelGoal::TakeBack(this);
    // Without this the tick event would go on calling a deleted object.
    Stop();
    Unpublish();
}

void CGameplayFlow::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using F = CGameplayFlow;
    // The table has to exist before methods and constants are added to it.
    binder->CreateClassTable(type);
    binder->AddMethod<F>(type, &F::AddLap, "AddLap");
    binder->AddMethod<F>(type, &F::SetLapCount, "SetLapCount");
    binder->AddMethod<F>(type, &F::IsCompleted, "IsCompleted");
    // Scripts know this one as Success, and GetGameplayType below as GameplayType. The other
    // methods keep their own names.
    binder->AddMethod<F>(type, &F::IsSuccess, "Success");
    binder->AddMethod<F>(type, &F::GetTimer, "GetTimer");
    binder->AddMethod<F>(type, &F::Prepare, "Prepare");
    binder->AddMethod<F>(type, &F::Start, "Start");
    binder->AddMethod<F>(type, &F::Stop, "Stop");
    binder->AddMethod<F>(type, &F::ShouldWatchBlink, "ShouldWatchBlink");
    binder->AddMethod<F>(type, &F::GetGameplayType, "GameplayType");
    binder->AddMethod<F>(type, &F::GetTargetLapCount, "GetTargetLapCount");
    binder->AddMethod<F>(type, &F::GetCurrentLapCount, "GetCurrentLapCount");
    binder->AddMethod<F>(type, &F::GetTargetPointCount, "GetTargetPointCount");
    binder->AddMethod<F>(type, &F::GetCurrentPointCount, "GetCurrentPointCount");
    binder->AddMethod<F>(type, &F::GetTargetRobotCount, "GetTargetRobotCount");
    binder->AddMethod<F>(type, &F::GetCurrentRobotCount, "GetCurrentRobotCount");
    binder->AddMethod<F>(type, &F::GetCappedRobotCount, "GetCappedRobotCount");
    binder->AddMethod<F>(type, &F::AddRobotCount, "AddRobotCount");
    binder->AddMethod<F>(type, &F::AddPointCount, "AddPointCount");
    binder->AddMethod<F>(type, &F::GetSpeedMultiplier, "GetSpeedMultiplier");
    binder->AddMethod<F>(type, &F::GetTotalScore, "GetTotalScore");
    binder->AddMethod<F>(type, &F::SetParTime, "SetParTime");
    binder->AddMethod<F>(type, &F::LevelCompleteCam, "LevelCompleteCam");
    binder->AddMethod<F>(type, &F::CompleteLevel, "CompleteLevel");
    binder->AddMethod<F>(type, &F::StopLevelCompleteCam, "StopLevelCompleteCam");
    binder->AddMethod<F>(type, &F::PrepareCamForRespawn, "PrepareCamForRespawn");
    binder->AddMethod<F>(type, &F::BossFightHasChangedPhase, "BossFightHasChangedPhase");
    // Lets a script compare the result of GameplayType with a name instead of a bare number.
    binder->AddConstant(type, float(GAMEPLAY_TIMERUN), "GAMEPLAY_TIMERUN");
    binder->AddConstant(type, float(GAMEPLAY_KILLROBOTS), "GAMEPLAY_KILLROBOTS");
    binder->AddConstant(type, float(GAMEPLAY_COLLECTPOINTS), "GAMEPLAY_COLLECTPOINTS");
    binder->AddConstant(type, float(GAMEPLAY_BOSSFIGHT), "GAMEPLAY_BOSSFIGHT");
}

void CGameplayFlow::HandleAttributes(const AttributePacket &packet)
{
    // The level's configuration, and what a level that leaves while its entity stays returns to.
    for (LevelState *state : {&m_level, &m_configured}) {
        // Each state gets its own iterator, since one pass over the packet uses it up.
        for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it)
            ApplyCommand(it.GetCommand(), *state);
    }
}

void CGameplayFlow::ApplyCommand(const CAttributeCommand &command, LevelState &state)
{
    const uint32_t id = command.GetCommandId();
    uint32_t value = 0;
    // A command whose value can't be read is skipped and leaves the field as it was.
    if (!command.ReadUInt32(value))
        return;
    switch (id) {
    case kCmdKind:
        state.kind = value;
        break;
    case kCmdTargetLaps:
        state.targetLaps = value;
        break;
    case kCmdBonusPerSecond:
        // Reads the same command again as a float, because the integer read above does not give
        // its value.
        command.ReadFloat(state.bonusPerSecond);
        break;
    case kCmdTimeLimit:
        state.timeLimit = Milliseconds(value);
        break;
    case kCmdBlinkThreshold:
        state.blinkThreshold = Milliseconds(value);
        break;
    case kCmdTargetRobots:
        state.targetRobots = value;
        break;
    case kCmdTargetPoints:
        state.targetPoints = value;
        break;
    default:
        if (id >= kCmdBossPhase1Limit && id <= kCmdBossPhase3Blink) {
            // The ids alternate between limit and blink threshold, phase by phase. An offset of 3
            // gives phase index 1 and an odd remainder, so it sets the blink threshold of the
            // second phase.
            const uint32_t phase = (id - kCmdBossPhase1Limit) / 2;
            ((id - kCmdBossPhase1Limit) % 2 == 0 ? state.phaseLimits : state.phaseBlinks)[phase] = Milliseconds(value);
        }
        break;
    }
}

void CGameplayFlow::OnFirstStreamProcessed()
{
    // The checkpoints may come after the goal in the level's stream.
    CollectCheckpoints();
    // The goal may have been renamed since it was last published, and the old global would
    // otherwise stay behind.
    if (m_publishedName != GetInstanceName())
        Unpublish();
    // Keeps a copy, so that Unpublish removes the name that was really used even if the instance
    // name changes later.
    m_publishedName = GetInstanceName();
    if (!m_publishedName.empty())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), m_publishedName.c_str());
}

void CGameplayFlow::Unpublish()
{
    if (m_publishedName.empty())
        return;
    // Uses GetExisting so that a goal deleted late, after the binder, does not make a new one.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(m_publishedName.c_str(), this);
    // Makes a second call do nothing, as when the destructor follows a release.
    m_publishedName.clear();
}

void CGameplayFlow::CollectCheckpoints()
{
    m_checkpoints.clear();
    // Names count from 1 and list indices from 0, so Checkpoint1 is index 0. The first gap ends
    // the search: with Checkpoint1, Checkpoint2 and Checkpoint4 the list holds two.
    for (uint32_t n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "Checkpoint%u", n);
        RWS::CAttributeHandler *const handler = EntityRegistry::FindByName(name);
        ICheckpointVolume *const checkpoint = dynamic_cast<ICheckpointVolume *>(handler);
        if (!checkpoint)
            break;
        // Clears a mark left from earlier, which Update would take as the checkpoint just reached.
        checkpoint->ClearPlayerInside();
        // The id is stored with the pointer so that Checkpoint can later tell whether the entity
        // still exists.
        m_checkpoints.emplace_back(handler->GetInstanceId(), handler);
    }
}

ICheckpointVolume *CGameplayFlow::Checkpoint(uint32_t index) const
{
    if (index >= m_checkpoints.size())
        return nullptr;
    const auto &[id, handler] = m_checkpoints[index];
    // The registry is asked before the pointer is used, since the entity may have been deleted
    // since it was collected. The cast alone would already touch freed memory.
    return EntityRegistry::IsRegistered(id, handler) ? dynamic_cast<ICheckpointVolume *>(handler) : nullptr;
}

void CGameplayFlow::Prepare()
{
    // Clears what a run has gathered and keeps what was configured, such as the kind, limits and
    // targets.
    m_level.currentLap = 1;
    m_level.completed = m_level.success = m_level.halfLinePlayed = m_level.successLinePlayed = false;
    m_level.ending = Ending::kNone;
    m_level.robots = m_level.points = 0;
    // The run begins at checkpoint 0, so the first one to reach is index 1. Reaching 0 again
    // closes the lap.
    m_level.nextCheckpoint = 1;
    m_level.startTime = GetGameClockMs();
    m_level.elapsed = 0;
    m_level.deaths = 0;
    m_level.speedSum = 0;
    m_level.sampleCount = 0;
    m_level.topSpeed = 0.0f;
    // Swapping with an empty vector also gives its memory back, which clear() would not do.
    std::vector<uint32_t>().swap(m_level.speedBlocks);
    m_level.shots = m_level.hits = 0;
    // Elapsed time is 0 here, so the kinds that count down show their full limit and the others
    // show 0.
    m_level.timer = m_level.kind == GAMEPLAY_TIMERUN || m_level.kind == GAMEPLAY_BOSSFIGHT ? m_level.timeLimit - m_level.elapsed : 0;
}

void CGameplayFlow::Start()
{
    // Keeps a second call from adding the delegate twice or moving the start time.
    if (m_running)
        return;
    // Time is measured from here, so a Start after a Stop counts from zero again, while laps,
    // robots and points carry on.
    m_level.startTime = GetGameClockMs();
    m_running = true;
    RunningTickEvent.AddDelegate(this, &CGameplayFlow::Update, 0);
}

void CGameplayFlow::Stop()
{
    if (!m_running)
        return;
    RunningTickEvent.RemoveDelegate(this, &CGameplayFlow::Update);
    m_running = false;
    // Closes the open block, because GetAverageSpeed reads only closed ones. The sum is then
    // zeroed so that a later run does not count it twice.
    m_level.speedBlocks.push_back(m_level.speedSum);
    m_level.speedSum = 0;
}

void CGameplayFlow::Update()
{
    // Freezes the elapsed time, timer and speed figures at the moment of completion.
    if (m_level.completed)
        return;
    if (m_running) {
        m_level.elapsed = GetGameClockMs() - m_level.startTime;
        const float speed = g_player.vehicleSpeed ? g_player.vehicleSpeed() : 0.0f;
        // With a multiplier of 1, a speed of 36 gives a sample of about 10.
        const float sample = speed * m_speedMultiplier * 0.2777778f;
        if (sample > m_level.topSpeed)
            m_level.topSpeed = sample;
        // Truncated towards zero as the integer conversion does; a sample beyond the 32-bit
        // range (never a board's) is taken as the range's end rather than left undefined.
        const uint32_t s = sample >= 2147483647.0f ? 2147483647u
                           : sample <= -2147483648.0f ? 0x80000000u
                                                      : uint32_t(int32_t(sample));
        // Closes the block before this sample would bring it to the limit, which keeps the 32-bit
        // sum small. The sample then opens the next block, so none is lost.
        if (m_level.speedSum + s >= kSpeedBlockLimit) {
            m_level.speedBlocks.push_back(m_level.speedSum);
            m_level.speedSum = 0;
        }
        m_level.speedSum += s;
        ++m_level.sampleCount;
        // A lap needs at least two checkpoints. With fewer, this tick never advances one.
        if (m_checkpoints.size() >= 2) {
            const uint32_t index = m_level.nextCheckpoint < m_checkpoints.size() ? m_level.nextCheckpoint : 0;
            ICheckpointVolume *const next = Checkpoint(index);
            // At most one checkpoint is passed per tick, and only the next in order counts.
            if (next && next->IsPlayerInside())
                AdvanceCheckpoint();
        }
    }
    switch (m_level.kind) {
    case GAMEPLAY_TIMERUN:
        m_level.timer = TimeLeft();
        // Laps start at 1, so with a target of 3 the run is won when currentLap reaches 4. If the
        // time ends on that very tick, the laps still make it a success.
        if (m_level.timer == 0)
            Complete(m_level.currentLap > m_level.targetLaps, Ending::kTimeUp);
        else if (m_level.currentLap > m_level.targetLaps)
            Complete(true, Ending::kLaps);
        // True from the middle of the limit: with 60000 ms, when 30000 have passed and 30000 are
        // left. Completion is tested first because the next tick returns at the top, so the
        // success line has to play on the completing tick.
        if (!m_level.halfLinePlayed && m_level.timer <= m_level.elapsed) {
            PlayLine(HOOKLINE_EVENT_MISSION_TIME_HALFSUCCESS);
            m_level.halfLinePlayed = true;
        } else if (!m_level.successLinePlayed && m_level.success) {
            PlayLine(HOOKLINE_EVENT_MISSION_TIME_SUCCESS);
            m_level.successLinePlayed = true;
        }
        break;
    case GAMEPLAY_KILLROBOTS:
    case GAMEPLAY_COLLECTPOINTS: {
        const bool robots = m_level.kind == GAMEPLAY_KILLROBOTS;
        const uint32_t count = robots ? m_level.robots : m_level.points;
        const uint32_t target = robots ? m_level.targetRobots : m_level.targetPoints;
        // These kinds have no time limit, so the timer counts up.
        m_level.timer = m_level.elapsed;
        // Reaching the target does not end the level by itself. The laps end it, and the count
        // then decides between won and lost.
        if (m_level.currentLap > m_level.targetLaps)
            Complete(count >= target, Ending::kLaps);
        if (robots)
            PlayCountLines(count, target, HOOKLINE_EVENT_MISSION_ROBOTS_HALFSUCCESS, HOOKLINE_EVENT_MISSION_ROBOTS_SUCCESS);
        else
            PlayCountLines(count, target, HOOKLINE_EVENT_MISSION_POINTS_HALFSUCCESS, HOOKLINE_EVENT_MISSION_POINTS_SUCCESS);
        break;
    }
    case GAMEPLAY_BOSSFIGHT:
        m_level.timer = TimeLeft();
        if (m_level.timer == 0 && !m_level.completed) {
            // Elapsed time restarts with each phase, so the earlier phases are added to give the
            // whole fight: 40000 ms before and 30000 in this phase make 70000. A fight is won only
            // through CompleteLevel.
            m_level.elapsed += m_level.earlierPhasesTime;
            Complete(false, Ending::kTimeUp);
        }
        break;
    default:
        break;
    }
}

uint32_t CGameplayFlow::TimeLeft() const
{
    // Ticks move the clock by 20 ms and limits are whole seconds, so the time left meets 0;
    // a limit the elapsed time has passed all the same (a limit of 0) is up, not 49 days away.
    return m_level.elapsed >= m_level.timeLimit ? 0 : m_level.timeLimit - m_level.elapsed;
}

void CGameplayFlow::PlayCountLines(uint32_t count, uint32_t target, uint32_t halfLine, uint32_t successLine)
{
    // Half is rounded up: with a target of 5, a count of 2 leaves 3 and is too few, while 3 leaves
    // 2 and plays the line. The test against the target comes first because the unsigned
    // subtraction would wrap. A count that jumps past the target gets just the success line.
    if (!m_level.halfLinePlayed && count <= target && target - count <= count) {
        PlayLine(halfLine);
        m_level.halfLinePlayed = true;
    } else if (!m_level.successLinePlayed && count >= target) {
        PlayLine(successLine);
        m_level.successLinePlayed = true;
    }
}

void CGameplayFlow::PlayLine(uint32_t event)
{
    if (g_player.playMissionLine)
        g_player.playMissionLine(event);
}

void CGameplayFlow::AdvanceCheckpoint()
{
    if (m_level.completed)
        return;
    // A level whose list is shorter than the last one's, started without Prepare, may leave
    // the index past the list's end: that counts as the first checkpoint.
    if (!m_checkpoints.empty() && m_level.nextCheckpoint >= m_checkpoints.size())
        m_level.nextCheckpoint = 0;
    // With three checkpoints the index runs 1, 2, 0, and reaching 0 adds the lap before the index
    // moves on to 1.
    if (m_level.nextCheckpoint == 0)
        ++m_level.currentLap;
    ++m_level.nextCheckpoint;
    // With an empty list the index returns to 0 on every call, so each call after the first one
    // following Prepare counts a lap.
    if (m_checkpoints.empty() || m_level.nextCheckpoint >= m_checkpoints.size())
        m_level.nextCheckpoint = 0;
}

void CGameplayFlow::CompleteLevel(bool success)
{
    if (m_level.completed)
        return;
    // Sets the lap to the target, however many laps were really run.
    m_level.currentLap = m_level.targetLaps;
    // Adds the earlier phases as the time-up case in Update does. Both check the completed flag
    // first, so the time is added once.
    if (m_level.kind == GAMEPLAY_BOSSFIGHT)
        m_level.elapsed += m_level.earlierPhasesTime;
    Complete(success, Ending::kCalled);
}

void CGameplayFlow::Complete(bool success, Ending ending)
{
    m_level.success = success;
    m_level.completed = true;
    m_level.ending = ending;
    // Raised last, so that listeners already see the outcome and its ending.
    m_levelCompletedEvent.Raise(this);
}

const char *CGameplayFlow::GetLostReason() const
{
    if (!m_level.completed || m_level.success)
        return "";
    switch (m_level.ending) {
    case Ending::kTimeUp:
        return "the timer ran out";
    case Ending::kLaps:
        // A time run that ends by its laps is always won, so a loss here can only be a matter of
        // robots or points.
        return m_level.kind == GAMEPLAY_KILLROBOTS ? "too few robots were destroyed" : "too few points were collected";
    default:
        return "the level was ended as lost";
    }
}

void CGameplayFlow::BeginBossPhase(int32_t phase)
{
    if (phase == 1) {
        m_level.timeLimit = m_level.phaseLimits[0];
        m_level.blinkThreshold = m_level.phaseBlinks[0];
        m_level.earlierPhasesTime = 0;
    } else if (phase == 2 || phase == 3) {
        // Must run before the limit and the elapsed time are replaced below. The time is capped at
        // the old limit: 61000 ms in a phase of 60000 adds 60000.
        m_level.earlierPhasesTime += m_level.elapsed < m_level.timeLimit ? m_level.elapsed : m_level.timeLimit;
        m_level.timeLimit = m_level.phaseLimits[phase - 1];
        m_level.blinkThreshold = m_level.phaseBlinks[phase - 1];
    }
    // Runs for any phase number. One outside 1 to 3 restarts the clock with the limit already set.
    m_level.startTime = GetGameClockMs();
    m_level.elapsed = 0;
    m_level.timer = m_level.timeLimit;
    m_level.phaseChanged = true;
}

bool CGameplayFlow::BossFightHasChangedPhase()
{
    // Reading the flag clears it, so a change is reported once and to the first caller only. Two
    // changes between calls are reported as one.
    const bool changed = m_level.phaseChanged;
    m_level.phaseChanged = false;
    return changed;
}

bool CGameplayFlow::ShouldWatchBlink() const
{
    // Only these two kinds count down. In the others a small timer means that the run has just
    // begun.
    return (m_level.kind == GAMEPLAY_TIMERUN || m_level.kind == GAMEPLAY_BOSSFIGHT) && m_level.timer <= m_level.blinkThreshold && m_running;
}

void CGameplayFlow::AddRobotCount(int32_t n)
{
    if (!m_level.completed)
        m_level.robots += uint32_t(n);
}

void CGameplayFlow::AddPointCount(int32_t n)
{
    if (!m_level.completed)
        m_level.points += uint32_t(n);
}

void CGameplayFlow::AddShotFired()
{
    if (!m_level.completed)
        ++m_level.shots;
}

void CGameplayFlow::AddHit()
{
    if (!m_level.completed)
        ++m_level.hits;
}

int32_t CGameplayFlow::GetSecondsUnderPar() const
{
    const float seconds = float(m_level.elapsed) * 0.001f;
    // A lost level, or one finished exactly at par, earns nothing.
    if (!m_level.success || !(float(m_level.parTime) > seconds))
        return 0;
    // Part seconds are cut off: a par of 90 and 75500 ms give 14.5, returned as 14.
    return int32_t(float(m_level.parTime) - seconds);
}

int32_t CGameplayFlow::GetSpeedBonusPoints() const
{
    // With 14 seconds under par and 2.5 points per second the bonus is 35.
    return int32_t(float(GetSecondsUnderPar()) * m_level.bonusPerSecond);
}

int32_t CGameplayFlow::GetTotalScore() const
{
    // Points count even when the level is lost, the bonus only when it is won: 200 points and a
    // bonus of 35 give 235.
    return int32_t(m_level.points + (m_level.success ? uint32_t(GetSpeedBonusPoints()) : 0u));
}

int32_t CGameplayFlow::GetAverageSpeed() const
{
    if (m_level.sampleCount == 0)
        return 0;
    float sum = 0.0f;
    // Dividing each block by the count of all samples and adding the parts gives the overall
    // average without one huge sum: blocks of 600 and 300 over 60 samples give 10 + 5 = 15. The
    // sum still open is missing until Stop closes it.
    for (uint32_t block : m_level.speedBlocks)
        sum += float(block) / float(m_level.sampleCount);
    return int32_t(sum);
}

float CGameplayFlow::GetHitRatio() const
{
    if (m_level.shots == 0)
        return 0.0f;
    const float ratio = float(m_level.hits) / float(m_level.shots);
    // Hits and shots are counted separately, so hits can outnumber shots. The ratio is held
    // between 0 and 1.
    return ratio < 0.0f ? 0.0f : ratio > 1.0f ? 1.0f : ratio;
}

void CGameplayFlow::LevelCompleteCam(float scale)
{
    // Does nothing when no boat camera is current, as do the two methods below.
    if (CCameraBehaviorBoat *const boat = CCameraBehaviorBoat::GetCurrent()) {
        boat->SetFovScale(scale);
        boat->Hold();
    }
}

void CGameplayFlow::StopLevelCompleteCam()
{
    if (CCameraBehaviorBoat *const boat = CCameraBehaviorBoat::GetCurrent()) {
        // Undoes both steps of LevelCompleteCam, the hold and the field-of-view scale.
        boat->Release();
        boat->ResetFov();
    }
}

void CGameplayFlow::PrepareCamForRespawn()
{
    if (CCameraBehaviorBoat *const boat = CCameraBehaviorBoat::GetCurrent())
        boat->Reset();
}
