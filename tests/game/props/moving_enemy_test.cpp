// The moving enemy: its models (look, hull, lethal zone) and spline from the level's resources,
// its attributes, the pass along the spline (back to the start, or back and forth), the chase
// towards the player within the chase distance (never at distance 0), the knock-off by a
// shielded board (straight up, or along the fixed heading) after which it no longer steers, and
// an enemy without a spline, which stands still.
#include "props_fixture.h"

#include "engine/world/spline.h"
#include "framework/levels/text_resource.h"
#include "game/flow/script_manager.h"
#include "game/enemies/enemy_classes.h"
#include "game/enemies/spline_manager.h"
#include "game/objects/vehicle.h"
#include "game/props/moving_enemy.h"
#include "physics/physics_entity.h"

#include <cmath>

namespace props_test {
namespace {

// The player as the enemies find it: the vehicle it drives, standing where the test puts it.
class DrivenVehicle : public IPlayerDamageLink, public IVehicle {
public:
    DrivenVehicle() { IPlayerDamageLink::Install(this); }
    ~DrivenVehicle() override { IPlayerDamageLink::Remove(this); }
    IVehicle *GetPlayerVehicle() override { return driving ? this : nullptr; }
    void SetDeathCause(int) override {}
    bool HasDied() const override { return false; }
    RwMatrix *GetMatrix() override { return &matrix; }
    void SetMatrix(const RwMatrix *m) override { matrix = *m; }
    void GetVelocity(RwV3d *out) override { *out = {0, 0, 0}; }
    float GetSpeed() override { return 0.0f; }
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }
    void At(const RwV3d &p) { matrix.pos = p; }

