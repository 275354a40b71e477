// Arbitrary bytes as a sequence of chunks: worlds (0x0B), clumps (0x10) and geometries (0x0F)
// go to their readers on the Direct3D 9 driver over the software device, so that native
// geometries and native world sectors build their instances from the native-data entries.
// Whatever is read is written back to its stated size and read again, and drawn once through a
// small camera: worlds through the world renderer, clumps as atomics. Anything else is skipped.
// Seeds: the demo content that content-build writes (demo.bsp, crate.dff), and the crate
// instanced (RpAtomicInstance) and written again, holding native instance data.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/memory.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/world.h"
#include "engine/world/world_attach.h"
#include "engine/world/world_objects.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/d3d9_engine.h"

namespace {

struct Engine {
    engine_test::D3D9Engine driver{gfx::ProfileKind::Full,
                                   {48, 36, 1 << 20, [] { return RpWorldPluginAttach() != 0; }}};
    RwCamera *camera = nullptr;

    Engine()
    {
        camera = RwCameraCreate();
        RwCameraSetFrame(camera, RwFrameCreate());
        RwCameraSetRaster(camera, RwRasterCreate(48, 36, 0, rwRASTERTYPECAMERA));
        RwCameraSetZRaster(camera, RwRasterCreate(48, 36, 0, rwRASTERTYPEZBUFFER));
        RwCameraSetFarClipPlane(camera, 1000.0f);
        RwMatrix *const m = RwFrameGetMatrix(RwCameraGetFrame(camera));
        m->pos = RwV3d{0.0f, 2.0f, -20.0f};
        RwMatrixUpdate(m);
    }
};

Engine &TheEngine()
{
    // Kept for the whole run (never stopped: inputs run until the process ends).
    static Engine &engine = *new Engine;
    return engine;
}

void Draw(RpWorld *world, RpClump *clump)
{
    RwCamera *const camera = TheEngine().camera;
    RpWorldAddCamera(world, camera);
    RwRGBA black = {0, 0, 0, 255};
    RwCameraClear(camera, &black, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    if (RwCameraBeginUpdate(camera)) {
        RpWorldRender(world);
        if (clump) {
            RpClumpRender(clump);
        }
        RwCameraEndUpdate(camera);
    }
    RpWorldRemoveCamera(world, camera);
}

template <typename T, typename Read, typename Size, typename Write, typename Destroy>
void RoundTrip(T *object, Read read, Size size, Write write, Destroy destroy)
{
    fuzz_support::WriteAndReadBack(
        size(object), [&](RwStream *s) { return write(object, s) != nullptr; },
        [&](RwStream *s) {
            T *const again = read(s);
            if (!again) {
                __builtin_trap();  // what the writer wrote, the reader must take
            }
            destroy(again);
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TheEngine();
    RwBBox box = {{50, 50, 50}, {-50, -50, -50}};
    RpWorld *const scratch = RpWorldCreate(&box);
    fuzz_support::ReadChunks(data, size, [&](RwStream *stream, const RwChunkHeaderInfo &header) {
        switch (header.type) {
        case rwID_WORLD:
            if (RpWorld *const world = RpWorldStreamRead(stream)) {
                RoundTrip(world, RpWorldStreamRead, RpWorldStreamGetSize, RpWorldStreamWrite, RpWorldDestroy);
                Draw(world, nullptr);
                RpWorldDestroy(world);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        case rwID_CLUMP:
            if (RpClump *const clump = RpClumpStreamRead(stream)) {
                RoundTrip(clump, RpClumpStreamRead, RpClumpStreamGetSize, RpClumpStreamWrite, RpClumpDestroy);
                Draw(scratch, clump);
                RpClumpDestroy(clump);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        case rwID_GEOMETRY:
            if (RpGeometry *const geometry = RpGeometryStreamRead(stream)) {
                RoundTrip(geometry, RpGeometryStreamRead, RpGeometryStreamGetSize, RpGeometryStreamWrite,
                          RpGeometryDestroy);
                RpAtomic *const atomic = RpAtomicCreate();
                RpAtomicSetGeometry(atomic, geometry, 0);
                RpGeometryDestroy(geometry);
                Draw(scratch, nullptr);
                RwCamera *const camera = TheEngine().camera;
                if (RwCameraBeginUpdate(camera)) {
                    RpAtomicRender(atomic);
                    RwCameraEndUpdate(camera);
                }
                RpAtomicDestroy(atomic);
                return fuzz_support::ChunkRead::Taken;
            }
            return fuzz_support::ChunkRead::Refused;
        default:
            return fuzz_support::ChunkRead::Skipped;
        }
    });
    RpWorldDestroy(scratch);
    return 0;
}
