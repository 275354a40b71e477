/*
 * Shows a value as a bar on the screen, with an optional icon and label. Attributes and SetValue
 * set the target, Update moves the drawn value towards it and queues the icon and the label, and
 * Render draws the frame and the two parts of the bar. Resume and Suspend subscribe Render to the
 * renderer's event and remove it again. Render also stores the gauge's screen rectangle, which the
 * icon, the label and GetScreenRect read, so they follow the most recent Render that got as far as
 * drawing.
 */
#include "game/hud/gui_gauge.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/maths/im2d_vertex.h"
#include "framework/scripting/game_class_table.h"
#include "render/wb_render.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/image_renderer.h"
#include "ui/text/localization_manager.h"
#include "ui/text/text_renderer.h"

namespace {

// Whatever the orientation, kAcross scales widths and kAlong scales heights. At font size 15 a
// unit is 1.25 pixels wide and 1 pixel high.
constexpr float kAcross = 0.083333336f;  // 1/12 of the font size per unit
constexpr float kAlong = 0.06666667f;    // 1/15

// Falls back to 15 when there is no localization manager, so the gauge still has a size.
float FontSize()
{
    const CLocalizationManager *const manager = CLocalizationManager::GetExisting();
    return static_cast<float>(manager ? manager->GetFontSize() : 15);
}

// The filled part is held within this many pixels either way: a value far beyond any screen
// would otherwise overflow the conversion to a pixel count, and the sums made with it.
constexpr float kMostFilled = 16777216.0f;

// The filled length of a bar of that inner length at that value (not kept within 0..1).
int32_t FilledLength(int32_t inner, float value)
{
    // An inner length of 96 at 0.25 gives 24 pixels. At 1.5 it gives 144, and the empty part then
    // comes out as -48, which DrawRect skips.
    const float filled = static_cast<float>(inner) * value;
    // NaN would pass through the clamp unchanged, and converting it to an integer is undefined.
    if (std::isnan(filled))
        return 0;
    return static_cast<int32_t>(std::clamp(filled, -kMostFilled, kMostFilled));
}

// Null becomes an empty string. The limit counts bytes, not characters.
std::string Truncated(const char *text, size_t most)
{
    std::string s = text ? text : "";
    if (s.size() > most)
        s.resize(most);
    return s;
}

}  // namespace

// Gives the share of the remaining distance that is left after one update, chosen so that half is
// left after halfLife * 50 updates. A half-life of 0.04 means 2 updates and a factor of about
// 0.707, as 0.707 * 0.707 is 0.5. A half-life of 0 gives a factor of 0, and the gauge jumps
// straight to its target.
float GaugeSmoothingFactor(float halfLife)
{
    return static_cast<float>(std::pow(0.5, 1.0 / (static_cast<double>(halfLife) * 50.0)));
}

CGUIGauge::CGUIGauge(const AttributePacket &packet) : CScriptedGameObject(packet), m_factor(GaugeSmoothingFactor(0.04f))
{
}

RWS::CAttributeHandler *CGUIGauge::Create(const AttributePacket &packet) { return CreateEntityOf<CGUIGauge>(packet); }

CGUIGauge::~CGUIGauge()
{
    // The subscription goes with the gauge's own part, before the base's destructor runs.
    Deactivate();
    // Still set if Deactivate did not pass through Suspend. The event holds a pointer to this
    // gauge and would call Render on it after its destruction.
    if (m_renderSubscribed) {
        if (CWbRender *const render = CWbRender::GetExisting())
            render->m_EventRenderAdditiveWhileRunning.RemoveDelegate(this, &CGUIGauge::Render);
        m_renderSubscribed = false;
    }
}

