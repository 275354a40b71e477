// The game's script state as the framework prepares it: under a memory limit and the
// configuration's instruction budget, its scripts reading files of the data folder only, with
// the base libraries, the class binder pointed at it, the framework's script classes bound and
// its global instances published. Scripts run elsewhere (the stand-alone runner) get the base
// libraries only and never see the binder.
#pragma once

#include "script/script.h"

// Null when the state cannot be opened or prepared within the limit. The limit must outlive
// the state.
scr_State *ScriptOpenGameState(ScriptMemoryLimit *limit);
// Points the binder away from the state and closes it.
void ScriptCloseGameState(scr_State *L);

// Pushes the text on the state's stack (scr_pushstring).
void ForwardToScriptPushString(scr_State *L, const char *text);
