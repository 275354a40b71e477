// Static world collision resources: the mesh and its body, the layers its triangles report,
// unloading, and resources whose counts do not fit their bytes.
#include "physics_fixture.h"

#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/runtime/debug_stream.h"
#include "physics/collision_filter.h"
#include "physics/collision_handler.h"
#include "physics/static_world_collision.h"
#include "tests/support/engine_fixture.h"

#include <memory>

namespace {

// Feeds hand-built mesh bytes to the static world collision and checks what reaches the physics
// world: its body, its shape, its layer and the answers to rays. Load passes the bytes straight to
// the constructor, while other tests go through the resource handler, whose untyped pointer has to
// be given back to UnLoad. A second fixture adds the started engine and the chunk dispatcher, so
// that a whole level stream can be read. The tests share the world made by the base fixture; those
// that destroy it assign `world` again before using it.
struct StaticWorldFixture : PhysicsWorldFixture {
    std::unique_ptr<CStaticWorldCollision> Load(std::vector<uint8_t> bytes)
    {
        // The stream lasts only for this call, so the constructor has to take all it needs from it
        // before returning.
        ByteStream stream(bytes);
        // The stated size is the length of the vector, so a test that cuts or extends the bytes
        // changes the stream and the size together.
        return std::make_unique<CStaticWorldCollision>(&stream.stream, uint32_t(bytes.size()));
    }
};

TEST_F(StaticWorldFixture, NoSubpartsHoldsNothing)
{
    StaticMeshBytes m;
    // The count is the whole resource: with no subparts, no tree code follows either.
    m.Word(0);
    const auto collision = Load(m.bytes);
    EXPECT_EQ(collision->GetBody(), nullptr);
    EXPECT_TRUE(world->GetEntities().empty());
    EXPECT_EQ(world->GetStaticWorldShape(), nullptr);
}

TEST_F(StaticWorldFixture, TwoSubpartsReportLayerTwoOnEveryTriangle)
{
    StaticMeshBytes m;
    m.Word(2);
    // Triangle indices come first, then the vertices as x, y, z. The second subpart is the same
    // triangle moved by 5 along x.
    m.Subpart({0, 1, 2}, {0, 0, 0, 0, 0, 1, 1, 0, 0});
    m.Subpart({0, 1, 2}, {5, 0, 0, 5, 0, 1, 6, 0, 0});
    // The tree code is written once, after the last subpart, not once for each.
    m.TreeCode(16);
    const auto collision = Load(m.bytes);
    ASSERT_NE(collision->GetBody(), nullptr);
    const CStaticWorldMeshShape *const mesh = collision->GetMeshShape();
    ASSERT_EQ(mesh->GetNumSubparts(), 2);
    // A shape key joins a subpart index and a triangle index. Each subpart has one triangle, so
    // index 0 in both parts covers the whole mesh.
    for (int part = 0; part < 2; ++part)
        EXPECT_EQ(mesh->GetCollisionFilterInfo(mesh->MakeKey(part, 0)), 2u);
    EXPECT_EQ(collision->GetBody()->GetCollisionFilterInfo(), 2u);
    EXPECT_EQ(collision->GetBody()->GetMotionType(), PK_MOTION_FIXED);
    // The owner stored on the body is the collision object itself, which is how code that meets
    // the body gets back to it.
    EXPECT_EQ(GetCollidableOwner(collision->GetBody()), collision.get());
    EXPECT_EQ(collision->GetCollisionLayer(), 2u);
}

TEST_F(StaticWorldFixture, RaysOfLayerSevenHitAndOfLayerFourteenDoNot)
{
    // The floor reaches 10 units each way along x, so a vertical ray at x = 1, z = 1 from height 5
    // to -5 crosses it.
    const auto collision = Load(StaticMeshBytes::Floor(0.0f, 10.0f).bytes);
    // Both casts use the same two points and differ only in their layer, so the null of the second
    // comes from the filter and not from a miss.
    EXPECT_NE(world->CastRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1), kLayerWorldRay), nullptr);
    EXPECT_EQ(world->CastRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1), kLayerTrigger), nullptr);
}

