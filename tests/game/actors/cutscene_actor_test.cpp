// The cut-scene actor: its clump chosen from the packet's resources, the clip fields of its
// script object, clips played by index, and the waypoint facing of the paused tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "actors_fixture.h"
#include "engine/core/frame.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/entity_registry.h"
#include "framework/scripting/game_script_state.h"
#include "framework/shell/logic_manager.h"
#include "game/actors/actor_classes.h"
#include "game/actors/anim_controller.h"
#include "game/actors/cutscene_actor.h"
#include "game/enemies/waypoint.h"
#include "script/auxlib.h"

namespace {

using actors_test::Guid;

// Builds attribute packets in memory, feeds them to a real actor and its waypoints, and checks the
// outcome both through C++ getters and through script expressions run by Number. A test first
// loads clumps and animations under small numbers, then passes those numbers to Make, which
// attaches them in the given order. RegisterScriptInstance comes after that, because the clip
// fields and the first playing clip depend on the attached resources. The fixture holds one actor
// and two waypoints at a time, and TearDown destroys them ahead of the script state and the
// registry.
class CutsceneActorTest : public actors_test::RegistryFixture {
protected:
    void SetUp() override
    {
        actors_test::RegistryFixture::SetUp();
        LinkGameActorClasses();
        L = ScriptOpenGameState(&memory);
        ASSERT_NE(L, nullptr);
        EntityNameRecord record = {};
        record.guid = Guid(500);
        // strcpy checks no bounds, so a name used here has to fit the record's array with its
        // terminator.
        std::strcpy(record.name, "Figure");
        names.push_back(record);
        // The list is passed as a pointer and a count, so a test that adds names has to pass it
        // again: push_back can move the records, and the count changes.
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    void TearDown() override
    {
        // The actor goes before the waypoints it may point to, and all three go while the script
        // state is still open. Left to the destructor, the members would be destroyed in reverse
        // order, waypoints first, and only after the state had been closed.
        actor.reset();
        aim.reset();
        pos.reset();
        // Withdrawn while the storage of names still exists; the vector itself dies later, with
        // the fixture.
        EntityRegistry::SetEntityNameList(nullptr, 0);
        ScriptCloseGameState(L);
        actors_test::RegistryFixture::TearDown();
    }
    // Instance 500 is named "Figure"; any other has no name.
    CCutsceneActor *Make(const std::vector<uint32_t> &resources, const RwV3d &at = {0, 0, 0}, uint32_t instance = 500)
    {
        AttributePacketWriter writer("CCutsceneActor");
        writer.InstanceId(Guid(instance));
        writer.Section("CSystemCommands");
        // One attach command per number, in the caller's order. That order matters: it numbers the
        // clips and decides which clump wins.
        for (const uint32_t n : resources)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(n));
        writer.CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, Placed(at));
        // The bytes are stored beyond this call, so they outlive the packet opened over them.
        bytes.push_back(writer.Finish());
        AttributePacket packet;
        // An ASSERT needs a function returning void, so this is an EXPECT: a packet that fails to
        // open is reported, but the code below still runs.
        EXPECT_TRUE(AttributePacket::Open(bytes.back().data(), bytes.back().size(), packet));
        // The new actor is constructed before the assignment deletes the previous one. A pointer
        // returned by an earlier Make is dangling from here on.
        actor = std::make_unique<CCutsceneActor>(packet);
        actor->HandleAttributes(packet);
        return actor.get();
    }
    std::unique_ptr<CWaypoint> Waypoint(const RwV3d &at, uint32_t n)
    {
        AttributePacketWriter writer("CWaypoint");
        writer.InstanceId(Guid(n));
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, Placed(at));
        writer.Section("CWaypoint").CommandUInt32(CWaypoint::kCmdSnapToRailPath, 0);
        bytes.push_back(writer.Finish());
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(bytes.back().data(), bytes.back().size(), packet));
        auto waypoint = std::make_unique<CWaypoint>(packet);
        waypoint->HandleAttributes(packet);
        // The caller owns the waypoint. Assigning it to aim or pos deletes the one held there
        // before.
        return waypoint;
    }
    static RwMatrix Placed(const RwV3d &at)
    {
        // Unrotated axes, so whatever is placed starts out facing +z, with at = (0, 0, 1). The
        // facing checks below measure against that start.
        RwMatrix m = {};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.pos = at;
        return m;
    }
    double Number(const char *expression)
    {
        // Evaluates the expression by storing it in the script global Result and reading that
        // back. Anything that is not a number, such as a missing field's nil, comes out as -1000,
        // which no test expects as a valid answer; yes-or-no questions are therefore written as
        // "and 1 or 0".
        const std::string chunk = std::string("Result = ") + expression;
        EXPECT_EQ(scr_dostring(L, chunk.c_str()), 0) << expression;
        ScriptPushGlobal(L, "Result");
        const double value = scr_isnumber(L, -1) ? scr_tonumber(L, -1) : -1000.0;
        scr_pop(L, 1);
        return value;
    }
    // Needs an actor with a clump, hence the GetClump assertions in the tests that use it.
    RwMatrix *FrameMatrix() { return RwFrameGetMatrix(RpClumpGetFrame(actor->GetClump())); }

    ScriptMemoryLimit memory;
    scr_State *L = nullptr;
    std::vector<EntityNameRecord> names;
    std::unique_ptr<CCutsceneActor> actor;
    std::unique_ptr<CWaypoint> aim, pos;
};

