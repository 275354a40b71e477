// Whole-world behaviour over many steps, with the bands the solver keeps to.
#include "physics_fixture.h"

#include "physics/collision_filter.h"
#include "physics/physics_entity.h"
#include "physics/spring_collection.h"
#include "physics/static_world_collision.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

TEST_F(PhysicsWorldFixture, SphereFallsAndRestsOnABox)
{
    AddBody(new pkBoxShape(pkVector4(5, 0.5f, 5), 0.0f), pkVector4(0, -0.5f, 0), PK_MOTION_FIXED, kLayerStaticWorld);
    CPhysicsEntity ball{uint32_t(CPhysicsEntityShape::Sphere)};
    ball.SetShapeRadius(0.5f);
    ball.SetCollisionLayer(kLayerBoard);
    ball.MoveTo(pkVector4(0.2f, 4, -0.1f), pkQuaternion(), true);
    ball.AddToWorld();
    Tick(5 * 50);
    // Resting on the top face (y = 0): the centre within 2 cm of one radius above it, still.
    EXPECT_NEAR(ball.GetPosition()->y, 0.5f, 0.02f);
    EXPECT_LT(ball.GetSpeed(), 0.05f);
    ball.RemoveFromWorld();
}

struct Hover {
    CPhysSpringCollection *springs;
    CPhysicsEntity *board;
    void PreStep() { springs->Update(board, false); }
};

TEST_F(PhysicsWorldFixture, BoardHoversOnItsSpringsOverAFlatMeshForTenSeconds)
{
    std::vector<uint8_t> bytes = StaticMeshBytes::Floor(0.0f, 200.0f).bytes;
    ByteStream stream(bytes);
    CStaticWorldCollision floor(&stream.stream, uint32_t(bytes.size()));

    // A board-sized body: a capsule 1.6 long across z, mass 10.
    CPhysicsEntity board{uint32_t(CPhysicsEntityShape::Capsule)};
    board.SetShapeRadius(0.2f);
    board.SetShapePointA(pkVector4(0, 0, -0.8f));
    board.SetShapePointB(pkVector4(0, 0, 0.8f));
    board.SetMass(10.0f);
    board.SetCollisionLayer(kLayerBoard);
    board.MoveTo(pkVector4(0, 1.5f, 0), pkQuaternion(), true);
    board.AddToWorld();

    // Four front springs at the corners and two at the tail, probing 2.5 down with rest 1.2:
    // together k (1.2 - h) = m g puts the board about 1.2 - 98.2 / 600 = 1.04 above the floor.
    std::string text;
    const float corners[6][2] = {{0.4f, 0.8f},   {-0.4f, 0.8f}, {0.4f, -0.2f},
                                 {-0.4f, -0.2f}, {0.3f, -0.8f}, {-0.3f, -0.8f}};
    for (const auto &c : corners) {
        char spring[200];
        std::snprintf(spring, sizeof spring, "%g 0 %g 0 -1 0 %g 0 %g 0 1 0 100 20 1.2 2.5 ", c[0], c[1], c[0], c[1]);
        text += spring;
    }
    CPhysSpringCollection springs;
    springs.LoadSprings(text.c_str());
    ASSERT_EQ(springs.GetNumSprings(), 6u);
    Hover hover{&springs, &board};
    world->m_EventPrePhysicsStep.AddDelegate(&hover, &Hover::PreStep, 0);

    float low = 1e9f, high = -1e9f;
    int touching = 0;
    for (int tick = 0; tick < 10 * 50; ++tick) {
        Tick();
        if (tick >= 2 * 50) {  // after two seconds to settle
            low = std::min(low, board.GetPosition()->y);
            high = std::max(high, board.GetPosition()->y);
            touching += springs.IsTouching() ? 1 : 0;
        }
    }
    world->m_EventPrePhysicsStep.RemoveDelegate(&hover, &Hover::PreStep);
    // Hovering, not resting on the capsule (which would put it at 0.2) and not flying off.
    EXPECT_GT(low, 0.85f);
    EXPECT_LT(high, 1.25f);
    EXPECT_EQ(touching, 8 * 50);
    EXPECT_GT(board.GetWorldAxisY().y, 0.98f);  // level
    board.RemoveFromWorld();
}

}  // namespace
