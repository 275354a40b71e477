// Arbitrary bytes as a 2-D maestro chunk (0x1B1) with the scene, animation and keyframe-list
// chunks inside it. A maestro that is read runs: time steps, every message list posted and
// processed, the pointer moved and pressed over it, a key pressed, locked and unlocked; it is
// written back to the size it reports, read again, and destroyed.
#include <cstddef>
#include <cstdint>

#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "fuzz/support/toolkit2d.h"

namespace {

void Run(Rt2dMaestro *maestro)
{
    if (Rt2dMaestroGetScene(maestro)) {
        Rt2dSceneUpdateLTM(Rt2dMaestroGetScene(maestro));
    }
    const RwReal steps[] = {0.01f, 0.5f, 2.0f, 1e30f};
    for (const RwReal dt : steps) {
        Rt2dMaestroAddDeltaTime(maestro, dt);
    }
    for (RwInt32 i = 0; i < maestro->messageLists->count && i < 64; ++i) {
        Rt2dMaestroPostMessageList(maestro, i);
        Rt2dMaestroProcessMessages(maestro);
    }
    const Rt2dMessage input[] = {
        {rt2dMESSAGETYPEPOINTERMOVE, 0, 10, 10},
        {rt2dMESSAGETYPEPOINTERBUTTON, 0, 1, 0},
        {rt2dMESSAGETYPEPOINTERBUTTON, 0, 0, 0},
        {rt2dMESSAGETYPEKEY, 0, 'A', 16},
    };
    for (const Rt2dMessage &message : input) {
        Rt2dMaestroPostMessages(maestro, &message, 1);
        Rt2dMaestroProcessMessages(maestro);
    }
    if (Rt2dMaestroLock(maestro)) {
        Rt2dMaestroAddDeltaTime(maestro, 0.25f);
        Rt2dMaestroUnlock(maestro);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz_support::Toolkit2d toolkit;
    fuzz_support::ReadFirstChunk(data, size, [](RwUInt32 type, RwStream *stream) {
        if (type != rt2dID_MAESTRO) {
            return;
        }
        Rt2dMaestro *const maestro = Rt2dMaestroStreamRead(nullptr, stream);
        if (!maestro) {
            return;
        }
        fuzz_support::CheckRoundTrip(
            Rt2dMaestroStreamGetSize(maestro), [&](RwStream *s) { return Rt2dMaestroStreamWrite(maestro, s) != nullptr; },
            [](RwStream *s) { return Rt2dMaestroDestroy(Rt2dMaestroStreamRead(nullptr, s)) != 0; });
        Run(maestro);
        Rt2dMaestroDestroy(maestro);
    });
    return 0;
}
