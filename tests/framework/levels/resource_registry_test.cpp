// The resource registry and its chunks: resources loaded from a level stream or a file, found
// by GUID and by name, locked, unloaded by GUID, on a level change and at the end; the handler
// list's order.
#include "tests/framework/level_fixture.h"

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/single_resource_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/workspace/workspace_link.h"
#include "host/net/socket.h"
#include "script/auxlib.h"
#include "script/script.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/scratch_drive.h"

namespace framework_test {
namespace {

using ResourceRegistryTest = LevelTest;

// The precompiled chunk of the script text, as the interpreter writes one.
std::vector<uint8_t> Precompiled(const std::string &text)
{
    std::vector<uint8_t> chunk;
    scr_State *const L = scr_open();
    if (L && scrL_loadbuffer(L, text.data(), text.size(), "pre.scr") == 0)
        scr_dump(
            L,
            [](scr_State *, const void *p, size_t size, void *data) {
                auto *const out = static_cast<std::vector<uint8_t> *>(data);
                out->insert(out->end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + size);
                return 0;
            },
            &chunk);
    if (L)
        scr_close(L);
    return chunk;
}

TEST_F(ResourceRegistryTest, EmbeddedResourcesAreFoundByGuidAndByName)
{
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Blob("first", 1), Bytes("one"))
                            .EmbeddedResource(Blob("second", 2, true), Bytes("two!"))
                            .Bytes()));
    const char *type = nullptr;
    const char *name = nullptr;
    uint32_t extra = 0;
    auto *const first = static_cast<std::string *>(ResourceRegistry::FindByGuid(Guid(1), &type, &extra, &name));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, "one");
    EXPECT_STREQ(type, "TEST_BLOB");
    EXPECT_STREQ(name, "first");
    EXPECT_EQ(extra, 3u);
    EXPECT_EQ(blobs.lastArguments, "");  // embedded: the argument text is empty
    // All out pointers null: just the object.
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(1)), first);

    RwsGuid guid;
    auto *const second = static_cast<std::string *>(ResourceRegistry::FindByName("second", &guid));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, "two!");
    EXPECT_EQ(guid, Guid(2));
    EXPECT_EQ(ResourceRegistry::GetLockCount(second), 1u);
    EXPECT_EQ(ResourceRegistry::FindByName(nullptr), nullptr);
    EXPECT_EQ(ResourceRegistry::FindByName("Second"), nullptr);  // byte for byte
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(3)), nullptr);
}

TEST_F(ResourceRegistryTest, LeavingALevelKeepsTheLockedResourcesAndTheEndUnloadsThemToo)
{
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Blob("level", 1), Bytes("level"))
                            .EmbeddedResource(Blob("global", 2, true), Bytes("global"))
                            .Bytes()));
    EXPECT_TRUE(ResourceRegistry::UnloadUnlocked() == false);  // the locked one stayed
    EXPECT_EQ(blobs.unloaded, std::vector<std::string>{"level"});
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(1)), nullptr);
    EXPECT_NE(ResourceRegistry::FindByGuid(Guid(2)), nullptr);

    // The next level lists the locked resource again: no handler is asked.
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Blob("global", 2, true), Bytes("again")).Bytes()));
    EXPECT_EQ(blobs.loads, 2);

    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    EXPECT_EQ(blobs.unloaded, (std::vector<std::string>{"level", "global"}));
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
}

TEST_F(ResourceRegistryTest, UnloadChunkLeavesALockedResourceLoaded)
{
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Blob("free", 1), Bytes("a"))
                            .EmbeddedResource(Blob("locked", 2, true), Bytes("b"))
                            .UnloadResource(Guid(1))
                            .UnloadResource(Guid(2))
                            .UnloadResource(Guid(99))
                            .Bytes()));
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(1)), nullptr);
    EXPECT_NE(ResourceRegistry::FindByGuid(Guid(2)), nullptr);
}

TEST_F(ResourceRegistryTest, HandlerReadingLessThanItsDataLeavesTheStreamAtTheNextChunk)
{
    blobs.readLimit = 2;
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Blob("partial", 1), Bytes("abcdefgh"))
                            .CreateEntity(EntityPacket(7, "after"))
                            .Bytes()));
    EXPECT_EQ(*static_cast<std::string *>(ResourceRegistry::FindByGuid(Guid(1))), "ab");
    EXPECT_NE(Entity(7), nullptr);
}

