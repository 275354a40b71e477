// Emitters and scripts at work, tick by tick: emission counts of the three modes, the pools'
// limit, pausing, and the script timeline.
#include <gtest/gtest.h>

#include <memory>

#include "render/particles/particle_emitter.h"
#include "render/particles/particle_script.h"

namespace {

// Builds a definition directly, without a bank, but derives the rate per millisecond and the burst
// count through the shared helper functions. The default life outlasts every test here, so the
// live count equals the number emitted. The keyframe table must not be empty, because lookups
// clamp to its last entry.
CParticleEmitterDefinition Definition(float rate, uint32_t mode = 0, float life = 100.0f, uint8_t additive = 0)
{
    CParticleEmitterDefinition d;
    d.rate = rate;
    d.ratePerMs = ParticleRatePerMs(rate);
    d.burstCount = ParticleBurstCount(rate);
    d.mode = mode;
    d.life = life;
    d.additive = additive;
    d.keyframes.resize(2);
    return d;
}

// Gives each test freshly initialised emitter and script runtimes. Emitters that are locals of a
// test body are destroyed before TearDown releases the runtimes they are registered with.
class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ParticleEmitterRuntime::Initialise();
        ParticleScriptRuntime::Initialise();
    }
    void TearDown() override
    {
        ParticleEmitterRuntime::Release();
        ParticleScriptRuntime::Release();
    }
    // One step of 20 ms, or a paused one when running is false. Scripts go first, so an emitter
    // started by a script entry is already running when the emitters are updated in the same tick.
    static void Tick(bool running = true)
    {
        ParticleScriptRuntime::Tick(running);
        ParticleEmitterRuntime::Tick(running);
    }
    // Live particles of the non-additive pool, summed over all emitters; passing true instead
    // would count the additive pool.
    static uint32_t Alpha() { return ParticleEmitterRuntime::GetLiveCount(false); }
};

TEST_F(EmitterTest, ContinuousRate50EmitsOneATick)
{
    const CParticleEmitterDefinition d = Definition(50.0f);
    CParticleEmitter e(&d);
    e.Start();
    // 50 a second is 0.05 a millisecond, or exactly one particle in a 20 ms tick. Checking after
    // every tick catches an uneven emission, such as none and then two, that a final total would
    // hide.
    for (uint32_t tick = 1; tick <= 20; ++tick) {
        Tick();
        EXPECT_EQ(Alpha(), tick) << "tick " << tick;
    }
    EXPECT_TRUE(e.IsRunning());
}

TEST_F(EmitterTest, BurstEmitsItsCountOnceThenStops)
{
    const CParticleEmitterDefinition d = Definition(30.0f, CParticleEmitterDefinition::ModeBurst);
    CParticleEmitter e(&d);
    e.Start();
    // Start only arms the burst. The 30 particles appear on the next tick, which also stops the
    // emitter.
    EXPECT_TRUE(e.IsRunning());
    Tick();
    EXPECT_EQ(Alpha(), 30u);
    EXPECT_FALSE(e.IsRunning());
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(Alpha(), 30u);
    e.Start();  // a burst per Start
    Tick();
    // The first 30 are still alive, so the second burst brings the total to 60.
    EXPECT_EQ(Alpha(), 60u);
}

TEST_F(EmitterTest, TimedEmitterStopsOnTheFirstTickPastItsDuration)
{
    CParticleEmitterDefinition d = Definition(50.0f, CParticleEmitterDefinition::ModeTimed);
    // Both fields are set by hand because Definition leaves them alone; the one in milliseconds is
    // the second one times 1000.
    d.duration = 1.0f;
    d.durationMs = 1000.0f;
    CParticleEmitter e(&d);
    e.Start();
    for (int tick = 1; tick <= 50; ++tick)
        Tick();
    // After 50 ticks the clock stands at 1000 ms, equal to the duration and not past it, so the
    // emitter still runs and has emitted 50.
    EXPECT_TRUE(e.IsRunning());
    EXPECT_EQ(Alpha(), 50u);
    Tick();  // the 51st: 1020 ms
    EXPECT_FALSE(e.IsRunning());
    // The tick that passes the duration stops the emitter before it emits, so the count stays at
    // 50 and does not reach 51.
    EXPECT_EQ(Alpha(), 50u);
}

TEST_F(EmitterTest, RateBelowOneNeverEmits)
{
    const CParticleEmitterDefinition d = Definition(0.9f);
    CParticleEmitter e(&d);
    e.Start();
    // 500 ticks are 10 s, in which a rate of 0.9 would add up to 9 particles if fractions were
    // gathered. The rate truncates to 0 instead and the emitter is not updated at all, which is
    // why its clock stays at 0 too.
    for (int tick = 0; tick < 500; ++tick)
        Tick();
    EXPECT_EQ(Alpha(), 0u);
    EXPECT_EQ(e.GetTime(), 0.0f);
}

