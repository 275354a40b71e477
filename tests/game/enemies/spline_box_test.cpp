// Spline boxes: the spline and control point their model's name encodes, their phantom in the
// physics world while they are active, and the board entering one moving spline manager 0.
#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "framework/levels/engine_resource.h"
#include "game/enemies/spline_box.h"
#include "game/enemies/spline_manager.h"
#include "game/objects/game_object.h"
#include "physics/collision_filter.h"
#include "physics/physics_world.h"
#include "tests/game/enemies/enemies_fixture.h"

#include <string>

namespace enemies_test {
namespace {

// A number counts only when it lies within the limit passed in, here 9 for 'S' and 499 for 'V',
// and the letter matches in either case. The value passed last comes back when no number
// qualifies, so "_S10_V500_" yields -1 twice.
TEST(SplineBoxName, TheLargestIndexNamedWinsAndNamesOfAnyLengthAreRead)
{
    struct Case {
        std::string name;
        int32_t spline, point;
    };
    const Case cases[] = {
        {"BOX_S2_V17_", 2, 17},
        {"box_s1_a_S3_x", 3, -1},  // _S1_ and _S3_: 3; no _V
        {"_S10_V500_", -1, -1},    // spline numbers run to 9, points to 499
        {"_V499__S9_", 9, 499},
        {"nothing", -1, -1},
        {std::string(5000, 'A') + "_S4_" + std::string(5000, 'B') + "_V0_", 4, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SplineBoxNameIndex(c.name, 'S', 9, -1), c.spline) << c.name.substr(0, 40);
        EXPECT_EQ(SplineBoxNameIndex(c.name, 'V', 499, -1), c.point) << c.name.substr(0, 40);
    }
    EXPECT_EQ(SplineBoxNameIndex("plain", 'S', 9, 6), 6);  // nothing named: the previous value stays
}

// The player's board as a collision receiver with a body.
class Player : public ICollisionEventReceiver {
public:
    // The same number is the filter info of the body that carries this receiver in the last test.
    uint32_t GetCollisionLayer() override { return 17; }
    void OnCollision(ICollisionEventReceiver *) override { ++collisions; }
    void OnSeparate(ICollisionEventReceiver *) override {}
    bool IsPlayer() override { return player; }
    // Cleared by a test that needs a receiver the box must ignore.
    bool player = true;
    int collisions = 0;
};

class SplineBoxTest : public EnemiesTest {
protected:
    void SetUp() override
    {
        EnemiesTest::SetUp();
        CPhysicsWorld::Create();
        // Manager 0 with three splines; the third has 20 points, the 18th at (17, 0, 100).
        CSplineManager *const main = CSplineManagerCollection::Create()->GetManager(0);
        // Spline s runs along x at z = 50 * s, with point i at x = i, so a spline index and a
        // point index together name one place.
        for (int s = 0; s < 3; ++s) {
            std::vector<RwV3d> points;
            for (int i = 0; i < 20; ++i)
                points.push_back({float(i), 0.0f, float(s) * 50.0f});
            main->AddSpline(RpSplineCreate(20, rpSPLINETYPEOPENLOOPBSPLINE, points.data()));
        }
        // Sampling comes after all three splines are added. The current node then starts at spline
        // 0, point 0, so a move to spline 1 or 2 shows up in the tests.
        main->BuildSamples();
        main->SetNearestByKey(0, 0);
    }
    void TearDown() override
    {
        // Entities go first: a test may leave its box active, with its phantom still in the
        // physics world.
        EntityRegistry::DeleteAll();
        CSplineManagerCollection::DestroyInstance();
        CPhysicsWorld::DestroyInstance();
        EnemiesTest::TearDown();
    }
    // A clump resource of one box atomic, 2 units on a side about its origin.
    void LoadBoxModel(const char *name, uint32_t id)
    {
        RpGeometry *const geometry = RpGeometryCreate(8, 0, rpGEOMETRYPOSITIONS);
        RwV3d *const v = RpGeometryGetMorphTarget(geometry, 0)->verts;
        // The low three bits of i pick the signs of x, y and z: i = 5 (binary 101) gives (1, -1,
        // 1).
        for (int i = 0; i < 8; ++i)
            v[i] = RwV3d{i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f};
        // Computed from the vertices, so it has to follow the loop that fills them.
        RpMorphTargetCalcBoundingSphere(RpGeometryGetMorphTarget(geometry, 0),
                                        &RpGeometryGetMorphTarget(geometry, 0)->boundingSphere);
        RpClump *const clump = RpClumpCreate();
        RwFrame *const frame = RwFrameCreate();
        RpClumpSetFrame(clump, frame);
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetGeometry(atomic, geometry, 0);
        // The atomic holds its own reference to the geometry; this drops the creator's.
        RpGeometryDestroy(geometry);
        RpAtomicSetFrame(atomic, frame);
        RpClumpAddAtomic(clump, atomic);
        // The clump is written to bytes and loaded back as a resource, whose name carries the
        // indices. Once written, the original can be destroyed.
        const std::vector<uint8_t> bytes = engine_test::WrittenBytes([clump](RwStream *s) { RpClumpStreamWrite(clump, s); });
        RpClumpDestroy(clump);
        ASSERT_NE(LoadResource(name, id, "rwID_CLUMP", bytes), nullptr);
    }
    // Attaches the models in the order listed, each by guid (id 2 becomes 0x7002), and places the
    // box at (5, 0, 5). Returns null when no spline box was created, which callers check.
    CSplineBox *Make(const std::vector<uint32_t> &models, bool active)
    {
        AttributePacketWriter writer = Packet("CSplineBox", 1, {5, 0, 5});
        for (const uint32_t id : models)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7000 + id));
        if (active)
            writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
        auto *const box = dynamic_cast<CSplineBox *>(Create(writer));
        // Runs after Create has handled the packet, so the attached models are already known to
        // the box.
        if (box)
            box->OnStreamProcessed();
        return box;
    }
    // Fetched anew on each call, so a check after a collision sees the node the manager has moved
    // to.
    SSplineSample *Current() { return CSplineManagerCollection::GetExisting()->GetManager(0)->GetCurrentNode(); }

