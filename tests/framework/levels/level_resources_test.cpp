// Engine and level resources on the Direct3D 9 driver: clumps prepared for the device unless
// their name says NoInstance, atomics, texts, texture dictionaries, textures by path, entity
// copies of models and their system commands, world geometry with its occlusion data, and
// entity-name lists.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/png_image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/engine_resource.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/level_stream_writer.h"
#include "framework/levels/load_progress_stream.h"
#include "framework/levels/model_resources.h"
#include "framework/levels/resource_registry.h"
#include "framework/levels/stream_handler.h"
#include "framework/levels/text_resource.h"
#include "framework/levels/texture_resource.h"
#include "framework/levels/world_geometry_resource.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/framework_services.h"
#include "host/os/data_files.h"
#include "tests/framework/debug_capture.h"
#include "tests/support/level_resource_fixture.h"
#include "tests/support/output_text.h"
#include "tests/support/scratch_drive.h"

namespace framework_test {
namespace {

// The number is the whole difference between two of these GUIDs, so a packet refers to a loaded
// resource by giving the same `n` that Header was given. Entity instances draw on the same
// numbers, which is why the tests use 50, 60 and 61 for them, well away from the resources counted
// up from 1.
RwsGuid ResourceGuid(uint32_t n) { return RwsGuid{{n, 0xAAAAu, 0xBBBBu, 0xCCCCu}}; }

// The creation packet of a prop (id `instance`) whose one resource command names the resource `n`.
std::vector<uint8_t> PropPacket(uint32_t instance, uint32_t n)
{
    // The packet carries no transform and no hidden command, so an entity made from it shows what
    // the model alone gives it.
    return AttributePacketWriter("CProp")
        .InstanceId(ResourceGuid(instance))
        .Section("CSystemCommands")
        .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, ResourceGuid(n))
        .Finish();
}

// Runs `write` on a memory stream and returns what it wrote. The failure check does not stop the
// test: after a failed write the caller gets whatever had reached the stream.
std::vector<uint8_t> StreamBytes(const std::function<bool(RwStream *)> &write)
{
    // With no block given, the stream allocates its own and grows it as the data is written.
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    EXPECT_TRUE(write(stream));
    RwMemory memory = {nullptr, 0};
    // Closing the stream hands its block over through `memory`, and from then on the block is the
    // caller's. The bytes are copied out before RwFree, since the vector cannot adopt an engine
    // allocation.
    RwStreamClose(stream, &memory);
    std::vector<uint8_t> bytes(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    return bytes;
}

// A triangle geometry: lit with normals, or prelit.
RpGeometry *Triangle(bool prelit)
{
    // The format decides which arrays exist: colours are allocated for a prelit geometry, normals
    // for a lit one. The loop below has to branch on the same flag, or it would write through a
    // null array.
    const RwUInt32 format = rpGEOMETRYPOSITIONS | (prelit ? rpGEOMETRYPRELIT : rpGEOMETRYNORMALS | rpGEOMETRYLIGHT);
    RpGeometry *const geometry = RpGeometryCreate(3, 1, format);
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    const RwV3d corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        target->verts[i] = corners[i];
        if (prelit)
            geometry->preLitLum[i] = RwRGBA{200, 100, 50, 255};
        else
            target->normals[i] = RwV3d{0, 0, -1};
    }
    // The last 0 is an index into the geometry's material list, so the list must hold a material
    // before the geometry is unlocked.
    geometry->triangles[0] = RpTriangle{{0, 1, 2}, 0};
    RpMaterial *const material = RpMaterialCreate();
    RpMaterialListAppendMaterial(&geometry->matList, material);
    // Appending took a reference of the list's own. This drops the creator's, and the material
    // then lives exactly as long as the geometry.
    RpMaterialDestroy(material);
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    // Unlocking sorts the triangles into meshes by material, so it comes after the triangles, the
    // materials and the bounding sphere are in place.
    RpGeometryUnlock(geometry);
    return geometry;
}

// Builds a clump of one atomic, writes it out and destroys it, so that the tests load their model
// from bytes as a level would. Clump and atomic share one frame, and the copying tests rely on
// that when they compare the copy's two frames.
std::vector<uint8_t> ClumpBytes(bool prelit)
{
    RpClump *const clump = RpClumpCreate();
    RwFrame *const frame = RwFrameCreate();
    RpClumpSetFrame(clump, frame);
    RpAtomic *const atomic = RpAtomicCreate();
    RpAtomicSetFrame(atomic, frame);
    RpGeometry *const geometry = Triangle(prelit);
    RpAtomicSetGeometry(atomic, geometry, 0);
    // The atomic holds its own reference to the geometry. With the creator's dropped here,
    // destroying the clump frees the atomic and the geometry with it.
    RpGeometryDestroy(geometry);
    RpClumpAddAtomic(clump, atomic);
    auto bytes = StreamBytes([clump](RwStream *s) { return RpClumpStreamWrite(clump, s) != nullptr; });
    RpClumpDestroy(clump);
    return bytes;
}

// Two prelit triangles sharing an edge: a square of one material, or of two.
RpGeometry *Square(bool twoMaterials)
{
    RpGeometry *const geometry = RpGeometryCreate(4, 2, rpGEOMETRYPOSITIONS | rpGEOMETRYPRELIT);
    RpMorphTarget *const target = RpGeometryGetMorphTarget(geometry, 0);
    const RwV3d corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (int i = 0; i < 4; ++i) {
        target->verts[i] = corners[i];
        geometry->preLitLum[i] = RwRGBA{255, 255, 255, 255};
    }
    geometry->triangles[0] = RpTriangle{{0, 1, 2}, 0};
    // The triangles 0-1-2 and 0-2-3 share the edge 0-2. With one material that edge is inside the
    // surface and four are left on its border: 0-1, 1-2, 2-3 and 3-0. With two materials each
    // triangle is a surface of its own, and 0-2 counts once for each, which makes six.
    geometry->triangles[1] = RpTriangle{{0, 2, 3}, RwUInt16(twoMaterials ? 1 : 0)};
    // The list gets as many materials as the triangles index: index 1 is used just when there are
    // two.
    for (int m = 0; m < (twoMaterials ? 2 : 1); ++m) {
        RpMaterial *const material = RpMaterialCreate();
        RpMaterialListAppendMaterial(&geometry->matList, material);
        RpMaterialDestroy(material);
    }
    RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    RpGeometryUnlock(geometry);
    return geometry;
}

// Adds to the little-endian word at the offset (a chunk's length).
void GrowWord(std::vector<uint8_t> &bytes, size_t at, uint32_t by)
{
    // The word is put together byte by byte, so neither alignment nor the machine's byte order
    // matters, and a carry moves on into the next byte: FE 00 00 00 grown by 4 becomes 02 01 00
    // 00. The vector's size stays as it was; a caller that wants the bytes to match has to append
    // them itself.
    uint32_t word = 0;
    for (int i = 0; i < 4; ++i)
        word |= uint32_t(bytes[at + size_t(i)]) << (8 * i);
    word += by;
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(word >> (8 * i));
}

// Takes over the caller's reference to `geometry`, which must not be used after the call. Null
// stands for a prelit triangle. The atomic is written without a frame.
std::vector<uint8_t> AtomicBytes(RpGeometry *geometry = nullptr)
{
    RpAtomic *const atomic = RpAtomicCreate();
    if (!geometry)
        geometry = Triangle(true);
    RpAtomicSetGeometry(atomic, geometry, 0);
    RpGeometryDestroy(geometry);
    auto bytes = StreamBytes([atomic](RwStream *s) { return RpAtomicStreamWrite(atomic, s) != nullptr; });
    RpAtomicDestroy(atomic);
    return bytes;
}

// The number becomes the GUID under which the resource is looked up, while name and type are what
// the handlers' messages quote. The other fields keep their defaults.
LevelResourceHeader Header(const std::string &name, uint32_t n, const std::string &type)
{
    LevelResourceHeader header;
    header.name = name;
    header.guid = ResourceGuid(n);
    header.type = type;
    return header;
}

// The resource handlers are members, so each test starts with new ones. The debug capture is
// declared first: it is built before the handlers and outlives them, and what they say while they
// are being destroyed still has somewhere to go.
class LevelResources : public test_support::LevelResourceTest {
protected:
    // True does not mean that a resource was kept: a level whose clump is refused still gives
    // true. The tests therefore look in the registry as well.
    static bool Process(const LevelStreamWriter &writer) { return ProcessLevelBytes(writer.Bytes()); }

