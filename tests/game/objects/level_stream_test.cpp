// Game objects made from a level stream: the class factory creates them, the packet's
// "CGameObject" section decides whether they activate once the stream is processed.
#include "objects_fixture.h"

#include "engine/world/world_attach.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/stream_handler.h"
#include "tests/support/engine_fixture.h"

namespace objects_test {
namespace {

// The factory hands the constructor only the packet, so the log pointer is null and
// RecordingObject::Log drops every callback. The tests read the object's state instead.
class StreamedObject : public RecordingObject, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CStreamedObject"; }
    explicit StreamedObject(const AttributePacket &packet) : RecordingObject(packet, nullptr) {}
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
};

class LevelStreamTest : public engine_test::EngineTest {
protected:
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
    // The object class is registered under the same type name that EntityPacket writes. Without
    // that entry the stream's packets would name a class the factory does not know.
    void SetUp() override
    {
        engine_test::EngineTest::SetUp();
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        CPhysicsWorld::Create();
        CStreamHandler::Create();
        RegisterEntityChunks();
        ClassFactory::Register(StreamedObject::TypeName(), CreateEntityOf<StreamedObject>, sizeof(StreamedObject),
                               true);
    }
    void TearDown() override
    {
        // Entities go before everything they may still use: an active object holds subscriptions,
        // and deleting it ends them while the physics world and the logic events still exist. The
        // remaining calls undo SetUp from its last step to its first.
        EntityRegistry::DeleteAll();
        EntityRegistry::Destroy();
        ClassFactory::Unregister(StreamedObject::TypeName(), CreateEntityOf<StreamedObject>);
        UnregisterEntityChunks();
        CStreamHandler::DestroyInstance();
        CPhysicsWorld::DestroyInstance();
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
        engine_test::EngineTest::TearDown();
    }

    // Builds one entity's packet. A negative autoActivate leaves the "CGameObject" section out
    // altogether, which is a different packet from one whose command says 0; the test covers both.
    static std::vector<uint8_t> EntityPacket(uint32_t id, int autoActivate)
    {
        AttributePacketWriter writer(StreamedObject::TypeName());
        writer.InstanceId(Guid(id));
        if (autoActivate >= 0)
            writer.Section(CGameObject::TypeName())
                .CommandUInt32(CGameObject::kCmdAutoActivate, uint32_t(autoActivate));
        return writer.Finish();
    }
};

TEST_F(LevelStreamTest, ObjectsAskingForItAreActiveOnceTheirStreamIsProcessed)
{
    LevelStreamWriter level;
    level.CreateEntity(EntityPacket(1, 1)).CreateEntity(EntityPacket(2, 0)).CreateEntity(EntityPacket(3, -1));
    const std::vector<uint8_t> &bytes = level.Bytes();
    LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
    ASSERT_NE(stream, nullptr);
    EXPECT_TRUE(CStreamHandler::GetExisting()->ProcessStream(*stream));
    // The stream is closed before the objects are looked up, so they have to live on without it.
    LoadProgressStream::Close(stream);

    // Indexed by id - 1: entity 1 asks for activation with 1, entity 2 declines with 0 and entity
    // 3 has no section, so only the first may be active.
    const bool expected[] = {true, false, false};
    for (uint32_t id = 1; id <= 3; ++id) {
        // The cast gives null for a missing entity and for one of another class alike, so the
        // assertion below covers both.
        auto *const object = dynamic_cast<StreamedObject *>(EntityRegistry::FindById(Guid(id)));
        ASSERT_NE(object, nullptr) << id;
        EXPECT_EQ(object->IsActive(), expected[id - 1]) << id;
        EXPECT_EQ(object->IsRunning(), expected[id - 1]) << id;
    }
    // Deleting the level's entities deactivates them on the way: nothing is left subscribed.
    EntityRegistry::DeleteAll();
    const void *const world = CPhysicsWorld::GetExisting();
    for (auto *node = RunningTickEvent.GetHead(); node; node = node->next)
        EXPECT_EQ(node->delegate->GetObject(), world);  // only the world's own step is left
    // One more tick with the objects gone: a delegate left behind would be called on a deleted
    // object here.
    CLogicManager::Poll();
}

}  // namespace
}  // namespace objects_test
