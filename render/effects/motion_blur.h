// Motion blur: after the world passes of every frame the previous frame, kept in a texture the
// size of the screen, is blended over the new one at a constant alpha, and the blended result
// becomes the next frame's history. The trail covers the 3-D world, not the 2-D layers.
#pragma once

#include "engine/core/im2d.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"

#include <cstdint>

struct RwCamera;
struct RwRaster;

class CMotionBlur : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CMotionBlur"; }
    // The commands of its attributes, each a u32.
    enum Command : uint32_t {
        kCmdEnabled = 0,
        kCmdAlpha = 1,
    };

    explicit CMotionBlur(const AttributePacket &packet);
    ~CMotionBlur() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    void Render(RwCamera *camera);

    bool IsEnabled() const { return m_enabled; }
    int32_t GetAlpha() const { return m_alpha; }
    RwRaster *GetHistory() const { return m_history; }
    const RwImmediate2DVertex *GetQuad() const { return m_quad; }
    // Frames blended and history refreshes since construction.
    uint32_t GetBlends() const { return m_blends; }
    uint32_t GetRefreshes() const { return m_refreshes; }

private:
    void Refresh(RwCamera *main);

    RwRaster *m_history = nullptr;
    RwImmediate2DVertex m_quad[4] = {};
    bool m_primed = false;  // the history holds a frame
    int32_t m_alpha = 217;
    bool m_enabled = true;
    uint32_t m_blends = 0;
    uint32_t m_refreshes = 0;
};
