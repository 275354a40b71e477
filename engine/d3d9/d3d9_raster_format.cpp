/*
 * Decides which pixel format, depth and size a raster can have on the current device, and rebuilds
 * an existing raster as a mipmapped one. Small queries ask Direct3D about a format, and the
 * routines above them turn creation flags into a choice: one checks the flags and writes them to a
 * raster, one proposes a format without touching a raster, and one stores the flags unchecked.
 * Conversion reads the pixels into images, builds a second raster from them and moves its device
 * object into the first. The answers depend on the display mode, capabilities and depth format in
 * the global device record.
 */
#include "engine/d3d9/d3d9_raster_format.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_raster.h"
#include "engine/d3d9/d3d9_video_memory.h"
#include "engine/d3d9/pixel.h"

namespace {

// The format bits that lie outside the pixel-format nibble: palettes and mip maps. They are
// carried along while the nibble is being replaced.
constexpr RwInt32 highFlags = rwRASTERFORMATAUTOMIPMAP | rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4 | rwRASTERFORMATMIPMAP;
constexpr RwInt32 bothMipFlags = rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP;

// Asks whether the format works for the usage and resource type under the current display mode.
// Without a Direct3D object the answer is false.
bool CheckFormat(RwUInt32 usage, RwUInt32 resourceType, RwUInt32 format)
{
    const RwD3D9DeviceState &dev = rwD3D9Device;
    return dev.d3d && gfx::Succeeded(dev.d3d->CheckDeviceFormat(dev.adapter, gfx::DEVTYPE_HAL, dev.currentMode.format,
                                                                usage, resourceType, format));
}

// Uses the Direct3D object without testing it. Callers run CheckFormat first and join the two with
// &&, so this is reached only when the object exists.
bool DepthMatches(RwUInt32 renderTarget, RwUInt32 depth)
{
    const RwD3D9DeviceState &dev = rwD3D9Device;
    return gfx::Succeeded(
        dev.d3d->CheckDepthStencilMatch(dev.adapter, gfx::DEVTYPE_HAL, dev.currentMode.format, renderTarget, depth));
}

bool CheckAutoGen(RwUInt32 usage, RwUInt32 resourceType, RwUInt32 format)
{
    const RwD3D9DeviceState &dev = rwD3D9Device;
    return (dev.caps.caps2 & gfx::CAPS2_CANAUTOGENMIPMAP) && dev.d3d &&
           dev.d3d->CheckDeviceFormat(dev.adapter, gfx::DEVTYPE_HAL, dev.currentMode.format, usage, resourceType,
                                      format) == gfx::OK;
}

RwUInt32 DisplayDepth() { return rwD3D9Device.currentMode.depth; }

// Tells whether the device honours alpha in palette entries, which decides between 8888 and 888
// for palettised rasters.
bool AlphaPalette() { return (rwD3D9Device.caps.textureCaps & gfx::PTEXTURECAPS_ALPHAPALETTE) != 0; }

RwUInt32 D3DFormatOf(RwInt32 flags) { return rwD3D9EngineFormatInfo(flags)->d3dFormat; }

void FormatFailure() { rwD3D9PostError(rwERRORRASTERFORMAT, nullptr); }

// Gives the largest power of two not above v, and returns zero or negative values unchanged. For
// 300 the last doubling happens at 128, since 128 <= 150, and 256 is returned.
RwInt32 RoundDownPow2(RwInt32 v)
{
    if (v <= 0) {
        return v;
    }
    RwInt32 p = 1;
    // Comparing with v / 2 rather than doubling p first keeps p from overflowing for large v.
    while (p <= v / 2) {
        p <<= 1;
    }
    return p;
}

// The automatic-mip-map nibble after the format is known.
void NoteAutoMipmap(RwRaster *raster, RwInt32 flags, bool renderTarget)
{
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    // Both flags must be present: the raster wants mip levels, and the device is to build them.
    if ((flags & bothMipFlags) != bothMipFlags) {
        return;
    }
    // The format is read back from the raster, so the format byte has to be stored before this is
    // called. Shifting it up by 8 restores the flag positions.
    const RwUInt32 format = D3DFormatOf(RwInt32(raster->cFormat) << 8);
    const bool autoGen = renderTarget ? RwD3D9CheckAutoMipmapGenRenderTargetFormat(format)
                                      : RwD3D9CheckAutoMipmapGenTextureFormat(format);
    if (autoGen) {
        // Only the low nibble is replaced, as the high one records compression. When the device
        // cannot generate levels the byte is left as it was.
        ext->automipmap = static_cast<RwUInt8>((ext->automipmap & 0xF0) | 1);
    }
}

void SetFormatByte(RwRaster *raster, RwInt32 flags, RwInt32 nibble)
{
    // The byte holds bits 8 to 15 of the flags, so a nibble of 0x0500 with no high flags is stored
    // as 0x05.
    raster->cFormat = static_cast<RwUInt8>(((flags & highFlags) | nibble) >> 8);
}

}  // namespace

