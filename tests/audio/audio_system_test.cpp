// The audio system: names and the "Audio_" prefix, group gains, enabling, the layered music with
// its cool-down, the named stream and the music entity.
#include "audio_fixture.h"

#include "audio/audio_stream.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/application.h"

namespace audio_test {
namespace {

// Checks the audio system's lookups, gains, enabling and music states through the channel groups,
// the call log and the loudness of the mix. The music is in state 0 for the calm layer, 1 for the
// action layer and -1 when neither runs; triggers, named streams and the music entity move it
// between these. Fades and time limits run on ticks raised by hand, each worth 20 ms. The helpers
// make streams and sounds, and MusicOpens lists the files the music asked for, in order.
class AudioSystemTest : public AudioFixture {
protected:
    CAudioStream *MakeStream(const char *instance, const char *file, float volume = 1.0f)
    {
        // The instance name is what the layers and PlayNamedStream look up. The file name is a
        // separate thing: it is opened from the Sound folder, with .ogg added, when the stream
        // starts.
        return Make<CAudioStream>(instance, [&](AttributePacketWriter &writer) {
            writer.Section(CAudioStream::TypeName());
            writer.CommandString(CAudioStream::kCmdName, file);
            writer.CommandFloats(CAudioStream::kCmdVolume, &volume, 1);
        });
    }

    // Calm "calm" and action "action" layers, both set, calm playing.
    void StartLayeredMusic()
    {
        MakeStream("calm", "Calm");
        MakeStream("action", "Action");
        // The streams exist by now, since a layer is set by name; starting a layer whose name
        // finds no stream leaves the state at -1.
        m_system->SetActionLayer(0, "calm");
        m_system->SetActionLayer(1, "action");
        m_system->StartLayer(0);
    }

    // A looping hum and the calm layer of the music, both started and heard after a tick.
    void PlayHumAndCalmMusic()
    {
        CAudioObject *const object = MakeObject("hum", {"wave0"});
        AddWave("wave0", true);
        object->Play(1, nullptr);
        WriteChainedOgg(m_scratch.path() / "Sound" / "Calm.ogg", {4.0});
        StartLayeredMusic();
        Tick();
    }

    std::vector<std::string> MusicOpens()
    {
        std::vector<std::string> paths;
        // An open is logged even when the file is missing, so tests about the order of the music
        // need no files on disk. The list goes back to the last clearing of the log.
        for (const snd::SoundCall &call : Log().Named("System::createStream"))
            paths.push_back(call.text);
        return paths;
    }

