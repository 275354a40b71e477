// The vehicle base: it follows its body after each step and at once on resume, puts matrix and
// body back on respawn, carries a map dot that runs with it, draws its health bar only while
// active, and offers its script methods and the "Death" event function.
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/world/clump.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/attribute_packet.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "game/flow/abstract_vehicle.h"
#include "game/flow/script_manager.h"
#include "game/objects/damage.h"
#include "game/objects/game_classes.h"
#include "framework/entities/map_dot.h"
#include "game/objects/gameplay_services.h"
#include "physics/physics_entity.h"
#include "physics/physics_world.h"
#include "tests/game/flow/flow_fixture.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace flow_test {
namespace {

RwsGuid VehicleGuid(uint32_t n) { return RwsGuid{{n, 0xB0A7u, 0x0001u, 0x0002u}}; }

RwMatrix Placed(float x, float y, float z)
{
    RwMatrix m = {};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {x, y, z};
    return m;
}

// A vehicle with a sphere body; everything the base leaves open answers plainly.
class TestVehicle : public CAbstractVehicle {
public:
    explicit TestVehicle(const AttributePacket &packet) : CAbstractVehicle(packet), body(CPhysicsEntityShape::Sphere) {}
    ~TestVehicle() override
    {
        if (IsActive())
            Deactivate();
    }
    CPhysicsEntity *GetPhysicsEntity() override { return &body; }
    void GetPosition3d(RwV3d &out) override { out = m_matrix.pos; }
    void RegisterScriptInstance() override
    {
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
    }
    void SetMatrix(const RwMatrix *matrix) override { body.SetTransform(matrix); }
    void GetVelocity(RwV3d *out) override { GetLinearVelocity(out); }
    float GetSpeed() override { return body.GetSpeed(); }
    void SetController(IVehicleController *) override {}
    void ProcessInput(int) override {}
    uint32_t GetVehicleState() override { return 0; }
    uint32_t GetCollisionLayer() override { return 0; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}
    void OnKilled() override { ++kills; }

    CPhysicsEntity body;
    int kills = 0;
};

// The announcements of every map dot, in order ("shown"/"hidden" and the record's type).
std::vector<std::string> g_dots;
struct DotRecorder {
    void Shown(SMissionIndicatorData *data) { g_dots.push_back("shown " + std::to_string(data->textureType)); }
    void Hidden(SMissionIndicatorData *data) { g_dots.push_back("hidden " + std::to_string(data->textureType)); }
};

std::vector<HealthBarQuad> g_bars;
void RecordBar(const HealthBarQuad &quad) { g_bars.push_back(quad); }

class AbstractVehicleTest : public FlowTest {
protected:
    void SetUp() override
    {
        FlowTest::SetUp();
        LinkGameFlowClasses();
        CScriptManager::Create();
        world = CPhysicsWorld::Create();
        CGameRenderEvents::Install(nullptr, nullptr, &renderWorld);
        g_dots.clear();
        g_bars.clear();
        MapDotShownEvent.AddDelegate(&dots, &DotRecorder::Shown, 0);
        MapDotHiddenEvent.AddDelegate(&dots, &DotRecorder::Hidden, 0);
        GetGameplayServices().healthBarDraw = RecordBar;
        EntityNameRecord record = {};
        record.guid = VehicleGuid(1);
        std::strcpy(record.name, "Board");
        names.push_back(record);
        EntityRegistry::SetEntityNameList(names.data(), names.size());
        camera = RwCameraCreate();
        cameraFrame = RwFrameCreate();
        ASSERT_NE(camera, nullptr);
        ASSERT_NE(cameraFrame, nullptr);
        RwCameraSetFrame(camera, cameraFrame);
    }
    void TearDown() override
    {
        if (vehicle)
            vehicle->DeleteEntity();
        vehicle = nullptr;
        RwCameraSetFrame(camera, nullptr);
        RwFrameDestroy(cameraFrame);
        RwCameraDestroy(camera);
        EntityRegistry::SetEntityNameList(nullptr, 0);
        GetGameplayServices().healthBarDraw = nullptr;
        MapDotShownEvent.RemoveDelegate(&dots, &DotRecorder::Shown);
        MapDotHiddenEvent.RemoveDelegate(&dots, &DotRecorder::Hidden);
        CGameRenderEvents::Remove();
        CPhysicsWorld::DestroyInstance();
        CScriptManager::DestroyInstance();
        FlowTest::TearDown();
    }

