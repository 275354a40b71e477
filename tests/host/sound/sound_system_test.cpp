// The sound system through its loopback renderer: what comes out of the mix for sources placed
// around the listener, group volumes, the channel pool and its tags, memory sounds and streams.
#include "host/os/data_files.h"
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"

#include "tests/support/named_pipe.h"
#include "tests/support/output_text.h"
#include "tests/support/test_paths.h"
#include "tests/support/tone_amplitude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace snd;

// The mix runs at twice the rate of most of the test sounds, so a source frame lasts two mixed
// frames: 11025 source frames are half a second, or 22050 frames of the mix.
constexpr int kRate = 44100;
constexpr int kWaveRate = 22050;

// Two links of a chained Ogg Vorbis file: half a second of 440 Hz, then a second of 660 Hz.
std::vector<uint8_t> TwoLinkOgg()
{
    std::vector<uint8_t> bytes = EncodeOggVorbis(MakeTone(440, 11025, 1, kWaveRate), 1, kWaveRate, 0.4f, 1);
    const std::vector<uint8_t> second = EncodeOggVorbis(MakeTone(660, 22050, 1, kWaveRate), 1, kWaveRate, 0.4f, 2);
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

// The RMS level of each side. Both is the RMS over the two together, so equal sides give that same
// level, and 0.3 with 0.4 gives about 0.354.
struct Levels {
    double left = 0, right = 0;
    double Both() const { return std::sqrt((left * left + right * right) / 2); }
};

// The mix is pulled by the test through RenderLoopback, so a test hears exactly the stretch it
// asks for and counts time in frames. The create options are global rather than part of a system,
// which is why TearDown puts the defaults back for the tests that follow.
class LoopbackSystem : public ::testing::Test {
protected:
    void SetUp() override { Open(32); }

    void TearDown() override
    {
        if (m_system)
            m_system->release();
        SetCreateOptions(CreateOptions{});
    }

    // Also called by tests that need another pool size, a delayed open or refused releases. The
    // running system is released first, so sounds and channels from before the call must not be
    // used after it.
    void Open(int channels, int openLatency = 0, int refusedReleases = 0)
    {
        if (m_system)
            m_system->release();
        CreateOptions options;
        options.output = Output::Loopback;
        options.sampleRate = kRate;
        options.openLatencyUpdates = openLatency;
        options.refusedReleases = refusedReleases;
        options.callLog = true;  // the tests read the calls
        // The options have to be in place before System_Create, which takes no options of its own.
        SetCreateOptions(options);
        ASSERT_EQ(System_Create(&m_system), OK);
        ASSERT_EQ(m_system->init(channels, INIT_3D_RIGHTHANDED, nullptr), OK);
        ASSERT_EQ(m_system->GetOutput(), Output::Loopback);
    }

    // A looping 440 Hz tone, as a wave dictionary entry is made: from memory, 3-D.
    Sound *Tone(Mode extra = MODE_LOOP_NORMAL, int frames = kWaveRate)
    {
        const std::vector<uint8_t> wave = EncodeWave(MakeTone(440, frames, 1, kWaveRate), 1, kWaveRate);
        // The record carries its own size first and then the number of bytes; with sound in
        // memory, that number is the only thing telling where the data ends.
        CreateSoundExInfo info{kCreateSoundExInfoSize, uint32_t(wave.size())};
        Sound *sound = nullptr;
        // The encoded bytes die when this function returns while the sound is played later, so
        // createSound has to take what it needs from them during the call.
        EXPECT_EQ(m_system->createSound(reinterpret_cast<const char *>(wave.data()),
                                        MODE_OPENMEMORY | MODE_SOFTWARE | MODE_3D | extra, &info, &sound),
                  OK);
        return sound;
    }

    // RMS of each side over `frames` frames after letting gain ramps settle.
    Levels Render(int frames = 8192)
    {
        std::vector<float> settle(size_t(2048) * 2);
        m_system->RenderLoopback(settle.data(), 2048);
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_EQ(m_system->RenderLoopback(out.data(), frames), OK);
        Levels levels;
        for (int f = 0; f < frames; ++f) {
            // Samples are interleaved, with the left one first in each frame.
            levels.left += double(out[size_t(f) * 2]) * out[size_t(f) * 2];
            levels.right += double(out[size_t(f) * 2 + 1]) * out[size_t(f) * 2 + 1];
        }
        levels.left = std::sqrt(levels.left / frames);
        levels.right = std::sqrt(levels.right / frames);
        return levels;
    }

    // A sound decoded from the bytes in memory, as the game makes them (mode 0x850: 3-D).
    Sound *FromMemory(const std::vector<uint8_t> &bytes, Mode mode = 0x850)
    {
        // As in Tone, the caller may pass a temporary, since the bytes are needed only during the
        // call.
        CreateSoundExInfo info{kCreateSoundExInfoSize, uint32_t(bytes.size())};
        Sound *sound = nullptr;
        EXPECT_EQ(m_system->createSound(reinterpret_cast<const char *>(bytes.data()), mode, &info, &sound), OK);
        return sound;
    }

    // The strength of one frequency in the left side of the next `frames` frames of the mix.
    double ToneLevel(int frames, double hertz)
    {
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_EQ(m_system->RenderLoopback(out.data(), frames), OK);
        return testing_support::ToneAmplitude([&](size_t i) { return double(out[i * 2]); }, size_t(frames), kRate,
                                              hertz);
    }

    Channel *PlayAt(Sound *sound, Vector position, float minimum = 1.0f)
    {
        Channel *channel = nullptr;
        // The channel starts paused, so mode, distances and position are all set before its first
        // frame is heard; otherwise the opening frames would come from the wrong place.
        EXPECT_EQ(m_system->playSound(CHANNEL_FREE, sound, true, &channel), OK);
        EXPECT_NE(channel, nullptr);
        channel->setMode(MODE_3D_WORLDRELATIVE);
        channel->set3DMinMaxDistance(minimum, 10000.0f);
        channel->set3DAttributes(&position, nullptr);
        channel->setPaused(false);
        return channel;
    }

    System *m_system = nullptr;
};

TEST_F(LoopbackSystem, ASourceAtTwiceTheMinimumDistanceHasHalfTheLevel)
{
    Sound *const tone = Tone();
    // At distance 4 with a minimum of 4 the source is at full level. Beyond the minimum the level
    // falls as minimum over distance, so 8 gives 4 / 8 = 0.5.
    Channel *const channel = PlayAt(tone, {0, 0, -4}, 4.0f);
    const double near = Render().Both();
    const Vector far{0, 0, -8};
    channel->set3DAttributes(&far, nullptr);
    const double half = Render().Both();
    // Makes sure there is a signal at all before a ratio is taken from it.
    ASSERT_GT(near, 0.01);
    EXPECT_NEAR(half / near, 0.5, 0.02);
}

TEST_F(LoopbackSystem, ASourceToTheRightIsLouderOnTheRightAndToTheLeftOnTheLeft)
{
    // Right-handed: facing -z with +y up, +x is on the right.
    const Vector origin{0, 0, 0}, forward{0, 0, -1}, up{0, 1, 0};
    ASSERT_EQ(m_system->set3DListenerAttributes(0, &origin, nullptr, &forward, &up), OK);
    Sound *const tone = Tone();
    Channel *const channel = PlayAt(tone, {3, 0, 0});
    const Levels right = Render();
    // Only a clear difference is asked for, twice the level, so the test does not depend on the
    // exact panning curve.
    EXPECT_GT(right.right, 2 * right.left);
    const Vector left{-3, 0, 0};
    channel->set3DAttributes(&left, nullptr);
    const Levels leftLevels = Render();
    EXPECT_GT(leftLevels.left, 2 * leftLevels.right);
}

TEST_F(LoopbackSystem, TheListenerTurnsThePanning)
{
    // Facing +x, a source at +x is straight ahead.
    Sound *const tone = Tone();
    // With a listener facing -z this position is on the right; only the turn set below brings it
    // to the middle, where both sides are equally loud.
    PlayAt(tone, {3, 0, 0});
    const Vector position{0, 0, 0}, forward{1, 0, 0}, up{0, 1, 0};
    ASSERT_EQ(m_system->set3DListenerAttributes(0, &position, nullptr, &forward, &up), OK);
    const Levels ahead = Render();
    EXPECT_NEAR(ahead.left / ahead.right, 1.0, 0.05);
}

TEST_F(LoopbackSystem, TheGroupVolumeScalesItsChannelsAndZeroIsSilence)
{
    Sound *const tone = Tone();
    ChannelGroup *group = nullptr;
    ASSERT_EQ(m_system->createChannelGroup("SOUND", &group), OK);
    Channel *const channel = PlayAt(tone, {0, 0, -1});
    // The channel joins the group after it has started, and the volume changes below must still
    // reach it while it plays.
    channel->setChannelGroup(group);
    const double full = Render().Both();
    group->setVolume(0.5f);
    const double half = Render().Both();
    group->setVolume(0.0f);
    const Levels muted = Render();
    ASSERT_GT(full, 0.01);
    EXPECT_NEAR(half / full, 0.5, 0.02);
    // Exact zero can be asked for because Render throws away the frames in which the volume still
    // ramps down.
    EXPECT_EQ(muted.left, 0.0);
    EXPECT_EQ(muted.right, 0.0);
}

TEST_F(LoopbackSystem, ChannelVolumeAndMasterVolumeMultiplyWithTheGroup)
{
    Sound *const tone = Tone();
    ChannelGroup *group = nullptr, *master = nullptr;
    m_system->createChannelGroup("MUSIC", &group);
    m_system->getMasterChannelGroup(&master);
    Channel *const channel = PlayAt(tone, {0, 0, -1});
    channel->setChannelGroup(group);
    const double full = Render().Both();
    group->setVolume(0.5f);
    channel->setVolume(0.5f);
    master->setVolume(0.5f);
    // Three factors of one half multiply to 0.125; had one of them been left out, the ratio would
    // be 0.25.
    EXPECT_NEAR(Render().Both() / full, 0.125, 0.01);
    float audibility = 0;
    // Audibility is the same product as a number, with no rendering needed. The source sits at its
    // minimum distance, so distance takes nothing off.
    channel->getAudibility(&audibility);
    EXPECT_NEAR(audibility, 0.125f, 1e-4f);
}

TEST_F(LoopbackSystem, APausedChannelIsSilentAndStillPlaying)
{
    Sound *const tone = Tone();
    Channel *const channel = PlayAt(tone, {0, 0, -1});
    channel->setPaused(true);
    // The frames rendered here must not use up the sound or end the channel: a pause is not a
    // stop.
    EXPECT_EQ(Render().Both(), 0.0);
    bool playing = false;
    channel->isPlaying(&playing);
    EXPECT_TRUE(playing);
}

TEST_F(LoopbackSystem, AHeadRelativeChannelSitsOnTheListenerWhereverItMoves)
{
    Sound *const tone = Tone();
    Channel *const channel = PlayAt(tone, {0, 0, -1});
    // From here the position is an offset from the listener, and the zero offset set next puts the
    // source in the middle of the head.
    channel->setMode(MODE_3D_HEADRELATIVE);
    const Vector origin{0, 0, 0};
    channel->set3DAttributes(&origin, &origin);
    // A source left in world space would be 500 units away after this move, with a minimum
    // distance of 1, and all but inaudible. An unchanged level shows that the channel came along.
    const Vector far{500, 0, 0}, forward{0, 0, -1}, up{0, 1, 0};
    const double before = Render().Both();
    m_system->set3DListenerAttributes(0, &far, nullptr, &forward, &up);
    const Levels after = Render();
    EXPECT_NEAR(after.Both() / before, 1.0, 0.01);
    EXPECT_NEAR(after.left, after.right, 1e-3);
}

TEST_F(LoopbackSystem, AOneShotSoundEndsAndFreesItsChannel)
{
    Sound *const shortTone = Tone(MODE_LOOP_OFF, 2205);  // 0.1 s
    Channel *const channel = PlayAt(shortTone, {0, 0, -1});
    bool playing = false;
    channel->isPlaying(&playing);
    EXPECT_TRUE(playing);
    // A fifth of a second, twice the length of the sound. The update comes before the questions,
    // so the ended channel has been dealt with when they are asked.
    Render(kRate / 5);
    m_system->update();
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
    int count = -1;
    m_system->getChannelsPlaying(&count);
    EXPECT_EQ(count, 0);
}

TEST_F(LoopbackSystem, AChannelTakenAgainAfterAStopPlaysItsNewSound)
{
    // With a pool of one channel the second play can only get the channel just stopped. Nothing
    // left over from that stop may end the new sound, which is why it is both asked about and
    // listened to.
    Open(1);
    Sound *const tone = Tone();
    Channel *first = nullptr, *again = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, tone, false, &first), OK);
    first->stop();
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, tone, false, &again), OK);
    ASSERT_EQ(again, first);
    bool playing = false;
    again->isPlaying(&playing);
    EXPECT_TRUE(playing);
    EXPECT_GT(Render().Both(), 0.01);
}