TEST_F(StaticWorldFixture, BoardTouchingTheMeshGetsTheStaticWorldAsOther)
{
    const auto collision = Load(StaticMeshBytes::Floor(0.0f, 10.0f).bytes);
    // Records the other party of the latest contact. It starts at null, so a contact that is not
    // reported fails the comparison at the end.
    struct Board : ICollisionEventReceiver {
        ICollisionEventReceiver *other = nullptr;
        uint32_t GetCollisionLayer() override { return kLayerBoard; }
        void OnCollision(ICollisionEventReceiver *o) override { other = o; }
        void OnSeparate(ICollisionEventReceiver *) override {}
    } owner;
    // The lowest point of the sphere starts at 0.55 - 0.5 = 0.05, just above the floor at height
    // 0: the two do not overlap at first, and the ticks have to bring the contact about.
    AddBody(new pkSphereShape(0.5f), pkVector4(0, 0.55f, 0), PK_MOTION_DYNAMIC, kLayerBoard,
            static_cast<ICollisionEventReceiver *>(&owner));
    Tick(10);
    // The static world is an event receiver too, so the board is given the collision object, not
    // its body or its mesh.
    EXPECT_EQ(owner.other, collision.get());
}

TEST_F(StaticWorldFixture, UnloadingTakesTheBodyOutOfTheWorld)
{
    std::vector<uint8_t> bytes = StaticMeshBytes::Floor(0.0f, 10.0f).bytes;
    CPhysicsResource &handler = GetPhysicsResource();
    EXPECT_TRUE(handler.IsHandled(kStaticWorldCollisionType));
    // Type names are compared with their case.
    EXPECT_FALSE(handler.IsHandled("wbid_staticworldcollision"));
    ByteStream stream(bytes);
    uint32_t extra = 1;
    void *const resource =
        handler.Load("floor", kStaticWorldCollisionType, "", &stream.stream, uint32_t(bytes.size()), extra);
    ASSERT_NE(resource, nullptr);
    EXPECT_TRUE(world->CastWorldRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1)));
    EXPECT_TRUE(handler.UnLoad(kStaticWorldCollisionType, resource));
    // The first call has already ended the resource, so the handler can only compare this pointer
    // with those it holds, and finds no match.
    EXPECT_FALSE(handler.UnLoad(kStaticWorldCollisionType, resource));
    EXPECT_FALSE(world->CastWorldRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1)));
    EXPECT_EQ(world->GetStaticWorldShape(), nullptr);
    // The box of the last static world stays.
    EXPECT_NEAR(world->GetStaticWorldBox().max.x, 10.001f, 1e-4f);
}

// A collision read while no world exists (or one that outlives its world, being locked) joins
// every world made while it lives: a level never loses its collision to the order of things.
TEST_F(StaticWorldFixture, ACollisionLoadedWithoutAWorldJoinsTheNextWorlds)
{
    // Takes away the world that SetUp made. Until the loop assigns a new one, `world` must not be
    // used.
    CPhysicsWorld::DestroyInstance();
    std::vector<uint8_t> bytes = StaticMeshBytes::Floor(0.0f, 10.0f).bytes;
    ByteStream stream(bytes);
    uint32_t extra = 0;
    CPhysicsResource &handler = GetPhysicsResource();
    void *const resource =
        handler.Load("floor", kStaticWorldCollisionType, "", &stream.stream, uint32_t(bytes.size()), extra);
    ASSERT_NE(resource, nullptr);
    const auto *const collision = static_cast<const CStaticWorldCollision *>(resource);
    // The first round shows a collision joining a world made after it was loaded; the second shows
    // it joining again after that world was destroyed.
    for (int made = 0; made < 2; ++made) {
        world = CPhysicsWorld::Create();
        EXPECT_EQ(world->GetEntities().count(collision->GetBody()), 1u) << made;
        // The world keeps the tree shape as its static shape, not the mesh shape.
        EXPECT_EQ(world->GetStaticWorldShape(), collision->GetTreeShape()) << made;
        EXPECT_NEAR(world->GetStaticWorldBox().min.x, -10.001f, 1e-4f) << made;
        EXPECT_TRUE(world->CastWorldRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1))) << made;
        // Only the first world is destroyed here: the second has to be there for the unload below
        // to take the body out of it.
        if (made == 0)
            CPhysicsWorld::DestroyInstance();
    }
    EXPECT_TRUE(handler.UnLoad(kStaticWorldCollisionType, resource));
    EXPECT_TRUE(world->GetEntities().empty());
    EXPECT_FALSE(world->CastWorldRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1)));
}

