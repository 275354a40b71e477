// The game's managers as the whole program has them: every library that owns a game-wide
// manager has filled its slot, and the scene manager's steps make and delete them in the
// game's orders; every per-level manager has its slot too, for the scenes to make. The audio is
// among them: each scene manager's steps make it afresh and take it down, and the run's loopback
// mix follows the owner they made.
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "audio/loopback_mix.h"
#include "audio/speak_manager.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shell/logic_manager.h"
#include "game/flow/game_manager.h"
#include "game/registration/game_registration.h"
#include "host/sound/sound_system.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GameManagers, TheProgramMakesAndDeletesItsGameWideManagersInTheGamesOrder)
{
    LinkGameClasses();
    snd::CreateOptions sound;
    sound.output = snd::Output::Loopback;
    snd::SetCreateOptions(sound);
    std::vector<std::string> made, deleted;
    SetManagerTrace([&](const char *name, bool created) { (created ? made : deleted).push_back(name); });
    CreateGameManagers();
    DestroyGameManagers();
    SetManagerTrace(nullptr);
    snd::SetCreateOptions(snd::CreateOptions{});
    // Nothing keeps statistics yet.
    EXPECT_EQ(made, (std::vector<std::string>{"CGamePlayManager", "CSplineManagerCollection", "COcclusionSystem",
                                              "CObjectFactory", "DUVAudio", "CAudioSystem", "CLocalizationManager",
                                              "CHUD", "CImageRenderer", "CTextRenderer", "CSaveGameData",
                                              "CGameplayFlow", "CGlobalGameplay"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"CSaveGameData", "CHUD", "CImageRenderer", "CTextRenderer",
                                                 "CLocalizationManager", "CAudioSystem", "DUVAudio",
                                                 "CObjectFactory", "COcclusionSystem", "CGameplayFlow",
                                                 "CGlobalGameplay", "CSplineManagerCollection", "CGamePlayManager"}));
    EXPECT_EQ(DUVAudio::GetExisting(), nullptr);
    EXPECT_EQ(CAudioSystem::GetExisting(), nullptr);
}

// Where the delegate of the owner sits on the event (-1: not linked).
template <class Owner>
int PlaceOnTheTick(const Owner *owner)
{
    int place = 0;
    for (auto *node = RunningTickEvent.GetHead(); node; node = node->next, ++place)
        if (node->delegate->GetObject() == owner)
            return place;
    return -1;
}

// As the design link deletes the scene manager and makes it again: every scene manager has a
// sound-system owner and an audio system of its own, fresh (the gains the last one's scripts set
// are gone with it), publishes its speech manager to the scripts and takes it down; the mix of a
// headless run renders each owner right after that owner's update, and nothing while none exists.
TEST(GameManagers, EveryMadeSetHasItsOwnAudioAndTheRunsMixFollowsIt)
{
    LinkGameClasses();
    CRuntimeConfiguration *const config = CRuntimeConfiguration::GetInstance();
    ASSERT_TRUE(config->IsAnyAudioEnabled());
    snd::CreateOptions sound;
    sound.output = snd::Output::Loopback;
    snd::SetCreateOptions(sound);
    CLoopbackMix *const mix = CLoopbackMix::Create();
    mix->Attach();  // nothing to follow yet
    EXPECT_EQ(PlaceOnTheTick(mix), -1);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        CreateGameManagers();
        DUVAudio *const owner = DUVAudio::GetExisting();
        CAudioSystem *const audio = CAudioSystem::GetExisting();
        ASSERT_NE(owner, nullptr);
        ASSERT_NE(audio, nullptr);
        ASSERT_TRUE(owner->IsEnabled());
        EXPECT_NE(CSpeakManager::GetExisting(), nullptr);
        EXPECT_FLOAT_EQ(audio->GetGroupGain(1), 0.8f);  // tolerance: 4 ulp
        audio->SetGroupGain(1, 0.3f);
        const int ownerPlace = PlaceOnTheTick(owner);
        ASSERT_GE(ownerPlace, 0);
        EXPECT_EQ(PlaceOnTheTick(mix), ownerPlace + 1);
        const uint64_t before = mix->GetFrames();
        mix->OnTick();
        EXPECT_EQ(mix->GetFrames() - before, uint64_t(owner->GetSystem()->GetSampleRate() / 50));
        DestroyGameManagers();
        EXPECT_EQ(DUVAudio::GetExisting(), nullptr);
        EXPECT_EQ(CAudioSystem::GetExisting(), nullptr);
        EXPECT_EQ(CSpeakManager::GetExisting(), nullptr);
        EXPECT_EQ(PlaceOnTheTick(mix), -1);
        const uint64_t rendered = mix->GetFrames();
        mix->OnTick();
        EXPECT_EQ(mix->GetFrames(), rendered);
    }
    CLoopbackMix::DestroyInstance();
    snd::SetCreateOptions(snd::CreateOptions{});
}

// A program that made its own audio keeps it: the scene manager's steps neither make a second
// owner (no second sound system opens) nor delete the program's.
TEST(GameManagers, AudioThatExistsAlreadyIsLeftToTheProgramThatMadeIt)
{
    LinkGameClasses();
    snd::CreateOptions sound;
    sound.output = snd::Output::Loopback;
    snd::SetCreateOptions(sound);
    DUVAudio *const owner = DUVAudio::Create();
    CAudioSystem *const audio = CAudioSystem::Create();
    CreateGameManagers();
    EXPECT_EQ(DUVAudio::GetExisting(), owner);
    EXPECT_EQ(CAudioSystem::GetExisting(), audio);
    DestroyGameManagers();
    EXPECT_EQ(DUVAudio::GetExisting(), owner);
    EXPECT_EQ(CAudioSystem::GetExisting(), audio);
    CAudioSystem::DestroyInstance();
    DUVAudio::DestroyInstance();
    snd::SetCreateOptions(snd::CreateOptions{});
}

TEST(GameManagers, EveryPerLevelManagerHasItsSlotForTheScenesToFill)
{
    LinkGameClasses();
    for (size_t i = 0; i < kLevelManagerCount; ++i)
        EXPECT_TRUE(IsLevelManagerSlotFilled(LevelManager(i))) << LevelManagerName(LevelManager(i));
}

}  // namespace
