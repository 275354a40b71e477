// The scripted game object: its script runs as a coroutine resumed once a running tick while
// the object is active and in view; spawning, respawning, positions and distances, and the
// choice of its script resource.
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "game/flow/script_manager.h"
#include "game/flow/scripted_game_object.h"
#include "game/objects/gameplay_services.h"
#include "tests/game/flow/flow_fixture.h"

#include <cstring>
#include <memory>
#include <vector>

namespace flow_test {
namespace {

// Only the first word varies, so ids made from different n never collide. The name record, the
// packet and the registry entry must all use the same n (1 here), as that shared id ties the name
// "Crate" to the object.
RwsGuid ObjectGuid(uint32_t n) { return RwsGuid{{n, 0x5C0Bu, 0x0001u, 0x0002u}}; }

// The visibility hook is a plain function without context, so tests steer its answer through this
// global. SetUp puts it back to true, so a test that ended out of view cannot affect the next.
bool g_visible = true;
bool SphereVisible(const RwSphere &) { return g_visible; }

// The scripted object of these tests: a scripted game object standing at its placement, published
// under its instance name with the scripted object's class table, made through the class factory
// under a name of its own while a test runs.
class CTestScriptedObject : public CScriptedGameObject {
public:
    static const char *TypeName() { return "CTestScriptedObject"; }
    explicit CTestScriptedObject(const AttributePacket &packet) : CScriptedGameObject(packet) {}
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void RegisterScriptInstance() override
    {
        CScriptBinder::GetInstance()->SetGlobal(this, CScriptedGameObject::ScriptTypeName(), GetInstanceName());
    }
    // Positions come straight from the placement matrix, so the (1, 2, 3) written by Make is what
    // the position and distance checks measure from.
    void GetPosition3d(RwV3d &out) override { out = m_placement.pos; }
};

class ScriptedObjectTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGameFlowClasses();
        ClassFactory::Register(CTestScriptedObject::TypeName(), CreateEntityOf<CTestScriptedObject>,
                               sizeof(CTestScriptedObject), false);
        CScriptManager::Create();
        g_visible = true;
        GetGameplayServices().sphereVisible = SphereVisible;
        EntityNameRecord record = {};
        record.guid = ObjectGuid(1);
        std::strcpy(record.name, "Crate");
        // The list is handed over as pointer and count. The vector is a member, so its storage
        // lasts until TearDown has replaced the list with an empty one.
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
    }
    void TearDown() override
    {
        // The object goes first, while the script manager, the name list and its class
        // registration still exist. A test that deletes the object itself must null this pointer,
        // or it would be deleted twice.
        if (object)
            object->DeleteEntity();
        GetGameplayServices().sphereVisible = nullptr;
        EntityRegistry::SetEntityNameList(nullptr, 0);
        CScriptManager::DestroyInstance();
        ClassFactory::Unregister(CTestScriptedObject::TypeName(), CreateEntityOf<CTestScriptedObject>);
        FlowTest::TearDown();
    }
    // An object named "Crate" at (1, 2, 3) with the main name and the script resources given.
    CTestScriptedObject *Make(const char *mainName, const std::vector<RwsGuid> &scripts = {})
    {
        AttributePacketWriter writer(CTestScriptedObject::TypeName());
        writer.InstanceId(ObjectGuid(1));
        writer.Section("CScriptedGameObject").CommandString(CScriptedGameObject::kCmdMainName, mainName);
        RwMatrix m = {};
        m.right = {1, 0, 0};
        m.up = {0, 1, 0};
        m.at = {0, 0, 1};
        m.pos = {1, 2, 3};
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, m);
        // Resources are attached in the order of the vector, which matters to the test that lists
        // two scripts.
        for (const RwsGuid &guid : scripts)
            writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, guid);
        // Kept in a member, so the buffer the packet was opened on outlives this function.
        bytes = writer.Finish();
        AttributePacket packet;
        // The checks here are EXPECT and not ASSERT, because a fatal assertion can only return
        // from a void function. Callers test the returned pointer instead.
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        RWS::CAttributeHandler *const handler = ClassFactory::CreateByName(CTestScriptedObject::TypeName(), packet);
        object = dynamic_cast<CTestScriptedObject *>(handler);
        EXPECT_NE(object, nullptr);
        if (object) {
            EntityRegistry::Add(object, ObjectGuid(1));
            object->OnFirstStreamProcessed();
        }
        return object;
    }

    std::vector<EntityNameRecord> names;
    std::vector<uint8_t> bytes;
    CTestScriptedObject *object = nullptr;
};

