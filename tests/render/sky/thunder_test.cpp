// Thunder: the quiet and flashing cycle on the game clock, the flash count of a cycle, the two
// flash fills fading per tick, and flashing without an audio system.
#include "tests/render/render_fixture_ext.h"

#include "engine/core/random.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/game_clocks.h"
#include "render/sky/thunder.h"
#include "tests/support/level_sounds.h"
#include "tests/support/packet_entities.h"

#include <functional>
#include <limits>
#include <memory>

namespace {

class ThunderTest : public render_test::WbRenderTest {
protected:
    void SetUp() override
    {
        WbRenderTest::SetUp();
        Rt2dOpen(camera);
    }
    void TearDown() override
    {
        thunder.reset();
        Rt2dClose();
        WbRenderTest::TearDown();
    }

    void Make(int32_t base, int32_t range, uint32_t skyColour = 0xFF0000FFu, uint32_t worldColour = 0x80FFFFFFu,
              const std::function<void(AttributePacketWriter &)> &more = nullptr)
    {
        AttributePacketWriter writer("CThunder");
        writer.InstanceId(RwsGuid{{0x5EED0001u, 0x00410041u, 0x00000001u, 0x00000002u}});
        writer.Section("CThunder")
            .CommandUInt32(CThunder::kCmdFlashBase, uint32_t(base))
            .CommandUInt32(CThunder::kCmdFlashRange, uint32_t(range))
            .CommandUInt32(CThunder::kCmdSkyColour, skyColour)
            .CommandUInt32(CThunder::kCmdWorldColour, worldColour);
        if (more)
            more(writer);
        packet = writer.Finish();
        AttributePacket opened;
        ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), opened));
        thunder = std::make_unique<CThunder>(opened);
        thunder->HandleAttributes(opened);
    }

    // The flashes of each cycle that ended before `until` ms, ticking every 20 ms from 0.
    std::vector<uint32_t> FlashesPerCycle(uint32_t until)
    {
        std::vector<uint32_t> perCycle;
        uint32_t flashesInCycle = 0;
        int previous = thunder->GetState();
        for (uint32_t now = 0; now < until; now += 20) {
            const uint32_t before = thunder->GetFlashCount();
            thunder->TickAt(now);
            flashesInCycle += thunder->GetFlashCount() - before;
            if (previous == 1 && thunder->GetState() == 0) {
                perCycle.push_back(flashesInCycle);
                flashesInCycle = 0;
            }
            previous = thunder->GetState();
        }
        return perCycle;
    }

    std::vector<uint8_t> packet;
    std::unique_ptr<CThunder> thunder;
};

TEST_F(ThunderTest, BaseOneRangeOneFlashesOncePerCycle)
{
    Make(1, 1);
    // The defaults: quiet 1 to 6 s, flashes 100 to 600 ms apart.
    EXPECT_EQ(thunder->GetState(), 0);
    const std::vector<uint32_t> perCycle = FlashesPerCycle(120000);
    ASSERT_GE(perCycle.size(), 10u);
    for (uint32_t n : perCycle)
        EXPECT_EQ(n, 1u);
}

TEST_F(ThunderTest, DefaultCyclesFlashOneToFiveTimesAndWaitOneToSixSeconds)
{
    Make(1, 5);
    uint32_t flashesInCycle = 0, quietFrom = 0;
    int previous = 0;
    std::vector<uint32_t> counts;
    for (uint32_t now = 0; now < 200000; now += 20) {
        const uint32_t before = thunder->GetFlashCount();
        thunder->TickAt(now);
        flashesInCycle += thunder->GetFlashCount() - before;
        if (previous == 0 && thunder->GetState() == 1 && quietFrom > 0) {
            EXPECT_GE(now - quietFrom, 1000u);
            EXPECT_LE(now - quietFrom, 6000u + 20u);
        }
        if (previous == 1 && thunder->GetState() == 0) {
            counts.push_back(flashesInCycle);
            flashesInCycle = 0;
            quietFrom = now;
        }
        previous = thunder->GetState();
    }
    ASSERT_GE(counts.size(), 10u);
    for (uint32_t n : counts) {
        EXPECT_GE(n, 1u);
        EXPECT_LE(n, 5u);
    }
    EXPECT_GT(*std::max_element(counts.begin(), counts.end()), 1u);
}

