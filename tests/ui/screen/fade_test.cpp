// The screen fader (its ticks, events, drawing and script face) and the scene manager's level
// switch through it: the fade-out before the switch, the covered entry and the fade-in after.
#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/flow/scene.h"
#include "game/flow/scene_manager.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/game_object.h"
#include "game/objects/gameplay_services.h"
#include "tests/game/flow/flow_fixture.h"
#include "tests/support/recording_2d_device.h"
#include "ui/screen/fade.h"
#include "ui/screen/screen_classes.h"

#include <cstring>
#include <string>
#include <vector>

namespace flow_test {
namespace {

// Drives a screen fader tick by tick and checks its coverage, its done events, the quad it draws
// and its script calls, then the scene manager's use of it between levels. Make builds the fader
// from an attribute packet, and its two events write into g_events, which SetUp clears for each
// test. The drawing goes to a recording 2-D device, raised by hand through renderFader.
// FadedSwitchTest adds a scene manager, loadable levels and a fake loading clock, so that a level
// switch completes within the ticks the test counts.
RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0xFADEu, 0x0001u, 0x0002u}}; }

std::vector<std::string> g_events;
// Logs the direction and the name the event passes, so a finished fade-out of the test's fader
// reads "out FaderStartEnd".
struct FadeEvents {
    void In(const char *name) { g_events.push_back(std::string("in ") + name); }
    void Out(const char *name) { g_events.push_back(std::string("out ") + name); }
};


// Each reading of the loading clock is the minimum loading time after the previous: a level is
// entered as soon as it has been read.
uint32_t g_now = 0;
// The step is added before the value is returned, so after g_now is reset to 0 the first reading
// is kMinimumLoadingMs, not 0.
uint32_t FakeClock() { return g_now += kMinimumLoadingMs; }

