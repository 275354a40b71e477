// Platform-independent texture dictionaries (chunk 0x23): every texture stored as plain
// images, one image chunk per mip level, so one file serves any driver; the reader builds
// a raster for the running driver from the images. Reads the current layout (1) and the
// older one (0); writes layout 1.
#pragma once

#include "engine/core/texture.h"

constexpr RwUInt32 rtPITEXDICTIONARYPLUGINID = 0x1B3;

// The reader starts after the 0x23 chunk header, which its caller has found.
RwTexDictionary *RwTexDictionaryPIStreamRead(RwStream *stream);
RwTexDictionary *RwTexDictionaryPIStreamWrite(RwTexDictionary *dict, RwStream *stream);
// The chunk's content size; 0 when a texture's levels cannot be measured.
RwUInt32 RwTexDictionaryPIStreamGetSize(const RwTexDictionary *dict);