    RwMatrix matrix = Placed({1000, 0, 0});
    bool driving = true;
};

// One float for a command: the temporary lives to the end of the writer's chain.
const float *One(const float &value) { return &value; }

// Models 1 look, 2 hull, 3 lethal zone; spline 10 the line from x 0 to x 30 at height 1.
constexpr uint32_t kLook = 1, kHull = 2, kZone = 3, kLine = 10;

class MovingEnemyTest : public PropsTest {
protected:
    void RegisterPlugins() override
    {
        PropsTest::RegisterPlugins();
        ASSERT_TRUE(RpSplinePluginAttach());
    }
    void SetUp() override
    {
        PropsTest::SetUp();
        LinkGameEnemyClasses();
        LoadBoxModel("chaser", kLook);
        LoadBoxModel("chaser_collhull_noinstance", kHull);
        LoadBoxModel("chaser_fatality_noinstance", kZone);
        const RwV3d points[] = {{0, 1, 0}, {10, 1, 0}, {20, 1, 0}, {30, 1, 0}};
        RpSpline *const line = RpSplineCreate(4, rpSPLINETYPEOPENLOOPBSPLINE, points);
        const std::vector<uint8_t> bytes =
            engine_test::WrittenBytes([line](RwStream *s) { RpSplineStreamWrite(line, s); });
        RpSplineDestroy(line);
        ASSERT_NE(LoadResource("line", kLine, "rwID_SPLINE", bytes), nullptr);
        Name(1, "Chaser");
    }
    void TearDown() override
    {
        EntityRegistry::DeleteAll();
        CSplineManagerCollection::DestroyInstance();
        PropsTest::TearDown();
    }
    // The enemy of the models, placed where the line starts, with its own section written by
    // `section`.
    CMovingEnemy *Enemy(const std::vector<uint32_t> &models,
                        const std::function<void(AttributePacketWriter &)> &section = nullptr,
                        const RwV3d &placed = {0, 1, 0})
    {
        AttributePacketWriter writer = Packet("CMovingEnemy", 1, Placed(placed), models);
        writer.Section("CMovingEnemy");
        if (section)
            section(writer);
        return CreateAs<CMovingEnemy>(writer);
    }
    static RwV3d Velocity(const CMovingEnemy *enemy)
    {
        pkVector4 v;
        enemy->GetBody()->GetLinearVelocity(v);
        return {v.x, v.y, v.z};
    }
    // The x where the enemy's spline puts it at the damper's value.
    static float SplineX(const CMovingEnemy *enemy)
    {
        RwV3d p;
        RpSplineFindPosition(enemy->GetSpline(), rpSPLINEPATHSMOOTH, enemy->GetDamper().GetValue(), &p, nullptr);
        return p.x;
    }
    DrivenVehicle player;
};

TEST_F(MovingEnemyTest, TakesItsLookHullLethalZoneAndACopyOfItsSpline)
{
    CMovingEnemy *const enemy = Enemy({kLook, kHull, kZone, kLine});
    ASSERT_NE(enemy, nullptr);
    EXPECT_NE(enemy->GetVisualClump(), nullptr);
    EXPECT_NE(enemy->GetHullClump(), nullptr);
    ASSERT_NE(enemy->GetFatalityObject(), nullptr);
    EXPECT_STREQ(enemy->GetFatalityObject()->GetName().c_str(), "Chaser");
    ASSERT_NE(enemy->GetSpline(), nullptr);
    EXPECT_NE(static_cast<const void *>(enemy->GetSpline()),
              ResourceRegistry::FindByGuid(Guid(0x7000 + kLine), nullptr, nullptr, nullptr));
    EXPECT_EQ(RpSplineGetNumControlPoints(enemy->GetSpline()), 4);
    EXPECT_EQ(enemy->GetCollisionLayer(), 12u);
    EXPECT_EQ(enemy->GetBody()->GetCollisionLayer(), 12u);
    EXPECT_EQ(enemy->GetBody()->GetUserObject(), static_cast<ICollisionEventReceiver *>(enemy));
    // Published under its instance name, a scripted object with no methods of its own.
    EXPECT_EQ(Eval("Chaser:GetInstanceName()"), "Chaser");
    for (const char *method : {"IsChasing", "IsKnockedOff", "GetSplineParameter"})
        EXPECT_EQ(Eval(std::string("tostring(Chaser.") + method + ")"), "nil") << method;
}

// A script the level names for the enemy is its scripted object's, but the enemy's tick is its
// own: ticks do not resume the script (only the lethal zone's is resumed there).
TEST_F(MovingEnemyTest, ItsTickDoesNotResumeAScriptTheLevelNamesForIt)
{
    RWS::CTextResource texts;
    CScriptManager::Create();
    const std::string text = "ChaserScript = { Main = function() while true do passes = (passes or 0) + 1 Sleep() end end }";
    ASSERT_NE(LoadResource("chaser.scr", 9, "SCRIPT", std::vector<uint8_t>(text.begin(), text.end())), nullptr);
    AttributePacketWriter writer = Packet("CMovingEnemy", 1, Placed({0, 0, 0}), {kLook, kHull, kZone, kLine, 9});
    writer.Section("CScriptedGameObject").CommandString(CScriptedGameObject::kCmdMainName, "ChaserScript.Main");
    CMovingEnemy *const enemy = CreateAs<CMovingEnemy>(writer);
    ASSERT_NE(enemy, nullptr);
    ASSERT_EQ(enemy->GetScriptFileName(), "chaser.scr");
    enemy->Activate();
    for (int i = 0; i < 5; ++i)
        enemy->Update();
    EXPECT_EQ(Eval("passes"), "nil");
    enemy->ResumeScript();
    EXPECT_EQ(Eval("passes"), "1");
    EntityRegistry::DeleteAll();
    CScriptManager::DestroyInstance();
    ResourceRegistry::UnloadAll();  // while the text handler is there
}

// The body stands where the level placed it until the first physics step sweeps it onto the
// spline's start.
TEST_F(MovingEnemyTest, TheBodyStandsAtItsPlacementUntilTheFirstStepSweepsItOntoTheSpline)
{
    CMovingEnemy *const enemy = Enemy({kLook, kHull, kLine}, nullptr, {5, 0, 3});
    ASSERT_NE(enemy, nullptr);
    RwV3d p;
    enemy->GetPosition3d(p);
    EXPECT_NEAR(p.x, 5.0f, 1e-4f);
    EXPECT_NEAR(p.y, 0.0f, 1e-4f);
    EXPECT_NEAR(p.z, 3.0f, 1e-4f);
    enemy->Activate();
    Tick(1);
    enemy->GetPosition3d(p);
    EXPECT_NEAR(p.x, 0.0f, 1e-3f);
    EXPECT_NEAR(p.y, 1.0f, 1e-3f);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
}

TEST_F(MovingEnemyTest, TheAttributesSetThePassTheChaseAndTheDamper)
{
    CMovingEnemy *const plain = Enemy({kLine});
    ASSERT_NE(plain, nullptr);
    EXPECT_FLOAT_EQ(plain->GetParameterStep(), 0.000005f);
    EXPECT_FALSE(plain->IsPingPong());
    EXPECT_FALSE(plain->HasFixedHeading());
    EXPECT_FALSE(plain->GetChaseFlag());
    EXPECT_FLOAT_EQ(plain->GetChaseDistanceSquared(), 2500.0f);
    EXPECT_FLOAT_EQ(plain->GetSpring(), 2.0f);
    EXPECT_FLOAT_EQ(plain->GetDamping(), 3.0f);
    EXPECT_FLOAT_EQ(plain->GetDamperMaxRate(), 10.0f);
    EXPECT_FLOAT_EQ(plain->GetDamper().GetMass(), 1.0f);
    EXPECT_FLOAT_EQ(plain->GetDamper().GetMaximum(), 1.0f);
    EXPECT_FLOAT_EQ(plain->GetDamper().GetMaxRate(), 10.0f);
    EntityRegistry::DeleteAll();

    CMovingEnemy *const set = Enemy({kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(4.0f), 1)
            .CommandUInt32(CMovingEnemy::kCmdPingPong, 1)
            .CommandUInt32(CMovingEnemy::kCmdChaseFlag, 1)
            .CommandFloats(CMovingEnemy::kCmdChaseDistance, One(4.0f), 1);
        w.CommandFloats(CMovingEnemy::kCmdSpring, One(6.0f), 1)
            .CommandFloats(CMovingEnemy::kCmdDamping, One(0.5f), 1)
            .CommandFloats(CMovingEnemy::kCmdMaxRate, One(0.02f), 1);
    });
    ASSERT_NE(set, nullptr);
    EXPECT_FLOAT_EQ(set->GetParameterStep(), 1.0f / 200.0f);  // 4 seconds a pass
    EXPECT_TRUE(set->IsPingPong());
    EXPECT_TRUE(set->GetChaseFlag());
    EXPECT_FLOAT_EQ(set->GetChaseDistanceSquared(), 16.0f);
    EXPECT_FLOAT_EQ(set->GetSpring(), 6.0f);
    EXPECT_FLOAT_EQ(set->GetDamping(), 0.5f);
    EXPECT_FLOAT_EQ(set->GetDamperMaxRate(), 0.02f);
    // The damper takes them.
    EXPECT_FLOAT_EQ(set->GetDamper().GetSpring(), 6.0f);
    EXPECT_FLOAT_EQ(set->GetDamper().GetDamping(), 0.5f);
    EXPECT_FLOAT_EQ(set->GetDamper().GetMaxRate(), 0.02f);
    EntityRegistry::DeleteAll();

