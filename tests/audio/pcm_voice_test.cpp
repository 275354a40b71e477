// Voices for sound the game decodes itself (a clip's tracks): what is written plays in the mix
// beside the three groups, and an ended voice plays out what it holds before the tick frees it.
#include "audio_fixture.h"

namespace audio_test {
namespace {

using PcmVoiceTest = AudioFixture;

double MixLevel(snd::System *system, int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_EQ(system->RenderLoopback(out.data(), frames), snd::OK);
    double sum = 0;
    for (float v : out)
        sum += double(v) * v;
    return std::sqrt(sum / double(out.size()));
}

TEST_F(PcmVoiceTest, WrittenSamplesPlayOutsideTheGroupsAndAnEndedVoiceGoesOnceHeard)
{
    ASSERT_NE(System(), nullptr);
    const uint32_t voice = m_audio->OpenPcmVoice(2, kWaveRate);
    ASSERT_NE(voice, 0u);
    EXPECT_EQ(m_audio->GetPcmVoiceCount(), 1);
    // The three groups silent: the voice is heard all the same (its volume comes with it).
    m_audio->SetSoundGroupVolume(0);
    m_audio->SetSpeakGroupVolume(0);
    m_audio->SetMusicGroupVolume(0);
    const std::vector<int16_t> tone = snd::MakeTone(330, kWaveRate / 5, 2, kWaveRate, 0.5);
    ASSERT_TRUE(m_audio->WritePcmVoice(voice, tone.data(), tone.size() / 2));
    Tick();
    EXPECT_GT(MixLevel(System(), 4410), 0.2);
    EXPECT_TRUE(m_audio->IsPcmVoicePlaying(voice));

    // Ended: nothing more is taken, what is left plays, then the tick frees it.
    m_audio->EndPcmVoice(voice);
    EXPECT_FALSE(m_audio->WritePcmVoice(voice, tone.data(), 10));
    Tick();
    EXPECT_EQ(m_audio->GetPcmVoiceCount(), 1);
    EXPECT_GT(MixLevel(System(), 2205), 0.2);
    MixLevel(System(), 8820);
    Tick();
    EXPECT_EQ(m_audio->GetPcmVoiceCount(), 0);
    EXPECT_FALSE(m_audio->IsPcmVoicePlaying(voice));
    EXPECT_LT(MixLevel(System(), 2205), 1e-3);
}

TEST_F(PcmVoiceTest, UnknownVoicesAndBadLayoutsTakeNothing)
{
    ASSERT_NE(System(), nullptr);
    const int16_t sample[2] = {1, 2};
    EXPECT_FALSE(m_audio->WritePcmVoice(0, sample, 1));
    EXPECT_FALSE(m_audio->WritePcmVoice(12345, sample, 1));
    EXPECT_EQ(m_audio->OpenPcmVoice(3, kWaveRate), 0u);
    EXPECT_EQ(m_audio->OpenPcmVoice(2, 100), 0u);
    EXPECT_EQ(m_audio->GetPcmVoiceCount(), 0);
    // Stopping frees at once; shutting down frees what is left.
    const uint32_t a = m_audio->OpenPcmVoice(1, kWaveRate), b = m_audio->OpenPcmVoice(2, kWaveRate);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, a);
    m_audio->StopPcmVoice(a);
    EXPECT_EQ(m_audio->GetPcmVoiceCount(), 1);
    m_audio->Shutdown();
    EXPECT_EQ(m_audio->GetPcmVoiceCount(), 0);
    EXPECT_EQ(m_audio->OpenPcmVoice(2, kWaveRate), 0u);
}

}  // namespace
}  // namespace audio_test
