// Sprites for the special character codes.
#include "ui/text/special_character_renderer.h"

#include "engine/core/engine.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_font.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/im2d_vertex.h"

namespace {
constexpr uintptr_t kFilterLinear = 2;

struct Area {
    uint16_t code;
    float left, top, width, height;
};
// The special codes and their areas of the texture, as fractions of its size.
constexpr Area kAreas[] = {
    {0xA4, 0.0f, 0.5f, 0.5f, 0.5f},
    {0x7B, 0.5f, 0.5f, 0.5f, 0.5f},
    {0xA3, 0.0f, 0.0f, 1.0f, 0.5f},
};
}  // namespace

// When the lookup finds nothing, SetTexture gets null and no sprites are built.
CSpecialCharacterRenderer::CSpecialCharacterRenderer()
{
    SetTexture(static_cast<RwTexture *>(ResourceRegistry::FindByName(kTextureName)));
}

// The brushes go first, as they were given the texture that is let go after them.
CSpecialCharacterRenderer::~CSpecialCharacterRenderer()
{
    ReleaseSprites();
    if (m_texture) {
        RwTextureDestroy(m_texture);
    }
}

void CSpecialCharacterRenderer::ReleaseSprites()
{
    for (auto &[code, sprite] : m_sprites) {
        // Brushes are destroyed only while the 2-D toolkit is open; the map is emptied either way.
        if (sprite.brush && Rt2dIsOpen()) {
            Rt2dBrushDestroy(sprite.brush);
        }
    }
    m_sprites.clear();
}

void CSpecialCharacterRenderer::SetTexture(RwTexture *texture)
{
    ReleaseSprites();
    if (texture) {
        // The new reference is taken before the old one is dropped, so setting the same texture
        // again is harmless: a count of 1 goes to 2 and back to 1 instead of reaching 0.
        RwTextureAddRef(texture);
    }
    if (m_texture) {
        RwTextureDestroy(m_texture);
    }
    m_texture = texture;
    if (!m_texture || !m_texture->raster) {
        return;
    }
    // Linear filtering mixes neighbouring texels, which is why AddCharacter draws each area in at
    // its edges.
    m_texture->filterAddressing = rwTEXTUREFILTERLINEAR;
    for (const Area &area : kAreas) {
        AddCharacter(area.code, area.left, area.top, area.width, area.height);
    }
}

// The area is given in fractions of the texture. On a 64 by 64 raster, left 0.5 and width 0.5 give
// leftU 0.5 + 0.5 / 64 = 0.5078125 and uSpan 0.5 - 1 / 64 = 0.484375, so the right edge lies at
// 0.9921875, half a texel short of 1. A code added again replaces its sprite.
void CSpecialCharacterRenderer::AddCharacter(uint16_t code, float left, float top, float width, float height)
{
    if (!m_texture || !m_texture->raster) {
        return;
    }
    const auto w = static_cast<float>(m_texture->raster->width);
    const auto h = static_cast<float>(m_texture->raster->height);
    SpecialCharacter sprite{};
    // A sprite is as large as the picture shows it, whatever size the device gave the raster.
    sprite.width = static_cast<float>(RwRasterGetImageWidth(m_texture->raster)) * width;
    sprite.height = static_cast<float>(RwRasterGetImageHeight(m_texture->raster)) * height;
    // Drawn in by half a texel on every side, so no neighbouring sprite bleeds in.
    sprite.leftU = left + 0.5f / w;
    sprite.topV = top + 0.5f / h;
    sprite.uSpan = width - 1.0f / w;
    sprite.vSpan = height - 1.0f / h;
    // Without the toolkit the sprite has no brush: Draw still works, while Draw2d draws nothing.
    if (Rt2dIsOpen()) {
        sprite.brush = Rt2dBrushCreate();
    }
    if (sprite.brush) {
        Rt2dBrushSetTexture(sprite.brush, m_texture);
        // The corners run lower left, lower right, upper right, upper left; v grows downwards in
        // the texture, so the lower corners have the larger v.
        const RwV2d uv0 = {sprite.leftU, sprite.topV + sprite.vSpan};
        const RwV2d uv1 = {sprite.leftU + sprite.uSpan, sprite.topV + sprite.vSpan};
        const RwV2d uv2 = {sprite.leftU + sprite.uSpan, sprite.topV};
        const RwV2d uv3 = {sprite.leftU, sprite.topV};
        Rt2dBrushSetUV(sprite.brush, &uv0, &uv1, &uv2, &uv3);
    }
    auto existing = m_sprites.find(code);
    if (existing != m_sprites.end() && existing->second.brush) {
        // The map entry is about to be overwritten, and it holds the only pointer to the old
        // brush.
        Rt2dBrushDestroy(existing->second.brush);
    }
    m_sprites[code] = sprite;
}

