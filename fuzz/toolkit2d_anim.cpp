// Arbitrary bytes as a 2-D animation chunk (0x1A9) or keyframe-list chunk (0x1B0). What is read
// plays over the props of a scene of three objects (every entry's prop index taken as it
// comes): reset, stepped both ways, moved in time past both ends, interpolated, unpacked and
// packed again; it is written back to the size it reports, read again, and destroyed.
#include <cstddef>
#include <cstdint>

#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "fuzz/support/toolkit2d.h"

namespace {

struct Props {
    Rt2dObject *scene = Rt2dSceneCreate();
    Rt2dAnimProps *props = nullptr;
    Props()
    {
        for (int i = 0; i < 3; ++i) {
            Rt2dSceneAddNewPickRegion(scene);
        }
        Rt2dSceneUnlock(scene);
        props = Rt2dPropListCreate(scene);
    }
    ~Props()
    {
        Rt2dPropListDestroy(props);
        Rt2dSceneDestroy(scene);
    }
};

void Play(Rt2dAnim *anim, Rt2dAnimProps *props)
{
    Rt2dAnimReset(anim, props);
    Rt2dAnimStep(anim, props, 2);
    Rt2dAnimInterpolate(anim, props);
    const RwReal times[] = {0.25f, 3.0f, -1.0f, 1e30f, 0.5f};
    for (const RwReal t : times) {
        Rt2dAnimSetTime(anim, props, t);
        Rt2dAnimInterpolate(anim, props);
    }
    Rt2dAnimStep(anim, props, -2);
    Rt2dAnimGotoKeyFrame(anim, props, Rt2dAnimGetKeyFrameCount(anim) - 1);
    Rt2dAnimGotoTime(anim, props, 0.75f);
    Rt2dAnimLockProps(anim, props);
    Rt2dAnimInterpolate(anim, props);
    Rt2dAnimUnlockProps(anim, props);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static fuzz_support::Toolkit2d toolkit;
    fuzz_support::ReadFirstChunk(data, size, [](RwUInt32 type, RwStream *stream) {
        Props props;
        if (type == rt2dID_KEYFRAMELIST) {
            Rt2dKeyFrameList *const list = Rt2dKeyFrameListStreamRead(stream);
            if (!list) {
                return;
            }
            fuzz_support::CheckRoundTrip(
                Rt2dKeyFrameListStreamGetSize(list),
                [&](RwStream *s) { return Rt2dKeyFrameListStreamWrite(list, s) != nullptr; },
                [](RwStream *s) { return Rt2dKeyFrameListDestroy(Rt2dKeyFrameListStreamRead(s)) != 0; });
            Rt2dKeyFrameListApply(list, props.props);
            Rt2dPropListApply(props.props);
            Rt2dKeyFrameListLock(list, props.props);
            Rt2dKeyFrameListApply(list, props.props);
            Rt2dKeyFrameListUnlock(list, props.props);
            Rt2dKeyFrameListDestroy(list);
            return;
        }
        if (type != rt2dID_ANIM) {
            return;
        }
        Rt2dAnim *const anim = Rt2dAnimStreamRead(stream);
        if (!anim) {
            return;
        }
        fuzz_support::CheckRoundTrip(
            Rt2dAnimStreamGetSize(anim), [&](RwStream *s) { return Rt2dAnimStreamWrite(anim, s) != nullptr; },
            [](RwStream *s) { return Rt2dAnimDestroy(Rt2dAnimStreamRead(s), nullptr) != 0; });
        Play(anim, props.props);
        Rt2dAnim *const copy = Rt2dAnimDuplicate(anim);
        Rt2dAnimDestroy(copy, nullptr);
        Rt2dAnimDestroy(anim, props.props);
    });
    return 0;
}
