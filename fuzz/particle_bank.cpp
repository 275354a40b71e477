// Arbitrary bytes as a particle bank resource ("qelID_PARTICLEBANK"), read on the software
// device so that the atlas's box filter writes real raster memory: a bank that loads answers
// lookups of every emitter and script its scripts name, and the resource's unload frees it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/world/world_attach.h"
#include "fuzz/support/memory_input.h"
#include "host/gfx/adapter.h"
#include "host/gfx/profile.h"
#include "host/os/window.h"
#include "render/particles/particle_bank.h"
#include "render/particles/particle_system.h"

namespace {

struct WorldEngine {
    std::unique_ptr<os::Window> window;
    bool ok = false;

    WorldEngine()
    {
        gfx::AdapterConfig config = gfx::DefaultAdapterConfig();
        config.profile = gfx::MakeProfile(gfx::ProfileKind::Full);
        gfx::SetDefaultAdapterConfig(config);
        os::WindowDesc desc;
        desc.width = 32;
        desc.height = 32;
        desc.memoryOnly = true;
        window = os::Window::Create(desc);
        RwD3D9Install();
        const RwEngineOpenParams params = {window.get()};
        ok = window && RwEngineInit(nullptr, 0, 4 << 20) && RpWorldPluginAttach() && RwEngineOpen(&params) &&
             RwEngineStart();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static WorldEngine engine;
    static const bool quiet = fuzz_support::SilenceDebugStream();
    if (!engine.ok || !quiet)
        __builtin_trap();
    fuzz_support::MemoryInput input(data, size);
    uint32_t extra = 0;
    CParticleResourceHandler &handler = GetParticleResourceHandler();
    void *const resource =
        handler.Load("fuzz", "qelID_PARTICLEBANK", "", input.GetStream(), input.GetSize(), extra);
    if (!resource) {
        if (CParticleBank::GetExisting() || CParticleSystem::GetExisting())
            __builtin_trap();
        return 0;
    }
    const CParticleBank *const bank = CParticleBank::GetExisting();
    if (!bank || !bank->IsLoaded() || !bank->GetAtlasTexture())
        __builtin_trap();
    for (const CParticleEmitterDefinition *emitter : bank->GetEmitterDefinitions()) {
        // Every emitter kept has keyframes, and an age past the table takes the last one.
        if (emitter->keyframes.empty() || &emitter->KeyframeAt(1e30f) != &emitter->keyframes.back())
            __builtin_trap();
    }
    for (const CParticleScriptDefinition *script : bank->GetScriptDefinitions()) {
        // Every script kept points at emitters the bank holds, with one start per entry.
        if (script->startMs.size() != script->emitters.size())
            __builtin_trap();
        for (const CParticleEmitterDefinition *emitter : script->emitters) {
            if (!emitter || bank->FindEmitterDefinition(emitter->name) != emitter)
                __builtin_trap();
        }
    }
    if (!handler.UnLoad("qelID_PARTICLEBANK", resource) || CParticleBank::GetExisting() || CParticleSystem::GetExisting())
        __builtin_trap();
    return 0;
}