TEST_F(ScriptedObjectTest, ItsScriptAdvancesOncePerRunningTickWhileActiveAndInView)
{
    // The counter is raised once per loop pass and Sleep() gives control back, so passes equals
    // the number of resumes. It stays nil until Main first runs.
    AddScript("Crate.scr",
              "CrateScript = { Main = function() while true do passes = (passes or 0) + 1 Sleep() end end }");
    AddScript("Other.scr", "OtherScript = true");
    // Of two scripts listed, the first one read is the object's.
    ASSERT_NE(Make("CrateScript.Main", {RwsGuid{{1, 0x5C, 0x5C, 0x5C}}, RwsGuid{{2, 0x5C, 0x5C, 0x5C}}}), nullptr);
    EXPECT_EQ(object->GetScriptFileName(), "Crate.scr");
    // The second script would set this global if it ran, so nil shows it was not executed.
    EXPECT_EQ(Eval("OtherScript"), "nil");
    EXPECT_EQ(Eval("Crate:GetInstanceName()"), "Crate");
    Tick(3);
    EXPECT_EQ(Eval("passes"), "nil");  // not spawned yet
    ASSERT_EQ(Run("Crate:Spawn()"), "");
    EXPECT_EQ(Eval("Crate:IsSpawned()"), "true");
    Tick(4);
    EXPECT_EQ(Eval("passes"), "4");
    // Paused: no progress.
    CLogicManager::Pause();
    Tick(3);
    CLogicManager::Resume();
    EXPECT_EQ(Eval("passes"), "4");
    // Out of view: suspended, no progress until it is seen again.
    g_visible = false;
    Tick(3);
    EXPECT_EQ(Eval("passes"), "4");
    g_visible = true;
    // Two ticks take the count from 4 to 6: the three paused and three unseen ticks are not made
    // up for afterwards.
    Tick(2);
    EXPECT_EQ(Eval("passes"), "6");
}

TEST_F(ScriptedObjectTest, SpawnAndDeSpawnAreIdempotentAndReSpawnRestartsTheMainFunction)
{
    // The increment stands before the endless loop, so starts counts entries into Main and not
    // ticks. A replaced coroutine would show as 2.
    AddScript("Crate.scr",
              "CrateScript = { Main = function() starts = (starts or 0) + 1 while true do Sleep() end end }");
    ASSERT_NE(Make("CrateScript.Main", {RwsGuid{{1, 0x5C, 0x5C, 0x5C}}}), nullptr);
    ASSERT_EQ(Run("Crate:Spawn()"), "");
    Tick(1);
    ASSERT_EQ(Run("Crate:Spawn()"), "");  // already active: the coroutine is not replaced
    Tick(1);
    EXPECT_EQ(Eval("starts"), "1");
    ASSERT_EQ(Run("Crate:ReSpawn()"), "");
    Tick(1);
    EXPECT_EQ(Eval("starts"), "2");
    EXPECT_EQ(Eval("Crate:IsSpawned()"), "true");
    // The second call finds the object already despawned and must still finish without a script
    // error.
    ASSERT_EQ(Run("Crate:DeSpawn() Crate:DeSpawn()"), "");
    EXPECT_EQ(Eval("Crate:IsSpawned()"), "false");
    EXPECT_EQ(Eval("Crate.co"), "nil");
    // With the coroutine gone, further ticks must neither resume Main nor start it anew.
    Tick(2);
    EXPECT_EQ(Eval("starts"), "2");
}

TEST_F(ScriptedObjectTest, PositionsAndDistances)
{
    // No main name and no script resource: GetScript is null, yet the script methods below still
    // work on the object.
    ASSERT_NE(Make(""), nullptr);
    EXPECT_EQ(object->GetScript(), nullptr);
    // The 2D position is the ground plane: its y is the world z, so (1, 2, 3) becomes (1, 3) and
    // the height 2 is dropped.
    EXPECT_EQ(Eval("Crate:GetPosition2d().x .. ',' .. Crate:GetPosition2d().y"), "1,3");
    EXPECT_EQ(Eval("Crate:GetPosition3d().z"), "3");
    // From (1, 3) to (4, 7) is 3 by 4, a distance of exactly 5. The limit is inclusive, so 5
    // passes and 4.99 does not.
    EXPECT_EQ(Eval("Crate:WithinDistance2d({x = 4, y = 7}, 5)"), "true");
    EXPECT_EQ(Eval("Crate:WithinDistance2d({x = 4, y = 7}, 4.99)"), "false");
    // The y given equals the object's height, so the offset is (3, 0, 4) and the distance again 5.
    EXPECT_EQ(Eval("Crate:WithinDistance3d({x = 4, y = 2, z = 7}, 5)"), "true");
    EXPECT_EQ(Eval("Crate:DistanceTo2d({x = 4, y = 7})"), "5");
    RwSphere sphere;
    object->GetBoundingSphere(sphere);
    EXPECT_FLOAT_EQ(sphere.radius, 5.0f);
    EXPECT_FLOAT_EQ(sphere.center.y, 2.0f);
}

TEST_F(ScriptedObjectTest, DeletingTheObjectRemovesItsGlobalAndEndsItsCoroutines)
{
    AddScript("Crate.scr", "CrateScript = { Main = function() while true do Sleep() end end }");
    ASSERT_NE(Make("CrateScript.Main", {RwsGuid{{1, 0x5C, 0x5C, 0x5C}}}), nullptr);
    // The entry k is in both tables under one key, with Crate as its owner, and is not marked as a
    // system coroutine. Deleting the owner has to clear it.
    ASSERT_EQ(
        Run("Crate:Spawn() GlobalCoroutines = { k = 1 } GlobalOwners = { k = Crate } GlobalCoroutineIsSystem = {}"),
        "");
    object->DeleteEntity();
    // Cleared so that TearDown does not delete the object a second time.
    object = nullptr;
    EXPECT_EQ(Eval("Crate"), "nil");
    EXPECT_EQ(Eval("GlobalCoroutines.k"), "nil");
    // Ticks once more with the object gone, so that anything still trying to resume its script
    // would run here.
    Tick(2);
}

}  // namespace
}  // namespace flow_test