TEST_F(ResourceRegistryTest, HandlerCannotReadPastItsResourceData)
{
    blobs.greedy = true;
    blobs.readLimit = 100;  // asks for more than the data holds: the read comes up short
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Blob("short", 1), Bytes("abc"))
                            .CreateEntity(EntityPacket(7, "after"))
                            .Bytes()));
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(1)), nullptr);
    EXPECT_NE(Entity(7), nullptr);
}

TEST_F(ResourceRegistryTest, NoHandlerOrAFailedLoadLeavesNoRecord)
{
    LevelResourceHeader unknown = Blob("unknown", 1);
    unknown.type = "NO_SUCH_TYPE";
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(unknown, Bytes("x")).Bytes()));
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
    EXPECT_NE(debug.Get().find("was not loaded"), std::string::npos);
}

// A stream read whole may still hold a resource that did not load: the dispatch counts each one
// whose type no handler takes, or whose handler refused its data or would have made something of
// it, and no other (a kind its handler keeps nothing of, with data of that kind; a texture whose
// sound path names what no dictionary holds is null by its nature).
TEST_F(ResourceRegistryTest, TheDispatchCountsTheResourcesThatDidNotLoad)
{
    RWS::CEngineResource engine;
    RWS::CTextResource texts;
    CTextureResource textures;
    const auto typed = [](const char *type, uint32_t n) {
        LevelResourceHeader header = Blob(type, n);
        header.type = type;
        return header;
    };
    LevelResourceHeader missingFile = Blob("missing", 9);
    missingFile.path = "no_such_file.blob";
    LevelResourceHeader unhandledFile = typed("NO_SUCH_TYPE", 16);
    unhandledFile.path = "no_such_file.blob";
    // An engine chunk of the type, holding four bytes.
    const auto chunkOf = [](uint32_t type) { return LevelStreamWriter().Chunk(type, Bytes("four")).Bytes(); };
    const struct {
        const char *what;
        std::vector<uint8_t> stream;
        uint32_t notLoaded;
    } cases[] = {
        {"a blob that loads", LevelStreamWriter().EmbeddedResource(Blob("b", 1), Bytes("x")).Bytes(), 0},
        {"a blob whose handler fails",
         LevelStreamWriter().EmbeddedResource(Blob("b", 1), std::vector<uint8_t>()).Bytes(), 1},
        {"a type nobody handles", LevelStreamWriter().EmbeddedResource(typed("NO_SUCH_TYPE", 2), Bytes("x")).Bytes(),
         1},
        {"a type one letter off an engine type",
         LevelStreamWriter().EmbeddedResource(typed("rwID_CLUMQ", 2), chunkOf(rwID_CLUMP)).Bytes(), 1},
        {"a world, claimed but not loaded",
         LevelStreamWriter().EmbeddedResource(typed("rwID_WORLD", 3), chunkOf(rwID_WORLD)).Bytes(), 0},
        {"an atomic, claimed but not loaded",
         LevelStreamWriter().EmbeddedResource(typed("rwID_ATOMIC", 4), chunkOf(rwID_ATOMIC)).Bytes(), 0},
        {"a world whose data is a clump's",
         LevelStreamWriter().EmbeddedResource(typed("rwID_WORLD", 3), chunkOf(rwID_CLUMP)).Bytes(), 1},
        {"an atomic whose data is no chunk",
         LevelStreamWriter().EmbeddedResource(typed("rwID_ATOMIC", 4), Bytes("xxxxxxxxxxxxxxxx")).Bytes(), 1},
        {"a blob of a type nobody handles, from a file", LevelStreamWriter().FileResource(unhandledFile).Bytes(), 1},
        {"a font, claimed but not loaded",
         LevelStreamWriter().EmbeddedResource(typed("rwID_2DFONT", 5), Bytes("xxxxxxxxxxxxxxxx")).Bytes(), 0},
        {"an empty text", LevelStreamWriter().EmbeddedResource(typed("TEXT", 6), std::vector<uint8_t>()).Bytes(), 0},
        {"a clump whose data is none",
         LevelStreamWriter().EmbeddedResource(typed("rwID_CLUMP", 7), Bytes("xxxxxxxxxxxxxxxx")).Bytes(), 1},
        {"a blob whose file is missing", LevelStreamWriter().FileResource(missingFile).Bytes(), 1},
        {"a script that compiles", LevelStreamWriter().EmbeddedResource(typed("SCRIPT", 10), Bytes("x = 1")).Bytes(),
         0},
        {"a script that does not compile",
         LevelStreamWriter().EmbeddedResource(typed("SCRIPT", 11), Bytes("x = = 1")).Bytes(), 1},
        {"a script whose first bytes were changed",
         LevelStreamWriter().EmbeddedResource(typed("SCRIPT", 12), Bytes("\x01\x02 = 1")).Bytes(), 1},
        {"a script of blanks and line breaks of every kind",
         LevelStreamWriter().EmbeddedResource(typed("SCRIPT", 20), Bytes("x = 1\r\n\ty = 2\f\vz = 3\n")).Bytes(), 0},
        {"a precompiled script", LevelStreamWriter().EmbeddedResource(typed("SCRIPT", 21), Precompiled("x = 1")).Bytes(),
         0},
        // A texture dictionary's first bytes: a '#' and the rest of a chunk header, no line break.
        {"a dictionary's bytes typed as a script",
         LevelStreamWriter()
             .EmbeddedResource(typed("SCRIPT", 22), Bytes(std::string("#\0\0\0\x10\x01\0\0\xff\xff\x03\x18", 12)))
             .Bytes(),
         1},
        {"a script with a control character in a comment",
         LevelStreamWriter().EmbeddedResource(typed("SCRIPT", 23), Bytes("x = 1 -- \x1a\n")).Bytes(), 1},
        {"a text that would be no script",
         LevelStreamWriter().EmbeddedResource(typed("TEXT", 13), Bytes("x = = 1")).Bytes(), 0},
        {"a texture nobody has",
         LevelStreamWriter().EmbeddedResource(typed("wbID_Texture", 14), Bytes("art\\nobody.png")).Bytes(), 0},
        {"a texture whose path names no file",
         LevelStreamWriter().EmbeddedResource(typed("wbID_Texture", 15), Bytes("art\\nob")).Bytes(), 1},
        {"a texture nobody has whose path zero bytes follow",
         LevelStreamWriter()
             .EmbeddedResource(typed("wbID_Texture", 17), Bytes(std::string("art\\nobody.png\0\0\x01.x", 19)))
             .Bytes(),
         0},
        {"a script typed as a texture",
         LevelStreamWriter()
             .EmbeddedResource(typed("wbID_Texture", 18), Bytes("-- the drill goes on.\nSceneManager:LoadLevel('BOSS')\n"))
             .Bytes(),
         1},
        {"a texture path with a tab in its name",
         LevelStreamWriter().EmbeddedResource(typed("wbID_Texture", 19), Bytes("art\\no\tbody.png")).Bytes(), 1},
        {"a texture path that names no file after a texture nobody has",
         LevelStreamWriter()
             .EmbeddedResource(typed("wbID_Texture", 14), Bytes("art\\nobody.png"))
             .EmbeddedResource(typed("wbID_Texture", 15), Bytes("art\\nob"))
             .Bytes(),
         1},
        {"two that fail and one that loads",
         LevelStreamWriter()
             .EmbeddedResource(typed("rwID_CLUMP", 7), Bytes("xxxxxxxxxxxxxxxx"))
             .EmbeddedResource(Blob("b", 1), Bytes("x"))
             .EmbeddedResource(Blob("c", 8), std::vector<uint8_t>())
             .Bytes(),
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        blobs.readLimit = 1;
        blobs.greedy = true;  // an empty blob's read of one byte fails
        StreamDispatch dispatch;
        EXPECT_TRUE(Process(c.stream, &dispatch));
        EXPECT_EQ(dispatch.resourcesNotLoaded, c.notLoaded);
        EXPECT_TRUE(ResourceRegistry::UnloadAll());
    }
    blobs.greedy = false;
    blobs.readLimit = UINT32_MAX;
}

// A resource whose bytes all read but which its handler finds of no use did not load: the
// handler releases it, nothing of it is recorded (a later stream may bring it again), and the
// reason is told. Only a caller that keeps such resources (the design workspace's) has it.
TEST_F(ResourceRegistryTest, AResourceOfNoUseIsReleasedAndNotRecordedUnlessKept)
{
    blobs.readLimit = 1 << 10;
    const struct {
        const char *what;
        UnusableResource unusable;
        bool recorded;
    } cases[] = {
        {"a level's", UnusableResource::NotLoaded, false},
        {"one that is kept", UnusableResource::Kept, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        const std::string data = "spoiled milk";
        RwMemory memory = {reinterpret_cast<RwUInt8 *>(const_cast<char *>(data.data())), RwUInt32(data.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        ASSERT_NE(stream, nullptr);
        void *const loaded =
            ResourceRegistry::LoadEmbedded("milk", Guid(1), "TEST_BLOB", stream, RwUInt32(data.size()), c.unusable);
        RwStreamClose(stream, nullptr);
        EXPECT_EQ(loaded != nullptr, c.recorded);
        EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(1)), loaded);
        EXPECT_EQ(ResourceRegistry::Count(), c.recorded ? 1u : 0u);
        EXPECT_EQ(blobs.unloaded, c.recorded ? std::vector<std::string>{} : std::vector<std::string>{data});
        EXPECT_NE(debug.Get().find("resource 'milk' (TEST_BLOB) cannot be used: the blob is spoiled"),
                  std::string::npos)
            << debug.Get();
        EXPECT_TRUE(ResourceRegistry::UnloadAll());
        blobs.unloaded.clear();
    }
    // In a level's stream it counts as a resource that did not load; not recorded, it loads when
    // the stream brings it again whole.
    StreamDispatch dispatch;
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Blob("milk", 1), Bytes("spoiled milk"))
                            .EmbeddedResource(Blob("milk", 1), Bytes("fresh milk"))
                            .Bytes(),
                        &dispatch));
    EXPECT_EQ(dispatch.resourcesNotLoaded, 1u);
    const auto *const milk = static_cast<std::string *>(ResourceRegistry::FindByGuid(Guid(1)));
    ASSERT_NE(milk, nullptr);
    EXPECT_EQ(*milk, "fresh milk");
    blobs.readLimit = UINT32_MAX;
}

