/*
 * Draws a frame in a fixed order of passes: clear, sky dome, opaque, transparent and additive
 * worlds, 2D, then fader, with events raised around and inside them. DoRender moves the camera
 * from world to world, because Collect walks the sectors of the world the camera is in. Collect
 * fills a fixed-size list, which the opaque pass draws with unskinned atomics first and
 * RenderSorted draws farthest first. The behaviour class copies attribute values into the settings
 * that DoRender reads.
 */
#include "render/wb_render.h"

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/render_state_scope.h"
#include "engine/world/atomic.h"
#include "engine/world/skin.h"
#include "engine/world/world_objects.h"
#include "framework/entities/attribute_packet.h"
#include "framework/runtime/debug_stream.h"
#include "framework/levels/level_scene.h"
#include "framework/shell/logic_manager.h"
#include "framework/diagnostics/realtime_profiler.h"
#include "render/game_render_events.h"
#include "render/occlusion_system.h"
#include "render/render_draw.h"
#include "render/render_services.h"

#include <algorithm>
#include <cmath>

namespace {

// A profiler section that a recording caller also sees open.
class Step {
public:
    // The profiler section lasts as long as this object, so the braces around a pass bound its
    // timing. The observer hears only the start, not the end.
    Step(CRealtimeProfilerItem &item) : m_section(item)
    {
        if (const auto observer = GetRenderServices().stepObserver)
            observer(item.GetName());
    }

private:
    ProfileSection m_section;
};

// Reports a name without opening a profiler section, for events raised inside a step that is
// already being timed.
void Note(const char *name)
{
    if (const auto observer = GetRenderServices().stepObserver)
        observer(name);
}

void *State(uintptr_t value) { return reinterpret_cast<void *>(value); }
void SetState(RwRenderState state, uintptr_t value) { RwRenderStateSet(state, State(value)); }

// An atomic without geometry counts as unskinned.
bool HasSkin(const RpAtomic *atomic)
{
    const RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    return geometry && RpSkinGeometryGetSkin(geometry) != nullptr;
}

// Squared distance of the atomic's bounding-sphere centre from the current camera, plus the
// radius squared: the farther an atomic, the larger its key.
float DistanceKey(RpAtomic *atomic, const RwV3d &eye)
{
    // The sphere of an interpolated atomic can be stale; it must be brought up to date before its
    // centre and radius are read.
    if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE)
        RpAtomicResyncInterpolatedSphere(atomic);
    RwV3d centre = atomic->boundingSphere.center;
    // The sphere is stored in the atomic's local space. Without a frame the local centre is taken
    // as it is.
    if (RwFrame *const frame = RpAtomicGetFrame(atomic))
        RwV3dTransformPoint(&centre, &atomic->boundingSphere.center, RwFrameGetWorldMatrix(frame));
    const float dx = centre.x - eye.x, dy = centre.y - eye.y, dz = centre.z - eye.z;
    const float r = atomic->boundingSphere.radius;
    // No square root is needed, since the key only decides order. An offset of (3, 0, 4) with
    // radius 2 gives 9 + 0 + 16 + 4 = 29.
    return dx * dx + dy * dy + dz * dz + r * r;
}

CRealtimeProfilerItem g_doRender("DoRender");
CRealtimeProfilerItem g_preRender("m_EventPreRender");
CRealtimeProfilerItem g_clear("RwCameraClear");
CRealtimeProfilerItem g_skyDome("m_EventRenderSkyDome");
CRealtimeProfilerItem g_world("World render");
CRealtimeProfilerItem g_occlusion("OcclusionSystem");
CRealtimeProfilerItem g_transparent("Transparent World render");
CRealtimeProfilerItem g_particles("ParticleSystem");
CRealtimeProfilerItem g_additive("Additive World render");
CRealtimeProfilerItem g_2d("2d render");
CRealtimeProfilerItem g_fader("Fader");
CRealtimeProfilerItem g_postRender("m_EventPostRender");

}  // namespace