TEST_F(CutsceneActorTest, ClipsEndingInAnmBecomeFieldsAndTheFirstPlaysOnce)
{
    LoadClump("Figure.dff", 1);
    LoadAnimation(RampNodes(1.0f), "Idle.anm", 3);
    LoadAnimation(RampNodes(2.0f), "Walk.anm", 4);
    LoadAnimation(RampNodes(3.0f), "Extra.dat", 5);
    // Resources 3, 4 and 5 become clips 0, 1 and 2, while resource 1 is the clump and takes no
    // clip number.
    CCutsceneActor *const a = Make({1, 3, 4, 5});
    ASSERT_NE(a->GetClump(), nullptr);
    // Extra.dat counts as a clip even though its name earns it no script field.
    ASSERT_EQ(a->GetAnimController()->GetNumClips(), 3);
    a->RegisterScriptInstance();
    EXPECT_EQ(Number("Figure.Idle"), 0.0);
    EXPECT_EQ(Number("Figure.Walk"), 1.0);
    EXPECT_EQ(Number("(Figure.Extra == nil and Figure[\"Extra.dat\"] == nil) and 1 or 0"), 1.0);
    EXPECT_EQ(a->GetAnimController()->GetCurrentClip(), 0);
    // End type 1 goes with playing once; PlayAnimLoop sets 0, as a later test shows.
    EXPECT_EQ(a->GetAnimController()->GetClipEndType(0), 1);
    EXPECT_EQ(a->GetAnimController()->GetClipRate(1), 1.0f);
}

TEST_F(CutsceneActorTest, AnActorWithoutANameGetsNoGlobalButItsClipsAreSetUpAndTheFirstPlays)
{
    LoadClump("Figure.dff", 1);
    LoadAnimation(RampNodes(1.0f), "Idle.anm", 3);
    LoadAnimation(RampNodes(2.0f), "Walk.anm", 4);
    CCutsceneActor *const a = Make({1, 3, 4}, {0, 0, 0}, 501);
    ASSERT_STREQ(a->GetInstanceName(), "");
    CAnimController *const controller = a->GetAnimController();
    // Both values are moved away from what is expected below, so the final checks prove that
    // registration sets them and that they are not just left over.
    controller->SetClipRate(1, 0.0f);
    controller->SetClipEndType(1, 0);
    a->RegisterScriptInstance();
    EXPECT_EQ(Number("Figure == nil and 1 or 0"), 1.0);
    EXPECT_EQ(controller->GetCurrentClip(), 0);
    EXPECT_TRUE(controller->IsClipActive(0));
    EXPECT_EQ(controller->GetClipProgress(0), 0.0f);
    for (const int32_t clip : {0, 1}) {
        EXPECT_EQ(controller->GetClipRate(clip), 1.0f) << clip;
        EXPECT_EQ(controller->GetClipEndType(clip), 1) << clip;
    }
}

