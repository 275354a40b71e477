// The standard script libraries and the set the host opens.
#pragma once

#include "script/script.h"

// The host's debug-print hook used by `print' (printf style); null prints nothing.
extern void (*ScriptDebugPrintHandler)(const char *format, ...);

// Each opener registers its functions and leaves its library table on the stack.
int scr_baselibopen(scr_State *L);  // globals, `coroutine', _G, _VERSION, _LOADED
int scr_tablibopen(scr_State *L);
int scr_strlibopen(scr_State *L);
int scr_mathlibopen(scr_State *L);  // also the global "__pow"
int scr_dblibopen(scr_State *L);    // also the global "_TRACEBACK"
// The dynamic-library loader: present, but the host never opens it.
int scr_loadlibopen(scr_State *L);

// The pseudo-random generator shared by the whole program (scripts and game code):
// state = state * 214013 + 2531011 (mod 2^32); a draw is bits 16-30 of the new state.
// The state is 1 at program start.
int ScriptRandom();
void ScriptRandomSeed(unsigned int seed);

// Opens base, table, string, math and debug in this order and empties the stack.
void ScriptOpenLibraries(scr_State *L);