// A script resource is of use only when it compiles, as the game compiles it (its whole data
// under its name); the compiler's message says why not. A text resource is never compiled.
TEST_F(ResourceRegistryTest, AScriptThatDoesNotCompileDoesNotLoadAndItsCompilerMessageIsTold)
{
    RWS::CTextResource texts;
    const auto script = [](const char *name, uint32_t n, const char *type = "SCRIPT") {
        LevelResourceHeader header = Blob(name, n);
        header.type = type;
        return header;
    };
    StreamDispatch dispatch;
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(script("good.scr", 1), Bytes("local x = 1\nreturn x\n"))
                            .EmbeddedResource(script("bad.scr", 2), Bytes("local x = 1\nx = = 2\n"))
                            .EmbeddedResource(script("notes.txt", 3, "TEXT"), Bytes("x = = 2"))
                            .EmbeddedResource(script("stray.scr", 4), Bytes("x = 1\n\x89 = 2\n"))
                            .EmbeddedResource(script("txd.scr", 5), Bytes(std::string("#\0\0\0\x10\x01", 6)))
                            .Bytes(),
                        &dispatch));
    EXPECT_EQ(dispatch.resourcesNotLoaded, 3u);
    EXPECT_NE(ResourceRegistry::FindByName("good.scr"), nullptr);
    EXPECT_EQ(ResourceRegistry::FindByName("bad.scr"), nullptr);
    EXPECT_NE(ResourceRegistry::FindByName("notes.txt"), nullptr);
    const std::string said = debug.Get();
    EXPECT_NE(said.find("resource 'bad.scr' (SCRIPT) cannot be used: [string \"bad.scr\"]:2: "), std::string::npos)
        << said;
    EXPECT_NE(said.find("level stream: embedded resource 'bad.scr' (SCRIPT) was not loaded"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("good.scr"), std::string::npos) << said;
    // The byte the compiler stopped near is written out, not sent as it is; data that holds what
    // no text does is no script, and is not compiled.
    EXPECT_NE(said.find("resource 'stray.scr' (SCRIPT) cannot be used: [string \"stray.scr\"]:2: "), std::string::npos)
        << said;
    EXPECT_NE(said.find("near `\\x89'"), std::string::npos) << said;
    EXPECT_EQ(said.find('\x89'), std::string::npos) << said;
    EXPECT_NE(said.find("resource 'txd.scr' (SCRIPT) cannot be used: its data is no script text (byte 1 is a control "
                        "character)\n"),
              std::string::npos)
        << said;
    EXPECT_TRUE(ResourceRegistry::UnloadAll());  // before `texts` goes
}