TEST_F(LoopbackSystem, FreeChannelsAreTakenInOrderAndTheOldestGivesWayWhenAllAreBusy)
{
    Open(2);
    Sound *const tone = Tone();
    Channel *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, tone, false, &a), OK);
    // The tags are only numbers in the shape of pointers and are never followed.
    a->setUserData(reinterpret_cast<void *>(1));
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, tone, false, &b), OK);
    b->setUserData(reinterpret_cast<void *>(2));
    EXPECT_NE(a, b);
    // The pool is full: the channel playing longest is reused and its tag starts over.
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, tone, false, &c), OK);
    EXPECT_EQ(c, a);
    // Starts as 99, so that null can only have been written by getUserData.
    void *data = reinterpret_cast<void *>(99);
    c->getUserData(&data);
    EXPECT_EQ(data, nullptr);
}

TEST_F(LoopbackSystem, MemorySoundsAreDecodedOnceAndBadBytesAreRefused)
{
    // Two channels in, to show below that they are folded into one while the frame count stays at
    // 1000.
    const std::vector<uint8_t> stereo = EncodeWave(MakeTone(440, 1000, 2, kWaveRate), 2, kWaveRate);
    CreateSoundExInfo info{kCreateSoundExInfoSize, uint32_t(stereo.size())};
    Sound *sound = nullptr;
    ASSERT_EQ(m_system->createSound(reinterpret_cast<const char *>(stereo.data()), 0x850, &info, &sound), OK);
    EXPECT_EQ(sound->GetChannelCount(), 1);  // placed in 3-D: folded to one channel
    EXPECT_EQ(sound->GetFrameCount(), 1000u);
    float frequency = 0;
    sound->getDefaults(&frequency);
    EXPECT_EQ(frequency, float(kWaveRate));

    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        int cbsize;
        Result expected;
    };
    std::vector<uint8_t> truncated = stereo;
    // Thirty bytes end inside the wave header, before any sample data.
    truncated.resize(30);
    const Case cases[] = {
        {"no sound at all", std::vector<uint8_t>(64, 0x41), kCreateSoundExInfoSize, ERR_FORMAT},
        {"a header cut short", truncated, kCreateSoundExInfoSize, ERR_FORMAT},
        {"no samples", EncodeWave({}, 1, kWaveRate), kCreateSoundExInfoSize, ERR_FORMAT},
        {"a wrong record size", stereo, 40, ERR_INVALID_PARAM},
    };
    for (const Case &c : cases) {
        CreateSoundExInfo bad{c.cbsize, uint32_t(c.bytes.size())};
        // A value that is not null, so that the check below proves a refused call clears the
        // caller's pointer.
        Sound *refused = reinterpret_cast<Sound *>(1);
        EXPECT_EQ(m_system->createSound(reinterpret_cast<const char *>(c.bytes.data()), 0x850, &bad, &refused),
                  c.expected)
            << c.what;
        EXPECT_EQ(refused, nullptr) << c.what;
    }
}