class FadeTest : public FlowTest {
protected:
    void SetUp() override
    {
        test_support::recording_2d::Install(device.record);
        FlowTest::SetUp();
        LinkGameFlowClasses();
        LinkScreenClasses();
        g_events.clear();
        // Drops whatever the set-up itself recorded, so that draw counts in the tests start from
        // zero.
        test_support::recording_2d::Clear();
        // The fader subscribes its drawing to this event, so raising renderFader stands for one
        // rendered frame.
        CGameRenderEvents::InstallFader(&renderFader);
        EntityNameRecord record = {};
        // The name list ties the id that Make gives the fader to "FaderStartEnd", the name seen in
        // its events and used as its script global.
        record.guid = Guid(1);
        std::strcpy(record.name, "FaderStartEnd");
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    void TearDown() override
    {
        // The fader is deleted while the name list and the render event are still installed. Tests
        // that delete it themselves set the pointer to null, which keeps it from being deleted
        // twice here.
        if (fade)
            fade->DeleteEntity();
        fade = nullptr;
        EntityRegistry::SetEntityNameList(nullptr, 0);
        CGameRenderEvents::Remove();
        FlowTest::TearDown();
    }
    // The level's fader, created as a level stream creates it, with the section's commands:
    // covered at start, fade time, colour.
    CFade *Make(int startCovered = -1, const float *fadeTime = nullptr, uint32_t colour = 0, bool persistent = false)
    {
        AttributePacketWriter writer("CFade");
        writer.InstanceId(Guid(1));
        writer.Section("CFade");
        // A negative value leaves the command out, so the fader keeps its own default; 0 is
        // written as an explicit "not covered". A null fade time and a colour of 0 are left out in
        // the same way.
        if (startCovered >= 0)
            writer.CommandUInt32(CFade::kCmdStartCovered, uint32_t(startCovered));
        if (fadeTime)
            writer.CommandFloats(CFade::kCmdFadeTime, fadeTime, 1);
        if (colour)
            writer.CommandUInt32(CFade::kCmdColour, colour);
        if (!CreateFromLevelStream(writer.Finish(), persistent))
            return nullptr;
        // Creation reports just success or failure, so the entity is fetched back by the id
        // written into the packet.
        fade = dynamic_cast<CFade *>(EntityRegistry::FindById(Guid(1)));
        EXPECT_NE(fade, nullptr);
        if (!fade)
            return nullptr;
        fade->m_EventFadeInDone.AddDelegate(&events, &FadeEvents::In, 0);
        fade->m_EventFadeOutDone.AddDelegate(&events, &FadeEvents::Out, 0);
        return fade;
    }

    CEvent<RwCamera *> renderFader;
    FadeEvents events;
    std::vector<EntityNameRecord> names;
    CFade *fade = nullptr;
};

TEST_F(FadeTest, AOneSecondFadeOutTakesFiftyTicksAndReportsOnTheNext)
{
    ASSERT_NE(Make(), nullptr);
    EXPECT_EQ(FindLevelFader(), fade);
    fade->FadeOut();
    // At 50 ticks a second each tick adds 1/50 = 0.02. After 50 ticks the coverage is about 1
    // through rounding, but the state has not changed yet; the next tick sets exactly 1 and raises
    // the event.
    Tick(50);
    EXPECT_NEAR(fade->GetAlpha(), 1.0f, 0.00001f);
    EXPECT_EQ(fade->GetState(), CFade::kFadingOut);
    EXPECT_TRUE(g_events.empty());
    Tick();
    EXPECT_EQ(fade->GetAlpha(), 1.0f);
    EXPECT_EQ(fade->GetState(), CFade::kCovered);
    EXPECT_TRUE(fade->IsDone());
    EXPECT_EQ(g_events, (std::vector<std::string>{"out FaderStartEnd"}));
    // Further ticks in the covered state must not raise the event again.
    Tick(5);
    EXPECT_EQ(g_events.size(), 1u);
}

TEST_F(FadeTest, ReversingOrCoveringAFadeInRaisesNoFadeInEvent)
{
    // Starts covered and fading in.
    const float half = 0.5f;
    // Half a second is 25 ticks, 0.04 each: from 1.0, ten ticks in give 0.6, then five ticks out
    // give 0.8. A reversal goes on from the present coverage instead of starting over.
    ASSERT_NE(Make(1, &half), nullptr);
    EXPECT_EQ(fade->GetState(), CFade::kFadingIn);
    Tick(10);
    EXPECT_NEAR(fade->GetAlpha(), 0.6f, 1e-5f);
    fade->FadeOut();
    Tick(5);
    EXPECT_NEAR(fade->GetAlpha(), 0.8f, 1e-5f);
    fade->FadeIn();
    Tick(2);
    // Jumping to covered ends the fade-in begun at 0.8 and now at about 0.72. Neither the
    // abandoned fades nor the jump itself raises an event, however many ticks follow.
    fade->SetFadedOut();
    Tick(30);
    EXPECT_EQ(fade->GetAlpha(), 1.0f);
    EXPECT_TRUE(g_events.empty());
    // Paused ticks run it too.
    fade->FadeIn();
    CLogicManager::Pause();
    // 25 ticks to clear and one more to report, all while the logic is paused.
    Tick(26);
    CLogicManager::Resume();
    EXPECT_EQ(fade->GetState(), CFade::kClear);
    EXPECT_EQ(g_events, (std::vector<std::string>{"in FaderStartEnd"}));
}

TEST_F(FadeTest, TheCoverIsTheColourScaledByTheCoverage)
{
    const float second = 1.0f;
    ASSERT_NE(Make(0, &second, 0x80FF0000u), nullptr);
    renderFader.Raise(nullptr);  // no camera: nothing to cover
    EXPECT_TRUE(test_support::recording_2d::Draws().empty());
    RwCamera *const camera = RwCameraCreate();
    ASSERT_NE(camera, nullptr);
    RwCameraSetRaster(camera, RwRasterCreate(320, 240, 0, rwRASTERTYPECAMERA));
    // Drawn every frame, a clear fade fully transparent.
    renderFader.Raise(camera);
    fade->SetFadedOut();
    // Leaves in the log just the state changes of the covered draw that follows.
    test_support::recording_2d::StateLog().clear();
    renderFader.Raise(camera);
    ASSERT_EQ(test_support::recording_2d::Draws().size(), 2u);
    const std::vector<RwImmediate2DVertex> &clear = test_support::recording_2d::Draws()[0].vertices;
    const std::vector<RwImmediate2DVertex> &cover = test_support::recording_2d::Draws()[1].vertices;
    ASSERT_EQ(cover.size(), 4u);
    // The coverage scales the alpha and leaves red, green and blue alone: 0x80 x 0 gives 0x00 for
    // the clear fade, 0x80 x 1 gives 0x80 for the covered one.
    EXPECT_EQ(clear[0].color, 0x00FF0000u);
    // The whole frame buffer, as one strip: (0,0), (W,0), (0,H), (W,H).
    const float corners[4][4] = {{0, 0, 0, 0}, {320, 0, 1, 0}, {0, 240, 0, 1}, {320, 240, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cover[i].color, 0x80FF0000u);
        EXPECT_EQ(cover[i].x, corners[i][0]);
        EXPECT_EQ(cover[i].y, corners[i][1]);
        EXPECT_EQ(cover[i].u, corners[i][2]);
        EXPECT_EQ(cover[i].v, corners[i][3]);
    }
    // Twelve states set, then the same twelve restored in the reverse order.
    const std::vector<int> set = {20, 12, 9, 6, 8, 14, 11, 10, 13, 5, 7, 1};
    const std::vector<std::pair<RwRenderState, void *>> &log = test_support::recording_2d::StateLog();
    // Entry i is the setting of a state and entry 23 - i its restoring, so the first state set is
    // the last put back.
    ASSERT_EQ(log.size(), 24u);
    for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(int(log[i].first), set[i]);
        EXPECT_EQ(int(log[23 - i].first), set[i]);
    }
    EXPECT_EQ(log[0].second, reinterpret_cast<void *>(1));   // no culling
    EXPECT_EQ(log[6].second, reinterpret_cast<void *>(6));   // inverse source alpha
    EXPECT_EQ(log[7].second, reinterpret_cast<void *>(5));   // source alpha
    EXPECT_EQ(log[11].second, nullptr);                       // no texture
    RwRasterDestroy(RwCameraGetRaster(camera));
    RwCameraDestroy(camera);
    // Gone, it leaves the render event.
    fade->DeleteEntity();
    fade = nullptr;
    EXPECT_TRUE(renderFader.IsEmpty());
}