    DebugCapture debug;
    RWS::CEngineResource engineResources;
    RWS::CTextResource texts;
    CTextureResource textures;
    CWorldGeometryResource worldGeometry;
    CEntityNameListResource names;
};

// Gives the clump's first atomic, or null when it has none, because the walk then leaves the
// variable untouched.
RpAtomic *First(RpClump *clump)
{
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(
        clump,
        [](RpAtomic *a, void *data) {
            *static_cast<RpAtomic **>(data) = a;
            // A null return ends the walk, so later atomics cannot overwrite the first.
            return static_cast<RpAtomic *>(nullptr);
        },
        &atomic);
    return atomic;
}

// The level scene is kept by the chunk dispatcher of the engine's run: without one nothing is
// shown, only the scene shown hides itself, and the next run's dispatcher starts with none.
TEST(LevelScene, IsShownThroughTheDispatcherAndHiddenOnlyByItself)
{
    int marks[3] = {};
    // Three different addresses are enough to tell the worlds apart, so a getter that returned the
    // wrong one would show without an engine having to be started.
    RpWorld *const opaque = reinterpret_cast<RpWorld *>(&marks[0]);  // compared, never used
    RpWorld *const transparent = reinterpret_cast<RpWorld *>(&marks[1]);
    RpWorld *const additive = reinterpret_cast<RpWorld *>(&marks[2]);
    const CLevelWorlds shown(opaque, transparent, additive);
    const CLevelWorlds other;
    // The refusals below depend on there being no dispatcher, so one left behind by another test
    // stops this one at once.
    ASSERT_EQ(CStreamHandler::GetExisting(), nullptr);
    EXPECT_FALSE(ShowLevelScene(&shown));
    EXPECT_EQ(GetLevelScene(), nullptr);
    EXPECT_EQ(GetLevelSceneWorld(), nullptr);

    CStreamHandler::Create();
    EXPECT_TRUE(ShowLevelScene(&shown));
    EXPECT_EQ(GetLevelScene(), &shown);
    EXPECT_EQ(GetLevelSceneWorld(), opaque);
    EXPECT_EQ(GetLevelSceneTransparentWorld(), transparent);
    EXPECT_EQ(GetLevelSceneAdditiveWorld(), additive);
    // Hiding compares the scene given with the one shown. A scene that ends late can thus not hide
    // the one that has taken its place.
    HideLevelScene(&other);
    EXPECT_EQ(GetLevelScene(), &shown);
    HideLevelScene(&shown);
    EXPECT_EQ(GetLevelScene(), nullptr);
    EXPECT_EQ(GetLevelSceneAdditiveWorld(), nullptr);

    // Shown again and this time not hidden: the dispatcher goes while the scene is still up. The
    // second Create then tells apart a scene that went with the dispatcher from one that was
    // merely out of reach while there was none.
    EXPECT_TRUE(ShowLevelScene(&shown));
    CStreamHandler::DestroyInstance();
    EXPECT_EQ(GetLevelScene(), nullptr);
    CStreamHandler::Create();
    EXPECT_EQ(GetLevelScene(), nullptr);
    CStreamHandler::DestroyInstance();
}

TEST_F(LevelResources, ClumpsArePreparedForTheDeviceUnlessTheirNameSaysNoInstance)
{
    // The names put the word at the end, at the start and alone, in mixed, lower and upper case,
    // so the match must be on any part of the name and must ignore case.
    struct Case {
        const char *name;
        bool prepared;
    } cases[] = {{"crate", true}, {"CrateNoInstance", false}, {"noinstance_door", false}, {"NOINSTANCE", false}};
    uint32_t n = 1;
    for (const Case &c : cases) {
        EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header(c.name, n, "rwID_CLUMP"), ClumpBytes(true))));
        // The number moves on only after the lookup. Every clump stays loaded to the end of the
        // test, so each needs a GUID of its own.
        auto *const clump = static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(n++)));
        ASSERT_NE(clump, nullptr) << c.name;
        // The native flag marks a geometry whose data has been turned into the device's form, and
        // is what the tests read as "prepared".
        const RwUInt32 flags = RpAtomicGetGeometry(First(clump))->flags;
        EXPECT_EQ((flags & rpGEOMETRYNATIVE) != 0, c.prepared) << c.name;
    }
}

// A clump resource that stands in a world itself when the level's resources go leaves the world
// as it is destroyed: the world keeps no clump that is gone.
TEST_F(LevelResources, AClumpResourceInAWorldLeavesTheWorldWhenItIsUnloaded)
{
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("crate", 1, "rwID_CLUMP"), ClumpBytes(true))));
    auto *const clump = static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(1)));
    ASSERT_NE(clump, nullptr);
    // The clump is put into the world behind the registry's back, so that unloading meets a
    // resource that is still in use.
    RpWorldAddClump(worlds[0], clump);
    ASSERT_EQ(RpWorldGetNumClumps(worlds[0]), 1);
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), 0);
    // The count and the list are checked apart, since a count of 0 alone would not show a dead
    // clump still linked into the world.
    int walked = 0;
    RpWorldForAllClumps(
        worlds[0],
        [](RpClump *c, void *data) {
            ++*static_cast<int *>(data);
            // Returning the clump keeps the walk going, so every clump left would be counted.
            return c;
        },
        &walked);
    EXPECT_EQ(walked, 0);
}

// Clumps and the atomics of world geometry alike.
TEST_F(LevelResources, PreparationDropsTheLightingFlagOnlyWhereVertexColoursCarryTheLight)
{
    // One prelit and one lit atomic go into different groups, so that each can be found again as
    // the first atomic of its group's clump.
    WorldGeometryStream world;
    world.atomics[0] = {AtomicBytes(Triangle(true))};
    world.atomics[1] = {AtomicBytes(Triangle(false))};
    for (int i = 0; i < 2; ++i)
        world.boxes.push_back({0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f});
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Header("prelit", 1, "rwID_CLUMP"), ClumpBytes(true))
                            .EmbeddedResource(Header("lit", 2, "rwID_CLUMP"), ClumpBytes(false))
                            .EmbeddedResource(Header("world", 3, "wbID_WORLDGEOMETRY"), EncodeWorldGeometry(world))))
        << debug.Get();
    // The registry hands back an untyped pointer, and the cast is right only because this GUID was
    // loaded as world geometry. The groups stand in the order of the stream's atomic lists.
    const auto *const groups = static_cast<WorldGeometry *>(ResourceRegistry::FindByGuid(ResourceGuid(3)));
    ASSERT_NE(groups, nullptr);
    const struct {
        const char *what;
        RpClump *clump;
        bool lit;  // would draw black without the flag
    } cases[] = {
        {"prelit clump", static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(1))), false},
        {"lit clump", static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(2))), true},
        {"prelit atomic of world geometry", groups->groups[0], false},
        {"lit atomic of world geometry", groups->groups[1], true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.clump, nullptr);
        const RpGeometry *const geometry = RpAtomicGetGeometry(First(c.clump));
        ASSERT_NE(geometry, nullptr);
        EXPECT_NE(geometry->flags & rpGEOMETRYNATIVE, 0u);  // prepared for the device
        EXPECT_EQ((geometry->flags & rpGEOMETRYLIGHT) != 0, c.lit);
    }
}