// Both lists get their full size here, so Collect can write by index and never grows them. The
// event members are published by address, which ties those registrations to this object's
// lifetime.
CWbRender::CWbRender() : m_sorted(kSortedCapacity, nullptr), m_visible(kVisibleCapacity, nullptr)
{
    CGameRenderEvents::Install(&m_EventPreRender, &m_EventPostRender, &m_EventRenderWorld);
    CGameRenderEvents::InstallFader(&m_EventRenderFader);
    m_previousDebugTarget = SetDebugDrawTarget(this);
}

CWbRender::~CWbRender()
{
    // Each registration is withdrawn only if it still points at this object, so that a renderer
    // installed later keeps its own.
    if (GetDebugDrawTarget() == this)
        SetDebugDrawTarget(m_previousDebugTarget);
    if (CGameRenderEvents::RenderFader() == &m_EventRenderFader)
        CGameRenderEvents::InstallFader(nullptr);
    if (CGameRenderEvents::PreRender() == &m_EventPreRender)
        CGameRenderEvents::Remove();
}

// The owner is passed back as the callback's first argument, so it must stay valid until another
// is set. DoRender can call back twice a frame, in the transparent and the additive pass.
void CWbRender::SetBehaviorRender(BehaviorRender render, void *owner)
{
    m_behaviorRender = render;
    m_behaviorOwner = owner;
}

void CWbRender::ReportOverflow()
{
    // Collect calls this for each atomic that does not fit; only the first call writes the
    // message.
    if (m_overflowReported)
        return;
    m_overflowReported = true;
    GetDebugStream() << "CWbRender: more visible atomics than a frame's list holds; the rest are not drawn"
                     << std::endl;
}

// Appends the visible atomics of the camera's current world to the list. The caller must zero the
// count first. The callbacks capture nothing, because RenderWare takes plain function pointers, so
// Walk carries their context through the data pointer.
void CWbRender::Collect(RwCamera *camera, RpAtomic **list, uint32_t capacity, uint32_t &count)
{
    struct Walk {
        CWbRender *self;
        RwCamera *camera;
        RpAtomic **list;
        uint32_t capacity;
        uint32_t *count;
        RwUInt16 frame;
    } walk = {this, camera, list, capacity, &count, RWSRCGLOBAL(renderFrame)};
    RwCameraForAllSectorsInFrustum(
        camera,
        [](RpWorldSector *sector, void *data) -> RpWorldSector * {
            RpWorldSectorForAllAtomics(
                sector,
                [](RpAtomic *atomic, void *data) -> RpAtomic * {
                    Walk &w = *static_cast<Walk *>(data);
                    // An atomic that touches several sectors is visited once for each; the frame
                    // stamp lets only the first visit through. Returning the atomic instead of
                    // null keeps the iteration going.
                    if (!(RpAtomicGetFlags(atomic) & rpATOMICRENDER) || atomic->renderFrame == w.frame)
                        return atomic;
                    // Stamped before the frustum test, so an atomic found outside is not tested
                    // again from the next sector.
                    atomic->renderFrame = w.frame;
                    if (RwCameraFrustumTestSphere(w.camera, RpAtomicGetWorldBoundingSphere(atomic)) == rwSPHEREOUTSIDE)
                        return atomic;
                    // Once the list is full the walk goes on but adds nothing, which keeps the
                    // index below the capacity.
                    if (*w.count >= w.capacity) {
                        w.self->ReportOverflow();
                        return atomic;
                    }
                    w.list[(*w.count)++] = atomic;
                    return atomic;
                },
                data);
            return sector;
        },
        &walk);
}

