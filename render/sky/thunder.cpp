/*
 * Runs a two-state cycle on the game clock and draws its flashes as full-screen fills. Tick moves
 * between quiet (state 0) and flashing (state 1) when m_nextEvent falls due, then fades the shared
 * intensity and moves the sound. The two render callbacks only read that intensity and scale their
 * own colour by it, so the timing does not depend on how often frames are drawn. The constructor
 * subscribes to the tick and render events, and the destructor must undo this before the path and
 * brush go.
 */
#include "render/sky/thunder.h"

#include "audio/audio_object.h"
#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "engine/core/render_state_scope.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/game_clocks.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "render/camera.h"
#include "render/sky/sky_dome.h"
#include "render/wb_render.h"

namespace {


// A random number of milliseconds: steps of 0..999 of `spread` ms each, after `base` seconds.
// Values a level cannot mean count as none when below nought (or no number), and as the furthest
// time the clock holds when beyond it.
uint32_t Delay(uint32_t random, float base, float spread)
{
    // With the default quiet values (base 1, spread 5) a remainder of 200 gives 200 * 5 + 1000 =
    // 2000 ms, and the whole range is 1000 to 5995 ms.
    const float ms = float(random % 1000u) * spread + base * 1000.0f;
    if (!(ms > 0.0f))
        return 0;
    return ms < 4.0e9f ? uint32_t(ms) : 4000000000u;
}

// Packed 0xAARRGGBB, kept as bytes red, green, blue, alpha.
RwRGBA Unpack(uint32_t word)
{
    return {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), uint8_t(word >> 24)};
}

// The signed difference keeps the test right when the 32-bit clock wraps: now = 5 and at =
// 0xFFFFFFFB differ by 10, so the event is due. This holds while the two times lie less than 2^31
// ms apart.
bool Due(uint32_t now, uint32_t at) { return int32_t(now - at) >= 0; }

}  // namespace

CThunder::CThunder(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    m_sound = CHeldAudioObject("Thunder");
    m_soundOwner = NewAudioOwnerId();
    m_path = Rt2dPathCreate();
    m_brush = Rt2dBrushCreate();
    RunningTickEvent.AddDelegate(this, &CThunder::Tick, 0, "CThunder::Tick");
    if (CWbRender *const render = CWbRender::GetExisting()) {
        render->m_EventRenderSkyObjects.AddDelegate(this, &CThunder::RenderSky, 0, "CThunder::RenderSky");
        render->m_EventRenderAfterParticles.AddDelegate(this, &CThunder::RenderWorld, 0, "CThunder::RenderWorld");
    }
    // The intensity starts at 1, but both strengths are still 0, so nothing shows before the first
    // flash.
    GoQuiet(GetGameClockMs());
}

CAudioObject *CThunder::LiveSound() const { return m_sound.Get(); }

CThunder::~CThunder()
{
    RunningTickEvent.RemoveDelegate(this, &CThunder::Tick);
    // Looked up again instead of kept from the constructor, since the render singleton may no
    // longer exist.
    if (CWbRender *const render = CWbRender::GetExisting()) {
        render->m_EventRenderSkyObjects.RemoveDelegate(this, &CThunder::RenderSky);
        render->m_EventRenderAfterParticles.RemoveDelegate(this, &CThunder::RenderWorld);
    }
    // The handle is non-zero only if the latest Play succeeded, so a sound that was never started
    // is not stopped.
    if (m_soundHandle)
        if (CAudioObject *const sound = LiveSound())
            sound->Stop(m_soundOwner);
    // Closing the toolkit frees every path and brush with their free lists.
    if (Rt2dIsOpen()) {
        if (m_path)
            Rt2dPathDestroy(m_path);
        if (m_brush)
            Rt2dBrushDestroy(m_brush);
    }
}

void CThunder::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t word = 0;
        switch (command.GetCommandId()) {
        case kCmdQuietBase: command.ReadFloat(m_quietBase); break;
        case kCmdQuietSpread: command.ReadFloat(m_quietSpread); break;
        case kCmdFlashBase: command.ReadInt32(m_flashBase); break;
        case kCmdFlashRange: command.ReadInt32(m_flashRange); break;
        case kCmdGapBase: command.ReadFloat(m_gapBase); break;
        case kCmdGapSpread: command.ReadFloat(m_gapSpread); break;
        case kCmdFade: command.ReadFloat(m_fade); break;
        case kCmdSkyColour:
            if (command.ReadUInt32(word))
                m_skyColour = Unpack(word);
            break;
        case kCmdWorldColour:
            if (command.ReadUInt32(word))
                m_worldColour = Unpack(word);
            break;
        default: break;
        }
    }
    // The wait drawn earlier used the old values, so it is drawn again. This also ends a running
    // series of flashes; what is left of the intensity still fades out.
    GoQuiet(GetGameClockMs());
}

void CThunder::GoQuiet(uint32_t now)
{
    m_state = 0;
    m_nextEvent = now + Delay(RwRandomNext(), m_quietBase, m_quietSpread);
}

