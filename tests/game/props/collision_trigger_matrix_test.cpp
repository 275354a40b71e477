// Trigger boxes: the box the entity transform makes, the player entering and leaving it through
// the physics world exactly once each, others and deactivated boxes ignored, the map dot's kind
// shown at its next announcement, and the script constants. The checker: the numbered series,
// the strict point-in-box test with its height slack, rotated boxes and boxes that go.
#include "game/objects/game_object.h"
#include "props_fixture.h"

#include "game/props/collision_trigger_matrices_checker.h"
#include "game/props/collision_trigger_matrix.h"
#include "physics/collision_handler.h"

#include <cmath>

namespace props_test {
namespace {

// Counts the events a box raises.
struct EventLog {
    // The name comes with the event, so an entry such as "enter Gate" lets one vector comparison
    // check the kind, the box and the order together.
    void Enter(const char *name) { entries.push_back(std::string("enter ") + name); }
    void Exit(const char *name) { entries.push_back(std::string("exit ") + name); }
    std::vector<std::string> entries;
};

// The three axes are full edge vectors, not unit ones: their lengths are the box's whole width,
// height and depth, and the box halves them. Edges of 4, 2 and 6 give half extents of 2, 1 and 3.
RwMatrix Scaled(const RwV3d &right, const RwV3d &up, const RwV3d &at, const RwV3d &pos)
{
    RwMatrix m = Placed(pos);
    m.right = right;
    m.up = up;
    m.at = at;
    return m;
}

class TriggerBoxTest : public PropsTest {
protected:
    // Makes a trigger box through an attribute packet and hooks both of its events to the log. A
    // box made with active false gets no auto-activate command. The result is null when creation
    // fails, so callers that go on to use it assert first.
    CCollisionTriggerMatrix *Box(uint32_t id, const char *name, const RwMatrix &transform, bool active = true)
    {
        Name(id, name);
        AttributePacketWriter writer = Packet("CCollisionTriggerMatrix", id, transform);
        if (active)
            writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
        auto *const box = CreateAs<CCollisionTriggerMatrix>(writer);
        if (box) {
            // The delegates hold the address of the fixture's log, so the log has to outlive the
            // events of the box.
            box->m_enterEvent.AddDelegate(&events, &EventLog::Enter, 0);
            box->m_exitEvent.AddDelegate(&events, &EventLog::Exit, 0);
        }
        return box;
    }
    // The (4, 2, 6) box standing on (10, 0, 10).
    CCollisionTriggerMatrix *StandardBox(bool active = true)
    {
        // The position is the middle of the box's floor, so it covers x 8 to 12, y 0 to 2 and z 7
        // to 13. The body positions in the tests below are chosen against these limits.
        return Box(20, "Gate", Scaled({4, 0, 0}, {0, 2, 0}, {0, 0, 6}, {10, 0, 10}), active);
    }
    EventLog events;
};

TEST_F(TriggerBoxTest, TheScaledTransformGivesHalfExtentsAndABoxStandingOnTheOrigin)
{
    CCollisionTriggerMatrix *const box = StandardBox();
    ASSERT_NE(box, nullptr);
    const float *const e = box->GetHalfExtents();
    EXPECT_FLOAT_EQ(e[0], 2.0f);
    EXPECT_FLOAT_EQ(e[1], 1.0f);
    EXPECT_FLOAT_EQ(e[2], 3.0f);
    EXPECT_EQ(e[3], 0.0f);
    // The scale has moved into the half extents, so the box matrix has unit axes. Its position is
    // raised by the half height: 0 + 1 = 1.
    const RwMatrix *const m = box->GetBoxMatrix();
    EXPECT_FLOAT_EQ(m->pos.x, 10.0f);
    EXPECT_FLOAT_EQ(m->pos.y, 1.0f);
    EXPECT_FLOAT_EQ(m->pos.z, 10.0f);
    EXPECT_NEAR(RwV3dLength(&m->right), 1.0f, 1e-6f);
    EXPECT_NEAR(RwV3dLength(&m->up), 1.0f, 1e-6f);
    EXPECT_NEAR(RwV3dLength(&m->at), 1.0f, 1e-6f);
    RwV3d p;
    // The reported position is the centre of the box, not the floor point given in the packet.
    box->GetPosition3d(p);
    EXPECT_FLOAT_EQ(p.y, 1.0f);
    // The entity's own transform keeps the scaled axes; normalising touches the box matrix alone.
    EXPECT_FLOAT_EQ(box->GetTransformMatrix()->at.z, 6.0f);
    ASSERT_NE(box->GetPhantom(), nullptr);
    EXPECT_EQ(box->GetPhantom()->GetCollisionFilterInfo(), 14u);
    // Membership goes by pointer, and the const_cast is there just to match the container's
    // non-const key.
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetPhantoms().count(const_cast<pkShapePhantom *>(box->GetPhantom())), 1u);
    EXPECT_FLOAT_EQ(box->GetMapDot().GetData().position.y, 1.0f);
}

TEST_F(TriggerBoxTest, ThePlayerEntersAndLeavesExactlyOnceEach)
{
    CCollisionTriggerMatrix *const box = StandardBox();
    ASSERT_NE(box, nullptr);
    Player player;
    // The box ends at x = 12, so a body at x = 30 is well outside, and the first two ticks must
    // raise nothing.
    pkRigidBody *const body = AddPlayerBody(player, pkVector4(30, 1, 10));
    Tick(2);
    EXPECT_TRUE(events.entries.empty());
    // This point is inside all three limits. Staying for four ticks would show an event that
    // repeats while the player remains in the box as extra entries.
    body->SetPosition(pkVector4(11, 1, 11));
    Tick(4);
    EXPECT_EQ(events.entries, std::vector<std::string>{"enter Gate"});
    EXPECT_TRUE(box->IsPlayerInside());
    body->SetPosition(pkVector4(30, 1, 10));
    Tick(4);
    EXPECT_EQ(events.entries, (std::vector<std::string>{"enter Gate", "exit Gate"}));
    EXPECT_FALSE(box->IsPlayerInside());
}

TEST_F(TriggerBoxTest, OthersAndADeactivatedBoxRaiseNothing)
{
    CCollisionTriggerMatrix *const box = StandardBox();
    ASSERT_NE(box, nullptr);
    Player other;
    other.player = false;
    // Calling the receiver directly leaves the physics out, so this checks the box's own test for
    // the player.
    box->OnCollision(&other);
    box->OnSeparate(&other);
    EXPECT_TRUE(events.entries.empty());
    box->Deactivate();
    Player player;
    // The body stands at the centre of the deactivated box. Neither the ticks nor the direct call
    // after them may raise an event or set the inside flag.
    AddPlayerBody(player, pkVector4(10, 1, 10));
    Tick(3);
    box->OnCollision(&player);
    EXPECT_TRUE(events.entries.empty());
    EXPECT_FALSE(box->IsPlayerInside());
    // Activation clears the flag without an event.
    box->Activate();
    box->OnCollision(&player);
    EXPECT_TRUE(box->IsPlayerInside());
    // Deactivating with the player inside and activating again resets the flag but gives no exit,
    // so code that pairs enter with exit can't count on the second one here. The log still holds
    // the single enter.
    box->Deactivate();
    box->Activate();
    EXPECT_FALSE(box->IsPlayerInside());
    EXPECT_EQ(events.entries, std::vector<std::string>{"enter Gate"});
}

TEST_F(TriggerBoxTest, TheDotsKindShowsAtItsNextAnnouncementAndScriptsSeeTheConstants)
{
    CCollisionTriggerMatrix *const box = StandardBox();
    ASSERT_NE(box, nullptr);
    // The constants are read through the entity's own script name, so a script needs no other
    // table for them.
    EXPECT_EQ(Eval("Gate.MISSION_TEXTURE_TYPE_LEVELCHANGE"), "0");
    EXPECT_EQ(Eval("Gate.MISSION_TEXTURE_TYPE_ENEMY"), "1");
    EXPECT_EQ(Eval("Gate.MISSION_TEXTURE_TYPE_LEVELCOMPLETE"), "4");
    std::vector<int32_t> shown;
    struct Watch {
        std::vector<int32_t> *shown;
        void On(SMissionIndicatorData *data) { shown->push_back(data->textureType); }
    } watch{&shown};
    // The event is global while the watcher is a local, so the delegate has to be removed before
    // the test returns.
    MapDotShownEvent.AddDelegate(&watch, &Watch::On, 0);
    // In Lua, parentheses round a call cut its results to exactly one value, so a function that
    // returns nothing evaluates to nil.
    ASSERT_EQ(Eval("(Gate:SetMapDotEnabled(true))"), "nil");
    ASSERT_EQ(shown, std::vector<int32_t>{0});
    ASSERT_EQ(Eval("(Gate:SetMapDotType(Gate.MISSION_TEXTURE_TYPE_LEVELCOMPLETE))"), "nil");
    // Changing the type of a dot that is already shown announces nothing. Type 4 reaches the
    // watcher after the dot has been switched off and on again.
    EXPECT_EQ(shown, std::vector<int32_t>{0});
    Eval("Gate:SetMapDotEnabled(false)");
    Eval("(Gate:SetMapDotEnabled(true))");
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 4}));
    EXPECT_EQ(Eval("Gate:IsPlayerInside()"), "false");
    MapDotShownEvent.RemoveDelegate(&watch, &Watch::On);
    box->SetMapDotEnabled(false);
}

