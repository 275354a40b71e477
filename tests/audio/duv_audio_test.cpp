// The sound-system owner seen through the sound system's call log: the listener's first push,
// the ticks a spoken line takes, the speech slots, music, group volumes and the mute, and the
// wave table's limits.
#include "audio_fixture.h"

namespace audio_test {
namespace {

using DUVAudioTest = AudioFixture;

// Requests are made on the audio owner, ticks are raised, and the logged calls and channel states
// are then compared with what those ticks should have caused. Log counts add up over a test, so a
// check for one step relies on the counts before it or on a cleared log. Speech and music act on
// later ticks, and a line comes to its end once its samples have been rendered and a tick has
// followed. Group volumes and waves act at once, so most of those tests need no tick. A fixture
// with the three sound switches off repeats the main operations without a sound system.
TEST_F(DUVAudioTest, TheListenerIsFirstPushedOnTheEleventhTickAndThenOnEveryTick)
{
    std::vector<size_t> pushesAfterTick;
    for (int tick = 1; tick <= 13; ++tick) {
        Tick();
        pushesAfterTick.push_back(Log().Count("System::set3DListenerAttributes"));
    }
    // The counts are running totals: ten zeros, then 1, 2, 3 mean one push on each of ticks 11, 12
    // and 13.
    EXPECT_EQ(pushesAfterTick, (std::vector<size_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}));
}

TEST_F(DUVAudioTest, TheListenerPushedIsTheLastOneSet)
{
    const RwV3d position{1, 2, 3}, forward{0, 0, -1}, up{0, 1, 0};
    m_audio->SetListener(&position, nullptr, &forward, &up);
    // Eleven ticks reach exactly the first push, so the log holds a single entry to compare.
    Tick(11);
    const std::vector<snd::SoundCall> pushes = Log().Named("System::set3DListenerAttributes");
    ASSERT_EQ(pushes.size(), 1u);
    // The entry holds a leading 0, then position, forward and up; the null second argument adds no
    // numbers to it.
    EXPECT_EQ(pushes[0].values, (std::vector<double>{0, 1, 2, 3, 0, 0, -1, 0, 1, 0}));
}

TEST_F(DUVAudioTest, EveryTickRunsTheSoundSystemUpdate)
{
    Tick(3);
    EXPECT_EQ(Log().Count("System::update"), 3u);
    // The paused tick is an event of its own, and it must drive the update too: three running
    // ticks and this one make four.
    PausedTickEvent.Raise();
    EXPECT_EQ(Log().Count("System::update"), 4u);
}

// Speech tests use two small files: A.ogg has two links, of 0.2 and 0.3 seconds, and B.ogg has one
// of 0.2. The index given to QueueSpeech picks the link, counted from 0.
class DUVAudioSpeech : public AudioFixture {
protected:
    void SetUp() override
    {
        AudioFixture::SetUp();
        WriteChainedOgg(m_scratch / "A.ogg", {0.2, 0.3});
        WriteChainedOgg(m_scratch / "B.ogg", {0.2});
    }

    // The tick (1-based) on which the first call of that name appears, 0 when none does.
    int TickOf(const char *call, int ticks)
    {
        for (int tick = 1; tick <= ticks; ++tick) {
            // The count is taken anew before each tick, so calls logged before this search began
            // can't be mistaken for a hit.
            const size_t before = Log().Count(call);
            Tick();
            if (Log().Count(call) > before)
                return tick;
        }
        return 0;
    }

    // Plays out the current line: renders its samples and runs ticks.
    void PlayOut(double seconds)
    {
        // Frames are cut to a whole number before doubling for the two interleaved channels, so
        // the buffer never ends in half a frame: 0.2 seconds at 44100 Hz are 8820 frames and 17640
        // floats.
        std::vector<float> out(size_t(seconds * System()->GetSampleRate()) * 2);
        System()->RenderLoopback(out.data(), int(out.size() / 2));
        // The tick has to follow the rendering, because it is the tick that lets the owner notice
        // that the channel has run out.
        Tick();
    }
};

TEST_F(DUVAudioSpeech, ALineStartsOnTheThirdTickAfterItIsQueued)
{
    m_audio->QueueSpeech("A.ogg", "line", 1);
    // The start takes three steps: nothing is opened on tick 1, the stream is opened on tick 2 and
    // the line is played on tick 3.
    EXPECT_EQ(TickOf("System::playSound", 5), 3);
    const std::vector<snd::SoundCall> groups = Log().Named("Channel::setChannelGroup");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].text, "SPEAK");
    const std::vector<snd::SoundCall> plays = Log().Named("System::playSound");
    EXPECT_EQ(plays[0].text, "A.ogg#1");  // the second link of the file
}