TEST_F(ResourceRegistryTest, HandlerRefusingToUnloadKeepsTheRecord)
{
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Blob("sticky", 1), Bytes("x")).Bytes()));
    blobs.refuseUnload = true;
    EXPECT_FALSE(ResourceRegistry::UnloadUnlocked());
    EXPECT_FALSE(ResourceRegistry::UnloadAll());
    EXPECT_NE(ResourceRegistry::FindByGuid(Guid(1)), nullptr);
    blobs.refuseUnload = false;
}

TEST_F(ResourceRegistryTest, TheHandlerConstructedLastIsAskedFirst)
{
    BlobResource later;
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Blob("b", 1), Bytes("x")).Bytes()));
    EXPECT_EQ(later.loads, 1);
    EXPECT_EQ(blobs.loads, 0);
    EXPECT_TRUE(ResourceRegistry::UnloadAll());  // before `later` goes
}

TEST_F(ResourceRegistryTest, FileResourcesLoadThroughTheEnginesFileSystems)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    std::ofstream(drive / "blob.dat", std::ios::binary) << "from the file";
    LevelResourceHeader header = Blob("file", 1, true);
    header.path = "T:\\blob.dat";
    header.arguments = "args";
    LevelResourceHeader missing = Blob("missing", 2);
    missing.path = "T:\\missing.dat";
    EXPECT_TRUE(Process(LevelStreamWriter().FileResource(header).FileResource(missing).FileResource(header).Bytes()));
    auto *const loaded = static_cast<std::string *>(ResourceRegistry::FindByGuid(Guid(1)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(*loaded, "from the file");
    EXPECT_EQ(blobs.lastArguments, "args");
    EXPECT_EQ(blobs.loads, 1);  // the second chunk for the GUID asks no handler
    EXPECT_EQ(ResourceRegistry::GetLockCount(loaded), 1u);
    EXPECT_EQ(ResourceRegistry::FindByGuid(Guid(2)), nullptr);
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
}

// The workspace names files under the data root only: a file chunk that comes over the link with
// a path that is absolute, has a drive or climbs with "..", is refused and said so, though the
// file it names is there; one with a relative path loads. A level stream names files as it likes.
TEST_F(ResourceRegistryTest, AWorkspaceLoadsFilesOnlyByPathsRelativeUnderTheDataRoot)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    drive.Put("blob.dat", "from the data root");
    const std::string root = drive.path().filename().string();
    const struct {
        std::string path;
        bool loads;
    } cases[] = {
        {"blob.dat", true},
        {"../" + root + "/blob.dat", false},
        {"sub\\..\\blob.dat", false},
        {"\\blob.dat", false},
        {"/blob.dat", false},
        {"T:\\blob.dat", false},
    };
    LevelStreamWriter writer;
    for (uint32_t n = 0; n < std::size(cases); ++n) {
        LevelResourceHeader header = Blob("file" + std::to_string(n), n + 1);
        header.path = cases[n].path;
        writer.FileResource(header);
    }
    // From a level stream every one of them loads.
    ASSERT_TRUE(Process(writer.Bytes()));
    for (uint32_t n = 0; n < std::size(cases); ++n)
        EXPECT_NE(ResourceRegistry::FindByGuid(Guid(n + 1)), nullptr) << cases[n].path;
    EXPECT_TRUE(ResourceRegistry::UnloadAll());

    // The same chunks as one packet of the workspace's: chunk length, no extra bytes, chunks.
    ASSERT_TRUE(WorkspaceLink::Start(0));
    const NetSocket workspace = NetConnect(kNetLoopbackAddress, WorkspaceLink::GetPort());
    std::vector<uint8_t> packet;
    for (uint32_t word : {uint32_t(writer.Bytes().size()), 0u})
        for (int i = 0; i < 4; ++i)
            packet.push_back(uint8_t(word >> (8 * i)));
    packet.insert(packet.end(), writer.Bytes().begin(), writer.Bytes().end());
    ASSERT_EQ(NetSend(workspace, packet.data(), packet.size()).count, packet.size());
    LoadProgressStream *stream = nullptr;
    for (int i = 0; i < 2000 && !stream; ++i) {
        WorkspaceLink::BeginFrame();
        stream = LoadProgressStream::OpenWorkspaceStream();
        if (!stream)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->IsFromWorkspace());
    CStreamHandler::GetExisting()->ProcessStream(*stream);
    LoadProgressStream::Close(stream);
    WorkspaceLink::Stop();
    NetClose(workspace);
    for (uint32_t n = 0; n < std::size(cases); ++n) {
        SCOPED_TRACE(cases[n].path);
        auto *const loaded = static_cast<std::string *>(ResourceRegistry::FindByGuid(Guid(n + 1)));
        EXPECT_EQ(loaded != nullptr, cases[n].loads);
        if (loaded)
            EXPECT_EQ(*loaded, "from the data root");
        EXPECT_EQ(debug.Get().find("names the file '" + cases[n].path +
                                   "', which is not a relative path under the data root") != std::string::npos,
                  !cases[n].loads)
            << debug.Get();
    }
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
}

}  // namespace
}  // namespace framework_test

