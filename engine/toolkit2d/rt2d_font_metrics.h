// Font metrics text files, read from memory (the default read callback of the font name list
// reads the file and hands its bytes here).
#pragma once

#include "engine/core/types.h"

struct Rt2dFont;

// A new font from the text of a metrics file, or null (Rt2dGetLastError says why).
Rt2dFont *Rt2dFontReadMetricsText(const RwChar *data, RwUInt32 size);
