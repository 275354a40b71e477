/*
 * Places a string on the screen for the text renderer, with a scale, an alignment, a colour and an
 * opacity that ramps. The alignment is kept as a pixel offset, worked out when the text, scale,
 * alignment or fixed-width flag changes and merely added in Draw, so new code that changes one of
 * these must call ComputeAlignmentOffset too. Tick, on the running-tick event while the text is
 * shown, steps the opacity and then draws.
 */
#include "ui/hud/gui_text.h"

#include <cstring>

#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/shell/logic_manager.h"
#include "ui/hud/gui_common.h"
#include "ui/text/text_renderer.h"

namespace {

// The read-outs whose places were tuned per screen height.
bool IsCorrectedName(const char *name)
{
    static const char *const kNames[] = {"GUITimerValues", "GUITimerMValues", "GUITimerMSValues",
                                         "GUILapsValues",  "GUITimerValuesColon", "GUIWinConditionValues"};
    for (const char *known : kNames)
        if (std::strcmp(name, known) == 0)
            return true;
    return false;
}

float HeightCorrection(int32_t screenHeight)
{
    // The values are fractions of the height that come to whole pixels: 600 * 0.005 moves the text
    // down by 3, and 768 * -0.0013020834 moves it up by 1. Only these exact heights match.
    switch (screenHeight) {
    case 600: return 0.005f;
    case 768: return -0.0013020834f;
    case 960: return 0.004166667f;
    case 1024: return 0.0048828125f;
    default: return 0.0f;
    }
}

float TextWidth(const WideText &text, bool fixedWidth)
{
    // The width is unscaled. Without a renderer it is 0, which leaves right-aligned and centred
    // text with no offset until the next ComputeAlignmentOffset.
    const CTextRenderer *const texts = CTextRenderer::GetExisting();
    return texts ? texts->GetTextWidth(text, fixedWidth) : 0.0f;
}

}  // namespace

CGUITextBehaviour::CGUITextBehaviour(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

RWS::CAttributeHandler *CGUITextBehaviour::Create(const AttributePacket &packet)
{
    return CreateEntityOf<CGUITextBehaviour>(packet);
}

CGUITextBehaviour::~CGUITextBehaviour()
{
    Show(false);
    if (*GetInstanceName()) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
}

void CGUITextBehaviour::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    const bool colon = std::strcmp(GetInstanceName(), "GUITimerValuesColon") == 0;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        float f = 0.0f;
        uint32_t u = 0;
        switch (it.GetCommandId()) {
        case kCmdX:
            // The shift is added to the packet's value and not to m_x, so handling the same packet
            // again does not add up. On a screen 1280 wide it is 0.008 of the width.
            if (command.ReadFloat(f))
                m_x = colon ? f + GuiScreenWidth() * 0.00000625f : f;
            break;
        case kCmdY:
            if (command.ReadFloat(f)) {
                m_y = f;
                // The colon is among the corrected names as well, so it gets this shift and the
                // one by screen height.
                if (colon)
                    m_y = m_y - GuiScreenHeight() * 0.00000625f;
                if (IsCorrectedName(GetInstanceName()))
                    m_y = m_y + HeightCorrection(static_cast<int32_t>(GuiScreenHeight()));
            }
            break;
        case kCmdScale:
            if (command.ReadFloat(f)) {
                m_scale = f;
                // Each of the three commands that feed the offset recomputes it, so their order in
                // the packet does not matter.
                ComputeAlignmentOffset();
            }
            break;
        case kCmdAlignment:
            if (command.ReadUInt32(u)) {
                m_alignment = static_cast<int32_t>(u);
                ComputeAlignmentOffset();
            }
            break;
        case kCmdFixedWidth:
            if (command.ReadUInt32(u)) {
                m_fixedWidth = u != 0;
                ComputeAlignmentOffset();
            }
            break;
        case kCmdColour:
            if (command.ReadUInt32(u)) {
                m_red = static_cast<uint8_t>(u >> 16);
                m_green = static_cast<uint8_t>(u >> 8);
                m_blue = static_cast<uint8_t>(u);
            }
            break;
        default:  // 6, the alpha byte, is taken and has no effect: the opacity is what is drawn
            break;
        }
    }
}