TEST_F(LoopbackSystem, AChainedOggFileFromMemoryHasASubSoundPerLinkThatPlaysItsLinkAlone)
{
    Sound *const bank = FromMemory(TwoLinkOgg());
    ASSERT_NE(bank, nullptr);
    // 11025 frames of the first link and 22050 of the second.
    EXPECT_EQ(bank->GetFrameCount(), 33075u);  // the links one after another
    Sound *first = nullptr, *second = nullptr;
    ASSERT_EQ(bank->getSubSound(0, &first), OK);
    ASSERT_EQ(bank->getSubSound(1, &second), OK);
    OpenState state = OPENSTATE_ERROR;
    second->getOpenState(&state);
    EXPECT_EQ(state, OPENSTATE_READY);

    // The second link alone: its tone and not the first's, until its second is over.
    Channel *channel = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, second, false, &channel), OK);
    // A braced list is evaluated from left to right, so 660 Hz is measured in the first quarter
    // second and 440 Hz in the second one. Both lie inside this link, which lasts a second.
    const std::vector<double> heard = {ToneLevel(kRate / 4, 660), ToneLevel(kRate / 4, 440)};
    EXPECT_GT(heard[0], 0.1);
    EXPECT_LT(heard[1], 0.01);
    // With the half second already heard this goes 2048 frames past the link's end, so the channel
    // has to be finished.
    ToneLevel(kRate / 2 + 2048, 660);
    m_system->update();
    bool busy = true;
    channel->isPlaying(&busy);
    EXPECT_FALSE(busy);

    // The whole sound plays the first link, then the second.
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, bank, false, &channel), OK);
    EXPECT_GT(ToneLevel(kRate / 4, 440), 0.1);
    // Skips from 0.25 s to 0.75 s, across the change of links at 0.5 s, so the next measurement
    // lies wholly in the second link.
    ToneLevel(kRate / 2, 440);
    EXPECT_GT(ToneLevel(kRate / 4, 660), 0.1);

    // A sub-sound stops with the sound it belongs to.
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, first, false, &channel), OK);
    // The channel is playing a sub-sound, not the bank itself, and the sub-sound goes with its
    // parent. Neither it nor its siblings may be used after this.
    EXPECT_EQ(bank->release(), OK);
    channel->isPlaying(&busy);
    EXPECT_FALSE(busy);
}

