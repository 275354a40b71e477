// The engine's records of fixed size come from free lists; records holding pointers need their
// entries aligned for those pointers on this 64-bit build. Under the game's own engine start-up
// (every plug-in attached), each kind of record is made several times over and found on the free
// list that holds it: the list's alignment and entry size, and every record's address, suit the
// record. Records the engine makes for itself inside a call (vertex buffer bookkeeping, ties of
// objects to world sectors, palette tree nodes) are found as the entries the call took.
#include "engine/core/camera.h"
#include "engine/core/palette_quantise.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/hanim.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/matfx.h"
#include "engine/world/mesh.h"
#include "engine/world/skin.h"
#include "engine/world/world.h"
#include "engine/world/world_device.h"
#include "engine/world/world_objects.h"
#include "framework/diagnostics/free_list_statistics.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The engine free list one of whose entries in use is the record; null when none is.
RwFreeList *FreeListHolding(const void *record)
{
    struct Search {
        const void *record;
        RwFreeList *found;
    } search = {record, nullptr};
    ForAllFreeLists(
        [](RwFreeList *freeList, int, void *data) {
            auto *const s = static_cast<Search *>(data);
            if (s->found)
                return;
            struct Match {
                const void *record;
                bool found;
            } match = {s->record, false};
            RwFreeListForAllUsed(
                freeList,
                [](void *entry, void *d) {
                    auto *const m = static_cast<Match *>(d);
                    m->found = m->found || entry == m->record;
                },
                &match);
            if (match.found)
                s->found = freeList;
        },
        &search);
    return search.found;
}

bool AlignedFor(const void *record, size_t alignment) { return reinterpret_cast<uintptr_t>(record) % alignment == 0; }

// A kind of record: its alignment, how one is made and undone, and whether it stands on the
// engine's list of free lists (the free list of free-list records does not).
struct RecordKind {
    const char *name;
    size_t alignment;
    std::function<void *()> make;
    std::function<void(void *)> destroy;
    bool listed = true;
};

template <class T, class Make, class Destroy>
RecordKind Kind(const char *name, Make make, Destroy destroy, bool listed = true)
{
    return RecordKind{name, alignof(T), [make]() -> void * { return make(); },
                      [destroy](void *record) { destroy(static_cast<T *>(record)); }, listed};
}

// More than a block of the free list of free-list records (16 entries), more than a block of the
// camera list (4): records in a block after the first are aligned too.
constexpr int kRecordsOfAKind = 20;