TEST_F(DUVAudioSpeech, TheFileIsOpenedOnTheSecondTickWithTheStreamMode)
{
    m_audio->QueueSpeech("A.ogg", "line", 0);
    EXPECT_EQ(TickOf("System::createStream", 3), 2);
    const snd::SoundCall open = Log().Named("System::createStream")[0];
    EXPECT_EQ(open.text, "A.ogg");
    // The stream bit is masked out, so its presence isn't tested here; the remaining mode bits
    // must match exactly.
    EXPECT_EQ(uint32_t(open.values[0]) & ~snd::MODE_CREATESTREAM, 0x02010048u);
}

TEST_F(DUVAudioSpeech, EachWaitThatIsNotOverAddsTicks)
{
    // The options have to be set between Shutdown and Init, so that the new sound system is made
    // with them. They start from defaults, hence the call log is asked for again.
    m_audio->Shutdown();
    snd::CreateOptions options;
    options.output = snd::Output::Loopback;
    options.openLatencyUpdates = 3;  // the open finishes in the third update after it
    options.callLog = true;
    snd::SetCreateOptions(options);
    m_audio->Init();
    System()->GetCallLog().Clear();
    m_audio->QueueSpeech("A.ogg", "line", 0);
    // With no open latency the line would start on tick 3; three updates of waiting move it to
    // tick 6. The limit of 8 lets a late start show its tick rather than 0.
    EXPECT_EQ(TickOf("System::playSound", 8), 6);
}

TEST_F(DUVAudioSpeech, SpeechIsBusyFromTheRequestUntilTheLineEnds)
{
    EXPECT_FALSE(m_audio->IsSpeechBusy());
    m_audio->QueueSpeech("B.ogg", "line", 0);
    // No tick has run yet, so the waiting request alone makes speech busy. A caller can rely on
    // this straight after queueing.
    EXPECT_TRUE(m_audio->IsSpeechBusy());
    Tick(3);
    EXPECT_TRUE(m_audio->IsSpeechBusy());
    EXPECT_TRUE(m_audio->GetSpeechChannel().IsPlaying());
    // Rendering 0.3 seconds goes past the 0.2 of B.ogg, so the channel has ended by the time the
    // tick looks at it.
    PlayOut(0.3);
    EXPECT_FALSE(m_audio->IsSpeechBusy());
}

TEST_F(DUVAudioSpeech, TwoLinesOfOneFileShareItsOpenStream)
{
    m_audio->QueueSpeech("A.ogg", "x", 0);
    Tick(3);
    m_audio->QueueSpeech("A.ogg", "y", 1);
    Tick(3);
    // The second request finds A.ogg in a slot by its name and plays another link of the same
    // stream: two plays, one open.
    EXPECT_EQ(Log().Count("System::createStream"), 1u);
    EXPECT_EQ(Log().Count("System::playSound"), 2u);
    EXPECT_EQ(m_audio->GetOpenSpeechFileCount(), 1);
}

TEST_F(DUVAudioSpeech, OnlyTheLastRequestOfATickTakesEffect)
{
    m_audio->QueueSpeech("A.ogg", "x", 0);
    // There is one pending request, not a queue: this call overwrites A.ogg before a tick has
    // taken it up, so A.ogg is never even opened.
    m_audio->QueueSpeech("B.ogg", "z", 0);
    Tick(3);
    const std::vector<snd::SoundCall> opens = Log().Named("System::createStream");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].text, "B.ogg");
}