TEST_F(LoopbackSystem, ABrokenChainFromMemoryKeepsWhatDecodesOrIsRefused)
{
    // Encoded with the same arguments as the first link inside TwoLinkOgg, so its size is also the
    // offset where the chain's second link begins. The cuts and insertions below depend on that.
    const std::vector<uint8_t> first = EncodeOggVorbis(MakeTone(440, 11025, 1, kWaveRate), 1, kWaveRate, 0.4f, 1);
    const std::vector<uint8_t> chain = TwoLinkOgg();
    const std::vector<uint8_t> empty = EncodeOggVorbis({}, 1, kWaveRate, 0.4f, 3);
    std::vector<uint8_t> emptyMiddle = first;
    emptyMiddle.insert(emptyMiddle.end(), empty.begin(), empty.end());
    // The rest of the chain from its second link on, which puts the empty link between the two
    // full ones.
    emptyMiddle.insert(emptyMiddle.end(), chain.begin() + ptrdiff_t(first.size()), chain.end());
    std::vector<uint8_t> garbled = chain;
    // Overwrites 32 bytes inside the first link and leaves its beginning as it was.
    std::fill(garbled.begin() + 1500, garbled.begin() + 1532, uint8_t(0xFF));
    std::vector<uint8_t> nothing = {'O', 'g', 'g', 'S'};
    nothing.resize(200, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
        Result result;
        int subSounds;
        size_t frames;
    };
    // Results differ by where the chain breaks. A cut within the second link's sound leaves one
    // plain sound with no sub-sounds, while a cut within its headers leaves a chain of one link;
    // both keep the first link's 11025 frames. An empty link counts as a sub-sound but adds no
    // frames: 11025 + 0 + 22050 = 33075.
    const Case cases[] = {
        // The chain's end is lost: the first link is read as one sound.
        {"cut inside the second link", std::vector<uint8_t>(chain.begin(), chain.end() - 2000), OK, 0, 11025},
        {"cut inside the second link's headers",
         std::vector<uint8_t>(chain.begin(), chain.begin() + ptrdiff_t(first.size()) + 50), OK, 1, 11025},
        {"an empty link between two", emptyMiddle, OK, 3, 33075},
        {"a garbled first link", garbled, ERR_FORMAT, 0, 0},
        {"a page mark and nothing more", nothing, ERR_FORMAT, 0, 0},
    };
    for (const Case &c : cases) {
        CreateSoundExInfo info{kCreateSoundExInfoSize, uint32_t(c.bytes.size())};
        Sound *sound = nullptr;
        // An assertion, because the rest of the loop uses the sound and depends on whether one was
        // expected.
        ASSERT_EQ(m_system->createSound(reinterpret_cast<const char *>(c.bytes.data()), 0x850, &info, &sound), c.result)
            << c.what;
        if (c.result != OK) {
            EXPECT_EQ(sound, nullptr) << c.what;
            continue;
        }
        int count = -1;
        sound->getNumSubSounds(&count);
        EXPECT_EQ(count, c.subSounds) << c.what;
        EXPECT_EQ(sound->GetFrameCount(), c.frames) << c.what;
        // Each sub-sound plays and ends, an empty one at once.
        for (int index = 0; index < count; ++index) {
            Sound *sub = nullptr;
            ASSERT_EQ(sound->getSubSound(index, &sub), OK) << c.what;
            Channel *channel = nullptr;
            ASSERT_EQ(m_system->playSound(CHANNEL_FREE, sub, false, &channel), OK) << c.what;
            // The link's length turned into frames of the mix, plus some to spare: 11025 source
            // frames become 22050 and then 23074. An empty link gets just the spare ones.
            Render(int(sub->GetFrameCount() * kRate / kWaveRate) + 1024);
            m_system->update();
            bool busy = true;
            channel->isPlaying(&busy);
            EXPECT_FALSE(busy) << c.what << " " << index;
        }
        sound->release();
    }
}

TEST_F(LoopbackSystem, ASoundFileOfOneSoundHasNoSubSounds)
{
    Sound *const wave = Tone();
    int count = -1;
    ASSERT_EQ(wave->getNumSubSounds(&count), OK);
    EXPECT_EQ(count, 0);
    Sound *none = reinterpret_cast<Sound *>(1);
    // Even index 0 is out of range when there are no sub-sounds, and the pointer is cleared along
    // with the error.
    EXPECT_EQ(wave->getSubSound(0, &none), ERR_INVALID_PARAM);
    EXPECT_EQ(none, nullptr);
}

TEST_F(LoopbackSystem, ARefusedReleaseKeepsTheSoundUntilItIsAskedAgain)
{
    // Asks for a system that refuses the first two releases, as one still busy with a sound would.
    Open(32, 0, 2);
    Sound *const tone = Tone();
    Channel *channel = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, tone, false, &channel), OK);
    bool busy = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A refused release must change nothing: the sound stays valid and its channel plays on,
        // so the caller can simply ask again.
        EXPECT_EQ(tone->release(), ERR_NOTREADY) << attempt;
        channel->isPlaying(&busy);
        EXPECT_TRUE(busy) << attempt;
    }
    EXPECT_EQ(tone->release(), OK);
    channel->isPlaying(&busy);
    EXPECT_FALSE(busy);
}

TEST_F(LoopbackSystem, APositionOnATwoDimensionalSoundIsRefused)
{
    const std::vector<uint8_t> wave = EncodeWave(MakeTone(440, 1000, 1, kWaveRate), 1, kWaveRate);
    CreateSoundExInfo info{kCreateSoundExInfoSize, uint32_t(wave.size())};
    Sound *sound = nullptr;
    ASSERT_EQ(
        m_system->createSound(reinterpret_cast<const char *>(wave.data()), MODE_OPENMEMORY | MODE_2D, &info, &sound),
        OK);
    Channel *channel = nullptr;
    m_system->playSound(CHANNEL_FREE, sound, false, &channel);
    const Vector position{1, 2, 3};
    // The mode a sound was made with decides this. The channel is playing, yet it takes no
    // position.
    EXPECT_EQ(channel->set3DAttributes(&position, nullptr), ERR_NEEDS3D);
}

