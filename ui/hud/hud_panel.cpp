/*
 * Draws a hanging panel from a level's textures each time the additive render event that Show
 * subscribes to fires. Textures come in through Activate, which sorts them by name into slots, and
 * go out through Deactivate; the panel holds one reference of its own on each. Scripts set the
 * height, the noise level and the picture name, and Render reads them afresh, so a change shows at
 * the next draw. Show needs the render singleton to exist already, while the setters and texture
 * calls do not.
 */
#include "ui/hud/hud_panel.h"

#include <cstring>
#include <iterator>

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "framework/binder/script_binder.h"
#include "framework/maths/im2d_vertex.h"
#include "render/wb_render.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/hud_script.h"
#include "ui/hud/image_renderer.h"

namespace {

constexpr const char *kGlobal = "CHUD";

// A null texture or one without a raster measures 0, so the layout sums need no checks of their
// own.
float RasterWidth(const RwTexture *texture)
{
    return texture && texture->raster ? static_cast<float>(RwRasterGetImageWidth(texture->raster)) : 0.0f;
}

float RasterHeight(const RwTexture *texture)
{
    return texture && texture->raster ? static_cast<float>(RwRasterGetImageHeight(texture->raster)) : 0.0f;
}

// Gives back one reference and empties the slot, so a second call on the same slot does nothing.
void Drop(RwTexture *&texture)
{
    if (texture)
        RwTextureDestroy(texture);
    texture = nullptr;
}

}  // namespace

CHUD::CHUD() { hud_script::Publish(this, GetScriptTypeName(), kGlobal); }

RWS::CAttributeHandler *CHUD::Create(const AttributePacket &packet) { return CreateFromPacket(packet); }

CHUD::~CHUD()
{
    // Unsubscribed before the textures go, so that the render event keeps no delegate to a
    // destroyed panel.
    Hide();
    Deactivate();
    hud_script::RemoveGlobal(kGlobal);
}

void CHUD::Activate(const AttributePacket &packet)
{
    ForEachPacketTexture(
        packet, [](void *hud, RwTexture *texture, const char *name) { static_cast<CHUD *>(hud)->TakeTexture(texture, name); },
        this);
}

void CHUD::TakeTexture(RwTexture *texture, const char *name)
{
    if (!texture)
        return;
    // The reference is taken before the name is sorted, so every branch below must either store
    // the texture or give the reference back.
    ++texture->refCount;
    // Sorting ignores case, and the exact names are tested before "NOISE", so "Tile" fills the
    // tile slot and "SmallNoise2" joins the noise frames.
    const std::string upper = HudUpperCase(name);
    // A second texture for a filled slot replaces the first, whose reference goes back.
    if (upper == "TILEBOTTOM") {
        Drop(m_tileBottom);
        m_tileBottom = texture;
    } else if (upper == "TILE") {
        Drop(m_tile);
        m_tile = texture;
    } else if (upper == "DEFAULTCHAR") {
        Drop(m_defaultImage);
        m_defaultImage = texture;
    } else if (upper.find("NOISE") != std::string::npos) {
        m_noise.push_back(texture);
    } else if (!m_images.emplace(upper, texture).second) {
        RwTextureDestroy(texture);  // the earlier picture of the name stays
    }
}

void CHUD::Deactivate()
{
    Drop(m_tileBottom);
    Drop(m_tile);
    Drop(m_defaultImage);
    for (auto &[name, texture] : m_images)
        RwTextureDestroy(texture);
    // Emptied once released, so that the destructor's call after a level's own release gives
    // nothing back twice.
    m_images.clear();
    for (RwTexture *texture : m_noise)
        RwTextureDestroy(texture);
    m_noise.clear();
}

RwTexture *CHUD::GetDisplayImage() const
{
    // An empty name and a name without a picture both fall through to the default, which is null
    // until a level supplies one.
    if (!m_displayImageName.empty()) {
        const auto found = m_images.find(m_displayImageName);
        if (found != m_images.end())
            return found->second;
    }
    return m_defaultImage;
}

void CHUD::Show()
{
    // Without a render singleton the call is dropped, not remembered. A repeated Show stops here
    // too, as a second delegate would draw the panel twice.
    CWbRender *const render = CWbRender::GetExisting();
    if (!render || m_subscribed)
        return;
    render->m_EventRenderAdditive.AddDelegate(this, &CHUD::Render, -2, "UnknownName");
    m_subscribed = true;
    m_running = true;
}

void CHUD::Hide()
{
    CWbRender *const render = CWbRender::GetExisting();
    if (!render || !m_subscribed)
        return;
    render->m_EventRenderAdditive.RemoveDelegate(this, &CHUD::Render);
    m_subscribed = false;
    m_running = false;
}

void CHUD::SetHeight(int height)
{
    m_height = height > kHeightLimit ? kHeightLimit : height < -kHeightLimit ? -kHeightLimit : height;
}

void CHUD::SetNoiseLevel(float level)
{
    // A NaN fails both comparisons and becomes 0.
    m_noiseLevel = level > 1.0f ? 1.0f : level > 0.0f ? level : 0.0f;
}

// The height as an unsigned 32-bit number: a negative one reads 2^32 plus the height.
float CHUD::GetHeight() const { return static_cast<float>(static_cast<uint32_t>(m_height)); }

