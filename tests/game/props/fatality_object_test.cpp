// Deadly zones: the death cause of each type, protection and its override, firing once per
// contact and re-arming on separation, the disabled zone, and the behaviour's zone from its
// "fatality" model killing a player's body that overlaps it at the entity's place.
#include "game/objects/game_object.h"
#include "props_fixture.h"

#include "framework/levels/text_resource.h"
#include "game/flow/script_manager.h"
#include "game/props/fatality_object.h"

namespace props_test {
namespace {

// Type 0 has no cause of its own and gives -1. The largest unsigned value gives falling, as types
// 1 and 7 do, so a number far outside the table still ends in a cause.
TEST(FatalityType, EachTypeGivesItsDeathCause)
{
    const struct {
        uint32_t type;
        int cause;
    } cases[] = {
        {0, -1},
        {1, DEATH_CAUSE_FALLING},
        {2, DEATH_CAUSE_ELECTROCUTION},
        {3, DEATH_CAUSE_CRUSHED},
        {4, DEATH_CAUSE_SLICED},
        {5, DEATH_CAUSE_COLLISION},
        {6, DEATH_CAUSE_EXPLODED},
        {7, DEATH_CAUSE_FALLING},
        {0xFFFFFFFFu, DEATH_CAUSE_FALLING},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FatalityTypeToDeathCause(c.type), c.cause) << c.type;
}

class FatalityTest : public PropsTest {
protected:
    // A zone without phantoms, its section read from a packet.
    std::unique_ptr<CFatalityObject> Zone(uint32_t type, bool ignoreProtection)
    {
        // A zone made from a null clump has no phantoms, so the tests using it play the physics
        // world and call OnCollision and OnSeparate themselves.
        auto zone = std::make_unique<CFatalityObject>(nullptr, "Zone");
        AttributePacketWriter writer("CFatalityObjectBehavior");
        writer.InstanceId(Guid(1));
        // The zone reads the section under its own name, although the packet is one for the
        // behaviour's class.
        writer.Section("CFatalityObject")
            .CommandUInt32(CFatalityObject::kCmdIgnoreProtection, ignoreProtection ? 1 : 0)
            .CommandUInt32(CFatalityObject::kCmdType, type);
        // Reading the attributes doesn't enable the zone; a test has to call Enable before a
        // contact counts.
        zone->ReadAttributes(Open(writer));
        return zone;
    }
    DeathRecorder deaths;
};

TEST_F(FatalityTest, ANewZoneIsDisabledArmedAndCrushes)
{
    CFatalityObject zone(nullptr, "Zone");
    EXPECT_FALSE(zone.IsEnabled());
    EXPECT_FALSE(zone.IsTriggered());
    // Type 3 is the default, which is why the zone without a packet further down kills by
    // crushing.
    EXPECT_EQ(zone.GetType(), 3u);
    EXPECT_EQ(zone.GetCollisionLayer(), 14u);
    EXPECT_FALSE(zone.IsPlayer());
    EXPECT_STREQ(zone.GetClassName(), "CFatalityObject");
}

TEST_F(FatalityTest, FiresOncePerContactAndReArmsWhenThePlayerLeaves)
{
    auto zone = Zone(4, false);
    zone->Enable();
    Player player;
    zone->OnCollision(&player);
    zone->OnCollision(&player);  // still touching: no second death
    EXPECT_EQ(deaths.causes, std::vector<int>{DEATH_CAUSE_SLICED});
    EXPECT_TRUE(zone->IsTriggered());
    // Separation is what arms the zone again, so the contact after it gives a second death of the
    // same cause.
    zone->OnSeparate(&player);
    EXPECT_FALSE(zone->IsTriggered());
    zone->OnCollision(&player);
    EXPECT_EQ(deaths.causes, (std::vector<int>{DEATH_CAUSE_SLICED, DEATH_CAUSE_SLICED}));
}

TEST_F(FatalityTest, ProtectionSavesTheVehicleUnlessTheZoneIgnoresIt)
{
    Player player;
    player.isProtected = true;
    auto guarded = Zone(2, false);
    guarded->Enable();
    guarded->OnCollision(&player);
    EXPECT_TRUE(deaths.causes.empty());
    // A contact that protection turned away isn't used up: the zone stays armed.
    EXPECT_FALSE(guarded->IsTriggered());
    auto ruthless = Zone(2, true);
    ruthless->Enable();
    ruthless->OnCollision(&player);
    EXPECT_EQ(deaths.causes, std::vector<int>{DEATH_CAUSE_ELECTROCUTION});
}

TEST_F(FatalityTest, OthersThanThePlayerAndDisabledZonesDoNothing)
{
    auto zone = Zone(7, false);
    Player player;
    zone->OnCollision(&player);  // disabled
    EXPECT_TRUE(deaths.causes.empty());
    zone->Enable();
    Player other;
    other.player = false;
    zone->OnCollision(&other);
    // A null receiver is passed over like one that isn't the player.
    zone->OnCollision(nullptr);
    EXPECT_TRUE(deaths.causes.empty());
    zone->OnCollision(&player);
    EXPECT_EQ(deaths.causes, std::vector<int>{DEATH_CAUSE_FALLING});
    // A disabled zone does not re-arm either.
    zone->Disable();
    zone->OnSeparate(&player);
    EXPECT_TRUE(zone->IsTriggered());
}

TEST_F(FatalityTest, TypeZeroWithoutAScriptOnlyMarksItselfFired)
{
    auto zone = Zone(0, false);
    zone->Enable();
    Player player;
    // The cause for type 0 is -1, so no death is reported, but the contact still sets the
    // triggered flag. With no script named there is nothing to start or resume.
    zone->OnCollision(&player);
    EXPECT_TRUE(deaths.causes.empty());
    EXPECT_TRUE(zone->IsTriggered());
    EXPECT_FALSE(zone->IsScriptStarted());
    EXPECT_FALSE(zone->ResumeScript());
}

// A type-0 zone's script, started by the player's contact: each resume answers what the
// coroutine's resume answered, true while it runs (also the resume it returns from), false once
// it has finished and when the zone is disabled.
TEST_F(FatalityTest, TheZonesScriptResumeAnswersWhatTheCoroutinesResumeAnswered)
{
    // The text handler has to be there before the script resource is loaded and until the
    // resources are unloaded at the end.
    RWS::CTextResource texts;
    CScriptManager::Create();
    // One Sleep splits Main into two stretches, so it takes two resumes to reach the end, and the
    // steps global tells how far it came.
    const std::string text = "ZoneScript = { Main = function() steps = 1 Sleep() steps = 2 end }";
    // The resource is loaded under number 9, and the packet below attaches it by the matching id,
    // 0x7000 + 9.
    ASSERT_NE(LoadResource("zone.scr", 9, "SCRIPT", std::vector<uint8_t>(text.begin(), text.end())), nullptr);
    // The script side needs a global table with the zone's name. Eval wants an expression, so the
    // assignment is wrapped in a function that returns a value.
    ASSERT_EQ(Eval("(function() Zone = {} return 0 end)()"), "0");
    auto zone = std::make_unique<CFatalityObject>(nullptr, "Zone");
    AttributePacketWriter writer("CFatalityObjectBehavior");
    writer.InstanceId(Guid(1));
    writer.Section(RWS::CSystemCommands::TypeName())
        .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, Guid(0x7000 + 9));
    writer.Section("CFatalityObject")
        .CommandUInt32(CFatalityObject::kCmdType, 0)
        .CommandString(CFatalityObject::kCmdMainName, "ZoneScript.Main");
    zone->ReadAttributes(Open(writer));
    zone->Enable();
    EXPECT_FALSE(zone->ResumeScript());  // not started yet
    Player player;
    // The contact creates the coroutine without running any of Main. Had it run up to Sleep, the
    // first resume would have finished it and the second would answer false.
    zone->OnCollision(&player);
    ASSERT_TRUE(zone->IsScriptStarted());
    // The first resume runs to Sleep and the second to the end, both true; the third and fourth
    // meet a finished coroutine.
    const bool expected[] = {true, true, false, false};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(zone->ResumeScript(), expected[i]) << "resume " << i;
    EXPECT_EQ(Eval("steps"), "2");
    zone->Disable();
    EXPECT_FALSE(zone->ResumeScript());
    // The order matters: the zone with its coroutine goes first, then the script manager, and the
    // resources last.
    zone.reset();
    CScriptManager::DestroyInstance();
    ResourceRegistry::UnloadAll();  // while the text handler is there
}

TEST_F(FatalityTest, TheBehaviourTakesItsZoneFromAModelNamedFatalityInAnyCase)
{
    LoadBoxModel("spikes_FaTaLiTy", 1);
    LoadBoxModel("spikes", 2);
    Name(10, "Spikes");
    Name(11, "Plain");
    auto *const zoned =
        CreateAs<CFatalityObjectBehavior>(Packet("CFatalityObjectBehavior", 10, Placed({0, 0, 0}), {2, 1, 99}));
    ASSERT_NE(zoned, nullptr);
    ASSERT_NE(zoned->GetFatalityObject(), nullptr);
    EXPECT_EQ(zoned->GetFatalityObject()->GetPhantoms().size(), 1u);
    EXPECT_EQ(zoned->GetFatalityObject()->GetName(), "Spikes");
    EXPECT_FALSE(zoned->IsSuspended());
    auto *const plain = CreateAs<CFatalityObjectBehavior>(Packet("CFatalityObjectBehavior", 11, Placed({0, 0, 0}), {2}));
    ASSERT_NE(plain, nullptr);
    // A behaviour without a matching model has a null zone, so callers must check for it.
    EXPECT_EQ(plain->GetFatalityObject(), nullptr);
    // Without a zone every zone operation is passed over.
    plain->Activate();
    Tick();
    plain->Deactivate();
    EXPECT_EQ(Eval("Spikes ~= nil"), "true");
}

TEST_F(FatalityTest, AZoneWhoseVerticesWentToTheDeviceIsShapedByItsBounds)
{
    // A level's clumps keep only their bounds once their vertices are on the graphics device.
    RpClump *const clump = MakeBoxClump(1.5f, {0, 1, 0});
    RpAtomic *atomic = nullptr;
    // The callback overwrites the result at each atomic and returns it, which keeps the walk
    // going.
    RpClumpForAllAtomics(
        clump, [](RpAtomic *a, void *out) { *static_cast<RpAtomic **>(out) = a; return a; }, &atomic);
    ASSERT_NE(atomic, nullptr);
    // With the vertex pointer gone the hull can't be built from points, and the zone has to fall
    // back on the bounds.
    RpGeometryGetMorphTarget(RpAtomicGetGeometry(atomic), 0)->verts = nullptr;
    {
        CFatalityObject zone(clump, "Pit");
        ASSERT_EQ(zone.GetPhantoms().size(), 1u);
        zone.Enable();
        zone.SetTransform(Placed({20, 0, 0}));
        Player player;
        // The model's centre is at height 1 and the zone is moved to x = 20, so this body is half
        // a unit from the centre.
        pkRigidBody *const body = AddPlayerBody(player, pkVector4(20.5f, 1.0f, 0));
        ASSERT_NE(body, nullptr);
        for (int i = 0; i < 3; ++i) {
            // No behaviour drives this zone, so the test reports the overlaps before each tick.
            // Three rounds of contact still make a single death.
            zone.ReportOverlaps();
            Tick();
        }
        EXPECT_EQ(deaths.causes, std::vector<int>{DEATH_CAUSE_CRUSHED});
    }
    // The zone's scope has closed by now, so the clump outlives the zone built from it.
    RpClumpDestroy(clump);
}

TEST_F(FatalityTest, AnActiveBehaviourKillsThePlayerWhereItIsPlacedAndLetsGoWhenSuspended)
{
    LoadBoxModel("Pit_Fatality", 1);
    Name(10, "Pit");
    AttributePacketWriter writer = Packet("CFatalityObjectBehavior", 10, Placed({20, 0, 0}), {1});
    writer.Section("CFatalityObject").CommandUInt32(CFatalityObject::kCmdType, 5);
    writer.Section("CGameObject").CommandUInt32(CGameObject::kCmdAutoActivate, 1);
    auto *const pit = CreateAs<CFatalityObjectBehavior>(writer);
    ASSERT_NE(pit, nullptr);
    ASSERT_TRUE(pit->IsActive());
    CFatalityObject *const zone = pit->GetFatalityObject();
    ASSERT_TRUE(zone->IsEnabled());
    // While the behaviour is active its phantom is in the physics world, which is how the player's
    // body is met without direct calls.
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetPhantoms().count(zone->GetPhantoms()[0]), 1u);
    Player player;
    pkRigidBody *const body = AddPlayerBody(player, pkVector4(0, 0, 0));
    Tick(2);
    EXPECT_TRUE(deaths.causes.empty());  // the zone stands at x = 20, not at the origin
    body->SetPosition(pkVector4(20.5f, 0, 0));
    Tick(3);
    EXPECT_EQ(deaths.causes, std::vector<int>{DEATH_CAUSE_COLLISION});
    // Moving the body away lets the world report the separation, and that arms the zone again.
    body->SetPosition(pkVector4(-20, 0, 0));
    Tick(2);
    EXPECT_FALSE(zone->IsTriggered());
    pit->Deactivate();
    EXPECT_FALSE(zone->IsEnabled());
    // Deactivating takes the phantom out of the world, but the zone keeps it, so it can still be
    // looked up here.
    EXPECT_EQ(CPhysicsWorld::GetExisting()->GetPhantoms().count(zone->GetPhantoms()[0]), 0u);
}

}  // namespace
}  // namespace props_test