// A depth surface has to be usable by itself and also together with a colour target in the
// display's format.
RwBool RwD3D9CheckDepthFormat(RwUInt32 format)
{
    return CheckFormat(gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_SURFACE, format) &&
           DepthMatches(rwD3D9Device.currentMode.format, format);
}

RwBool RwD3D9CheckTextureFormat(RwUInt32 format) { return CheckFormat(0, gfx::RTYPE_TEXTURE, format); }

// Here the format is the colour side of the match, tested against the depth format the device was
// set up with. A target that fails this could not be drawn to with the device's own depth buffer.
RwBool RwD3D9CheckRenderTargetFormat(RwUInt32 format)
{
    return CheckFormat(gfx::USAGE_RENDERTARGET, gfx::RTYPE_TEXTURE, format) &&
           DepthMatches(format, rwD3D9Device.present.autoDepthStencilFormat);
}

// Differs from the plain depth check in the resource type: the depth format must be usable as a
// texture that can be sampled.
RwBool RwD3D9CheckDepthTextureFormat(RwUInt32 format)
{
    return CheckFormat(gfx::USAGE_DEPTHSTENCIL, gfx::RTYPE_TEXTURE, format) &&
           DepthMatches(rwD3D9Device.currentMode.format, format);
}

RwBool RwD3D9CheckCubeTextureFormat(RwUInt32 format) { return CheckFormat(0, gfx::RTYPE_CUBETEXTURE, format); }

RwBool RwD3D9CheckCubeRenderTargetFormat(RwUInt32 format)
{
    return CheckFormat(gfx::USAGE_RENDERTARGET, gfx::RTYPE_CUBETEXTURE, format) &&
           DepthMatches(format, rwD3D9Device.present.autoDepthStencilFormat);
}

RwBool RwD3D9CheckAutoMipmapGenTextureFormat(RwUInt32 format)
{
    return CheckAutoGen(gfx::USAGE_AUTOGENMIPMAP, gfx::RTYPE_TEXTURE, format);
}

// Both usages go into one query, because support for each separately does not show that they work
// together.
RwBool RwD3D9CheckAutoMipmapGenRenderTargetFormat(RwUInt32 format)
{
    return CheckAutoGen(gfx::USAGE_AUTOGENMIPMAP | gfx::USAGE_RENDERTARGET, gfx::RTYPE_TEXTURE, format);
}

RwBool RwD3D9CheckAutoMipmapGenCubeTextureFormat(RwUInt32 format)
{
    return CheckAutoGen(gfx::USAGE_AUTOGENMIPMAP, gfx::RTYPE_CUBETEXTURE, format);
}

RwBool RwD3D9CheckAutoMipmapGenCubeRenderTargetFormat(RwUInt32 format)
{
    return CheckAutoGen(gfx::USAGE_AUTOGENMIPMAP | gfx::USAGE_RENDERTARGET, gfx::RTYPE_CUBETEXTURE, format);
}

