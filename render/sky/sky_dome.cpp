#include "render/sky/sky_dome.h"

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/render_state_scope.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/model_resources.h"
#include "framework/shell/logic_manager.h"
#include "render/render_draw.h"
#include "render/wb_render.h"

#include <cstring>

namespace {

RpAtomic *CollectAtomic(RpAtomic *atomic, void *data)
{
    static_cast<std::vector<RpAtomic *> *>(data)->push_back(atomic);
    return atomic;
}

}  // namespace

void FillScreen(RwCamera *camera, Rt2dBrush *brush, Rt2dPath *path, RwRGBA colour)
{
    if (!camera || !brush || !path || colour.alpha == 0 || !Rt2dIsOpen())
        return;
    RwCamera *const previous = Rt2dDeviceGetCamera();
    Rt2dBrushSetRGBA(brush, &colour, &colour, &colour, &colour);
    Rt2dDeviceSetCamera(camera);
    // The fill lies on the toolkit's layer, whose usual depth (1) is the near clip distance of
    // most levels: moved with the camera, its corners round to either side of the near plane and
    // the whole fill may be clipped away, and a level with a farther near plane would never see
    // it. It is laid well inside the clip planes instead (depth testing does not hide it: the
    // sky draws over a cleared depth buffer and a flash with depth testing off).
    const RwReal layerDepth = Rt2dDeviceGetLayerDepth();
    Rt2dDeviceSetLayerDepth(FillDepth(camera->nearPlane, camera->farPlane, layerDepth));
    Rt2dDeviceGetClippath(path);
    Rt2dPathFill(path, brush);
    Rt2dDeviceSetLayerDepth(layerDepth);
    if (previous && previous != camera)
        Rt2dDeviceSetCamera(previous);
}

float FillDepth(float nearClip, float farClip, float layerDepth)
{
    // Twice the near distance where that is well short of the far plane, else half-way between.
    if (!(nearClip > 0.0f) || !(farClip > nearClip))
        return layerDepth;
    const float twice = 2.0f * nearClip;
    return twice < 0.5f * (nearClip + farClip) ? twice : 0.5f * (nearClip + farClip);
}

CSkyDome::CSkyDome(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    for (auto &colour : m_colours)
        colour = {127.0f, 189.0f, 255.0f};
    m_brush = Rt2dBrushCreate();
    m_path = Rt2dPathCreate();
    m_clump = RpClumpCreate();
    if (m_clump) {
        if (RwFrame *const frame = RwFrameCreate())
            RpClumpSetFrame(m_clump, frame);
    }
    for (RpClump *const layer : GetModelClumps(packet))
        AddLayer(layer);
    RunningTickEvent.AddDelegate(this, &CSkyDome::Tick, 2, "CSkyDome::Tick");
    if (CWbRender *const render = CWbRender::GetExisting())
        render->m_EventRenderSkyDome.AddDelegate(this, &CSkyDome::Render, 0, "CSkyDome::Render");
}

CSkyDome::~CSkyDome()
{
    RunningTickEvent.RemoveDelegate(this, &CSkyDome::Tick);
    if (CWbRender *const render = CWbRender::GetExisting())
        render->m_EventRenderSkyDome.RemoveDelegate(this, &CSkyDome::Render);
    if (m_clump)
        RpClumpDestroy(m_clump);  // its frames and cloned atomics go with it
    // Closing the toolkit frees every path and brush with their free lists.
    if (Rt2dIsOpen()) {
        if (m_path)
            Rt2dPathDestroy(m_path);
        if (m_brush)
            Rt2dBrushDestroy(m_brush);
    }
}

void CSkyDome::AddLayer(RpClump *source)
{
    // The layer tables hold four layers: further sky resources are refused.
    if (!m_clump || !RpClumpGetFrame(m_clump) || m_layerFrames.size() >= size_t(kMaxLayers))
        return;
    RwFrame *const frame = RwFrameCreate();
    if (!frame)
        return;
    RwFrameAddChild(RpClumpGetFrame(m_clump), frame);
    m_layerFrames.push_back(frame);
    std::vector<RpAtomic *> atomics;
    RpClumpForAllAtomics(source, CollectAtomic, &atomics);
    for (RpAtomic *atomic : atomics) {
        RpAtomic *const copy = RpAtomicClone(atomic);
        if (!copy)
            continue;
        RpClumpAddAtomic(m_clump, copy);
        RpAtomicSetFrame(copy, frame);
        m_atomics.emplace_back(copy, frame);
    }
}

void CSkyDome::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        if (id < kCmdLayerCount) {
            auto &colour = m_colours[id - kCmdColours];
            for (uint32_t i = 0; i < 3; ++i)
                command.ReadFloat(colour[i], i);
        } else if (id == kCmdLayerCount) {
            command.ReadInt32(m_layerCount);
        } else if (id < LayerCommand(kMaxLayers, kLayerVeil)) {
            const size_t layer = (id - kCmdLayers) / kLayerFieldCount;
            float *const tables[4] = {m_veil.data(), m_heading.data(), m_headingSpeed.data(), m_tilt.data()};
            command.ReadFloat(tables[(id - kCmdLayers) % kLayerFieldCount][layer]);
        }
    }
}