    float GroupVolume(snd::ChannelGroup *group)
    {
        // A value no group should have, so a volume that was never written isn't taken for a muted
        // group.
        float volume = -1;
        group->getVolume(&volume);
        return volume;
    }
};

TEST_F(AudioSystemTest, ThePrefixAudioIsDroppedOnlyAsWritten)
{
    CAudioObject *const door = MakeObject("Door", {"wave0"});
    MakeObject("audio_Door", {"wave0"});
    struct Case {
        const char *name;
        const char *expected;  // instance name found, or null
    };
    // Audio_Door loses its prefix and finds Door. audio_Door keeps its lower-case prefix and finds
    // the object of that full name, while AUDIO_Door matches nothing. Audio_ alone leaves an empty
    // name, and door shows that case counts in the name itself.
    const Case cases[] = {
        {"Door", "Door"},        {"Audio_Door", "Door"}, {"audio_Door", "audio_Door"},
        {"AUDIO_Door", nullptr}, {"Audio_", nullptr},    {"door", nullptr},
    };
    for (const Case &c : cases) {
        CAudioObject *const found = m_system->FindObject(c.name);
        if (!c.expected)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_STREQ(found ? found->GetInstanceName() : "(none)", c.expected) << c.name;
    }
    EXPECT_EQ(m_system->FindObject("Audio_Door"), door);
}

TEST_F(AudioSystemTest, TheLaterOfTwoObjectsOfOneNameIsFoundAndOnlyDestroyingItRemovesTheEntry)
{
    CAudioObject *const first = MakeObject("Twin", {"wave0"});
    CAudioObject *const second = MakeObject("Twin", {"wave0"});
    EXPECT_EQ(m_system->FindObject("Twin"), second);
    // A level that remakes its sound deletes the old one after the new one registered.
    CAudioObject *const third = MakeObject("Twin", {"wave0"});
    // Both of these lost the entry when a later Twin was made, so their going must leave it with
    // third.
    Destroy(second);
    Destroy(first);
    EXPECT_EQ(m_system->FindObject("Twin"), third);
    AddWave("wave0", true);
    m_system->PlayNamedObject("Twin");
    EXPECT_GT(RenderLevel(), 0.01);
    Destroy(third);
    EXPECT_EQ(m_system->FindObject("Twin"), nullptr);
}

TEST_F(AudioSystemTest, GroupGainsGoToTheirGroupsAndMusicPlaysAtHalf)
{
    struct Case {
        int group;
        float gain;
        snd::ChannelGroup *(DUVAudio::*groupOf)() const;
        float expected;
    };
    // The music group is given half of its gain, so 1.0 arrives as 0.5, while GetGroupGain returns
    // the 1.0 that was set.
    const Case cases[] = {
        {CAudioSystem::GroupSound, 0.6f, &DUVAudio::GetSoundGroup, 0.6f},
        {CAudioSystem::GroupMusic, 1.0f, &DUVAudio::GetMusicGroup, 0.5f},
        {CAudioSystem::GroupSpeak, 0.3f, &DUVAudio::GetSpeakGroup, 0.3f},
    };
    for (const Case &c : cases) {
        m_system->SetGroupGain(c.group, c.gain);
        EXPECT_FLOAT_EQ(GroupVolume((m_audio->*c.groupOf)()), c.expected) << c.group;
        EXPECT_EQ(m_system->GetGroupGain(c.group), c.gain) << c.group;
    }
    Log().Clear();
    // A group number outside 0 to 2 must be ignored without any volume call.
    m_system->SetGroupGain(3, 0.9f);
    m_system->SetGroupGain(-1, 0.9f);
    EXPECT_EQ(Log().Count("ChannelGroup::setVolume"), 0u);
    // Only the three groups have a gain: any other reads 0.
    for (const int group : {3, 7, -1, 1 << 20})
        EXPECT_EQ(m_system->GetGroupGain(group), 0.0f) << group;
}

TEST_F(AudioSystemTest, TheGainsStartAtEightTenths)
{
    for (int group = 0; group < 3; ++group)
        EXPECT_FLOAT_EQ(m_system->GetGroupGain(group), 0.8f);
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetMusicGroup()), 0.4f);
}

TEST_F(AudioSystemTest, TheLargestGroupGainTakesANegativeSoundGainAsZero)
{
    struct Case {
        float sound, music, speak, expected;
    };
    // Three negative gains give 0 and not the largest of them, -0.1. With a positive gain among
    // them the largest wins, as the music's 0.2 does in the first case and the sound's 0.9 in the
    // last.
    const Case cases[] = {{-0.5f, 0.2f, 0.1f, 0.2f}, {-0.5f, -0.2f, -0.1f, 0.0f}, {0.9f, 0.2f, 0.1f, 0.9f}};
    for (const Case &c : cases) {
        m_system->SetGroupGain(0, c.sound);
        m_system->SetGroupGain(1, c.music);
        m_system->SetGroupGain(2, c.speak);
        EXPECT_EQ(m_system->GetMaxGroupGain(), c.expected) << c.sound << " " << c.music << " " << c.speak;
    }
}

