// The chunk dispatcher with the framework's entity, message, class-list, skip and resource
// chunks on an engine started over the fake device, a test entity class that counts its
// stream-processed calls, and a blob resource handler that records what it loads and unloads.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/class_factory.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/entity_chunks.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/resource_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "tests/framework/debug_capture.h"
#include "tests/framework/test_entity.h"
#include "tests/support/engine_fixture.h"

namespace framework_test {

class StreamEntity : public TestEntity {
public:
    static const char *TypeName() { return "CStreamEntity"; }
    explicit StreamEntity(const AttributePacket &packet) : TestEntity(packet) {}
    const char *GetClassName() const override { return TypeName(); }
    void OnFirstStreamProcessed() override { ++firstProcessed; }
    void OnStreamProcessed() override { ++processed; }
    int firstProcessed = 0;
    int processed = 0;
};

// "TEST_BLOB": the data as a heap string; reads only `readLimit` bytes when it is set.
// "TEST_NOTHING": a kind that loads as nothing, without a fault.
class BlobResource : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override
    {
        return type && (std::string(type) == "TEST_BLOB" || std::string(type) == "TEST_NOTHING");
    }
    bool LoadsNothing(const char *type, uint32_t) override { return type && std::string(type) == "TEST_NOTHING"; }
    void *Load(const char *, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override
    {
        if (LoadsNothing(type, size))
            return nullptr;
        ++loads;
        lastArguments = arguments ? arguments : "(null)";
        const uint32_t wanted = greedy ? readLimit : readLimit < size ? readLimit : size;
        std::string data(wanted, '\0');
        if (RwStreamRead(stream, data.data(), wanted) != wanted)
            return nullptr;
        extra = size;
        return new std::string(data);
    }
    bool UnLoad(const char *, void *resource) override
    {
        if (refuseUnload)
            return false;
        unloaded.push_back(*static_cast<std::string *>(resource));
        delete static_cast<std::string *>(resource);
        return true;
    }
    // A blob whose bytes begin with the word "spoiled" reads whole but is of no use.
    bool CheckUsable(const char *, const char *, void *resource, uint32_t, std::string &reason) override
    {
        if (static_cast<std::string *>(resource)->rfind("spoiled", 0) != 0)
            return true;
        reason = "the blob is spoiled";
        return false;
    }
    int loads = 0;
    uint32_t readLimit = UINT32_MAX;
    bool refuseUnload = false;
    bool greedy = false;  // reads readLimit bytes whatever the size
    std::string lastArguments;
    std::vector<std::string> unloaded;
};

inline RwsGuid Guid(uint32_t n) { return RwsGuid{{n, 0x1000u, 0x2000u, 0x3000u}}; }

inline LevelResourceHeader Blob(const std::string &name, uint32_t n, bool lock = false)
{
    LevelResourceHeader header;
    header.name = name;
    header.guid = Guid(n);
    header.type = "TEST_BLOB";
    header.lock = lock;
    return header;
}

inline std::vector<uint8_t> Bytes(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

class LevelTest : public engine_test::EngineTest {
protected:
    void SetUp() override
    {
        engine_test::EngineTest::SetUp();
        EntityLog().clear();
        CStreamHandler *const handler = CStreamHandler::Create();
        RegisterEntityChunks();
        RegisterMessageChunk();
        RegisterClassListChunk();
        RegisterResourceChunks();
        handler->RegisterSkipChunk();
        ClassFactory::Register(StreamEntity::TypeName(), CreateEntityOf<StreamEntity>, sizeof(StreamEntity), false);
    }
    void TearDown() override
    {
        EntityRegistry::DeleteAll();
        ResourceRegistry::UnloadAll();
        EntityRegistry::SetEntityNameList(nullptr, 0);
        ClassFactory::Unregister(StreamEntity::TypeName(), CreateEntityOf<StreamEntity>);
        UnregisterResourceChunks();
        UnregisterEntityChunks();
        UnregisterMessageChunk();
        CStreamHandler::DestroyInstance();
        engine_test::EngineTest::TearDown();
    }

    // Dispatches the bytes as one level stream; the dispatcher's verdict (and what the dispatch
    // came to, when dispatch is given).
    bool Process(const std::vector<uint8_t> &bytes, StreamDispatch *dispatch = nullptr)
    {
        LoadProgressStream *const stream = LoadProgressStream::OpenMemory(bytes.data(), bytes.size());
        EXPECT_NE(stream, nullptr);
        if (!stream)
            return false;
        const bool sound = CStreamHandler::GetExisting()->ProcessStream(*stream, dispatch);
        LoadProgressStream::Close(stream);
        return sound;
    }

    static StreamEntity *Entity(uint32_t n) { return static_cast<StreamEntity *>(EntityRegistry::FindById(Guid(n))); }

    DebugCapture debug;
    BlobResource blobs;
    CEntityNameListResource names;
};

inline std::vector<uint8_t> EntityPacket(uint32_t n, const char *label, uint32_t count = 0)
{
    AttributePacketWriter writer(StreamEntity::TypeName());
    writer.InstanceId(Guid(n));
    if (count)
        writer.Section("CAttributeHandler").CommandUInt32(RWS::CAttributeHandler::kCmdInstanceCount, count);
    writer.Section(TestEntity::TypeName())
        .CommandUInt32(RWS::CAttributeHandler::kCmdSetFlag, n)
        .CommandString(RWS::CAttributeHandler::kCmdInstanceCount, label);
    return writer.Finish();
}

}  // namespace framework_test
