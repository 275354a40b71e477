// Play handles and audio objects: stale handles, the thresholds of volume and frequency, the
// variant order of each choice mode and the play instances per owner.
#include "audio_fixture.h"

#include "engine/core/random.h"

namespace audio_test {
namespace {

// Drives the play handle and the audio object over the loopback output, and judges them by the
// call log, the channels' own state and the instance kept for each owner. Five looping waves are
// loaded first, so a started sound stays on until something stops it. Plays reads back the wave
// name each play chose, which is how the choice modes are checked. Tests that count or order calls
// clear the log just before the step they look at.
class AudioObjectTest : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        for (const char *name : {"wave0", "wave1", "wave2", "wave3", "wave4"})
            AddWave(name, true);
    }

    // The wave names the object's plays start, in order.
    std::vector<std::string> Plays(CAudioObject *object, int count, uint32_t owner = 1)
    {
        std::vector<std::string> waves;
        for (int i = 0; i < count; ++i) {
            // A new play for the same owner replaces its sound, so the name is read back after
            // each one. The name is recorded even when no such wave is loaded, which lets tests
            // use made-up names.
            object->Play(owner, nullptr);
            waves.push_back(object->GetInstance(owner)->m_currentWave);
        }
        return waves;
    }
};

TEST_F(AudioObjectTest, AStaleHandleNeitherStopsNorMovesTheSoundNowOnItsChannel)
{
    snd::System *const system = System();
    CAudioChannel stale;
    m_audio->PlaySoundByIndex(0, stale);
    snd::Channel *const channel = stale.GetChannel();
    channel->stop();  // the channel is free again and the next play takes it
    CAudioChannel other;
    m_audio->PlaySoundByIndex(1, other);
    // The premise of the test: both handles now point at one channel, so a call wrongly passed on
    // by the stale one would hit the other's sound.
    ASSERT_EQ(other.GetChannel(), channel);
    system->GetCallLog().Clear();
    const RwV3d somewhere{5, 5, 5};
    stale.Set3DPosition(&somewhere);
    stale.SetVolume(0.1f);
    stale.Stop();
    EXPECT_FALSE(stale.IsPlaying());
    EXPECT_EQ(stale.GetChannel(), nullptr);  // forgotten
    EXPECT_EQ(system->GetCallLog().Count("Channel::stop"), 0u);
    EXPECT_EQ(system->GetCallLog().Count("Channel::set3DAttributes"), 0u);
    EXPECT_EQ(system->GetCallLog().Count("Channel::setVolume"), 0u);
    EXPECT_TRUE(other.IsPlaying());
}

TEST_F(AudioObjectTest, AHandleOfAnEarlierSoundSystemIsForgotten)
{
    CAudioChannel handle;
    m_audio->PlaySoundByIndex(0, handle);
    // Shutdown and Init replace the sound system, so the handle must notice that its channel
    // belongs to the earlier one before using it.
    m_audio->Shutdown();
    m_audio->Init();
    EXPECT_FALSE(handle.IsPlaying());
    EXPECT_EQ(handle.GetChannel(), nullptr);
}

TEST_F(AudioObjectTest, VolumeAndFrequencyAreSentOnlyWhenTheyChangeByMoreThanTheThreshold)
{
    CAudioChannel handle;
    m_audio->PlaySoundByIndex(0, handle);
    Log().Clear();
    // Full volume is what the channel already has, and 0.996 is 0.004 away from it, so neither is
    // sent; 0.5 is. Likewise scale 1 changes nothing and scale 2 sends 2 x 22050 = 44100 Hz.
    handle.SetVolume(1.0f);
    handle.SetVolume(0.996f);
    handle.SetVolume(0.5f);
    handle.SetFrequencyScale(1.0f);
    handle.SetFrequencyScale(2.0f);
    EXPECT_EQ(Log().Count("Channel::setVolume"), 1u);
    const std::vector<snd::SoundCall> frequencies = Log().Named("Channel::setFrequency");
    ASSERT_EQ(frequencies.size(), 1u);
    EXPECT_EQ(frequencies[0].values[0], 44100.0);
}

TEST_F(AudioObjectTest, HeadRelativeSetsTheModeThenPositionAndVelocityApart)
{
    CAudioChannel handle;
    m_audio->PlaySoundByIndex(0, handle);
    Log().Clear();
    handle.SetHeadRelative();
    const std::vector<snd::SoundCall> calls = Changes();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].ToString(), "Channel::setMode(" + calls[0].target + "; 262144) = 0");
    EXPECT_EQ(calls[1].text, "position");
    EXPECT_EQ(calls[2].text, "velocity");
}