void CGUIGauge::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t u = 0;
        float f = 0.0f;
        const char *text = nullptr;
        const uint32_t id = it.GetCommandId();
        if (id == kCmdIconName) {
            if (command.ReadString(text))
                m_iconName = Truncated(text, kMaxIconName);
            continue;
        }
        // These three are read as floats and everything else below as an unsigned integer. A new
        // float attribute has to be added to this test, or its value is read as an integer. A
        // command that cannot be read leaves the member as it was.
        if (id == kCmdX || id == kCmdY || id == kCmdHalfLife) {
            if (!command.ReadFloat(f))
                continue;
        } else if (!command.ReadUInt32(u)) {
            continue;
        }
        // The same bits seen as signed, which lets offsets be negative: 0xFFFFFFFE becomes -2.
        const auto i = static_cast<int32_t>(u);
        switch (id) {
        case kCmdOrientation: m_orientation = i; break;
        case kCmdX: m_xFraction = f; break;
        case kCmdY: m_yFraction = f; break;
        case kCmdLength: m_length = u; break;
        case kCmdThickness: m_thickness = u; break;
        case kCmdBorder: m_border = u; break;
        case kCmdGap: m_gap = u; break;
        case kCmdFillColour: m_fillColour = u; break;
        case kCmdEmptyColour: m_emptyColour = u; break;
        case kCmdFrameColour: m_frameColour = u; break;
        case kCmdHalfLife:
            m_halfLife = f;
            // Ends any movement in progress, so the order of the commands matters: a value that
            // comes before the half-life shows at once, one that comes after it is approached
            // gradually.
            m_drawn = m_target;
            m_factor = GaugeSmoothingFactor(f);
            break;
        // Arrives as a whole percentage and is kept as a fraction: 75 becomes 0.75.
        case kCmdValue: m_target = static_cast<float>(u) * 0.01f; break;
        case kCmdIconOffsetX: m_iconOffsetX = i; break;
        case kCmdIconOffsetY: m_iconOffsetY = i; break;
        case kCmdIconColour: m_iconColour = u; break;
        case kCmdLabelAlignment: m_labelAlignment = i; break;
        case kCmdLabelOffsetX: m_labelOffsetX = i; break;
        case kCmdLabelOffsetY: m_labelOffsetY = i; break;
        case kCmdLabelColour: m_labelColour = u; break;
        default: break;
        }
    }
}

// The global gets the type whose table BindScript fills, which is how scripts reach SetValue and
// SetText on it. A gauge without a name gets no global.
void CGUIGauge::RegisterScriptInstance()
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

void CGUIGauge::Resume()
{
    CScriptedGameObject::Resume();
    // The flag prevents a second subscription when Resume is called twice. If there is no renderer
    // yet it stays false, and the next Resume tries again.
    if (CWbRender *const render = CWbRender::GetExisting(); render && !m_renderSubscribed) {
        render->m_EventRenderAdditiveWhileRunning.AddDelegate(this, &CGUIGauge::Render, -2, "UnknownName");
        m_renderSubscribed = true;
    }
}

void CGUIGauge::Suspend()
{
    CScriptedGameObject::Suspend();
    if (m_renderSubscribed) {
        if (CWbRender *const render = CWbRender::GetExisting())
            render->m_EventRenderAdditiveWhileRunning.RemoveDelegate(this, &CGUIGauge::Render);
        // Cleared even when the renderer is already gone, so that a later Resume subscribes
        // afresh.
        m_renderSubscribed = false;
    }
}

void CGUIGauge::Update()
{
    CScriptedGameObject::Update();
    ResumeScript();
    const float d = m_drawn - m_target;
    // Keeps the factor's share of the distance: from 0.2 towards 1.0 with 0.707 the next value is
    // 1.0 - 0.8 * 0.707, about 0.434. Within 0.0001 it snaps to the target, which repeated scaling
    // would only creep up to.
    m_drawn = std::fabs(d) <= 0.0001f ? m_target : m_target + d * m_factor;
    if (IsRunning()) {
        QueueIcon();
        QueueLabel();
    }
}

void CGUIGauge::SetValue(float percent)
{
    // The smoothing would turn an infinite or undefined value into one that never follows a
    // value set later: the gauge would be stuck for good.
    if (std::isfinite(percent))
        m_target = percent * 0.01f;
}

