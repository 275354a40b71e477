// Object strings: 2-D objects that draw a text with a registered font and a brush at their
// origin. The font is named; a string whose font cannot be found is kept but never drawn.
#pragma once

#include "engine/core/types.h"
#include "engine/toolkit2d/rt2d_object.h"

struct RwStream;
struct Rt2dBrush;
struct Rt2dFont;

// A string with a new brush, height 1 and a copy of the text (16-bit up to its 16-bit zero
// when the font is wide). A font that cannot be had, or a name that is a path, leaves the
// string without a font (flag rt2dOBJECTSTRINGNOFONT) and posts an error.
Rt2dObject *Rt2dObjectStringCreate(const RwChar *text, const RwChar *font);
Rt2dObject *Rt2dObjectStringInit(Rt2dObject *object, const RwChar *text, const RwChar *font);
RwBool Rt2dObjectStringDestroy(Rt2dObject *objectString);
Rt2dBrush *Rt2dObjectStringGetBrush(const Rt2dObject *objectString);
const RwChar *Rt2dObjectStringGetText(const Rt2dObject *objectString);
// The font's name.
const RwChar *Rt2dObjectStringGetFont(const Rt2dObject *objectString);
RwReal Rt2dObjectStringGetHeight(const Rt2dObject *objectString);
Rt2dObject *Rt2dObjectStringSetHeight(Rt2dObject *objectString, RwReal height);
// Names the font; null when no font of that name can be had.
Rt2dObject *Rt2dObjectStringSetFont(Rt2dObject *objectString, const RwChar *font);
Rt2dObject *Rt2dObjectStringSetText(Rt2dObject *objectString, const RwChar *text);
// The given brush's colours, texture coordinates, width and texture are copied into the
// string's own brush.
Rt2dObject *Rt2dObjectStringSetBrush(Rt2dObject *objectString, const Rt2dBrush *brush);
// Draws the text with the string's own colour transform (the parents' are not applied).
Rt2dObject *Rt2dObjectStringRender(Rt2dObject *objectString);

// The object-string chunk (type 0x1A7): the header, the text, the font name and a brush chunk.
// Sizes count the chunk's own header.
RwUInt32 Rt2dObjectStringStreamGetSize(const Rt2dObject *objectString);
Rt2dObject *Rt2dObjectStringStreamWrite(Rt2dObject *objectString, RwStream *stream);
Rt2dObject *Rt2dObjectStringStreamRead(RwStream *stream);

// Toolkit-internal.
void rt2dObjectStringDestroyData(Rt2dObject *objectString);
RwUInt32 rt2dObjectStringBodyStreamGetSize(const Rt2dObject *objectString);
bool rt2dObjectStringBodyStreamWrite(const Rt2dObject *objectString, RwStream *stream);
bool rt2dObjectStringBodyStreamRead(Rt2dObject *objectString, RwStream *stream);