TEST_F(AudioObjectTest, DestroyingAHandleStopsItsLiveChannel)
{
    // The raw channel outlives the handle's scope and is asked afterwards. Its wave loops, so it
    // can't have ended by itself.
    snd::Channel *channel = nullptr;
    {
        CAudioChannel handle;
        m_audio->PlaySoundByIndex(0, handle);
        channel = handle.GetChannel();
    }
    bool playing = true;
    channel->isPlaying(&playing);
    EXPECT_FALSE(playing);
}

TEST_F(AudioObjectTest, ModeZeroPlaysThePresentVariantsInOrderAndStartsAgain)
{
    CAudioObject *const all = MakeObject("all", {"wave0", "wave1", "wave2", "wave3", "wave4"}, 0);
    // Five variants and seven plays: the sixth and seventh wrap round to wave0 and wave1.
    EXPECT_EQ(Plays(all, 7), (std::vector<std::string>{"wave0", "wave1", "wave2", "wave3", "wave4", "wave0", "wave1"}));
    // The empty name and the one-letter name are skipped, which leaves three variants; the fourth
    // play starts again at wave0.
    CAudioObject *const gaps = MakeObject("gaps", {"wave0", "", "wave2", "x", "wave4"}, 0);
    EXPECT_EQ(gaps->GetVariantCount(), 3);
    EXPECT_EQ(Plays(gaps, 4), (std::vector<std::string>{"wave0", "wave2", "wave4", "wave0"}));
}

TEST_F(AudioObjectTest, NamesOfOneOrTwoCharactersCountAsAbsent)
{
    // Three characters are the shortest name that counts. No wave called abc is loaded, but the
    // chosen name is recorded all the same.
    CAudioObject *const object = MakeObject("short", {"ab", "a", "abc"}, 0);
    EXPECT_EQ(object->GetVariantCount(), 1);
    EXPECT_EQ(Plays(object, 2), (std::vector<std::string>{"abc", "abc"}));
}

TEST_F(AudioObjectTest, ModeOneWithTwoVariantsAlternatesInOrder)
{
    CAudioObject *const object = MakeObject("two", {"wave0", "wave1"}, 1);
    EXPECT_EQ(Plays(object, 4), (std::vector<std::string>{"wave0", "wave1", "wave0", "wave1"}));
}

TEST_F(AudioObjectTest, RandomChoiceNeverRepeatsThePreviousVariant)
{
    rwRandomNextRestart();
    for (const uint32_t mode : {1u, 2u}) {
        CAudioObject *const object = MakeObject("three", {"wave0", "wave1", "wave2"}, mode);
        const std::vector<std::string> waves = Plays(object, 60);
        for (size_t i = 1; i < waves.size(); ++i)
            ASSERT_NE(waves[i], waves[i - 1]) << "mode " << mode << ", play " << i;
        // An even spread over 60 plays would be about 20 each; more than 5 merely shows that no
        // variant is left out.
        for (const char *name : {"wave0", "wave1", "wave2"})
            EXPECT_GT(std::count(waves.begin(), waves.end(), name), 5) << name;
    }
}

TEST_F(AudioObjectTest, RandomChoiceWithASingleVariantStillPlaysIt)
{
    CAudioObject *const object = MakeObject("single", {"wave3"}, 2);
    // The rule against repeats can't be kept with one variant, and the choice must still end with
    // that variant.
    EXPECT_EQ(Plays(object, 3), (std::vector<std::string>{"wave3", "wave3", "wave3"}));
}

TEST_F(AudioObjectTest, AnOwnerThatNeverPlayedCountsAsPlaying)
{
    CAudioObject *const object = MakeObject("door", {"wave0"});
    // True here doesn't mean that a sound is heard: an owner without an instance also gets true,
    // so callers can't use it to learn whether a play was ever made.
    EXPECT_TRUE(object->IsPlaying(42));
    EXPECT_TRUE(object->IsPlaying(0));
}

TEST_F(AudioObjectTest, EachOwnerHasItsOwnChannelAndStoppingOneLeavesTheOther)
{
    CAudioObject *const object = MakeObject("door", {"wave0"});
    const RwV3d position{1, 0, 0};
    object->Play(1, &position);
    object->Play(2, nullptr);
    EXPECT_NE(object->GetInstance(1)->m_channel.GetChannel(), object->GetInstance(2)->m_channel.GetChannel());
    object->Stop(1);
    EXPECT_EQ(object->GetInstance(1), nullptr);
    EXPECT_TRUE(object->IsPlaying(2));
    int playing = 0;
    System()->getChannelsPlaying(&playing);
    EXPECT_EQ(playing, 1);
}

