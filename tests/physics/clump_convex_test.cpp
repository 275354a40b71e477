// Convex collision from clumps: gathering frame by frame, fixed convex bodies, shapes and
// centres per frame, hull entities, and the animated collision hull.
#include "physics_fixture.h"

#include "engine/core/frame.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/stream_handler.h"
#include "physics/animated_collision_hull.h"
#include "physics/clump_convex.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/physics_entity.h"
#include "../engine/world/render_fixture.h"
#include "tests/support/engine_fixture.h"

namespace {

class ClumpConvex : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
    void TearDown() override
    {
        for (RpClump *clump : clumps)
            RpClumpDestroy(clump);
        engine_test::EngineTest::TearDown();
    }

    // A box of geometry from lo to hi (its eight corners as vertices).
    RpGeometry *Box(const RwV3d &lo, const RwV3d &hi)
    {
        RpGeometry *const geometry = RpGeometryCreate(8, 0, rpGEOMETRYPOSITIONS);
        RwV3d *const v = RpGeometryGetMorphTarget(geometry, 0)->verts;
        for (int i = 0; i < 8; ++i)
            v[i] = RwV3d{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
        return geometry;
    }
    void Add(RpClump *clump, RwFrame *frame, RpGeometry *geometry)
    {
        RpAtomic *const atomic = RpAtomicCreate();
        RpAtomicSetGeometry(atomic, geometry, 0);
        RpGeometryDestroy(geometry);  // the atomic keeps its reference
        RpAtomicSetFrame(atomic, frame);
        RpClumpAddAtomic(clump, atomic);
    }
    // A clump with a root frame and a child frame moved to (10, 0, 0).
    RpClump *Clump()
    {
        RpClump *const clump = RpClumpCreate();
        root = RwFrameCreate();
        child = RwFrameCreate();
        const RwV3d away = {10, 0, 0};
        RwFrameTranslate(child, &away, rwCOMBINEREPLACE);
        RwFrameAddChild(root, child);
        RpClumpSetFrame(clump, root);
        clumps.push_back(clump);
        return clump;
    }

    std::vector<RpClump *> clumps;
    RwFrame *root = nullptr;
    RwFrame *child = nullptr;
};

bool Encloses(const pkConvexVerticesShape *shape, const pkVector4 &p)
{
    for (const pkVector4 &plane : shape->GetPlaneEquations())
        if (plane.Dot3(p) + plane.w > 1e-3f)
            return false;
    return true;
}

TEST_F(ClumpConvex, TwoAtomicsOnOneFrameMakeOneHullOfBoth)
{
    RpClump *const clump = Clump();
    Add(clump, root, Box({0, 0, 0}, {1, 1, 1}));
    Add(clump, root, Box({2, 0, 0}, {3, 1, 1}));
    pkRigidBody *const body = CreateFixedConvexBodyFromClump(clump);
    ASSERT_NE(body, nullptr);
    const auto *const hull = static_cast<const pkConvexVerticesShape *>(body->GetShape());
    ASSERT_EQ(hull->GetType(), PK_SHAPE_CONVEX_VERTICES);
    EXPECT_TRUE(Encloses(hull, pkVector4(0, 0, 0)));
    EXPECT_TRUE(Encloses(hull, pkVector4(3, 1, 1)));
    EXPECT_TRUE(Encloses(hull, pkVector4(1.5f, 0.5f, 0.5f)));  // between the two boxes
    EXPECT_FALSE(Encloses(hull, pkVector4(3.5f, 0.5f, 0.5f)));
    EXPECT_EQ(body->GetMotionType(), PK_MOTION_FIXED);
    EXPECT_EQ(body->GetCollisionFilterInfo(), 0u);
    EXPECT_FALSE(body->HasProperty(0));
    body->RemoveReference();
}

TEST_F(ClumpConvex, FirstFrameOnlyForTheFixedBodyAndOneShapePerFrameForTheList)
{
    RpClump *const clump = Clump();
    Add(clump, child, Box({0, 0, 0}, {1, 1, 1}));
    Add(clump, root, Box({5, 5, 5}, {6, 6, 6}));
    // The frame the clump's walk meets first gives the body.
    const VertexGroupList groups = GatherClumpVertices(clump);
    ASSERT_EQ(groups.size(), 2u);
    const bool childFirst = groups[0].frame == child;
    const pkVector4 inFirst = childFirst ? pkVector4(0.5f, 0.5f, 0.5f) : pkVector4(5.5f, 5.5f, 5.5f);
    const pkVector4 inSecond = childFirst ? pkVector4(5.5f, 5.5f, 5.5f) : pkVector4(0.5f, 0.5f, 0.5f);
    pkRigidBody *const body = CreateFixedConvexBodyFromClump(clump);
    ASSERT_NE(body, nullptr);
    const auto *const hull = static_cast<const pkConvexVerticesShape *>(body->GetShape());
    EXPECT_TRUE(Encloses(hull, inFirst));
    EXPECT_FALSE(Encloses(hull, inSecond));
    // At the origin, in the geometry's own coordinates, whatever the frame says.
    EXPECT_EQ(body->GetPosition().x, 0.0f);
    EXPECT_EQ(body->GetRotation().w, 1.0f);
    body->RemoveReference();

    std::vector<pkConvexVerticesShape *> shapes;
    std::vector<pkVector4> centres;
    ASSERT_TRUE(CreateConvexShapesFromClumpAtomics(clump, shapes, &centres));
    ASSERT_EQ(shapes.size(), 2u);
    ASSERT_EQ(centres.size(), 2u);
    EXPECT_NEAR(centres[0].x, inFirst.x, 1e-5f);
    EXPECT_NEAR(centres[1].x, inSecond.x, 1e-5f);
    for (pkConvexVerticesShape *shape : shapes)
        shape->RemoveReference();
    pkConvexVerticesShape *const first = CreateConvexShapeFromClump(clump);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(Encloses(first, inFirst));
    EXPECT_FALSE(Encloses(first, inSecond));
    first->RemoveReference();
}

// A part whose vertices live only in its device instance (a level's models give their own copy
// to the graphics device as they load): its trigger is still the hull of its vertices, not the box
// round its bounding sphere, which reaches far beside a long thin part.
// On the device: the part is instanced as a level's models are.
class ClumpConvexOnTheDevice : public world_test::RenderTest {};

TEST_F(ClumpConvexOnTheDevice, TheTriggerOfAPartWhoseVerticesLiveInTheDeviceIsItsOwnHull)
{
    RpClump *const clump = RpClumpCreate();
    RwFrame *const root = RwFrameCreate();
    RpClumpSetFrame(clump, root);
    RpGeometry *const geometry = RpGeometryCreate(8, 12, rpGEOMETRYPOSITIONS);
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    const RwV3d lo = {0, 0, 0}, hi = {8, 1, 1};
    for (int i = 0; i < 8; ++i)
        target->verts[i] = RwV3d{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z};
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialListAppendMaterial(&geometry->matList, material);
    const RwUInt16 faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 6, 7}, {4, 7, 5}, {0, 4, 5}, {0, 5, 1},
                                   {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    for (int t = 0; t < 12; ++t)
        geometry->triangles[t] = RpTriangle{{faces[t][0], faces[t][1], faces[t][2]}, 0};
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    RpGeometryUnlock(geometry);
    RpMaterialDestroy(material);
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetGeometry(atomic, geometry, 0);
    RpGeometryDestroy(geometry);  // the atomic keeps its reference
    RpAtomicSetFrame(atomic, root);
    RpClumpAddAtomic(clump, atomic);
    ASSERT_TRUE(RpAtomicInstance(atomic));
    // The copy given up, as a loaded level's is (kept aside to be freed with the geometry).
    RwV3d *const own = target->verts;
    target->verts = nullptr;

    std::vector<pkConvexVerticesShape *> shapes;
    std::vector<pkVector4> centres;
    BuildTriggerShapes(clump, shapes, centres);
    const RwMatrix placement = [] {
        RwMatrix m;
        RwMatrixSetIdentity(&m);
        m.pos = RwV3d{0, 0, 10};
        return m;
    }();
    std::vector<pkConvexVerticesShape *> placed;
    std::vector<pkVector4> placedCentres;
    BuildPlacedTriggerShapes(clump, placement, placed, placedCentres);
    target->verts = own;
    ASSERT_EQ(shapes.size(), 1u);
    ASSERT_EQ(placed.size(), 1u);
    const struct {
        pkVector4 point;
        bool inside;
    } cases[] = {
        {pkVector4(4, 0.5f, 0.5f), true},   // the middle of the part
        {pkVector4(8, 1, 1), true},         // its far corner
        {pkVector4(4, 3, 0.5f), false},     // beside it, inside the sphere's box
        {pkVector4(-2, 0.5f, 0.5f), false}, // before it, inside the sphere's box
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Encloses(shapes[0], c.point), c.inside) << c.point.x << " " << c.point.y;
        EXPECT_EQ(Encloses(placed[0], pkVector4(c.point.x, c.point.y, c.point.z + 10)), c.inside)
            << "placed " << c.point.x << " " << c.point.y;
    }
    EXPECT_NEAR(centres[0].x, 4.0f, 1e-4f);
    EXPECT_NEAR(centres[0].y, 0.5f, 1e-4f);
    for (pkConvexVerticesShape *shape : shapes)
        shape->RemoveReference();
    for (pkConvexVerticesShape *shape : placed)
        shape->RemoveReference();
    RpClumpDestroy(clump);
}

