// Fonts: a map from character codes to glyphs, drawn in the current 2-D coordinates. Bitmap
// fonts draw each glyph as a quad cut from up to four page textures; outline fonts stroke each
// glyph's path. Fonts come from font chunks (type 0x199) or from metrics text files read by
// name; a name list holds fonts by name.
#pragma once

#include "engine/core/growable_array.h"
#include "engine/core/texture.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RwStream;
struct Rt2dBrush;
struct Rt2dPath;
struct Rt2dFont;

constexpr RwInt32 rt2dFONTMAXPAGES = 4;
constexpr RwInt32 rt2dFONTCHARMAP = 128;
// Flags bit 1: codes above 127 exist and strings are read as 16-bit little-endian codes.
constexpr RwUInt32 rt2dFONTWIDE = 0x2;
// What the font chunk reader accepts and the writer writes as its version stamp.
constexpr RwUInt32 rt2dFONTSTAMP = 0x01000001;
constexpr RwUInt32 rt2dFONTOLDESTSTAMP = 0x00FFFFFF;  // the reader wants stamps above this

enum Rt2dFontType : RwInt32 {
    rt2dFONTTYPEBITMAP = 0,
    rt2dFONTTYPEOUTLINE = 1,
};

enum Rt2dJustificationType : RwInt32 {
    rt2dJUSTIFYLEFT = 0,
    rt2dJUSTIFYCENTER = 1,
    rt2dJUSTIFYRIGHT = 2,
};

// One glyph. Texture coordinates: u left and right, v top and bottom of its cell.
struct Rt2dFontChar {
    RwReal advance;  // width in font units (the cell height is 1)
    RwTexture *texture;
    RwReal uL, vT, uR, vB;
    Rt2dPath *path;  // outline fonts: owned by the font
    RwUInt8 page;
};

typedef Rt2dFont *(*Rt2dFontShowFunc)(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor,
                                      Rt2dBrush *brush);

struct Rt2dFont {
    RwInt32 type;
    RwReal height;    // bitmap: cell height in pixels; outline: 1
    RwReal baseline;  // from the bottom of a cell up to the baseline, a fraction of the height
    RwReal intergap;  // extra advance after every glyph, in font units
    RwUInt32 flags;
    RwTexture *pages[rt2dFONTMAXPAGES];
    RwInt16 charMap[rt2dFONTCHARMAP];  // glyph index of codes 0..127, -1 for none
    RwInt32 firstCode;
    RwInt32 rangeCount;
    RwInt16 *rangeTable;  // glyph index of code firstCode + i, -1 for none
    RwInt32 glyphCount;
    RwGrowableArray *glyphs;  // of Rt2dFontChar
    Rt2dFontShowFunc renderer;
};

typedef Rt2dFont *(*Rt2dFontReadCallBack)(const RwChar *name);

struct Rt2dFontNameEntry {
    RwChar *name;
    Rt2dFont *font;
    Rt2dFontNameEntry *next;
};

void Rt2dFontSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void Rt2dFontNameSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
// Called by Rt2dOpen and Rt2dClose: the freelists, the font path, the name list and the
// toolkit's texture dictionary; the close destroys every registered font.
RwBool Rt2dFontOpen();
void Rt2dFontClose();

Rt2dFont *Rt2dFontCreate();
RwBool Rt2dFontDestroy(Rt2dFont *font);

// The glyph of a code, or null when the code has none.
Rt2dFontChar *Rt2dFontGetGlyph(const Rt2dFont *font, RwUInt32 code);
Rt2dFontChar *Rt2dFontGetGlyphByIndex(const Rt2dFont *font, RwInt32 index);

// The font chunk body (the caller has found its header).
Rt2dFont *Rt2dFontStreamRead(RwStream *stream);
Rt2dFont *Rt2dFontStreamWrite(Rt2dFont *font, RwStream *stream);
RwUInt32 Rt2dFontStreamGetSize(const Rt2dFont *font);

// Font names and files.
const RwChar *Rt2dFontSetPath(const RwChar *path);
const RwChar *Rt2dFontGetPath();
RwBool Rt2dFontSetReadCallBack(Rt2dFontReadCallBack callBack);
Rt2dFontReadCallBack Rt2dFontGetReadCallBack();
Rt2dFont *Rt2dFontRegister(Rt2dFont *font, const RwChar *name);
Rt2dFont *Rt2dFontUnregister(Rt2dFont *font);
Rt2dFont *Rt2dFontFind(const RwChar *name);
Rt2dFontNameEntry *Rt2dFontRead(const RwChar *name);
void Rt2dFontTexDictionarySet(RwTexDictionary *dictionary);
RwTexDictionary *Rt2dFontTexDictionaryGet();

// Drawing and measuring. Anchor: the left end of the baseline; height: the cell height, both
// in current units. Strings are 8-bit, or 16-bit little-endian in wide fonts, ending at code 0.
Rt2dFont *Rt2dFontShow(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor, Rt2dBrush *brush);
Rt2dFont *Rt2dFontFlow(Rt2dFont *font, RwChar *string, RwReal height, const struct Rt2dBBox *box,
                       Rt2dJustificationType format, Rt2dBrush *brush);
RwReal Rt2dFontGetStringWidth(const Rt2dFont *font, const RwChar *string, RwReal height);
void Rt2dFontMeasureString(const Rt2dFont *font, const RwChar *string, RwReal *width, RwInt32 *count);
RwReal Rt2dFontGetHeight(const Rt2dFont *font);
Rt2dFont *Rt2dFontSetIntergap(Rt2dFont *font, RwReal gap);
RwInt32 Rt2dFontGetGlyphCount(const Rt2dFont *font);
RwInt32 Rt2dFontGetType(const Rt2dFont *font);
RwBool Rt2dFontIsWide(const Rt2dFont *font);
RwInt32 Rt2dFontGetCodes(const Rt2dFont *font, RwInt32 *codes);

Rt2dFont *Rt2dFontBitmapShow(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor, Rt2dBrush *brush);
Rt2dFont *Rt2dFontOutlineShow(Rt2dFont *font, const RwChar *string, RwReal height, RwV2d *anchor, Rt2dBrush *brush);

// The default read callback: reads "<directory><name>.met" from the first directory of the
// font path that has it (METRICS1, METRICS2 or METRICS3).
Rt2dFont *Rt2dFontReadMetricsFile(const RwChar *name);
