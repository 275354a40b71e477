/*
 * While a CRenderConnectionScreen exists, it answers CameraRenderEvent by covering the camera's
 * raster with a quad and printing a status line and the version string over it. Each event that
 * brings a camera advances a frame counter, builds the line from the current status and that
 * counter, and hands it to the overlay, which opens and closes its own camera update. The counter
 * belongs to the file, not the screen, so the dot animation carries on from one screen to the
 * next.
 */
#include "framework/shell/connection_screen.h"

#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/memory_category.h"
#include "framework/shell/main_loop.h"

#include <cassert>

namespace {

constexpr uint32_t kFramesPerDot = 20;
// 80 frames at 20 per dot give four steps: counts 0-19 show no dot, 60-79 show three.
constexpr uint32_t kDotCycle = 80;
constexpr int kMemoryCategory = 14;
// The engine's blend function numbers.
constexpr uint32_t kBlendSourceAlpha = 5;
constexpr uint32_t kBlendInverseSourceAlpha = 6;

uint32_t g_frameCount = 0;
CRenderConnectionScreen *g_screen = nullptr;

void *StateValue(uint32_t value) { return reinterpret_cast<void *>(static_cast<uintptr_t>(value)); }

}  // namespace

uint32_t GetConnectionScreenFrameCount() { return g_frameCount; }
// The remainder keeps the counter inside the cycle: 85 is stored as 5.
void SetConnectionScreenFrameCount(uint32_t count) { g_frameCount = count % kDotCycle; }

std::string ConnectionScreenLine(const char *status, uint32_t count)
{
    // A null status leaves only the dots. The count is not wrapped here, so 45 gives two dots but
    // 200 would give ten.
    std::string line = status ? status : "";
    line.append(count / kFramesPerDot, '.');
    return line;
}

ConnectionStatusOverlay::ConnectionStatusOverlay()
{
    const RwRGBA foreground = {255, 255, 255, 192};
    const RwRGBA background = {0, 0, 0, 192};
    m_charset = RtCharsetCreate(&foreground, &background);
}

void ConnectionStatusOverlay::Release()
{
    if (m_charset)
        RtCharsetDestroy(m_charset);
    m_charset = nullptr;
}

void ConnectionStatusOverlay::Draw(RwCamera *camera, const char *message)
{
    // Once the update has begun, every path must reach RwCameraEndUpdate below.
    if (!camera || !RwCameraGetRaster(camera) || !RwCameraBeginUpdate(camera))
        return;
    const RwRaster *const raster = RwCameraGetRaster(camera);
    const int width = RwRasterGetWidth(raster);
    const int height = RwRasterGetHeight(raster);
    const float w = float(width), h = float(height);
    const float z = RwIm2DGetNearScreenZ();
    const float rhw = camera->nearPlane > 0.0f ? 1.0f / camera->nearPlane : 1.0f;
    RwImmediate2DVertex quad[4];
    // The corners zigzag, left pair then right pair, as a triangle strip needs to fill the
    // rectangle.
    RwIm2DVertexSet(&quad[0], 0, 0, z, rhw, 0xFF000000u, 0, 0);
    RwIm2DVertexSet(&quad[1], 0, h, z, rhw, 0xFF000000u, 0, 0);
    RwIm2DVertexSet(&quad[2], w, 0, z, rhw, 0xFF000000u, 0, 0);
    RwIm2DVertexSet(&quad[3], w, h, z, rhw, 0xFF000000u, 0, 0);

    const RwRenderState kept[] = {rwRENDERSTATEFOGENABLE,         rwRENDERSTATEZTESTENABLE, rwRENDERSTATEZWRITEENABLE,
                                  rwRENDERSTATEVERTEXALPHAENABLE, rwRENDERSTATESRCBLEND,    rwRENDERSTATEDESTBLEND};
    // Matched by index with kept; a state added there needs a value here, a slot in saved and a
    // higher loop bound.
    const uint32_t wanted[] = {0, 0, 0, 1, kBlendSourceAlpha, kBlendInverseSourceAlpha};
    uint32_t saved[6] = {};
    for (int i = 0; i < 6; ++i)
        RwRenderStateGet(kept[i], &saved[i]);
    // The quad is untextured whatever the last draw left bound.
    void *savedRaster = nullptr;
    // Kept apart from saved because a raster is a pointer, which a 32-bit slot may not hold.
    RwRenderStateGet(rwRENDERSTATETEXTURERASTER, &savedRaster);
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, nullptr);
    for (int i = 0; i < 6; ++i)
        RwRenderStateSet(kept[i], StateValue(wanted[i]));
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
    // Restored before the text is printed, so the charset draws under the caller's states, not the
    // quad's.
    for (int i = 0; i < 6; ++i)
        RwRenderStateSet(kept[i], StateValue(saved[i]));
    RwRenderStateSet(rwRENDERSTATETEXTURERASTER, savedRaster);

    if (m_charset) {
        if (message)
            RtCharsetPrint(m_charset, message, width / 8, height / 2);
        const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
        if (config)
            RtCharsetPrint(m_charset, config->GetVersionString(), width / 8, height / 2 + 32);
    }
    RwCameraEndUpdate(camera);
}

CRenderConnectionScreen::CRenderConnectionScreen()
{
    assert(!g_screen);
    g_screen = this;
    const int previous = SetMemoryCategory(kMemoryCategory);
    m_overlay = new ConnectionStatusOverlay;
    SetMemoryCategory(previous);
    CameraRenderEvent.AddDelegate(this, &CRenderConnectionScreen::OnRender, 0);
}

CRenderConnectionScreen::~CRenderConnectionScreen()
{
    // Unsubscribed first, so no render event can reach the overlay once it is deleted.
    CameraRenderEvent.RemoveDelegate(this, &CRenderConnectionScreen::OnRender);
    m_overlay->Release();
    delete m_overlay;
    if (g_screen == this)
        g_screen = nullptr;
}

CRenderConnectionScreen *CRenderConnectionScreen::GetExisting() { return g_screen; }

void CRenderConnectionScreen::OnRender(RwCamera *camera)
{
    if (!camera)
        return;
    ++g_frameCount;
    if (g_frameCount >= kDotCycle)
        g_frameCount = 0;
    m_lastLine = ConnectionScreenLine(GetConnectionStatusText(), g_frameCount);
    m_overlay->Draw(camera, m_lastLine.c_str());
}