// A bank rate of -1 a second or below (its truncated rate is not 0, so the emitter is updated)
// emits nothing, in either mode: the shared pool stays free for the other effects.
TEST_F(EmitterTest, ANegativeRateEmitsNothingAndLeavesThePoolToTheOthers)
{
    const CParticleEmitterDefinition continuous = Definition(-50.0f);
    const CParticleEmitterDefinition burst = Definition(-30.0f, CParticleEmitterDefinition::ModeBurst);
    const CParticleEmitterDefinition good = Definition(50.0f);
    // The two negative emitters are created and started ahead of the good one, so any effect they
    // had on the pool would come before its particles.
    CParticleEmitter a(&continuous), b(&burst), c(&good);
    a.Start();
    b.Start();
    c.Start();
    for (uint32_t tick = 1; tick <= 10; ++tick) {
        Tick();
        EXPECT_EQ(Alpha(), tick) << "tick " << tick;
    }
    EXPECT_TRUE(a.IsRunning());
    EXPECT_FALSE(b.IsRunning());  // its one burst was nothing
    // Removing the good emitter's particles empties the pool, so none of those counted belonged to
    // the other two.
    c.KillParticles();
    EXPECT_EQ(Alpha(), 0u);
}

TEST_F(EmitterTest, FullPoolDropsFurtherParticlesAndTheOtherPoolGoesOn)
{
    const CParticleEmitterDefinition heavy = Definition(50000.0f);  // 1000 a tick
    const CParticleEmitterDefinition light = Definition(50.0f, 0, 100.0f, 1);
    CParticleEmitter a(&heavy), b(&light);
    a.Start();
    b.Start();
    Tick();
    // The 1000 particles of a single tick are at least as many as the pool holds. It fills up to
    // kPoolSize, and the second tick leaves the count there.
    EXPECT_EQ(Alpha(), ParticleEmitterRuntime::kPoolSize);
    Tick();
    EXPECT_EQ(Alpha(), ParticleEmitterRuntime::kPoolSize);
    // The additive emitter adds one particle a tick to its own pool, 2 after two ticks, however
    // full the other pool is.
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(true), 2u);
    a.KillParticles();
    EXPECT_EQ(Alpha(), 0u);
    // KillParticles takes away the particles of its own emitter, so the additive ones of the other
    // emitter remain.
    EXPECT_EQ(ParticleEmitterRuntime::GetLiveCount(true), 2u);
}

TEST_F(EmitterTest, PausedTicksFreezeEmittersUnlessTheyUpdateWhenPaused)
{
    const CParticleEmitterDefinition d = Definition(50.0f);
    CParticleEmitter frozen(&d), awake(&d);
    frozen.Start();
    awake.Start();
    awake.SetUpdateWhenPaused(true);
    Tick(false);
    Tick(false);
    EXPECT_EQ(frozen.GetTime(), 0.0f);
    // Two paused ticks still count 20 ms each for the emitter that opted in. It makes both live
    // particles, while the frozen one has not moved its clock.
    EXPECT_EQ(awake.GetTime(), 40.0f);
    EXPECT_EQ(Alpha(), 2u);
}

TEST_F(EmitterTest, SuspendedEmitterHoldsItsClock)
{
    const CParticleEmitterDefinition d = Definition(50.0f);
    CParticleEmitter e(&d);
    e.Start();
    // SetOption(true) suspends the emitter without stopping it.
    e.SetOption(true);
    Tick();
    EXPECT_EQ(e.GetTime(), 0.0f);
    e.SetOption(false);
    Tick();
    // The tick spent suspended is not made up for later: the clock shows 20 ms and not 40, with a
    // single particle to match.
    EXPECT_EQ(e.GetTime(), 20.0f);
    EXPECT_EQ(Alpha(), 1u);
}

TEST_F(EmitterTest, ReleaseRemovesTheEmittersParticles)
{
    const CParticleEmitterDefinition d = Definition(50.0f);
    // Allocated with new because its life ends through Release and not with the scope. The second
    // emitter shows that Release removes just the particles of the one released.
    auto *const e = new CParticleEmitter(&d);
    CParticleEmitter other(&d);
    e->Start();
    other.Start();
    Tick();
    EXPECT_EQ(Alpha(), 2u);
    e->Release();
    EXPECT_EQ(Alpha(), 1u);
    EXPECT_EQ(ParticleEmitterRuntime::GetEmitterCount(), 1u);
    // Flush removes the remaining particle although its emitter still exists.
    ParticleEmitterRuntime::Flush();
    EXPECT_EQ(Alpha(), 0u);
}