TEST_F(ClumpConvex, ClumpWithoutAtomicsGivesNothing)
{
    RpClump *const clump = Clump();
    EXPECT_EQ(CreateFixedConvexBodyFromClump(clump), nullptr);
    EXPECT_EQ(CreateConvexShapeFromClump(clump), nullptr);
    std::vector<pkConvexVerticesShape *> shapes;
    EXPECT_FALSE(CreateConvexShapesFromClumpAtomics(clump, shapes, nullptr));
}

TEST_F(ClumpConvex, HullEntityFromAClump)
{
    RpClump *const clump = Clump();
    Add(clump, root, Box({-1, -1, -1}, {1, 1, 1}));
    CPhysicsEntity entity(clump);
    EXPECT_EQ(entity.GetShape().kind, uint32_t(CPhysicsEntityShape::Hull));
    EXPECT_EQ(entity.GetRigidBody()->GetShape()->GetType(), PK_SHAPE_CONVEX_VERTICES);
    // A solid cube of side 2 and mass 1: I = m (a^2 + a^2) / 12 = 2/3, inverse 1.5 (the hull
    // grows by its convex radius, so within a few per cent).
    EXPECT_NEAR(entity.GetRigidBody()->GetInertiaInvDiagonal().x, 1.5f, 0.15f);
}

