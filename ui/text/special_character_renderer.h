// The few character codes that stand for small pictures (button symbols): one sprite each, cut
// from the texture "SpecialCharactersPC", drawn in place of a glyph. The sprites are white;
// only the text's alpha applies.
#pragma once

#include <cstdint>
#include <map>

#include "framework/shared/singleton.h"
#include "ui/text/text_renderer.h"

struct Rt2dBrush;
struct Rt2dFontChar;
struct RwTexture;

struct SpecialCharacter {
    Rt2dBrush *brush;     // owned: the texture and the sprite's corners, for 2-D toolkit drawing
    float width, height;  // texture pixels
    float leftU, topV, uSpan, vSpan;
};

class CSpecialCharacterRenderer : public CSingleton<CSpecialCharacterRenderer, 20> {
public:
    static constexpr const char *kTextureName = "SpecialCharactersPC";

    ~CSpecialCharacterRenderer() override;

    // Builds the sprites from the given texture (one reference is taken); without a texture
    // there are no sprites and the codes fall back to the font's glyphs.
    void SetTexture(RwTexture *texture);

    void AddCharacter(uint16_t code, float left, float top, float width, float height);
    bool IsSpecial(uint16_t code) const { return m_sprites.count(code) != 0; }
    float GetWidth(uint16_t code) const;
    void Draw(uint16_t code, float *penX, float *penY, TextColour colour, float scaleX, float scaleY);
    void Draw2d(uint16_t code, float *pen, TextColour colour);
    bool GetGlyphRecord(Rt2dFontChar *out, uint16_t code) const;
    const SpecialCharacter *GetSprite(uint16_t code) const;

private:
    friend class CSingleton<CSpecialCharacterRenderer, 20>;
    // Looks the texture up among the loaded resources.
    CSpecialCharacterRenderer();
    void ReleaseSprites();

    std::map<uint16_t, SpecialCharacter> m_sprites;
    RwTexture *m_texture = nullptr;
};
