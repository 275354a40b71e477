// The collision handler: one begin per new pair after the step, effects exchanged both ways
// before the begin calls, the end after the first step without contact.
#include "physics_fixture.h"

#include "physics/collision_filter.h"
#include "physics/collision_handler.h"

#include <new>

namespace {

struct Pad : RecordingReceiver, IGivesPadEffect {
    using RecordingReceiver::RecordingReceiver;
    int GetPadEffect(ICollisionEventReceiver *) override
    {
        log->push_back(name + " gives pad effect");
        return 2;
    }
};

struct Board : RecordingReceiver, IReceivesPadEffect, IGivesDamage, IReceivesDamage {
    using RecordingReceiver::RecordingReceiver;
    void ReceivePadEffect(int type) override { log->push_back(name + " receives pad effect " + std::to_string(type)); }
    void GiveDamage(ICollisionEventReceiver *, uint32_t &amount, bool &) override { amount = 5; }
    void ReceiveDamage(uint32_t amount, bool, bool) override
    {
        log->push_back(name + " takes damage " + std::to_string(amount));
    }
};

// A bullet or missile: the projectile damage it has left to give (none once it is spent).
struct Shot : RecordingReceiver, IGivesProjectileDamage {
    Shot(const char *name_, uint32_t layer_, std::vector<std::string> *log_, uint32_t amount_)
        : RecordingReceiver(name_, layer_, log_), amount(amount_)
    {}
    void GiveProjectileDamage(ICollisionEventReceiver *, uint32_t &out, bool &fromPlayer) override
    {
        out = amount;
        fromPlayer = true;
    }
    uint32_t amount;
};

struct Robot : RecordingReceiver, IReceivesProjectileDamage {
    using RecordingReceiver::RecordingReceiver;
    void ReceiveProjectileDamage(uint32_t amount, bool fromPlayer, bool force) override
    {
        log->push_back(name + " takes projectile damage " + std::to_string(amount) + (fromPlayer ? " from player" : "") +
                       (force ? " forced" : ""));
    }
};

struct HandlerFixture : PhysicsWorldFixture {
    std::vector<std::string> log;
    CTovrandelCollisionHandler *Handler() { return world->GetCollisionHandler(); }
};

TEST_F(HandlerFixture, OneBeginPerNewPairAfterTheEffectsAndEndAfterTheFirstStepWithout)
{
    Board board("board", kLayerBoard, &log);
    Pad pad("pad", kLayerTrigger, &log);
    for (int step = 0; step < 3; ++step) {
        Handler()->RegisterPair(&pad, &board);
        Handler()->RegisterPair(&board, &pad);  // a repeat in the same step
        Tick();
    }
    // The board, made first, is the pair's first member: it receives first and begins first.
    EXPECT_EQ(log, (std::vector<std::string>{"pad gives pad effect", "board receives pad effect 2", "board begin pad",
                                             "pad begin board"}));
    log.clear();
    Tick();  // no overlap reported in this step
    EXPECT_EQ(log, (std::vector<std::string>{"board end pad", "pad end board"}));
    log.clear();
    Tick();
    EXPECT_TRUE(log.empty());
}

// One projectile, one hit: a spent projectile (no damage left) still touches what it hit, but
// its touch passes no damage on; a live one's damage is passed once however long it touches.
TEST_F(HandlerFixture, ProjectileDamageIsPassedOnceAndNeverWhenThereIsNone)
{
    struct Case {
        uint32_t amount;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"robot begin shot", "shot begin robot"}},
        {3, {"robot takes projectile damage 3 from player", "robot begin shot", "shot begin robot"}},
    };
    for (const Case &c : cases) {
        log.clear();
        Robot robot("robot", kLayerEnemy, &log);
        Shot shot("shot", kLayerMissile, &log, c.amount);
        for (int step = 0; step < 3; ++step) {
            Handler()->RegisterPair(&shot, &robot);
            Tick();
        }
        EXPECT_EQ(log, c.expected) << c.amount;
    }
}

TEST_F(HandlerFixture, DamageFlowsBothWaysTheEarlierMadeMemberReceivingFirst)
{
    Board a("a", kLayerEnemy, &log);
    Board b("b", kLayerEnemy, &log);
    Handler()->RegisterPair(&b, &a);
    Tick();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "a takes damage 5");
    EXPECT_EQ(log[1], "b takes damage 5");
}