// A level may give a hull entity the capsule flag (command 11): it collides as the capsule, and
// turns as its hull does, at every mass.
TEST_F(ClumpConvex, AHullEntityWithTheCapsuleFlagKeepsTheInertiaOfItsHull)
{
    RpClump *const clump = Clump();
    Add(clump, root, Box({-2, -0.5f, -0.5f}, {2, 0.5f, 0.5f}));
    CPhysicsEntity entity(clump);
    const pkVector4 hull = entity.GetRigidBody()->GetInertiaInvDiagonal();
    std::vector<uint8_t> bytes = AttributePacketWriter("CTestObject")
                                     .InstanceId(RwsGuid{{9, 9, 9, 9}})
                                     .Section(CPhysicsEntity::kSectionName)
                                     .CommandUInt32(CPhysicsEntity::kCmdCapsuleFlag, 1)
                                     .Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    entity.HandleAttributes(packet);
    ASSERT_TRUE(entity.GetShape().IsCapsule());
    EXPECT_NE(entity.GetRigidBody()->GetShape()->GetType(), PK_SHAPE_CONVEX_VERTICES);
    for (const float mass : {1.0f, 4.0f}) {
        entity.SetMass(mass);
        const pkVector4 inverse = entity.GetRigidBody()->GetInertiaInvDiagonal();
        EXPECT_NEAR(inverse.x, hull.x / mass, hull.x * 1e-4f) << mass;
        EXPECT_NEAR(inverse.y, hull.y / mass, hull.y * 1e-4f) << mass;
        EXPECT_NEAR(inverse.z, hull.z / mass, hull.z * 1e-4f) << mass;
    }
}