// The pointer goes into the map and is valid until the sprites are released. Null means the code
// has no sprite.
const SpecialCharacter *CSpecialCharacterRenderer::GetSprite(uint16_t code) const
{
    const auto found = m_sprites.find(code);
    return found == m_sprites.end() ? nullptr : &found->second;
}

// Uses the same factor as Draw, so the result is the pen advance at scale 1: a sprite 32 wide
// gives 24. Codes without a sprite give 0.
float CSpecialCharacterRenderer::GetWidth(uint16_t code) const
{
    const SpecialCharacter *const sprite = GetSprite(code);
    return sprite ? sprite->width * 0.75f : 0.0f;
}

// The pen marks the upper left corner. Only penX moves, by the drawn width; a code without a
// sprite draws nothing and leaves the pen in place.
void CSpecialCharacterRenderer::Draw(uint16_t code, float *penX, float *penY, TextColour colour, float scaleX,
                                     float scaleY)
{
    const SpecialCharacter *const sprite = GetSprite(code);
    if (!sprite) {
        return;
    }
    const float w = sprite->width * scaleX * 0.75f;
    const float h = sprite->height * scaleY * 0.75f;
    const RwRenderStateScope states({
        {rwRENDERSTATETEXTUREFILTER, kFilterLinear},
        {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(m_texture->raster)},
    });
    RwImmediate2DVertex quad[4];
    const float x = *penX;
    const float y = *penY;
    const float right = sprite->leftU + sprite->uSpan;
    const float bottom = sprite->topV + sprite->vSpan;
    // Strip order: upper left, lower left, upper right, lower right. The two triangles share the
    // diagonal between the middle two, so changing the order would break the rectangle.
    SetIm2DVertex(&quad[0], x, y, sprite->leftU, sprite->topV, 255, 255, 255, colour.alpha);
    SetIm2DVertex(&quad[1], x, y + h, sprite->leftU, bottom, 255, 255, 255, colour.alpha);
    SetIm2DVertex(&quad[2], x + w, y, right, sprite->topV, 255, 255, 255, colour.alpha);
    SetIm2DVertex(&quad[3], x + w, y + h, right, bottom, 255, 255, 255, colour.alpha);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
    *penX += w;
}

// Takes the pen as x and y in one array and moves x only. The width factor 0.5625 is 0.75 * 0.75,
// so the advance differs from GetWidth: a 32 by 32 sprite fills 18 by 24, starts at pen[1] - 4 and
// moves the pen by 18.
void CSpecialCharacterRenderer::Draw2d(uint16_t code, float *pen, TextColour colour)
{
    const SpecialCharacter *const sprite = GetSprite(code);
    if (!sprite || !sprite->brush) {
        return;
    }
    Rt2dPath *const path = Rt2dPathCreate();
    if (!path) {
        return;
    }
    const RwRGBA white = {255, 255, 255, colour.alpha};
    // The brush is kept between draws, so its colour is set anew each time to carry this text's
    // alpha.
    Rt2dBrushSetRGBA(sprite->brush, &white, &white, &white, &white);
    Rt2dPathLock(path);
    Rt2dPathRect(path, pen[0], pen[1] - sprite->height * 0.125f, sprite->width * 0.5625f, sprite->height * 0.75f);
    Rt2dPathUnlock(path);
    Rt2dPathFill(path, sprite->brush);
    Rt2dPathDestroy(path);
    pen[0] += sprite->width * 0.5625f;
}

// Describes the sprite as a font glyph, with its width in units of 24 pixels: 24 gives 1.0 and 18
// gives 0.75. The record gets the texture pointer without a new reference, so it must not outlive
// this renderer's texture. On false, out is left as it was.
bool CSpecialCharacterRenderer::GetGlyphRecord(Rt2dFontChar *out, uint16_t code) const
{
    const SpecialCharacter *const sprite = GetSprite(code);
    if (!sprite || !out) {
        return false;
    }
    *out = Rt2dFontChar{sprite->width / 24.0f,
                        m_texture,
                        sprite->leftU,
                        sprite->topV,
                        sprite->leftU + sprite->uSpan,
                        sprite->topV + sprite->vSpan,
                        nullptr,
                        0};
    return true;
}
