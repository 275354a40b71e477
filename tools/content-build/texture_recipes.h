// Procedural textures drawn from their recipes: every texel is a function of its position and
// the recipe's sizes and colours, so the same recipe always gives the same image.
#pragma once

#include <vector>

#include "content_text.h"

namespace content {

// width x height texels, rows top first.
std::vector<Colour> DrawTexture(const TextureRecipe &recipe);

}  // namespace content