TEST_F(LevelResources, OcclusionRenderCallbackIsInstalledWhenTheOcclusionSystemGivesOne)
{
    // The hook is set before the level is processed, because the callback is installed while the
    // clump loads. A lambda without captures converts to a plain function pointer, which can be
    // compared afterwards.
    OcclusionHooks hooks;
    hooks.renderAtomic = [](RpAtomic *atomic) { return atomic; };
    GetFrameworkServices().occlusion = hooks;
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("c", 1, "rwID_CLUMP"), ClumpBytes(true))));
    auto *const clump = static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(1)));
    ASSERT_NE(clump, nullptr);
    EXPECT_EQ(First(clump)->renderCallBack, hooks.renderAtomic);
}

// The walk callback on its own: the occlusion system's callback where it gives one, else the
// atomic's own stays.
TEST_F(LevelResources, TheOcclusionWalkCallbackSetsTheOcclusionSystemsRenderCallback)
{
    // With empty hooks at load time the atomic keeps its own render callback, which gives the
    // value to compare with below.
    GetFrameworkServices().occlusion = OcclusionHooks();
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("c", 1, "rwID_CLUMP"), ClumpBytes(true))));
    RpAtomic *const atomic = First(static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(1))));
    ASSERT_NE(atomic, nullptr);
    const RpAtomicCallBackRender own = atomic->renderCallBack;
    // The function is called as a clump walk would call it. It returns the atomic in both cases,
    // as a null would end the walk after the first atomic, and it needs no data pointer.
    EXPECT_EQ(SetAtomicOcclusionRenderCallback(atomic, nullptr), atomic);
    EXPECT_EQ(atomic->renderCallBack, own);
    OcclusionHooks hooks;
    hooks.renderAtomic = [](RpAtomic *a) { return a; };
    GetFrameworkServices().occlusion = hooks;
    EXPECT_EQ(SetAtomicOcclusionRenderCallback(atomic, nullptr), atomic);
    EXPECT_EQ(atomic->renderCallBack, hooks.renderAtomic);
    GetFrameworkServices().occlusion = OcclusionHooks();
}

TEST_F(LevelResources, EngineTypesAreClaimedByName)
{
    // The last case shows that the character after "rwID" is not compared: "rwIDXCLUMP" is taken
    // for "rwID_CLUMP". Names that end before that point are turned down, as are a known name
    // behind another prefix and an unknown one behind the right prefix.
    struct Case {
        const char *type;
        bool handled;
    } cases[] = {{"rwID_CLUMP", true},   {"rwID_ATOMIC", true}, {"rwID_HANIMANIMATION", true},
                 {"rwID_2DFONT", true},  {"rwID_WORLD", true},  {"rwID_PITEXDICTIONARY", true},
                 {"rwID_SPLINE", false}, {"rwID", false},       {"rw", false},
                 {"wbID_CLUMP", false},  {"TEXT", false},       {"rwIDXCLUMP", true}};
    for (const Case &c : cases)
        EXPECT_EQ(engineResources.IsHandled(c.type), c.handled) << c.type;
    // A font loads nothing, so its unloading has nothing to do and succeeds even with a null
    // pointer. A type that is not handled gives false, which tells the caller that it belongs to
    // someone else.
    EXPECT_TRUE(engineResources.UnLoad("rwID_2DFONT", nullptr));  // reported as unloaded
    EXPECT_FALSE(engineResources.UnLoad("rwID_SPLINE", nullptr));
}

TEST_F(LevelResources, AnAtomicResourceLoadsNothingAndEntitiesGetNoModelFromIt)
{
    // Processing succeeds although nothing is registered, so an atomic resource in a level is
    // passed over and does not count as a failure.
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("lone", 1, "rwID_ATOMIC"), AtomicBytes())));
    EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(1)), nullptr);
    const auto packet = PropPacket(50, 1);
    AttributePacket view;
    ASSERT_TRUE(AttributePacket::Open(packet.data(), packet.size(), view));
    // The packet is well formed and names the GUID the resource had. The null comes from the
    // registry having no entry for it.
    EXPECT_EQ(CreateAtomicFromModel(view), nullptr);
}