class ScriptTest : public EmitterTest {
protected:
    // A script of 2 s whose entries start emitters of rate 0 (they never emit; they show when
    // they were started) at 0 s and 1 s.
    std::unique_ptr<CParticleScript> Make(uint8_t loop)
    {
        // The script definition is filled in directly, in milliseconds. Entry i of startMs belongs
        // to entry i of emitters and to emitter i of the list given to the script, so the three
        // must stay in the same order.
        script.durationMs = 2000.0f;
        script.loop = loop;
        script.startMs = {0.0f, 1000.0f};
        script.emitters = {&quiet, &quiet};
        // The script takes these two emitters with it when it is released; the timeline test
        // checks this by expecting an emitter count of 0 afterwards.
        first = new CParticleEmitter(&quiet);
        second = new CParticleEmitter(&quiet);
        return std::unique_ptr<CParticleScript>(new CParticleScript(&script, {first, second}));
    }
    // The pointer is first taken out of the unique_ptr so that its deleter does not run, and the
    // script then ends through its own Release.
    static void Free(std::unique_ptr<CParticleScript> s) { s.release()->Release(); }

    // The script and its emitters keep pointers to these two definitions, so they live in the
    // fixture and outlast both. A test frees its script before its body ends.
    CParticleEmitterDefinition quiet = Definition(0.0f);
    CParticleScriptDefinition script;
    // Views of the script's emitters, which must not be used once the script has been freed.
    CParticleEmitter *first = nullptr, *second = nullptr;
};

TEST_F(ScriptTest, TimelineStartsEntriesAndStops)
{
    auto s = Make(0);
    s->Start();
    // Even the entry at 0 s waits for the first tick; Start by itself does not start an emitter.
    EXPECT_FALSE(first->IsRunning());
    Tick();  // 20 ms
    EXPECT_TRUE(first->IsRunning());
    EXPECT_FALSE(second->IsRunning());
    // Tick 49 stands at 980 ms, short of the second entry. Tick 50 reaches 1000 ms exactly, and
    // reaching the start time is enough.
    for (int tick = 2; tick <= 49; ++tick)
        Tick();
    EXPECT_FALSE(second->IsRunning());
    Tick();  // the 50th: 1000 ms
    EXPECT_TRUE(second->IsRunning());
    for (int tick = 51; tick <= 100; ++tick)
        Tick();
    // At 2000 ms the script still runs: as with a timed emitter, the end comes when the clock has
    // gone past the duration. Ending the script also stops both of its emitters.
    EXPECT_TRUE(s->IsRunning());
    Tick();  // the 101st: 2020 ms
    EXPECT_FALSE(s->IsRunning());
    EXPECT_FALSE(first->IsRunning());
    EXPECT_FALSE(second->IsRunning());
    Free(std::move(s));
    EXPECT_EQ(ParticleEmitterRuntime::GetEmitterCount(), 0u);
    EXPECT_EQ(ParticleScriptRuntime::GetScriptCount(), 0u);
}

TEST_F(ScriptTest, LoopReplaysTheTimeline)
{
    auto s = Make(1);
    s->Start();
    for (int tick = 1; tick <= 101; ++tick)
        Tick();
    EXPECT_TRUE(s->IsRunning());
    // The clock goes back to 0 when the 2020 ms tick wraps it; the 20 ms of overshoot are not
    // carried into the next cycle.
    EXPECT_EQ(s->GetTime(), 0.0f);
    // The emitters run on from the last cycle until their entries restart them.
    EXPECT_TRUE(second->IsRunning());
    // Both emitters are stopped by hand, so that seeing one run later can only mean that its entry
    // has fired again.
    first->Stop();
    second->Stop();
    Tick();  // 20 ms of the second cycle
    EXPECT_TRUE(first->IsRunning());
    EXPECT_FALSE(second->IsRunning());
    // With the tick above this makes 50 ticks, or 1000 ms of the second cycle, which is when the
    // second entry is due.
    for (int tick = 2; tick <= 50; ++tick)
        Tick();
    EXPECT_TRUE(second->IsRunning());
    Free(std::move(s));
}

TEST_F(ScriptTest, SuspendingFreezesTheTimelineAndItsEmitters)
{
    auto s = Make(0);
    s->Start();
    Tick();
    s->SetOption(true);
    EXPECT_TRUE(first->IsSuspended());
    // 60 ticks are 1200 ms, enough to have started the second entry at 1000 ms if the timeline
    // were moving.
    for (int tick = 0; tick < 60; ++tick)
        Tick();
    EXPECT_EQ(s->GetTime(), 20.0f);
    EXPECT_FALSE(second->IsRunning());
    s->SetOption(false);
    EXPECT_FALSE(first->IsSuspended());
    Tick();
    EXPECT_EQ(s->GetTime(), 40.0f);
    Free(std::move(s));
}

TEST_F(ScriptTest, StartReplaysFromZero)
{
    auto s = Make(0);
    s->Start();
    // 1200 ms in, both entries have fired. Start then has to stop the emitters as well as reset
    // the clock, otherwise the second one would run on into the new pass.
    for (int tick = 1; tick <= 60; ++tick)
        Tick();
    EXPECT_TRUE(second->IsRunning());
    s->Start();
    EXPECT_FALSE(first->IsRunning());
    EXPECT_FALSE(second->IsRunning());
    EXPECT_EQ(s->GetTime(), 0.0f);
    Tick();
    EXPECT_TRUE(first->IsRunning());
    Free(std::move(s));
}

}  // namespace
