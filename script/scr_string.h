// Interned strings (one string table per state) and userdata blocks.
#pragma once

#include "script/scr_object.h"

uint32_t scrS_hash(const char *str, size_t l);
void scrS_resize(scr_State *L, int newsize);
// The same without raising: false (and nothing changed) when memory runs out.
bool scrS_tryresize(scr_State *L, int newsize);
TString *scrS_newlstr(scr_State *L, const char *str, size_t l);
inline TString *scrS_new(scr_State *L, const char *s) { return scrS_newlstr(L, s, std::strlen(s)); }
inline size_t scrS_sizestring(size_t l) { return sizeof(TString) + l + 1; }
// Unlinks a string from its bucket and frees it (nothing it holds needs releasing).
void scrS_freestr(scr_State *L, TString *ts);
void scrS_fix(TString *ts);

Udata *scrS_newudata(scr_State *L, size_t s);
inline size_t scrS_sizeudata(size_t l) { return sizeof(Udata) + l; }