TEST_F(ClumpConvex, AnimatedHullOnePartPerFrameFollowingItsFrame)
{
    CLogicManager::Reset();
    CLogicManager::RegisterMessages();
    CLogicManager::Resume();
    CPhysicsWorld *const world = CPhysicsWorld::Create();
    {
        RpClump *const clump = Clump();
        Add(clump, root, Box({0, 0, 0}, {1, 1, 1}));
        Add(clump, child, Box({0, 0, 0}, {1, 1, 1}));
        Add(clump, root, Box({2, 0, 0}, {3, 1, 1}));
        struct Boss : ICollisionEventReceiver {
            uint32_t GetCollisionLayer() override { return kLayerBossHull; }
            void OnCollision(ICollisionEventReceiver *) override {}
            void OnSeparate(ICollisionEventReceiver *) override {}
        } boss;
        CAnimatedCollisionHull hull(clump, false, &boss);
        ASSERT_EQ(hull.GetParts().size(), 2u);
        EXPECT_EQ(hull.GetParts()[0].frame, root);
        const pkRigidBody *const rootBody = hull.GetParts()[0].body;
        EXPECT_EQ(rootBody->GetMotionType(), PK_MOTION_KEYFRAMED);
        EXPECT_EQ(rootBody->GetCollisionFilterInfo(), uint32_t(kLayerBossHull));
        EXPECT_EQ(GetCollidableOwner(rootBody), &boss);
        // The part of the child frame starts at the child's world pose.
        EXPECT_NEAR(hull.GetParts()[1].body->GetPosition().x, 10.0f, 1e-5f);

        hull.AddToWorld();
        const RwV3d up = {0, 3, 0};
        RwFrameTranslate(root, &up, rwCOMBINEPOSTCONCAT);
        hull.KeyframeToFrames(1.0f / float(world->GetStepsPerSecond()));
        CLogicManager::Poll();
        EXPECT_NEAR(hull.GetParts()[0].body->GetPosition().y, 3.0f, 1e-4f);
        EXPECT_NEAR(hull.GetParts()[1].body->GetPosition().y, 3.0f, 1e-4f);
        EXPECT_NEAR(hull.GetParts()[1].body->GetPosition().x, 10.0f, 1e-4f);

        hull.SetCollisionLayer(kLayerBossHullFinal);
        EXPECT_EQ(rootBody->GetCollisionFilterInfo(), uint32_t(kLayerBossHullFinal));
        for (const uint32_t other : {kLayerBoard, kLayerBullet, kLayerMissile})
            EXPECT_TRUE(IsLayerPairEnabled(rootBody->GetCollisionFilterInfo(), other)) << other;
        hull.RemoveFromWorld();
        EXPECT_TRUE(world->GetEntities().empty());
    }
    CPhysicsWorld::DestroyInstance();
    CLogicManager::UnRegisterMessages();
    CLogicManager::Reset();
}