namespace {

// A single-resource handler of one type id: one object per resource, destroyed only when it
// is one of its own.
struct Blob {
    uint32_t size;
};

class BlobHandler : public CSingleResourceHandler<Blob> {
public:
    int destroyed = 0;

protected:
    Blob *Create(RwStream *, uint32_t size) override { return new Blob{size}; }
    void Destroy(Blob *blob) override
    {
        ++destroyed;
        delete blob;
    }
    const char *GetTypeName() const override { return "wbID_BLOB"; }
};

TEST(SingleResourceHandler, MakesOneObjectPerResourceOfItsTypeAndUnloadsOnlyItsOwn)
{
    BlobHandler handler;
    RwStream stream = {};
    uint32_t extra = 7;
    EXPECT_TRUE(handler.IsHandled("wbID_BLOB"));
    EXPECT_FALSE(handler.IsHandled("wbid_blob"));
    EXPECT_FALSE(handler.IsHandled(nullptr));
    EXPECT_EQ(handler.Load("a", "wbID_BLOB", "", &stream, 0, extra), nullptr);  // empty
    EXPECT_EQ(handler.Load("a", "rwID_CLUMP", "", &stream, 4, extra), nullptr);
    auto *const first = static_cast<Blob *>(handler.Load("a", "wbID_BLOB", "", &stream, 4, extra));
    auto *const second = static_cast<Blob *>(handler.Load("b", "wbID_BLOB", "", &stream, 8, extra));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(extra, 0u);
    EXPECT_EQ(second->size, 8u);
    EXPECT_EQ(handler.GetLoaded(), (std::vector<Blob *>{first, second}));
    Blob stranger{1};
    EXPECT_FALSE(handler.UnLoad("wbID_BLOB", &stranger));
    EXPECT_FALSE(handler.UnLoad("rwID_CLUMP", first));
    EXPECT_TRUE(handler.UnLoad("wbID_BLOB", first));
    EXPECT_EQ(handler.GetLoaded(), (std::vector<Blob *>{second}));
    EXPECT_TRUE(handler.UnLoad("wbID_BLOB", second));
    EXPECT_EQ(handler.destroyed, 2);
}

}  // namespace