// Level streams read through the chunk dispatcher as the game reads them, on the started engine.
struct StaticWorldLevelFixture : StaticWorldFixture {
    // Each stage needs the one before: device, engine, world, then the stream handler with which
    // the chunks are registered. A failed assertion returns at once, so no later stage starts on
    // an engine that did not.
    void SetUp() override
    {
        device.Install();
        ASSERT_TRUE(RwEngineInit(nullptr, 0, 1 << 20));
        // Static, because the engine is given its address and runs on after SetUp has returned.
        static int window = 0;
        const RwEngineOpenParams params = {&window};
        ASSERT_TRUE(RwEngineOpen(&params));
        ASSERT_TRUE(RwEngineStart());
        StaticWorldFixture::SetUp();
        CStreamHandler::Create();
        RegisterResourceChunks();
    }
    // Undoes SetUp backwards. Resources go first, while their handlers, the world and the engine
    // are still there. The engine calls use EXPECT, so a failed stop does not skip the close and
    // the term.
    void TearDown() override
    {
        ResourceRegistry::UnloadAll();
        UnregisterResourceChunks();
        CStreamHandler::DestroyInstance();
        StaticWorldFixture::TearDown();
        EXPECT_TRUE(RwEngineStop());
        EXPECT_TRUE(RwEngineClose());
        EXPECT_TRUE(RwEngineTerm());
    }
    // A failed assertion leaves only this helper, and the calling test goes on. The stream is
    // closed by hand, which works because nothing between opening and closing returns early once
    // the stream exists.
    static void Read(const LevelStreamWriter &level)
    {
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(level.Bytes().data(), level.Bytes().size());
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(CStreamHandler::GetExisting()->ProcessStream(*stream));
        LoadProgressStream::Close(stream);
    }
    engine_test::FakeDevice device;
};

// A level may list the static collision that an earlier level left locked: its chunk then loads
// nothing, and the collision loaded into the earlier level's world is the floor of the new one.
TEST_F(StaticWorldLevelFixture, ALockedCollisionListedAgainIsTheFloorOfTheNextLevelsWorld)
{
    LevelStreamWriter level;
    // The final true locks the resource, so UnloadUnlocked passes it over. The GUID is the same at
    // both readings, as both read these same bytes.
    level.EmbeddedResource({"floor", RwsGuid{{0x57A71C, 1, 2, 3}}, kStaticWorldCollisionType, "", "", true},
                           StaticMeshBytes::Floor(0.0f, 10.0f).bytes);
    Read(level);
    ASSERT_EQ(GetPhysicsResource().GetLoaded().size(), 1u);
    EXPECT_TRUE(world->CastWorldRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1)));
    // The level is left (its unlocked resources go, then its scene with the world); the next
    // level's scene makes its world before the stream is read.
    ResourceRegistry::UnloadUnlocked();
    CPhysicsWorld::DestroyInstance();
    // The locked collision joins here, before the stream is read for the second time.
    world = CPhysicsWorld::Create();
    Read(level);
    EXPECT_EQ(ResourceRegistry::Count(), 1u);
    ASSERT_EQ(GetPhysicsResource().GetLoaded().size(), 1u);
    // A count of 1 in the world and in the handler shows that the second listing made no second
    // collision.
    EXPECT_EQ(world->GetEntities().count(GetPhysicsResource().GetLoaded().front()->GetBody()), 1u);
    EXPECT_TRUE(world->CastWorldRay(pkVector4(1, 5, 1), pkVector4(1, -5, 1)));
}

TEST_F(StaticWorldFixture, SizeZeroOrOtherTypeLoadsNothing)
{
    std::vector<uint8_t> bytes = StaticMeshBytes::Floor(0.0f, 10.0f).bytes;
    ByteStream stream(bytes);
    uint32_t extra = 0;
    // The stream holds a whole floor, but the stated size decides: zero loads nothing.
    EXPECT_EQ(GetPhysicsResource().Load("floor", kStaticWorldCollisionType, "", &stream.stream, 0, extra), nullptr);
    EXPECT_EQ(GetPhysicsResource().Load("floor", "TEXT", "", &stream.stream, uint32_t(bytes.size()), extra), nullptr);
}

