// Waypoints: the transform the level gives, the snap onto the rail path's nearest vertex (on by
// default, off by command, nothing without a rail path), the angle, and the script face.
#include "game/enemies/enemy_classes.h"
#include "render/camera.h"
#include "game/enemies/rail_path.h"
#include "game/enemies/waypoint.h"
#include "render/render_services.h"
#include "tests/game/enemies/enemies_fixture.h"

namespace enemies_test {
namespace {

// Each test builds one waypoint from a packet and reads back where it ended up. Tests that expect
// a snap call LoadRailPath before Make, so the path is already registered when the waypoint
// handles its packet.
class WaypointTest : public EnemiesTest {
protected:
    // From the waypoint's (18, -17) in the x-z plane the first vertex is about 3.6 away and the
    // second about 29, so a snap can only end at (20, -20).
    void LoadRailPath()
    {
        // Two vertices, (20, -20) and (0, 6), each the other's Delaunay neighbour.
        ASSERT_NE(LoadResource("path", 1, "qelID_RAILPATH", RailPathBytes({{20, -20, 0, 1, 0}, {0, 6, 0, 1, 1}}, {1, 0})),
                  nullptr);
    }
    // The waypoint named "Way" at (18, 3, -17); snap: -1 no "CWaypoint" section, else its flag.
    CWaypoint *Make(int snap, float angle = 0.0f)
    {
        Name(1, "Way");
        AttributePacketWriter writer = Packet("CWaypoint", 1, {18, 3, -17});
        if (snap >= 0)
            writer.Section("CWaypoint").CommandUInt32(CWaypoint::kCmdSnapToRailPath, uint32_t(snap));
        // An angle of 0 writes no command. With snap -1 and another angle the section is present
        // but carries no snap flag, so the default still decides.
        if (angle != 0.0f)
            writer.Section("CWaypoint").CommandFloats(CWaypoint::kCmdAngle, &angle, 1);
        return dynamic_cast<CWaypoint *>(Create(writer));
    }
};

TEST_F(WaypointTest, AWaypointWithoutItsSectionSnapsToTheRailPathKeepingItsHeight)
{
    LoadRailPath();
    CWaypoint *const waypoint = Make(-1);
    ASSERT_NE(waypoint, nullptr);
    EXPECT_TRUE(waypoint->IsSnappedToRailPath());
    EXPECT_FLOAT_EQ(waypoint->GetPosition().x, 20.0f);
    EXPECT_FLOAT_EQ(waypoint->GetPosition().y, 3.0f);
    EXPECT_FLOAT_EQ(waypoint->GetPosition().z, -20.0f);
    // The 2D position's y holds the world z, not the height.
    EXPECT_FLOAT_EQ(waypoint->GetPosition2d().y, -20.0f);
}

TEST_F(WaypointTest, WithSnappingOffThePositionIsThePacketsOwn)
{
    // The path is loaded although snapping is off, so an unmoved position shows the flag at work
    // and not a lack of vertices.
    LoadRailPath();
    CWaypoint *const waypoint = Make(0, 90.0f);
    ASSERT_NE(waypoint, nullptr);
    EXPECT_FALSE(waypoint->IsSnappedToRailPath());
    EXPECT_FLOAT_EQ(waypoint->GetPosition().x, 18.0f);
    EXPECT_FLOAT_EQ(waypoint->GetPosition().z, -17.0f);
    EXPECT_FLOAT_EQ(waypoint->GetAngle(), 90.0f);
}

TEST_F(WaypointTest, TheCameraReadsAWaypointsPositionOnceLentAndNothingElse)
{
    const CameraWorldHooks saved = GetRenderServices().camera;
    // The hooks are global state: emptying them makes the first read fail even if an earlier test
    // lent waypoints, and the saved copy goes back at the end.
    GetRenderServices().camera = CameraWorldHooks();
    CWaypoint *const waypoint = Make(0);
    ASSERT_NE(waypoint, nullptr);
    RwV3d position = {0, 0, 0};
    EXPECT_FALSE(CameraWaypointPosition(waypoint, position));
    LendWaypointsToTheCamera();
    ASSERT_TRUE(CameraWaypointPosition(waypoint, position));
    EXPECT_FLOAT_EQ(position.x, 18.0f);
    EXPECT_FLOAT_EQ(position.y, 3.0f);
    EXPECT_FLOAT_EQ(position.z, -17.0f);
    GetRenderServices().camera = saved;
}

TEST_F(WaypointTest, WithoutARailPathThePositionStays)
{
    // Snapping is asked for outright here, so only the absent path can keep the position.
    CWaypoint *const waypoint = Make(1);
    ASSERT_NE(waypoint, nullptr);
    EXPECT_FLOAT_EQ(waypoint->GetPosition().x, 18.0f);
    EXPECT_FLOAT_EQ(waypoint->GetPosition().z, -17.0f);
}

TEST_F(WaypointTest, ScriptsReadTheWaypointByItsName)
{
    LoadRailPath();
    CWaypoint *const waypoint = Make(-1, 45.0f);
    ASSERT_NE(waypoint, nullptr);
    EXPECT_EQ(Eval("Way:GetPosition3d().x"), "20");
    EXPECT_EQ(Eval("Way:GetPosition3d().y"), "3");
    EXPECT_EQ(Eval("Way:GetPosition2d().y"), "-20");
    EXPECT_EQ(Eval("Way:GetAngle()"), "45");
    ScriptPushGlobal(L, "Way");
    EXPECT_EQ(CWaypoint::FromScript(L, -1), waypoint);
    scr_pop(L, 1);
    // A script value that is no waypoint, here a number, gives null.
    scr_pushnumber(L, 3);
    EXPECT_EQ(CWaypoint::FromScript(L, -1), nullptr);
    scr_pop(L, 1);
    // Deleting the entity also clears its script global, and the pointer must not be used after
    // this.
    waypoint->DeleteEntity();
    EXPECT_EQ(Eval("Way"), "nil");
}

}  // namespace
}  // namespace enemies_test