// Chooses the query that suits how the raster will be used: camera textures must be render
// targets, while normal and texture rasters need only be sampled. Other types give 0.
RwBool RwD3D9RasterCheckFormat(RwBool cube, RwUInt32 format, RwInt32 rasterType)
{
    switch (rasterType) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE:
        return cube ? RwD3D9CheckCubeTextureFormat(format) : RwD3D9CheckTextureFormat(format);
    case rwRASTERTYPECAMERATEXTURE:
        return cube ? RwD3D9CheckCubeRenderTargetFormat(format) : RwD3D9CheckRenderTargetFormat(format);
    default:
        return 0;
    }
}

// Checks the requested format, or picks one when the nibble is zero, and writes type, flags,
// format byte and depth into the raster. Type and flags are stored before any check, so a failed
// call still changes them. Some refusals post an error, while a texture format the device does not
// support simply gives 0.
RwBool RwD3D9RasterValidateFormat(RwInt32 flags, RwRaster *raster)
{
    const RwInt32 type = flags & rwRASTERTYPEMASK;
    const RwInt32 nibble = flags & rwRASTERFORMATPIXELFORMATMASK;
    const bool formatGiven = nibble != 0;
    raster->cType = static_cast<RwUInt8>(type);
    raster->cFlags = static_cast<RwUInt8>(flags & 0xF8);
    const RwD3D9DeviceState &dev = rwD3D9Device;

    switch (type) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: {
        const bool pal8 = (flags & rwRASTERFORMATPAL8) != 0;
        if (formatGiven) {
            if (flags & rwRASTERFORMATPAL4) {
                FormatFailure();
                return 0;
            }
            if (pal8) {
                // Palette entries can be 888 on any device that takes P8, but 8888 needs a device
                // that honours palette alpha. Other nibbles are refused together with a palette.
                const bool nibbleOk = nibble == rwRASTERFORMAT888 || (nibble == rwRASTERFORMAT8888 && AlphaPalette());
                if (!RwD3D9CheckTextureFormat(gfx::FMT_P8) || !nibbleOk) {
                    return 0;
                }
                SetFormatByte(raster, flags, nibble);
                raster->depth = 8;
                return 1;
            }
            const RwUInt32 format = D3DFormatOf(nibble);
            // Depth formats are asked for with depth-stencil usage, since the plain texture query
            // does not cover that use.
            const bool ok = rwD3D9IsDepthStencilFormat(format) ? RwD3D9CheckDepthTextureFormat(format)
                                                               : RwD3D9CheckTextureFormat(format);
            if (!ok) {
                return 0;
            }
            SetFormatByte(raster, flags, nibble);
            raster->depth = rwD3D9EngineFormatInfo(nibble)->depth;
        } else if (pal8) {
            if (!RwD3D9CheckTextureFormat(gfx::FMT_P8)) {
                return 0;
            }
            SetFormatByte(raster, flags, AlphaPalette() ? rwRASTERFORMAT8888 : rwRASTERFORMAT888);
            raster->depth = 8;
            return 1;
        } else if (DisplayDepth() > 16 && RwD3D9CheckTextureFormat(gfx::FMT_A8R8G8B8)) {
            SetFormatByte(raster, flags, rwRASTERFORMAT8888);
            raster->depth = 32;
        } else {
            // The 16-bit choice prefers 4444 for its finer alpha. 1555 is the last resort and is
            // taken without asking the device.
            SetFormatByte(raster, flags,
                          RwD3D9CheckTextureFormat(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
            raster->depth = 16;
        }
        if (!(flags & (rwRASTERFORMATPAL8 | rwRASTERFORMATPAL4))) {
            NoteAutoMipmap(raster, flags, false);
        }
        return 1;
    }
    case rwRASTERTYPEZBUFFER:
        // A requested depth format must have the same bit depth as the device's z-buffer, so 16 is
        // accepted only with 16 and 32 only with 32.
        if (formatGiven) {
            if (nibble == rwRASTERFORMAT16 && dev.zBufferDepth == 16) {
                SetFormatByte(raster, flags, nibble);
                raster->depth = 16;
                return 1;
            }
            if (nibble == rwRASTERFORMAT32 && dev.zBufferDepth == 32) {
                SetFormatByte(raster, flags, nibble);
                raster->depth = 32;
                return 1;
            }
            FormatFailure();
            return 0;
        }
        if (dev.zBufferDepth == 16) {
            raster->cFormat = rwRASTERFORMAT16 >> 8;
            raster->depth = 16;
        } else if (dev.zBufferDepth == 32) {
            raster->cFormat = rwRASTERFORMAT32 >> 8;
            raster->depth = 32;
        } else {
            // For other z-buffer depths the format stays unspecified, the raster's depth field is
            // left alone and the call still succeeds.
            raster->cFormat = 0;
        }
        return 1;
    case rwRASTERTYPECAMERA: {
        const RwInt32 backBuffer = RwD3D9FormatGetEngineFormat(dev.present.backBufferFormat);
        // A camera raster shows the back buffer, so it cannot have a format of its own. The
        // comparison covers the whole format mask, which means that palette or mip flags given
        // along with a nibble also have to match.
        if (formatGiven && (flags & rwRASTERFORMATMASK) != backBuffer) {
            FormatFailure();
            return 0;
        }
        raster->cFormat = static_cast<RwUInt8>(backBuffer >> 8);
        raster->depth = static_cast<RwInt32>(dev.currentMode.depth);
        return 1;
    }
    case rwRASTERTYPECAMERATEXTURE:
        if (formatGiven) {
            if (!RwD3D9CheckRenderTargetFormat(D3DFormatOf(nibble))) {
                FormatFailure();
                return 0;
            }
            SetFormatByte(raster, flags, nibble);
            raster->depth = rwD3D9EngineFormatInfo(nibble)->depth;
        } else if (DisplayDepth() > 16 && RwD3D9CheckRenderTargetFormat(gfx::FMT_X8R8G8B8)) {
            // Render targets get 888 on a deep display if the device takes it with its depth
            // buffer. Otherwise 565 is used without a further query.
            SetFormatByte(raster, flags, rwRASTERFORMAT888);
            raster->depth = 32;
        } else {
            SetFormatByte(raster, flags, rwRASTERFORMAT565);
            raster->depth = 16;
        }
        // The automatic mip query for render targets differs from the one for plain textures,
        // hence the true argument.
        NoteAutoMipmap(raster, flags, true);
        return 1;
    default:
        FormatFailure();
        return 0;
    }
}

// Fits a size to the device: first the maximum, then powers of two, then square. On a device that
// wants square powers of two, 300 by 200 becomes 256 by 128 and finally 128 by 128.
void RwD3D9RasterAdjustSize(RwInt32 *width, RwInt32 *height, RwInt32 flags)
{
    const gfx::Caps &caps = rwD3D9Device.caps;
    if (*width > static_cast<RwInt32>(caps.maxTextureWidth)) {
        *width = static_cast<RwInt32>(caps.maxTextureWidth);
    }
    if (*height > static_cast<RwInt32>(caps.maxTextureHeight)) {
        *height = static_cast<RwInt32>(caps.maxTextureHeight);
    }
    const bool pow2 = (caps.textureCaps & gfx::PTEXTURECAPS_POW2) != 0;
    const bool conditional = (caps.textureCaps & gfx::PTEXTURECAPS_NONPOW2CONDITIONAL) != 0;
    // Conditional support allows other sizes, but under Direct3D 9 not with mip levels. A
    // mipmapped raster is therefore rounded whenever the power-of-two bit is set, unless it is of
    // the normal type.
    bool roundDown = pow2 && !conditional;
    if ((flags & rwRASTERTYPEMASK) != rwRASTERTYPENORMAL && (flags & rwRASTERFORMATMIPMAP)) {
        roundDown = pow2;
    }
    if (roundDown) {
        *width = RoundDownPow2(*width);
        *height = RoundDownPow2(*height);
    }
    // This comes after the rounding, so the smaller side is still a power of two when it becomes
    // the edge.
    if (caps.textureCaps & gfx::PTEXTURECAPS_SQUAREONLY) {
        const RwInt32 side = *width < *height ? *width : *height;
        *width = side;
        *height = side;
    }
}

// Proposes the nearest format the device supports and returns it as format flags, writing to no
// raster. Unlike the validating routine, it swaps an unsupported format for another instead of
// refusing it.
RwInt32 RwD3D9RasterFindFormat(RwInt32 type, RwInt32 flags)
{
    RwInt32 result = flags & rwRASTERFORMATMASK;
    RwInt32 nibble = result & rwRASTERFORMATPIXELFORMATMASK;
    const RwInt32 high = result & highFlags;
    const RwD3D9DeviceState &dev = rwD3D9Device;
    // A camera texture must pass the render-target query, which includes the depth match, so a
    // format may be accepted for a texture and refused here.
    auto supported = [type](RwUInt32 format) {
        return type == rwRASTERTYPECAMERATEXTURE ? RwD3D9CheckRenderTargetFormat(format) != 0
                                                 : RwD3D9CheckTextureFormat(format) != 0;
    };
    auto with = [](RwInt32 highPart, RwInt32 n) { return highPart | n; };

    switch (type) {
    case rwRASTERTYPENORMAL:
    case rwRASTERTYPETEXTURE: {
        RwInt32 h = high;
        if (nibble == 0) {
            if ((h & rwRASTERFORMATPAL8) && supported(gfx::FMT_P8)) {
                return with(h, AlphaPalette() ? rwRASTERFORMAT8888 : rwRASTERFORMAT888);
            }
            // Without P8 support the palette request is dropped, and a direct colour format with
            // alpha is chosen instead.
            h &= ~rwRASTERFORMATPAL8;
            if (supported(gfx::FMT_A8R8G8B8)) {
                return with(h, rwRASTERFORMAT8888);
            }
            return with(h, supported(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
        }
        // A 4-bit palette request is served as an 8-bit one, so the tests below deal with a single
        // palette kind.
        if (h & rwRASTERFORMATPAL4) {
            h = (h & ~rwRASTERFORMATPAL4) | rwRASTERFORMATPAL8;
        }
        if (h & rwRASTERFORMATPAL8) {
            if (supported(gfx::FMT_P8) && (nibble == rwRASTERFORMAT888 || AlphaPalette())) {
                return with(h, nibble);
            }
            // The palette cannot be used, so its flag goes and the entries' format decides the
            // replacement. 888 leads to formats without alpha, the others to formats with alpha,
            // and a display of 16 bits or fewer gets a 16-bit format.
            h &= ~rwRASTERFORMATPAL8;
            if (nibble == rwRASTERFORMAT888) {
                return with(h, DisplayDepth() > 16 && supported(gfx::FMT_X8R8G8B8) ? rwRASTERFORMAT888
                                                                                   : rwRASTERFORMAT565);
            }
            if (DisplayDepth() > 16 && supported(gfx::FMT_A8R8G8B8)) {
                return with(h, rwRASTERFORMAT8888);
            }
            return with(h, supported(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
        }
        // Each fallback keeps alpha if the request had it: 8888 goes to 4444 and then 1555, while
        // 888 goes to 565. Luminance widens to 888 before 565. Other nibbles are returned without
        // a query.
        switch (nibble) {
        case rwRASTERFORMAT8888:
            if (supported(gfx::FMT_A8R8G8B8)) {
                return with(h, nibble);
            }
            return with(h, supported(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
        case rwRASTERFORMAT888:
            return with(h, supported(gfx::FMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
        case rwRASTERFORMAT4444:
            return with(h, supported(gfx::FMT_A4R4G4B4) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555);
        case rwRASTERFORMATLUM8:
            if (supported(gfx::FMT_L8)) {
                return with(h, nibble);
            }
            return with(h, supported(gfx::FMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
        default:
            return with(h, nibble);
        }
    }
    case rwRASTERTYPEZBUFFER:
        // The depth format is dictated by the device, so a requested nibble is an error. The flags
        // still come back unchanged, and the posted error is what tells the caller.
        if (nibble) {
            FormatFailure();
            return result;
        }
        if (dev.zBufferDepth == 16) {
            return rwRASTERFORMAT16;
        }
        if (dev.zBufferDepth == 32) {
            return rwRASTERFORMAT32;
        }
        return result;
    case rwRASTERTYPECAMERA:
        if (nibble) {
            FormatFailure();
            return result;
        }
        // The back buffer's format replaces everything requested, including the high flags.
        return RwD3D9FormatGetEngineFormat(dev.present.backBufferFormat);
    case rwRASTERTYPECAMERATEXTURE: {
        if (nibble == 0) {
            // Camera textures are kept at the bit depth of the z-buffer they are drawn with, so a
            // 16-bit z-buffer means 565 at once.
            if (dev.zBufferDepth == 16) {
                return with(high, rwRASTERFORMAT565);
            }
            return with(high, supported(gfx::FMT_X8R8G8B8) ? rwRASTERFORMAT888 : rwRASTERFORMAT565);
        }
        RwInt32 r = result;
        if (dev.zBufferDepth == 16) {
            // A 32-bit request is brought down to 16 bits to go with the z-buffer. 8888 becomes
            // 4444 to keep its alpha, and 888 becomes 565.
            if (rwD3D9EngineFormatInfo(nibble)->depth == 32) {
                r = nibble == rwRASTERFORMAT8888  ? with(high, rwRASTERFORMAT4444)
                    : nibble == rwRASTERFORMAT888 ? with(high, rwRASTERFORMAT565)
                                                  : rwRASTERFORMAT565;
            }
            // The two tests form a chain and must stay in this order: a refused 4444 becomes 1555,
            // which the next test may turn into 565. The last step gives up alpha.
            if ((r & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT4444 && !supported(gfx::FMT_A4R4G4B4)) {
                r = (r & ~rwRASTERFORMATPIXELFORMATMASK) | rwRASTERFORMAT1555;
            }
            if ((r & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT1555 && !supported(gfx::FMT_A1R5G5B5)) {
                r = (r & ~rwRASTERFORMATPIXELFORMATMASK) | rwRASTERFORMAT565;
            }
        } else {
            // The opposite case widens 16-bit requests: 4444 and 1555 become 8888, and 565 becomes
            // 888.
            if (rwD3D9EngineFormatInfo(nibble)->depth == 16) {
                r = nibble == rwRASTERFORMAT4444 || nibble == rwRASTERFORMAT1555 ? with(high, rwRASTERFORMAT8888)
                    : nibble == rwRASTERFORMAT565                                ? with(high, rwRASTERFORMAT888)
                                                                                 : rwRASTERFORMAT888;
            }
            // If the device refuses 8888 as a target, alpha is given up and 888 is returned
            // without another query.
            if ((r & rwRASTERFORMATPIXELFORMATMASK) == rwRASTERFORMAT8888 && !supported(gfx::FMT_A8R8G8B8)) {
                r = (r & ~rwRASTERFORMATPIXELFORMATMASK) | rwRASTERFORMAT888;
            }
        }
        return r;
    }
    default:
        FormatFailure();
        return result;
    }
}

// Stores the flags as given, without asking the device, and takes the depth from the engine format
// table. The caller must have settled on a format already, and the result is 1 in every case.
RwBool RwD3D9RasterSetFormat(RwRaster *raster, RwInt32 flags)
{
    raster->cType = static_cast<RwUInt8>(flags & rwRASTERTYPEMASK);
    raster->cFlags = static_cast<RwUInt8>(flags & 0xF8);
    raster->cFormat = static_cast<RwUInt8>((flags >> 8) & 0xFF);
    raster->depth = rwD3D9EngineFormatInfo(flags)->depth;
    return 1;
}

namespace {

// The format a raster converted to mip levels takes: 8888 or 888 on deep displays when the
// device takes them, else 4444 or 1555 for alpha and 565 without.
RwInt32 MipmappedFormat(bool alpha, bool cube, RwInt32 type)
{
    // Each branch ends in a format that is not checked, so creation may still fail on a device
    // that lacks it. The raster type is passed along because camera textures must also qualify as
    // render targets.
    const bool deep = DisplayDepth() > 16;
    if (alpha) {
        if (deep && RwD3D9RasterCheckFormat(cube, gfx::FMT_A8R8G8B8, type)) {
            return rwRASTERFORMAT8888;
        }
        return RwD3D9RasterCheckFormat(cube, gfx::FMT_A4R4G4B4, type) ? rwRASTERFORMAT4444 : rwRASTERFORMAT1555;
    }
    return deep && RwD3D9RasterCheckFormat(cube, gfx::FMT_X8R8G8B8, type) ? rwRASTERFORMAT888 : rwRASTERFORMAT565;
}

// A raster of the given flags with its Direct3D object, filled from one image per face; null
// on failure (with the creation's error posted).
RwRaster *CreateFilledRaster(RwInt32 width, RwInt32 height, RwInt32 flags, bool cube, RwImage *const *images)
{
    RwRaster *fresh = nullptr;
    if (!cube) {
        fresh = RwRasterCreate(width, height, 0, flags);
    } else {
        // A cube texture is made on a raster that allocates nothing; the edge is the width.
        fresh = RwRasterCreate(width, width, 0, flags | rwRASTERDONTALLOCATE);
        if (fresh) {
            RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(fresh);
            // The alpha flag is set here from the format table, alongside the cube texture that is
            // made by hand.
            ext->alpha = rwD3D9EngineFormatInfo(flags)->alpha;
            if (!RwD3D9CubeRasterCreateTexture(fresh, D3DFormatOf(flags), 0)) {
                RwRasterDestroy(fresh);
                rwD3D9PostError(rwERRORDRIVER, "Failed to create texture.");
                return nullptr;
            }
        }
    }
    if (!fresh) {
        return nullptr;
    }
    const RwInt32 faces = cube ? 6 : 1;
    bool filled = true;
    // The loop stops at the first face that cannot be written. The face must be selected before
    // the write, because the pixels go to whichever face the extension addresses.
    for (RwInt32 face = 0; face < faces && filled; ++face) {
        if (cube) {
            RwD3D9RasterSetCubeFace(fresh, face);
        }
        filled = RwD3D9RasterSetFromImage(fresh, images[face], 0) != 0;
    }
    if (cube) {
        RwD3D9RasterSetCubeFace(fresh, 0);
    }
    // A partly filled raster is destroyed rather than returned, so the caller gets a complete
    // raster or null.
    if (!filled) {
        RwRasterDestroy(fresh);
        return nullptr;
    }
    return fresh;
}

// Moves the Direct3D object of `from` (and the format that goes with it) into `to`, whose own
// object has been released; `from` is left owning nothing.
void MoveRasterObject(RwRaster *to, RwRaster *from)
{
    RwD3D9RasterExt *const toExt = RwD3D9RasterExtGet(to);
    RwD3D9RasterExt *const fromExt = RwD3D9RasterExtGet(from);
    to->width = from->width;
    to->height = from->height;
    to->depth = from->depth;
    to->stride = 0;
    to->cType = from->cType;
    to->cFlags = from->cFlags;
    to->cFormat = from->cFormat;
    *toExt = *fromExt;
    // The default-pool list tracks rasters by pointer, so the entry has to follow the object.
    // Otherwise the list would go on naming a raster that is about to be destroyed.
    if (rwD3D9VideoMemoryRasterListContains(from)) {
        RwD3D9VideoMemoryRasterListRemove(from);
        RwD3D9VideoMemoryRasterListAdd(to);
    }
    // Both extensions hold the same pointers after the copy. Clearing the source ensures that
    // destroying it does not release the texture, palette or swap chain now owned by the target.
    std::memset(static_cast<void *>(fromExt), 0, sizeof *fromExt);
    // Zero would mean that level 0 is locked, so the marker for no lock is put back after the
    // clearing.
    fromExt->lockedMipLevel = 255;
    from->cFlags = rwRASTERDONTALLOCATE;
}

}  // namespace

// Replaces the raster's device object with a mipmapped one while the raster keeps its address, so
// pointers to it stay valid. The old object is released only after the new one is complete, so a
// failed read or creation leaves the raster with its pixels.
RwBool RwD3D9RasterConvertToMipmapped(RwRaster *raster)
{
    if (!raster) {
        rwD3D9PostError(rwERRORNULLPOINTER, nullptr);
        return 0;
    }
    const RwInt32 type = raster->cType & rwRASTERTYPEMASK;
    // A sub-raster shares its parent's object; only a whole raster can be rebuilt.
    if (raster->parent != raster ||
        (type != rwRASTERTYPENORMAL && type != rwRASTERTYPETEXTURE && type != rwRASTERTYPECAMERATEXTURE)) {
        FormatFailure();
        return 0;
    }
    // Locked pixels or a locked palette refer to the object that is about to be replaced, so the
    // conversion is refused until they are unlocked.
    if (raster->cpPixels || (raster->privateFlags & rwRASTERPALETTELOCKED)) {
        rwD3D9PostError(rwERRORLOCK, nullptr);
        return 0;
    }
    RwD3D9RasterExt *const ext = RwD3D9RasterExtGet(raster);
    const bool cube = (ext->cube & 0x0F) != 0;
    const RwInt32 faces = cube ? 6 : 1;
    // The whole byte is saved, cube mark and face together, because reading the faces changes the
    // one addressed.
    const RwUInt8 face = ext->cube;

    // The entries start as null, so the cleanup below can run after a failure at any face.
    RwImage *images[6] = {};
    bool read = true;
    for (RwInt32 f = 0; f < faces && read; ++f) {
        images[f] = RwImageCreate(raster->width, raster->height, 32);
        read = images[f] && RwImageAllocatePixels(images[f]);
        if (read) {
            if (cube) {
                RwD3D9RasterSetCubeFace(raster, f);
            }
            read = RwD3D9ImageGetFromRaster(images[f], raster, 0) != 0;
        }
    }
    // The face is put back whether or not the reading worked, so a failed conversion does not
    // leave another face selected.
    ext->cube = face;

    RwRaster *fresh = nullptr;
    if (read) {
        // The new format depends on the alpha flag and the display, not on the old format, so a
        // palettised or compressed raster comes out in direct colour.
        const RwInt32 format = MipmappedFormat(ext->alpha != 0, cube, type);
        fresh = CreateFilledRaster(raster->width, raster->height,
                                   type | format | rwRASTERFORMATMIPMAP | rwRASTERFORMATAUTOMIPMAP, cube, images);
    }
    for (RwImage *image : images) {
        if (image) {
            RwImageDestroy(image);
        }
    }
    if (!fresh) {
        return 0;
    }
    // The old object must go first, because the move overwrites the whole extension and would lose
    // the only pointer to it.
    RwD3D9RasterDestroy(raster, nullptr, 0);
    MoveRasterObject(raster, fresh);
    // By now the second raster owns no device object, so destroying it leaves the moved texture
    // alone.
    RwRasterDestroy(fresh);
    return 1;
}