TEST_F(ClumpConvex, AnAnimatedHullsOwnerThatIsDestroyedLeavesNoPairsBehind)
{
    CLogicManager::Reset();
    CLogicManager::RegisterMessages();
    CLogicManager::Resume();
    CPhysicsWorld *const world = CPhysicsWorld::Create();
    {
        std::vector<std::string> log;
        RpClump *const clump = Clump();
        Add(clump, root, Box({-2, -1, -2}, {2, 0, 2}));
        auto *const boss = new RecordingReceiver("boss", kLayerBossHull, &log);
        auto *const hull = new CAnimatedCollisionHull(clump, false, boss);
        hull->AddToWorld();
        // The board rests on the hull: the kit reports the contact every step.
        RecordingReceiver boardOwner("board", kLayerBoard, &log);
        pkRigidBodyCinfo info;
        info.shape = new pkSphereShape(0.5f);
        info.position = pkVector4(0, 0.45f, 0);
        info.motionType = PK_MOTION_DYNAMIC;
        info.collisionFilterInfo = kLayerBoard;
        auto *const board = new pkRigidBody(info);
        info.shape->RemoveReference();
        board->AddProperty(0, static_cast<ICollisionEventReceiver *>(&boardOwner));
        world->AddEntity(board);
        CLogicManager::Poll();
        CLogicManager::Poll();
        const auto holdsBoss = [&](const auto &pairs) {
            for (const auto &pair : pairs)
                if (pair.first == boss || pair.second == boss)
                    return true;
            return false;
        };
        ASSERT_TRUE(holdsBoss(world->GetCollisionHandler()->GetPreviousPairs())) << "the hull never touched";
        // The owner goes as owners do: its hull out of the world and deleted, then itself.
        hull->RemoveFromWorld();
        delete hull;
        delete boss;
        EXPECT_FALSE(holdsBoss(world->GetCollisionHandler()->GetPreviousPairs()));
        EXPECT_FALSE(holdsBoss(world->GetCollisionHandler()->GetCurrentPairs()));
        log.clear();
        CLogicManager::Poll();
        EXPECT_TRUE(log.empty());  // no end call reaches the board or the owner that has gone
        world->RemoveEntity(board);
        board->RemoveReference();
    }
    CPhysicsWorld::DestroyInstance();
    CLogicManager::UnRegisterMessages();
    CLogicManager::Reset();
}

// The debug hulls go into the world of the scene the level stream dispatcher shows; without a
// scene shown the show flag draws nothing.
TEST_F(ClumpConvex, ShowFlagDrawsEachHullAsAYellowAtomicOnItsFrameInTheSceneShown)
{
    RwBBox bounds = {{100, 100, 100}, {-100, -100, -100}};
    RpWorld *const scene = RpWorldCreate(&bounds);
    ASSERT_NE(scene, nullptr);
    RpClump *const clump = Clump();
    Add(clump, root, Box({0, 0, 0}, {1, 1, 1}));
    Add(clump, child, Box({0, 0, 0}, {2, 2, 2}));
    {
        CAnimatedCollisionHull unseen(clump, true, nullptr);
        ASSERT_EQ(unseen.GetParts().size(), 2u);
        for (const auto &part : unseen.GetParts())
            EXPECT_EQ(part.debugAtomic, nullptr);
    }
    CStreamHandler::Create();
    const CLevelWorlds shown(scene, nullptr, nullptr);
    ASSERT_TRUE(ShowLevelScene(&shown));
    {
        CAnimatedCollisionHull hidden(clump, false, nullptr);
        for (const auto &part : hidden.GetParts())
            EXPECT_EQ(part.debugAtomic, nullptr);
    }
    {
        CAnimatedCollisionHull hull(clump, true, nullptr);
        ASSERT_EQ(hull.GetParts().size(), 2u);
        for (const auto &part : hull.GetParts()) {
            ASSERT_NE(part.debugAtomic, nullptr);
            EXPECT_EQ(RpAtomicGetFrame(part.debugAtomic), part.frame);
            EXPECT_EQ(RpAtomicGetWorld(part.debugAtomic), scene);
            const RpGeometry *const geometry = RpAtomicGetGeometry(part.debugAtomic);
            EXPECT_EQ(geometry->numVertices, 8);  // the hull of a box
            EXPECT_EQ(geometry->numTriangles, 12);
            EXPECT_EQ(geometry->preLitLum[0].red, 255);
            EXPECT_EQ(geometry->preLitLum[0].green, 255);
            EXPECT_EQ(geometry->preLitLum[0].blue, 0);
            const RpMaterial *const material = RpGeometryGetMaterial(geometry, 0);
            EXPECT_EQ(material->color.alpha, 254);
            EXPECT_FLOAT_EQ(material->surfaceProps.diffuse, 0.7f);
        }
    }
    HideLevelScene(&shown);
    CStreamHandler::DestroyInstance();
    RpWorldDestroy(scene);
}

}  // namespace
