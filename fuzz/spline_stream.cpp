// Arbitrary bytes as spline chunks (0x0C): each spline read is evaluated along both paths at
// parameters inside, at and beyond its ends, its frames found, cloned, and written, read back
// and written to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "fuzz/support/anim_plugins.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

void Exercise(RpSpline *spline)
{
    const RwReal params[] = {0.0f, 0.3f, 0.5f, 0.999999f, 1.0f, 1.25f, -0.75f, 7.5f, 1.0e30f};
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    for (const RwInt32 path : {rpSPLINEPATHSMOOTH, rpSPLINEPATHNICEENDS}) {
        for (const RwReal where : params) {
            RwV3d position;
            RwV3d tangent;
            RwMatrix matrix;
            RpSplineFindPosition(spline, path, where, &position, &tangent);
            RpSplineFindMatrix(spline, path, where, &up, &matrix);
            RpSplineFindMatrix(spline, path, where, nullptr, &matrix);
        }
    }
    if (RpSpline *const clone = RpSplineClone(spline)) {
        RpSplineDestroy(clone);
    }
    auto write = [](const RpSpline *s) {
        return fuzz_support::WrittenBytes([s](RwStream *out) { return RpSplineStreamWrite(s, out) != nullptr; });
    };
    std::vector<RwUInt8> first = write(spline);
    if (first.empty()) {
        return;
    }
    if (first.size() != RpSplineStreamGetSize(spline) + 12) {
        __builtin_trap();
    }
    RwMemory memory;
    RwStream *const reader = fuzz_support::OpenBody(first, &memory);
    RpSpline *const again = RpSplineStreamRead(reader);
    RwStreamClose(reader, nullptr);
    if (!again) {
        __builtin_trap();
    }
    if (write(again) != first) {
        __builtin_trap();
    }
    RpSplineDestroy(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(1 << 20, fuzz_support::AttachAnimationPlugins);
    if (!engine.ok) {
        __builtin_trap();
    }
    fuzz_support::ReadChunks(data, size, [](RwStream *stream, const RwChunkHeaderInfo &header) {
        if (header.type != rwID_SPLINE) {
            return fuzz_support::ChunkRead::Skipped;
        }
        RpSpline *const spline = RpSplineStreamRead(stream);
        if (!spline) {
            return fuzz_support::ChunkRead::Refused;
        }
        Exercise(spline);
        RpSplineDestroy(spline);
        return fuzz_support::ChunkRead::Taken;
    });
    return 0;
}