// A level's flash count range of nought or below adds nothing to the base: every cycle flashes
// the base's count.
TEST_F(ThunderTest, AFlashRangeOfNoughtOrBelowFlashesTheBaseCountEveryCycle)
{
    for (const int32_t range : {0, -3}) {
        SCOPED_TRACE(range);
        Make(2, range);
        const std::vector<uint32_t> perCycle = FlashesPerCycle(60000);
        ASSERT_GE(perCycle.size(), 5u);
        for (uint32_t n : perCycle)
            EXPECT_EQ(n, 2u);
        thunder.reset();
    }
}

// Quiet times and flash gaps a level cannot mean count as none when they come out below nought
// or no number, and as the furthest time the clock holds when they pass it.
TEST_F(ThunderTest, DelaysBelowNoughtAreNoneAndDelaysPastTheClockTheFurthest)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float base, spread;
        uint32_t delay;
    };
    const Case cases[] = {
        {-3.0f, 0.0f, 0u}, {0.0f, -5.0f, 0u}, {nan, 5.0f, 0u}, {-std::numeric_limits<float>::infinity(), 0.0f, 0u},
        {1.0e7f, 0.0f, 4000000000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " s + " << c.spread << " ms steps");
        Make(1, 1, 0xFF0000FFu, 0x80FFFFFFu, [&](AttributePacketWriter &w) {
            w.CommandFloats(CThunder::kCmdQuietBase, &c.base, 1)
                .CommandFloats(CThunder::kCmdQuietSpread, &c.spread, 1)
                .CommandFloats(CThunder::kCmdGapBase, &c.base, 1)
                .CommandFloats(CThunder::kCmdGapSpread, &c.spread, 1);
        });
        const uint32_t now = GetGameClockMs();  // the attributes were read now
        EXPECT_EQ(thunder->GetNextEvent(), now + c.delay);
        if (c.delay == 0) {
            thunder->TickAt(now);  // the quiet is over at once, and so is the one flash's gap
            EXPECT_EQ(thunder->GetState(), 1);
            EXPECT_EQ(thunder->GetNextEvent(), now);
        }
        thunder.reset();
    }
}

// The thunder's flash counts, gaps, strengths and quiet periods are the next numbers of the
// engine's random generator, whatever drew from it before: after k draws of others, a cycle's
// first flash and the quiet after it follow from the numbers k + 1 on.
TEST_F(ThunderTest, ItsTimesAndStrengthsAreTheEnginesNextRandomNumbers)
{
    for (const int drawnBefore : {0, 1, 7}) {
        SCOPED_TRACE(drawnBefore);
        Make(2, 3);
        const uint32_t start = thunder->GetNextEvent();
        rwRandomNextRestart();
        for (int i = 0; i < drawnBefore; ++i)
            RwRandomNext();
        uint32_t next[16];
        for (uint32_t &n : next)
            n = RwRandomNext();
        rwRandomNextRestart();
        for (int i = 0; i < drawnBefore; ++i)
            RwRandomNext();
        // The flash: its count, the gap to the next (steps of the default 0.5 ms after the
        // default tenth of a second) and the two strengths; then the sound's offset and drift.
        thunder->TickAt(start);
        ASSERT_EQ(thunder->GetState(), 1);
        EXPECT_EQ(thunder->GetFlashesLeft(), int32_t(next[0] % 3u) + 2);
        const uint32_t gap = uint32_t(float(next[1] % 1000u) * 0.5f + 0.1f * 1000.0f);
        EXPECT_EQ(thunder->GetNextEvent(), start + gap);
        EXPECT_FLOAT_EQ(thunder->GetSkyStrength(), float(next[2] & 1023u) / 1024.0f);
        EXPECT_FLOAT_EQ(thunder->GetWorldStrength(), float(next[3] & 1023u) / 1024.0f);
        // Each further flash draws its gap and strengths; with the flashes over, the quiet:
        // steps of the default 5 ms after the default second.
        const int flashes = int(next[0] % 3u) + 2;
        for (int i = 1; i < flashes; ++i)
            thunder->TickAt(thunder->GetNextEvent());
        ASSERT_EQ(thunder->GetFlashCount(), uint32_t(flashes));
        const uint32_t last = thunder->GetNextEvent();
        thunder->TickAt(last);
        EXPECT_EQ(thunder->GetState(), 0);
        const uint32_t quiet = next[6 + 3 * (flashes - 1)];
        EXPECT_EQ(thunder->GetNextEvent(), last + uint32_t(float(quiet % 1000u) * 5.0f + 1.0f * 1000.0f));
        thunder.reset();
    }
}

