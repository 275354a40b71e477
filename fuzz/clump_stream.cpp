// Arbitrary bytes as a sequence of chunks: clumps, lone atomics, geometries, material lists,
// materials and lights go to their readers, anything else is skipped. Whatever is read must write
// back to its stated size, read back, and write the same bytes again; a clump is also cloned and
// its atomics' world spheres computed, a geometry rebuilt as strips and sorted by material.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world_attach.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

bool Attach() { return RpWorldPluginAttach() != 0; }

// Reads the written chunk back with read(stream) (which must succeed) and writes the copy: after
// the given number of trips the same bytes must come out. (A clump read back lists its atomics,
// lights and cameras in reverse order, so it comes back to its bytes after two trips.)
template <typename T, typename Read, typename Size, typename Write, typename Destroy>
void RoundTrip(T *object, Read read, Size size, Write write, Destroy destroy, int trips = 1)
{
    const auto first =
        fuzz_support::WrittenChunk(size(object), [&](RwStream *s) { return write(object, s) != nullptr; });
    if (first.empty()) {
        return;
    }
    std::vector<RwUInt8> latest = first;
    for (int trip = 0; trip < trips; ++trip) {
        std::vector<RwUInt8> body(latest.begin() + rwCHUNKHEADERSIZE, latest.end());
        RwMemory memory = {body.data(), static_cast<RwUInt32>(body.size())};
        RwStream *const reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        if (!reader) {
            return;
        }
        T *const again = read(reader);
        RwStreamClose(reader, nullptr);
        if (!again) {
            __builtin_trap();  // what the writer wrote, the reader must take
        }
        latest = fuzz_support::WrittenChunk(size(again), [&](RwStream *s) { return write(again, s) != nullptr; });
        destroy(again);
        if (latest.empty()) {
            __builtin_trap();
        }
    }
    if (latest != first) {
        __builtin_trap();
    }
}

RpAtomic *WorldSphere(RpAtomic *atomic, void *)
{
    const RwSphere *const sphere = RpAtomicGetWorldBoundingSphere(atomic);
    if (!sphere) {
        __builtin_trap();
    }
    return atomic;
}

void Exercise(RpClump *clump)
{
    RoundTrip(clump, RpClumpStreamRead, RpClumpStreamGetSize, RpClumpStreamWrite, RpClumpDestroy, 2);
    RpClumpForAllAtomics(clump, WorldSphere, nullptr);
    if (RpClump *const copy = RpClumpClone(clump)) {
        RpClumpDestroy(copy);
    }
}

void Exercise(RpGeometry *geometry)
{
    RoundTrip(geometry, RpGeometryStreamRead, RpGeometryStreamGetSize, RpGeometryStreamWrite, RpGeometryDestroy);
    RwBool sorted = 0;
    RpGeometryIsCorrectlySorted(geometry, &sorted);
    if (RpGeometry *const copy = RpGeometrySortByMaterial(geometry, nullptr)) {
        RpGeometryDestroy(copy);
    }
    RpGeometryLock(geometry, rpGEOMETRYLOCKPOLYGONS);
    geometry->flags ^= rpGEOMETRYTRISTRIP;
    RpGeometryUnlock(geometry);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(1 << 20, Attach);
    if (!engine.ok) {
        __builtin_trap();
    }
    fuzz_support::ReadChunks(data, size, [&](RwStream *stream, const RwChunkHeaderInfo &header) {
        switch (header.type) {
        case rwID_CLUMP:
            if (RpClump *const clump = RpClumpStreamRead(stream)) {
                Exercise(clump);
                RpClumpDestroy(clump);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        case rwID_ATOMIC:
            if (RpAtomic *const atomic = RpAtomicStreamRead(stream)) {
                RoundTrip(atomic, RpAtomicStreamRead, RpAtomicStreamGetSize, RpAtomicStreamWrite, RpAtomicDestroy);
                RpAtomicDestroy(atomic);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        case rwID_GEOMETRY:
            if (RpGeometry *const geometry = RpGeometryStreamRead(stream)) {
                Exercise(geometry);
                RpGeometryDestroy(geometry);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        case rwID_MATLIST: {
            RpMaterialList list;
            if (RpMaterialListStreamRead(stream, &list)) {
                RoundTrip(
                    &list,
                    [](RwStream *s) -> RpMaterialList * {
                        auto *const copy = new RpMaterialList;
                        if (!RpMaterialListStreamRead(s, copy)) {
                            delete copy;
                            return nullptr;
                        }
                        return copy;
                    },
                    RpMaterialListStreamGetSize, RpMaterialListStreamWrite,
                    [](RpMaterialList *copy) {
                        RpMaterialListDeinitialize(copy);
                        delete copy;
                    });
                RpMaterialListDeinitialize(&list);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        }
        case rwID_MATERIAL:
            if (RpMaterial *const material = RpMaterialStreamRead(stream)) {
                RoundTrip(material, RpMaterialStreamRead, RpMaterialStreamGetSize, RpMaterialStreamWrite,
                          RpMaterialDestroy);
                RpMaterialDestroy(material);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        case rwID_LIGHT:
            if (RpLight *const light = RpLightStreamRead(stream)) {
                RoundTrip(light, RpLightStreamRead, RpLightStreamGetSize, RpLightStreamWrite, RpLightDestroy);
                RpLightDestroy(light);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        default:
            return fuzz_support::ChunkRead::Skipped;
        }
    });
    return 0;
}
