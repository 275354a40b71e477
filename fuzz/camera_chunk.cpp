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
#include "tests/engine/core/fake_device.h"

namespace {

struct FuzzEngine {
    engine_test::FakeDevice device;
    FuzzEngine()
    {
        device.Install();
        static int window = 0;
        const RwEngineOpenParams params = {&window};
        if (!RwEngineInit(nullptr, 0, 1 << 20) || !RwEngineOpen(&params) || !RwEngineStart()) {
            __builtin_trap();
        }
    }
};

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
    RwStream *const writer = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!writer) {
        return;
    }
    const bool written = RwCameraStreamWrite(camera, writer) != nullptr;
    RwMemory memory = {nullptr, 0};
    RwStreamClose(writer, &memory);
    if (written) {
        if (memory.length != RwCameraStreamGetSize(camera) + rwCHUNKHEADERSIZE) {
            __builtin_trap();
        }
        RwMemory body = {memory.start + rwCHUNKHEADERSIZE, memory.length - rwCHUNKHEADERSIZE};
        RwStream *const reader = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &body);
        RwCamera *const again = reader ? RwCameraStreamRead(reader) : nullptr;
        if (!again) {
            __builtin_trap();  // what the writer wrote, the reader must take
        }
        CheckSameSettings(camera, again);
        RwCameraDestroy(again);
        RwStreamClose(reader, nullptr);
    }
    RwFree(memory.start);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static FuzzEngine engine;
    std::vector<RwUInt8> bytes(data, data + size);
    RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream) {
        return 0;
    }
    RwChunkHeaderInfo header;
    while (RwStreamReadChunkHeaderInfo(stream, &header)) {
        if (header.type == rwID_CAMERA) {
            RwCamera *const camera = RwCameraStreamRead(stream);
            if (!camera) {
                break;
            }
            WriteAndReadBack(camera);
            LookThrough(camera);
            RwCameraDestroy(camera);
        } else if (!RwStreamSkip(stream, header.length)) {
            break;
        }
    }
    RwStreamClose(stream, nullptr);
    RwError error;
    RwErrorGet(&error);
    return 0;
}