// The thunder sound is the audio object "Thunder" the level had when the thunder was made, played
// at a cycle's first flash only while the level still has it: one the level makes later is no
// sound of the thunder, and one its stream deleted is not touched.
TEST_F(ThunderTest, TheThunderSoundIsTheAudioObjectTheLevelHadWhenTheThunderWasMade)
{
    test_support::LevelSounds sounds;
    sounds.Start();
    ASSERT_FALSE(HasFatalFailure());
    test_support::LevelSounds::AddWave("Thunder");
    test_support::PacketEntities level;
    uint32_t n = 0;
    for (const test_support::LevelSounds::HeldCase &c : test_support::LevelSounds::kHeldCases) {
        SCOPED_TRACE(c.what);
        const auto make = [&] { Make(1, 1); };
        const auto play = [&] {
            uint32_t now = 0;
            while (thunder->GetState() == 0 && now < 10000)
                thunder->TickAt(now += 20);
            ASSERT_EQ(thunder->GetState(), 1);
            EXPECT_EQ(thunder->GetSoundHandle() != 0, c.plays == 1);
        };
        EXPECT_EQ(sounds.HeldPlays(c, level, "Thunder", RwsGuid{{0x7A00u + n++, 0, 0, 1}}, make, play), c.plays);
        // Its sound's end touches no audio object that is gone.
        thunder.reset();
    }
    sounds.Stop();
}

TEST_F(ThunderTest, WithoutAudioItStillFlashesAndFades)
{
    Make(2, 1);
    uint32_t now = 0;
    while (thunder->GetState() == 0 && now < 10000)
        thunder->TickAt(now += 20);
    ASSERT_EQ(thunder->GetState(), 1);
    EXPECT_EQ(thunder->GetSoundHandle(), 0u);
    // The flash tick already faded once.
    EXPECT_FLOAT_EQ(thunder->GetIntensity(), 0.9f);
    EXPECT_EQ(thunder->GetSkyColour().red, 0);
    EXPECT_EQ(thunder->GetSkyColour().blue, 255);
    EXPECT_EQ(thunder->GetSkyColour().alpha, 255);
    EXPECT_EQ(thunder->GetWorldColour().alpha, 0x80);
    thunder->RenderSky(camera);
    EXPECT_EQ(thunder->GetLastFillAlpha(), uint8_t(255.0f * thunder->GetSkyStrength() * 0.9f));
    thunder->RenderWorld(camera);
    EXPECT_EQ(thunder->GetLastFillAlpha(), uint8_t(128.0f * thunder->GetWorldStrength() * 0.9f));
    // Faded out, nothing is filled.
    for (int i = 0; i < 10; ++i)
        thunder->TickAt(now);
    EXPECT_EQ(thunder->GetIntensity(), 0.0f);
    thunder->RenderSky(camera);
    EXPECT_EQ(thunder->GetLastFillAlpha(), 0);
}

// The flashes light the frame whatever the level's near clip distance (the 2-D toolkit's own
// layer depth is 1).
class ThunderNearClip : public ThunderTest, public testing::WithParamInterface<float> {};

TEST_P(ThunderNearClip, AFlashLightsTheFrameThroughTheRenderEvents)
{
    render->GetSettings().nearClip = GetParam();
    Make(1, 1, 0xFFFFFFFFu, 0xFFFFFFFFu);
    uint32_t now = 0;
    while (thunder->GetState() == 0 && now < 10000)
        thunder->TickAt(now += 20);
    ASSERT_EQ(thunder->GetState(), 1);
    render->DoRender(camera);  // the world flash over the transparent pass
    const uint32_t expected = uint32_t(255.0f * thunder->GetWorldStrength() * thunder->GetIntensity());
    const uint32_t pixel = Device()->ReadBackBuffer().At(width / 2, height / 2);
    EXPECT_NEAR(int((pixel >> 8) & 0xFF), int(expected), 2);
}

INSTANTIATE_TEST_SUITE_P(Clip, ThunderNearClip, testing::Values(0.5f, 1.0f, 2.0f, 4.0f));

}  // namespace