TEST_F(StaticWorldFixture, BrokenResourcesHoldNothingAndSaySo)
{
    // The label is printed with each failed check, since one loop runs all the cases.
    struct Case {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        StaticMeshBytes m;
        m.Word(1);
        m.Word(1000000);  // triangles that are not there
        cases.push_back({"huge triangle count", m.bytes});
    }
    {
        StaticMeshBytes m;
        m.Word(1);
        // Three vertices allow the indices 0 to 2, so 7 points past them.
        m.Subpart({0, 1, 7}, {0, 0, 0, 1, 0, 0, 0, 0, 1});  // index beyond the vertices
        m.TreeCode(0);
        cases.push_back({"index beyond the vertices", m.bytes});
    }
    {
        StaticMeshBytes m;
        m.Word(1);
        m.Subpart({0, 1, 2}, {0, 0, 0, 1, 0, 0, 0, 0, 1});
        m.TreeCode(0);
        // The subpart in front stays whole, so the refusal has to come from the tree code.
        m.bytes.resize(m.bytes.size() - 12);  // the tree code's count cut off
        cases.push_back({"cut tree code", m.bytes});
    }
    {
        StaticMeshBytes m;
        // Positive as a signed number, so a check for negative counts alone would let it through.
        m.Word(0x7FFFFFFF);
        cases.push_back({"subpart count beyond the key bits", m.bytes});
    }
    {
        StaticMeshBytes m;
        m.Word(1);
        m.Word(1);
        // Three 16-bit indices of the one triangle, which the vertex count follows.
        m.Half(0);
        m.Half(0);
        m.Half(0);
        m.Word(0xFFFFFFFFu);  // a negative vertex count
        cases.push_back({"negative vertex count", m.bytes});
    }
    // Counts that disagree with the bytes the resource holds: a whole floor behind them.
    const std::vector<uint8_t> floor = StaticMeshBytes::Floor(0.0f, 10.0f).bytes;
    for (const uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0u}) {
        std::vector<uint8_t> bytes = floor;
        // Overwrites only the leading count, lowest byte first: 0x80000000 becomes 0, 0, 0, 0x80.
        // The floor behind it is unchanged.
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = uint8_t(count >> (8 * i));
        cases.push_back({count == 0 ? "a subpart count of 0 before a subpart" : "a negative subpart count", bytes});
    }
    {
        std::vector<uint8_t> bytes = floor;
        // The stated size grows with them, so the reader can tell that four bytes are left over.
        bytes.insert(bytes.end(), {1, 2, 3, 4});
        cases.push_back({"bytes past the tree code", bytes});
    }
    {
        StaticMeshBytes m;
        m.Word(0);
        m.Word(0);
        cases.push_back({"bytes past a subpart count of 0", m.bytes});
    }
    for (Case &c : cases) {
        // A new capture for each case, so a message from an earlier case cannot satisfy the check.
        const DebugCapture captured;
        const auto collision = Load(c.bytes);
        EXPECT_EQ(collision->GetBody(), nullptr) << c.what;
        // A null body alone does not tell a refusal from an empty resource; this flag does.
        EXPECT_TRUE(collision->IsRefused()) << c.what;
        EXPECT_TRUE(world->GetEntities().empty()) << c.what;
        EXPECT_NE(captured.Get().find("static world collision"), std::string::npos) << c.what;
        // The handler loads nothing of it: the level's stream holds a resource that did not load.
        ByteStream stream(c.bytes);
        uint32_t extra = 0;
        EXPECT_EQ(GetPhysicsResource().Load("broken", kStaticWorldCollisionType, "", &stream.stream,
                                            uint32_t(c.bytes.size()), extra),
                  nullptr)
            << c.what;
        EXPECT_TRUE(GetPhysicsResource().GetLoaded().empty()) << c.what;
    }
}

// A resource without subparts holds nothing, and nothing is wrong with it: the handler loads it.
TEST_F(StaticWorldFixture, AResourceWithoutSubpartsLoadsAndHoldsNothing)
{
    StaticMeshBytes m;
    m.Word(0);
    ByteStream stream(m.bytes);
    uint32_t extra = 0;
    void *const resource =
        GetPhysicsResource().Load("empty", kStaticWorldCollisionType, "", &stream.stream, uint32_t(m.bytes.size()), extra);
    ASSERT_NE(resource, nullptr);
    EXPECT_FALSE(static_cast<CStaticWorldCollision *>(resource)->IsRefused());
    EXPECT_EQ(static_cast<CStaticWorldCollision *>(resource)->GetBody(), nullptr);
    // Unloading succeeds although there is no body to take out of the world.
    EXPECT_TRUE(GetPhysicsResource().UnLoad(kStaticWorldCollisionType, resource));
}

TEST_F(StaticWorldFixture, EveryCutOfAGoodResourceIsSafe)
{
    const std::vector<uint8_t> whole = StaticMeshBytes::Floor(0.0f, 10.0f).bytes;
    {
        // Holds the messages of all the refusals; the scope ends before the whole resource is
        // read.
        const DebugCapture captured;
        // Runs from no bytes at all to one byte short of the whole.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            const auto collision = Load(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
            EXPECT_EQ(collision->GetBody(), nullptr) << "cut at " << cut;
            // Cut before its subpart count, or inside: refused either way.
            EXPECT_TRUE(collision->IsRefused()) << "cut at " << cut;
        }
    }
    // The uncut bytes do load, so the refusals above are due to the cuts.
    EXPECT_NE(Load(whole)->GetBody(), nullptr);
}

}  // namespace
