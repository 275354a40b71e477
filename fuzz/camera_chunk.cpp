// Arbitrary bytes as a sequence of chunks: camera chunks go to the camera reader, anything else
// is skipped. A camera that is read must write back to its stated size and read back with the
// same settings, bit for bit; placed on a frame, its view matrix and frustum are rebuilt from
// whatever numbers it carries, and a sphere test runs against that frustum.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "fuzz/support/chunk_round_trip.h"
#include "tests/support/fake_device.h"

namespace {

bool SameBits(const void *a, const void *b, size_t size) { return std::memcmp(a, b, size) == 0; }

void CheckSameSettings(const RwCamera *a, const RwCamera *b)
{
    if (!SameBits(&a->viewWindow, &b->viewWindow, sizeof a->viewWindow) ||
        !SameBits(&a->viewOffset, &b->viewOffset, sizeof a->viewOffset) ||
        !SameBits(&a->nearPlane, &b->nearPlane, sizeof a->nearPlane) ||
        !SameBits(&a->farPlane, &b->farPlane, sizeof a->farPlane) ||
        !SameBits(&a->fogPlane, &b->fogPlane, sizeof a->fogPlane) || a->projectionType != b->projectionType) {
        __builtin_trap();
    }
}

void WriteAndReadBack(RwCamera *camera)
{
    const auto write = [&](RwStream *writer) { return RwCameraStreamWrite(camera, writer) != nullptr; };
    fuzz_support::WriteAndReadBack(RwCameraStreamGetSize(camera), write, [&](RwStream *reader) {
        RwCamera *const again = RwCameraStreamRead(reader);
        if (!again) {
            __builtin_trap();  // what the writer wrote, the reader must take
        }
        CheckSameSettings(camera, again);
        RwCameraDestroy(again);
    });
}

void LookThrough(RwCamera *camera)
{
    RwFrame *const frame = RwFrameCreate();
    if (!frame) {
        return;
    }
    RwCameraSetFrame(camera, frame);
    const RwV3d position = {1.0f, 2.0f, 3.0f};
    RwFrameTranslate(frame, &position, rwCOMBINEREPLACE);
    RwFrameSyncDirty();
    const RwSphere sphere = {{1.0f, 2.0f, 10.0f}, 2.0f};
    const RwFrustumTestResult result = RwCameraFrustumTestSphere(camera, &sphere);
    if (result != rwSPHEREOUTSIDE && result != rwSPHEREBOUNDARY && result != rwSPHEREINSIDE) {
        __builtin_trap();
    }
    RwCameraSetFrame(camera, nullptr);
    RwFrameDestroy(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine;
    if (!engine.ok) {
        __builtin_trap();
    }
    fuzz_support::ReadChunks(data, size, [](RwStream *stream, const RwChunkHeaderInfo &header) {
        if (header.type != rwID_CAMERA) {
            return fuzz_support::ChunkRead::Skipped;
        }
        RwCamera *const camera = RwCameraStreamRead(stream);
        if (!camera) {
            return fuzz_support::ChunkRead::Refused;
        }
        WriteAndReadBack(camera);
        LookThrough(camera);
        RwCameraDestroy(camera);
        return fuzz_support::ChunkRead::Taken;
    });
    return 0;
}