TEST_F(AudioSystemTest, DisablingMutesAndNewGainsWaitForEnabling)
{
    m_system->SetEnabled(false);
    for (snd::ChannelGroup *group : {m_audio->GetSoundGroup(), m_audio->GetMusicGroup(), m_audio->GetSpeakGroup()})
        EXPECT_EQ(GroupVolume(group), 0.0f);
    // The gain is remembered but not sent while disabled, so the group stays at 0 until the
    // enabling below sends 0.5. The speak group returns to its starting 0.8.
    m_system->SetGroupGain(0, 0.5f);
    EXPECT_EQ(GroupVolume(m_audio->GetSoundGroup()), 0.0f);
    m_system->SetEnabled(true);
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetSoundGroup()), 0.5f);
    EXPECT_FLOAT_EQ(GroupVolume(m_audio->GetSpeakGroup()), 0.8f);
}

TEST_F(AudioSystemTest, TheGainsArePushedOnTheFirstUpdateAndEveryTenthAfter)
{
    std::vector<int> pushedOn;
    for (int update = 1; update <= 21; ++update) {
        Log().Clear();
        m_system->Update();
        // A push is three volume calls, one per group. Update is called directly, so the count of
        // updates is exact: the first pushes, then nine pass without a push.
        if (Log().Count("ChannelGroup::setVolume") == 3)
            pushedOn.push_back(update);
    }
    EXPECT_EQ(pushedOn, (std::vector<int>{1, 11, 21}));
}

TEST_F(AudioSystemTest, TheGroupGainScalesWhatIsHeardAndDisablingIsSilence)
{
    CAudioObject *const object = MakeObject("hum", {"wave0"});
    AddWave("wave0", true);
    object->Play(1, nullptr);
    m_system->SetGroupGain(0, 1.0f);
    const double full = RenderLevel();
    m_system->SetGroupGain(0, 0.5f);
    // Loudness as RMS goes up in step with the gain, so half the gain gives half the level.
    // Disabling has to give exact silence, not just a low level.
    EXPECT_NEAR(RenderLevel() / full, 0.5, 0.02);
    m_system->SetEnabled(false);
    EXPECT_EQ(RenderLevel(), 0.0);
}

// The window procedure's deactivation freezes the game: the looping hum falls silent with the
// audio disabled, and the music stands paused; a second deactivation changes nothing, and the
// activation brings both back.
TEST_F(AudioSystemTest, ADeactivatedWindowSilencesTheLoopingSoundAndPausesTheMusicUntilActivated)
{
    PlayHumAndCalmMusic();
    ASSERT_TRUE(m_system->IsLayerPlaying(0));
    const double playing = RenderLevel();
    ASSERT_GT(playing, 0.01);

    // Paused (true) or resumed (false), as the log tells the music channel's calls since the last
    // look.
    const auto musicPauses = [this] {
        std::vector<bool> pauses;
        for (const snd::SoundCall &call : Log().Named("Channel::setPaused"))
            pauses.push_back(call.values.at(0) != 0.0);
        Log().Clear();
        return pauses;
    };
    musicPauses();
    const int mode = CLogicManager::GetMode();
    // A zero in the message means that the application is losing activation, a one that it gets it
    // back.
    WindowProc({OS_MSG_ACTIVATEAPP, 0, 0});
    EXPECT_EQ(CLogicManager::GetMode(), CLogicManager::Frozen);
    EXPECT_FALSE(m_system->IsEnabled());
    EXPECT_EQ(musicPauses(), std::vector<bool>{true});
    EXPECT_EQ(RenderLevel(), 0.0);
    // A repeat must not take the frozen state for the one to return to; the activation below still
    // has to bring back the earlier mode and the running music.
    WindowProc({OS_MSG_ACTIVATEAPP, 0, 0});
    EXPECT_TRUE(musicPauses().empty());
    EXPECT_EQ(RenderLevel(), 0.0);

    WindowProc({OS_MSG_ACTIVATEAPP, 1, 0});
    EXPECT_EQ(CLogicManager::GetMode(), mode);
    EXPECT_TRUE(m_system->IsEnabled());
    EXPECT_EQ(musicPauses(), std::vector<bool>{false});
    EXPECT_GT(RenderLevel(), playing / 2);
}