void CGUITextBehaviour::ComputeAlignmentOffset()
{
    const float tw = TextWidth(m_text, m_fixedWidth);
    // The casts drop the fraction toward zero: a scaled width of 101 gives -101 when right-aligned
    // and -50 when centred. An unknown alignment keeps the last offset.
    switch (m_alignment) {
    case 0: m_alignmentOffset = 0; break;
    case 1: m_alignmentOffset = static_cast<int32_t>(-(tw * m_scale)); break;
    case 2: m_alignmentOffset = static_cast<int32_t>(tw * m_scale * -0.5f); break;
    default: break;
    }
}

void CGUITextBehaviour::SetText(const WideText &text)
{
    m_text = text;
    ComputeAlignmentOffset();
}

void CGUITextBehaviour::SetAndSubstituteText(int textId, std::vector<std::string> arguments)
{
    TextArgs args;
    // c_str() points into arguments, the method's own copy, which stays unchanged until Format has
    // run.
    for (const std::string &argument : arguments)
        args.push_back(argument.c_str());
    WideText text;
    // A text id without a text gives an empty text: nothing is drawn.
    text.Format(textId, args, false);
    SetText(text);
}

void CGUITextBehaviour::SetScale(float scale)
{
    m_scale = scale;
    ComputeAlignmentOffset();
}

void CGUITextBehaviour::Show(bool show) { GuiShowTick(this, &CGUITextBehaviour::Tick, m_shown, show); }

void CGUITextBehaviour::SetLinearAnimationTargetAlpha(float time, float opacity)
{
    m_opacityTarget = opacity;
    if (time > 0.0f) {
        m_remaining = time;
        // A step per tick at 50 ticks a second: from 0 to 1 in 0.1 seconds makes five steps of
        // 0.2.
        m_opacityStep = (opacity - m_opacityCurrent) * (1.0f / (time * 50.0f));
    } else {
        m_opacityCurrent = opacity;
    }
}

void CGUITextBehaviour::UpdateOpacity()
{
    // The 0.01 margin is half a tick and absorbs rounding in the countdown; once the time has run
    // out the opacity is set to the target exactly.
    if (m_remaining - 0.01f > 0.0f) {
        m_opacityCurrent = m_opacityCurrent + m_opacityStep;
        m_remaining = m_remaining - 0.02f;
    } else {
        m_opacityCurrent = m_opacityTarget;
    }
}

void CGUITextBehaviour::Tick()
{
    UpdateOpacity();
    Draw();
}

void CGUITextBehaviour::Draw() const
{
    CTextRenderer *const texts = CTextRenderer::GetExisting();
    if (!texts || GuiCameraInCutScene())
        return;
    const float sw = GuiScreenWidth();
    const float sh = GuiScreenHeight();
    // Adding 0.5 before the cast rounds places on the screen to the nearest pixel. The renderer
    // gets a left edge whatever the alignment: 1280 * 0.85 with an offset of -50 gives 1038.
    const auto left = static_cast<int32_t>(sw * m_x + static_cast<float>(m_alignmentOffset) + 0.5f);
    const auto top = static_cast<int32_t>(sh * m_y + 0.5f);
    const auto width = static_cast<int32_t>(texts->GetTextWidth(m_text, m_fixedWidth) * m_scale);
    const auto height = static_cast<int32_t>(texts->GetTextHeight(m_text) * m_scale);
    const uint8_t alpha = GuiRoundedAlphaByte(m_opacityCurrent);
    texts->RenderText(m_text, left, top, width, height, {m_red, m_green, m_blue, alpha}, m_fixedWidth);
}

void CGUITextBehaviour::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CGUITextBehaviour;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::SetAndSubstituteText, "SetAndSubstituteText");
    binder->AddMethod<C>(type, &C::Show, "Show");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetAlpha, "SetLinearAnimationTargetAlpha");
    binder->AddMethod<C>(type, &C::SetPosX, "SetPosX");
    binder->AddMethod<C>(type, &C::SetPosY, "SetPosY");
    binder->AddMethod<C>(type, &C::SetScale, "SetScale");
}