// Streams read a chained Ogg file from disk: each link is a sub-sound.
class LoopbackStreams : public LoopbackSystem {
protected:
    // The base opens the system first. The file is written by a temporary stream that closes at
    // the end of its statement, so it is complete on disk before a test opens it.
    void SetUp() override
    {
        LoopbackSystem::SetUp();
        const std::vector<uint8_t> bytes = TwoLinkOgg();
        std::ofstream(m_scratch / "Line.ogg", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Opens without waiting, so OK means only that the request was taken; a missing or unusable
    // file gives OK here as well and shows up later in the sound's open state.
    Sound *OpenStream(const std::string &path)
    {
        Sound *sound = nullptr;
        EXPECT_EQ(m_system->createStream(path.c_str(), 0x02010048, nullptr, &sound), OK);
        return sound;
    }

    OpenState StateOf(Sound *sound)
    {
        // Starts as the error state, so a call that fails to fill it in cannot pass for a ready
        // sound.
        OpenState state = OPENSTATE_ERROR;
        sound->getOpenState(&state);
        return state;
    }

    // A member of the fixture, so it outlives TearDown: the system and its open streams are gone
    // before the folder object is.
    testing_support::ScratchDir m_scratch;
};

TEST_F(LoopbackStreams, AChainedFileHasOneSubSoundPerLinkWithItsLengthStreamedOrFromMemory)
{
    struct Case {
        const char *what;
        Sound *sound;
    };
    for (const Case &c : {Case{"streamed", OpenStream((m_scratch / "Line.ogg").string())},
                          Case{"from memory", FromMemory(TwoLinkOgg())}}) {
        ASSERT_NE(c.sound, nullptr) << c.what;
        ASSERT_EQ(StateOf(c.sound), OPENSTATE_READY) << c.what;
        int count = 0;
        ASSERT_EQ(c.sound->getNumSubSounds(&count), OK) << c.what;
        EXPECT_EQ(count, 2) << c.what;
        Sound *first = nullptr, *second = nullptr, *none = reinterpret_cast<Sound *>(1);
        ASSERT_EQ(c.sound->getSubSound(0, &first), OK) << c.what;
        ASSERT_EQ(c.sound->getSubSound(1, &second), OK) << c.what;
        // Two links have the indices 0 and 1, so 2 is the first one out of range.
        EXPECT_EQ(c.sound->getSubSound(2, &none), ERR_INVALID_PARAM) << c.what;
        EXPECT_EQ(none, nullptr) << c.what;
        unsigned ms = 0;
        first->getLength(&ms);
        // 11025 frames at 22050 a second are 500 ms, and the second link's 22050 frames are 1000
        // ms. Each sub-sound reports its own length, not that of the file.
        EXPECT_EQ(ms, 500u) << c.what;
        second->getLength(&ms);
        EXPECT_EQ(ms, 1000u) << c.what;
    }
}

TEST_F(LoopbackStreams, ANonBlockingOpenIsReadyAfterTheUpdatesItTakes)
{
    // Opening now takes two updates. Until the second one the stream can give no sub-sound and
    // cannot be played, and both calls answer that it is not ready rather than failing for good.
    Open(32, 2);
    Sound *const stream = OpenStream((m_scratch / "Line.ogg").string());
    Sound *sub = nullptr;
    EXPECT_EQ(StateOf(stream), OPENSTATE_LOADING);
    EXPECT_EQ(stream->getSubSound(0, &sub), ERR_NOTREADY);
    Channel *channel = nullptr;
    EXPECT_EQ(m_system->playSound(CHANNEL_FREE, stream, false, &channel), ERR_NOTREADY);
    m_system->update();
    EXPECT_EQ(StateOf(stream), OPENSTATE_LOADING);
    m_system->update();
    EXPECT_EQ(StateOf(stream), OPENSTATE_READY);
}

TEST_F(LoopbackStreams, AMissingFileEndsInTheErrorState)
{
    Sound *const stream = OpenStream((m_scratch / "Missing.ogg").string());
    EXPECT_EQ(StateOf(stream), OPENSTATE_ERROR);
    Channel *channel = nullptr;
    // Only a failure is asked for, not a particular code. The sound object exists all the same and
    // still has to be released.
    EXPECT_NE(m_system->playSound(CHANNEL_FREE, stream, false, &channel), OK);
    stream->release();
}

// A stream's file that is there but no regular file (a FIFO with a writer at its other end, which
// an open would reach; a folder) is refused at once, opening or not. A file of the game's data
// that does not open, missing or no regular file, is named once by the open, with its reason.
TEST_F(LoopbackStreams, AFileThatIsNoRegularFileIsRefusedAtOnceAndNamedOnce)
{
    const testing_support::NamedPipe pipe(m_scratch / "Pipe.ogg", testing_support::NamedPipe::Partner::Writer);
    ASSERT_TRUE(pipe.Made());
    std::filesystem::create_directory(m_scratch / "Folder.ogg");
    const std::string pipePath = (m_scratch / "Pipe.ogg").string();
    const std::string folderPath = (m_scratch / "Folder.ogg").string();
    const std::string missingPath = (m_scratch / "Missing.ogg").string();
    // Files under this folder now count as the game's data, whose failed opens are written to
    // stderr. The setting is global, so it is cleared again below before the results are checked.
    OsWatchDataFolder(m_scratch.path());
    ::testing::internal::CaptureStderr();
    Sound *sound = reinterpret_cast<Sound *>(1);
    // Opened while the call waits.
    EXPECT_EQ(m_system->createStream(pipePath.c_str(), MODE_2D | MODE_SOFTWARE, nullptr, &sound), ERR_FILE_BAD);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(m_system->createStream(folderPath.c_str(), MODE_2D | MODE_SOFTWARE, nullptr, &sound), ERR_FILE_BAD);
    EXPECT_EQ(m_system->createStream(missingPath.c_str(), MODE_2D | MODE_SOFTWARE, nullptr, &sound),
              ERR_FILE_NOTFOUND);
    // Opened without waiting: the sound ends in the error state.
    for (const std::string &path : {pipePath, missingPath}) {
        Sound *const later = OpenStream(path);
        m_system->update();
        m_system->update();
        EXPECT_EQ(StateOf(later), OPENSTATE_ERROR);
        later->release();
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    OsWatchDataFolder({});
    EXPECT_EQ(testing_support::CountOccurrences(told, "brontavax: cannot open the file " + pipePath +
                                                          ": not a regular file (a FIFO, a device or a socket)\n"),
              1)
        << told;
    EXPECT_EQ(testing_support::CountOccurrences(
                  told, "brontavax: cannot open the file " + folderPath + ": a folder, not a file\n"),
              1)
        << told;
    EXPECT_EQ(
        testing_support::CountOccurrences(told, "brontavax: cannot open the file " + missingPath + ": no such file\n"),
        1)
        << told;
    // Three files were tried, so three lines in all: nothing else may have been written either.
    EXPECT_EQ(testing_support::CountOccurrences(told, "\n"), 3) << told;
    // The failed opens must leave the pipe itself in place.
    EXPECT_TRUE(std::filesystem::is_fifo(m_scratch / "Pipe.ogg"));
}

// A stream's file that opens but holds no stream that plays whole (empty, cut short inside a page
// or at one, a later link cut after its first page, no Ogg Vorbis at all) is refused, opening or not, and a file of
// the game's data is named once with the reason; a whole file is not named.
TEST_F(LoopbackStreams, AFileThatHoldsNoWholeStreamIsRefusedAndNamedOnceWithTheReason)
{
    const std::vector<uint8_t> whole = TwoLinkOgg();
    // Each file is opened twice below, once waiting and once not, and both ways must agree on
    // whether it is usable.
    const struct {
        const char *file;
        std::vector<uint8_t> bytes;
        const char *reason;  // empty: it opens
    } cases[] = {
        {"Empty.ogg", {}, "empty"},
        {"Half.ogg", std::vector<uint8_t>(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2)),
         "cut short: it ends before its stream does"},
        {"AllButOne.ogg", std::vector<uint8_t>(whole.begin(), whole.end() - 1),
         "cut short: it ends before its stream does"},
        // A whole first page of a link after the whole ones, and no more of it.
        {"CutLink.ogg",
         [&whole] {
             // The first page of a Vorbis stream is 58 bytes long: 27 of header, one lacing value
             // and the 30-byte identification packet. A hundred bytes therefore hold that page
             // whole and break off inside the next, which makes this a new stream cut short rather
             // than stray bytes.
             std::vector<uint8_t> bytes = whole;
             bytes.insert(bytes.end(), whole.begin(), whole.begin() + 100);
             return bytes;
         }(),
         "cut short: it ends before its stream does"},
        {"Text.ogg", std::vector<uint8_t>(200, 'x'), "not an Ogg Vorbis stream"},
        {"Whole.ogg", whole, ""},
    };
    for (const auto &c : cases)
        std::ofstream(m_scratch / c.file, std::ios::binary)
            .write(reinterpret_cast<const char *>(c.bytes.data()), std::streamsize(c.bytes.size()));
    OsWatchDataFolder(m_scratch.path());
    ::testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (m_scratch / c.file).string();
        const bool opens = std::string(c.reason).empty();
        Sound *sound = nullptr;
        // The waiting call reports a bad file by its own result and leaves no sound, so there is a
        // sound to release only when the file opened.
        EXPECT_EQ(m_system->createStream(path.c_str(), MODE_2D | MODE_SOFTWARE, nullptr, &sound),
                  opens ? OK : ERR_FORMAT);
        if (sound)
            sound->release();
        Sound *const later = OpenStream(path);
        m_system->update();
        m_system->update();
        // The call that does not wait reports the same thing through the state.
        EXPECT_EQ(StateOf(later), opens ? OPENSTATE_READY : OPENSTATE_ERROR);
        later->release();
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    OsWatchDataFolder({});
    for (const auto &c : cases) {
        const std::string path = (m_scratch / c.file).string();
        // The path is looked for on its own first, so the good file must not be mentioned in any
        // message, and a bad one just once in spite of its two opens.
        EXPECT_EQ(testing_support::CountOccurrences(told, path), std::string(c.reason).empty() ? 0 : 1) << told;
        if (!std::string(c.reason).empty()) {
            EXPECT_EQ(testing_support::CountOccurrences(told, "brontavax: cannot use the file " + path + ": " +
                                                                  c.reason + "\n"),
                      1)
                << told;
        }
    }
}

// Bytes after the end of a file's last whole stream that begin no stream are no part of any, whatever
// they are (bytes of no page, the start of a page cut inside it, a copy of its last page): the
// streams before them are whole and play to their ends, streamed or from memory, and a file of
// the game's data is named once for them (it is used, no failure).
TEST_F(LoopbackStreams, AFileWithBytesAfterItsWholeStreamsPlaysThemAndNamesTheBytesOnce)
{
    const std::vector<uint8_t> whole = TwoLinkOgg();
    // The fixed seed makes the junk the same in each run, so a failure can be repeated.
    std::mt19937 random(0x0B1E);
    const auto junk = [&random](size_t count) {
        std::vector<uint8_t> bytes(count);
        for (uint8_t &b : bytes)
            b = uint8_t(random() & 0xFF);
        return bytes;
    };
    // Random bytes behind a genuine page mark. At a length of 4 there is nothing but the mark; at
    // 27 there is a full header whose fields make no sense.
    const auto pageStart = [&junk](size_t count) {
        std::vector<uint8_t> bytes = junk(count);
        std::memcpy(bytes.data(), "OggS", 4);
        return bytes;
    };
    // The file's last page: the one whose header's lacing adds up to the bytes after it.
    std::vector<uint8_t> lastPage;
    // Searches backwards from the last place where a 27-byte page header would fit. The mark alone
    // proves nothing, since sound data may contain the same four bytes, so a candidate counts only
    // if its computed length ends exactly at the end of the file.
    for (size_t at = whole.size() - 27; at > 0 && lastPage.empty(); --at) {
        if (std::memcmp(&whole[at], "OggS", 4) != 0)
            continue;
        // Byte 26 holds the number of lacing values, and their sum is the size of the page's data.
        // Two values of 255 and 10 give 27 + 2 + 265 = 294 bytes.
        size_t length = 27 + whole[at + 26];
        for (size_t i = 0; i < whole[at + 26] && at + 27 + i < whole.size(); ++i)
            length += whole[at + 27 + i];
        if (at + length == whole.size())
            lastPage.assign(whole.begin() + ptrdiff_t(at), whole.end());
    }
    ASSERT_FALSE(lastPage.empty());
    // Bit 0x04 of the header type marks the last page of a stream. With it, the copy appended
    // below is a page of a stream that has already ended.
    ASSERT_NE(lastPage[5] & 0x04, 0) << "it ends its stream";
    const struct {
        const char *file;
        std::vector<uint8_t> extra;
    } cases[] = {
        {"One.ogg", junk(1)},
        {"SixtyFour.ogg", junk(64)},
        // More than the two longest pages.
        {"Long.ogg", junk(300000)},
        {"PageMark.ogg", pageStart(4)},
        {"PageHeader.ogg", pageStart(27)},
        {"LastPageAgain.ogg", lastPage},
        // The start of the file's first page, cut inside it.
        {"CutPage.ogg", std::vector<uint8_t>(whole.begin(), whole.begin() + 40)},
    };
    OsWatchDataFolder(m_scratch.path());
    ::testing::internal::CaptureStderr();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<uint8_t> bytes = whole;
        bytes.insert(bytes.end(), c.extra.begin(), c.extra.end());
        std::ofstream(m_scratch / c.file, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        struct Way {
            const char *what;
            Sound *sound;
        };
        // Both sounds are opened before the first pass of the loop, and only the streamed one has
        // a file name that could appear in a message.
        for (const Way &way : {Way{"streamed", OpenStream((m_scratch / c.file).string())},
                               Way{"from memory", FromMemory(bytes, MODE_OPENMEMORY | MODE_2D)}}) {
            SCOPED_TRACE(way.what);
            ASSERT_NE(way.sound, nullptr);
            m_system->update();
            ASSERT_EQ(StateOf(way.sound), OPENSTATE_READY);
            int count = 0;
            ASSERT_EQ(way.sound->getNumSubSounds(&count), OK);
            ASSERT_EQ(count, 2);
            Sound *second = nullptr;
            ASSERT_EQ(way.sound->getSubSound(1, &second), OK);
            unsigned ms = 0;
            second->getLength(&ms);
            EXPECT_EQ(ms, 1000u);
            Channel *channel = nullptr;
            ASSERT_EQ(m_system->playSound(CHANNEL_FREE, second, false, &channel), OK);
            // The second link's 660 Hz from its first quarter second to its last.
            ToneLevel(kRate / 4, 660);
            EXPECT_GT(ToneLevel(kRate / 2, 660), 0.1);
            // Together with the two calls above this makes 42052 frames of the link's 44100. The
            // channel must still be playing there, which shows the stray bytes did not cost the
            // stream its ending.
            ToneLevel(kRate / 4 - 2048, 660);
            m_system->update();
            bool busy = false;
            channel->isPlaying(&busy);
            EXPECT_TRUE(busy) << "the link ended early";
            channel->stop();
            way.sound->release();
        }
    }
    const std::string told = ::testing::internal::GetCapturedStderr();
    OsWatchDataFolder({});
    for (const auto &c : cases) {
        const std::string path = (m_scratch / c.file).string();
        EXPECT_EQ(testing_support::CountOccurrences(told, path), 1) << told;
        // The message says byte or bytes to suit the count, so the file with a single extra byte
        // needs wording of its own.
        const std::string what = c.extra.size() == 1 ? " byte that is no part of its stream follows its end\n"
                                                     : " bytes that are no part of its stream follow its end\n";
        EXPECT_EQ(testing_support::CountOccurrences(told, "brontavax: using the file " + path + ": " +
                                                              std::to_string(c.extra.size()) + what),
                  1)
            << told;
    }
}

// A wave file in memory (as a wave dictionary holds one) with bytes after its data plays its data
// whole: half a second of 440 Hz.
TEST_F(LoopbackSystem, AWaveWithBytesAfterItsDataPlaysItsDataFromMemory)
{
    // The extra bytes go from a single one to several thousand. Taking them for samples would make
    // the sound longer than the 500 ms checked below.
    for (const size_t extra : {size_t(1), size_t(64), size_t(5000)}) {
        SCOPED_TRACE(extra);
        std::vector<uint8_t> bytes = EncodeWave(MakeTone(440, kWaveRate / 2, 1, kWaveRate), 1, kWaveRate);
        bytes.insert(bytes.end(), extra, uint8_t('x'));
        Sound *const sound = FromMemory(bytes, MODE_OPENMEMORY | MODE_2D);
        ASSERT_NE(sound, nullptr);
        unsigned ms = 0;
        sound->getLength(&ms);
        EXPECT_EQ(ms, 500u);
        Channel *channel = nullptr;
        ASSERT_EQ(m_system->playSound(CHANNEL_FREE, sound, false, &channel), OK);
        EXPECT_GT(ToneLevel(kRate / 4, 440), 0.1);
        channel->stop();
        sound->release();
    }
}

TEST_F(LoopbackStreams, ASubSoundPlaysItsLinkAloneAndEnds)
{
    Sound *const stream = OpenStream((m_scratch / "Line.ogg").string());
    Sound *first = nullptr;
    ASSERT_EQ(stream->getSubSound(0, &first), OK);
    Channel *channel = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, first, false, &channel), OK);
    // With the settling frames this takes 13073 of the link's 22050 frames, so all of it is heard
    // while the link still plays.
    const Levels playing = Render(kRate / 4);
    EXPECT_GT(playing.Both(), 0.05);
    EXPECT_NEAR(playing.left, playing.right, 1e-3);  // a 2-D stream sits in the middle
    Render(kRate / 2);                               // past the half second of the first link
    m_system->update();
    bool busy = true;
    channel->isPlaying(&busy);
    EXPECT_FALSE(busy);
    // Silence here also shows that the stream did not run on into the second link.
    EXPECT_EQ(Render(2048).Both(), 0.0);
}

