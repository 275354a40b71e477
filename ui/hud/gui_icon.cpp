/*
 * Draws a set of textures in one shared screen rectangle while their transforms, texture
 * coordinates and opacity move in straight lines towards targets. The constructor makes a state
 * per texture, the script methods write targets and draw orders into those states, and Tick, which
 * runs while Show has it subscribed, steps the ramps and then queues the visible textures. A ramp
 * counts ticks of 0.02 seconds rather than measured time, so it stands still while the icon is
 * off.
 */
#include "ui/hud/gui_icon.h"

#include <strings.h>

#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"
#include "framework/shell/logic_manager.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/image_renderer.h"

namespace {

// Shared by every icon of the program: a texture shown later ranks above those shown before.
int32_t g_drawOrderCounter = 0;

// Counts before it returns, so a counter at 0 gives 1 and leaves 0 free as the hidden mark in
// State::drawOrder.
int32_t NextDrawOrder() { return ++g_drawOrderCounter; }

using State = CGUIIconBehaviour::CGUIIconBehaviourState;

// A new target for one transform channel (target, current, step) with its remaining time.
void SetTransformTarget(CTransform2d channel[3], float &remaining, float time, const CTransform2d &value)
{
    channel[0] = value;
    remaining = time;
    if (time > 0.0f) {
        // At 50 ticks a second a ramp takes time * 50 steps: 0.5 seconds makes 25 steps, each a
        // 25th of the way. The way starts at the current value, so a new target in mid-ramp goes
        // on from there without a jump.
        channel[2] = (value - channel[1]) * (1.0f / (time * 50.0f));
    } else {
        channel[2] = CTransform2d();
        channel[1] = value;
    }
}

void SetOpacityTarget(State &state, float time, float value)
{
    state.opacity[0] = value;
    state.remaining[CGUIIconBehaviour::CHANNEL_ALPHA] = time;
    if (time > 0.0f) {
        state.opacity[2] = (value - state.opacity[1]) * (1.0f / (time * 50.0f));
    } else {
        state.opacity[2] = 0.0f;
        state.opacity[1] = value;
    }
}

template <class T>
void StepChannel(T channel[3], float &remaining)
{
    // The half-tick margin takes up the rounding error of the repeated subtraction. With 0.1
    // seconds the ramp makes five steps, remaining falls to about 0, and the sixth tick takes the
    // other branch.
    if (remaining - 0.01f > 0.0f) {
        channel[1] = channel[1] + channel[2];
        remaining -= 0.02f;
    } else {
        // Lands exactly on the target, and does so again on each later tick, so a value written to
        // current alone would be lost.
        channel[1] = channel[0];
    }
}

}  // namespace

int32_t CGUIIconBehaviour::GetDrawOrderCounter() { return g_drawOrderCounter; }

void CGUIIconBehaviour::SetDrawOrderCounter(int32_t value) { g_drawOrderCounter = value; }

CGUIIconBehaviour::CGUIIconBehaviour(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
    for (const GuiTexture &texture : GuiTexturesOf(packet))
        AddTexture(texture.id, texture.name);
}

RWS::CAttributeHandler *CGUIIconBehaviour::Create(const AttributePacket &packet)
{
    return CreateEntityOf<CGUIIconBehaviour>(packet);
}

CGUIIconBehaviour::~CGUIIconBehaviour()
{
    // Takes Tick off the running-tick event first, as the event would otherwise go on calling a
    // destroyed object.
    Show(false);
    if (*GetInstanceName()) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
}

void CGUIIconBehaviour::AddTexture(uint16_t id, const std::string &name)
{
    // A second texture of the same id takes the key: its state starts afresh.
    m_textureNames[id] = name;
    m_states[id] = std::make_unique<State>();
}

void CGUIIconBehaviour::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        float value = 0.0f;
        if (!it.GetCommand().ReadFloat(value))
            continue;
        switch (it.GetCommandId()) {
        case kCmdX: m_x = value; break;
        case kCmdY: m_y = value; break;
        case kCmdW: m_w = value; break;
        case kCmdH: m_h = value; break;
        default: break;
        }
    }
}

void CGUIIconBehaviour::Show(bool show) { GuiShowTick(this, &CGUIIconBehaviour::Tick, m_shown, show); }

void CGUIIconBehaviour::Tick()
{
    Animate();
    Draw();
}

void CGUIIconBehaviour::Animate()
{
    // Hidden textures are stepped as well, so one shown again appears where its ramp has got to by
    // then.
    for (auto &[id, state] : m_states) {
        StepChannel(state->transform, state->remaining[CHANNEL_TRANSFORM]);
        StepChannel(state->uvTransform, state->remaining[CHANNEL_UV]);
        StepChannel(state->opacity, state->remaining[CHANNEL_ALPHA]);
    }
}