float CHUD::GetDisplayImageHeight() const { return RasterHeight(GetDisplayImage()); }

// With a 64-pixel bottom tile and a 128-pixel picture this is 64 - 18 + 128 = 174, in unscaled
// picture pixels.
float CHUD::GetBottomHeight() const { return RasterHeight(m_tileBottom) - kInset + GetDisplayImageHeight(); }

float CHUD::GetWidth() const { return static_cast<float>(CImageRenderer::GetScreenWidth()); }

float CHUD::GetMargin() const { return GetWidth() * 0.0625f; }

void CHUD::Render(RwCamera *camera)
{
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    RwTexture *const picture = GetDisplayImage();
    // The panel is drawn whole or not at all: before a level supplied its textures, and after
    // it took them back, there is nothing to draw.
    if (!raster || !m_tile || !m_tileBottom || !picture)
        return;
    const float W = static_cast<float>(RwRasterGetWidth(raster));
    const float H = static_cast<float>(RwRasterGetHeight(raster));
    // The factor is 1/512: a 64-pixel tile is 75 high on a 600-line screen.
    const float T = RasterHeight(m_tile) * H * 0.001953125f;
    float g = RasterHeight(picture) + kInset;
    int n = 0;
    // A tile of no height would never reach the reference line, nor would one too small to move
    // the sum on.
    if (T > 0.0f) {
        // Height 300, picture 128 and T 64 take g from 146 through 210 and 274 to 338, so n is 3.
        // The column then starts at 300 - 338 = -38 and ends at 154, which is the height less the
        // first g.
        while (static_cast<float>(m_height) > g && g + T > g) {
            g = g + T;
            ++n;
        }
    }
    // The column starts above the screen's top edge as far as the height asks; only the tiles
    // that reach into the screen are drawn, each at the place the column gives it.
    float y = static_cast<float>(m_height) - g;
    for (int i = 0; i < n; ++i) {
        if (y + T > 0.0f && y < H)
            DrawTexturedQuad(m_tile, 0.0f, y, W, T, 1.0f);
        // Moves on for skipped tiles too, as the bottom tile is placed where the column ends.
        y = y + T;
    }
    const auto h = static_cast<float>(static_cast<int32_t>(RasterHeight(m_tileBottom) * H / 512.0f));
    DrawTexturedQuad(m_tileBottom, 0.0f, y, W, h, 1.0f);
    // The factor is 18/512, the inset scaled to the screen's height.
    y = y + H * 0.03515625f;
    const float x = kInset * W / 512.0f;
    // Both sizes scale with the screen's height, which keeps the picture's proportions on a wide
    // screen; only x scales with the width.
    DrawTexturedQuad(picture, x, y, RasterWidth(picture) * H / 512.0f, RasterHeight(picture) * H / 512.0f, 1.0f);
    RenderNoise(camera, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

void CHUD::RenderNoise(RwCamera *camera, int32_t x, int32_t y)
{
    if (!(m_noiseLevel > 0.0f) || m_noise.empty())
        return;
    // The wrap comes before the lookup because the frame number outlives Deactivate, and the next
    // level may bring fewer noise textures.
    if (m_noiseFrame >= m_noise.size())
        m_noiseFrame = 0;
    const RwRaster *const raster = RwCameraGetRaster(camera);
    const float W = static_cast<float>(RwRasterGetWidth(raster));
    const float H = static_cast<float>(RwRasterGetHeight(raster));
    RwTexture *const noise = m_noise[m_noiseFrame];
    // The width factor is 1/640, unlike the picture's, so noise and picture stretch differently
    // when the screen's shape changes.
    DrawTexturedQuad(noise, static_cast<float>(x), static_cast<float>(y), RasterWidth(noise) * W * 0.0015625f,
                     RasterHeight(noise) * H / 512.0f, m_noiseLevel < 1.0f ? m_noiseLevel : 1.0f);
    ++m_noiseFrame;
}

void CHUD::DrawTexturedQuad(RwTexture *texture, float x, float y, float w, float h, float opacity) const
{
    GuiDrawTexturedQuad(texture, x, y, w, h, opacity);
}

void CHUD::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CHUD>(type, &CHUD::Show, "Show");
    binder->AddMethod<CHUD>(type, &CHUD::Hide, "Hide");
    binder->AddMethod<CHUD>(type, &CHUD::SetNoiseLevel, "SetNoiseLevel");
    binder->AddMethod<CHUD>(type, &CHUD::SetDisplayImage, "SetDisplayImage");
    binder->AddMethod<CHUD>(type, &CHUD::SetHeight, "SetHeight");
    binder->AddMethod<CHUD>(type, &CHUD::GetHeight, "GetHeight");
    binder->AddMethod<CHUD>(type, &CHUD::GetBottomHeight, "GetBottomHeight");
    binder->AddMethod<CHUD>(type, &CHUD::GetDisplayImageHeight, "GetDisplayImageHeight");
    binder->AddMethod<CHUD>(type, &CHUD::GetMargin, "GetMargin");
    binder->AddMethod<CHUD>(type, &CHUD::GetWidth, "GetWidth");
    binder->AddMethod<CHUD>(type, &CHUD::IsRunning, "IsRunning");
}