TEST_F(FadeTest, AFadeTimeThatIsNotPositiveFadesAtOnce)
{
    for (const float seconds : {0.0f, -2.0f}) {
        SCOPED_TRACE(seconds);
        g_events.clear();
        // Every round uses the same id and name, so the fader is deleted at the end of each before
        // the next is made.
        ASSERT_NE(Make(0, &seconds), nullptr);
        fade->FadeOut();
        // The first tick jumps to full coverage, the second reports it: the event comes one tick
        // after the end value, as in a timed fade.
        Tick();
        EXPECT_EQ(fade->GetAlpha(), 1.0f);
        EXPECT_TRUE(g_events.empty());
        Tick();
        EXPECT_EQ(g_events, (std::vector<std::string>{"out FaderStartEnd"}));
        fade->DeleteEntity();
        fade = nullptr;
    }
}

TEST_F(FadeTest, ScriptsDriveItAndConnectToItsEvents)
{
    ASSERT_NE(Make(), nullptr);
    // The first function names the event to connect to, the second is the handler. It compares
    // Sender with the global, so covered becomes true just when the script sees this fader as the
    // sender.
    AddScript("GameScript.scr", "Root = { ParseEventHandler{ function() FaderStartEnd:FadeOutDone() end,"
                                "    function() covered = (Sender == FaderStartEnd) end } }"
                                "Root._State = ParseState(Root) return Root");
    manager->Start();
    ASSERT_EQ(Run("FaderStartEnd:FadeOut()"), "");
    EXPECT_EQ(Eval("FaderStartEnd:IsDone()"), "false");
    Tick(51);
    EXPECT_EQ(Eval("covered"), "true");
    EXPECT_EQ(Eval("FaderStartEnd:IsDone()"), "true");
    ASSERT_EQ(Run("FaderStartEnd:SetFadedIn()"), "");
    EXPECT_EQ(fade->GetAlpha(), 0.0f);
    // A plain table in place of the fader must give a script error; Run returns an empty string on
    // success.
    EXPECT_NE(Run("FaderStartEnd.FadeOutDone({})"), "");
    manager->ExitAllStates();
    fade->DeleteEntity();
    fade = nullptr;
    EXPECT_EQ(Eval("FaderStartEnd"), "nil");
}

