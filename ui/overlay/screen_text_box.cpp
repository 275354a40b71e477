/*
 * Collects a panel's textures from a level packet and draws them as a tiled field with borders
 * while it is subscribed to the render singleton's additive event. Taking a texture fills three
 * parallel arrays (texture, width, height) indexed by piece, and Draw works from those arrays, the
 * column and row counts and the icon. Show and Hide add and remove the Draw delegate, and
 * m_renderEvent is both the shown flag and the event to unsubscribe from. Each kept texture holds
 * one reference, which the destructor gives back after hiding the box.
 */
#include "ui/overlay/screen_text_box.h"

#include <algorithm>

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "framework/binder/script_binder.h"
#include "render/wb_render.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/hud_script.h"
#include "ui/hud/image_renderer.h"
#include "ui/overlay/full_text_overlay.h"

namespace {

// Indexed by Piece, so the order must follow the enum. The names are upper case because
// TakeTexture upper-cases the incoming name before comparing.
constexpr const char *kPieceNames[CScreenTextBox::kPieceCount] = {
    "SIDEBOTTOM.PNG",       "SIDETOP.PNG",         "SIDELEFT.PNG", "SIDERIGHT.PNG",   "BACKGROUNDTILE.PNG",
    "TOPLEFT_STATS.PNG",    "TOPLEFT_BRIEFING.PNG", "TOPLEFT_HISCORE.PNG", "TOPRIGHT.PNG", "BOTTOMRIGHT.PNG",
    "BOTTOMLEFT.PNG",
};

bool IsPiece(int32_t piece) { return piece >= 0 && piece < CScreenTextBox::kPieceCount; }

}  // namespace

const char *CScreenTextBox::PieceName(int32_t piece) { return IsPiece(piece) ? kPieceNames[piece] : nullptr; }

void CScreenTextBox::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using C = CScreenTextBox;
    binder->CreateClassTable(type);
    binder->AddMethod<C>(type, &C::Show, "Show");
    binder->AddMethod<C>(type, &C::Hide, "Hide");
    binder->AddMethod<C>(type, &C::SetSize, "SetSize");
    binder->AddMethod<C>(type, &C::SetIcon, "SetIcon");
    binder->AddConstant(type, float(ICON_STATISTICS), "ICON_STATISTICS");
    binder->AddConstant(type, float(ICON_BRIEFING), "ICON_BRIEFING");
    binder->AddConstant(type, float(ICON_HIGHSCORE), "ICON_HIGHSCORE");
}

CScreenTextBox::CScreenTextBox(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    // A piece without a texture keeps size 1, so the field arithmetic and the strip steps in Draw
    // stay positive.
    m_widths.fill(1.0f);
    m_heights.fill(1.0f);
    if (*GetInstanceName()) {
        hud_script::Publish(this, GetScriptTypeName(), GetInstanceName());
        m_published = true;
    }
}

CScreenTextBox::~CScreenTextBox()
{
    // Unsubscribes before the textures go, so the event keeps no delegate that would draw with
    // them.
    Hide();
    for (RwTexture *&texture : m_textures) {
        if (texture)
            RwTextureDestroy(texture);
        texture = nullptr;
    }
    // No null check is needed here: TakeTexture never leaves an entry without a texture.
    for (auto &[name, texture] : m_otherTextures)
        RwTextureDestroy(texture);
    m_otherTextures.clear();
    if (m_published)
        hud_script::RemoveGlobal(GetInstanceName(), this);
}

void CScreenTextBox::HandleAttributes(const AttributePacket &packet)
{
    ForEachPacketTexture(
        packet,
        [](void *box, RwTexture *texture, const char *name) {
            static_cast<CScreenTextBox *>(box)->TakeTexture(texture, name);
        },
        this);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        uint32_t value = 0;
        // A command that does not read as a u32 is passed over, and the field keeps its earlier
        // value.
        if (!it.GetCommand().ReadUInt32(value))
            continue;
        switch (it.GetCommandId()) {
        case kCmdColumns:
            m_columns = value;
            break;
        case kCmdRows:
        case kCmdRows2:
            m_rows = value;
            break;
        default:
            break;
        }
    }
}

void CScreenTextBox::TakeTexture(RwTexture *texture, const char *name)
{
    if (!texture || !name)
        return;
    const std::string key = HudUpperCase(name);
    for (int32_t piece = 0; piece < kPieceCount; ++piece) {
        if (key != kPieceNames[piece])
            continue;
        // The packet comes twice (construction and the class factory): a slot keeps one reference.
        if (m_textures[piece] == texture)
            return;
        // Another texture under the same name replaces the held one, whose reference is given back
        // first.
        if (m_textures[piece])
            RwTextureDestroy(m_textures[piece]);
        // The box's own reference keeps the texture alive until the matching RwTextureDestroy,
        // whatever other holders do with theirs.
        ++texture->refCount;
        m_textures[piece] = texture;
        const RwRaster *const raster = texture->raster;
        // The picture's size, not the raster's: a device that takes only powers of two would
        // shrink the frame's pieces and move them against one another.
        m_widths[piece] = raster ? float(RwRasterGetImageWidth(raster)) : 1.0f;
        m_heights[piece] = raster ? float(RwRasterGetImageHeight(raster)) : 1.0f;
        return;
    }
    // The lookup inserts a null entry for a new name. The texture is known to be non-null here, so
    // the entry is filled before the method returns.
    RwTexture *&other = m_otherTextures[key];
    if (other == texture)
        return;
    if (other)
        RwTextureDestroy(other);
    ++texture->refCount;
    other = texture;
}

