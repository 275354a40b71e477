// Interned strings: one string table per state.
#pragma once

#include "script/state.h"

// The hash that places a string in tables (and so decides their traversal order): a long
// string contributes only every (length / 32 + 1)-th byte.
uint32_t scrString_hash(const char *str, size_t l);
// The string's table hash (scrString_hash of its bytes), worked out the first time it is asked for.
inline uint32_t scrString_tablehash(const TString *ts)
{
    if (!ts->hashed) [[unlikely]] {
        ts->hash = scrString_hash(getstr(ts), ts->len);
        ts->hashed = 1;
    }
    return ts->hash;
}
// A hash of every byte read eight at a time, for the string table.
uint32_t scrString_fullhash(const char *str, size_t l);
void scrString_resize(scr_State *L, int newsize);
// The same without raising: false (and nothing changed) when memory runs out.
bool scrString_tryresize(scr_State *L, int newsize);
TString *scrString_newlstr(scr_State *L, const char *str, size_t l);
// A block for a string of l bytes that the caller fills in place (its terminating zero is
// set), then hands to scrString_intern. Nothing may raise an error in between: the block is
// on no list until it is interned.
TString *scrString_newblock(scr_State *L, size_t l);
// The string with the filled block's text: the block itself, now in the table, or the string
// already there (the block is then freed).
TString *scrString_intern(scr_State *L, TString *block);
inline TString *scrString_new(scr_State *L, const char *s) { return scrString_newlstr(L, s, std::strlen(s)); }
inline size_t scrString_sizestring(size_t l) { return sizeof(TString) + l + 1; }
// Unlinks a string from its bucket and frees it (nothing it holds needs releasing).
void scrString_freestr(scr_State *L, TString *ts);
void scrString_fix(TString *ts);
// Gives the blocks kept for new short strings back to the allocator; false when none were kept.
bool scrString_dropfreeblocks(scr_State *L);
// The first string of bucket i; the rest of the chain follows the strings' next fields.
inline GCObject *scrString_first(const StringTable *tb, int i)
{
    return reinterpret_cast<GCObject *>(reinterpret_cast<uintptr_t>(tb->hash[i]) & kPayloadMask);
}
