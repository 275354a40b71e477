// User streams: sound the caller decodes itself (a clip's tracks) written into a stream as it
// comes, mixed in order, waiting for more when it runs out, and ending once told no more comes.
#include "host/sound/sound_encoder.h"
#include "host/sound/sound_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace snd;

constexpr int kMixRate = 44100;
constexpr int kStreamRate = 22050;

class UserStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        CreateOptions options;
        options.output = Output::Loopback;
        options.sampleRate = kMixRate;
        SetCreateOptions(options);
        ASSERT_EQ(System_Create(&m_system), OK);
        ASSERT_EQ(m_system->init(8, INIT_NORMAL, nullptr), OK);
    }
    void TearDown() override
    {
        m_system->release();
        SetCreateOptions(CreateOptions{});
    }

    Result Create(int channels, int rate, Sound **sound, Mode mode = MODE_2D | MODE_SOFTWARE)
    {
        CreateSoundExInfo info;
        info.cbsize = kCreateSoundExInfoSize;
        info.numchannels = channels;
        info.defaultfrequency = rate;
        return m_system->createStream(nullptr, MODE_OPENUSER | mode, &info, sound);
    }

    // RMS over both sides of `frames` rendered frames.
    double Render(int frames)
    {
        std::vector<float> out(size_t(frames) * 2);
        EXPECT_EQ(m_system->RenderLoopback(out.data(), frames), OK);
        double sum = 0;
        for (float v : out)
            sum += double(v) * v;
        return std::sqrt(sum / double(out.size()));
    }

    System *m_system = nullptr;
};

TEST_F(UserStream, PlaysWhatIsWrittenWaitsWhenDryAndEndsAfterTheLastSample)
{
    Sound *sound = nullptr;
    ASSERT_EQ(Create(2, kStreamRate, &sound), OK);
    ASSERT_NE(sound, nullptr);
    Channel *channel = nullptr;
    ASSERT_EQ(m_system->playSound(CHANNEL_FREE, sound, false, &channel), OK);
    ASSERT_NE(channel, nullptr);
    // Nothing written yet: silent, and still playing (it waits for samples).
    EXPECT_LT(Render(4410), 1e-4);
    bool playing = false;
    ASSERT_EQ(m_system->update(), OK);
    ASSERT_EQ(channel->isPlaying(&playing), OK);
    EXPECT_TRUE(playing);

    // A tenth of a second of tone, half amplitude: about 0.35 RMS while it plays.
    const std::vector<int16_t> tone = MakeTone(330, kStreamRate / 10, 2, kStreamRate, 0.5);
    ASSERT_EQ(sound->writeData(tone.data(), unsigned(tone.size() / 2)), OK);
    unsigned waiting = 0;
    ASSERT_EQ(sound->getWaitingFrames(&waiting), OK);
    EXPECT_EQ(waiting, unsigned(kStreamRate / 10));
    EXPECT_GT(Render(kMixRate / 20), 0.2);
    // Run dry: silence, but the channel is kept for more.
    Render(kMixRate / 10);
    EXPECT_LT(Render(kMixRate / 20), 1e-3);
    ASSERT_EQ(m_system->update(), OK);
    ASSERT_EQ(channel->isPlaying(&playing), OK);
    EXPECT_TRUE(playing);
    // More comes, and the channel plays again.
    ASSERT_EQ(sound->writeData(tone.data(), unsigned(tone.size() / 2)), OK);
    EXPECT_GT(Render(kMixRate / 20), 0.2);

    // The last piece, shorter than a buffer's least, still plays once the data has ended.
    ASSERT_EQ(sound->writeData(tone.data(), 100), OK);
    ASSERT_EQ(sound->endData(), OK);
    Render(kMixRate / 5);
    ASSERT_EQ(m_system->update(), OK);
    ASSERT_EQ(channel->isPlaying(&playing), OK);
    EXPECT_FALSE(playing);
    ASSERT_EQ(sound->getWaitingFrames(&waiting), OK);
    EXPECT_EQ(waiting, 0u);
    // Nothing is taken after the end.
    EXPECT_EQ(sound->writeData(tone.data(), 10), ERR_INVALID_PARAM);
    EXPECT_EQ(sound->release(), OK);
}

TEST_F(UserStream, BadLayoutsAndOtherSoundsAreRefused)
{
    Sound *sound = reinterpret_cast<Sound *>(1);
    const struct {
        int channels, rate;
        Mode mode;
    } bad[] = {
        {0, kStreamRate, MODE_2D}, {3, kStreamRate, MODE_2D}, {2, 7999, MODE_2D},
        {2, 48001, MODE_2D},       {2, kStreamRate, MODE_3D},  // only a mono stream can be placed in 3-D
    };
    for (const auto &c : bad) {
        EXPECT_EQ(Create(c.channels, c.rate, &sound, c.mode), ERR_INVALID_PARAM) << c.channels << " " << c.rate;
        EXPECT_EQ(sound, nullptr);
    }
    // Without the extra information there is no layout.
    EXPECT_EQ(m_system->createStream(nullptr, MODE_OPENUSER | MODE_2D, nullptr, &sound), ERR_INVALID_PARAM);
    ASSERT_EQ(Create(1, kStreamRate, &sound, MODE_3D), OK);
    // A null pointer with frames, and more than the stream holds unplayed, are refused whole.
    EXPECT_EQ(sound->writeData(nullptr, 4), ERR_INVALID_PARAM);
    std::vector<int16_t> lots(size_t(kStreamRate) * kMaxUserStreamSeconds + 1);
    EXPECT_EQ(sound->writeData(lots.data(), unsigned(lots.size())), ERR_MEMORY);
    unsigned waiting = 1;
    ASSERT_EQ(sound->getWaitingFrames(&waiting), OK);
    EXPECT_EQ(waiting, 0u);
    sound->release();

    // A memory sound takes no written samples.
    const std::vector<uint8_t> wave = EncodeWave(MakeTone(440, 1000, 1, kStreamRate), 1, kStreamRate);
    CreateSoundExInfo info;
    info.cbsize = kCreateSoundExInfoSize;
    info.length = uint32_t(wave.size());
    ASSERT_EQ(m_system->createSound(reinterpret_cast<const char *>(wave.data()), MODE_OPENMEMORY | MODE_2D, &info,
                                    &sound),
              OK);
    const int16_t sample = 0;
    EXPECT_EQ(sound->writeData(&sample, 1), ERR_INVALID_PARAM);
    EXPECT_EQ(sound->endData(), ERR_INVALID_PARAM);
    sound->release();
}

}  // namespace