TEST_F(DUVAudioSpeech, StopSpeechStopsTheLineOnTheNextTick)
{
    m_audio->QueueSpeech("A.ogg", "x", 1);
    Tick(3);
    ASSERT_TRUE(m_audio->GetSpeechChannel().IsPlaying());
    m_audio->StopSpeech();
    // StopSpeech only leaves a request; the channel plays on until the tick carries it out. Code
    // that needs silence has to let a tick pass.
    EXPECT_TRUE(m_audio->GetSpeechChannel().IsPlaying());
    Tick();
    EXPECT_FALSE(m_audio->GetSpeechChannel().IsPlaying());
    EXPECT_FALSE(m_audio->IsSpeechBusy());
}

TEST_F(DUVAudioSpeech, ASixthFileTakesTheSlotOfTheFileUsedLongestAgo)
{
    for (int i = 0; i < 6; ++i)
        WriteChainedOgg(m_scratch / ("F" + std::to_string(i) + ".ogg"), {0.1});
    for (int i = 0; i < 5; ++i) {
        m_audio->QueueSpeech(("F" + std::to_string(i) + ".ogg").c_str(), "x", 0);
        // Three ticks bring each line to its start; with fewer, the next request could overwrite
        // it before its file had a slot.
        Tick(3);
    }
    m_audio->QueueSpeech("F0.ogg", "x", 0);  // F1 is now the one used longest ago
    Tick(3);
    m_audio->QueueSpeech("F5.ogg", "x", 0);
    Tick(3);
    // Five first plays, F0 again and then F5 make seven, so the replay of F0 and the file that
    // took over a slot both really started.
    EXPECT_EQ(Log().Count("System::playSound"), 7u);
    std::vector<std::string> names;
    for (int slot = 0; slot < DUVAudio::kSpeechSlots; ++slot)
        names.push_back(m_audio->GetSpeechSlotName(slot));
    // Playing F0 again makes it the newest, which leaves the order F1, F2, F3, F4, F0. F5
    // therefore replaces F1, where going by the order of opening would have replaced F0.
    EXPECT_EQ(std::count(names.begin(), names.end(), "F1.ogg"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "F5.ogg"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "F0.ogg"), 1);
}

TEST_F(DUVAudioSpeech, ALineThatCannotBeOpenedIsGivenUpAndLaterLinesPlay)
{
    struct Case {
        const char *what;
        const char *file;
        int index;
    };
    // The two cases fail at different steps: the first has no file to open, the second opens B.ogg
    // but asks for link 4 where only link 0 exists.
    const Case cases[] = {{"a missing file", "Missing.ogg", 0}, {"a line the file does not have", "B.ogg", 4}};
    for (const Case &c : cases) {
        Log().Clear();
        m_audio->QueueSpeech(c.file, "broken", c.index);
        Tick(3);
        // A failed request has to clear the busy state, or whoever waits for the line to end would
        // wait forever.
        EXPECT_FALSE(m_audio->IsSpeechBusy()) << c.what;
        m_audio->QueueSpeech("A.ogg", "x", 0);
        Tick(3);
        // The log was cleared at the start of the round, so the one play is that of A.ogg and the
        // broken line never reached playSound.
        EXPECT_EQ(Log().Count("System::playSound"), 1u) << c.what;
    }
}

