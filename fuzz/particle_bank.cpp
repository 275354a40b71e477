// Arbitrary bytes as a particle bank resource ("qelID_PARTICLEBANK"), read on the software
// device so that the atlas's box filter writes real raster memory: a bank that loads answers
// lookups of every emitter and script its scripts name, and the resource's unload frees it.
#include <cstddef>
#include <cstdint>

#include "engine/world/world_attach.h"
#include "fuzz/support/memory_input.h"
#include "render/particles/particle_bank.h"
#include "render/particles/particle_system.h"
#include "tests/support/d3d9_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const engine_test::D3D9Engine engine{gfx::ProfileKind::Full,
                                                {32, 32, 4 << 20, [] { return RpWorldPluginAttach() != 0; }}};
    static const bool quiet = fuzz_support::SilenceDebugStream();
    if (!quiet)
        __builtin_trap();
    fuzz_support::MemoryInput input(data, size);
    uint32_t extra = 0;
    CParticleResourceHandler &handler = GetParticleResourceHandler();
    void *const resource = handler.Load("fuzz", "qelID_PARTICLEBANK", "", input.GetStream(), input.GetSize(), extra);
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
    if (!handler.UnLoad("qelID_PARTICLEBANK", resource) || CParticleBank::GetExisting() ||
        CParticleSystem::GetExisting())
        __builtin_trap();
    return 0;
}