    // A pass of no time (or less) would be an endless step: the step stays.
    for (const float seconds : {0.0f, -2.0f, std::nanf("")}) {
        CMovingEnemy *const odd = Enemy({kLine}, [seconds](AttributePacketWriter &w) {
            w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(seconds), 1);
        });
        ASSERT_NE(odd, nullptr);
        EXPECT_FLOAT_EQ(odd->GetParameterStep(), 0.000005f) << seconds;
        EntityRegistry::DeleteAll();
    }
}

// Runs the enemy until its target jumps back to the start; answers the value it has then.
float RunToTheJump(CMovingEnemy *enemy, float step)
{
    float last = enemy->GetDamper().GetValue();
    for (int ticks = 0; ticks < 5000; ++ticks) {
        enemy->Update();
        if (enemy->GetDamper().GetTarget() == 0.0f)
            return enemy->GetDamper().GetValue();
        // On the way out the target runs a step ahead of the value.
        EXPECT_NEAR(enemy->GetDamper().GetTarget(), enemy->GetDamper().GetValue() + step, 1e-6f);
        EXPECT_GE(enemy->GetDamper().GetValue(), last);
        last = enemy->GetDamper().GetValue();
    }
    ADD_FAILURE() << "the target never jumped back";
    return last;
}

TEST_F(MovingEnemyTest, WithoutPingPongTheTargetJumpsToTheStartAndTheDamperCarriesItBackAtItsLargestRate)
{
    // A tenth of the spline a tick, at most 0.01 a tick: the value goes out at the largest rate.
    CMovingEnemy *const quick = Enemy({kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(0.2f), 1)
            .CommandFloats(CMovingEnemy::kCmdMaxRate, One(0.01f), 1);
    });
    ASSERT_NE(quick, nullptr);
    const float end = RunToTheJump(quick, 0.1f);
    // Within a step of the end, the target jumped to the start and the value turns back at once,
    // at the largest rate.
    EXPECT_GT(end + 0.1f, 1.0f);
    quick->Update();
    EXPECT_FLOAT_EQ(quick->GetDamper().GetVelocity(), -0.01f);
    EXPECT_NEAR(quick->GetDamper().GetValue(), end - 0.01f, 1e-6f);
    EXPECT_EQ(quick->GetDirection(), 1);
    EntityRegistry::DeleteAll();

    // With the damper as built, the pull of the whole spline sends it back a long way before the
    // pass takes it out again.
    CMovingEnemy *const enemy = Enemy(
        {kLine}, [](AttributePacketWriter &w) { w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(20.0f), 1); });
    ASSERT_NE(enemy, nullptr);
    EXPECT_GT(RunToTheJump(enemy, 0.001f) + 0.001f, 1.0f);
    float lowest = 1.0f;
    for (int i = 0; i < 300; ++i) {
        enemy->Update();
        lowest = std::fmin(lowest, enemy->GetDamper().GetValue());
        EXPECT_GE(enemy->GetDamper().GetValue(), 0.0f);
        EXPECT_EQ(enemy->GetDirection(), 1);
    }
    EXPECT_LT(lowest, 0.5f);
}

