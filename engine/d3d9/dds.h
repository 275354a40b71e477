// DDS texture files: a texture read from a file named after it, with its mip levels and
// cube faces. Formats the device takes go straight into the levels; others fall back to
// decoding the top level into an image and converting it, the lower levels then built by
// the engine.
#pragma once

#include "engine/core/types.h"

struct RwRaster;
struct RwStream;
struct RwTexture;

constexpr RwUInt32 rwD3D9DDSMAGIC = 0x20534444;  // "DDS "

// Looks for the name followed by ".dds" along the image path (absolute names alone).
RwTexture *RwD3D9DDSTextureRead(const RwChar *name);
// A file that opens and gives no picture is named as one its reader cannot use
// (RtFileSystemFileTellUnusable), with what stopped its read.
RwTexture *RwD3D9DDSTextureReadFile(const RwChar *path, const RwChar *textureName);
RwRaster *RwD3D9DDSRasterStreamRead(RwStream *stream);