// Data of another kind than its declared type would go back to UnLoad under that type and be
// destroyed as what it is not (a clump as a world corrupts the heap).
TEST_F(LevelResources, AResourceWhoseDataIsNotItsTypeIsRefusedAndSaysSo)
{
    // An empty dictionary is enough, since what is tested is the kind of chunk and not what it
    // holds.
    RwTexDictionary *const dictionary = RwTexDictionaryCreate();
    const auto dictionaryBytes =
        StreamBytes([dictionary](RwStream *s) { return RwTexDictionaryStreamWrite(dictionary, s) != nullptr; });
    RwTexDictionaryDestroy(dictionary);
    const auto clumpBytes = ClumpBytes(true);
    const struct {
        const char *type;
        // A reference, so the vectors above have to stay in place while the cases are run.
        const std::vector<uint8_t> &data;
        bool refusalSaid;  // a font loads nothing whatever its data, without a word
    } cases[] = {
        {"rwID_WORLD", clumpBytes, true},
        {"rwID_ATOMIC", clumpBytes, true},
        {"rwID_TEXDICTIONARY", clumpBytes, true},
        {"rwID_HANIMANIMATION", clumpBytes, true},
        {"rwID_2DMAESTRO", clumpBytes, true},
        {"rwID_CLUMP", dictionaryBytes, true},
        {"rwID_HANIMANIMATION", dictionaryBytes, true},
        {"rwID_2DFONT", clumpBytes, false},
    };
    uint32_t n = 1;
    for (const auto &c : cases) {
        // Cleared for each case, so that an earlier refusal cannot pass for this one's.
        debug.Clear();
        EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("crate", n, c.type), c.data)));
        EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr) << c.type;
        // Compared in both directions: a refused type must name itself and its data, and the font
        // must stay silent.
        EXPECT_EQ(debug.Get().find("engine resource 'crate' (" + std::string(c.type) + "): its data holds chunk") !=
                      std::string::npos,
                  c.refusalSaid)
            << c.type << ": " << debug.Get();
        ++n;
    }
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
    // Either form of a dictionary is a dictionary.
    EXPECT_TRUE(
        Process(LevelStreamWriter().EmbeddedResource(Header("dict", n, "rwID_PITEXDICTIONARY"), dictionaryBytes)));
    // The number is 9 by now, after eight refusals, and is the first to find a resource. The same
    // bytes were turned down above under two other types.
    EXPECT_NE(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr);
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
}
TEST_F(LevelResources, TextResourceHoldsTheDataWithATerminatorAndItsSize)
{
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(
        Header("t", 1, "TEXT"), std::vector<uint8_t>{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'})));
    uint32_t extra = 0;
    const char *const text = static_cast<const char *>(ResourceRegistry::FindByGuid(ResourceGuid(1), nullptr, &extra));
    ASSERT_NE(text, nullptr);
    // The size is that of the data, 10, and leaves out the terminator that was added behind it.
    EXPECT_EQ(extra, 10u);
    EXPECT_EQ(std::memcmp(text, "0123456789", 11), 0);  // the eleventh byte is the zero
}

TEST_F(LevelResources, EntitiesCopyTheirModelAndApplyTransformAndVisibility)
{
    // A texture dictionary under one GUID is no model, whatever the packet says.
    RwTexDictionary *const dictionary = RwTexDictionaryCreate();
    auto dictionaryBytes =
        StreamBytes([dictionary](RwStream *s) { return RwTexDictionaryStreamWrite(dictionary, s) != nullptr; });
    RwTexDictionaryDestroy(dictionary);
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Header("model", 1, "rwID_CLUMP"), ClumpBytes(true))
                            .EmbeddedResource(Header("dict", 2, "rwID_TEXDICTIONARY"), dictionaryBytes)));
    ASSERT_NE(ResourceRegistry::FindByGuid(ResourceGuid(2)), nullptr);
    // Loading a dictionary makes it the current one, which is where textures are then looked up by
    // name.
    EXPECT_EQ(RwTexDictionaryGetCurrent(), ResourceRegistry::FindByGuid(ResourceGuid(2)));

    RwMatrix transform;
    RwMatrixSetIdentity(&transform);
    transform.pos = RwV3d{3, 4, 5};
    // The packets differ in the model they name and in whether they hide it; the transform is the
    // same in all of them.
    auto packet = [&](uint32_t model, uint32_t hidden) {
        return AttributePacketWriter("CProp")
            .InstanceId(ResourceGuid(50))
            .Section("CSystemCommands")
            .CommandGuid(RWS::CSystemCommands::kCmdAttachResource, ResourceGuid(model))
            .CommandMatrix(RWS::CSystemCommands::kCmdSetTransform, transform)
            .CommandUInt32(RWS::CSystemCommands::kCmdSetHidden, hidden)
            .Finish();
    };
    // The bytes are kept in named variables for as long as the opened packets are used, so nothing
    // depends on whether a packet copies them.
    const auto hiddenBytes = packet(1, 1), shownBytes = packet(1, 0), wrongBytes = packet(2, 0);
    AttributePacket hidden, shown, wrong;
    ASSERT_TRUE(AttributePacket::Open(hiddenBytes.data(), hiddenBytes.size(), hidden));
    ASSERT_TRUE(AttributePacket::Open(shownBytes.data(), shownBytes.size(), shown));
    ASSERT_TRUE(AttributePacket::Open(wrongBytes.data(), wrongBytes.size(), wrong));

    // Both functions must look at the kind of the resource and not just at whether the GUID is
    // found: the registry's pointer is untyped, and a dictionary cast to a clump would be read as
    // one.
    EXPECT_EQ(CreateClumpFromModel(wrong), nullptr);
    EXPECT_EQ(CreateAtomicFromModel(wrong), nullptr);

    RpClump *const copy = CreateClumpFromModel(hidden);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, ResourceRegistry::FindByGuid(ResourceGuid(1)));
    ASSERT_NE(RpClumpGetFrame(copy), nullptr);
    ApplySystemCommandsToClump(copy, hidden);
    // The 4 is the y of the position {3, 4, 5} in the packet's transform command.
    EXPECT_FLOAT_EQ(RwFrameGetMatrix(RpClumpGetFrame(copy))->pos.y, 4.0f);
    EXPECT_EQ(RpAtomicGetFlags(First(copy)) & rpATOMICRENDER, 0u);
    // Showing is tested after hiding, because a new atomic is visible anyway and would pass
    // without the command doing anything.
    ApplySystemCommandsToClump(copy, shown);
    EXPECT_NE(RpAtomicGetFlags(First(copy)) & rpATOMICRENDER, 0u);
    RpClumpDestroy(copy);

    RpAtomic *const atomic = CreateFramedAtomicFromModel(shown);
    ASSERT_NE(atomic, nullptr);
    ASSERT_NE(RpAtomicGetFrame(atomic), nullptr);
    // Destroying an atomic does not destroy its frame. The root is fetched while the atomic can
    // still lead to it, and the hierarchy is freed once nothing hangs on it.
    RwFrame *const root = RwFrameGetRoot(RpAtomicGetFrame(atomic));
    RpAtomicDestroy(atomic);
    RwFrameDestroyHierarchy(root);

    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    // The dictionary became current as it was loaded, so unloading has to undo that too.
    EXPECT_EQ(RwTexDictionaryGetCurrent(), nullptr);  // not left pointing at the freed one
}