class FadedSwitchTest : public FadeTest {
protected:
    void SetUp() override
    {
        FadeTest::SetUp();
        g_now = 0;
        GetGameplayServices().loadingClock = FakeClock;
        scenes = CSceneManager::Create();
        WriteLoadableLevels(drive, {"FIRST", "SECOND", "THIRD"});
    }
    void TearDown() override
    {
        // Clearing the pointer here makes the base TearDown skip its own deletion.
        if (fade)
            fade->DeleteEntity();
        fade = nullptr;
        CSceneManager::DestroyInstance();
        drive.Unmount();
        GetGameplayServices().loadingClock = nullptr;
        FadeTest::TearDown();
    }
    CSceneManager *scenes = nullptr;
    engine_test::ScratchDrive drive;
};

TEST_F(FadedSwitchTest, FromTheSecondLevelOnTheScreenFadesOutBeforeTheSwitch)
{
    scenes->Start();
    CScene::GetExisting()->SetName("TESTLEVE");
    // The first request switches without a fade: no level was left yet.
    const float second = 1.0f;
    // Persistent, so that this same fader outlives the level switches below.
    ASSERT_NE(Make(0, &second, 0, true), nullptr);
    scenes->LoadLevel("FIRST");
    EXPECT_FALSE(scenes->IsFadePending());
    Tick();
    // The last level name is that of the scene just left, here the name set by hand above. The
    // later checks use it to tell whether a switch has happened.
    EXPECT_EQ(scenes->GetLastLevelName(), "TESTLEVE");
    // The persistent fader was covered for the entry and is fading in.
    EXPECT_EQ(fade->GetState(), CFade::kFadingIn);
    CScene::GetExisting()->SetName("FIRST");
    // More than the 51 ticks the fade-in needs, so the next fade-out starts from clear and takes
    // its full 50.
    Tick(60);

    scenes->LoadLevel("SECOND");
    EXPECT_TRUE(scenes->IsFadePending());
    EXPECT_EQ(fade->GetState(), CFade::kFadingOut);
    scenes->LoadLevel("THIRD");  // dropped: the first request wins
    Tick(50);
    EXPECT_TRUE(scenes->IsFadePending());
    EXPECT_EQ(scenes->GetLastLevelName(), "TESTLEVE");
    Tick();  // the fade-out ends, the switch follows at this tick's post-tick
    EXPECT_FALSE(scenes->IsFadePending());
    EXPECT_EQ(scenes->GetLastLevelName(), "FIRST");
    EXPECT_EQ(scenes->GetPendingLevelName(), "");
    EXPECT_EQ(fade->GetState(), CFade::kFadingIn);
    // The switch comes after the fader's step in this tick, so the new fade-in has begun but not
    // yet lowered the coverage.
    EXPECT_EQ(fade->GetAlpha(), 1.0f);
}

TEST_F(FadedSwitchTest, AFaderThatGoesDuringTheFadeOutDoesNotHoldTheSwitchBack)
{
    scenes->Start();
    CScene::GetExisting()->SetName("TESTLEVE");
    // Uses up the first request, which never fades, so that the request for SECOND has a fade to
    // wait for.
    scenes->LoadLevel("FIRST");
    Tick();
    CScene::GetExisting()->SetName("FIRST");
    ASSERT_NE(Make(), nullptr);
    scenes->LoadLevel("SECOND");
    ASSERT_TRUE(scenes->IsFadePending());
    fade->DeleteEntity();
    fade = nullptr;
    // Without a fader the wait ends at once but the request stays, and the next tick carries it
    // out instead of the 51st.
    EXPECT_FALSE(scenes->IsFadePending());
    EXPECT_EQ(scenes->GetPendingLevelName(), "SECOND");
    Tick();
    EXPECT_EQ(scenes->GetLastLevelName(), "FIRST");
}

}  // namespace
}  // namespace flow_test
