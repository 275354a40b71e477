/*
 * Rebuilds a raster's lower mip levels through the texture module once a write to level 0 has been
 * unlocked.
 */
#include "engine/d3d9/d3d9_raster_mipmap.h"

#include <cassert>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/d3d9/d3d9_raster.h"

bool rwD3D9RasterRebuildMipsAfterUnlock(RwRaster *raster, RwD3D9RasterExt *ext, bool wasWrite, RwUInt8 level,
                                        bool anyDevice)
{
    assert(!raster->cpPixels);  // the level is unlocked: generation locks every level again
    // cFormat holds the format bits shifted down by eight, so they are shifted back up to meet the
    // flag.
    if (!wasWrite || level != 0 || !((RwInt32(raster->cFormat) << 8) & rwRASTERFORMATAUTOMIPMAP)) {
        return false;
    }
    if (!anyDevice && (ext->automipmap & 0x0F)) {
        return false;
    }
    ext->lockedMipLevel = 255;
    rwD3D9RasterGenerateMipmaps(rwD3D9RasterTop(raster));
    return true;
}

RwBool rwD3D9RasterGenerateMipmaps(RwRaster *raster) { return RwTextureRasterGenerateMipmaps(raster, nullptr); }