// An entity's copy of its model clump made into the scene: a copy (not the model, with atomics of
// its own, its frame hierarchy copied with the model's transform), a new identity frame when the
// model has none, and in the shown scene's opaque world (in no world without a scene shown); the
// model stays where it was, and the copy leaves the world as it is destroyed.
TEST_F(LevelResources, AClumpCopiedIntoTheSceneIsACopyOnAFrameOfItsOwnInTheOpaqueWorld)
{
    const struct {
        const char *name;
        bool framed;  // the model has a frame (moved to x = 7) and a triangle on it
        bool shown;   // the worlds are shown as the scene
    } cases[] = {
        {"a framed model, a scene shown", true, true},
        {"a model without a frame, a scene shown", false, true},
        {"a framed model, no scene shown", true, false},
        {"a model without a frame, no scene shown", false, false},
    };
    constexpr float kTolerance = 1e-6f;
    uint32_t n = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The models of earlier cases are still loaded, so each case takes a new GUID.
        const uint32_t guid = n++;
        EXPECT_TRUE(
            Process(LevelStreamWriter().EmbeddedResource(Header("model", guid, "rwID_CLUMP"), ClumpBytes(true))));
        auto *const model = static_cast<RpClump *>(ResourceRegistry::FindByGuid(ResourceGuid(guid)));
        ASSERT_NE(model, nullptr);
        RwFrame *const modelFrame = RpClumpGetFrame(model);
        ASSERT_NE(modelFrame, nullptr);
        if (c.framed) {
            const RwV3d moved = {7, 0, 0};
            // Replacing instead of combining leaves a matrix that is a translation and nothing
            // else, so the copy's rows can be compared with the identity and a position of x = 7.
            RwFrameTranslate(modelFrame, &moved, rwCOMBINEREPLACE);
        } else {
            // The loaded clump is stripped by hand. The atomic goes first, since it hangs on the
            // frame, then the clump lets go of the frame, and only then is the frame destroyed.
            RpAtomic *const atomic = First(model);
            RpClumpRemoveAtomic(model, atomic);
            RpAtomicDestroy(atomic);
            RpClumpSetFrame(model, nullptr);
            RwFrameDestroyHierarchy(modelFrame);
        }
        // Each case sets the scene for itself, because the one before may have left it shown or
        // hidden.
        if (c.shown)
            ShowWorlds();
        else
            HideLevelScene(&shownWorlds);
        const auto bytes = PropPacket(60, guid);
        AttributePacket packet;
        ASSERT_TRUE(AttributePacket::Open(bytes.data(), bytes.size(), packet));

        RpClump *const copy = CreateClumpInSceneFromModel(packet);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, model);
        EXPECT_EQ(RpClumpGetNumAtomics(copy), c.framed ? 1 : 0);
        if (c.framed) {
            ASSERT_NE(First(copy), nullptr);
            EXPECT_NE(First(copy), First(model));
            // The copy has atomics of its own but shares their geometry with the model, which
            // keeps the device data from being made twice.
            EXPECT_EQ(RpAtomicGetGeometry(First(copy)), RpAtomicGetGeometry(First(model)));
            // In the model the atomic hangs on the clump's own frame. The copied hierarchy must
            // keep that relation, or moving the copy would leave its triangle behind.
            EXPECT_EQ(RpAtomicGetFrame(First(copy)), RpClumpGetFrame(copy));
        }
        RwFrame *const frame = RpClumpGetFrame(copy);
        ASSERT_NE(frame, nullptr);
        EXPECT_NE(frame, RpClumpGetFrame(model));
        // The copy's frame is a root, so nothing that moves the model can move the copy.
        EXPECT_EQ(RwFrameGetParent(frame), nullptr);
        const RwMatrix *const matrix = RwFrameGetMatrix(frame);
        // The rows are right, up, at and position. The packet has no transform command, so the 7
        // can only have come from the model's frame, and a frame made anew is the identity.
        const RwV3d expected[4] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {c.framed ? 7.0f : 0.0f, 0, 0}};
        const RwV3d *const rows[4] = {&matrix->right, &matrix->up, &matrix->at, &matrix->pos};
        for (int r = 0; r < 4; ++r) {
            EXPECT_NEAR(rows[r]->x, expected[r].x, kTolerance) << r;
            EXPECT_NEAR(rows[r]->y, expected[r].y, kTolerance) << r;
            EXPECT_NEAR(rows[r]->z, expected[r].z, kTolerance) << r;
        }
        EXPECT_EQ(RpClumpGetWorld(copy), c.shown ? worlds[0] : nullptr);
        EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), c.shown ? 1 : 0);
        EXPECT_EQ(RpWorldGetNumClumps(worlds[1]), 0);
        EXPECT_EQ(RpWorldGetNumClumps(worlds[2]), 0);
        EXPECT_EQ(RpClumpGetWorld(model), nullptr);

        RpClumpDestroy(copy);
        // The world is empty again before the next case, which counts from 0.
        EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), 0);
        EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(guid)), model);
    }

    // A packet whose model is no clump resource gets nothing, and the world stays empty.
    const auto none = PropPacket(61, 99);
    AttributePacket packet;
    ASSERT_TRUE(AttributePacket::Open(none.data(), none.size(), packet));
    // The last case hid the scene. It is shown again here, so that an empty world means no copy
    // was made and not that there was nowhere to put one.
    ShowWorlds();
    EXPECT_EQ(CreateClumpInSceneFromModel(packet), nullptr);
    EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), 0);
}

TEST_F(LevelResources, TextureNamesComeFromTheLastPathComponent)
{
    // Either slash ends a path component, the last one of whichever kind counting. Zero bytes
    // behind the name are dropped: the string of 12 is "bare.png" and four zeros. An extension is
    // cut to three characters, so "longer.extension" gives "longer.ext", and a name without a dot
    // is refused.
    struct Case {
        std::string path;
        bool ok;
        const char *name;
    } cases[] = {
        {"textures/wall.bmp", true, "wall.bmp"},     {"C:\\art\\floor.png", true, "floor.png"},
        {"mixed\\dir/grass.tga", true, "grass.tga"}, {std::string("bare.png\0\0\0\0", 12), true, "bare.png"},
        {"longer.extension", true, "longer.ext"},    {"no extension", false, ""},
    };
    for (const Case &c : cases) {
        std::string name;
        EXPECT_EQ(CTextureResource::TextureNameFromPath(c.path, name), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.path;
        }
    }
}

TEST_F(LevelResources, TextureResourceFindsItsTextureInTheCurrentDictionary)
{
    RwTexDictionary *const dictionary = RwTexDictionaryCreate();
    RwRaster *const raster = RwRasterCreate(4, 4, 32, rwRASTERTYPETEXTURE | rwRASTERFORMAT8888);
    RwTexture *const texture = RwTextureCreate(raster);
    // The texture is stored with its extension, as the name taken from a path keeps it.
    RwTextureSetName(texture, "wall.bmp");
    RwTexDictionaryAddTexture(dictionary, texture);
    RwTexDictionarySetCurrent(dictionary);
    const std::string path = "art\\walls/wall.bmp";
    // The data of the second resource is the single letter x, a path without an extension: it
    // yields no name, so there is nothing to look up and nothing is registered.
    EXPECT_TRUE(Process(LevelStreamWriter()
                            .EmbeddedResource(Header("wall", 1, "wbID_Texture"), {path.begin(), path.end()})
                            .EmbeddedResource(Header("none", 2, "wbID_Texture"), {'x'})));
    EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(1)), texture);
    EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(2)), nullptr);
    // The resource is the dictionary's own texture and not a copy, so it is unloaded while the
    // dictionary still exists. The dictionary then stops being the current one before it is
    // destroyed.
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    RwTexDictionarySetCurrent(nullptr);
    RwTexDictionaryDestroy(dictionary);
}

// A texture nobody has is named once a run on the debug stream, however often the level asks
// for it; a new run names it again. Where its read met a file of the data that it could not open
// (a FIFO in the image file's place), the data folder's watch named that file, and the texture
// is not named a second time.
TEST_F(LevelResources, ATextureNobodyHasIsNamedOnceARunAndAFileItsReadCouldNotOpenIsNamedInstead)
{
    engine_test::ScratchDrive drive;
    ASSERT_TRUE(drive.Mount());
    // A plain open of a FIFO for reading waits until someone opens it for writing, so the file has
    // to be recognised before that, or the test would hang here.
    ASSERT_EQ(::mkfifo((drive / "fifo.png").c_str(), 0600), 0);
    OsWatchDataFolder(drive.path());
    ASSERT_TRUE(RwImageRegisterImageFormat("png", RtPNGImageRead, nullptr));
    ASSERT_TRUE(RwImageSetPath("T:\\"));
    const auto texture = [](uint32_t n, const std::string &path) {
        return std::make_pair(Header("picture", n, "wbID_Texture"), std::vector<uint8_t>(path.begin(), path.end()));
    };
    // Two names, each asked for twice. The first two paths differ in their folders but have the
    // same last component, so they count as one texture, 'nobody.png'.
    const std::vector<std::pair<LevelResourceHeader, std::vector<uint8_t>>> level = {
        texture(1, "art\\nobody.png"),
        texture(2, "other/art/nobody.png"),
        texture(3, "art\\fifo.png"),
        texture(4, "art\\fifo.png"),
    };
    // Plays the whole level once and returns what it wrote to standard error, where the watch
    // reports. The messages about textures go to the debug stream instead and are read from there.
    // Everything is unloaded at the end, so the same GUIDs can be loaded again.
    const auto play = [&level]() {
        LevelStreamWriter writer;
        for (const auto &[header, data] : level)
            writer.EmbeddedResource(header, data);
        ::testing::internal::CaptureStderr();
        EXPECT_TRUE(Process(writer));
        const std::string told = ::testing::internal::GetCapturedStderr();
        for (uint32_t n = 1; n <= 4; ++n)
            EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr) << n;
        EXPECT_TRUE(ResourceRegistry::UnloadAll());
        return told;
    };
    const std::string fifoLine = "brontavax: cannot open the file " + (drive / "fifo.png").lexically_normal().string() +
                                 ": not a regular file (a FIFO, a device or a socket)\n";
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the first run" : "a new run");
        // Starting the system makes the handler forget which textures it has named. With the debug
        // stream cleared as well, each run is counted by itself.
        textures.OnSystemStart();
        debug.Clear();
        // The watch names a file once for as long as it watches: a new run watches anew.
        OsWatchDataFolder(drive.path());
        // Over the two levels of a run each name is asked for four times. The watch's line must
        // come in the first level and not again in the second, while the debug text is counted
        // over both together.
        for (int level = 0; level < 2; ++level) {
            const std::string told = play();
            EXPECT_EQ(testing_support::CountOccurrences(told, fifoLine), level == 0 ? 1 : 0) << told;
        }
        const std::string said = debug.Get();
        EXPECT_EQ(testing_support::CountOccurrences(said, "texture 'nobody.png': "), 1) << said;
        EXPECT_EQ(testing_support::CountOccurrences(said, "fifo.png"), 0) << said;
    }
    // The image path and the watch both point into the scratch drive, so they are let go before
    // the drive is removed at the end of the scope.
    RwImageSetPath("");
    OsWatchDataFolder({});
}