void CGUIGauge::SetText(std::string label) { m_label = Truncated(label.c_str(), kMaxLabel); }

// Reports where the gauge was last drawn; the values do not change while Render returns early or
// is not subscribed.
void CGUIGauge::GetScreenRect(int32_t &x, int32_t &y, int32_t &w, int32_t &h) const
{
    x = m_screenX;
    y = m_screenY;
    w = m_screenW;
    h = m_screenH;
}

void CGUIGauge::Render(RwCamera *camera)
{
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    if (!raster || GuiCameraInCutScene() || !IsRunning())
        return;
    const float width = static_cast<float>(RwRasterGetWidth(raster));
    const float height = static_cast<float>(RwRasterGetHeight(raster));
    // The position is a fraction of the camera's raster, so 0.5 on a width of 640 is pixel 320,
    // while the size below follows the font and not the resolution.
    m_screenX = static_cast<int32_t>(width * m_xFraction);
    m_screenY = static_cast<int32_t>(height * m_yFraction);
    const float F = FontSize();
    // Orientation 0 is vertical; any other value is treated as horizontal.
    const bool vertical = m_orientation == 0;
    // Length and thickness swap roles with the orientation. A horizontal gauge of length 100 and
    // thickness 10 at font size 15 is 125 by 10 pixels.
    m_screenW = static_cast<int32_t>(F * kAcross * static_cast<float>(vertical ? m_thickness : m_length));
    m_screenH = static_cast<int32_t>(F * kAlong * static_cast<float>(vertical ? m_length : m_thickness));
    const int32_t x = m_screenX, y = m_screenY, w = m_screenW, h = m_screenH;
    const auto B = static_cast<int32_t>(m_border);
    const auto G = static_cast<int32_t>(m_gap);
    // The top and bottom strips span the full width and the side strips fit between them, so no
    // corner is drawn twice; with a translucent colour an overlap would stand out.
    if (B > 0) {
        DrawRect(x, y, w, B, m_frameColour);
        DrawRect(x, y + B, B, h - 2 * B, m_frameColour);
        DrawRect(x + w - B, y + B, B, h - 2 * B, m_frameColour);
        DrawRect(x, y + h - B, w, B, m_frameColour);
    }
    // Border and gap on both sides together. With a border of 2 and a gap of 1 this is 6, which
    // leaves 119 of a width of 125 for the bar.
    const int32_t S = 2 * (B + G);
    const int32_t ix = x + B + G, iy = y + B + G;
    if (vertical) {
        const int32_t L = h - S;
        const int32_t f = FilledLength(L, m_drawn);
        // A vertical bar fills from the bottom up, so the filled part starts L - f below the inner
        // top edge. The empty part takes exactly the remainder, so rounding leaves neither a seam
        // nor an overlap.
        DrawRect(ix, iy + L - f, w - S, f, m_fillColour);
        DrawRect(ix, iy, w - S, L - f, m_emptyColour);
    } else {
        const int32_t L = w - S;
        const int32_t f = FilledLength(L, m_drawn);
        // A horizontal bar fills from the left: with L = 119 and a value of 0.5, f is 59 and the
        // empty part gets the other 60.
        DrawRect(ix, iy, f, h - S, m_fillColour);
        DrawRect(ix + f, iy, L - f, h - S, m_emptyColour);
    }
}

