// Board springs: spring texts, the front and rear groups, the spring impulse, suspension and
// righting; and the buoyancy floaters.
#include "physics_fixture.h"

#include "framework/maths/shared_maths.h"
#include "framework/runtime/game_clocks.h"
#include "physics/collision_filter.h"
#include "physics/floater_collection.h"
#include "physics/physics_entity.h"
#include "physics/spring_collection.h"
#include "physics/static_world_collision.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace {

TEST(SpringText, GroupsOfSixteenCompletedBySeparator)
{
    struct Case {
        std::string text;
        size_t springs;
    };
    std::string sixteen;
    for (int i = 1; i <= 16; ++i)
        sixteen += std::to_string(i) + " ";
    const auto groups = [&sixteen](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i)
            text += sixteen;
        return text;
    };
    static_assert(CPhysSpringCollection::kMaxSprings == 64);
    const std::vector<Case> cases = {
        {"", 0},
        {sixteen, 1},
        {sixteen.substr(0, sixteen.size() - 1), 0},  // the 16th number ends the text
        {sixteen + sixteen, 2},
        {sixteen + "1 2 3", 1},
        {"no numbers at all", 0},
        // A board has at most 64 springs: groups past them are not read.
        {groups(64), 64},
        {groups(65), 64},
        {groups(1000), 64},
    };
    for (const Case &c : cases) {
        CPhysSpringCollection springs;
        springs.LoadSprings(c.text.c_str());
        EXPECT_EQ(springs.GetNumSprings(), c.springs) << '"' << c.text.substr(0, 80) << '"';
    }
    CPhysSpringCollection springs;
    springs.LoadSprings(nullptr);
    EXPECT_EQ(springs.GetNumSprings(), 0u);
}

// The springs are read by the framework's number reader; whatever position it kept for the
// same text, the reading starts at the beginning and leaves none behind.
TEST(SpringText, ReadingStartsAtTheBeginningWhereverTheNumberReaderStood)
{
    std::string twice;
    for (int i = 1; i <= 32; ++i)
        twice += std::to_string(i) + " ";
    float out[3];
    ASSERT_TRUE(ParseFloats(twice.c_str(), 3, out));  // the reader now stands after "3"
    CPhysSpringCollection springs;
    springs.LoadSprings(twice.c_str());
    ASSERT_EQ(springs.GetNumSprings(), 2u);
    EXPECT_FLOAT_EQ(springs.GetSpring(0).probePoint.x, 1.0f);
    ASSERT_TRUE(ParseFloats(twice.c_str(), 1, out));
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    ResetParseFloats();
}

TEST(SpringText, FieldsDirectionsNormalisedAndZeroDirectionsKept)
{
    CPhysSpringCollection springs;
    springs.LoadSprings("1,2,3, 0,-2,0, 4,5,6, 0,0,0, 100,10,0.5,1.5;");
    ASSERT_EQ(springs.GetNumSprings(), 1u);
    const CPhysSpring &s = springs.GetSpring(0);
    EXPECT_EQ(s.probePoint.z, 3.0f);
    EXPECT_EQ(s.probeDirection.y, -1.0f);
    EXPECT_EQ(s.pushPoint.x, 4.0f);
    EXPECT_EQ(s.pushDirection.x, 0.0f);  // a zero direction stays zero
    EXPECT_EQ(s.stiffness, 100.0f);
    EXPECT_EQ(s.damping, 10.0f);
    EXPECT_NEAR(s.restLength, 0.5f, 1e-6f);
    EXPECT_NEAR(s.probeLength, 1.5f, 1e-6f);
}