    // "Board" at (1, 2, 3); the writer gets the test's own sections before it is finished.
    TestVehicle *Make(void (*sections)(AttributePacketWriter &) = nullptr)
    {
        AttributePacketWriter writer("TestVehicle");
        writer.InstanceId(VehicleGuid(1));
        writer.Section("CSystemCommands").CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, Placed(1, 2, 3));
        if (sections)
            sections(writer);
        bytes = writer.Finish();
        AttributePacket packet;
        EXPECT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
        vehicle = new TestVehicle(packet);
        EntityRegistry::Add(vehicle, VehicleGuid(1));
        vehicle->HandleAttributes(packet);
        vehicle->OnFirstStreamProcessed();
        return vehicle;
    }
    void Step() { world->m_EventPostPhysicsStep.Raise(); }

    CPhysicsWorld *world = nullptr;
    CEvent<RwCamera *> renderWorld;
    DotRecorder dots;
    std::vector<EntityNameRecord> names;
    std::vector<uint8_t> bytes;
    TestVehicle *vehicle = nullptr;
    RwCamera *camera = nullptr;
    RwFrame *cameraFrame = nullptr;
};

TEST_F(AbstractVehicleTest, ItFollowsItsBodyAfterEachStepAndAtOnceWhenItResumes)
{
    Make();
    // Until it resumes, the matrix is the spawn transform.
    EXPECT_FLOAT_EQ(vehicle->GetMatrix()->pos.x, 1.0f);
    EXPECT_EQ(vehicle->GetMatrix(), static_cast<IVehicle *>(vehicle)->GetMatrix());
    RwMatrix there = Placed(5, 0, 0);
    vehicle->body.SetTransform(&there);
    vehicle->Activate();
    EXPECT_FLOAT_EQ(vehicle->GetMatrix()->pos.x, 5.0f);
    EXPECT_FLOAT_EQ(vehicle->GetMapDot().GetData().position.x, 5.0f);

    there = Placed(7, 1, 0);
    vehicle->body.SetTransform(&there);
    Step();
    EXPECT_FLOAT_EQ(vehicle->GetMatrix()->pos.x, 7.0f);
    EXPECT_FLOAT_EQ(vehicle->GetMapDot().GetData().position.y, 1.0f);

    // Respawn: matrix and body back at the level's transform.
    vehicle->ReSpawn();
    EXPECT_FLOAT_EQ(vehicle->GetMatrix()->pos.x, 1.0f);
    EXPECT_FLOAT_EQ(vehicle->body.GetPosition()->z, 3.0f);
    EXPECT_FLOAT_EQ(vehicle->GetMapDot().GetData().position.y, 2.0f);

    // A suspended vehicle no longer follows.
    vehicle->Deactivate();
    vehicle->body.SetTransform(&there);
    Step();
    EXPECT_FLOAT_EQ(vehicle->GetMatrix()->pos.x, 1.0f);

    vehicle->body.SetLinearVelocity(pkVector4(0, 4, 0));
    RwV3d velocity = {};
    vehicle->GetLinearVelocity(&velocity);
    EXPECT_FLOAT_EQ(velocity.y, 4.0f);
}

TEST_F(AbstractVehicleTest, ItsMapDotRunsWithItAndScriptsChooseWhetherItShows)
{
    Make([](AttributePacketWriter &w) {
        w.Section("CMapDot").CommandUInt32(CMapDot::kCmdTextureType, 2).CommandUInt32(CMapDot::kCmdShow, 1);
    });
    EXPECT_EQ(g_dots, (std::vector<std::string>{"shown 2"}));
    g_dots.clear();
    vehicle->Activate();
    vehicle->Deactivate();
    EXPECT_EQ(g_dots, (std::vector<std::string>{"hidden 2", "shown 2", "hidden 2", "shown 2"}));
    EXPECT_FALSE(vehicle->GetMapDot().IsOwnerActive());

    g_dots.clear();
    ASSERT_EQ(Run("Board:HideMapDot() Board:HideMapDot() Board:ChangeMapDot(1) Board:ShowMapDot()"), "");
    EXPECT_EQ(g_dots, (std::vector<std::string>{"hidden 2", "shown 1"}));
    // A hidden dot stays hidden through resume and suspend.
    ASSERT_EQ(Run("Board:HideMapDot()"), "");
    g_dots.clear();
    vehicle->Activate();
    EXPECT_TRUE(vehicle->GetMapDot().IsOwnerActive());
    EXPECT_TRUE(g_dots.empty());

    // Going, a shown dot is hidden before its record is freed.
    ASSERT_EQ(Run("Board:ShowMapDot()"), "");
    g_dots.clear();
    vehicle->DeleteEntity();
    vehicle = nullptr;
    // The deactivation announces it again as suspended, the destruction hides it.
    EXPECT_EQ(g_dots, (std::vector<std::string>{"hidden 1", "shown 1", "hidden 1"}));
}