void CGUIGauge::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t argb) const
{
    // Nothing is drawn inside out: border and gap wider than the gauge leave no inside, and a
    // value above 100 % leaves no empty part, one below 0 no filled part.
    if (w <= 0 || h <= 0)
        return;
    // Both scope objects live until the function returns, so the draw call at its end runs under
    // their states. The quad is plain colour and uses no texture.
    const RwRenderStateScope untextured({{rwRENDERSTATETEXTURERASTER, 0}});
    const RwRenderStateScope quadStates = GuiQuadStates();
    // Colours are packed as alpha, red, green, blue from the top byte down: 0x80FF4020 has alpha
    // 0x80, red 0xFF, green 0x40 and blue 0x20.
    const auto r = static_cast<uint8_t>(argb >> 16), g = static_cast<uint8_t>(argb >> 8);
    const auto b = static_cast<uint8_t>(argb), a = static_cast<uint8_t>(argb >> 24);
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // The corners go top left, bottom left, top right, bottom right. A strip builds its triangles
    // from corners 0-1-2 and 1-2-3, so swapping the last two would no longer cover the rectangle.
    RwImmediate2DVertex quad[4];
    SetIm2DVertex(&quad[0], fx, fy, 0.0f, 0.0f, r, g, b, a);
    SetIm2DVertex(&quad[1], fx, fy + fh, 0.0f, 1.0f, r, g, b, a);
    SetIm2DVertex(&quad[2], fx + fw, fy, 1.0f, 0.0f, r, g, b, a);
    SetIm2DVertex(&quad[3], fx + fw, fy + fh, 1.0f, 1.0f, r, g, b, a);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
}

void CGUIGauge::QueueIcon() const
{
    CImageRenderer *const images = CImageRenderer::GetExisting();
    if (m_iconName.empty() || !images)
        return;
    // Looked up by name on each call, so no id is kept that could go stale; a negative id means
    // there is no such image.
    const int32_t id = images->FindImage(m_iconName.c_str());
    if (id < 0)
        return;
    const float F = FontSize();
    // The offsets are plain pixels, while the image's size is scaled with the font like the gauge
    // itself.
    const ImageRect rect = {static_cast<float>(m_screenX + m_iconOffsetX), static_cast<float>(m_screenY + m_iconOffsetY),
                            F * kAcross * static_cast<float>(images->GetImageWidth(id)),
                            F * kAlong * static_cast<float>(images->GetImageHeight(id))};
    images->RenderImage(id, rect,
                        {static_cast<uint8_t>(m_iconColour >> 16), static_cast<uint8_t>(m_iconColour >> 8),
                         static_cast<uint8_t>(m_iconColour), static_cast<uint8_t>(m_iconColour >> 24)});
}

void CGUIGauge::QueueLabel() const
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (m_label.empty() || !texts)
        return;
    WideText text;
    text.AssignNarrow(m_label.c_str());
    const auto tw = static_cast<int32_t>(texts->GetTextWidth(text, true));
    const auto th = static_cast<int32_t>(texts->GetTextHeight(text));
    const float F = FontSize();
    const int32_t y = m_screenY + m_labelOffsetY;
    // The horizontal offset is scaled with the font, unlike the vertical one, which is in pixels:
    // 8 units at font size 15 are 10 pixels.
    const float offset = F * kAcross * static_cast<float>(m_labelOffsetX);
    int32_t x = 0;
    // 1 puts the text's left edge at the gauge's left edge plus the offset, 2 puts its right edge
    // at the gauge's right edge minus the offset, and anything else centres it on the point that 1
    // starts from. For a gauge at 100 of width 125, a text 40 wide and an offset of 10, x is 110,
    // 175 and 90.
    switch (m_labelAlignment) {
    case 1: x = static_cast<int32_t>(offset + static_cast<float>(m_screenX)); break;
    case 2: x = static_cast<int32_t>(static_cast<float>(m_screenX + m_screenW - tw) - offset); break;
    default: x = static_cast<int32_t>(offset + static_cast<float>(m_screenX)) - tw / 2; break;
    }
    texts->RenderText(text, x, y, tw, th,
                      {static_cast<uint8_t>(m_labelColour >> 16), static_cast<uint8_t>(m_labelColour >> 8),
                       static_cast<uint8_t>(m_labelColour), static_cast<uint8_t>(m_labelColour >> 24)},
                      true);
}

void CGUIGauge::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    // Links to the table that CScriptedGameObject::BindScript fills, under the same type string,
    // so only the gauge's own two methods are added here.
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<CGUIGauge>(type, &CGUIGauge::SetValue, "SetValue");
    binder->AddMethod<CGUIGauge>(type, &CGUIGauge::SetText, "SetText");
}