TEST(SpringText, AttributesSetTiltLimitAndGain)
{
    AttributePacketWriter writer("CBoostBoard");
    const float tilt = 60.0f, gain = 5.0f;
    writer.InstanceId(RwsGuid{{1, 2, 3, 4}})
        .Section(CPhysSpringCollection::kSectionName)
        .CommandFloats(CPhysSpringCollection::kCmdTiltLimitDegrees, &tilt, 1)
        .CommandFloats(CPhysSpringCollection::kCmdRightingGain, &gain, 1);
    const std::vector<uint8_t> bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    CPhysSpringCollection springs;
    EXPECT_NEAR(springs.GetTiltLimit(), 1.3962634f, 1e-6f);
    springs.HandleAttributes(packet);
    EXPECT_NEAR(springs.GetTiltLimit(), 60.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_EQ(springs.GetRightingGain(), 5.0f);
}

// A spring: probe from (x, 0, z) straight down, push up at the same point.
std::string Spring(float x, float z, float k, float c, float rest, float probe, float probeY = -1.0f)
{
    char text[256];
    std::snprintf(text, sizeof text, "%g 0 %g 0 %g 0 %g 0 %g 0 1 0 %g %g %g %g ", x, z, probeY, x, z, k, c, rest,
                  probe);
    return text;
}

struct SpringFixture : PhysicsWorldFixture {
    std::unique_ptr<CStaticWorldCollision> floor;
    std::unique_ptr<CPhysicsEntity> board;

    void SetUp() override
    {
        PhysicsWorldFixture::SetUp();
        std::vector<uint8_t> bytes = StaticMeshBytes::Floor(0.0f, 100.0f).bytes;
        ByteStream stream(bytes);
        floor = std::make_unique<CStaticWorldCollision>(&stream.stream, uint32_t(bytes.size()));
        board = std::make_unique<CPhysicsEntity>(uint32_t(CPhysicsEntityShape::Sphere));
        board->SetShapeRadius(0.25f);
        board->SetCollisionLayer(kLayerBoard);
        board->MoveTo(pkVector4(0, 1, 0), pkQuaternion(), true);
        board->AddToWorld();
    }
    void TearDown() override
    {
        board.reset();
        floor.reset();
        PhysicsWorldFixture::TearDown();
    }
};

TEST_F(SpringFixture, FrontGroupActsOnlyWhenAllFourProbesHit)
{
    CPhysSpringCollection springs;
    // The fourth probe points up and meets nothing.
    springs.LoadSprings((Spring(1, 1, 100, 0, 2, 2) + Spring(-1, 1, 100, 0, 2, 2) + Spring(1, -1, 100, 0, 2, 2) +
                         Spring(-1, -1, 100, 0, 2, 2, 1.0f))
                            .c_str());
    springs.Update(board.get(), false);
    EXPECT_FALSE(springs.IsTouching());
    EXPECT_EQ(board->GetRigidBody()->GetLinearVelocity().y, 0.0f);
    // Inside a trigger box the front group acts whatever its probes say.
    springs.Update(board.get(), true);
    EXPECT_TRUE(springs.IsTouching());
    EXPECT_GT(board->GetRigidBody()->GetLinearVelocity().y, 0.0f);
}

TEST_F(SpringFixture, CompressedSpringPushesWithItsForceOverOneStep)
{
    CPhysSpringCollection springs;
    // Four front springs at the body's centre line, rest length 2, hit at 1: each pushes with
    // k * (2 - 1) = 100 for 0.02 s on a body of mass 1.
    const std::string s = Spring(0, 0, 100, 0, 2, 3);
    springs.LoadSprings((s + s + s + s).c_str());
    springs.Update(board.get(), false);
    EXPECT_TRUE(springs.IsTouching());
    EXPECT_NEAR(board->GetRigidBody()->GetLinearVelocity().y, 4 * 100.0f * 0.02f, 0.02f);
    EXPECT_NEAR(springs.GetSpring(0).lastForce.y, 100.0f, 0.5f);
}

TEST_F(SpringFixture, SpringAtRestLengthWithoutMotionGivesNoImpulseButTouches)
{
    CPhysSpringCollection springs;
    const std::string s = Spring(0, 0, 100, 10, 1, 3);
    springs.LoadSprings((s + s + s + s).c_str());
    springs.Update(board.get(), false);
    EXPECT_TRUE(springs.IsTouching());
    EXPECT_NEAR(board->GetRigidBody()->GetLinearVelocity().y, 0.0f, 1e-3f);
}

// A spring damps the body's motion as it was when the update began, whatever the springs
// before it in the list pushed: four damping-only springs under a body falling at 1 unit a
// second each push with c x 1 = 10 for 0.02 s, and the body (mass 1) keeps -1 + 4 x 0.2.
TEST_F(SpringFixture, EverySpringDampsTheMotionTheBodyHadWhenTheUpdateBegan)
{
    CPhysSpringCollection springs;
    const std::string s = Spring(0, 0, 0, 10, 1, 3);
    springs.LoadSprings((s + s + s + s).c_str());
    board->SetLinearVelocity(pkVector4(0, -1, 0));
    springs.Update(board.get(), false);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(springs.GetSpring(i).lastForce.y, 10.0f, 1e-3f) << "spring " << i;
    EXPECT_NEAR(board->GetRigidBody()->GetLinearVelocity().y, -0.2f, 1e-4f);
}

// A board on six springs (four corners, two at the sides of its middle) with the damping of
// the demo's board, knocked over flat ground: within six seconds it floats level and still.
TEST_F(SpringFixture, AKnockedBoardComesToRestLevelOverFlatGround)
{
    board->SetMass(10.0f);
    // The inertia of a deck 1 wide, 0.2 thick and 2.4 long.
    board->GetRigidBody()->SetInertiaLocal(pkRotation{{{4.83f, 0, 0}, {0, 5.63f, 0}, {0, 0, 0.87f}}});
    board->GetRigidBody()->SetLinearDamping(0.5f);
    board->GetRigidBody()->SetAngularDamping(3.0f);
    CPhysSpringCollection springs;
    std::string text;
    for (const float x : {0.4f, -0.4f})
        text += Spring(x, 0.8f, 100, 20, 1.2f, 2.5f);
    for (const float x : {0.4f, -0.4f})
        text += Spring(x, -0.8f, 100, 20, 1.2f, 2.5f);
    for (const float x : {0.3f, -0.3f})
        text += Spring(x, 0, 100, 20, 1.2f, 2.5f);
    springs.LoadSprings(text.c_str());
    ASSERT_EQ(springs.GetNumSprings(), 6u);
    board->MoveTo(pkVector4(0, 1.04f, 0), pkQuaternion::FromAxisAngle(pkVector4(0.8944272f, 0, 0.4472136f), 0.1f),
                  true);
    board->SetLinearVelocity(pkVector4(2, 0, -1));
    board->SetAngularVelocity(pkVector4(0.5f, 0, 1));
    for (int step = 0; step < 300; ++step) {
        springs.Update(board.get(), false);
        Tick();
    }
    const float tiltDegrees = std::acos(std::min(1.0f, board->GetWorldAxisY().y)) * 180.0f / 3.14159265f;
    EXPECT_LT(tiltDegrees, 0.1f);
    EXPECT_LT(board->GetSpeed(), 0.01f);
    pkVector4 w;
    board->GetAngularVelocity(w);
    EXPECT_LT(w.Length3(), 0.01f);
    // Held at the height where the six springs carry its weight: 1.2 - 98.2 / 600 above the floor.
    EXPECT_NEAR(board->GetPosition()->y, 1.2f - 9.82f * 10.0f / 600.0f, 0.01f);
}

void AdvanceGameMs(uint32_t ms)
{
    const uint32_t start = GetGameClockMs();
    while (GetGameClockMs() - start < ms)
        CGameClocks::AdvanceGameClock();
}

TEST_F(SpringFixture, SuspensionHoldsForItsTimeThenOneUpdateClearsIt)
{
    CPhysSpringCollection springs;
    const std::string s = Spring(0, 0, 100, 0, 2, 3);
    springs.LoadSprings((s + s + s + s).c_str());
    springs.Suspend(500);
    springs.Update(board.get(), false);
    EXPECT_TRUE(springs.IsSuspended());
    EXPECT_EQ(board->GetRigidBody()->GetLinearVelocity().y, 0.0f);
    AdvanceGameMs(500);
    springs.Update(board.get(), false);  // 500 is not more than 500
    EXPECT_TRUE(springs.IsSuspended());
    AdvanceGameMs(20);
    springs.Update(board.get(), false);  // clears the suspension and does nothing else
    EXPECT_FALSE(springs.IsSuspended());
    EXPECT_EQ(board->GetRigidBody()->GetLinearVelocity().y, 0.0f);
    springs.Update(board.get(), false);
    EXPECT_GT(board->GetRigidBody()->GetLinearVelocity().y, 0.0f);
}

TEST_F(SpringFixture, RightingAt85DegreesNotAt75)
{
    struct Case {
        float degrees;
        bool righted;
    };
    for (const Case c : {Case{85.0f, true}, Case{75.0f, false}}) {
        const float a = c.degrees * 3.14159265f / 180.0f;
        board->MoveTo(pkVector4(0, 1, 0), pkQuaternion::FromAxisAngle(pkVector4(1, 0, 0), a), true);
        board->SetAngularVelocity(pkVector4());
        CPhysSpringCollection springs;
        springs.Update(board.get(), false);
        EXPECT_EQ(springs.IsRighted(), c.righted) << c.degrees;
        // The righting impulse turns the body back about x.
        const float turning = board->GetRigidBody()->GetAngularVelocity().x;
        if (c.righted)
            EXPECT_LT(turning, 0.0f);
        else
            EXPECT_EQ(turning, 0.0f);
    }
}

TEST(FloaterText, GroupsOfFive)
{
    CPhysFloaterCollection floaters(false);
    floaters.LoadFloaters("0 0 0 1 10 1 1 1 1 20 5");
    ASSERT_EQ(floaters.GetNumFloaters(), 2u);
    EXPECT_NEAR(floaters.GetFloater(1).fullBuoyancy, 20 * 9.82f, 1e-3f);
    EXPECT_EQ(floaters.GetFloater(1).buoyancy, floaters.GetFloater(1).fullBuoyancy);
    EXPECT_EQ(floaters.GetFloater(0).tag, 1.0f);
}

TEST(FloaterText, WeakenAndRestore)
{
    CPhysFloaterCollection floaters(false);
    floaters.LoadFloaters("0 0 0 1 10 ");
    const float full = floaters.GetFloater(0).fullBuoyancy;
    floaters.Weaken(0.0f, 50.0f);
    EXPECT_EQ(floaters.GetFloater(0).buoyancy, full);
    floaters.Weaken(1000.0f, 50.0f);
    EXPECT_NEAR(floaters.GetFloater(0).buoyancy, full * 0.5f, 1e-3f);
    floaters.Restore();
    EXPECT_EQ(floaters.GetFloater(0).buoyancy, full);
}

TEST_F(PhysicsWorldFixture, FloaterAtTheSurfaceGivesHalfItsBuoyancyAndAboveItNothing)
{
    struct Case {
        float y;
        float share;  // of the full buoyancy
    };
    for (const Case c : {Case{0.0f, 0.5f}, Case{5.0f, 0.0f}, Case{-0.5f, 1.0f}, Case{-10.0f, 2.0f}}) {
        CPhysicsEntity body{uint32_t(CPhysicsEntityShape::Sphere)};
        body.MoveTo(pkVector4(0, c.y, 0), pkQuaternion(), true);
        body.AddToWorld();
        CPhysFloaterCollection floaters(false);
        floaters.LoadFloaters("0 0 0 0.5 1 ");
        float splash = -1.0f;
        floaters.Update(&body, splash);
        EXPECT_EQ(splash, 0.0f);
        world->GetHkWorld()->SetGravity(pkVector4());
        Tick();
        // One step of the force on mass 1: v = F * 0.02.
        EXPECT_NEAR(body.GetRigidBody()->GetLinearVelocity().y, 9.82f * c.share * 0.02f, 1e-4f) << c.y;
        body.RemoveFromWorld();
    }
}

}  // namespace