void CScreenTextBox::Show()
{
    // A second Show must not subscribe again, or the panel would be drawn twice in a pass.
    if (m_renderEvent)
        return;
    // Without a render singleton the box stays hidden, and a later Show can try again.
    if (CWbRender *const render = CWbRender::GetExisting()) {
        m_renderEvent = &render->m_EventRenderAdditive;
        m_renderEvent->AddDelegate(this, &CScreenTextBox::Draw, kRenderPriority, "CScreenTextBox::Draw");
    }
}

void CScreenTextBox::Hide()
{
    if (!m_renderEvent)
        return;
    // An event that went with its render singleton is not touched.
    if (CWbRender *const render = CWbRender::GetExisting(); render && m_renderEvent == &render->m_EventRenderAdditive)
        m_renderEvent->RemoveDelegate(this, &CScreenTextBox::Draw);
    // Cleared even when the singleton has gone, so that Show can subscribe to a new one.
    m_renderEvent = nullptr;
}

void CScreenTextBox::SetSize(uint32_t columns, uint32_t rows)
{
    // Stored as given and limited only in Draw: after SetSize(100, 2) GetColumns returns 100 while
    // 64 columns are drawn.
    m_columns = columns;
    m_rows = rows;
}

RwTexture *CScreenTextBox::GetPieceTexture(int32_t piece) const { return IsPiece(piece) ? m_textures[piece] : nullptr; }

float CScreenTextBox::GetPieceWidth(int32_t piece) const { return IsPiece(piece) ? m_widths[piece] : 0.0f; }

float CScreenTextBox::GetPieceHeight(int32_t piece) const { return IsPiece(piece) ? m_heights[piece] : 0.0f; }

RwTexture *CScreenTextBox::FindOtherTexture(const std::string &name) const
{
    const auto it = m_otherTextures.find(name);
    return it == m_otherTextures.end() ? nullptr : it->second;
}

int32_t CScreenTextBox::GetTextAreaWidth()
{
    switch (OverlayFontSize()) {
    case 24: return 595;
    case 36: return 800;
    default: return 350;
    }
}

int32_t CScreenTextBox::GetTextAreaX()
{
    // The band lies a little right of the middle. On a screen 1280 wide at size 24 it starts at
    // 640 - 270 = 370 and, 595 wide, ends at 965.
    const float half = float(CImageRenderer::GetScreenWidth()) * 0.5f;
    switch (OverlayFontSize()) {
    case 24: return int32_t(half - 270.0f);
    case 36: return int32_t(half - 375.0f);
    default: return int32_t(half - 165.0f);
    }
}

void CScreenTextBox::DrawQuad(int32_t piece, float x, float y, float alpha) const
{
    // The index is not checked, so callers must pass a valid piece.
    if (m_textures[piece])
        GuiDrawTexturedQuad(m_textures[piece], x, y, m_widths[piece], m_heights[piece], alpha);
}

void CScreenTextBox::Draw(RwCamera *camera)
{
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    if (!raster)
        return;
    const float W = float(RwRasterGetWidth(raster));
    const float H = float(RwRasterGetHeight(raster));
    const uint32_t columns = std::min(m_columns, kMaxTiles);
    const uint32_t rows = std::min(m_rows, kMaxTiles);
    const float tw = m_widths[kPieceBackgroundTile], th = m_heights[kPieceBackgroundTile];
    // The field is centred and then moved 8 pixels right. With W = 1024 and four tiles of 128, x0
    // is 512 - 256 + 8 = 264 and x1 is 776.
    const float x0 = W * 0.5f - float(columns) * 0.5f * tw + 8.0f;
    const float y0 = H * 0.5f - float(rows) * 0.5f * th;
    const float x1 = float(columns) * tw + x0;
    const float y1 = float(rows) * th + y0;
    const float top = y0 - m_heights[kPieceSideTop];
    // The statistics corner's width sets the left edge for the left strip and both left corners,
    // so they line up under every icon.
    const float left = x0 - m_widths[kPieceTopLeftStats];
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            DrawQuad(kPieceBackgroundTile, x0 + float(c) * tw, y0 + float(r) * th);
    // The strips step by their own size and the last one overhangs the field; a step that is
    // not positive would never end.
    if (m_widths[kPieceSideTop] > 0.0f) {
        // Top and bottom strips share the top piece's step, so both pictures need the same width
        // to join up. A step of 100 over a field of 512 draws six strips, the last one overhanging
        // by 88.
        for (float x = x0; x < x1; x += m_widths[kPieceSideTop]) {
            DrawQuad(kPieceSideTop, x, top);
            DrawQuad(kPieceSideBottom, x, y1);
        }
    }
    if (m_heights[kPieceSideLeft] > 0.0f) {
        // The right strip likewise follows the left piece's height.
        for (float y = y0; y < y1; y += m_heights[kPieceSideLeft]) {
            DrawQuad(kPieceSideLeft, left, y);
            DrawQuad(kPieceSideRight, x1, y);
        }
    }
    // SetIcon accepts any number, so this test keeps the index within the three top-left pieces.
    // Their order must match Icon: ICON_BRIEFING gives 5 + 1 = 6, kPieceTopLeftBriefing.
    if (m_icon >= ICON_STATISTICS && m_icon <= ICON_HIGHSCORE) {
        // Whatever the icon, the corner takes the statistics corner's size.
        const int32_t corner = kPieceTopLeftStats + m_icon;
        if (m_textures[corner])
            GuiDrawTexturedQuad(m_textures[corner], left, top, m_widths[kPieceTopLeftStats],
                                m_heights[kPieceTopLeftStats], 1.0f);
    }
    // These corners come after the strips, so they are drawn over the overhanging ends.
    DrawQuad(kPieceTopRight, x1, top);
    DrawQuad(kPieceBottomRight, x1, y1);
    DrawQuad(kPieceBottomLeft, left, y1);
}
