// Arbitrary bytes as a 2-D object chunk: a scene (0x1A5), a shape (0x1A4), a pick region
// (0x1A6) or an object string (0x1A7), with the path, brush and matrix chunks inside them. An
// object that is read has its matrices brought up to date, is drawn (compiled shapes through a
// render callback that draws nothing), is locked and unlocked when it is a scene, is written
// back to the size it reports and read again, and is destroyed.
#include <cstddef>
#include <cstdint>

#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_object_string.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "engine/toolkit2d/rt2d_shape.h"
#include "engine/world/atomic.h"
#include "fuzz/support/toolkit2d.h"

namespace {

RpAtomic *DrawNothing(RpAtomic *atomic) { return atomic; }

// Compiled shapes keep their geometry and materials but draw nothing on the fake device.
void Quieten(Rt2dObject *object)
{
    if (Rt2dObjectIsShape(object) && object->data.shape.atomic) {
        object->data.shape.atomic->renderCallBack = DrawNothing;
    }
    for (RwInt32 i = 0; i < Rt2dSceneGetChildCount(object); ++i) {
        Quieten(Rt2dSceneGetChildByIndex(object, i));
    }
}

void Exercise(Rt2dObject *object)
{
    Quieten(object);
    const Rt2dColour one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Rt2dColour none = {0.0f, 0.0f, 0.0f, 0.0f};
    if (Rt2dObjectIsScene(object)) {
        Rt2dSceneUpdateLTM(object);
        Rt2dSceneSetDepthDirty(object);
        Rt2dSceneRenderIdentity(object);
        if (Rt2dSceneLock(object) && Rt2dSceneUnlock(object)) {
            Rt2dSceneRenderIdentity(object);
        }
    } else {
        Rt2dObjectRender(object, &one, &none);
    }
    if (Rt2dObjectIsPickRegion(object)) {
        const RwV2d points[] = {{0.5f, 0.5f}, {-1.0f, 3.0f}, {1e30f, 0.0f}};
        for (const RwV2d &p : points) {
            (void)Rt2dPickRegionIsPointIn(object, &p);
        }
    }
    Rt2dObject *const copy = Rt2dObjectAssign(nullptr, object);
    Rt2dObjectDestroy(copy);
}

template <typename GetSize, typename Write, typename Read>
void RoundTrip(Rt2dObject *object, GetSize size, Write write, Read read)
{
    fuzz_support::CheckRoundTrip(
        size(object), [&](RwStream *s) { return write(object, s) != nullptr; },
        [&](RwStream *s) {
            Rt2dObject *const again = read(s);
            Rt2dObjectDestroy(again);
            return again != nullptr;
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz_support::Toolkit2d toolkit;
    fuzz_support::ReadFirstChunk(data, size, [](RwUInt32 type, RwStream *stream) {
        Rt2dObject *object = nullptr;
        switch (type) {
        case rt2dID_SCENE:
            object = Rt2dSceneStreamRead(stream);
            if (object) {
                RoundTrip(object, Rt2dSceneStreamGetSize, Rt2dSceneStreamWrite, Rt2dSceneStreamRead);
            }
            break;
        case rt2dID_SHAPE:
            object = Rt2dShapeStreamRead(stream);
            if (object) {
                RoundTrip(object, Rt2dShapeStreamGetSize, Rt2dShapeStreamWrite, Rt2dShapeStreamRead);
            }
            break;
        case rt2dID_PICKREGION:
            object = Rt2dPickRegionStreamRead(stream);
            if (object) {
                RoundTrip(object, Rt2dPickRegionStreamGetSize, Rt2dPickRegionStreamWrite, Rt2dPickRegionStreamRead);
            }
            break;
        case rt2dID_OBJECTSTRING:
            object = Rt2dObjectStringStreamRead(stream);
            if (object) {
                RoundTrip(object, Rt2dObjectStringStreamGetSize, Rt2dObjectStringStreamWrite,
                          Rt2dObjectStringStreamRead);
            }
            break;
        default:
            break;
        }
        if (object) {
            Exercise(object);
            Rt2dObjectDestroy(object);
        }
    });
    return 0;
}
