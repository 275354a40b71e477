// Interval casters, collectors and phantoms.
#include "physics_fixture.h"

#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/interval_caster.h"

#include <memory>

namespace {

// The base's Cast decides when a cast is due; DoCast here only counts and returns the object the
// test chose. Between due casts the count stays put while Cast goes on filling the result from the
// kept answer.
struct CountingCaster final : CIntervalCasterBase {
    int casts = 0;
    const pkWorldObject *answer = nullptr;
    const pkWorldObject *DoCast(const pkVector4 &, const pkVector4 &, uint32_t) override
    {
        ++casts;
        return answer;
    }
};

// The starting time is random in [0, 0.3), so the call on which a new caster first casts is not
// fixed. Tests that need a known call set the accumulated time themselves.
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
        // A call adds 0.02, so the cast at 0.32 leaves 0.02 and 15 more calls bring it to 0.32
        // again. Resetting to zero instead would lose that remainder and stretch the gap to 16.
        const int gap = castCalls[i] - castCalls[i - 1];
        EXPECT_TRUE(gap == 15 || gap == 16) << gap;
    }
}

// One call's 0.02 already exceeds 0.01, so the random start does not matter. Two intervals fit in
// a call, yet it casts once: 10 calls, 10 casts.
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
    // 0.29 plus one call's 0.02 is 0.31, just over 0.3, so the next Cast is due. It leaves about
    // 0.01, and the call after that reaches only 0.03 and answers from the cache.
    caster.SetAccumulatedTime(0.29f);
    CasterResult out;
    // The sphere of radius 2 at x = 1 and the enemy of radius 1 at 0 overlap: their centres are 1
    // apart and the radii add to 3.
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    ASSERT_EQ(out.hit, 1u);
    EXPECT_EQ(out.body, enemy);
    EXPECT_EQ(out.owner, &owner);
    // 0 is the enemy's x; the cast itself was made at 1.
    EXPECT_EQ(out.position[0], 0.0f);
    // The enemy moves away: the cached answer holds until the next cast.
    enemy->SetPosition(pkVector4(100, 0, 0));
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    EXPECT_EQ(out.hit, 1u);
    EXPECT_EQ(out.body, enemy);
    caster.SetAccumulatedTime(0.29f);
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    // This cast is due and the enemy is 99 away, so a miss must also clear what the earlier hit
    // left in out.
    EXPECT_EQ(out.hit, 0u);
    EXPECT_EQ(out.body, nullptr);
}

struct EnemyOwner : ICollisionEventReceiver {
    uint32_t GetCollisionLayer() override { return kLayerEnemy; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
};

// The caller owns the returned reference and the body is in no world yet, so a test decides when
// it enters, leaves and is freed. Property 0 holds the owner; with a null owner it is not set.
pkRigidBody *MakeEnemyBody(const pkVector4 &position, ICollisionEventReceiver *owner)
{
    pkRigidBodyCinfo info;
    info.shape = new pkSphereShape(1.0f);
    info.position = position;
    info.motionType = PK_MOTION_KEYFRAMED;
    info.collisionFilterInfo = kLayerEnemy;
    auto *const body = new pkRigidBody(info);
    info.shape->RemoveReference();
    if (owner)
        body->AddProperty(0, owner);
    return body;
}

// The sphere caster found a body; the body leaves the world and is freed before the next cast
// falls due. The answer handed out until then names nothing: no caller can reach the freed body.
TEST_F(PhysicsWorldFixture, SphereCasterDropsAnAnswerWhoseBodyLeftTheWorldBeforeTheNextCast)
{
    EnemyOwner owner;
    pkRigidBody *const enemy = MakeEnemyBody(pkVector4(0, 0, 0), &owner);
    world->AddEntity(enemy);
    CIntervalSphereCaster caster(2.0f);
    caster.SetCollisionLayer(kLayerPlayerMissileSphere);
    caster.SetAccumulatedTime(0.29f);
    CasterResult out;
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);
    ASSERT_EQ(out.hit, 1u);
    ASSERT_EQ(out.body, enemy);
    // The cached answer must be dropped as the body leaves the world, while it still exists; after
    // the next line the pointer may not be followed.
    world->RemoveEntity(enemy);
    enemy->RemoveReference();  // freed: the kit held the only other reference
    caster.Cast(pkVector4(1, 0, 0), pkVector4(), out);  // not due: the cached answer
    EXPECT_LT(caster.GetAccumulatedTime(), caster.GetInterval());
    EXPECT_EQ(out.hit, 0u);
    EXPECT_EQ(out.collidable, nullptr);
    EXPECT_EQ(out.body, nullptr);
    EXPECT_EQ(out.owner, nullptr);
}