TEST_F(DUVAudioSpeech, MusicStartsLoopedOnTheMusicGroupOnceOpened)
{
    m_audio->OpenMusicStream("B.ogg");
    // Opening doesn't play by itself; the start is left to the next tick, two ticks sooner than
    // for a spoken line.
    EXPECT_EQ(Log().Count("System::playSound"), 0u);
    Tick();
    ASSERT_EQ(Log().Count("System::playSound"), 1u);
    const std::vector<snd::SoundCall> modes = Log().Named("Sound::setMode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].values[0], double(snd::MODE_LOOP_NORMAL));
    EXPECT_EQ(Log().Named("Channel::setChannelGroup")[0].text, "MUSIC");
    for (int i = 0; i < 5; ++i)
        PlayOut(0.2);  // a second: five times the file's length
    EXPECT_TRUE(m_audio->GetMusicChannel().IsPlaying());
    // Unlike StopSpeech, this acts at once, with no tick in between.
    m_audio->StopMusic();
    EXPECT_FALSE(m_audio->GetMusicChannel().IsPlaying());
}

TEST_F(DUVAudioSpeech, ANewMusicStreamReplacesTheOld)
{
    m_audio->OpenMusicStream("A.ogg");
    Tick();
    m_audio->OpenMusicStream("B.ogg");
    Tick();
    int playing = 0;
    System()->getChannelsPlaying(&playing);
    // The count covers the whole sound system, so 1 shows that the old music channel was stopped
    // and not merely forgotten.
    EXPECT_EQ(playing, 1);
    EXPECT_EQ(Log().Named("System::playSound").back().text, "B.ogg");
}

float GroupVolume(snd::ChannelGroup *group)
{
    // A value no group can have: if getVolume wrote nothing, the result would be -1 and not pass
    // for the 0 that the mute tests expect.
    float volume = -1;
    group->getVolume(&volume);
    return volume;
}

TEST_F(DUVAudioTest, MuteThenMusicGainThenRestoreLeavesMusicAtHalfTheNewGain)
{
    m_audio->SetMuted(true);
    m_audio->SetMusicGroupVolume(0.6f);
    // A volume set while muted is kept for later but must not be heard yet.
    EXPECT_EQ(GroupVolume(m_audio->GetMusicGroup()), 0.0f);
    m_audio->SetMuted(false);
    // Music is restored at half its kept volume: 0.6 * 0.5 = 0.3.
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetMusicGroup()), 0.3f);
}

TEST_F(DUVAudioTest, MuteAndRestoreReturnEachGroupToItsVolume)
{
    m_audio->SetSoundGroupVolume(0.7f);
    m_audio->SetSpeakGroupVolume(0.4f);
    m_audio->SetMusicGroupVolume(0.9f);
    m_audio->SetMuted(true);
    EXPECT_EQ(GroupVolume(m_audio->GetSoundGroup()), 0.0f);
    EXPECT_EQ(GroupVolume(m_audio->GetSpeakGroup()), 0.0f);
    EXPECT_EQ(GroupVolume(m_audio->GetMusicGroup()), 0.0f);
    // Were the volumes saved again here, the zeros of the first mute would be saved, and the
    // restore would leave all three groups silent.
    m_audio->SetMuted(true);  // a second mute changes nothing
    m_audio->SetMuted(false);
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetSoundGroup()), 0.7f);
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetSpeakGroup()), 0.4f);
    // Sound and speech come back in full, music at half: 0.9 * 0.5 = 0.45.
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetMusicGroup()), 0.45f);
}

TEST_F(DUVAudioTest, MutedIsSilenceAndRestoredPlaysAgain)
{
    CAudioChannel channel;
    // The wave is looped so that it still sounds at the third measurement, after two stretches
    // have been rendered.
    m_audio->PlaySoundByIndex(AddWave("hum", true), channel);
    const double before = RenderLevel();
    m_audio->SetMuted(true);
    EXPECT_EQ(RenderLevel(), 0.0);
    m_audio->SetMuted(false);
    EXPECT_NEAR(RenderLevel(), before, before * 0.01);
}

TEST_F(DUVAudioTest, WavesAreFoundByTheirExactNameAndANameTheTableHoldsIsNotAddedAgain)
{
    EXPECT_EQ(AddWave("Door"), 0);
    EXPECT_EQ(AddWave("Bell"), 1);
    EXPECT_EQ(AddWave("Door"), 0);
    EXPECT_EQ(AddWave("ABCDEFGHIJKLMNOPQRST"), 2);
    // Names are cut to 15 characters before they are compared, so both long names become
    // "ABCDEFGHIJKLMNO" and share entry 2.
    EXPECT_EQ(AddWave("ABCDEFGHIJKLMNOxyz"), 2) << "the same name as the table keeps it";
    EXPECT_EQ(m_audio->GetWaveCount(), 3);
    EXPECT_EQ(m_audio->FindSoundIndex("Door"), 0);
    EXPECT_EQ(m_audio->FindSoundIndex("Bell"), 1);
    EXPECT_EQ(m_audio->FindSoundIndex("door"), -1);
    // A prefix is no match, and neither is another case; both answer -1.
    EXPECT_EQ(m_audio->FindSoundIndex("Doo"), -1);
}