// A script number that is no number (0/0) leaves the current clip's time and rate as they were.
TEST_F(CutsceneActorTest, ScriptNumbersThatAreNoNumberLeaveTheCurrentClipAlone)
{
    LoadClump("Figure.dff", 1);
    LoadAnimation(RampNodes(1.0f), "Idle.anm", 3);
    LoadAnimation(RampNodes(2.0f), "Walk.anm", 4);
    CCutsceneActor *const a = Make({1, 3, 4});
    a->RegisterScriptInstance();
    CAnimController *const controller = a->GetAnimController();
    // The call yields no value, so the parentheses make it nil and "or 0" turns that into 0. A
    // plain 0 thus means that the call ran without a script error.
    ASSERT_EQ(Number("(Figure:PlayAnimLoop(Figure.Walk)) or 0"), 0.0);
    // 0.25 here and 0.5 for the rate differ from the starting 0 and 1, so a reset would be noticed
    // as well as a NaN, which fails every comparison below.
    ASSERT_EQ(Number("(Figure:SetAnimPosition(0.25)) or 0"), 0.0);
    ASSERT_EQ(Number("(Figure:SetAnimRate(0.5)) or 0"), 0.0);
    for (const char *call : {"(Figure:SetAnimPosition(0/0)) or 0", "(Figure:SetAnimRate(0/0)) or 0"}) {
        ASSERT_EQ(Number(call), 0.0) << call;
        EXPECT_EQ(controller->GetCurrentClip(), 1) << call;
        EXPECT_NEAR(controller->GetClipProgress(1), 0.25f, 1e-4f) << call;
        EXPECT_EQ(controller->GetClipRate(1), 0.5f) << call;
    }
}

TEST_F(CutsceneActorTest, TheLastUsableClumpWinsAndNoVolumeLightSkipsTheLighting)
{
    LoadClump("Figure.dff", 1);
    LoadClump("Figure_NoVolumeLight.dff", 2);
    LoadClump("Figure_CollHull.dff", 6);
    // The hull comes last yet is not usable as the figure, so the choice falls on resource 2,
    // whose name turns volume lighting off.
    CCutsceneActor *const a = Make({1, 2, 6});
    ASSERT_NE(a->GetClump(), nullptr);
    EXPECT_FALSE(a->IsLitByVolumes());
    // With the order swapped the plain clump is last and wins. This Make also deletes the first
    // actor, so a must not be used any more.
    CCutsceneActor *const b = Make({2, 1});
    EXPECT_TRUE(b->IsLitByVolumes());
}

TEST_F(CutsceneActorTest, ClipIndicesOutsideTheListAreIgnored)
{
    LoadClump("Figure.dff", 1);
    LoadAnimation(RampNodes(1.0f), "Idle.anm", 3);
    LoadAnimation(RampNodes(2.0f), "Walk.anm", 4);
    CCutsceneActor *const a = Make({1, 3, 4});
    a->PlayAnimLoop(1);
    EXPECT_EQ(a->GetAnimController()->GetCurrentClip(), 1);
    EXPECT_EQ(a->GetAnimController()->GetClipEndType(1), 0);
    // With two clips the valid indices are 0 and 1: -1 lies just below, 2 is the first past the
    // end. Clip 1 is current, so a fallback to clip 0 would show too.
    for (const int32_t bad : {-1, 2, 99}) {
        a->PlayAnim(bad);
        a->SetAnim(bad);
        EXPECT_EQ(a->GetAnimController()->GetCurrentClip(), 1) << bad;
    }
    // SetAnim selects a clip at rate 0, which holds it still; SetAnimRate then acts on the clip
    // that is current.
    a->SetAnim(0);
    EXPECT_EQ(a->GetAnimController()->GetClipRate(0), 0.0f);
    a->SetAnimRate(0.5f);
    EXPECT_EQ(a->GetAnimController()->GetClipRate(0), 0.5f);
}

TEST_F(CutsceneActorTest, ThePausedTickFacesTheAimWaypointAndStandsOnThePositionWaypoint)
{
    LoadClump("Figure.dff", 1);
    CCutsceneActor *const a = Make({1}, RwV3d{1, 0, 1});
    ASSERT_NE(a->GetClump(), nullptr);
    aim = Waypoint(RwV3d{1, 5, 1}, 601);  // straight above: no horizontal direction
    a->SetAimWaypoint(aim.get());
    a->PausedTick();
    // Without a horizontal direction the facing becomes +x. The actor started at +z, so this is a
    // value the tick wrote.
    EXPECT_NEAR(FrameMatrix()->at.x, 1.0f, 1e-6f);
    EXPECT_NEAR(FrameMatrix()->at.z, 0.0f, 1e-6f);

    // This deletes waypoint 601, which the actor was given, so the new one has to be set before
    // the next tick.
    aim = Waypoint(RwV3d{1, 0, 4}, 602);
    pos = Waypoint(RwV3d{5, 0, 1}, 603);
    a->SetAimWaypoint(aim.get());
    a->SetPosWaypoint(pos.get());
    a->PausedTick();
    // The facing is taken from where the actor stood before it moved.
    EXPECT_NEAR(FrameMatrix()->at.x, 0.0f, 1e-6f);
    // From (1, 0, 1) to the aim at (1, 0, 4) is (0, 0, 3), normalised to (0, 0, 1). Measured from
    // the new place (5, 0, 1) it would be (-4, 0, 3), giving x = -0.8 and z = 0.6.
    EXPECT_NEAR(FrameMatrix()->at.z, 1.0f, 1e-6f);
    EXPECT_NEAR(FrameMatrix()->right.x, 1.0f, 1e-6f);
    EXPECT_NEAR(FrameMatrix()->pos.x, 5.0f, 1e-6f);
    a->ClearAimWaypoint();
    a->ClearPosWaypoint();
    EXPECT_EQ(a->GetAimWaypoint(), nullptr);
}

