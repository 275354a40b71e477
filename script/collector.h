// Host-driven mark-and-sweep collection, object lists, and freeing objects by type.
#pragma once

#include "script/state.h"

// Links a new object at the head of the object list (unmarked).
void scrCollect_link(scr_State *L, GCObject *o, int tt);
// Takes an object off whatever list it is on.
void scrCollect_unlink(GCObject *o);
void scrCollect_linkat(GCObject **head, GCObject *o);
// Frees an object's memory by type without releasing what it refers to.
void scrCollect_freeobj(scr_State *L, GCObject *o);
// Moves every userdata that still needs its finaliser (unmarked ones, or all when all is
// set) to the finalisation list; returns their bytes.
size_t scrCollect_separateudata(scr_State *L, bool all);
// Runs the finalisers waiting on the finalisation list, each protected.
void scrCollect_runfinalizers(scr_State *L);
// Frees every object of every list regardless of counts (closing the state).
void scrCollect_freeall(scr_State *L);
// Calls a userdata's __gc with the userdata, one slot above the stack top, protected;
// returns false when there was no room to call it.
bool scrCollect_callfinalizer(scr_State *L, Udata *u, const TValue *tm);