TEST_F(TriggerBoxTest, ANewPacketRebuildsThePhantomAndDeletionTakesItOut)
{
    CCollisionTriggerMatrix *const box = StandardBox();
    ASSERT_NE(box, nullptr);
    const pkShapePhantom *const first = box->GetPhantom();
    // A second packet for the same id goes straight to the living box, with edges of 2 in place of
    // 4, 2 and 6.
    box->HandleAttributes(Open(Packet("CCollisionTriggerMatrix", 20, Scaled({2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 0, 0}))));
    EXPECT_NE(box->GetPhantom(), nullptr);
    // One phantom after two packets means that the old one left the world instead of staying
    // beside the new one. An edge of 2 gives the half extent 1 checked next.
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetPhantoms().size(), 1u);
    EXPECT_FLOAT_EQ(box->GetHalfExtents()[0], 1.0f);
    (void)first;
    box->DeleteEntity();
    // The world is looked at after both calls, so this fixes the end state and not which of the
    // two takes the phantom out.
    EntityRegistry::DeleteAll();
    EXPECT_TRUE(CPhysicsWorld::GetExisting()->GetPhantoms().empty());
}

// The checker against boxes of half extents (2, 1, 3).
class CheckerTest : public TriggerBoxTest {
protected:
    // The packet carries nothing but the id: the checker finds its boxes by its own name followed
    // by _Box1, _Box2 and so on. The tests make the boxes first.
    CCollisionTriggerMatricesChecker *Checker(uint32_t id, const char *name)
    {
        Name(id, name);
        AttributePacketWriter writer("CCollisionTriggerMatricesChecker");
        writer.InstanceId(Guid(id));
        return CreateAs<CCollisionTriggerMatricesChecker>(writer);
    }
    // A (4, 2, 6) box centred on the point, turned about the vertical axis.
    CCollisionTriggerMatrix *CentredBox(uint32_t id, const char *name, const RwV3d &centre, float degrees = 0.0f)
    {
        const float a = degrees * 3.14159265f / 180.0f;
        // Both horizontal axes turn together and stay at right angles. At 0 degrees they are (4,
        // 0, 0) and (0, 0, 6); at 90 degrees right becomes (0, 0, -4) and at becomes (6, 0, 0).
        const RwV3d right = {4 * std::cos(a), 0, -4 * std::sin(a)};
        const RwV3d at = {6 * std::sin(a), 0, 6 * std::cos(a)};
        // A box stands on its origin, so the origin goes half the height, 1, below the wanted
        // centre. The box stays inactive, which the checker's point test doesn't mind.
        return Box(id, name, Scaled(right, {0, 2, 0}, at, {centre.x, centre.y - 1.0f, centre.z}), false);
    }
};

