// Render states remembered, set and put back around one stretch of drawing.
#include "engine/core/render_state_scope.h"

#include "engine/core/engine.h"

namespace {

void *StateArgument(uintptr_t value) { return reinterpret_cast<void *>(value); }

}  // namespace

RwRenderStateScope::RwRenderStateScope(std::initializer_list<Setting> settings,
                                       std::initializer_list<RwRenderState> kept)
{
    for (const Setting &setting : settings) {
        if (m_count == kMostStates) {
            break;
        }
        Remember(setting.state);
        RwRenderStateSet(setting.state, StateArgument(setting.value));
    }
    for (const RwRenderState state : kept) {
        if (m_count == kMostStates) {
            break;
        }
        Remember(state);
    }
}

RwRenderStateScope::~RwRenderStateScope()
{
    while (m_count > 0) {
        const Setting &saved = m_saved[--m_count];
        RwRenderStateSet(saved.state, StateArgument(saved.value));
    }
}

void RwRenderStateScope::Remember(RwRenderState state)
{
    // Numeric states come back as 32 bits, rasters as a whole address: start from 0 so either
    // reads as the number it is.
    // A state the device cannot report is not put back: there is no value known to put.
    uintptr_t value = 0;
    if (RwRenderStateGet(state, &value)) {
        m_saved[m_count++] = {state, value};
    }
}