// Every way what a cached answer names can go: its body or phantom leaving the world, the world
// itself going, its owner being destroyed; and something else leaving, which keeps the answer.
TEST_F(PhysicsWorldFixture, CachedAnswersForgetWhatLeavesTheWorld)
{
    enum How { BODY_LEAVES, PHANTOM_LEAVES, WORLD_GOES, OWNER_GOES, OTHER_BODY_LEAVES };
    struct Case {
        How how;
        const char *name;
        bool keepsHit;
        bool keepsOwner;
    };
    // Only the owner's end splits the two flags: the body is still there to be hit, but the
    // pointer to its owner must go.
    const Case cases[] = {
        {BODY_LEAVES, "body leaves", false, false},
        {PHANTOM_LEAVES, "phantom leaves", false, false},
        {WORLD_GOES, "world goes", false, false},
        {OWNER_GOES, "owner destroyed", true, false},
        {OTHER_BODY_LEAVES, "another body leaves", true, true},
    };
    for (const Case &c : cases) {
        auto owner = std::make_unique<EnemyOwner>();
        pkRigidBody *const body = MakeEnemyBody(pkVector4(0, 0, 0), owner.get());
        pkRigidBody *const other = MakeEnemyBody(pkVector4(50, 0, 0), nullptr);
        auto *const box = new pkBoxShape(pkVector4(1, 1, 1));
        auto *const phantom = new pkShapePhantom(box, pkTransform::Identity(), kLayerTrigger);
        box->RemoveReference();
        world->AddEntity(body);
        world->AddEntity(other);
        world->AddPhantom(phantom);
        CountingCaster caster;
        caster.answer = c.how == PHANTOM_LEAVES ? static_cast<const pkWorldObject *>(phantom) : body;
        caster.SetAccumulatedTime(0.29f);
        CasterResult out;
        caster.Cast(pkVector4(), pkVector4(), out);
        ASSERT_EQ(out.hit, 1u) << c.name;
        switch (c.how) {
        case BODY_LEAVES:
            world->RemoveEntity(body);
            break;
        case PHANTOM_LEAVES:
            world->RemovePhantom(phantom);
            break;
        case WORLD_GOES:
            CPhysicsWorld::DestroyInstance();
            // The old pointer is cleared because the clean-up below tests it before using the
            // world.
            world = nullptr;
            break;
        case OWNER_GOES:
            owner.reset();
            break;
        case OTHER_BODY_LEAVES:
            world->RemoveEntity(other);
            break;
        }
        // The time stands near 0.01 after the first cast, so this one is not due. The test still
        // holds its own references to the bodies and the phantom, so an emptied answer comes from
        // the departure and not from the object being freed.
        caster.Cast(pkVector4(), pkVector4(), out);
        EXPECT_EQ(caster.casts, 1) << c.name;  // the cached answer, no new cast
        EXPECT_EQ(out.hit, c.keepsHit ? 1u : 0u) << c.name;
        EXPECT_EQ(out.collidable, c.keepsHit ? caster.answer : nullptr) << c.name;
        EXPECT_EQ(out.body != nullptr, c.keepsHit) << c.name;
        EXPECT_EQ(out.phantom, nullptr) << c.name;
        EXPECT_EQ(out.owner != nullptr, c.keepsOwner) << c.name;
        // The case that destroys the world needs a new one for the clean-up and the next case. It
        // holds none of the old objects, hence the count checks before each removal.
        if (!world)
            world = CPhysicsWorld::Create();
        for (pkRigidBody *b : {body, other}) {
            if (world->GetEntities().count(b))
                world->RemoveEntity(b);
            b->RemoveReference();
        }
        if (world->GetPhantoms().count(phantom))
            world->RemovePhantom(phantom);
        phantom->RemoveReference();
    }
}

// The caster stays on layer 1, which meets nothing, so even an enemy at the very same point is not
// found. A caster needs another layer before it can hit.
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

// Both spheres lie inside the box, whose half extents are 2, so the collector counts 2. Only the
// board has an owner to call, so just 1 pair reaches the handler.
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
    // The overlap is the same in both checks; property 1 is all that changes, and its presence
    // marks the ship.
    ship->AddProperty(1, ship);
    EXPECT_TRUE(IsPlayerShipInPhantom(trigger.Get()));
    world->RemovePhantom(trigger.Get());
}

}  // namespace
