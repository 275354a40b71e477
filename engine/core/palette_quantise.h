// The palette quantiser: a palette of at most 256 colours for one or several images (all
// mip levels of a texture share one) and the nearest entry for every pixel. Colours go
// into a 16-way tree over red, green, blue and alpha; the palette comes from cutting the
// colour space into boxes of least weighted variance; pixels find their box's entry.
#pragma once

#include "engine/core/image.h"
#include "engine/core/types.h"

struct RwFreeList;

// Weight, weighted channel sums, scatter about the mean, and a palette index.
struct RwPaletteQuantizerMoments {
    RwReal weight;
    RwReal sumRed;
    RwReal sumGreen;
    RwReal sumBlue;
    RwReal sumAlpha;
    RwReal scatter;
    RwInt32 index;
};

struct RwPaletteQuantizerNode {
    RwPaletteQuantizerMoments moments;
    RwPaletteQuantizerNode *child[16];
};

constexpr RwInt32 rwPALETTEQUANTIZERMAXCOLOURS = 256;

// The caller provides the record; RwPaletteQuantizeInit prepares it.
struct RwPaletteQuantizer {
    RwInt32 box[rwPALETTEQUANTIZERMAXCOLOURS][8];  // lower bounds r, g, b, a, then upper (exclusive)
    RwReal boxVariance[rwPALETTEQUANTIZERMAXCOLOURS];
    RwPaletteQuantizerMoments boxMoments[rwPALETTEQUANTIZERMAXCOLOURS];
    RwPaletteQuantizerNode *root;
    RwFreeList *nodeFreeList;
};

// Init, any number of adds, one resolve, any number of matches, term.
RwBool RwPaletteQuantizeInit(RwPaletteQuantizer *quantizer);
void RwPaletteQuantizeTerm(RwPaletteQuantizer *quantizer);
RwImage *RwPaletteQuantizeAddImage(RwPaletteQuantizer *quantizer, RwImage *image, RwReal weight);
RwInt32 RwPaletteQuantizeResolvePalette(RwRGBA *palette, RwInt32 maxcols, RwPaletteQuantizer *quantizer);
// Writes palette indices; with depth 4 and packing two share a byte, the even column low.
void RwPaletteQuantizeMatchImage(RwUInt8 *dstpixels, RwInt32 dststride, RwInt32 dstdepth, RwBool dstPacked,
                                 RwPaletteQuantizer *quantizer, const RwImage *img);

// High bits kept per channel (1 to 8, default 6); not to be changed between init and term.
void RwPaletteQuantizeSetDepth(RwInt32 depth);
RwInt32 RwPaletteQuantizeGetDepth();