    RWS::CEngineResource engineResources;
};

// Id 99 is never loaded, so the last attachment finds no clump and model 2 still decides. The
// phantom exists even though the box is inactive; it is just not in the world.
TEST_F(SplineBoxTest, TheLastClumpGivesTheIndicesAndTheShape)
{
    LoadBoxModel("Box_S1_V3_", 1);
    LoadBoxModel("Box_s2_v17_", 2);
    CSplineBox *const box = Make({1, 2, 99}, false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->GetSplineIndex(), 2);
    EXPECT_EQ(box->GetControlPointIndex(), 17);
    ASSERT_NE(box->GetPhantom(), nullptr);
    EXPECT_EQ(box->GetPhantom()->GetCollisionFilterInfo(), 14u);
    EXPECT_FALSE(box->IsPhantomInWorld());
}

TEST_F(SplineBoxTest, ThePhantomIsInTheWorldWhileTheBoxIsActive)
{
    LoadBoxModel("Box_S2_V17_", 1);
    CSplineBox *const box = Make({1}, true);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsActive());
    EXPECT_TRUE(box->IsPhantomInWorld());
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetPhantoms().count(box->GetPhantom()), 1u);
    box->Deactivate();
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetPhantoms().count(box->GetPhantom()), 0u);
    // Activated again so that the deletion meets a phantom that is in the world and has to take it
    // out.
    box->Activate();
    box->DeleteEntity();
    EXPECT_TRUE(CPhysicsWorld::GetExisting()->GetPhantoms().empty());
}

// OnCollision is called directly on an inactive box, so this covers the reaction alone, without
// the physics world. The other object comes first, while the node is still on spline 0.
TEST_F(SplineBoxTest, ThePlayerMovesManagerZeroAndNothingElseDoes)
{
    LoadBoxModel("Box_S2_V17_", 1);
    CSplineBox *const box = Make({1}, false);
    ASSERT_NE(box, nullptr);
    Player other;
    other.player = false;
    box->OnCollision(&other);
    EXPECT_EQ(Current()->splineIndex, 0);
    Player player;
    box->OnCollision(&player);
    EXPECT_EQ(Current()->splineIndex, 2);
    EXPECT_EQ(Current()->pointIndex, 17);
    // Leaving the box does not move the manager back.
    box->OnSeparate(&player);
    EXPECT_EQ(Current()->pointIndex, 17);
}

TEST_F(SplineBoxTest, ABoardBodyInsideThePhantomReachesTheBoxThroughTheCollisionHandler)
{
    LoadBoxModel("Box_S1_V6_", 1);
    ASSERT_NE(Make({1}, true), nullptr);
    Player player;
    pkSphereShape *const sphere = new pkSphereShape(0.5f);
    pkRigidBodyCinfo info;
    info.shape = sphere;
    // The box spans 4 to 6 in x and z, and the sphere 4.7 to 5.7 in x, so they overlap from the
    // first step.
    info.position = pkVector4(5.2f, 0.0f, 5.0f);
    info.motionType = PK_MOTION_KEYFRAMED;
    info.collisionFilterInfo = 17;
    pkRigidBody *const body = new pkRigidBody(info);
    // The body keeps its own reference to the shape.
    sphere->RemoveReference();
    // The cast makes the stored pointer that of the interface, not of the concrete class.
    body->AddProperty(0, static_cast<ICollisionEventReceiver *>(&player));
    CPhysicsWorld::GetExisting()->AddEntity(body);
    Tick();
    // One tick must report the overlap once to the player, and to the box, which moves the manager
    // to spline 1, point 6.
    EXPECT_EQ(player.collisions, 1);
    EXPECT_EQ(Current()->splineIndex, 1);
    EXPECT_EQ(Current()->pointIndex, 6);
    // The body points at the player, a local of this test, so it leaves the world before the
    // player goes out of scope.
    CPhysicsWorld::GetExisting()->RemoveEntity(body);
    body->RemoveReference();
}

}  // namespace
}  // namespace enemies_test