TEST_F(AudioObjectTest, PlayingAgainForAnOwnerStopsItsFirstSound)
{
    CAudioObject *const object = MakeObject("door", {"wave0"});
    object->Play(1, nullptr);
    snd::Channel *const first = object->GetInstance(1)->m_channel.GetChannel();
    Log().Clear();
    object->Play(1, nullptr);
    const std::vector<snd::SoundCall> calls = Changes();
    ASSERT_GE(calls.size(), 2u);
    // The old sound is stopped before the new one starts. In the other order the new sound would
    // need a second channel.
    EXPECT_EQ(calls[0].name, "Channel::stop");
    EXPECT_EQ(calls[0].target, "channel 0");
    EXPECT_EQ(calls[1].name, "System::playSound");
    EXPECT_EQ(object->GetInstance(1)->m_channel.GetChannel(), first);  // the freed channel is taken again
    EXPECT_EQ(object->GetInstanceCount(), 1u);
}

TEST_F(AudioObjectTest, APositionPlaysWorldRelativeAndNoneHeadRelative)
{
    CAudioObject *const object = MakeObject("door", {"wave0"});
    const RwV3d position{3, 4, 5};
    object->Play(1, &position);
    std::vector<snd::SoundCall> modes = Log().Named("Channel::setMode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].values[0], double(snd::MODE_3D_WORLDRELATIVE));
    EXPECT_EQ(Log().Named("Channel::set3DAttributes")[0].values, (std::vector<double>{3, 4, 5}));
    Log().Clear();
    object->Play(2, nullptr);
    modes = Log().Named("Channel::setMode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].values[0], double(snd::MODE_3D_HEADRELATIVE));
}

TEST_F(AudioObjectTest, WhileAudioIsDisabledVolumeChangesSendZero)
{
    CAudioObject *const object = MakeObject("door", {"wave0"});
    object->Play(1, nullptr);
    // This makes 0.5 the volume last sent, so the zero below is a change large enough to go out.
    object->SetVolume(1, 0.5f);
    m_system->SetEnabled(false);
    Log().Clear();
    object->SetVolume(1, 0.7f);
    const std::vector<snd::SoundCall> volumes = Log().Named("Channel::setVolume");
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_EQ(volumes[0].values[0], 0.0);
    EXPECT_EQ(object->GetInstance(1)->m_volume, 0.7f);
}

TEST_F(AudioObjectTest, AnUnknownWaveKeepsTheInstanceSilentAndPlayStillSucceeds)
{
    CAudioObject *const object = MakeObject("ghost", {"nowhere"});
    // Success means that the play was accepted, not that a channel was started.
    EXPECT_TRUE(object->Play(1, nullptr));
    ASSERT_NE(object->GetInstance(1), nullptr);
    EXPECT_EQ(object->GetInstance(1)->m_currentWave, "nowhere");
    EXPECT_EQ(Log().Count("System::playSound"), 0u);
}

TEST_F(AudioObjectTest, EachUpdateRemovesOneEndedInstance)
{
    // 441 frames at 22050 Hz last 20 ms, far less than the 8192 frames rendered below, so the
    // three sounds have ended by then.
    const int shortWave = AddWave("blip", false, 441);
    ASSERT_GE(shortWave, 0);
    CAudioObject *const object = MakeObject("blip", {"blip"});
    object->Play(1, nullptr);
    object->Play(2, nullptr);
    object->Play(3, nullptr);
    std::vector<float> out(8192 * 2);
    System()->RenderLoopback(out.data(), 8192);
    System()->update();
    // One call takes away one ended instance, owner 1's first, so three instances need three
    // calls.
    object->Update();
    EXPECT_EQ(object->GetInstanceCount(), 2u);
    EXPECT_EQ(object->GetInstance(1), nullptr);
    object->Update();
    object->Update();
    EXPECT_EQ(object->GetInstanceCount(), 0u);
}

TEST_F(AudioObjectTest, SoundDisabledByConfigurationRefusesToPlay)
{
    CAudioObject *const object = MakeObject("door", {"wave0"});
    // Turned off after the object was made, which shows that the flag is read when Play is called.
    CRuntimeConfiguration::GetInstance()->SetSoundEnabled(false);
    EXPECT_FALSE(object->Play(1, nullptr));
    CRuntimeConfiguration::GetInstance()->SetSoundEnabled(true);
}

}  // namespace
}  // namespace audio_test