TEST(FreeListAlignment, EveryRecordFreeListHandsOutEntriesAlignedForItsRecord)
{
    const framework_test::GameEngine engine(64, 48);
    ASSERT_TRUE(engine.Started());

    static RwUInt8 area[4] = {};
    const RecordKind kinds[] = {
        Kind<RwFreeList>(
            "free list", [] { return RwFreeListCreate(8, 4, 8, 0); }, RwFreeListDestroy, false),
        Kind<RwStream>(
            "stream",
            [] {
                RwMemory memory = {area, 0};
                return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
            },
            [](RwStream *stream) { RwStreamClose(stream, nullptr); }),
        Kind<RwFrame>("frame", RwFrameCreate, RwFrameDestroy),
        Kind<RwCamera>("camera", RwCameraCreate, RwCameraDestroy),
        Kind<RwRaster>(
            "raster", [] { return RwRasterCreate(8, 8, 32, rwRASTERTYPETEXTURE); }, RwRasterDestroy),
        Kind<RwTexture>(
            "texture",
            [] {
                RwRaster *const raster = RwRasterCreate(8, 8, 32, rwRASTERTYPETEXTURE);
                RwTexture *const texture = raster ? RwTextureCreate(raster) : nullptr;
                if (raster && !texture)
                    RwRasterDestroy(raster);
                return texture;
            },
            RwTextureDestroy),
        Kind<RwTexDictionary>("texture dictionary", RwTexDictionaryCreate, RwTexDictionaryDestroy),
        Kind<RwImage>(
            "image", [] { return RwImageCreate(4, 4, 32); }, RwImageDestroy),
        Kind<RwMatrix>("matrix", RwMatrixCreate, RwMatrixDestroy),
        Kind<RxPipeline>("pipeline", RxPipelineCreate, RxPipelineDestroy),
        Kind<RpAtomic>("atomic", RpAtomicCreate, RpAtomicDestroy),
        Kind<RpClump>("clump", RpClumpCreate, RpClumpDestroy),
        Kind<RpMaterial>("material", RpMaterialCreate, RpMaterialDestroy),
        Kind<RpLight>(
            "light", [] { return RpLightCreate(rpLIGHTPOINT); }, RpLightDestroy),
        Kind<RpSkin>(
            "skin", [] { return RpSkinCreate(1, 1, nullptr, nullptr, nullptr); }, RpSkinDestroy),
        Kind<RpHAnimHierarchy>(
            "animation hierarchy", [] { return RpHAnimHierarchyCreate(1, nullptr, nullptr, 0, 36); },
            RpHAnimHierarchyDestroy),
        Kind<Rt2dPath>("2-D path", Rt2dPathCreate, Rt2dPathDestroy),
        Kind<Rt2dObject>("2-D object", Rt2dSceneCreate, Rt2dSceneDestroy),
        Kind<RpBuildMesh>(
            "build mesh", [] { return RpBuildMeshCreate(4); }, RpBuildMeshDestroy),
    };
    for (const RecordKind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::vector<void *> records;
        for (int i = 0; i < kRecordsOfAKind; ++i) {
            void *const record = kind.make();
            ASSERT_NE(record, nullptr);
            records.push_back(record);
        }
        for (void *const record : records)
            EXPECT_TRUE(AlignedFor(record, kind.alignment)) << record;
        if (kind.listed) {
            const RwFreeList *const freeList = FreeListHolding(records.front());
            ASSERT_NE(freeList, nullptr);
            EXPECT_EQ(freeList->alignment % kind.alignment, 0u);
            EXPECT_EQ(freeList->entrySize % kind.alignment, 0u);
        }
        for (void *const record : records)
            kind.destroy(record);
    }

    // The material effects' record of a material, and the registries' entries of the plug-ins
    // the start-up attached.
    RpMaterial *const material = RpMaterialCreate();
    ASSERT_NE(material, nullptr);
    ASSERT_NE(RpMaterialEffectsSetEffects(material, rpMATFXEFFECTENVMAP), nullptr);
    const RpMaterialEffectsData *const effects = RpMaterialEffectsGetData(material);
    ASSERT_NE(effects, nullptr);
    EXPECT_TRUE(AlignedFor(effects, alignof(RpMaterialEffectsData)));
    const RwFreeList *const effectsList = FreeListHolding(effects);
    ASSERT_NE(effectsList, nullptr);
    EXPECT_EQ(effectsList->alignment % alignof(RpMaterialEffectsData), 0u);
    RpMaterialDestroy(material);

    for (const RwPluginRegistry *registry : {static_cast<const RwPluginRegistry *>(rwFrameRegistry()),
                                             static_cast<const RwPluginRegistry *>(rpAtomicRegistry())}) {
        ASSERT_NE(registry->firstRegEntry, nullptr);
        const RwFreeList *const entries = FreeListHolding(registry->firstRegEntry);
        ASSERT_NE(entries, nullptr);
        EXPECT_EQ(entries->alignment % alignof(RwPluginRegEntry), 0u);
        for (const RwPluginRegEntry *entry = registry->firstRegEntry; entry; entry = entry->nextRegEntry) {
            EXPECT_TRUE(AlignedFor(entry, alignof(RwPluginRegEntry)));
            // Plug-in data in the records starts where pointers may stand.
            EXPECT_EQ(entry->offset % int(alignof(void *)), 0) << std::hex << entry->pluginID;
        }
    }
}

// The entries in use of each of the engine's free lists.
using EntriesInUse = std::map<const RwFreeList *, std::set<const void *>>;

EntriesInUse TakeEntriesInUse()
{
    EntriesInUse inUse;
    ForAllFreeLists(
        [](RwFreeList *freeList, int, void *data) {
            std::set<const void *> &entries = (*static_cast<EntriesInUse *>(data))[freeList];
            RwFreeListForAllUsed(
                freeList, [](void *entry, void *d) { static_cast<std::set<const void *> *>(d)->insert(entry); },
                &entries);
        },
        &inUse);
    return inUse;
}

// The entries the call took from the engine's free lists and still holds, list by list.
EntriesInUse EntriesTakenBy(const std::function<void()> &call)
{
    const EntriesInUse before = TakeEntriesInUse();
    call();
    EntriesInUse taken = TakeEntriesInUse();
    for (auto it = taken.begin(); it != taken.end();) {
        if (const auto old = before.find(it->first); old != before.end())
            for (const void *entry : old->second)
                it->second.erase(entry);
        it = it->second.empty() ? taken.erase(it) : std::next(it);
    }
    return taken;
}

