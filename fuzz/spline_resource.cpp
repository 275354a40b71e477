// Arbitrary bytes as a spline resource ("rwID_SPLINE"): a spline that loads is handed, as the
// level's spline managers take one, to a manager that builds its samples, tracks a frame along
// it, walks a sphere round it and answers directions; the resource's unload frees the spline.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/frame.h"
#include "fuzz/support/anim_plugins.h"
#include "fuzz/support/memory_input.h"
#include "game/enemies/spline_entities.h"
#include "game/enemies/spline_manager.h"
#include "tests/support/fake_device.h"

namespace {

struct Counter {
    void On(const RwV3d *) { ++count; }
    size_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static engine_test::StartedEngine engine(1 << 20, fuzz_support::AttachAnimationPlugins);
    static const bool quiet = fuzz_support::SilenceDebugStream();
    if (!engine.ok || !quiet)
        __builtin_trap();
    fuzz_support::MemoryInput input(data, size);
    uint32_t extra = 0;
    CSplineResourceHandler &handler = GetSplineResourceHandler();
    void *const resource =
        handler.Load("fuzz", CSplineResourceHandler::kType, "", input.GetStream(), input.GetSize(), extra);
    if (!resource)
        return 0;
    const auto *const spline = static_cast<const RpSpline *>(resource);
    {
        CSplineManager manager;
        // Twice: a ring, then the same points again as a chain linked to it.
        manager.AddSpline(RpSplineClone(spline));
        manager.AddSpline(RpSplineClone(spline));
        manager.BuildSamples();
        RwFrame *const frame = RwFrameCreate();
        manager.SetTrackedObject(frame);
        manager.SetSearchDepth(1000);
        for (const RwV3d &p : {RwV3d{0, 0, 0}, RwV3d{1e6f, -3, 2}, RwV3d{-1e-6f, 5, 5}}) {
            RwFrameGetMatrix(frame)->pos = p;
            manager.Update();
            RwV3d d;
            manager.GetTrackedDirection(d);
            manager.GetDirectionNearest(d, p);
        }
        CEvent<const RwV3d *> event;
        Counter counter;
        event.AddDelegate(&counter, &Counter::On, 0);
        manager.CollectSamplesInSphere(event, {0, 0, 0}, 1e30f);
        if (counter.count > manager.GetSamples().size())
            __builtin_trap();
        manager.SetTrackedObject(nullptr);
        RwFrameDestroy(frame);
    }
    if (!handler.UnLoad(CSplineResourceHandler::kType, resource))
        __builtin_trap();
    return 0;
}
