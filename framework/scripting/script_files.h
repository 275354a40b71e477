// The files the game's scripts may read: `loadfile', `dofile' and `require' reach only files
// under the data folder (the working folder the game runs in), named the way the game names
// its files: through the virtual paths, with any letter case. Names that lead outside it (an
// absolute path, a drive, "..", a link pointing out) are refused, as are things that are no
// regular file; nothing is ever read from the standard input.
#pragma once

#include "script/script.h"

#include <cstdio>

// The opener for ScriptSetFileOpener (its data is unused): a file opened for binary reading,
// or null with the reason.
FILE *OpenScriptDataFile(void *data, const char *name, const char **reason);

// Confines the state's scripts to the data folder as above.
void ConfineScriptFiles(scr_State *L);
