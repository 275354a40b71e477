/*
 * Turns a whole number into text and queues one cell of a digit strip for each digit, laid out in
 * fractions of the screen. Attributes and script calls change the layout, the text and the fade
 * target; Tick, subscribed by Show, first moves the opacity and turns it into the alpha byte, then
 * draws with that byte. The screen size is kept in members that Draw refreshes, and GetW and GetH
 * measure with the kept size.
 */
#include "ui/hud/gui_number.h"

#include <cmath>
#include <cstdio>

#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/shell/logic_manager.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/image_renderer.h"

namespace {

// The strip has the ten digits and nothing else: the minus sign of a negative number has no
// cell and is not drawn.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

CGUINumberBehaviour::CGUINumberBehaviour(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
    const CImageRenderer *const images = CImageRenderer::GetExisting();
    for (const GuiTexture &texture : GuiTexturesOf(packet)) {
        m_textureNames[texture.id] = texture.name;
        // With several textures the last one in the packet is the strip that is drawn.
        m_imageId = texture.id;
        // An id that holds no image keeps the height a texture of the strip is meant to have.
        if (images && images->GetImageHeight(texture.id) > 0)
            m_textureHeight = static_cast<uint32_t>(images->GetImageHeight(texture.id));
    }
    // Read here so that GetW and GetH have a size to work with before the first Draw.
    m_screenWidth = GuiScreenWidth();
    m_screenHeight = GuiScreenHeight();
}

RWS::CAttributeHandler *CGUINumberBehaviour::Create(const AttributePacket &packet)
{
    return CreateEntityOf<CGUINumberBehaviour>(packet);
}

CGUINumberBehaviour::~CGUINumberBehaviour()
{
    Show(false);
    if (*GetInstanceName()) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
}

void CGUINumberBehaviour::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        float f = 0.0f;
        uint32_t u = 0;
        switch (it.GetCommandId()) {
        case kCmdX: if (command.ReadFloat(f)) m_x = f; break;
        case kCmdY: if (command.ReadFloat(f)) m_y = f; break;
        case kCmdSpacing: if (command.ReadFloat(f)) m_spacing = f; break;
        case kCmdSize: if (command.ReadFloat(f)) m_size = f; break;
        case kCmdAlignment: if (command.ReadUInt32(u)) m_alignment = static_cast<int32_t>(u); break;
        case kCmdColour:
            if (command.ReadUInt32(u)) {
                // The colour is packed as red, green, blue from bit 23 down: 0xFF8000 gives 255,
                // 128, 0. The alpha byte set here lasts until the next UpdateOpacity, which
                // rewrites it from the opacity.
                m_red = static_cast<uint8_t>(u >> 16);
                m_green = static_cast<uint8_t>(u >> 8);
                m_blue = static_cast<uint8_t>(u);
                m_alpha = 255;
            }
            break;
        case kCmdDigitWidth: if (command.ReadFloat(f)) m_digitWidth = f; break;
        case kCmdCellWidth: if (command.ReadUInt32(u)) m_cellWidth = u; break;
        default: break;
        }
    }
}

void CGUINumberBehaviour::Show(bool show) { GuiShowTick(this, &CGUINumberBehaviour::Tick, m_shown, show); }

void CGUINumberBehaviour::Tick()
{
    UpdateOpacity();
    Draw();
}

float CGUINumberBehaviour::GetW() const
{
    // Between n digits lie n - 1 gaps: four digits 0.05 wide with gaps of 0.01 take 0.23 of the
    // screen width. A minus sign counts as a place, as it does in Draw.
    const float n = static_cast<float>(m_numberText.size());
    return m_size * (m_screenWidth * (m_scale * (m_spacing * (n - 1.0f) + m_digitWidth * n)));
}

float CGUINumberBehaviour::GetH() const
{
    if (m_cellWidth == 0)
        return 0.0f;
    return m_scale * (m_size * (m_digitWidth * (m_screenHeight * static_cast<float>(m_textureHeight))) /
                      static_cast<float>(m_cellWidth));
}

