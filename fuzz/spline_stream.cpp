// Arbitrary bytes as spline chunks (0x0C): each spline read is evaluated along both paths at
// parameters inside, at and beyond its ends, NaN, the infinities, the largest floats and each of
// its own coordinates (any float the input holds), its frames found, cloned, and written, read
// back and written to the same bytes. A spline whose coordinates are all modest must give finite
// positions, tangents and frames at every one of those parameters.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "fuzz/support/anim_plugins.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

bool Finite(const RwV3d &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Points this close to the origin leave every sum and square of the evaluation far inside the
// float range.
constexpr RwReal kModest = 1.0e12f;

void Exercise(RpSpline *spline)
{
    constexpr RwReal inf = std::numeric_limits<RwReal>::infinity();
    constexpr RwReal largest = std::numeric_limits<RwReal>::max();
    std::vector<RwReal> params = {0.0f,
                                  0.3f,
                                  0.5f,
                                  0.999999f,
                                  1.0f,
                                  1.25f,
                                  -0.75f,
                                  7.5f,
                                  1.0e30f,
                                  -1.0e30f,
                                  largest,
                                  -largest,
                                  inf,
                                  -inf,
                                  std::numeric_limits<RwReal>::quiet_NaN(),
                                  std::numeric_limits<RwReal>::denorm_min()};
    const RwInt32 userPoints = RpSplineGetNumControlPoints(spline);
    bool modest = true;
    for (RwInt32 i = 0; i < userPoints; ++i) {
        RwV3d p;
        if (!RpSplineGetControlPoint(spline, i, &p)) {
            __builtin_trap();
        }
        for (const RwReal c : {p.x, p.y, p.z}) {
            params.push_back(c);
            modest = modest && std::fabs(c) < kModest;
        }
    }
    const RwV3d up = {0.0f, 1.0f, 0.0f};
    for (const RwInt32 path : {rpSPLINEPATHSMOOTH, rpSPLINEPATHNICEENDS}) {
        for (const RwReal where : params) {
            RwV3d position;
            RwV3d tangent;
            RwMatrix matrix;
            if (!RpSplineFindPosition(spline, path, where, &position, &tangent)) {
                __builtin_trap();
            }
            if (modest && (!Finite(position) || !Finite(tangent))) {
                __builtin_trap();
            }
            for (const RwV3d *given : {&up, static_cast<const RwV3d *>(nullptr)}) {
                const RwReal length = RpSplineFindMatrix(spline, path, where, given, &matrix);
                if (modest && (!std::isfinite(length) || length < 0.0f || !Finite(matrix.right) || !Finite(matrix.up) ||
                               !Finite(matrix.at) || !Finite(matrix.pos))) {
                    __builtin_trap();
                }
            }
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
