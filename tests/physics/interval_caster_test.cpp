// Interval casters, collectors and phantoms.
#include "physics_fixture.h"

#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/interval_caster.h"

namespace {

struct CountingCaster final : CIntervalCasterBase {
    int casts = 0;
    const pkWorldObject *answer = nullptr;
    const pkWorldObject *DoCast(const pkVector4 &, const pkVector4 &, uint32_t) override
    {
        ++casts;
        return answer;
    }
};

TEST(IntervalCaster, DefaultsAndRandomPhaseWithinTheInterval)
{
    CountingCaster caster;
    EXPECT_EQ(caster.GetCollisionLayer(), 1u);
    EXPECT_EQ(caster.GetInterval(), 0.3f);
    EXPECT_GE(caster.GetAccumulatedTime(), 0.0f);
    EXPECT_LT(caster.GetAccumulatedTime(), 0.3f);
}

TEST(IntervalCaster, CastsWhenTheIntervalIsExceededAndCarriesTheRemainder)
{
    CountingCaster caster;
    caster.SetAccumulatedTime(0.0f);
    CasterResult out;
    std::vector<int> castCalls;
    for (int call = 1; call <= 48; ++call) {
        const int before = caster.casts;
        caster.Cast(pkVector4(), pkVector4(0, -1, 0), out);
        if (caster.casts != before)
            castCalls.push_back(call);
    }
    // 15 calls make 0.3, and the test is strictly greater: the first cast is the 16th call.
    // The remainder carries over, so the casts then come every 15 or 16 calls.
    ASSERT_GE(castCalls.size(), 2u);
    EXPECT_EQ(castCalls[0], 16);
    for (size_t i = 1; i < castCalls.size(); ++i) {
        const int gap = castCalls[i] - castCalls[i - 1];
        EXPECT_TRUE(gap == 15 || gap == 16) << gap;
    }
}

TEST(IntervalCaster, ShortIntervalCastsOnEveryCall)
{
    CountingCaster caster;
    caster.SetInterval(0.01f);
    CasterResult out;
    for (int i = 0; i < 10; ++i)
        caster.Cast(pkVector4(), pkVector4(), out);
    EXPECT_EQ(caster.casts, 10);
}

TEST_F(PhysicsWorldFixture, SphereCasterKeepsItsAnswerUntilTheNextCast)
{
    struct Owner : ICollisionEventReceiver {
        uint32_t GetCollisionLayer() override { return kLayerEnemy; }
        void OnCollision(ICollisionEventReceiver *) override {}
        void OnSeparate(ICollisionEventReceiver *) override {}
    } owner;
    pkRigidBody *const enemy = AddBody(new pkSphereShape(1.0f), pkVector4(0, 0, 0), PK_MOTION_KEYFRAMED, kLayerEnemy,
                                       static_cast<ICollisionEventReceiver *>(&owner));
    CIntervalSphereCaster caster(2.0f);
    caster.SetCollisionLayer(kLayerPlayerMissileSphere);
    caster.SetAccumulatedTime(0.29f);
    CasterResult out;
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    ASSERT_EQ(out.hit, 1u);
    EXPECT_EQ(out.body, enemy);
    EXPECT_EQ(out.owner, &owner);
    EXPECT_EQ(out.position[0], 0.0f);
    // The enemy moves away: the cached answer holds until the next cast.
    enemy->SetPosition(pkVector4(100, 0, 0));
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    EXPECT_EQ(out.hit, 1u);
    EXPECT_EQ(out.body, enemy);
    caster.SetAccumulatedTime(0.29f);
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    EXPECT_EQ(out.hit, 0u);
    EXPECT_EQ(out.body, nullptr);
}

TEST_F(PhysicsWorldFixture, SphereCasterOnTheDefaultLayerFindsNothing)
{
    AddBody(new pkSphereShape(1.0f), pkVector4(0, 0, 0), PK_MOTION_FIXED, kLayerEnemy);
    CIntervalSphereCaster caster(2.0f);
    caster.SetAccumulatedTime(0.29f);
    CasterResult out;
    caster.Cast(pkVector4(), pkVector4(), out);
    EXPECT_EQ(out.hit, 0u);
    EXPECT_EQ(caster.GetPhantom()->GetCollisionFilterInfo(), 1u);
}

TEST_F(PhysicsWorldFixture, PhantomCollectorCountsEveryPairAndRegistersOwnedOnes)
{
    std::vector<std::string> log;
    RecordingReceiver pad("pad", kLayerTrigger, &log);
    RecordingReceiver board("board", kLayerBoard, &log);
    AddBody(new pkSphereShape(0.5f), pkVector4(0, 0, 0), PK_MOTION_KEYFRAMED, kLayerBoard,
            static_cast<ICollisionEventReceiver *>(&board));
    AddBody(new pkSphereShape(0.5f), pkVector4(0.5f, 0, 0), PK_MOTION_KEYFRAMED, kLayerBoard);  // no owner
    auto *const box = new pkBoxShape(pkVector4(2, 2, 2));
    CShapePhantom trigger(box, pkTransform::Identity());
    box->RemoveReference();
    EXPECT_EQ(trigger.Get()->GetCollisionFilterInfo(), 14u);
    trigger.Get()->AddProperty(0, static_cast<ICollisionEventReceiver *>(&pad));
    world->AddPhantom(trigger.Get());
    CPhantomCollisionCollector collector(world->GetCollisionHandler());
    world->GetHkWorld()->GetPhantomPenetrations(trigger.Get(), collector);
    EXPECT_EQ(collector.GetPairCount(), 2u);
    EXPECT_EQ(world->GetCollisionHandler()->GetCurrentPairs().size(), 1u);
    world->RemovePhantom(trigger.Get());
}

TEST_F(PhysicsWorldFixture, PlayerShipCollectorLooksForPropertyOne)
{
    pkRigidBody *const ship = AddBody(new pkSphereShape(0.5f), pkVector4(0, 0, 0), PK_MOTION_KEYFRAMED, kLayerBoard);
    auto *const box = new pkBoxShape(pkVector4(2, 2, 2));
    CShapePhantom trigger(box, pkTransform::Identity());
    box->RemoveReference();
    world->AddPhantom(trigger.Get());
    EXPECT_FALSE(IsPlayerShipInPhantom(trigger.Get()));
    ship->AddProperty(1, ship);
    EXPECT_TRUE(IsPlayerShipInPhantom(trigger.Get()));
    world->RemovePhantom(trigger.Get());
}

}  // namespace
