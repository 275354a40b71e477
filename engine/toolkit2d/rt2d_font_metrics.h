// Font metrics text files ("NAME.met" in a directory of the font path): the three format
// readers, the file's lookup, and the same reading from a file's text in memory.
#pragma once

#include <string>

#include "engine/core/types.h"

struct Rt2dFont;
struct RtFileSystemFile;

// The readers' working state: the current line, and where lines come from when the readers
// are given no file (the text of a metrics file in memory).
struct Rt2dFontMetricsBuffers {
    RwChar line[256] = {};  // at most 255 characters, CR LF folded to LF
    const RwChar *text = nullptr;
    RwUInt32 size = 0;
    RwUInt32 at = 0;
    std::string path;  // the file Rt2dFontOpenMetricsFile opened
};

// Opens the first directory + name + ".met" of the font path that exists; null when none.
RtFileSystemFile *Rt2dFontOpenMetricsFile(Rt2dFontMetricsBuffers *buffers, const RwChar *name);

// Fill the font from the lines after the first ("METRICS1", "METRICS2", "METRICS3"); the font
// or null (Rt2dGetLastError says why; the caller destroys the font). Without a file the lines
// come from the buffers' text.
Rt2dFont *Rt2dFontReadMetrics1(Rt2dFont *font, Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file);
Rt2dFont *Rt2dFontReadMetrics2(Rt2dFont *font, Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file);
Rt2dFont *Rt2dFontReadMetrics3(Rt2dFont *font, Rt2dFontMetricsBuffers *buffers, RtFileSystemFile *file);

// A new font from the text of a metrics file, or null (Rt2dGetLastError says why).
Rt2dFont *Rt2dFontReadMetricsText(const RwChar *data, RwUInt32 size);