// The activation gives back what the deactivation found, not a fresh switch on: audio the game
// had switched off (an open requester, the fade before a level, a script's AudioSystemEnable)
// stays silent, and music a script had paused stays paused. A switch the game makes while the
// window is away (a timed requester that ends, a script's pause) stays silent until the
// activation, which then gives it.
TEST_F(AudioSystemTest, TheActivationGivesBackTheAudioStateTheDeactivationFound)
{
    PlayHumAndCalmMusic();
    CAudioChannel &music = m_audio->GetMusicChannel();
    ASSERT_TRUE(music.IsPlaying());
    ASSERT_GT(RenderLevel(), 0.01);

    enum Switch { None, Off, On };
    struct Case {
        const char *name;
        bool switchedOn, musicPaused;  // before the window goes
        Switch audioWhileAway, pauseWhileAway;
        bool enabledAfter, musicPausedAfter;
    };
    // Each row reads as the state before, the switches made while away and the state wanted after.
    // For instance, audio switched off before and on while away ends enabled, because the later
    // wish replaces the state found at deactivation.
    const Case cases[] = {
        {"playing", true, false, None, None, true, false},
        {"switched off by the game", false, false, None, None, false, false},
        {"music paused by a script", true, true, None, None, true, true},
        {"both", false, true, None, None, false, true},
        {"switched on while away", false, false, On, None, true, false},
        {"switched off while away", true, false, Off, None, false, false},
        {"music paused while away", true, false, None, On, true, true},
        {"music resumed while away", true, true, None, Off, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_system->SetEnabled(c.switchedOn);
        CAudioSystem::PauseSpeakAndMusic(c.musicPaused);
        ASSERT_EQ(music.IsPaused(), c.musicPaused);

        WindowProc({OS_MSG_ACTIVATEAPP, 0, 0});
        if (c.audioWhileAway != None)
            m_system->SetEnabled(c.audioWhileAway == On);
        if (c.pauseWhileAway != None)
            CAudioSystem::PauseSpeakAndMusic(c.pauseWhileAway == On);
        // While the window is away these hold for every row, even where the game has just switched
        // the audio on or resumed the music.
        EXPECT_FALSE(m_system->IsEnabled());
        EXPECT_TRUE(music.IsPaused());
        EXPECT_EQ(RenderLevel(), 0.0);

        WindowProc({OS_MSG_ACTIVATEAPP, 1, 0});
        EXPECT_EQ(m_system->IsEnabled(), c.enabledAfter);
        EXPECT_EQ(music.IsPaused(), c.musicPausedAfter);
        // Pausing the music leaves the looping hum going, so an enabled row is heard even with its
        // music paused.
        if (c.enabledAfter)
            EXPECT_GT(RenderLevel(), 0.01);
        else
            EXPECT_EQ(RenderLevel(), 0.0);
    }
    // The game's own switch still works after all that.
    m_system->SetEnabled(true);
    CAudioSystem::PauseSpeakAndMusic(false);
    EXPECT_FALSE(music.IsPaused());
    EXPECT_GT(RenderLevel(), 0.01);
}

TEST_F(AudioSystemTest, TriggerUntriggerTriggerIsRefusedUntilTheCoolDownHasRunOut)
{
    StartLayeredMusic();
    ASSERT_EQ(m_system->GetActionState(), 0);
    m_system->TriggerActionStream();
    EXPECT_EQ(m_system->GetActionState(), 1);
    m_system->UnTriggerActionStream();
    EXPECT_EQ(m_system->GetActionState(), 0);
    // The cool-down is still running, so this trigger is refused and the state stays 0.
    m_system->TriggerActionStream();
    EXPECT_EQ(m_system->GetActionState(), 0);
    // Ten seconds of running ticks wear the cool-down off; then action can come again.
    Tick(499);
    // At 20 ms a tick, the 499 ticks are 9.98 s and still too few; two more make 10.02 s, and the
    // trigger is accepted.
    m_system->TriggerActionStream();
    EXPECT_EQ(m_system->GetActionState(), 0);
    Tick(2);
    m_system->TriggerActionStream();
    EXPECT_EQ(m_system->GetActionState(), 1);
}

TEST_F(AudioSystemTest, ActionFallsBackToCalmAfterTwentySecondsAndTheLayersFade)
{
    StartLayeredMusic();
    m_system->TriggerActionStream();
    EXPECT_EQ(m_system->GetLayerVolume(1), 0.0f);
    // The fade moves 0.01 a tick: 50 ticks bring both layers to 0.5, and by 110 they rest at
    // exactly 1 and 0.
    Tick(50);
    EXPECT_NEAR(m_system->GetLayerVolume(1), 0.5f, 1e-4f);
    EXPECT_NEAR(m_system->GetLayerVolume(0), 0.5f, 1e-4f);
    Tick(60);
    EXPECT_EQ(m_system->GetLayerVolume(1), 1.0f);
    EXPECT_EQ(m_system->GetLayerVolume(0), 0.0f);
    // With the 110 ticks already run this makes 999, or 19.98 s. The next tick completes 20 s and
    // brings the calm layer back.
    Tick(1000 - 110 - 1);
    EXPECT_EQ(m_system->GetActionState(), 1);
    Tick(1);
    EXPECT_EQ(m_system->GetActionState(), 0);
}

TEST_F(AudioSystemTest, StartingALayerPlaysItsStreamFromTheMusicFolder)
{
    StartLayeredMusic();
    EXPECT_EQ(MusicOpens(), (std::vector<std::string>{"Sound\\Calm.ogg"}));
    m_system->TriggerActionStream();
    EXPECT_EQ(MusicOpens().back(), "Sound\\Action.ogg");
}

TEST_F(AudioSystemTest, ANamedStreamTwiceThenStopResumesTheLayeredMusic)
{
    StartLayeredMusic();
    m_system->TriggerActionStream();
    MakeStream("jingle", "Jingle");
    MakeStream("fanfare", "Fanfare");
    m_system->PlayNamedStream("jingle");
    // A named stream puts the state at -1 and keeps the layer to come back to, here 1 for action.
    EXPECT_EQ(m_system->GetActionState(), -1);
    EXPECT_EQ(m_system->GetResumeLayer(), 1);
    // The state is already -1 now; saving it again would lose the action layer, so the resume
    // layer has to stay 1.
    m_system->PlayNamedStream("fanfare");
    EXPECT_EQ(m_system->GetResumeLayer(), 1);
    m_system->StopNamedStream();
    EXPECT_EQ(m_system->GetActionState(), 1);
    EXPECT_EQ(m_system->GetResumeLayer(), -1);
    EXPECT_EQ(MusicOpens(), (std::vector<std::string>{"Sound\\Calm.ogg", "Sound\\Action.ogg", "Sound\\Jingle.ogg",
                                                      "Sound\\Fanfare.ogg", "Sound\\Action.ogg"}));
}

TEST_F(AudioSystemTest, AnUnknownNamedStreamLeavesTheMusicStoppedUntilStopped)
{
    StartLayeredMusic();
    m_system->PlayNamedStream("nothing");
    // The lookup fails, yet the layer has been stopped and remembered, so StopNamedStream is still
    // needed to bring the music back.
    EXPECT_EQ(m_system->GetNamedStream(), nullptr);
    EXPECT_FALSE(m_system->IsLayerPlaying(0));
    m_system->StopNamedStream();
    EXPECT_EQ(m_system->GetActionState(), 0);
    EXPECT_TRUE(m_system->IsLayerPlaying(0));
}

TEST_F(AudioSystemTest, AMissingLayerSetsTheStateToNone)
{
    m_system->SetActionLayer(0, "not a stream");
    m_system->StartLayer(0);
    EXPECT_EQ(m_system->GetActionState(), -1);
}

TEST_F(AudioSystemTest, TheLaterOfTwoStreamsOfOneNameIsFoundAndOnlyDestroyingItRemovesTheEntry)
{
    CAudioStream *const first = MakeStream("Twin", "Calm");
    CAudioStream *const second = MakeStream("Twin", "Calm");
    EXPECT_EQ(m_system->FindStream("Twin"), second);
    Destroy(first);
    EXPECT_EQ(m_system->FindStream("Twin"), second);
    Destroy(second);
    EXPECT_EQ(m_system->FindStream("Twin"), nullptr);
}

TEST_F(AudioSystemTest, ALayerWhoseEntityGoesIsForgotten)
{
    StartLayeredMusic();
    // The layer slot must be emptied along with the entity; the trigger below then finds no action
    // layer and sets the state to -1.
    Destroy(static_cast<CAudioStream *>(m_system->GetLayer(1)));
    EXPECT_EQ(m_system->GetLayer(1), nullptr);
    m_system->TriggerActionStream();  // must not touch the destroyed stream
    EXPECT_EQ(m_system->GetActionState(), -1);
}

TEST_F(AudioSystemTest, TheMusicEntityStartsTheCalmLayerOnceTheClockIsPastItsDelay)
{
    MakeStream("calm", "Calm");
    struct Case {
        uint32_t delay;
        int ticksToStart;  // running ticks, each 20 ms of game clock
    };
    // The clock must be past the delay, not just at it: 50 ticks give 1000 ms, so the start comes
    // on tick 51 at 1020 ms. With no delay the first tick is enough.
    for (const Case c : {Case{1000, 51}, Case{0, 1}}) {
        CAudioStreamEntity *const entity = Make<CAudioStreamEntity>("music", [&](AttributePacketWriter &writer) {
            writer.Section(CAudioStreamEntity::TypeName());
            writer.CommandString(CAudioStreamEntity::kCmdCalmLayer, "calm");
            writer.CommandUInt32(CAudioStreamEntity::kCmdDelay, c.delay);
        });
        entity->OnFirstStreamProcessed();
        int ticks = 0;
        while (m_system->GetActionState() != 0 && ticks < 100) {
            // Tick doesn't stand in for the game clock, so the clock is moved on by hand before
            // the entity looks at it.
            CGameClocks::AdvanceGameClock();
            Tick();
            ++ticks;
        }
        EXPECT_EQ(ticks, c.ticksToStart) << c.delay;
        EXPECT_FALSE(entity->IsWaiting());
        Destroy(entity);
        EXPECT_EQ(m_system->GetLayer(0), nullptr);
    }
}

// A level's action may begin before its music does (a fight opened on the level's first tick):
// the trigger is held, and the music entity then starts the action layer in place of the calm
// one, for its twenty seconds. What comes between takes the trigger back or drops it.
TEST_F(AudioSystemTest, ATriggerBeforeTheMusicStartsIsHeldForTheStart)
{
    MakeStream("calm", "Calm");
    MakeStream("action", "Action");
    MakeStream("jingle", "Jingle");
    struct Case {
        const char *what;
        std::vector<std::string> before;  // what happens while the entity waits for its delay
        int startsWith;                   // the action state once it has started the music
    };
    // The number is the layer wanted at the start. A held trigger gives 1; an untrigger, a named
    // stream played and stopped, or a new music entity leaves nothing held by then, so the calm
    // layer starts.
    const Case cases[] = {
        {"nothing", {}, 0},
        {"a trigger", {"trigger"}, 1},
        {"a trigger taken back", {"trigger", "untrigger"}, 0},
        {"a trigger under a named stream", {"named", "trigger", "stop named"}, 0},
        {"a trigger, then a new level's music entity", {"trigger", "new entity"}, 0},
    };
    for (const Case &c : cases) {
        const auto makeEntity = [&] {
            return Make<CAudioStreamEntity>("music", [&](AttributePacketWriter &writer) {
                writer.Section(CAudioStreamEntity::TypeName());
                writer.CommandString(CAudioStreamEntity::kCmdCalmLayer, "calm");
                writer.CommandString(CAudioStreamEntity::kCmdActionLayer, "action");
                writer.CommandUInt32(CAudioStreamEntity::kCmdDelay, 1000);
            });
        };
        CAudioStreamEntity *entity = makeEntity();
        entity->OnFirstStreamProcessed();
        for (const std::string &step : c.before) {
            if (step == "trigger") {
                m_system->TriggerActionStream();
            } else if (step == "untrigger") {
                m_system->UnTriggerActionStream();
            } else if (step == "named") {
                m_system->PlayNamedStream("jingle");
            } else if (step == "stop named") {
                m_system->StopNamedStream();
            } else if (step == "new entity") {
                // The old entity goes before the new one is made, and the held trigger must not
                // pass on to it.
                Destroy(entity);
                entity = makeEntity();
                entity->OnFirstStreamProcessed();
            }
        }
        EXPECT_EQ(m_system->GetActionState(), -1) << c.what << ": nothing plays before the delay";
        for (int tick = 0; tick < 51; ++tick) {
            CGameClocks::AdvanceGameClock();
            Tick();
        }
        ASSERT_FALSE(entity->IsWaiting()) << c.what;
        EXPECT_EQ(m_system->GetActionState(), c.startsWith) << c.what;
        EXPECT_EQ(MusicOpens().back(), c.startsWith == 1 ? "Sound\\Action.ogg" : "Sound\\Calm.ogg") << c.what;
        EXPECT_FALSE(m_system->IsActionHeld()) << c.what;
        if (c.startsWith == 1) {
            // The action layer's twenty seconds run from the start of the music.
            Tick(999);
            // 999 ticks after the start are 19.98 s; the one after that ends the twenty seconds.
            EXPECT_EQ(m_system->GetActionState(), 1) << c.what;
            Tick(1);
            EXPECT_EQ(m_system->GetActionState(), 0) << c.what;
        }
        Destroy(entity);
    }
}

TEST_F(AudioSystemTest, PlayNamedObjectStartsItWithoutPositionForTheAudioSystem)
{
    AddWave("wave0");
    CAudioObject *const object = MakeObject("Horn", {"wave0"});
    // The call gives no position, so the sound plays head relative, and its one instance is kept
    // for the audio system as owner.
    m_system->PlayNamedObject("Horn");
    m_system->PlayNamedObject("Audio_Horn");  // no prefix stripping here
    EXPECT_EQ(object->GetInstanceCount(), 1u);
    EXPECT_EQ(Log().Named("Channel::setMode")[0].values[0], double(snd::MODE_3D_HEADRELATIVE));
}

class AudioSystemNoMusic : public AudioFixture {
protected:
    // Set in the constructor because SetUp passes these flags to the configuration before the
    // audio starts; a test body would be too late.
    AudioSystemNoMusic() { m_music = m_speak = false; }
};

TEST_F(AudioSystemNoMusic, StreamsDoNotRegisterAndIgnoreTheirAttributes)
{
    // The entity is still made, but with music and speech off it stays out of the lookup and
    // ignores its file name, which leaves GetName empty.
    CAudioStream *const stream = Make<CAudioStream>("calm", [&](AttributePacketWriter &writer) {
        writer.Section(CAudioStream::TypeName());
        writer.CommandString(CAudioStream::kCmdName, "Calm");
    });
    EXPECT_EQ(m_system->FindStream("calm"), nullptr);
    EXPECT_STREQ(stream->GetName(), "");
}

}  // namespace
}  // namespace audio_test
