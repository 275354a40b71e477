/*
 * Fades the screen by moving one coverage value, m_alpha, between 0 (clear) and 1 (covered). The
 * fade calls only choose a state; Tick then moves the coverage, raises the matching event at the
 * end and passes the level to the audio system, while Render turns the current coverage into a
 * quad. The constructor subscribes to running and paused ticks alike, so a fade goes on in a
 * paused game, and the destructor takes the subscriptions back.
 */
#include "ui/screen/fade.h"

#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "framework/binder/script_binder.h"
#include "framework/maths/im2d_vertex.h"
#include "framework/shell/logic_manager.h"
#include "framework/scripting/script_event_connection.h"
#include "render/game_render_events.h"
#include "framework/binder/object_script.h"
#include "script/auxlib.h"

#include <cstddef>
#include <limits>

namespace {

// Both event functions find their fader here; on null they connect nothing and return no results
// to the script.
CFade *FadeOf(scr_State *L, const char *method)
{
    return ScriptSelfOf<CFade>(L, "CFade", method, "is not a live fader");
}

int ScriptFadeInDone(scr_State *L)
{
    CFade *const fade = FadeOf(L, "FadeInDone");
    return fade ? ConnectScriptEventHandler(L, fade->m_EventFadeInDone) : 0;
}

int ScriptFadeOutDone(scr_State *L)
{
    CFade *const fade = FadeOf(L, "FadeOutDone");
    return fade ? ConnectScriptEventHandler(L, fade->m_EventFadeOutDone) : 0;
}

}  // namespace

void CFade::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CFade>(type, &CFade::FadeOut, "FadeOut");
    binder->AddMethod<CFade>(type, &CFade::FadeIn, "FadeIn");
    binder->AddMethod<CFade>(type, &CFade::IsDone, "IsDone");
    binder->AddMethod<CFade>(type, &CFade::SetFadedOut, "SetFadedOut");
    binder->AddMethod<CFade>(type, &CFade::SetFadedIn, "SetFadedIn");
    // These two are bound as plain functions because they need the script state itself to connect
    // the handler.
    binder->AddFunction(type, ScriptFadeInDone, "FadeInDone");
    binder->AddFunction(type, ScriptFadeOutDone, "FadeOutDone");
}

CFade::CFade(const AttributePacket &packet) : CAttributeHandler(packet)
{
    RunningTickEvent.AddDelegate(this, &CFade::Tick, 0);
    PausedTickEvent.AddDelegate(this, &CFade::Tick, 0);
    // Kept so that the destructor can tell whether the same event still exists. Without one the
    // fader still ticks and raises its events, but is not drawn.
    m_renderFader = CGameRenderEvents::RenderFader();
    if (m_renderFader)
        m_renderFader->AddDelegate(this, &CFade::Render, 0);
}

CFade::~CFade()
{
    // Raised before anything is undone, so listeners are handed a fader that is still whole.
    FaderDestroyedEvent.Raise(this);
    RunningTickEvent.RemoveDelegate(this, &CFade::Tick);
    PausedTickEvent.RemoveDelegate(this, &CFade::Tick);
    // An event that went with its renderer is not touched.
    if (m_renderFader && m_renderFader == CGameRenderEvents::RenderFader())
        m_renderFader->RemoveDelegate(this, &CFade::Render);
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->RemoveGlobal(GetInstanceName(), this);
}

void CFade::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (it.GetCommandId()) {
        case kCmdStartCovered: {
            int32_t covered = 0;
            if (!command.ReadInt32(covered))
                break;
            if (covered == 1) {
                // Full coverage with the fading-in state hides the screen from the start, and the
                // ticks then uncover it and raise the fade-in event as for a called fade.
                m_state = kFadingIn;
                m_alpha = 1.0f;
            } else {
                SetFadedIn();
            }
            break;
        }
        case kCmdFadeTime: {
            float seconds = 0.0f;
            if (command.ReadFloat(seconds))
                m_fadeTime = seconds;
            break;
        }
        case kCmdColour: {
            uint32_t colour = 0;
            if (command.ReadUInt32(colour)) {
                // For example, 0x80102030 gives alpha 128, red 16, green 32 and blue 48. The alpha
                // byte is the most the quad reaches, at full coverage.
                m_colourAlpha = uint8_t(colour >> 24);
                m_red = uint8_t(colour >> 16);
                m_green = uint8_t(colour >> 8);
                m_blue = uint8_t(colour);
            }
            break;
        }
        default:
            break;
        }
    }
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

