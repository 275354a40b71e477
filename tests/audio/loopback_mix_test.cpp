// The mix of a run without a sound device: 20 ms of the loopback output after every running and
// paused tick, kept for a WAV file.
#include "audio_fixture.h"

#include "audio/audio_channel.h"
#include "audio/loopback_mix.h"
#include "host/sound/sound_decoder.h"

namespace audio_test {
namespace {

// Each test creates the one CLoopbackMix, attaches it to the tick events and compares the frames
// it has gathered with the number of ticks raised. At 44100 Hz a tick is worth 882 frames (44100 /
// 50). A target file is named before attaching, and Finish then writes it and ends the rendering.
// Any restart of the output at another rate comes before the mix is created. TearDown removes the
// mix before the audio it renders from, even when a test stopped early.
class LoopbackMixTest : public AudioFixture {
protected:
    void TearDown() override
    {
        CLoopbackMix::DestroyInstance();
        AudioFixture::TearDown();
    }
    // A looped tone on the SOUND group.
    void PlayTone()
    {
        const int index = AddWave("Tone", true);
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_GE(index, 0);
        m_audio->PlaySoundByIndex(index, m_channel);
        ASSERT_TRUE(m_channel.IsPlaying());
    }
    // The output again at another rate.
    void RestartAt(int rate)
    {
        // The rate is fixed when the sound system is made, so the old one has to go before the
        // options are set.
        m_audio->Shutdown();
        snd::CreateOptions options;
        options.output = snd::Output::Loopback;
        options.sampleRate = rate;
        snd::SetCreateOptions(options);
        m_audio->Init();
        ASSERT_TRUE(m_audio->IsEnabled());
    }
    CAudioChannel m_channel;
};

TEST_F(LoopbackMixTest, EachRunningOrPausedTickRendersTwentyMilliseconds)
{
    CLoopbackMix *const mix = CLoopbackMix::Create();
    mix->Attach();
    PlayTone();
    Tick(4);
    PausedTickEvent.Raise();
    EXPECT_EQ(mix->GetSampleRate(), 44100);
    // Four running ticks and one paused tick count alike: 5 * 882 = 4410 frames.
    EXPECT_EQ(mix->GetFrames(), 5u * 882u);
    EXPECT_GT(mix->GetPeak(), 0.1f);
    mix->Detach();
    Tick(3);
    // Once detached, three more ticks add nothing, and the total so far can still be read.
    EXPECT_EQ(mix->GetFrames(), 5u * 882u);
}

// 11025 frames a second are 220.5 a tick: no half frame is lost over the ticks.
TEST_F(LoopbackMixTest, ARateThatDoesNotDivideIntoTicksLosesNoFrames)
{
    RestartAt(11025);
    CLoopbackMix *const mix = CLoopbackMix::Create();
    mix->Attach();
    // The frames are totals since attaching, after 1, 2, 4 and 50 ticks. The half frame left by
    // the first tick is carried over: 220, then 221 more make 441, and 50 ticks give exactly one
    // second, 11025.
    const struct {
        int ticks;
        uint64_t frames;
    } cases[] = {{1, 220}, {1, 441}, {2, 882}, {46, 11025}};
    for (const auto &c : cases) {
        Tick(c.ticks);
        EXPECT_EQ(mix->GetFrames(), c.frames);
    }
}

TEST_F(LoopbackMixTest, TheFileHoldsWhatTheTicksRendered)
{
    const std::filesystem::path file = m_scratch / "mix.wav";
    CLoopbackMix *const mix = CLoopbackMix::Create();
    mix->SetFile(file);
    mix->Attach();
    Tick(5);  // silence first
    PlayTone();
    Tick(10);
    std::string error;
    ASSERT_TRUE(mix->Finish(&error)) << error;
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    snd::PcmData pcm;
    ASSERT_EQ(snd::DecodeMemorySound(bytes.data(), bytes.size(), pcm), snd::OK);
    EXPECT_EQ(pcm.channels, 2);
    EXPECT_EQ(pcm.rate, 44100);
    ASSERT_EQ(pcm.Frames(), 15u * 882u);
    const auto loud = [](int16_t sample) { return std::abs(int(sample)) > 1000; };
    // Samples are interleaved, so the five silent ticks cover 5 * 882 * 2 = 8820 of them and the
    // tone starts right after.
    const auto middle = pcm.samples.begin() + 5 * 882 * 2;
    EXPECT_TRUE(std::none_of(pcm.samples.begin(), middle, loud));
    // A tone keeps crossing zero, so not every sample is loud. More than 4410 of the 17640
    // samples, a quarter, is enough to show that it is there.
    EXPECT_GT(std::count_if(middle, pcm.samples.end(), loud), 10 * 882 / 2);
    // Finishing stops the rendering.
    Tick(2);
    EXPECT_EQ(mix->GetFrames(), 15u * 882u);
}

TEST_F(LoopbackMixTest, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft)
{
    const std::filesystem::path file = m_scratch / "no-such-folder" / "mix.wav";
    CLoopbackMix *const mix = CLoopbackMix::Create();
    mix->SetFile(file);
    mix->Attach();
    Tick(2);
    std::string error;
    EXPECT_FALSE(mix->Finish(&error));
    EXPECT_FALSE(error.empty());
    // The missing folder must not be created on the way, which also rules out a partly written
    // file.
    EXPECT_FALSE(std::filesystem::exists(file.parent_path()));
}

class LoopbackMixDisabled : public LoopbackMixTest {
protected:
    LoopbackMixDisabled() { m_sound = m_music = m_speak = false; }
};

TEST_F(LoopbackMixDisabled, WithTheAudioSwitchedOffNothingIsRenderedAndTheFileIsEmpty)
{
    const std::filesystem::path file = m_scratch / "mix.wav";
    CLoopbackMix *const mix = CLoopbackMix::Create();
    mix->SetFile(file);
    mix->Attach();
    Tick(3);
    EXPECT_EQ(mix->GetFrames(), 0u);
    std::string error;
    // Having nothing to write is no failure: Finish succeeds and still leaves a file.
    ASSERT_TRUE(mix->Finish(&error)) << error;
    // 44 bytes are a plain PCM WAV header with no sample data after it.
    EXPECT_EQ(std::filesystem::file_size(file), 44u);
}

}  // namespace
}  // namespace audio_test