// Draws back to front, as blended surfaces need what lies behind them drawn first. Call it inside
// a camera update, because the eye position comes from the engine's current camera.
void CWbRender::RenderSorted(RwCamera *camera)
{
    m_sortedCount = 0;
    Collect(camera, m_sorted.data(), kSortedCapacity, m_sortedCount);
    if (m_sortedCount == 0)
        return;
    // With no current camera, or one without a frame, distances are measured from the origin.
    RwV3d eye = {0.0f, 0.0f, 0.0f};
    if (RwCamera *const current = RWSRCGLOBAL(curCamera))
        if (RwFrame *const frame = RwCameraGetFrame(current))
            eye = RwFrameGetWorldMatrix(frame)->pos;
    std::vector<std::pair<float, RpAtomic *>> keyed;
    keyed.reserve(m_sortedCount);
    for (uint32_t i = 0; i < m_sortedCount; ++i)
        keyed.emplace_back(DistanceKey(m_sorted[i], eye), m_sorted[i]);
    // Larger keys come first: 104 is drawn before 29. Equal keys keep the order in which they were
    // collected.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &entry : keyed)
        RpAtomicRender(entry.second);
    m_sortedCount = 0;
}

void CWbRender::DoRender(RwCamera *camera)
{
    // Without a camera the frame is skipped whole, including the pre-render and post-render
    // events.
    if (!camera)
        return;
    Step doRender(g_doRender);
    {
        Step step(g_preRender);
        // Raised before the settings are read, so a handler can still change the fog or clip
        // planes for this frame.
        m_EventPreRender.Raise();
    }
    // The background is cleared to the fog colour, so that distant fogged geometry blends into it.
    // The same bytes set the fog colour state below.
    RwRGBA clear = {ColourChannelByte(m_settings.fogColour[0]), ColourChannelByte(m_settings.fogColour[1]),
                    ColourChannelByte(m_settings.fogColour[2]), 0xFF};
    RwCameraSetNearClipPlane(camera, m_settings.nearClip);
    RwCameraSetFarClipPlane(camera, m_settings.farClip);
    RwCameraSetFogDistance(camera, m_settings.fogDistance);
    {
        Step step(g_clear);
        RwCameraClear(camera, &clear, rwCAMERACLEARIMAGE | rwCAMERACLEARZ);
    }
    RpWorld *const opaque = m_levelScene ? m_levelScene->GetWorld() : nullptr;
    RpWorld *const transparent = m_levelScene ? m_levelScene->GetTransparentWorld() : nullptr;
    RpWorld *const additive = m_levelScene ? m_levelScene->GetAdditiveWorld() : nullptr;
    // A camera belongs to one world at a time, so it leaves the present one first. A null world
    // leaves it in none.
    auto enter = [camera](RpWorld *world) {
        if (RpWorld *const in = RwCameraGetWorld(camera))
            RpWorldRemoveCamera(in, camera);
        if (world)
            RpWorldAddCamera(world, camera);
    };
    auto leave = [camera]() {
        if (RpWorld *const in = RwCameraGetWorld(camera))
            RpWorldRemoveCamera(in, camera);
    };

    enter(opaque);
    {
        Step step(g_skyDome);
        // The camera is already in the opaque world, but its update for the world pass has not
        // begun.
        m_EventRenderSkyDome.Raise(camera);
    }
    {
        Step step(g_world);
        if (opaque && RwCameraBeginUpdate(camera)) {
            {
                Step occlusion(g_occlusion);
                if (COcclusionSystem *const occlusion = COcclusionSystem::GetExisting())
                    occlusion->Update(camera, {m_settings.nearClip, m_settings.occlusionDistance,
                                               m_settings.secondOcclusionDistance});
            }
            SetState(rwRENDERSTATEFOGENABLE, m_settings.fogEnable ? 1 : 0);
            SetState(rwRENDERSTATEFOGTYPE, 1);
            // Packed as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 give 0x123456.
            SetState(rwRENDERSTATEFOGCOLOR,
                     uintptr_t(clear.red) << 16 | uintptr_t(clear.green) << 8 | uintptr_t(clear.blue));
            SetState(rwRENDERSTATECULLMODE, uintptr_t(uint32_t(m_settings.cullMode)));
            // Source factor 2 and destination factor 1 are the one and zero of the video quad's
            // blend constants: the new pixel replaces the old.
            SetState(rwRENDERSTATESRCBLEND, 2);
            SetState(rwRENDERSTATEDESTBLEND, 1);
            {
                // The alpha test holds until this block closes, so handlers of the world event
                // draw under it too.
                const RwRenderStateScope alphaTest({
                    {rwRENDERSTATEALPHATESTFUNCTION, 5},
                    {rwRENDERSTATEALPHATESTFUNCTIONREF, 127},
                });
                m_visibleCount = 0;
                Collect(camera, m_visible.data(), kVisibleCapacity, m_visibleCount);
                // Two walks over one list draw all unskinned atomics before the skinned ones,
                // keeping the collected order within each group.
                for (uint32_t i = 0; i < m_visibleCount; ++i)
                    if (!HasSkin(m_visible[i]))
                        RpAtomicRender(m_visible[i]);
                for (uint32_t i = 0; i < m_visibleCount; ++i)
                    if (HasSkin(m_visible[i]))
                        RpAtomicRender(m_visible[i]);
                m_visibleCount = 0;
                Note("m_EventRenderWorld");
                m_EventRenderWorld.Raise(camera);
            }
            RwCameraEndUpdate(camera);
        }
    }
    leave();

    {
        Step step(g_transparent);
        enter(transparent);
        // A level without this world skips the whole pass, including its events, particles and
        // behaviour callback.
        if (transparent && RwCameraBeginUpdate(camera)) {
            // Blended surfaces must not hide one another through the depth buffer, so depth writes
            // stay off until the particles are drawn. The behaviour callback and the event after
            // it run with them on again.
            SetState(rwRENDERSTATEZWRITEENABLE, 0);
            SetState(rwRENDERSTATESRCBLEND, m_settings.transparentBlending ? 5 : 2);
            SetState(rwRENDERSTATEDESTBLEND, m_settings.transparentBlending ? 6 : 1);
            Note("m_EventRenderTransparent");
            m_EventRenderTransparent.Raise(camera);
            RenderSorted(camera);
            {
                Step particles(g_particles);
                if (const auto renderParticles = GetRenderServices().renderParticles)
                    renderParticles(camera);
                SetState(rwRENDERSTATEZWRITEENABLE, 1);
            }
            if (m_behaviorRender)
                m_behaviorRender(m_behaviorOwner, camera);
            Note("m_EventRenderAfterParticles");
            m_EventRenderAfterParticles.Raise(camera);
            RwCameraEndUpdate(camera);
        }
        leave();
    }

    {
        Step step(g_additive);
        enter(additive);
        if (additive && RwCameraBeginUpdate(camera)) {
            SetState(rwRENDERSTATEZWRITEENABLE, 0);
            SetState(rwRENDERSTATESRCBLEND, m_settings.transparentBlending ? 5 : 2);
            // Factor 2 keeps the colour already in the frame and adds the new one to it. With
            // blending off, the pass overwrites instead.
            SetState(rwRENDERSTATEDESTBLEND, m_settings.transparentBlending ? 2 : 1);
            RenderSorted(camera);
            SetState(rwRENDERSTATEZWRITEENABLE, 1);
            if (m_behaviorRender)
                m_behaviorRender(m_behaviorOwner, camera);
            // This event depends on the logic mode; the additive event after it is raised in any
            // mode.
            if (CLogicManager::GetMode() == CLogicManager::Running) {
                Note("m_EventRenderAdditiveWhileRunning");
                m_EventRenderAdditiveWhileRunning.Raise(camera);
            }
            Note("m_EventRenderAdditive");
            m_EventRenderAdditive.Raise(camera);
            RwCameraEndUpdate(camera);
        }
        leave();
    }

    Note("m_EventRenderPostWorld");
    // Raised even when no level is loaded, with the camera in no world and no update open.
    m_EventRenderPostWorld.Raise(camera);

    {
        Step step(g_2d);
        // The 2D events draw through a clone with an identity frame, so the main camera's position
        // and orientation stay untouched.
        if (RwCamera *const clone = RwCameraClone(camera)) {
            if (additive)
                RpWorldAddCamera(additive, clone);
            RwFrame *const identity = RwFrameCreate();
            RwFrame *const remembered = RwCameraGetFrame(clone);
            if (identity) {
                RwCameraSetFrame(clone, identity);
                if (RwCameraBeginUpdate(clone)) {
                    Note("m_EventRender2d");
                    m_EventRender2d.Raise(clone);
                    Note("m_EventRender2dOverlay");
                    m_EventRender2dOverlay.Raise(clone);
                    RwCameraEndUpdate(clone);
                }
            }
            // The clone must leave its world before it is destroyed, or the world would keep a
            // dead camera in its list.
            if (RpWorld *const in = RwCameraGetWorld(clone))
                RpWorldRemoveCamera(in, clone);
            if (identity) {
                // The clone gets its own frame back first, so that it does not point at a
                // destroyed one.
                RwCameraSetFrame(clone, remembered);
                RwFrameDestroy(identity);
            }
            RwCameraDestroy(clone);
        }
    }
    {
        Step step(g_fader);
        // Drawn with the original camera after the 2D pass, so the fade also lies over the
        // overlay.
        if (RwCameraBeginUpdate(camera)) {
            m_EventRenderFader.Raise(camera);
            RwCameraEndUpdate(camera);
        }
    }
    {
        Step step(g_postRender);
        m_EventPostRender.Raise();
    }
}