TEST_F(MovingEnemyTest, PingPongReversesAtTheEndAndAgainAtTheStart)
{
    CMovingEnemy *const enemy = Enemy({kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(0.2f), 1)
            .CommandUInt32(CMovingEnemy::kCmdPingPong, 1)
            .CommandFloats(CMovingEnemy::kCmdMaxRate, One(0.05f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    int ticks = 0;
    while (enemy->GetDirection() == 1) {
        ASSERT_LT(++ticks, 200);
        enemy->Update();
    }
    EXPECT_EQ(enemy->GetDamper().GetTarget(), 1.0f);
    const float top = enemy->GetDamper().GetValue();
    EXPECT_GT(top + 0.1f, 1.0f);
    // Then back down, the target a step behind the value.
    for (int i = 0; i < 30 && enemy->GetDamper().GetValue() >= top; ++i) {
        enemy->Update();
        EXPECT_EQ(enemy->GetDirection(), -1);
        EXPECT_NEAR(enemy->GetDamper().GetTarget(), enemy->GetDamper().GetValue() - 0.1f, 1e-6f);
    }
    EXPECT_LT(enemy->GetDamper().GetValue(), top);
    while (enemy->GetDirection() == -1) {
        ASSERT_LT(++ticks, 400);
        enemy->Update();
    }
    EXPECT_EQ(enemy->GetDamper().GetTarget(), 0.0f);
    EXPECT_LT(enemy->GetDamper().GetValue(), 0.1f);
}

TEST_F(MovingEnemyTest, AChaseDistanceOfZeroNeverChases)
{
    CMovingEnemy *const enemy = Enemy({kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(0.2f), 1)
            .CommandFloats(CMovingEnemy::kCmdChaseDistance, One(0.0f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    player.At({0.5f, 1.0f, 0.0f});  // right beside it
    for (int i = 0; i < 5; ++i) {
        enemy->Update();
        EXPECT_FALSE(enemy->IsChasing());
        EXPECT_NEAR(enemy->GetDamper().GetTarget(), enemy->GetDamper().GetValue() + 0.1f, 1e-6f);
    }
}

TEST_F(MovingEnemyTest, WithinTheChaseDistanceTheTargetMovesTowardsThePlayer)
{
    CMovingEnemy *const enemy = Enemy({kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(0.2f), 1)
            .CommandFloats(CMovingEnemy::kCmdChaseDistance, One(10.0f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    // Far away: the pass goes on.
    enemy->Update();
    EXPECT_FALSE(enemy->IsChasing());
    EXPECT_NEAR(enemy->GetDamper().GetTarget(), enemy->GetDamper().GetValue() + 0.1f, 1e-6f);

    // Ahead along the spline, within 10 units of the body at the start: the probe ahead is nearer.
    player.At({6.0f, 1.0f, 2.0f});
    enemy->Update();
    EXPECT_TRUE(enemy->IsChasing());
    const float v = enemy->GetDamper().GetValue();
    EXPECT_FLOAT_EQ(enemy->GetDamper().GetTarget(), std::fmin(v + 0.01f, 1.0f));

    // Behind the start: neither probe is nearer, and the target stays where it was.
    const float before = enemy->GetDamper().GetTarget();
    player.At({-6.0f, 1.0f, 0.0f});
    enemy->Update();
    EXPECT_TRUE(enemy->IsChasing());
    EXPECT_FLOAT_EQ(enemy->GetDamper().GetTarget(), before);

    // Without a vehicle there is no player to chase.
    player.driving = false;
    enemy->Update();
    EXPECT_FALSE(enemy->IsChasing());
}

TEST_F(MovingEnemyTest, TheChaseFollowsThePlayerAlongTheSplineAsTheBodyMoves)
{
    CMovingEnemy *const enemy = Enemy({kHull, kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdChaseDistance, One(15.0f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    enemy->Activate();
    ASSERT_TRUE(enemy->IsRunning());
    player.At({12.0f, 1.0f, 3.0f});
    Tick(150);
    EXPECT_TRUE(enemy->IsChasing());
    // The body came along the spline to the point nearest the player.
    RwV3d p;
    enemy->GetPosition3d(p);
    EXPECT_NEAR(p.x, 12.0f, 0.6f);
    EXPECT_NEAR(p.z, 0.0f, 1e-3f);
    EXPECT_NEAR(SplineX(enemy), 12.0f, 0.6f);
}

TEST_F(MovingEnemyTest, AShieldedBoardKnocksItStraightUpAndItStopsSteering)
{
    CMovingEnemy *const enemy = Enemy({kHull, kZone, kLine}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(0.2f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    enemy->Activate();
    ASSERT_TRUE(enemy->GetFatalityObject()->IsEnabled());
    Tick(3);
    // Not the player, or the player unshielded: nothing.
    Player other, board;
    other.player = false;
    other.isProtected = true;
    enemy->OnCollision(&other);
    enemy->OnCollision(&board);
    EXPECT_FALSE(enemy->IsKnockedOff());
    board.isProtected = true;
    enemy->OnCollision(&board);
    ASSERT_TRUE(enemy->IsKnockedOff());
    const RwV3d v = Velocity(enemy);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.y, 9.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    EXPECT_FALSE(enemy->GetFatalityObject()->IsEnabled());

    // It steers no more: the damper stands, the spline no longer drives the body.
    const float value = enemy->GetDamper().GetValue(), target = enemy->GetDamper().GetTarget();
    player.At({1.0f, 1.0f, 0.0f});
    enemy->Update();
    enemy->OnPrePhysicsStep();
    EXPECT_EQ(enemy->GetDamper().GetValue(), value);
    EXPECT_EQ(enemy->GetDamper().GetTarget(), target);
    EXPECT_FALSE(enemy->IsChasing());
    EXPECT_FLOAT_EQ(Velocity(enemy).y, 9.0f);
    RwV3d before, after;
    enemy->GetPosition3d(before);
    Tick(5);
    enemy->GetPosition3d(after);
    EXPECT_GT(after.y, before.y + 0.5f);  // flying up, falling back slowly
    EXPECT_NEAR(after.x, before.x, 1e-3f);
    // A second contact changes nothing.
    enemy->OnCollision(&board);
    EXPECT_TRUE(enemy->IsKnockedOff());
}

TEST_F(MovingEnemyTest, WithAFixedHeadingItFacesAgainstTheTrackAndIsKnockedOffAlongIt)
{
    // The main track runs along +z near the spline's middle (15, 1, 0).
    CSplineManager *const main = CSplineManagerCollection::Create()->GetManager(0);
    std::vector<RwV3d> points;
    for (int i = 0; i < 6; ++i)
        points.push_back({15.0f, 0.0f, float(i) * 4.0f - 10.0f});
    main->AddSpline(RpSplineCreate(6, rpSPLINETYPEOPENLOOPBSPLINE, points.data()));
    main->BuildSamples();
    CMovingEnemy *const enemy =
        Enemy({kHull, kLine}, [](AttributePacketWriter &w) { w.CommandUInt32(CMovingEnemy::kCmdFixedHeading, 1); });
    ASSERT_NE(enemy, nullptr);
    ASSERT_TRUE(enemy->HasFixedHeading());
    EXPECT_NEAR(enemy->GetFixedDirection().x, 0.0f, 1e-5f);
    EXPECT_NEAR(enemy->GetFixedDirection().z, 1.0f, 1e-5f);
    enemy->Activate();
    // Placed facing along the track, it is turned round by the first steps' keyframes.
    Tick(3);
    RwMatrix m;
    enemy->GetBody()->GetMatrix(&m);
    EXPECT_NEAR(m.at.z, -1.0f, 1e-3f);  // faces against the track
    EXPECT_NEAR(m.up.y, 1.0f, 1e-3f);
    Player board;
    board.isProtected = true;
    enemy->OnCollision(&board);
    const RwV3d v = Velocity(enemy);
    EXPECT_NEAR(v.x, 0.0f, 1e-4f);
    EXPECT_FLOAT_EQ(v.y, 9.0f);
    EXPECT_NEAR(v.z, 30.0f, 1e-4f);
}

// A fixed heading with no way to face (no main track to take it from, or a track that runs
// straight up) leaves the spline's own frame to the body.
TEST_F(MovingEnemyTest, AFixedHeadingWithNoWayToFaceKeepsTheSplinesFrame)
{
    struct Case {
        const char *what;
        bool track;  // a main track running straight up by the spline's middle
    };
    for (const Case c : {Case{"no main track", false}, Case{"a vertical main track", true}}) {
        SCOPED_TRACE(c.what);
        if (c.track) {
            CSplineManager *const main = CSplineManagerCollection::Create()->GetManager(0);
            std::vector<RwV3d> points;
            for (int i = 0; i < 6; ++i)
                points.push_back({15.0f, float(i) * 4.0f - 10.0f, 0.0f});
            main->AddSpline(RpSplineCreate(6, rpSPLINETYPEOPENLOOPBSPLINE, points.data()));
            main->BuildSamples();
        }
        CMovingEnemy *const enemy = Enemy(
            {kHull, kLine}, [](AttributePacketWriter &w) { w.CommandUInt32(CMovingEnemy::kCmdFixedHeading, 1); });
        ASSERT_NE(enemy, nullptr);
        ASSERT_TRUE(enemy->HasFixedHeading());
        enemy->Activate();
        // Placed facing +z, it is turned by the first steps' keyframes.
        Tick(5);
        RwMatrix m;
        enemy->GetBody()->GetMatrix(&m);
        // The line runs along +x: its frame faces that way, upright.
        EXPECT_NEAR(m.at.x, 1.0f, 1e-3f);
        EXPECT_NEAR(m.up.y, 1.0f, 1e-3f);
        EXPECT_TRUE(std::isfinite(m.pos.x) && std::isfinite(m.pos.y) && std::isfinite(m.pos.z));
        EntityRegistry::DeleteAll();
        if (CSplineManagerCollection::GetExisting())
            CSplineManagerCollection::DestroyInstance();
    }
}

// Knocked off, the enemy's lethal zone stays off, also when it leaves the view and comes back.
TEST_F(MovingEnemyTest, AKnockedOffEnemysLethalZoneStaysOffWhenItComesBack)
{
    CMovingEnemy *const enemy = Enemy({kHull, kZone, kLine});
    ASSERT_NE(enemy, nullptr);
    enemy->Activate();
    ASSERT_TRUE(enemy->GetFatalityObject()->IsEnabled());
    Player board;
    board.isProtected = true;
    enemy->OnCollision(&board);
    ASSERT_TRUE(enemy->IsKnockedOff());
    EXPECT_FALSE(enemy->GetFatalityObject()->IsEnabled());
    enemy->Deactivate();
    enemy->Activate();
    EXPECT_FALSE(enemy->GetFatalityObject()->IsEnabled());
}

TEST_F(MovingEnemyTest, WithoutASplineItStandsStill)
{
    CMovingEnemy *const enemy = Enemy({kLook, kHull}, [](AttributePacketWriter &w) {
        w.CommandFloats(CMovingEnemy::kCmdSecondsPerPass, One(0.2f), 1);
    });
    ASSERT_NE(enemy, nullptr);
    EXPECT_EQ(enemy->GetSpline(), nullptr);
    enemy->Activate();
    player.At({0.5f, 0.0f, 0.0f});
    RwV3d before, after;
    enemy->GetPosition3d(before);
    Tick(20);
    enemy->GetPosition3d(after);
    EXPECT_EQ(enemy->GetDamper().GetValue(), 0.0f);
    EXPECT_EQ(enemy->GetDamper().GetTarget(), 0.0f);
    EXPECT_FALSE(enemy->IsChasing());
    EXPECT_NEAR(after.x, before.x, 1e-4f);
    EXPECT_NEAR(after.y, before.y, 1e-4f);
    EXPECT_NEAR(after.z, before.z, 1e-4f);
}

}  // namespace
}  // namespace props_test