void CGUIIconBehaviour::Draw() const
{
    CImageRenderer *const images = CImageRenderer::GetExisting();
    if (!images || GuiCameraInCutScene())
        return;
    const float sw = GuiScreenWidth();
    const float sh = GuiScreenHeight();
    // Orders compare by their low 16 bits; a later id of the same order replaces an earlier one.
    std::map<uint16_t, uint16_t> order;
    for (const auto &[id, state] : m_states) {
        if (state->drawOrder != 0)
            order[static_cast<uint16_t>(state->drawOrder & 0xFFFF)] = id;
    }
    // On a 1280 by 720 screen the default fractions 0.85 and 0.05 give a corner at 1088, 612 and a
    // size of 64 by 36.
    const ImageRect rect = {sw * m_x, sh * m_y, sw * m_w, sh * m_h};
    // The map runs from the lowest rank up, so the highest rank is queued last. Fresh states all
    // hold order 1 and share one entry: of ids 3 and 7 only 7 is queued until ShowTextureById or
    // ShowTextureAll gives them orders of their own.
    for (const auto &[rank, id] : order) {
        const State &state = *m_states.at(id);
        const ImageColour colour = {255, 255, 255, GuiAlphaByte(state.opacity[1])};
        images->RenderTransformedImageEx(id, rect, colour, state.transform[1], state.uvTransform[1]);
    }
}

CGUIIconBehaviour::CGUIIconBehaviourState *CGUIIconBehaviour::GetState(uint16_t id) const
{
    const auto found = m_states.find(id);
    return found == m_states.end() ? nullptr : found->second.get();
}

void CGUIIconBehaviour::SetLinearAnimationTargetTransform(float time, CTransform2d *transform)
{
    if (!transform)
        return;
    for (auto &[id, state] : m_states)
        SetTransformTarget(state->transform, state->remaining[CHANNEL_TRANSFORM], time, *transform);
}

void CGUIIconBehaviour::SetLinearAnimationTargetTransformUV(float time, CTransform2d *transform)
{
    if (!transform)
        return;
    for (auto &[id, state] : m_states)
        SetTransformTarget(state->uvTransform, state->remaining[CHANNEL_UV], time, *transform);
}

void CGUIIconBehaviour::SetLinearAnimationTargetAlpha(float time, float opacity)
{
    for (auto &[id, state] : m_states)
        SetOpacityTarget(*state, time, opacity);
}

int CGUIIconBehaviour::GetIdOfTextureFromResourceName(const char *name) const
{
    // Names compare without regard to case, and of two equal names the lower id is found, as the
    // map is in id order. A null name falls through to -1.
    for (const auto &[id, textureName] : m_textureNames) {
        if (name && strcasecmp(textureName.c_str(), name) == 0)
            return id;
    }
    return -1;
}

// Ids come from GetIdOfTextureFromResourceName; one the icon does not hold changes nothing.
void CGUIIconBehaviour::ShowTextureById(int id, bool show)
{
    // Showing a texture that is already visible gives it a new order and so lifts it above the
    // others; its ramps are untouched. The cast turns a -1 into 65535.
    if (State *const state = GetState(static_cast<uint16_t>(id)))
        state->drawOrder = show ? NextDrawOrder() : 0;
}

void CGUIIconBehaviour::SetLinearAnimationTargetTransformById(int id, float time, CTransform2d *transform)
{
    State *const state = GetState(static_cast<uint16_t>(id));
    if (state && transform)
        SetTransformTarget(state->transform, state->remaining[CHANNEL_TRANSFORM], time, *transform);
}

void CGUIIconBehaviour::SetLinearAnimationTargetTransformUVById(int id, float time, CTransform2d *transform)
{
    State *const state = GetState(static_cast<uint16_t>(id));
    if (state && transform)
        SetTransformTarget(state->uvTransform, state->remaining[CHANNEL_UV], time, *transform);
}

void CGUIIconBehaviour::SetLinearAnimationTargetAlphaById(int id, float time, float opacity)
{
    if (State *const state = GetState(static_cast<uint16_t>(id)))
        SetOpacityTarget(*state, time, opacity);
}

void CGUIIconBehaviour::ShowTextureAll(bool show)
{
    // Orders are handed out in rising id order, so the highest id ends on top: with the counter at
    // 10, ids 3 and 5 get 11 and 12.
    for (auto &[id, state] : m_states)
        state->drawOrder = show ? NextDrawOrder() : 0;
}

void CGUIIconBehaviour::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CGUIIconBehaviour;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::Show, "Show");
    binder->AddMethod<C>(type, &C::GetX, "GetX");
    binder->AddMethod<C>(type, &C::GetY, "GetY");
    binder->AddMethod<C>(type, &C::GetW, "GetW");
    binder->AddMethod<C>(type, &C::GetH, "GetH");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetTransform, "SetLinearAnimationTargetTransform");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetTransformUV, "SetLinearAnimationTargetTransformUV");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetAlpha, "SetLinearAnimationTargetAlpha");
    binder->AddMethod<C>(type, &C::GetIdOfTextureFromResourceName, "GetIdOfTextureFromResourceName");
    binder->AddMethod<C>(type, &C::ShowTextureById, "ShowTextureById");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetTransformById, "SetLinearAnimationTargetTransformById");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetTransformUVById, "SetLinearAnimationTargetTransformUVById");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetAlphaById, "SetLinearAnimationTargetAlphaById");
    binder->AddMethod<C>(type, &C::ShowTextureAll, "ShowTextureAll");
    // The two names ending in All lead to the same methods as the plain ones, which already act on
    // each texture.
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetTransform, "SetLinearAnimationTargetTransformAll");
    binder->AddMethod<C>(type, &C::SetLinearAnimationTargetAlpha, "SetLinearAnimationTargetAlphaAll");
}