TEST_F(AbstractVehicleTest, TheHealthBarIsDrawnOnlyWhileTheVehicleIsActive)
{
    Make();
    vehicle->ApplyDamage(3, false);
    // Subscribed from construction, but an inactive vehicle draws nothing.
    renderWorld.Raise(camera);
    EXPECT_TRUE(g_bars.empty());

    // The body where the level put the vehicle.
    vehicle->body.SetTransform(vehicle->GetMatrix());
    vehicle->Activate();
    renderWorld.Raise(camera);
    ASSERT_EQ(g_bars.size(), 1u);
    const HealthBarQuad &bar = g_bars[0];
    // Health 7 of 10: the health part ends 70 % of the way along, green; the rest red.
    EXPECT_NEAR(bar.t.x, bar.a.x + 0.7f * (bar.b.x - bar.a.x), 1e-5f);
    EXPECT_NEAR(bar.v.x, bar.e.x + 0.7f * (bar.f.x - bar.e.x), 1e-5f);
    EXPECT_EQ(bar.healthColour, CEnemyHealthBar::kGreen);
    EXPECT_EQ(bar.missingColour, CEnemyHealthBar::kRed);
    // Above the vehicle (height offset 3), pulled towards the camera at the origin.
    EXPECT_NEAR((bar.a.y + bar.e.y) * 0.5f, 5.0f - 0.5f * 2.0f / std::sqrt(14.0f), 1e-4f);

    vehicle->ApplyDamage(5, false);
    renderWorld.Raise(camera);
    ASSERT_EQ(g_bars.size(), 2u);
    EXPECT_EQ(g_bars[1].healthColour, CEnemyHealthBar::kYellow);

    // A vehicle without maximum health shows an empty bar, not one of undefined size.
    vehicle->SetMaxHealth(0);
    renderWorld.Raise(camera);
    ASSERT_EQ(g_bars.size(), 3u);
    EXPECT_FLOAT_EQ(g_bars[2].t.x, g_bars[2].a.x);

    // Gone, it leaves the render event.
    vehicle->DeleteEntity();
    vehicle = nullptr;
    renderWorld.Raise(camera);
    EXPECT_EQ(g_bars.size(), 3u);
}

// A level's packet that gives a vehicle health 0 gives it a maximum of 0 too: its bar is drawn
// empty, every corner where the bar stands.
TEST_F(AbstractVehicleTest, AVehicleGivenNoHealthDrawsAnEmptyBar)
{
    Make([](AttributePacketWriter &w) {
        w.Section("CDamageableObject").CommandUInt32(CDamageableObject::kCmdHealth, 0);
    });
    ASSERT_EQ(vehicle->GetMaxHealth(), 0u);
    vehicle->body.SetTransform(vehicle->GetMatrix());
    vehicle->Activate();
    renderWorld.Raise(camera);
    ASSERT_EQ(g_bars.size(), 1u);
    const HealthBarQuad &bar = g_bars[0];
    for (const RwV3d &corner : {bar.a, bar.b, bar.e, bar.f, bar.t, bar.v})
        EXPECT_TRUE(std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z));
    EXPECT_FLOAT_EQ(bar.t.x, bar.a.x);
    EXPECT_FLOAT_EQ(bar.v.x, bar.e.x);
}

TEST_F(AbstractVehicleTest, ScriptsPauseItAskWhetherItIsDeadAndUseItsBases)
{
    Make([](AttributePacketWriter &w) {
        w.Section("CDamageableObject").CommandUInt32(CDamageableObject::kCmdHealth, 4);
    });
    EXPECT_EQ(Eval("Board:IsDead()"), "false");
    EXPECT_EQ(Eval("Board:GetHealth()"), "4");
    EXPECT_EQ(Eval("Board:GetInstanceName()"), "Board");
    ASSERT_EQ(Run("Board:Pause()"), "");
    EXPECT_TRUE(vehicle->IsPaused());
    ASSERT_EQ(Run("Board:Unpause()"), "");
    EXPECT_FALSE(vehicle->IsPaused());
    vehicle->ApplyDamage(4, false);
    EXPECT_EQ(Eval("Board:IsDead()"), "true");
    EXPECT_EQ(vehicle->kills, 1);
    EXPECT_FALSE(vehicle->IsPlayerControlled());
    EXPECT_FALSE(vehicle->IsPlayer());
}

