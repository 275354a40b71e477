// Interned strings: one string table per state.
#pragma once

#include "script/state.h"

// The shift-and-xor hash of a string's bytes; it reads every (length / 32 + 1)-th byte, so all
// of a string shorter than kLongString.
uint32_t scrString_hash(const char *str, size_t l);
// A hash of every byte read eight at a time, for the string table.
uint32_t scrString_fullhash(const char *str, size_t l);
// Strings from this length on are placed in tables by their full hash: the shift-and-xor hash
// would skip most of their bytes, and keys that differ only there (a long prefix, a number, a
// tail) would share one chain, making n insertions cost n * n comparisons of their text.
constexpr size_t kLongString = 32;
// Works out the table hash of a string that has none yet.
void scrString_sethash(const TString *ts);
// The hash that places a string in tables (and so decides their traversal order): the
// shift-and-xor hash of a short string, the full hash of a long one. Worked out the first time
// it is asked for.
inline uint32_t scrString_tablehash(const TString *ts)
{
    if (!ts->hashed) [[unlikely]]
        scrString_sethash(ts);
    return ts->hash;
}
void scrString_resize(scr_State *L, int newsize);
// The same without raising: false (and nothing changed) when memory runs out.
bool scrString_tryresize(scr_State *L, int newsize);
TString *scrString_newlstr(scr_State *L, const char *str, size_t l);
// A block for a string of l bytes that the caller fills in place (its terminating zero is
// set), then hands to scrString_intern or scrString_loose. Nothing may raise an error in
// between: the block is on no list until then.
TString *scrString_newblock(scr_State *L, size_t l);
// The string with the filled block's text: the block itself, now in the table, or the string
// already there (the block is then freed).
TString *scrString_intern(scr_State *L, TString *block);

// Loose strings (see TString::interned): texts built at run time (concatenations, the string
// library's results) are made without a lookup in the string table, most of them never meet
// a table as a key or an identity test, and die soon. They are kept on their own list, for
// the collector and for closing the state.
TString *scrString_newloose(scr_State *L, const char *str, size_t l);
// Makes a filled block (scrString_newblock) a loose string.
TString *scrString_loose(scr_State *L, TString *block);
// Pushes a loose string with these bytes (the string library's results).
void scrString_pushloose(scr_State *L, const char *str, size_t l);
// The table's string with ts's text: ts itself when it is in the table, the table's string
// when there is one, else ts, moved into the table (its counts and marks kept).
TString *scrString_canonical(scr_State *L, TString *ts);
// Whether two strings have the same text: strings of the table are equal only to themselves.
inline bool scrString_equal(const TString *a, const TString *b)
{
    if (a == b)
        return true;
    if (a->interned & b->interned)
        return false;
    return a->len == b->len && std::memcmp(getstr(a), getstr(b), a->len) == 0;
}
// The same, paying the budget for the bytes compared: scrString_comparetext compares the text
// of two strings of one length (one of them loose).
bool scrString_comparetext(scr_State *L, const TString *a, const TString *b);
inline bool scrString_sametext(scr_State *L, const TString *a, const TString *b)
{
    if (a == b)
        return true;
    if ((a->interned & b->interned) || a->len != b->len)
        return false;
    return scrString_comparetext(L, a, b);
}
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
