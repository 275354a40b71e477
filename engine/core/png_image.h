// The PNG toolkit: PNG files to engine images and back, through libpng, with its memory
// going through the engine's allocator and its file access through engine streams.
// Both functions have the shape of image-format callbacks (RwImageRegisterImageFormat).
//
// Reading: grey files become 8-bit images over a grey-ramp palette, palette files 8-bit
// (4-bit when their bit depth is below 8) images, RGB, grey-with-alpha and RGBA files
// 32-bit images; 16-bit samples are cut to 8 bits; interlaced files are read whole.
// Writing: 4- and 8-bit images become palette files (with transparency), 32-bit images RGBA.
#pragma once

#include "engine/core/image.h"

constexpr RwUInt32 rtPNGPLUGINID = 0x10D;

struct RwStream;

RwImage *RtPNGImageRead(const RwChar *imageName);
// The same from a stream positioned at the PNG signature (files in memory, packed data).
RwImage *RtPNGImageStreamRead(RwStream *stream);
RwImage *RtPNGImageWrite(RwImage *image, const RwChar *imageName);
