// Engine resources: clumps (prepared for the device when loaded), texture dictionaries,
// hierarchical animations and 2-D maestros read from engine chunks, for resource types named
// "rwID_" and the engine's name of the chunk ("rwID_CLUMP").
#pragma once

#include "framework/levels/resource_handler.h"

struct RpAtomic;
struct RpClump;
struct Rt2dMaestro;

namespace RWS {

class CEngineResource : public CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
    // Worlds, atomics and fonts are claimed but not loaded.
    bool LoadsNothing(const char *type, uint32_t size) override;
    // The last Load found data that is not of the resource's type, or damaged, and refused it.
    bool RefusedData() const override { return m_refused; }

private:
    bool m_refused = false;
};

}  // namespace RWS

// A walk callback over a clump's atomics: each draws through the occlusion system's render
// callback (the framework services' occlusion.renderAtomic), which tests the atomic against the level's occluders first. An
// atomic keeps its own callback while the occlusion system gives none.
RpAtomic *SetAtomicOcclusionRenderCallback(RpAtomic *atomic, void *data);

// Makes the main camera the 2-D toolkit's output and reads a maestro chunk body; null when the
// 2-D toolkits are not open or the chunk is refused.
Rt2dMaestro *ReadMaestroForMainCamera(RwStream *stream);

// Device work on loaded models runs within the main camera's update, and a maestro is read with
// it as the 2-D output: the resources ask for it through the framework's services
// (resourceCamera), as the shell that starts the engine names it.

// Builds the device instances of the clump's atomics (unskinned, with one user) within the
// main camera's update, then rebuilds the clump from its written form. The clump that takes
// its place, or null (the clump is destroyed then).
RpClump *PrepareClumpForDevice(RpClump *clump);
// The same for one atomic (its geometry used by it alone); the read-back atomic has no frame.
RpAtomic *PrepareAtomicForDevice(RpAtomic *atomic);