TEST_F(CheckerTest, TheSeriesEndsAtTheFirstMissingNumber)
{
    CentredBox(1, "Ramp_Box1", {0, 0, 0});
    CentredBox(2, "Ramp_Box2", {50, 0, 0});
    CentredBox(4, "Ramp_Box4", {100, 0, 0});
    CCollisionTriggerMatricesChecker *const checker = Checker(9, "Ramp");
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->GetBoxNames().size(), 2u);
    EXPECT_TRUE(checker->IsInsideAnyBox(RwV3d{50, 0, 0}));
    // This is the very centre of Ramp_Box4. The box exists, but number 3 is missing, so the search
    // stopped at 2 and box 4 isn't known to the checker.
    EXPECT_FALSE(checker->IsInsideAnyBox(RwV3d{100, 0, 0}));
    EXPECT_EQ(checker->GetBoard(), nullptr);
    // Without a board there is no position to ask for, and the form without a point answers false.
    EXPECT_FALSE(checker->IsInsideAnyBox());
    EXPECT_EQ(Eval("Ramp ~= nil"), "true");
    EXPECT_TRUE(checker->IsEnabled());
}

TEST_F(CheckerTest, ThePointTestIsStrictWithASlackOfFourOnTheSquaredHalfHeight)
{
    CentredBox(1, "Pit_Box1", {0, 0, 0});
    CCollisionTriggerMatricesChecker *const checker = Checker(9, "Pit");
    ASSERT_NE(checker, nullptr);
    // Width and depth are strict: 2.0 and -3.0 lie on the faces and count as outside. For the
    // height the square is compared with 1 + 4 = 5: 2.2 squared is 4.84, inside, and 2.3 squared
    // is 5.29, outside.
    const struct {
        RwV3d p;
        bool inside;
    } cases[] = {
        {{1.9f, 0, 2.9f}, true}, {{2.0f, 0, 0}, false}, {{0, 2.2f, 0}, true},
        {{0, 2.3f, 0}, false},   {{0, -2.2f, 0}, true}, {{0, 0, -3.0f}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(checker->IsInsideAnyBox(c.p), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
}

TEST_F(CheckerTest, ARotatedBoxIsTestedAlongItsOwnAxes)
{
    CentredBox(1, "Turn_Box1", {0, 0, 0}, 90.0f);
    CCollisionTriggerMatricesChecker *const checker = Checker(9, "Turn");
    ASSERT_NE(checker, nullptr);
    // Turned a quarter, the box is 6 long along x and 4 along z.
    EXPECT_TRUE(checker->IsInsideAnyBox(RwV3d{2.9f, 0, 0}));
    // World z now runs along the box's right axis, whose half extent is 2, so 2.9 is outside
    // although it would be inside the unturned box.
    EXPECT_FALSE(checker->IsInsideAnyBox(RwV3d{0, 0, 2.9f}));
    EXPECT_TRUE(checker->IsInsideAnyBox(RwV3d{0, 0, 1.9f}));
}

TEST_F(CheckerTest, ABoxDeletedBeforeTheCheckerIsNoLongerMet)
{
    CCollisionTriggerMatrix *const box = CentredBox(1, "Gone_Box1", {0, 0, 0});
    CCollisionTriggerMatricesChecker *const checker = Checker(9, "Gone");
    ASSERT_NE(checker, nullptr);
    EXPECT_TRUE(checker->IsInsideAnyBox(RwV3d{0, 0, 0}));
    box->DeleteEntity();
    // DeleteEntity alone is enough for the box to be passed over. Its name stays in the checker's
    // list, so the count of names is not a count of living boxes.
    EXPECT_FALSE(checker->IsInsideAnyBox(RwV3d{0, 0, 0}));
    EXPECT_EQ(checker->GetBoxNames().size(), 1u);
}

// The board as the checker finds it.
class Board : public ICollisionEventReceiver, public ITriggerMatricesCheckerClient, public RWS::CAttributeHandler {
public:
    explicit Board(const AttributePacket &packet) : RWS::CAttributeHandler(packet) {}
    const char *GetClassName() const override { return "CBoard"; }
    uint32_t GetCollisionLayer() override { return 17; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    // The setter is also how the board is let go: it holds null once the checker has been deleted.
    void SetTriggerMatricesChecker(CCollisionTriggerMatricesChecker *c) override { checker = c; }
    RwV3d GetCheckerTestPosition() override { return position; }
    CCollisionTriggerMatricesChecker *checker = nullptr;
    RwV3d position = {0, 0, 0};
};

TEST_F(CheckerTest, TheBoardLearnsOfTheCheckerAndIsAskedForItsPosition)
{
    Name(30, "BoostBoard");
    AttributePacketWriter writer("CBoard");
    writer.InstanceId(Guid(30));
    const AttributePacket packet = Open(writer);
    Board board(packet);
    // The board is a local and not made by the registry, so it is added by hand here and removed
    // by hand before DeleteAll runs.
    EntityRegistry::Add(&board, packet.GetInstanceId());
    board.AddToNameIndex();
    CentredBox(1, "Lane_Box1", {0, 0, 0});
    CCollisionTriggerMatricesChecker *const checker = Checker(9, "Lane");
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(board.checker, checker);
    EXPECT_TRUE(checker->IsInsideAnyBox());
    // The box reaches to x = 2, so at 5 the same call turns false. The position is asked for at
    // the time of the call, not kept from before.
    board.position = {5, 0, 0};
    EXPECT_FALSE(checker->IsInsideAnyBox());
    checker->DeleteEntity();
    EntityRegistry::Remove(&board);
    EntityRegistry::DeleteAll();
    EXPECT_EQ(board.checker, nullptr);
}

}  // namespace
}  // namespace props_test
