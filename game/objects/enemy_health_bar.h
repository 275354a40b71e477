// The two-part health bar drawn above a vehicle, facing the camera: the health part (green, or
// yellow below half health) and the missing part in red. It shows for a while after the health
// changes (or always). This class decides whether and where the bar is drawn; the immediate-mode
// drawing belongs to the renderer (while none exists, nothing is drawn).
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "render/render_draw.h"

#include <cstdint>

struct RwCamera;

class CEnemyHealthBar {
public:
    static const char *TypeName() { return "CEnemyHealthBar"; }
    static constexpr uint32_t kYellow = 0xFFFFFF00u;
    static constexpr uint32_t kGreen = 0xFF00FF00u;
    static constexpr uint32_t kRed = 0xFFFF0000u;

    explicit CEnemyHealthBar(const AttributePacket &packet);
    virtual ~CEnemyHealthBar() = default;
    CEnemyHealthBar(const CEnemyHealthBar &) = delete;
    CEnemyHealthBar &operator=(const CEnemyHealthBar &) = delete;

    virtual const char *GetClassName() const { return TypeName(); }
    // Commands of the "CEnemyHealthBar" section (integers as booleans, floats as they are).
    enum Command : uint32_t {
        kCmdDepth = 0,              // i32
        kCmdScaleWithDistance = 1,  // i32
        kCmdWidthFactor = 2,        // float
        kCmdHeightFactor = 3,       // float
        kCmdHeightOffset = 4,       // float
        kCmdFixedHalfWidth = 5,     // float
        kCmdFixedHalfHeight = 6,    // float
        kCmdCameraPull = 7,         // float
        kCmdAlwaysShow = 8,         // i32
        kCmdShowTime = 9,           // float, seconds
    };
    virtual void HandleAttributes(const AttributePacket &packet);

    // The bar for the camera at the owner's matrix with the health fraction (0 to 1). Unless
    // always shown, a change of the fraction restarts the show time; a bar whose show time has
    // run out (or is 0) is not drawn, so a new bar stays hidden until its fraction first changes.
    // True when the bar was handed to the draw function.
    bool Render(RwCamera *camera, float fraction, const RwMatrix *owner);

    bool depth = true;
    bool scaleWithDistance = false;
    float widthFactor = 0.03f;
    float heightFactor = 0.003f;
    uint32_t lastChange;
    float lastFraction = 1.0f;
    bool changed = false;  // whether the fraction changed since construction
    bool alwaysShow = false;
    float showTimeMs = 5000.0f;
    float heightOffset = 3.0f;
    float fixedHalfHeight = 0.1f;
    float fixedHalfWidth = 1.0f;
    float cameraPull = 0.5f;
};
