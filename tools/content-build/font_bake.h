// The font baker: renders the glyphs of a TrueType font into glyph pages (a platform-independent
// texture dictionary) and writes the 2-D font chunk that maps character codes onto them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace content {

struct BakedFont {
    std::vector<uint8_t> font;        // chunk stream holding the font chunk (0x199)
    std::vector<uint8_t> dictionary;  // chunk stream holding the page dictionary (0x23)
    int pages = 0;
    int glyphs = 0;
};

// Bakes the codes at a cell height of `size` pixels: the font's ascender to descender fill the
// cell; each glyph's quad is its advance wide. Page textures are named <prefix>_<page>. The
// 2-D toolkit must be open.
bool BakeFont(const std::string &ttfPath, int size, const std::set<uint32_t> &codes, const std::string &prefix,
              int pageSize, BakedFont *out, std::string *error);

}  // namespace content
