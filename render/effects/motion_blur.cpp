/*
 * Lays the picture kept from the last call over the frame just rendered, then copies the mixed
 * frame back for the next call. The constructor takes the size of the main camera's raster, builds
 * the history texture and a fixed quad from it, and hooks Render to the renderer's post-world
 * event. Attribute packets only change the switch and the blend strength, which Render reads
 * afresh on each call.
 */
#include "render/effects/motion_blur.h"

#include "engine/core/camera.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "framework/entities/attribute_packet.h"
#include "framework/shell/main_loop.h"
#include "render/wb_render.h"

namespace {


}  // namespace

// Without a main camera or its raster the history stays null, and Render then returns before it
// touches the quad.
CMotionBlur::CMotionBlur(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    RwCamera *const main = GetMainCamera();
    RwRaster *const frame = main ? RwCameraGetRaster(main) : nullptr;
    if (frame) {
        const RwInt32 w = RwRasterGetWidth(frame), h = RwRasterGetHeight(frame);
        m_history = RwRasterCreate(w, h, 0, rwRASTERTYPECAMERATEXTURE);
        const float W = float(w), H = float(h);
        const float z = RwIm2DGetNearScreenZ();
        const float rhw = 1.0f / main->nearPlane;
        // The half-texel shift puts screen position x on the centre of texel x: with W = 640, x =
        // 10 gets u = 10.5 / 640. Without it a filtered copy would smear a little further every
        // frame.
        RwIm2DVertexSet(&m_quad[0], 0.0f, 0.0f, z, rhw, 0xFFFFFFFFu, 0.5f / W, 0.5f / H);
        RwIm2DVertexSet(&m_quad[1], 0.0f, H, z, rhw, 0xFFFFFFFFu, 0.5f / W, (H + 0.5f) / H);
        RwIm2DVertexSet(&m_quad[2], W, H, z, rhw, 0xFFFFFFFFu, (W + 0.5f) / W, (H + 0.5f) / H);
        RwIm2DVertexSet(&m_quad[3], W, 0.0f, z, rhw, 0xFFFFFFFFu, (W + 0.5f) / W, 0.5f / H);
    }
    if (CWbRender *const render = CWbRender::GetExisting())
        render->m_EventRenderPostWorld.AddDelegate(this, &CMotionBlur::Render, 0, "CMotionBlur::Render");
}

CMotionBlur::~CMotionBlur()
{
    // The renderer is looked up again because it may have gone since construction. The delegate
    // has to go before this object does, or the event would call into freed memory.
    if (CWbRender *const render = CWbRender::GetExisting())
        render->m_EventRenderPostWorld.RemoveDelegate(this, &CMotionBlur::Render);
    if (m_history)
        RwRasterDestroy(m_history);
}

void CMotionBlur::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        uint32_t value = 0;
        if (!it.GetCommand().ReadUInt32(value))
            continue;
        if (it.GetCommandId() == kCmdEnabled)
            m_enabled = value != 0;
        else if (it.GetCommandId() == kCmdAlpha)
            m_alpha = int32_t(value);
    }
}

// Draws the camera's raster into the history by making the history the current raster context. If
// there is no frame or the push fails, nothing changes, so an unprimed history is tried again on
// the next Render.
void CMotionBlur::Refresh(RwCamera *main)
{
    RwRaster *const frame = RwCameraGetRaster(main);
    if (!frame || !RwRasterPushContext(m_history))
        return;
    RwRasterRenderFast(frame, 0, 0);
    RwRasterPopContext();
    m_primed = true;
    ++m_refreshes;
}

void CMotionBlur::Render(RwCamera *)
{
    RwCamera *const main = GetMainCamera();
    if (m_alpha == 0 || !m_enabled || !m_history || !main)
        return;
    // The history starts as the first frame itself, not as whatever the new raster held.
    if (!m_primed) {
        Refresh(main);
        return;
    }
    // White leaves the texture's own colours unchanged and the top byte carries the alpha: the
    // default 217 gives 0xD9FFFFFF. Only the low eight bits of m_alpha reach the vertices.
    const uint32_t colour = uint32_t(m_alpha & 0xFF) << 24 | 0xFFFFFFu;
    for (RwImmediate2DVertex &vertex : m_quad)
        vertex.color = colour;
    if (RwCameraBeginUpdate(main)) {
        {
            // The inner block ends this scope while the camera update is still open. With depth
            // test and depth write off, the quad covers the whole picture and leaves the depth
            // buffer as it was.
            const RwRenderStateScope states({
                {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(m_history)},
                {rwRENDERSTATEVERTEXALPHAENABLE, 1},
                {rwRENDERSTATEALPHATESTFUNCTION, 8},
                {rwRENDERSTATESRCBLEND, 5},
                {rwRENDERSTATEDESTBLEND, 6},
                {rwRENDERSTATEFOGENABLE, 0},
                {rwRENDERSTATEZWRITEENABLE, 0},
                {rwRENDERSTATEZTESTENABLE, 0},
                {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
                {rwRENDERSTATETEXTUREFILTER, 1},
            });
            static RwUInt16 indices[6] = {0, 1, 2, 0, 2, 3};
            RwIm2DRenderIndexedPrimitive(rwPRIMTYPETRILIST, m_quad, 4, indices, 6);
        }
        RwCameraEndUpdate(main);
        ++m_blends;
    }
    // Copied after the blend, so older frames stay in the history and fade step by step instead of
    // vanishing after one frame.
    Refresh(main);
}