TEST_F(LoopbackStreams, AStereoLinkAfterAMonoLinkPlaysToItsEndStreamedAndFromMemory)
{
    // Links of their own channels and rate: a mono one, then half a second of stereo at 44.1 kHz.
    std::vector<uint8_t> bytes = EncodeOggVorbis(MakeTone(440, 11025, 1, kWaveRate), 1, kWaveRate, 0.4f, 1);
    // This link differs from the first in both channels and rate: 22050 frames at 44100 a second
    // are half a second. Read at the first link's rate, its tone would not come out at 660 Hz.
    const std::vector<uint8_t> stereo = EncodeOggVorbis(MakeTone(660, 22050, 2, kRate), 2, kRate, 0.4f, 2);
    bytes.insert(bytes.end(), stereo.begin(), stereo.end());
    std::ofstream(m_scratch / "Mixed.ogg", std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    struct Case {
        const char *what;
        Sound *sound;
    };
    for (const Case &c : {Case{"streamed", OpenStream((m_scratch / "Mixed.ogg").string())},
                          Case{"from memory", FromMemory(bytes, MODE_OPENMEMORY | MODE_2D)}}) {
        ASSERT_NE(c.sound, nullptr) << c.what;
        Sound *second = nullptr;
        ASSERT_EQ(c.sound->getSubSound(1, &second), OK) << c.what;
        Channel *channel = nullptr;
        ASSERT_EQ(m_system->playSound(CHANNEL_FREE, second, false, &channel), OK) << c.what;
        ToneLevel(kRate / 4, 660);
        // Ends at 19845 frames, a little before the link's 22050 are over.
        EXPECT_GT(ToneLevel(kRate / 5, 660), 0.1) << c.what;  // from a quarter second on
        channel->stop();
    }
}

TEST_F(LoopbackStreams, ALoopingStreamKeepsPlayingPastItsEnd)
{
    Sound *const stream = OpenStream((m_scratch / "Line.ogg").string());
    // Looping is switched on after the open, before the stream is played.
    stream->setMode(MODE_LOOP_NORMAL);
    Channel *channel = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, stream, false, &channel), OK);
    // Each round takes 2048 settling frames as well, so the four come to 96392 frames, almost 2.2
    // seconds.
    for (int i = 0; i < 4; ++i) {  // two seconds: past the file's one and a half
        Render(kRate / 2);
        m_system->update();
    }
    bool busy = false;
    channel->isPlaying(&busy);
    EXPECT_TRUE(busy);
    EXPECT_GT(Render(4096).Both(), 0.05);
}