TEST_F(AbstractVehicleTest, DeathConnectsTheHandlerOfTheGameScript)
{
    Make();
    AddScript("GameScript.scr", "Root = { ParseEventHandler{ function() Board:Death() end,"
                                "    function() died = (Sender == Board) end } }"
                                "Root._State = ParseState(Root) return Root");
    manager->Start();
    EXPECT_EQ(Eval("died"), "nil");
    vehicle->ApplyDamage(10, false);
    EXPECT_EQ(Eval("died"), "true");
    EXPECT_EQ(Eval("Sender"), "nil");
    // The event function needs a live vehicle.
    EXPECT_NE(Run("Board.Death({})"), "");
    manager->ExitAllStates();
}

TEST_F(AbstractVehicleTest, TheVehicleBaseIsInTheClassTableForScriptsOnly)
{
    const GameClassEntry *const entry = CGameClassTable::Find("CAbstractVehicle");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->create, nullptr);
    EXPECT_NE(entry->bind, nullptr);
    EXPECT_EQ(CGameClassTable::ScriptTypeNameOf(entry->className), CAbstractVehicle::GetScriptTypeName());
}

// Clumps made on demand, told apart by their number of atomics (the resource's "arguments" are
// not used: the name decides what each one is). Any other type is a text that is no clump.
class CountedClumps : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override
    {
        return std::strcmp(type, "rwID_CLUMP") == 0 || std::strcmp(type, "TEXT") == 0;
    }
    void *Load(const char *, const char *type, const char *, RwStream *, uint32_t size, uint32_t &) override
    {
        if (std::strcmp(type, "TEXT") == 0)
            return new char[8]{};
        RpClump *const clump = RpClumpCreate();
        RwFrame *const frame = RwFrameCreate();
        RpClumpSetFrame(clump, frame);
        for (uint32_t i = 0; i < size; ++i) {
            RpAtomic *const atomic = RpAtomicCreate();
            RwFrame *const own = RwFrameCreate();
            RwFrameAddChild(frame, own);
            RpAtomicSetFrame(atomic, own);
            RpClumpAddAtomic(clump, atomic);
        }
        return clump;
    }
    bool UnLoad(const char *type, void *resource) override
    {
        if (std::strcmp(type, "TEXT") == 0)
            delete[] static_cast<char *>(resource);
        else
            RpClumpDestroy(static_cast<RpClump *>(resource));
        return true;
    }
};

TEST_F(AbstractVehicleTest, TheLastClumpNamedAsACollisionHullBecomesItsOwnCopy)
{
    CountedClumps handler;
    struct UnloadAtEnd {  // while the handler is still there, whatever the test's outcome
        ~UnloadAtEnd() { ResourceRegistry::UnloadAll(); }
    } unloadAtEnd;
    const std::string longName = std::string(300, 'x') + "_COLLHULL";  // past the 255 looked at
    struct Resource {
        const char *name;
        const char *type;
        uint32_t atomics;
    } resources[] = {{"board_CollHull", "rwID_CLUMP", 1},
                     {"board", "rwID_CLUMP", 2},
                     {"notes_COLLHULL", "TEXT", 3},
                     {"spare_collhull_b", "rwID_CLUMP", 4},
                     {longName.c_str(), "rwID_CLUMP", 5}};
    uint32_t n = 100;
    for (const Resource &r : resources)
        ASSERT_NE(ResourceRegistry::LoadEmbedded(r.name, VehicleGuid(n++), r.type, nullptr, r.atomics), nullptr) << r.name;

    Make();
    EXPECT_EQ(vehicle->GetCollisionHullClump(), nullptr);  // nothing loads it by itself

    AttributePacketWriter writer("TestVehicle");
    writer.InstanceId(VehicleGuid(1));
    writer.Section("CSystemCommands");
    for (uint32_t guid = 100; guid < n; ++guid)
        writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, VehicleGuid(guid));
    writer.CommandGuid(RWS::CSystemCommands::kCmdAttachResource, VehicleGuid(999));  // no such resource
    const auto bytes = writer.Finish();
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));
    vehicle->LoadCollisionHull(packet);

    RpClump *const hull = vehicle->GetCollisionHullClump();
    ASSERT_NE(hull, nullptr);
    EXPECT_EQ(RpClumpGetNumAtomics(hull), 4);                  // "spare_collhull_b": the last one that qualifies
    EXPECT_NE(hull, ResourceRegistry::FindByGuid(VehicleGuid(103)));  // a copy, not the resource

    vehicle->LoadCollisionHull(packet);  // the copy held before goes; the new one is equal
    ASSERT_NE(vehicle->GetCollisionHullClump(), nullptr);
    EXPECT_EQ(RpClumpGetNumAtomics(vehicle->GetCollisionHullClump()), 4);
}

}  // namespace
}  // namespace flow_test
