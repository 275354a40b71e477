// Two small utilities: whether a path names its place absolutely (image and DDS loading decide by
// it whether to try the image search path), and the current local date and time as text.
#pragma once

#include "engine/core/types.h"

// True for a path beginning with a backslash, or with an ASCII letter and a colon.
RwBool RwPathIsAbsolute(const RwChar *path);
// The classic 24-character form ("Wed Jun 30 21:49:08 1993") and a newline into buffer; null
// when the text's length is not below size - 1.
RwChar *RwCurrentDateTimeString(void *ignored, RwChar *buffer, RwInt32 size);