TEST_F(LevelResources, EmptyWorldGeometryStillGivesFourEmptyGroups)
{
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("world", 1, "wbID_WORLDGEOMETRY"),
                                                             EncodeWorldGeometry(WorldGeometryStream{}))));
    auto *const geometry = static_cast<WorldGeometry *>(ResourceRegistry::FindByGuid(ResourceGuid(1)));
    ASSERT_NE(geometry, nullptr);
    // A group without atomics still gets a clump, so code that walks the four groups needs no null
    // check.
    for (RpClump *clump : geometry->groups) {
        ASSERT_NE(clump, nullptr);
        EXPECT_EQ(RpClumpGetNumAtomics(clump), 0);
    }
    EXPECT_TRUE(geometry->nodes.empty());
}

// Occluders: a root with a positive child (which has a negative child) and a negative child,
// in pre-order; the root's two polygons and one more on the deepest node.
WorldGeometryStream OccludedWorld()
{
    WorldGeometryStream stream;
    stream.atomics[0] = {AtomicBytes(), AtomicBytes()};
    stream.atomics[2] = {AtomicBytes()};
    stream.atomics[3] = {AtomicBytes()};
    stream.vertices = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 5, 5, 5, 6, 5, 5, 6, 6, 5};
    // These are the polygons' vertex counts, in the order in which the nodes take them. The 4
    // takes the first four vertices for the root's positive polygon, the 3 takes the rest, from
    // {5, 5, 5} on, for its negative one, and the 0 gives the deepest node a polygon without
    // vertices.
    stream.polygons = {4, 3, 0};
    OccluderNodeRecord root;
    root.normal[2] = 1;
    root.distance = 2;
    root.positiveCount = 1;
    root.negativeCount = 1;
    root.positiveChild = root.negativeChild = true;
    OccluderNodeRecord positive;
    positive.negativeChild = true;
    OccluderNodeRecord deepest;
    deepest.positiveCount = 1;
    OccluderNodeRecord negative;
    // The child flags are all that shapes the tree. After the root comes the whole subtree of its
    // positive child, here two nodes, and only then its negative child, which therefore has index
    // 3.
    stream.nodes = {root, positive, deepest, negative};
    // One box for each of the four atomics: a centre, nine numbers of axes and three half extents.
    // The centre's x is the box's own index, so a box matched with the wrong atomic would show.
    for (int i = 0; i < 4; ++i)
        stream.boxes.push_back({float(i), 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0.5f, 0.5f});
    return stream;
}

// Kept outside the test because the hooks are plain function pointers, and a lambda that becomes
// one cannot capture.
COccluderNode *g_tree = nullptr;
size_t g_occludees = 0;

TEST_F(LevelResources, WorldGeometryFillsTheScenesWorldsAndHandsOverItsOcclusionData)
{
    // The scene has to be shown before the level is processed, since the groups are put into its
    // worlds as they load.
    ShowWorlds();
    OcclusionHooks hooks;
    hooks.setOccluderTree = [](COccluderNode *root) { g_tree = root; };
    hooks.setOccludees = [](COccludee *, size_t count) { g_occludees = count; };
    GetFrameworkServices().occlusion = hooks;
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("world", 1, "wbID_WORLDGEOMETRY"),
                                                             EncodeWorldGeometry(OccludedWorld()))))
        << debug.Get();
    auto *const geometry = static_cast<WorldGeometry *>(ResourceRegistry::FindByGuid(ResourceGuid(1)));
    ASSERT_NE(geometry, nullptr);
    EXPECT_EQ(RpClumpGetNumAtomics(geometry->groups[0]), 2);
    // The first two groups share the opaque world, the third goes to the transparent one and the
    // fourth to the additive one. The second is in its world although it has no atomics.
    EXPECT_EQ(RpClumpGetWorld(geometry->groups[0]), worlds[0]);
    EXPECT_EQ(RpClumpGetWorld(geometry->groups[1]), worlds[0]);
    EXPECT_EQ(RpClumpGetWorld(geometry->groups[2]), worlds[1]);
    EXPECT_EQ(RpClumpGetWorld(geometry->groups[3]), worlds[2]);
    // Four atomics of one triangle and three vertices each, summed over all the groups.
    EXPECT_EQ(CWorldGeometryResource::GetTriangleTotal(), 4u);
    EXPECT_EQ(CWorldGeometryResource::GetVertexTotal(), 12u);
    EXPECT_NE(RpAtomicGetGeometry(First(geometry->groups[0]))->flags & rpGEOMETRYNATIVE, 0u);

    ASSERT_EQ(geometry->nodes.size(), 4u);
    COccluderNode *const root = &geometry->nodes[0];
    // The tree handed over is the first element of the vector, and the child links point to other
    // elements of it. The vector must not grow or move once the nodes are linked.
    EXPECT_EQ(g_tree, root);
    EXPECT_EQ(root->positiveChild, &geometry->nodes[1]);
    EXPECT_EQ(root->negativeChild, &geometry->nodes[3]);
    EXPECT_EQ(geometry->nodes[1].negativeChild, &geometry->nodes[2]);
    EXPECT_EQ(geometry->nodes[1].positiveChild, nullptr);
    // The polygons are taken in stream order, the positive one before the negative one, so the
    // second starts at vertex 4 with x = 5.
    EXPECT_EQ(root->positive->vertexCount, 4u);
    EXPECT_EQ(root->negative->vertexCount, 3u);
    EXPECT_EQ(root->negative->vertices[0].x, 5.0f);
    EXPECT_EQ(geometry->nodes[2].positive->vertexCount, 0u);
    EXPECT_FLOAT_EQ(root->distance, 2.0f);
    ASSERT_EQ(g_occludees, 4u);
    EXPECT_FLOAT_EQ(geometry->occludees[3].centre.x, 3.0f);
    EXPECT_FLOAT_EQ(geometry->occludees[3].halfExtents[2], 0.5f);
    // The boxes run through the groups in order: 0 and 1 belong to the first group, 2 to the third
    // and 3 to the fourth, with the empty second group taking none.
    EXPECT_EQ(geometry->occludees[3].atomic, First(geometry->groups[3]));

    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    // Unloading calls the hooks once more, with null and with a count of 0, so the occlusion
    // system is not left with pointers into data that has been freed.
    EXPECT_EQ(g_tree, nullptr);
    EXPECT_EQ(g_occludees, 0u);
    EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), 0);
}

