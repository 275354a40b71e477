// The resource handler of wave dictionaries: every wave of a "qelID_WAVEDICT" resource goes to
// the sound-system owner's wave table (DUVAudio::AddWave). The waves stay there until the owner
// shuts down; unloading releases nothing.
#pragma once

#include "framework/levels/resource_handler.h"

#include <cstddef>
#include <cstdint>

namespace RWS {

class CAudioResource : public CResourceHandler {
public:
    static constexpr const char *kType = "qelID_WAVEDICT";
    // The resource's data token: the dictionary owns no memory of its own.
    static void *LoadedToken() { return reinterpret_cast<void *>(uintptr_t(1)); }

    bool IsHandled(const char *type) override;
    // Null for size 0, another type, a broken dictionary (reported on the debug stream; none
    // of its waves is added) or waves that would not fit the table.
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;

    // What Load does with the resource's bytes.
    static void *LoadFromMemory(const char *name, const uint8_t *data, size_t size);
};

}  // namespace RWS
