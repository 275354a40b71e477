// Respawn points: the nearest point within 1000 units becomes current (the earlier one on
// ties), none farther; only the player's board touching a trigger makes its point current.
#include "game/player/respawn_manager.h"

#include "physics/clump_convex.h"
#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Both touchers report layer 17 and differ in their IsPlayer answer alone, so a point that reacts
// to one and not the other must be going by that answer, not by the layer.
struct Toucher : ICollisionEventReceiver {
    bool player;
    explicit Toucher(bool isPlayer) : player(isPlayer) {}
    uint32_t GetCollisionLayer() override { return 17; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    bool IsPlayer() override { return player; }
};

TEST(RespawnManager, TheNearestPointWithin1000UnitsWithTiesToTheEarlier)
{
    CRespawnManager manager;
    EXPECT_EQ(CRespawnManager::Get(), &manager);
    CRespawnPoint *const a = manager.AddPoint({10, 0, 0});
    CRespawnPoint *const b = manager.AddPoint({-10, 0, 0});
    CRespawnPoint *const c = manager.AddPoint({0, 0, 5});
    manager.SetCurrentToNearest({0, 0, 0});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), c);
    // Both lie about 100.5 away, the root of 10² + 100², while c is 105 away and drops out.
    manager.SetCurrentToNearest({0, 0, -100});  // a and b tie: the earlier one
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), a);
    RwV3d p;
    ASSERT_TRUE(manager.GetCurrentRespawnPosition(p));
    EXPECT_FLOAT_EQ(p.x, 10.0f);
    // Now b is 1 away against 19 for a, so being made earlier counts for nothing unless the
    // distances are equal.
    manager.SetCurrentToNearest({-9, 0, 0});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), b);
    // Even the closest point, c, is 1995 away: the search clears the current point instead of
    // keeping b.
    manager.SetCurrentToNearest({0, 0, 2000});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), nullptr);
    EXPECT_FALSE(manager.GetCurrentRespawnPosition(p));
}

TEST(RespawnManager, EqualDistancesChooseThePointMadeFirst)
{
    CRespawnManager manager;
    CRespawnPoint *const first = manager.AddPoint({10, 0, 0});
    manager.AddPoint({-10, 0, 0});
    manager.SetCurrentToNearest({0, 0, 0});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), first);
    // 999 units away is near enough; 1001 is not.
    manager.SetCurrentToNearest({10, 999, 0});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), first);
    // Height counts towards the distance. The second point is slightly farther still, at about
    // 1001.2, so nothing is left in range.
    manager.SetCurrentToNearest({10, 1001, 0});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), nullptr);
}

TEST(RespawnManager, AnEmptyLevelHasNoCurrentPoint)
{
    CRespawnManager manager;
    manager.BuildPoints();  // no clump: no points
    EXPECT_EQ(manager.GetPointCount(), 0u);
    manager.SetCurrentToNearest({0, 0, 0});
    EXPECT_EQ(manager.GetCurrentRespawnPoint(), nullptr);
}

TEST(RespawnManager, OnlyThePlayerTouchingATriggerInTheWorldMakesItCurrent)
{
    CPhysicsWorld::Create();
    {
        CRespawnManager manager;
        std::vector<pkVector4> box;
        // The three low bits of i pick the signs of x, y and z: i = 5 gives (1, -1, 1). The eight
        // corners make a cube 2 units a side.
        for (int i = 0; i < 8; ++i)
            box.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
        pkConvexVerticesShape *const shape = CreateConvexShapeFromVertices(box);
        ASSERT_NE(shape, nullptr);
        CRespawnPoint point(&manager, shape, {0, 0, 0});
        shape->RemoveReference();
        CRespawnPoint bare(&manager, nullptr, {5, 0, 0});
        Toucher player(true), other(false);
        point.OnCollision(&player);  // not in the world yet
        EXPECT_EQ(manager.GetCurrentRespawnPoint(), nullptr);
        point.AddToWorld();
        EXPECT_TRUE(point.IsInWorld());
        point.OnCollision(&other);
        EXPECT_EQ(manager.GetCurrentRespawnPoint(), nullptr);
        point.OnCollision(&player);
        EXPECT_EQ(manager.GetCurrentRespawnPoint(), &point);
        bare.AddToWorld();  // a point without a trigger never joins the world
        EXPECT_FALSE(bare.IsInWorld());
        // Locals go in reverse order, so point is destroyed before manager; clearing the choice
        // here keeps the manager from holding its address past that.
        manager.SetCurrentRespawnPoint(nullptr);
    }
    // The inner block has ended the manager, which also unsets Get(), and both points before the
    // physics world goes.
    EXPECT_EQ(CRespawnManager::Get(), nullptr);
    CPhysicsWorld::DestroyInstance();
}

}  // namespace