void CWbRenderBehavior::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    CWbRender *const render = CWbRender::GetExisting();
    // With no renderer present there are no settings to fill, so the packet's render commands are
    // dropped.
    if (!render)
        return;
    CWbRender::Settings &s = render->GetSettings();
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        uint32_t word = 0;
        float value = 0.0f;
        // A value is read both as a whole word and as a float, and the command's case picks the
        // form it needs. A command that yields no word is skipped.
        if (!command.ReadUInt32(word))
            continue;
        command.ReadFloat(value);
        // Splits 0xRRGGBB into floats from 0 to 255: 0x336699 gives 51, 102 and 153. The top byte
        // is ignored.
        auto colour = [word](float *out) {
            out[0] = float((word >> 16) & 0xFF);
            out[1] = float((word >> 8) & 0xFF);
            out[2] = float(word & 0xFF);
        };
        switch (command.GetCommandId()) {
        case kCmdTransparentBlending: s.transparentBlending = word != 0; break;
        case kCmdFarClip:
            // Zero, negative, infinite and NaN distances are ignored, and the earlier value stays.
            if (std::isfinite(value) && value > 0.0f)
                s.farClip = value;
            break;
        case kCmdOcclusionDistance: s.occlusionDistance = value; break;
        case kCmdSecondOcclusionDistance: s.secondOcclusionDistance = value; break;
        case kCmdNearClip:
            if (std::isfinite(value) && value > 0.0f)
                s.nearClip = value;
            break;
        // Here a zero word sets the flag, the reverse of the other switches.
        case kCmdOcclusionDebugStyle: s.occlusionDebugStyle = word == 0; break;
        case kCmdFogEnable: s.fogEnable = word != 0; break;
        case kCmdFogColour: colour(s.fogColour); break;
        case kCmdFogDistance: s.fogDistance = value; break;
        case kCmdBoundaryNear: s.boundaryNear = value; break;
        case kCmdBoundaryFar: s.boundaryFar = value; break;
        case kCmdSecondColour: colour(s.secondColour); break;
        case kCmdStoredA: s.storedA = value; break;
        case kCmdStoredB: s.storedB = value; break;
        default: break;  // kCmdUnused9 is accepted with no effect; others are skipped
        }
    }
}