// Waypoints a script handed over and that have gone since (a delete chunk, as the design
// workspace sends one) are not followed: the paused tick leaves the actor where it stands.
TEST_F(CutsceneActorTest, WaypointsAScriptSetThatHaveGoneAreNotFollowed)
{
    for (const auto &[n, name] : {std::pair{611u, "Look"}, std::pair{612u, "Spot"}}) {
        EntityNameRecord record = {};
        record.guid = Guid(n);
        std::strcpy(record.name, name);
        names.push_back(record);
    }
    // Passed again because the list has grown, and before the waypoints are made, so that the
    // script can find them as Look and Spot.
    EntityRegistry::SetEntityNameList(names.data(), names.size());
    LoadClump("Figure.dff", 1);
    CCutsceneActor *const a = Make({1}, RwV3d{1, 0, 1});
    ASSERT_NE(a->GetClump(), nullptr);
    a->RegisterScriptInstance();
    aim = Waypoint(RwV3d{4, 0, 1}, 611);
    pos = Waypoint(RwV3d{5, 0, 6}, 612);
    ASSERT_EQ(scr_dostring(L, "Figure:SetAimWaypoint(Look) Figure:SetPosWaypoint(Spot)"), 0);
    // Shows that the script call reached the actor; otherwise the checks after the deletion would
    // pass without testing anything.
    ASSERT_EQ(a->GetAimWaypoint(), aim.get());
    aim.reset();
    pos.reset();
    a->PausedTick();
    // Following the old waypoints would have moved the actor to (5, 0, 6) and turned it to +x,
    // since the aim lay at (3, 0, 0) from it. Position and facing both keep their starting values
    // instead.
    EXPECT_NEAR(FrameMatrix()->pos.x, 1.0f, 1e-6f);
    EXPECT_NEAR(FrameMatrix()->pos.z, 1.0f, 1e-6f);
    EXPECT_NEAR(FrameMatrix()->at.x, 0.0f, 1e-6f);
    EXPECT_NEAR(FrameMatrix()->at.z, 1.0f, 1e-6f);
}

TEST_F(CutsceneActorTest, ClipsPlayOnlyWhileTheLogicIsPausedAndTheFirstStartsAtTimeZero)
{
    // The logic manager's state is static and shared between tests, so it is reset here and again
    // at the end.
    CLogicManager::Reset();
    CLogicManager::RegisterMessages();
    CLogicManager::Resume();
    LoadClump("Figure.dff", 1);
    LoadAnimation(RampNodes(1.0f), "Idle.anm", 3);
    LoadAnimation(RampNodes(2.0f), "Walk.anm", 4);
    CCutsceneActor *const a = Make({1, 3, 4});
    CAnimController *const controller = a->GetAnimController();
    ASSERT_NE(controller, nullptr);
    a->RegisterScriptInstance();  // as once the level is loaded
    EXPECT_EQ(controller->GetCurrentClip(), 0);
    EXPECT_EQ(controller->GetClipProgress(0), 0.0f);
    // A cut-scene runs with the logic paused: the running ticks leave the pose alone.
    a->PlayAnim(1);
    EXPECT_EQ(controller->GetCurrentClip(), 1);
    for (int i = 0; i < 10; ++i)
        CLogicManager::Poll();
    EXPECT_EQ(controller->GetClipProgress(1), 0.0f);
    CLogicManager::Pause();
    for (int i = 0; i < 10; ++i)
        CLogicManager::Poll();
    // Ten ticks of 0.02 s into the one-second clip.
    EXPECT_NEAR(controller->GetClipProgress(1), 0.2f, 1e-4f);
    CLogicManager::Resume();
    CLogicManager::UnRegisterMessages();
    CLogicManager::Reset();
}

}  // namespace