void CSkyDome::Tick()
{
    for (int j = 0; j < kMaxLayers; ++j)
        m_heading[size_t(j)] += m_headingSpeed[size_t(j)];
}

void CSkyDome::Render(RwCamera *camera)
{
    m_passes.clear();
    if (!camera || !m_clump || !RpClumpGetFrame(m_clump))
        return;
    const float farClip = camera->farPlane;
    const float fogDistance = camera->fogPlane;
    const float far2 = 2.0f * farClip;
    RwRGBA fog = {0, 0, 0, 0};
    if (const CWbRender *const render = CWbRender::GetExisting()) {
        const float *const f = render->GetSettings().fogColour;
        fog = {ColourChannelByte(f[0]), ColourChannelByte(f[1]), ColourChannelByte(f[2]), 0};
    }

    RwFrame *const clumpFrame = RpClumpGetFrame(m_clump);
    if (RwFrame *const cameraFrame = RwCameraGetFrame(camera)) {
        const RwV3d eye = RwFrameGetWorldMatrix(cameraFrame)->pos;
        RwFrameTranslate(clumpFrame, &eye, rwCOMBINEREPLACE);
    }
    RwCameraSetFarClipPlane(camera, far2);

    static const RwV3d xAxis = {1.0f, 0.0f, 0.0f}, yAxis = {0.0f, 1.0f, 0.0f};
    RwFrame *previous = nullptr;
    int k = 0;
    for (const auto &[atomic, frame] : m_atomics) {
        const int i = k < kMaxLayers ? k : kMaxLayers - 1;
        if (frame != previous) {
            const float s = (0.99f - 0.01f * float(i)) * far2;
            const RwV3d scale = {s, s, s};
            RwFrameScale(frame, &scale, rwCOMBINEREPLACE);
            RwFrameRotate(frame, &xAxis, m_tilt[size_t(i)], rwCOMBINEPOSTCONCAT);
            RwFrameRotate(frame, &yAxis, 180.0f - m_heading[size_t(i)], rwCOMBINEPOSTCONCAT);
            previous = frame;
            ++k;
        }
        const float veil = m_veil[size_t(i)];
        RwCameraSetFogDistance(camera, (1.0f - veil) * far2);
        if (!RwCameraBeginUpdate(camera))
            continue;
        Pass pass = {i, k == m_layerCount, 0, camera->fogPlane, camera->farPlane};
        {
            // The layers are seen from the inside (a layer made two-sided shows its inner faces
            // only), over the cleared depth buffer without writing to it, unfogged (the veil does
            // that), whatever the passes of the previous frame left set.
            const RwRenderStateScope states({
                {rwRENDERSTATEZWRITEENABLE, 0},
                {rwRENDERSTATEZTESTENABLE, 1},
                {rwRENDERSTATEFOGENABLE, 0},
                {rwRENDERSTATEALPHATESTFUNCTION, 8},
                {rwRENDERSTATECULLMODE, rwCULLMODECULLBACK},
                // The last layer is added, the others blended by their alpha.
                {rwRENDERSTATESRCBLEND, pass.additive ? 2u : 5u},
                {rwRENDERSTATEDESTBLEND, pass.additive ? 2u : 6u},
            });
            RpAtomicRender(atomic);
            if (!pass.additive) {
                RwRGBA veilColour = fog;
                const float alpha = veil * 255.0f;
                veilColour.alpha = alpha > 0.0f ? (alpha < 255.0f ? uint8_t(alpha) : 255) : 0;
                pass.veilAlpha = veilColour.alpha;
                FillScreen(camera, m_brush, m_path, veilColour);
            }
        }
        RwCameraEndUpdate(camera);
        m_passes.push_back(pass);
    }

    RwCameraSetFogDistance(camera, 0.0f);
    RwCameraSetFarClipPlane(camera, farClip);
    if (RwCameraBeginUpdate(camera)) {
        {
            // Fogged towards the level's fog colour, as the world is, from the camera on.
            const RwRenderStateScope states({
                {rwRENDERSTATEFOGENABLE, 1},
                {rwRENDERSTATEFOGTYPE, 1},
                {rwRENDERSTATEFOGCOLOR, uintptr_t(fog.red) << 16 | uintptr_t(fog.green) << 8 | uintptr_t(fog.blue)},
                {rwRENDERSTATEALPHATESTFUNCTION, 8},
                {rwRENDERSTATECULLMODE, rwCULLMODECULLBACK},
            });
            if (CWbRender *const render = CWbRender::GetExisting())
                render->m_EventRenderSkyObjects.Raise(camera);
        }
        RwCameraEndUpdate(camera);
    }
    RwCameraSetFogDistance(camera, fogDistance);
    RwCameraSetFarClipPlane(camera, farClip);
}
