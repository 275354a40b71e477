// The engine's records of fixed size come from free lists; records holding pointers need their
// entries aligned for those pointers on this 64-bit build. Under the game's own engine start-up
// (every plug-in attached), each kind of record is made several times over and found on the free
// list that holds it: the list's alignment and entry size, and every record's address, suit the
// record.
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/matfx.h"
#include "engine/world/skin.h"
#include "framework/diagnostics/free_list_statistics.h"
#include "tests/framework/headless_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

}  // namespace