TEST_F(LoopbackStreams, PathsInTheGameFormFindTheFileWhateverItsCase)
{
    // The file on disk is Line.ogg, so on a file system that tells upper from lower case the name
    // has to be matched without regard to it.
    const std::string path = (m_scratch / "line.OGG").string();
    Sound *const stream = OpenStream(path);
    EXPECT_EQ(StateOf(stream), OPENSTATE_READY);
}

TEST_F(LoopbackStreams, ReleasingASoundStopsItsChannels)
{
    Sound *const stream = OpenStream((m_scratch / "Line.ogg").string());
    Sound *second = nullptr;
    stream->getSubSound(1, &second);
    Channel *channel = nullptr;
    m_system->playSound(CHANNEL_FREE, second, false, &channel);
    // The channel plays a sub-sound, but releasing the stream it came from ends it. The
    // sub-sound's pointer must not be used from here on.
    stream->release();
    bool busy = true;
    channel->isPlaying(&busy);
    EXPECT_FALSE(busy);
    EXPECT_EQ(Render(2048).Both(), 0.0);
}

TEST(SoundOutputs, WithoutADeviceTheSystemRunsSilentAndStillPlays)
{
    // Neither output needs sound hardware: the same calls must succeed, and the channel must count
    // as playing, so the game need not care whether anything is heard.
    for (const Output output : {Output::NoSound, Output::Auto}) {
        CreateOptions options;
        options.output = output;
        SetCreateOptions(options);
        System *system = nullptr;
        ASSERT_EQ(System_Create(&system), OK);
        ASSERT_EQ(system->init(32, INIT_3D_RIGHTHANDED, nullptr), OK);
        const std::vector<uint8_t> wave = EncodeWave(MakeTone(440, 22050, 1, kWaveRate), 1, kWaveRate);
        CreateSoundExInfo info{kCreateSoundExInfoSize, uint32_t(wave.size())};
        Sound *sound = nullptr;
        ASSERT_EQ(system->createSound(reinterpret_cast<const char *>(wave.data()), 0x850, &info, &sound), OK);
        Channel *channel = nullptr;
        ASSERT_EQ(system->playSound(CHANNEL_FREE, sound, false, &channel), OK);
        bool playing = false;
        channel->isPlaying(&playing);
        EXPECT_TRUE(playing);
        EXPECT_EQ(system->update(), OK);
        EXPECT_EQ(system->release(), OK);
    }
    // These tests do without the fixture, so they have to put the global options back themselves.
    SetCreateOptions(CreateOptions{});
}