// Records the engine makes for its own bookkeeping inside a call: each holds pointers, and so
// does every other record the calls below take.
TEST(FreeListAlignment, RecordsTheEngineMakesInsideItsCallsAreAlignedForTheirPointers)
{
    const framework_test::GameEngine engine(64, 48);
    ASSERT_TRUE(engine.Started());

    // What the calls work on, made before them.
    RwBBox box = {{100, 100, 100}, {-100, -100, -100}};
    RpWorld *const world = RpWorldCreate(&box);
    ASSERT_NE(world, nullptr);
    RpGeometry *const geometry = RpGeometryCreate(3, 1, rpGEOMETRYPOSITIONS);
    ASSERT_NE(geometry, nullptr);
    RpAtomic *const atomic = RpAtomicCreate();
    RwFrame *const atomicFrame = RwFrameCreate();
    ASSERT_TRUE(atomic && atomicFrame);
    RpAtomicSetFrame(atomic, atomicFrame);
    RpAtomicSetGeometry(atomic, geometry, 0);
    RpLight *const light = RpLightCreate(rpLIGHTPOINT);
    RwFrame *const lightFrame = RwFrameCreate();
    ASSERT_TRUE(light && lightFrame);
    RpLightSetFrame(light, lightFrame);
    RpLightSetRadius(light, 5.0f);
    RwFrameSyncDirty();
    RwImage *const image = RwImageCreate(4, 4, 32);
    ASSERT_NE(image, nullptr);
    RwImageAllocatePixels(image);
    for (RwInt32 y = 0; y < 4; ++y)
        for (RwInt32 x = 0; x < 4; ++x)
            reinterpret_cast<RwRGBA *>(image->cpPixels + y * image->stride)[x] = {
                RwUInt8(60 * x), RwUInt8(60 * y), RwUInt8(15 * (x + y)), 255};
    static RwPaletteQuantizer quantizer;

    gfx::VertexBuffer *vertexBuffer = nullptr;
    RwUInt32 vertexOffset = 0;
    constexpr RwUInt32 kStride = 52, kVertexBytes = 52 * 40;
    gfx::VertexBuffer *dynamic[3] = {};
    constexpr RwUInt32 kDynamicBytes = 12340;
    RwRaster *zBuffer = nullptr;
    const struct {
        const char *what;
        size_t lists;  // free lists the call takes entries from, at least
        std::function<void()> call, undo;
    } cases[] = {
        {"vertex buffer of a stride not used before: its stride, buffer and free-range records", 3,
         [&] { RwD3D9CreateVertexBuffer(kStride, kVertexBytes, &vertexBuffer, &vertexOffset); },
         [&] { RwD3D9DestroyVertexBuffer(kStride, kVertexBytes, vertexBuffer, vertexOffset); }},
        {"dynamic vertex buffers: their records", 1,
         [&] {
             for (gfx::VertexBuffer *&buffer : dynamic)
                 RwD3D9DynamicVertexBufferCreate(kDynamicBytes, &buffer);
         },
         [&] {
             for (gfx::VertexBuffer *buffer : dynamic)
                 RwD3D9DynamicVertexBufferDestroy(buffer);
         }},
        {"depth raster: the raster and its node on the video-memory list", 2,
         [&] { zBuffer = RwRasterCreate(32, 32, 0, rwRASTERTYPEZBUFFER); }, [&] { RwRasterDestroy(zBuffer); }},
        {"atomic put into the world: its ties to sectors", 1,
         [&] {
             RpWorldAddAtomic(world, atomic);
             RwFrameSyncDirty();
         },
         [&] { RpWorldRemoveAtomic(world, atomic); }},
        {"light put into the world: its ties to sectors", 1,
         [&] {
             RpWorldAddLight(world, light);
             RwFrameSyncDirty();
         },
         [&] { RpWorldRemoveLight(world, light); }},
        {"geometry to instance again after a device reset: its node", 1, [&] { RpD3D9ReinstanceListAdd(geometry); },
         [&] { RpD3D9ReinstanceListRemove(geometry); }},
        {"palette quantiser fed an image: its tree nodes", 1,
         [&] {
             RwPaletteQuantizeInit(&quantizer);
             RwPaletteQuantizeAddImage(&quantizer, image, 1.0f);
         },
         [&] { RwPaletteQuantizeTerm(&quantizer); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const EntriesInUse taken = EntriesTakenBy(c.call);
        EXPECT_GE(taken.size(), c.lists);
        for (const auto &[freeList, entries] : taken) {
            EXPECT_EQ(freeList->alignment % alignof(void *), 0u) << "entries of " << freeList->entrySize << " bytes";
            EXPECT_EQ(freeList->entrySize % alignof(void *), 0u);
            for (const void *entry : entries)
                EXPECT_TRUE(AlignedFor(entry, alignof(void *))) << entry;
        }
        c.undo();
    }

    RwImageDestroy(image);
    RpLightDestroy(light);
    RwFrameDestroy(lightFrame);
    RpAtomicDestroy(atomic);
    RwFrameDestroy(atomicFrame);
    RpGeometryDestroy(geometry);
    RpWorldDestroy(world);
}

}  // namespace