void CThunder::Flash(uint32_t now)
{
    // Each flash starts again at full intensity, even if the one before has not faded out.
    m_intensity = 1.0f;
    m_state = 1;
    m_nextEvent = now + Delay(RwRandomNext(), m_gapBase, m_gapSpread);
    // Sky and world draw separate strengths from 0 to 1023/1024, so the two fills of one flash
    // usually differ in brightness.
    m_skyStrength = float(RwRandomNext() & 1023u) / 1024.0f;
    m_worldStrength = float(RwRandomNext() & 1023u) / 1024.0f;
    ++m_flashCount;
}

void CThunder::Tick() { TickAt(GetGameClockMs()); }

void CThunder::TickAt(uint32_t now)
{
    // The game camera's place, where the listener is: the main camera carries the game camera's
    // frame only while it draws, so between frames its own frame is somewhere else.
    const RwMatrix *camera = nullptr;
    if (CCamera *const game = CCamera::GetExisting())
        camera = game->GetMatrix();
    else if (RwCamera *const main = GetMainCamera())
        if (RwFrame *const frame = RwCameraGetFrame(main))
            camera = RwFrameGetWorldMatrix(frame);
    if (m_state == 0 && Due(now, m_nextEvent)) {
        // A range of 0 or below would divide by zero: it adds nothing to the base.
        const int32_t extra = m_flashRange > 0 ? int32_t(RwRandomNext() % uint32_t(m_flashRange)) : 0;
        m_flashesLeft = extra + m_flashBase;
        Flash(now);
        // Cleared first, so that a missing sound or a refused Play leaves no handle and the
        // position update below is skipped.
        m_soundHandle = 0;
        if (CAudioObject *const sound = LiveSound()) {
            const RwV3d at = camera ? camera->pos : RwV3d{0.0f, 0.0f, 0.0f};
            if (sound->Play(m_soundOwner, &at))
                m_soundHandle = m_soundOwner;
        }
        // The sideways offset starts between -1 and just under 1, and drifts by at most 0.02 a
        // tick. A raw 256 gives 256 / 512 - 1 = -0.5 for the offset, or -0.01 a tick for the
        // drift.
        m_soundOffset = float(RwRandomNext() & 1023u) / 512.0f - 1.0f;
        m_soundDrift = (float(RwRandomNext() & 1023u) / 512.0f - 1.0f) * 0.02f;
    } else if (m_state == 1 && Due(now, m_nextEvent)) {
        // The first flash was fired when the count was set, so a count of 3 gives two more here
        // (before = 3, then 2) and goes quiet at 1. A count of 1 or less still gives one flash.
        const int32_t before = m_flashesLeft--;
        if (before < 2)
            GoQuiet(now);
        else
            Flash(now);
    }
    // Fading runs in both states and also on the tick that starts a flash, so with the default
    // fade a flash is first drawn at 0.9. The clamp makes it end at exactly 0, which Draw tests
    // for.
    m_intensity -= m_fade;
    if (m_intensity < 0.0f)
        m_intensity = 0.0f;
    CAudioObject *const sound = m_soundHandle && camera ? LiveSound() : nullptr;
    if (sound) {
        m_soundOffset += m_soundDrift;
        // One unit ahead of the camera and m_soundOffset units along its right axis, recomputed
        // each tick so that the sound follows the camera.
        const RwV3d at = {camera->pos.x + camera->right.x * m_soundOffset + camera->at.x,
                          camera->pos.y + camera->right.y * m_soundOffset + camera->at.y,
                          camera->pos.z + camera->right.z * m_soundOffset + camera->at.z};
        sound->SetPosition(m_soundOwner, &at);
    }
}

void CThunder::Draw(RwCamera *camera, RwRGBA colour, float strength)
{
    // Both passes share this value, so it tells of the latest one only and must not keep an older
    // alpha when nothing is filled.
    m_lastFillAlpha = 0;
    const RwRenderStateScope states({
        {rwRENDERSTATEZWRITEENABLE, 0},
        {rwRENDERSTATEZTESTENABLE, 0},
        {rwRENDERSTATESRCBLEND, 5},
        {rwRENDERSTATEDESTBLEND, 6},
    });
    if (m_intensity != 0.0f) {
        // A colour alpha of 255 at strength 0.5 and intensity 0.9 gives 114.75, stored as 114. The
        // colour is a by-value copy, so the level's own colour keeps its alpha.
        const float alpha = float(colour.alpha) * strength * m_intensity;
        colour.alpha = alpha > 0.0f ? (alpha < 255.0f ? uint8_t(alpha) : 255) : 0;
        m_lastFillAlpha = colour.alpha;
        FillScreen(camera, m_brush, m_path, colour);
    }
}

void CThunder::RenderSky(RwCamera *camera) { Draw(camera, m_skyColour, m_skyStrength); }
void CThunder::RenderWorld(RwCamera *camera) { Draw(camera, m_worldColour, m_worldStrength); }
