/*
 * Routes texture-record reads through one installed function pointer; installing null brings back
 * the built-in reading with filter word 0x1101.
 */
#include "engine/d3d9/d3d9_texture_view.h"

namespace {

RwD3D9TextureReader textureReader = nullptr;

}  // namespace

void RwD3D9SetTextureReader(RwD3D9TextureReader reader) { textureReader = reader; }

RwD3D9TextureView rwD3D9TextureViewOf(const void *texture)
{
    if (textureReader) {
        return textureReader(texture);
    }
    return {*static_cast<RwRaster *const *>(texture), 0x1101};
}
