/*
 * Decides whether a health bar is visible and computes its corners in world space.
 * HandleAttributes fills the settings; Render then tracks changes of the fraction, leaves early
 * while the bar is hidden, builds a quad from the camera's axes around a point above the owner,
 * and passes it to a draw function. Timing rests on the game clock, with lastChange carrying the
 * start time from the constructor or an earlier Render.
 */
#include "game/objects/enemy_health_bar.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/runtime/game_clocks.h"
#include "game/objects/gameplay_services.h"
#include "render/wb_render.h"

#include <cmath>

namespace {

RwV3d Add(const RwV3d &a, const RwV3d &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
RwV3d Sub(const RwV3d &a, const RwV3d &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
RwV3d Scale(const RwV3d &a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Length(const RwV3d &a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

}  // namespace

CEnemyHealthBar::CEnemyHealthBar(const AttributePacket &) : lastChange(GetGameClockMs() + 10000u) {}

void CEnemyHealthBar::HandleAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = it.GetCommandId();
        if (id == kCmdDepth || id == kCmdScaleWithDistance || id == kCmdAlwaysShow) {
            int32_t value = 0;
            // An unreadable value leaves the setting as it was.
            if (!command.ReadInt32(value))
                continue;
            (id == kCmdDepth ? depth : id == kCmdScaleWithDistance ? scaleWithDistance : alwaysShow) = value != 0;
            continue;
        }
        float value = 0.0f;
        if (id > kCmdShowTime || !command.ReadFloat(value))
            continue;
        switch (id) {
        case kCmdWidthFactor:
            widthFactor = value;
            break;
        case kCmdHeightFactor:
            heightFactor = value;
            break;
        case kCmdHeightOffset:
            heightOffset = value;
            break;
        case kCmdFixedHalfWidth:
            fixedHalfWidth = value;
            break;
        case kCmdFixedHalfHeight:
            fixedHalfHeight = value;
            break;
        case kCmdCameraPull:
            cameraPull = value;
            break;
        case kCmdShowTime:
            showTimeMs = value * 1000.0f;
            break;
        default:
            break;
        }
    }
}

bool CEnemyHealthBar::Render(RwCamera *camera, float fraction, const RwMatrix *owner)
{
    if (!alwaysShow) {
        const uint32_t now = GetGameClockMs();
        // lastFraction starts at 1, so a first call with 0.8 already counts as a change and shows
        // the bar.
        if (fraction != lastFraction) {
            lastChange = now;
            lastFraction = fraction;
            changed = true;
        }
        // A bar whose fraction never changed stays hidden however late it is asked: its last
        // change, set in the future at construction, would otherwise come round as a change.
        const uint32_t elapsed = now - lastChange;
        // The unsigned subtraction wraps while lastChange lies ahead: built at 2000 and asked at
        // 3000, elapsed is 3000 - 12000, about 4.29 billion, far past 5000.
        if (!changed || float(elapsed) > showTimeMs || showTimeMs == 0.0f)
            return false;
    }
    RwFrame *const frame = camera ? RwCameraGetFrame(camera) : nullptr;
    if (!frame || !owner)
        return false;
    const RwMatrix *const view = RwFrameGetWorldMatrix(frame);
    const RwV3d p = owner->pos;
    const RwV3d c = Add(p, {0.0f, heightOffset, 0.0f});
    const RwV3d toCamera = Sub(view->pos, p);
    float pull = cameraPull;
    RwV3d up, left;
    if (scaleWithDistance) {
        const float distance = Length(toCamera);
        // The bar moves at most half way to the camera: at distance 0.6 a pull of 0.5 becomes 0.3.
        pull = std::fmin(cameraPull, 0.5f * distance);
        if (pull < 0.001f)
            return false;
        // Growing with distance keeps the size on screen steady: at distance 20 with a view window
        // of 0.5, s is 10 and the default half width is 0.3.
        const float s = distance * camera->viewWindow.x;
        up = Scale(view->up, s * heightFactor);
        left = Scale(view->right, -s * widthFactor);
    } else {
        up = Scale(view->up, fixedHalfHeight);
        left = Scale(view->right, -fixedHalfWidth);
    }
    const float length = Length(toCamera);
    const RwV3d offset = length > 0.0f ? Scale(toCamera, pull / length) : RwV3d{0.0f, 0.0f, 0.0f};
    HealthBarQuad quad;
    quad.a = Add(Sub(Add(c, up), left), offset);
    quad.b = Add(Add(Add(c, up), left), offset);
    quad.e = Add(Sub(Sub(c, up), left), offset);
    quad.f = Add(Add(Sub(c, up), left), offset);
    // t and v split the two long edges at the same share; with 0.25 they lie a quarter of the way
    // from a to b and from e to f.
    quad.t = Add(quad.a, Scale(Sub(quad.b, quad.a), fraction));
    quad.v = Add(quad.e, Scale(Sub(quad.f, quad.e), fraction));
    // Exactly half is still green.
    quad.healthColour = fraction < 0.5f ? kYellow : kGreen;
    quad.missingColour = kRed;
    quad.depth = depth;
    // An installed draw function wins even when a renderer exists.
    const auto asked = GetGameplayServices().healthBarDraw;
    const auto draw = asked ? asked : (CWbRender::GetExisting() ? DrawHealthBarQuad : nullptr);
    if (!draw)
        return false;
    draw(quad);
    return true;
}