TEST_F(LevelResources, AnOccluderTreeWithAnEmptyRootIsDiscarded)
{
    WorldGeometryStream stream;
    // A single record at its defaults, with neither polygons nor children: the tree could hide
    // nothing. It alone is dropped, and the resource itself is still registered.
    stream.nodes = {OccluderNodeRecord{}};
    EXPECT_TRUE(Process(
        LevelStreamWriter().EmbeddedResource(Header("w", 1, "wbID_WORLDGEOMETRY"), EncodeWorldGeometry(stream))));
    auto *const geometry = static_cast<WorldGeometry *>(ResourceRegistry::FindByGuid(ResourceGuid(1)));
    ASSERT_NE(geometry, nullptr);
    EXPECT_TRUE(geometry->nodes.empty());
}

// Cut after every byte, or with counts that claim too much, a world geometry is refused whole:
// what it made is released (ASan finds anything left) and the scene's worlds stay empty.
TEST_F(LevelResources, BrokenWorldGeometryIsRefusedAndReleasesWhatItMade)
{
    ShowWorlds();
    const std::vector<uint8_t> whole = EncodeWorldGeometry(OccludedWorld());
    // The lengths tried are 1, 8, 15 and so on, all below the whole, so that the cuts fall in
    // every part of the stream without a load for each byte.
    for (size_t cut = 1; cut < whole.size(); cut += 7) {
        EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("w", 1, "wbID_WORLDGEOMETRY"),
                                                                 {whole.begin(), whole.begin() + ptrdiff_t(cut)})));
        EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(1)), nullptr) << "cut at " << cut;
        EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), 0) << "cut at " << cut;
    }
    // A node whose children run past the node count, and polygons past the vertex array.
    WorldGeometryStream orphan = OccludedWorld();
    // The last record was the root's negative child. The root's flag still announces it, so the
    // reader runs out of nodes.
    orphan.nodes.pop_back();
    WorldGeometryStream greedy = OccludedWorld();
    // The first polygon now claims 100 vertices of an array that holds 7.
    greedy.polygons[0] = 100;
    // An atomic chunk longer than the atomic it holds (its length and bytes grown by 4), and
    // bytes past the occludee boxes: counts that do not account for the bytes.
    WorldGeometryStream padded = OccludedWorld();
    std::vector<uint8_t> &atomic = padded.atomics[2][0];
    atomic.insert(atomic.end(), {0, 0, 0, 0});
    // Offset 4 of a chunk is its length word. Length and bytes grow together, so the chunk still
    // fills its place in the stream, and the surplus shows only once the atomic has been read and
    // four bytes are left over.
    GrowWord(atomic, 4, 4);
    std::vector<uint8_t> withMore = EncodeWorldGeometry(OccludedWorld());
    withMore.insert(withMore.end(), {0, 0, 0, 0});
    const struct {
        std::vector<uint8_t> bytes;
        const char *reason;
    } cases[] = {
        {EncodeWorldGeometry(orphan), "has occluder nodes whose children run past the node count"},
        {EncodeWorldGeometry(greedy), "has occluder polygons with more vertices than the vertex array"},
        {EncodeWorldGeometry(padded), "has an atomic whose counts do not account for its chunk's bytes"},
        {withMore, "holds bytes past its occludee boxes that its counts do not account for"},
    };
    for (const auto &c : cases) {
        debug.Clear();
        EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("w", 1, "wbID_WORLDGEOMETRY"), c.bytes)));
        EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(1)), nullptr) << c.reason;
        EXPECT_NE(debug.Get().find(std::string("world geometry 'w' ") + c.reason), std::string::npos) << debug.Get();
        EXPECT_EQ(RpWorldGetNumClumps(worlds[0]), 0) << c.reason;
    }
}

// With the run-time configuration's boundary flag, the edges of each material's surface that no
// other triangle of the material shares: a square of one material has four, of two six.
TEST_F(LevelResources, BoundaryEdgesOfEachMaterialsSurfaceAreCollectedWhenAskedFor)
{
    // Set before the level is processed, because the edges are collected while the geometry loads.
    CRuntimeConfiguration::Create()->SetGeometryBoundary(true);
    WorldGeometryStream stream;
    stream.atomics[1] = {AtomicBytes(Square(false))};
    stream.boxes = {std::vector<float>(15, 0.0f)};
    EXPECT_TRUE(Process(
        LevelStreamWriter().EmbeddedResource(Header("one", 1, "wbID_WORLDGEOMETRY"), EncodeWorldGeometry(stream))));
    // An edge is stored as its two end points: four edges give 8 entries here, and the six of the
    // second square give 12 below.
    EXPECT_EQ(GetGeometryBoundaryEdges().size(), 8u);
    EXPECT_TRUE(ResourceRegistry::UnloadAll());
    // Unloading takes the edges along. The second count would otherwise start from the first
    // square's 8.
    EXPECT_TRUE(GetGeometryBoundaryEdges().empty());
    stream.atomics[1] = {AtomicBytes(Square(true))};
    EXPECT_TRUE(Process(
        LevelStreamWriter().EmbeddedResource(Header("two", 2, "wbID_WORLDGEOMETRY"), EncodeWorldGeometry(stream))));
    EXPECT_EQ(GetGeometryBoundaryEdges().size(), 12u);
    DrawGeometryBoundaries();  // outside a camera update it draws nothing, and must not fail
    // The configuration is dropped, so its flag does not reach the tests that follow.
    CRuntimeConfiguration::DestroyInstance();
}