TEST(SoundOutputs, CallsBeforeInitAreRefused)
{
    System *system = nullptr;
    ASSERT_EQ(System_Create(&system), OK);
    // Not null on purpose, to show that a refused call clears it even before init.
    Sound *sound = reinterpret_cast<Sound *>(1);
    EXPECT_EQ(system->createStream("x.ogg", 0x02010048, nullptr, &sound), ERR_UNINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(system->update(), ERR_UNINITIALIZED);
    // A pool of no channels is refused.
    EXPECT_EQ(system->init(0, 0, nullptr), ERR_INVALID_PARAM);
    system->release();
}

TEST(SoundCallLog, RecordsEachCallWithItsTargetNumbersAndResult)
{
    CreateOptions options;
    options.output = Output::Loopback;
    options.callLog = true;
    SetCreateOptions(options);
    System *system = nullptr;
    System_Create(&system);
    system->init(4, INIT_3D_RIGHTHANDED, nullptr);
    ChannelGroup *group = nullptr;
    system->createChannelGroup("SPEAK", &group);
    group->setVolume(0.25f);
    // The log also holds the calls that set up the system and the group, so only those of the one
    // name are picked out.
    const std::vector<SoundCall> calls = system->GetCallLog().Named("ChannelGroup::setVolume");
    ASSERT_EQ(calls.size(), 1u);
    // The text gives the call, its target with the group's own name, then the numbers, and last
    // the result, where OK is written as 0.
    EXPECT_EQ(calls[0].ToString(), "ChannelGroup::setVolume(group SPEAK; 0.25) = 0");
    system->release();
    SetCreateOptions(CreateOptions{});
}

// A system nobody asked to record its calls keeps none: a game updates its listener every tick
// for hours, and a record of that would grow without end.
TEST(SoundCallLog, IsOffUnlessAskedFor)
{
    // The call log is left at its default here; setting it would defeat the test.
    CreateOptions options;
    options.output = Output::Loopback;
    SetCreateOptions(options);
    System *system = nullptr;
    ASSERT_EQ(System_Create(&system), OK);
    ASSERT_EQ(system->init(4, INIT_3D_RIGHTHANDED, nullptr), OK);
    ChannelGroup *group = nullptr;
    system->createChannelGroup("SPEAK", &group);
    // Three hundred calls in all, and none of them may be kept.
    for (int i = 0; i < 100; ++i) {
        group->setVolume(0.25f);
        system->set3DListenerAttributes(0, nullptr, nullptr, nullptr, nullptr);
        system->update();
    }
    EXPECT_FALSE(system->GetCallLog().IsEnabled());
    EXPECT_TRUE(system->GetCallLog().Calls().empty());
    system->release();
    SetCreateOptions(CreateOptions{});
}

}  // namespace
