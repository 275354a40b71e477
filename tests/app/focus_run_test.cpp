// The window's focus lost and regained while the game runs, through the game's start-up in this
// process on the built demo content: the activation gives back the audio state the deactivation
// found. An open requester and the fade before a level loads keep the audio off after the focus
// comes back, as they had it; a focus that goes and comes back during play leaves the audio on.
#include "app/startup/game_startup.h"
#include "audio/audio_system.h"
#include "framework/shell/application.h"
#include "game/flow/scene_manager.h"
#include "game/objects/gameplay_services.h"
#include "game/registration/game_registration.h"
#include "host/input/input_script.h"
#include "host/os/clock.h"
#include "host/sound/sound_system.h"
#include "tests/app/game_data.h"
#include "tests/app/in_process_run.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// How the audio system stands at a frame.
struct AudioAt {
    std::string level;
    bool enabled = false;
    bool deactivated = false;
};

AudioAt AudioNow()
{
    AudioAt at;
    if (CSceneManager *const scenes = CSceneManager::GetExisting())
        at.level = scenes->GetLevelName();
    if (const CAudioSystem *const audio = CAudioSystem::GetExisting()) {
        at.enabled = audio->IsEnabled();
        at.deactivated = audio->IsDeactivated();
    }
    return at;
}

class FocusRun : public ::testing::Test {
protected:
    void SetUp() override { LinkGameClasses(); }
    void TearDown() override
    {
        GetGameplayServices().requesterFrame = nullptr;
        GetGameplayServices().loadingClock = nullptr;
        snd::SetCreateOptions(snd::CreateOptions{});
    }
    // Runs the game on the demo data, playing the input lines; answers the run's status.
    int Run(GameRun &run, const std::string &input)
    {
        run.input.script = std::make_shared<input::InputScript>();
        std::string error;
        EXPECT_TRUE(input::InputParseScript(input, *run.input.script, error)) << error;
        const app_test::InProcessRun process(app_test::DemoData(), dir / "config");
        return RunGame(run);
    }
    testing_support::ScratchDir dir;
};

// Escape opens the demo level's requesters, which switch the audio off while they ask; the focus
// goes and comes back while the first is up, and the audio stays off until the last is answered,
// which switches it on again.
TEST_F(FocusRun, TheAudioStaysOffWhileTheRequesterAsksAfterTheFocusComesBack)
{
    std::vector<AudioAt> asking;
    GetGameplayServices().requesterFrame = [&asking] {
        const bool goOn = RunModalFrame();
        asking.push_back(AudioNow());
        // A headless modal frame takes no real time; away, it takes a tick's, as in a window, so
        // that the focus comes back while the requester still asks.
        if (asking.back().deactivated)
            OsSleep(20);
        return goOn;
    };
    AudioAt last;
    GameRun run;
    run.options = app_test::InProcessRun::Options("focus-requester", 100000);
    run.options.onFrame = [&last](int) { last = AudioNow(); };
    const int status = Run(run, app_test::kEndBriefing + "10 key ESCAPE down\n11 key ESCAPE up\n"
                                                         "14 away 30ms\n" +
                                    app_test::AnswerEveryRequester(24) + "120 quit\n");
    EXPECT_EQ(status, 0);

    // The requester's frames: off throughout, deactivated for a while in the middle, and frames
    // after the focus came back.
    size_t lastAway = 0;
    for (size_t i = 0; i < asking.size(); ++i) {
        EXPECT_FALSE(asking[i].enabled) << "requester frame " << i;
        if (asking[i].deactivated)
            lastAway = i + 1;
    }
    ASSERT_GT(lastAway, 0u) << "the focus never went while the requester asked";
    EXPECT_GE(asking.size(), lastAway + 3) << "the requester was answered before the focus came back";
    // Answered, the requesters have given the audio back.
    EXPECT_EQ(last.level, "DEMO");
    EXPECT_TRUE(last.enabled);
    EXPECT_FALSE(last.deactivated);
}

// A level asked for while CHASE runs switches the audio off and waits for the screen to fade out;
// the focus going and coming back during that fade leaves the audio off until the next level has
// loaded. Earlier, while CHASE plays, the focus goes and comes back and the audio is on again at
// once.
TEST_F(FocusRun, TheAudioStaysOffThroughTheFadeBeforeALevelAfterTheFocusComesBack)
{
    constexpr int kFirstSwitchAt = 10, kPlayAwayAt = 40, kSwitchAt = 60, kFadeAwayAt = 66, kFrames = kSwitchAt + 80;
    GetGameplayServices().loadingClock = &app_test::LeapingLoadingClock;
    std::vector<AudioAt> frames(kFrames + 1);
    GameRun run;
    run.options = app_test::InProcessRun::Options("focus-fade", kFrames);
    run.options.level = "ROBOTS";
    run.options.onFrame = [&frames](int frame) {
        CSceneManager *const scenes = CSceneManager::GetExisting();
        if (!scenes)
            return;
        frames[size_t(frame)] = AudioNow();
        if (frame == kFirstSwitchAt)
            scenes->LoadLevel("CHASE");
        if (frame == kPlayAwayAt || frame == kFadeAwayAt)
            RequestFocusAway(30);
        if (frame == kSwitchAt)
            scenes->LoadLevel("ROBOTS");
    };
    EXPECT_EQ(Run(run, app_test::kEndBriefing), 0);

    // While CHASE plays the audio is on, before the focus goes and after it came back.
    for (int frame = kPlayAwayAt - 5; frame < kSwitchAt; ++frame) {
        EXPECT_EQ(frames[size_t(frame)].level, "CHASE") << frame;
        EXPECT_TRUE(frames[size_t(frame)].enabled) << frame;
    }
    // From the request on (after the frame that asked) CHASE fades out with the audio off, also
    // once the focus came back.
    int fading = kSwitchAt + 1;
    for (; fading <= kFrames && frames[size_t(fading)].level == "CHASE"; ++fading)
        EXPECT_FALSE(frames[size_t(fading)].enabled) << fading;
    EXPECT_GT(fading, kFadeAwayAt + 5) << "the fade was over before the focus came back";
    // ROBOTS, loaded, has the audio on.
    ASSERT_LE(fading, kFrames) << "the level never changed";
    EXPECT_EQ(frames[kFrames].level, "ROBOTS");
    EXPECT_TRUE(frames[kFrames].enabled);
    EXPECT_FALSE(frames[kFrames].deactivated);
}

}  // namespace