// Pairs are dispatched in the order their members were made, whatever their addresses, so
// that a run calls its objects in the same order every time.
TEST_F(HandlerFixture, PairsAreDispatchedInTheOrderTheirMembersWereMade)
{
    alignas(RecordingReceiver) unsigned char room[4][sizeof(RecordingReceiver)];
    // Made from the highest address down: address order is the reverse of creation order.
    RecordingReceiver *made[4];
    const char *const names[4] = {"first", "second", "third", "fourth"};
    for (int i = 0; i < 4; ++i)
        made[i] = new (room[3 - i]) RecordingReceiver(names[i], kLayerEnemy, &log);
    Handler()->RegisterPair(made[3], made[2]);
    Handler()->RegisterPair(made[1], made[0]);
    Handler()->RegisterPair(made[0], made[3]);
    Tick();
    EXPECT_EQ(log, (std::vector<std::string>{"first begin second", "second begin first", "first begin fourth",
                                             "fourth begin first", "third begin fourth", "fourth begin third"}));
    for (RecordingReceiver *receiver : made)
        receiver->~RecordingReceiver();
}

TEST_F(HandlerFixture, AReceiverThatIsDestroyedLeavesNoPairsBehind)
{
    RecordingReceiver a("a", kLayerEnemy, &log);
    auto *const b = new RecordingReceiver("b", kLayerEnemy, &log);
    Handler()->RegisterPair(&a, b);
    Tick();
    Handler()->RegisterPair(&a, b);  // touching again in the step now running
    log.clear();
    delete b;
    EXPECT_TRUE(Handler()->GetPreviousPairs().empty());
    EXPECT_TRUE(Handler()->GetCurrentPairs().empty());
    Tick();
    EXPECT_TRUE(log.empty());
}

TEST_F(HandlerFixture, LayersThatDoNotMeetGiveNoCalls)
{
    RecordingReceiver bullet("bullet", kLayerBullet, &log);
    RecordingReceiver board("board", kLayerBoard, &log);
    Handler()->RegisterPair(&bullet, &board);
    Tick(2);
    EXPECT_TRUE(log.empty());
}

TEST_F(HandlerFixture, BodiesTouchingInTheKitBeginAndEndOnce)
{
    RecordingReceiver floorOwner("floor", kLayerStaticWorld, &log);
    RecordingReceiver boardOwner("board", kLayerBoard, &log);
    AddBody(new pkBoxShape(pkVector4(10, 0.5f, 10), 0.0f), pkVector4(0, -0.5f, 0), PK_MOTION_FIXED, kLayerStaticWorld,
            static_cast<ICollisionEventReceiver *>(&floorOwner));
    pkRigidBody *const board = AddBody(new pkSphereShape(0.5f), pkVector4(0, 0.5f, 0), PK_MOTION_DYNAMIC, kLayerBoard,
                                       static_cast<ICollisionEventReceiver *>(&boardOwner));
    Tick(20);
    EXPECT_EQ(std::set<std::string>(log.begin(), log.end()),
              (std::set<std::string>{"floor begin board", "board begin floor"}));
    EXPECT_EQ(log.size(), 2u);
    log.clear();
    board->SetPositionAndRotation(pkVector4(0, 50, 0), pkQuaternion());
    Tick();
    EXPECT_EQ(std::set<std::string>(log.begin(), log.end()),
              (std::set<std::string>{"floor end board", "board end floor"}));
}

TEST_F(HandlerFixture, BodyWithoutOwnerGivesNoCall)
{
    RecordingReceiver boardOwner("board", kLayerBoard, &log);
    AddBody(new pkBoxShape(pkVector4(10, 0.5f, 10), 0.0f), pkVector4(0, -0.5f, 0), PK_MOTION_FIXED, kLayerStaticWorld);
    AddBody(new pkSphereShape(0.5f), pkVector4(0, 0.5f, 0), PK_MOTION_DYNAMIC, kLayerBoard,
            static_cast<ICollisionEventReceiver *>(&boardOwner));
    Tick(10);
    EXPECT_TRUE(log.empty());
}

TEST_F(HandlerFixture, ForgottenReceiverIsNeverCalledAgain)
{
    RecordingReceiver a("a", kLayerEnemy, &log);
    auto *const b = new RecordingReceiver("b", kLayerEnemy, &log);
    Handler()->RegisterPair(&a, b);
    Tick();
    log.clear();
    Handler()->ForgetReceiver(b);
    delete b;
    Tick();  // the pair has gone, but no end reaches either member
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(Handler()->GetPreviousPairs().empty());
}

TEST_F(HandlerFixture, RebuildForgetsPairsWithoutEndCalls)
{
    RecordingReceiver a("a", kLayerEnemy, &log);
    RecordingReceiver b("b", kLayerEnemy, &log);
    Handler()->RegisterPair(&a, &b);
    Tick();
    log.clear();
    world->SetSolverType(5);
    Tick();
    EXPECT_TRUE(log.empty());
}

}  // namespace