void CGUINumberBehaviour::SetLinearAnimationTargetAlpha(float time, float opacity)
{
    // The fade starts from the alpha byte last set, and its step is per second, not per tick: from
    // 1 to 0 in 2 seconds the step is -0.5, which UpdateOpacity turns into -0.01 a tick.
    m_opacityCurrent = static_cast<float>(m_alpha) / 255.0f;
    m_opacityTarget = opacity;
    // No time (or a negative one) puts the opacity on the target at the next tick.
    m_opacityStep = time > 0.0f ? (opacity - m_opacityCurrent) / time : 0.0f;
    if (!(time > 0.0f))
        m_opacityCurrent = opacity;
}

void CGUINumberBehaviour::UpdateOpacity()
{
    if (std::fabs(m_opacityCurrent - m_opacityTarget) < 0.0001f) {
        m_opacityCurrent = m_opacityTarget;
    } else {
        // The direction is taken before the step, since after it an overshoot could not be told
        // from a fade still on its way. Rising from 0.99 to 1 at 1 per second reaches 1.01 and is
        // cut back to 1.
        const bool rising = m_opacityCurrent < m_opacityTarget;
        m_opacityCurrent = m_opacityCurrent + m_opacityStep * 0.02f;
        if (rising ? m_opacityCurrent > m_opacityTarget : m_opacityCurrent < m_opacityTarget)
            m_opacityCurrent = m_opacityTarget;
    }
    m_alpha = GuiAlphaByte(m_opacityCurrent);
}

void CGUINumberBehaviour::SetNumber(int number)
{
    // Sixteen bytes hold the longest 32-bit value, -2147483648, which is 11 characters and the
    // closing zero.
    char text[16];
    std::snprintf(text, sizeof text, "%d", number);
    m_numberText = text;
}

void CGUINumberBehaviour::Draw()
{
    CImageRenderer *const images = CImageRenderer::GetExisting();
    if (!images || GuiCameraInCutScene())
        return;
    m_screenWidth = GuiScreenWidth();
    m_screenHeight = GuiScreenHeight();
    const float sw = m_screenWidth, sh = m_screenHeight;
    const float n = static_cast<float>(m_numberText.size());
    const float total = ((n - 1.0f) * m_spacing + n * m_digitWidth) * m_scale * sw * m_size;
    float left = 0.0f;
    // m_x is the left edge, the right edge or the middle of the number. With m_x at 640 pixels and
    // a total of 200, left becomes 640, 440 or 540; another alignment leaves it at 0.
    switch (m_alignment) {
    case 0: left = m_x * sw; break;
    case 1: left = m_x * sw - total; break;
    case 2: left = m_x * sw - total * 0.5f; break;
    default: break;
    }
    const float cell = static_cast<float>(m_cellWidth);
    const float height = static_cast<float>(m_textureHeight);
    const float digitW = m_scale * sw * m_digitWidth * m_size;
    const float digitH = m_cellWidth ? height * sh * m_digitWidth * m_size / cell * m_scale : 0.0f;
    const float advance = (m_digitWidth + m_spacing) * m_scale * sw * m_size;
    float offset = 0.0f;
    for (char c : m_numberText) {
        if (IsDigit(c)) {
            // Digit 7 with cells 23 wide is cut from 161 to 184 of the strip.
            const float d = static_cast<float>(c - '0');
            images->RenderSubImage(m_imageId, {d * cell, 0.0f, cell, height}, {left + offset, m_y * sh, digitW, digitH},
                                   {m_red, m_green, m_blue, m_alpha});
        }
        // Moves on for a minus sign too, so the digits stay in the places that total counted.
        offset += advance;
    }
}

void CGUINumberBehaviour::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CGUINumberBehaviour;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::Show, "Show");
    binder->AddMethod<C>(type, &C::GetX, "GetX");
    binder->AddMethod<C>(type, &C::GetY, "GetY");
    binder->AddMethod<C>(type, &C::GetW, "GetW");
    binder->AddMethod<C>(type, &C::GetH, "GetH");
    binder->AddMethod<C>(type, &C::SetScale, "SetScale");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetAlpha, "SetLinearAnimationTargetAlpha");
    binder->AddMethod<C>(type, &C::SetNumber, "SetNumber");
}
