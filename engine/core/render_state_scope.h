// Render states held for one stretch of drawing: a pass sets what its drawing relies on, draws,
// and the scope puts every state back as it found it, so whatever draws next gets the states it
// left and not the pass's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "engine/core/device.h"

// The engine's cull modes: which winding of triangle is left out.
enum RwCullMode : RwUInt32 {
    rwCULLMODECULLNONE = 1,
    rwCULLMODECULLBACK = 2,
    rwCULLMODECULLFRONT = 3,
};

class RwRenderStateScope {
public:
    static constexpr size_t kMostStates = 12;

    // A state and its value as a number (a raster as its address); not for the fog density,
    // whose value is a float.
    struct Setting {
        RwRenderState state;
        uintptr_t value;
    };

    // Remembers and sets the settings in the order given; `kept` are only remembered: states the
    // drawing inside the scope changes on its own. Those beyond kMostStates are left alone, and
    // a state the device cannot report is set but not put back.
    explicit RwRenderStateScope(std::initializer_list<Setting> settings,
                                std::initializer_list<RwRenderState> kept = {});
    // Puts the remembered values back, the last remembered first.
    ~RwRenderStateScope();
    RwRenderStateScope(const RwRenderStateScope &) = delete;
    RwRenderStateScope &operator=(const RwRenderStateScope &) = delete;

private:
    void Remember(RwRenderState state);

    std::array<Setting, kMostStates> m_saved = {};
    size_t m_count = 0;
};
