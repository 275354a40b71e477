// Arbitrary bytes as a DDS file on the Direct3D 9 driver over the software device (a
// device with DXT formats and one without, by the first byte). A raster that is read must
// lock at every level and face, and its levels must hold what the level needs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/dds.h"
#include "engine/d3d9/nativetex.h"
#include "tests/support/d3d9_engine.h"

namespace {

void CheckRaster(RwRaster *raster)
{
    const RwInt32 faces = RwD3D9RasterIsCubeRaster(raster) ? 6 : 1;
    const RwInt32 levels = RwRasterGetNumLevels(raster);
    for (RwInt32 face = 0; face < faces; ++face) {
        RwD3D9RasterSetCubeFace(raster, face);
        for (RwInt32 level = 0; level < levels; ++level) {
            const RwUInt8 *const pixels = RwRasterLock(raster, static_cast<RwUInt8>(level), rwRASTERLOCKREAD);
            if (!pixels) {
                __builtin_trap();
            }
            const RwUInt32 bytes = rwD3D9LockedLevelBytes(raster);
            volatile RwUInt8 last = bytes ? pixels[bytes - 1] : 0;
            (void)last;
            RwRasterUnlock(raster);
        }
    }
    RwD3D9RasterSetCubeFace(raster, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) {
        return 0;
    }
    static std::unique_ptr<engine_test::D3D9Engine> driver;
    static int profile = -1;
    const int wanted = data[0] & 1;
    if (wanted != profile) {
        driver.reset();
        const gfx::ProfileKind kind = wanted ? gfx::ProfileKind::Minimal : gfx::ProfileKind::Full;
        driver = std::make_unique<engine_test::D3D9Engine>(kind);
        profile = wanted;
    }
    std::vector<RwUInt8> bytes(data + 1, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    RwRaster *const raster = RwD3D9DDSRasterStreamRead(stream);
    RwStreamClose(stream, nullptr);
    if (raster) {
        CheckRaster(raster);
        RwRasterDestroy(raster);
    }
    RwError error;
    RwErrorGet(&error);
    return 0;
}