// With a fade time of 2 seconds the step is 0.5 * 0.02 = 0.01, so a full fade takes about 100
// ticks, and one that starts half covered about 50.
void CFade::Tick()
{
    // A fade time that is not positive (or not a number) fades at once: the step covers the
    // whole way, so the fade still ends and raises its event.
    const float step = m_fadeTime > 0.0f ? (1.0f / m_fadeTime) * kTickSeconds : std::numeric_limits<float>::infinity();
    switch (m_state) {
    case kClear:
        m_alpha = 0.0f;
        break;
    case kFadingIn:
        // The end is tested before the step, so the event comes in the tick after the coverage has
        // run out. The small margin accepts the remainder that rounding can leave after many
        // subtractions.
        if (m_alpha < 0.00001f) {
            m_alpha = 0.0f;
            // The state changes before the event is raised, so a handler that calls FadeOut has
            // its new state kept. The step below still runs in this tick, and its clamp holds the
            // coverage at 0.
            m_state = kClear;
            m_EventFadeInDone.Raise(GetInstanceName());
        }
        m_alpha -= step;
        if (m_alpha < 0.0f)
            m_alpha = 0.0f;
        break;
    case kCovered:
        m_alpha = 1.0f;
        break;
    case kFadingOut:
        // The same rounding margin at the covered end; here too the state is set before the event.
        if (double(m_alpha) > 0.9999900000002526) {
            m_alpha = 1.0f;
            m_state = kCovered;
            m_EventFadeOutDone.Raise(GetInstanceName());
        }
        m_alpha += step;
        if (m_alpha > 1.0f)
            m_alpha = 1.0f;
        break;
    }
    // Sent in every state, not only during a fade, so the sound also follows a coverage set
    // directly by SetFadedOut or SetFadedIn.
    if (CAudioSystem *const audio = CAudioSystem::GetExisting())
        audio->SetFadeLevel(m_alpha);
}

uint32_t CFade::GetQuadColour() const
{
    // The cast drops the fraction: a colour alpha of 255 at half coverage gives 127. Coverage
    // within 0..1 keeps the result within one byte.
    const uint32_t alpha = uint32_t(float(m_colourAlpha) * m_alpha);
    return (alpha << 24) | (uint32_t(m_red) << 16) | (uint32_t(m_green) << 8) | m_blue;
}

void CFade::Render(RwCamera *camera)
{
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    if (!raster)
        return;
    // No culling, vertex alpha, linear filtering, no depth test or write, no fog, blending by
    // the source alpha, no border colour or perspective, flat shading and no texture.
    const RwRenderStateScope states({
        {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
        {rwRENDERSTATEVERTEXALPHAENABLE, 1},
        {rwRENDERSTATETEXTUREFILTER, 2},
        {rwRENDERSTATEZTESTENABLE, 0},
        {rwRENDERSTATEZWRITEENABLE, 0},
        {rwRENDERSTATEFOGENABLE, 0},
        {rwRENDERSTATEDESTBLEND, 6},
        {rwRENDERSTATESRCBLEND, 5},
        {rwRENDERSTATEBORDERCOLOR, 0},
        {rwRENDERSTATETEXTUREPERSPECTIVE, 0},
        {rwRENDERSTATESHADEMODE, 1},
        {rwRENDERSTATETEXTURERASTER, 0},
    });
    const float w = float(RwRasterGetWidth(raster)), h = float(RwRasterGetHeight(raster));
    // Taken from GetQuadColour so that the drawn alpha and the reported one can't differ.
    const uint8_t alpha = uint8_t(GetQuadColour() >> 24);
    RwImmediate2DVertex quad[4];
    // The corners go top left, top right, bottom left, bottom right. The strip joins the first
    // three and the last three into two triangles that fill the rectangle; going round the edge
    // instead would leave part of it uncovered.
    SetIm2DVertex(&quad[0], 0.0f, 0.0f, 0.0f, 0.0f, m_red, m_green, m_blue, alpha);
    SetIm2DVertex(&quad[1], w, 0.0f, 1.0f, 0.0f, m_red, m_green, m_blue, alpha);
    SetIm2DVertex(&quad[2], 0.0f, h, 0.0f, 1.0f, m_red, m_green, m_blue, alpha);
    SetIm2DVertex(&quad[3], w, h, 1.0f, 1.0f, m_red, m_green, m_blue, alpha);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
}
