// Plug-ins' own copies of their offsets, forgotten at the engine's termination.
#pragma once

#include "engine/core/types.h"

// A plug-in's own copy of an offset it was given (in an object's registry, or of its module in
// the engine record) goes back to -1, "not attached", when the registries close at the engine's
// termination. The registries forget every plug-in then; a later engine start in the same
// process that does not attach the plug-in must find it not attached, not read data of it where
// other plug-ins' data may now stand. A variable given again is kept once; false when the list
// is full (the variable is then left as it is).
RwBool rwPluginOffsetClearOnClose(RwInt32 *offset);
