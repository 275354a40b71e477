// The demo level's collision hulls as the level loading leaves them: the stream the content build
// wrote goes through the level's resource handling (which prepares clumps for the graphics device
// unless their name says NoInstance), and the hulls the game builds from the board's, the crate's
// and the kill zone's clumps come from the clumps' own vertices, not from the stand-ins used when
// a clump has none (a sphere for the board, the parts' bounds for the kill zone).
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/resource_registry.h"
#include "host/physics/kit_shapes.h"
#include "physics/clump_convex.h"
#include "physics/physics_entity.h"
#include "tests/app/game_data.h"
#include "tests/support/level_resource_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class LevelHulls : public test_support::LevelResourceTest {
protected:
    void SetUp() override
    {
        LevelResourceTest::SetUp();
        ShowWorlds();
    }

    void LoadDemoLevel()
    {
        std::ifstream in(app_test::DemoData() + "/bin/DirectX/DEMO.RWS", std::ios::binary);
        ASSERT_TRUE(in) << "the content build wrote no demo level";
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ProcessLevelBytes(bytes);
    }

    static RpClump *Clump(const char *name) { return static_cast<RpClump *>(ResourceRegistry::FindByName(name)); }
};

int VertexCount(RpClump *clump)
{
    int count = 0;
    for (const VertexGroup &group : GatherClumpVertices(clump))
        count += int(group.vertices.size());
    return count;
}

TEST_F(LevelHulls, TheDemoHullsAreBuiltFromTheirClumpsVertices)
{
    ASSERT_NO_FATAL_FAILURE(LoadDemoLevel());

    // Every hull clump keeps its vertices: a box's eight corners at least.
    for (const char *name : {"board_collhull_noinstance", "barrel_collhull_noinstance",
                             "barrel_targethull_noinstance", "pit_fatality_noinstance"}) {
        RpClump *const clump = Clump(name);
        ASSERT_NE(clump, nullptr) << name;
        EXPECT_GE(VertexCount(clump), 8) << name;
    }
    // A clump the level draws is still prepared for the device, and gives no vertices.
    RpClump *const deck = Clump("board");
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(VertexCount(deck), 0);

    // The board's body: a convex hull of its hull clump, the deck's box, not the stand-in sphere.
    CPhysicsEntity board(Clump("board_collhull_noinstance"));
    const pkShape *const boardShape = board.GetRigidBody()->GetShape();
    ASSERT_EQ(boardShape->GetType(), PK_SHAPE_CONVEX_VERTICES);
    EXPECT_EQ(static_cast<const pkConvexVerticesShape *>(boardShape)->GetVertices().size(), 8u);

    // The crate's collision and target hulls.
    for (const char *name : {"barrel_collhull_noinstance", "barrel_targethull_noinstance"}) {
        pkRigidBody *const body = CreateFixedConvexBodyFromClump(Clump(name));
        ASSERT_NE(body, nullptr) << name;
        ASSERT_EQ(body->GetShape()->GetType(), PK_SHAPE_CONVEX_VERTICES) << name;
        EXPECT_GE(static_cast<const pkConvexVerticesShape *>(body->GetShape())->GetVertices().size(), 8u) << name;
        body->RemoveReference();
    }

    // The kill zone's phantoms come from its parts' vertices (without them the zone falls back
    // to the parts' bounds).
    std::vector<pkConvexVerticesShape *> shapes;
    EXPECT_TRUE(CreateConvexShapesFromClumpAtomics(Clump("pit_fatality_noinstance"), shapes, nullptr));
    ASSERT_FALSE(shapes.empty());
    for (pkConvexVerticesShape *shape : shapes) {
        EXPECT_GE(shape->GetVertices().size(), 8u);
        shape->RemoveReference();
    }
}

}  // namespace