TEST_F(LevelResources, GuidTextGivesItsFieldsInTextOrder)
{
    RwsGuid guid;
    ASSERT_TRUE(ParseGuidText("{01234567-89AB-CDEF-0011-223344556677}", guid));
    uint8_t bytes[16];
    std::memcpy(bytes, guid.words, 16);  // the words are the GUID's bytes on this machine
    // The first three fields are numbers, stored low byte first: 01234567 becomes 67 45 23 01, and
    // 89AB becomes AB 89. The last eight bytes stand in memory as they do in the text.
    const uint8_t expected[16] = {0x67, 0x45, 0x23, 0x01, 0xAB, 0x89, 0xEF, 0xCD,
                                  0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    EXPECT_EQ(std::memcmp(bytes, expected, 16), 0);
    EXPECT_EQ(FormatGuidText(guid), "{01234567-89AB-CDEF-0011-223344556677}");
    // One text is too short, one has letters that are no hexadecimal digits, and one has two
    // digits too many before the closing brace.
    for (const char *bad :
         {"{0123}", "{01234567-89AB-CDEF-0011-2233445566ZZ}", "{01234567-89AB-CDEF-0011-22334455667788}"})
        EXPECT_FALSE(ParseGuidText(bad, guid)) << bad;
}

TEST_F(LevelResources, NameListsKeepTheirLastLineSkipBlankOnesAndUnloadTogether)
{
    // Blank lines come with either kind of line break, and the last line has none at all. The
    // first list thus holds two names and the second one.
    const std::string first = "{00000001-0000-0000-0000-000000000000}Crate\r\n\r\n\n"
                              "{00000002-0000-0000-0000-000000000000}Door with spaces";  // no line break
    const std::string second = "{00000003-0000-0000-0000-000000000000}Lamp\n";
    EXPECT_TRUE(
        Process(LevelStreamWriter()
                    .EmbeddedResource(Header("first", 1, "wbID_ENTITYNAMELIST"), {first.begin(), first.end()})
                    .EmbeddedResource(Header("second", 2, "wbID_ENTITYNAMELIST"), {second.begin(), second.end()})));
    // The registry holds marker values for these lists and not pointers, so they must not be
    // dereferenced. The names of all lists lie in one table, and the marker says only whether a
    // list was the first or a later one.
    EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(1)), reinterpret_cast<void *>(kFirstEntityNameList));
    EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(2)), reinterpret_cast<void *>(kLaterEntityNameList));
    ASSERT_EQ(CEntityNameListResource::GetRecordCount(), 3u);
    const EntityNameRecord *const door = EntityRegistry::FindEntityName(RwsGuid{{2, 0, 0, 0}});
    ASSERT_NE(door, nullptr);
    EXPECT_STREQ(door->name, "Door with spaces");
    // The record remembers which list it came from: 1 for a name of the first list, 0 for one of a
    // later list.
    EXPECT_EQ(door->firstList, 1u);
    EXPECT_EQ(EntityRegistry::FindEntityName(RwsGuid{{3, 0, 0, 0}})->firstList, 0u);

    // The list unloaded is the later one, yet the first list's names go too, because the table is
    // emptied as a whole.
    ResourceRegistry::Unload(ResourceRegistry::FindByGuid(ResourceGuid(2)));
    EXPECT_EQ(CEntityNameListResource::GetRecordCount(), 0u);  // both lists' names are gone
    EXPECT_EQ(EntityRegistry::FindEntityName(RwsGuid{{1, 0, 0, 0}}), nullptr);
}

// A list with one line that is not a GUID in registry form followed by a name that fits a record
// is damaged: it is refused whole (a level that holds it is not entered), adds no name, and the
// names of the lists loaded before it stay.
TEST_F(LevelResources, ANameListWithADamagedLineIsRefusedWholeAndAddsNoName)
{
    const std::string good = "{00000001-0000-0000-0000-000000000000}Crate\n";
    ASSERT_TRUE(
        Process(LevelStreamWriter().EmbeddedResource(Header("good", 1, "wbID_ENTITYNAMELIST"), {good.begin(), good.end()})));
    const std::string guid = "{6C0DE001-0000-4000-8000-0000000E00C8}";
    // The first damage writes 16 letters over the start of the GUID and leaves its length as it
    // was, as does the moved hyphen, so checking the length is not enough. 128 bytes is one more
    // than a name may have.
    const struct {
        const char *what;
        std::string line;
        const char *reason;
    } cases[] = {
        {"16 bytes over the GUID", std::string(16, 'X') + guid.substr(16) + "SaveGameData",
         "line 2 does not start with a GUID"},
        {"a line shorter than a GUID", "{6C0DE001-0000}", "line 2 does not start with a GUID"},
        {"a GUID without its braces", guid.substr(1, 36) + "SaveGameData", "line 2 does not start with a GUID"},
        {"a hyphen moved", "{6C0DE00-10000-4000-8000-0000000E00C8}SaveGameData", "line 2 does not start with a GUID"},
        {"a name of 128 bytes", guid + std::string(128, 'n'),
         "line 2 holds a name of 128 bytes, longer than the 127 a name may have"},
    };
    uint32_t n = 2;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        const std::string list = guid + "LoadingScreen\r\n" + c.line + "\r\n" + guid + "Loading\r\n";
        Process(LevelStreamWriter().EmbeddedResource(Header("damaged", n, "wbID_ENTITYNAMELIST"),
                                                      {list.begin(), list.end()}));
        EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr);
        EXPECT_NE(debug.Get().find("entity-name list 'damaged': " + std::string(c.reason) + "; the list is refused"),
                  std::string::npos)
            << debug.Get();
        // Still the one name of the list loaded first: the refused list has neither added to the
        // table nor emptied it.
        EXPECT_EQ(CEntityNameListResource::GetRecordCount(), 1u);
        EXPECT_STREQ(EntityRegistry::FindEntityName(RwsGuid{{1, 0, 0, 0}})->name, "Crate");
        ++n;
    }
    // A name of 127 bytes fits its record.
    const std::string longest = guid + std::string(127, 'n');
    EXPECT_TRUE(Process(
        LevelStreamWriter().EmbeddedResource(Header("longest", n, "wbID_ENTITYNAMELIST"), {longest.begin(), longest.end()})));
    EXPECT_NE(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr);
    // "Crate" and the longest name; none of the refused lists has left a trace.
    EXPECT_EQ(CEntityNameListResource::GetRecordCount(), 2u);
}

// An engine resource is one chunk that fills its data and that its reader reads to the end: a
// chunk followed by more data, a chunk longer than the data, or a chunk whose counts leave some
// of its body unread (its length and its bytes grown alike) is damage, and nothing of it is kept.
TEST_F(LevelResources, AnEngineResourceWhoseChunkDisagreesWithItsDataIsRefused)
{
    const std::vector<uint8_t> clump = ClumpBytes(true);
    std::vector<uint8_t> followed = clump, longer = clump, padded = clump;
    followed.insert(followed.end(), {0, 0, 0, 0});
    // Only the length word grows here, so the chunk claims four bytes that the data does not have.
    GrowWord(longer, 4, 4);
    padded.insert(padded.end(), {0, 0, 0, 0});
    GrowWord(padded, 4, 4);
    // The first 12 bytes are the chunk's header: type, length and library stamp. The length word
    // counts what follows them, and the messages quote sizes counted the same way.
    const uint32_t length = uint32_t(clump.size() - 12);
    // The first two cases are caught by comparing the chunk's length with the size of the data. In
    // the third both have grown by 4 and agree, so the fault can be seen only in how far the
    // reader got.
    const struct {
        const char *what;
        const std::vector<uint8_t> &bytes;
        std::string reason;
    } cases[] = {
        {"more data after the chunk", followed,
         "its chunk of " + std::to_string(length) + " bytes does not fill its data of " + std::to_string(length + 4)},
        {"a chunk longer than the data", longer,
         "its chunk of " + std::to_string(length + 4) + " bytes does not fill its data of " + std::to_string(length)},
        {"bytes at the chunk's end that its counts leave unread", padded,
         "its counts account for " + std::to_string(length) + " of its chunk's " + std::to_string(length + 4) +
             " bytes"},
    };
    uint32_t n = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        debug.Clear();
        Process(LevelStreamWriter().EmbeddedResource(Header("crate", n, "rwID_CLUMP"), c.bytes));
        EXPECT_EQ(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr);
        EXPECT_NE(debug.Get().find("engine resource 'crate' (rwID_CLUMP): " + c.reason), std::string::npos)
            << debug.Get();
        ++n;
    }
    EXPECT_EQ(ResourceRegistry::Count(), 0u);
    // The same clump without the changes still loads, so the refusals above are due to the changes
    // and not to the clump.
    EXPECT_TRUE(Process(LevelStreamWriter().EmbeddedResource(Header("crate", n, "rwID_CLUMP"), clump)));
    EXPECT_NE(ResourceRegistry::FindByGuid(ResourceGuid(n)), nullptr);
}

}  // namespace
}  // namespace framework_test