TEST_F(DUVAudioTest, TheWaveTableRefusesPastItsEntriesAndKeepsFifteenCharactersOfAName)
{
    EXPECT_EQ(AddWave("ABCDEFGHIJKLMNOPQRST"), 0);
    EXPECT_EQ(m_audio->FindSoundIndex("ABCDEFGHIJKLMNO"), 0);
    // Only adding cuts the name. A lookup compares its argument as given, so the 20 characters
    // that were added don't find their own entry.
    EXPECT_EQ(m_audio->FindSoundIndex("ABCDEFGHIJKLMNOPQRST"), -1);
    // Starts at 1 because the long name already holds entry 0; the index returned must equal the
    // count of waves before it.
    for (int i = 1; i < DUVAudio::kWaveCapacity; ++i)
        ASSERT_EQ(AddWave(("w" + std::to_string(i)).c_str(), false, 100), i);
    EXPECT_EQ(AddWave("one too many", false, 100), -1);
    EXPECT_EQ(m_audio->GetWaveCount(), DUVAudio::kWaveCapacity);
    EXPECT_EQ(m_audio->FindSoundIndex("one too many"), -1);
}

TEST_F(DUVAudioTest, AWaveStartsOnTheSoundGroupTaggedWithThePlaySerial)
{
    const int index = AddWave("Door");
    CAudioChannel first, second;
    m_audio->PlaySoundByIndex(index, first);
    m_audio->PlaySoundByIndex(index, second);
    EXPECT_EQ(first.GetSerial(), 0);
    EXPECT_EQ(second.GetSerial(), 1);
    EXPECT_EQ(Log().Named("Channel::setChannelGroup")[0].text, "SOUND");
    // Entry 1 belongs to the second play. Its tag equals the serial in the handle, which ties a
    // handle to its own play of a channel.
    EXPECT_EQ(Log().Named("Channel::setUserData")[1].values[0], 1.0);
    // A second play of the same wave takes another channel, so the first keeps sounding.
    EXPECT_TRUE(first.IsPlaying());
    EXPECT_TRUE(second.IsPlaying());
}

TEST_F(DUVAudioTest, AnIndexOutsideTheTableLeavesTheHandleAsItWas)
{
    const int index = AddWave("Door");
    CAudioChannel handle;
    m_audio->PlaySoundByIndex(index, handle);
    // The table holds one wave, so 1 is the first index past its end; -1 is what FindSoundIndex
    // answers for an unknown name, which may thus be passed on directly.
    for (const int bad : {-1, 1, 1000}) {
        m_audio->PlaySoundByIndex(bad, handle);
        EXPECT_EQ(handle.GetSerial(), 0) << bad;
        EXPECT_TRUE(handle.IsPlaying()) << bad;
    }
    EXPECT_EQ(Log().Count("System::playSound"), 1u);
}

class DUVAudioDisabled : public AudioFixture {
protected:
    // Google Test runs the constructor before SetUp, so the switches are already off when the
    // fixture is set up.
    DUVAudioDisabled() { m_sound = m_music = m_speak = false; }
};

TEST_F(DUVAudioDisabled, NoSoundSystemIsMadeAndEveryOperationDoesNothing)
{
    EXPECT_FALSE(m_audio->IsEnabled());
    EXPECT_EQ(m_audio->GetSystem(), nullptr);
    const std::vector<uint8_t> wave = ToneWave(100);
    EXPECT_EQ(m_audio->AddWave("Door", wave.data(), uint32_t(wave.size()), false), -1);
    EXPECT_EQ(m_audio->FindSoundIndex("Door"), -1);
    m_audio->QueueSpeech("A.ogg", "x", 0);
    // The request is dropped rather than kept, since no tick would ever finish it.
    EXPECT_FALSE(m_audio->IsSpeechBusy());
    CAudioChannel handle;
    m_audio->PlaySoundByIndex(0, handle);
    EXPECT_FALSE(handle.IsPlaying());
    // Twelve ticks go past the eleventh, so the listener push is also reached without a sound
    // system.
    Tick(12);
    m_audio->SetMuted(true);
    EXPECT_FALSE(m_audio->IsMuted());
}

}  // namespace
}  // namespace audio_test
