// What the host's cached lookup function (ScriptSetCachedIndex) found, kept per metatable so
// that an index through that metatable is answered without the call. A metatable's cache is a
// small open-addressed table of key and value bits, outside the script heap's objects: no
// script reaches it, and it holds no counts (see below). The whole cache is good only while
// the state's lookup generation is the one it was filled in; any change of a table with a
// lookup role moves the generation on, which voids every cache at once at no cost, and a void
// cache is started afresh by its next fill.
//
// Why the entries need no counts: an answer is kept only when the call that found it ran
// without the generation moving, and the lookup function's answer is a value a table it
// watched holds under that very key. While the generation stays, every such table (and each
// table on the way to it from the metatable, which the lookup watched too) keeps its values
// and its keys, so the key and the value stay alive; the metatable itself is watched, and its
// end moves the generation as well.
#pragma once

#include "script/state.h"

struct LookupSlot {
    uint64_t key;  // 0 for a free slot
    uint64_t value;
};

struct LookupCache {
    uint64_t generation;  // the state's lookup generation when filled
    uint32_t mask;        // slots - 1 (a power of two less one)
    uint32_t count;       // slots used
    uint32_t shift;       // 64 - log2(slots)
    uint32_t unused;
};

inline LookupSlot *scrLookup_slots(LookupCache *c) { return reinterpret_cast<LookupSlot *>(c + 1); }
inline const LookupSlot *scrLookup_slots(const LookupCache *c) { return reinterpret_cast<const LookupSlot *>(c + 1); }
inline uint32_t scrLookup_hash(const LookupCache *c, uint64_t key)
{
    return uint32_t((key * 0x9E3779B97F4A7C15ull) >> c->shift);
}

// The value bits kept for the key bits in the metatable's cache, 0 when there are none (or
// the cache is void). While a call hook is set nothing is answered here: the hook sees every
// call of the lookup function, as it would without the cache.
inline uint64_t scrLookup_get(const scr_State *L, const Table *mt, uint64_t key)
{
    const LookupCache *const c = mt->lookupcache;
    if (c == nullptr || c->generation != L->l_G->lookupGeneration || (L->hookmask & SCR_MASKCALL)) [[unlikely]]
        return 0;
    const LookupSlot *const slots = scrLookup_slots(c);
    for (uint32_t i = scrLookup_hash(c, key);; i = (i + 1) & c->mask) {
        if (slots[i].key == key)
            return slots[i].value;
        if (slots[i].key == 0)
            return 0;
    }
}

// Voids every answer kept so far (a change of a table with a lookup role).
inline void scrLookup_void(global_State *g) { g->lookupGeneration++; }

// The key a cache keeps an answer under, for the key value an index used: the string itself,
// or 0 when answers for this key are not kept (not a string).
inline uint64_t scrLookup_key(const TValue *key) { return ttisstring(key) ? key->v : 0; }
// Keeps the value bits as the answer for the key bits in the metatable's cache, starting the
// cache afresh when it is void. Never fails: when memory is short, the answer is not kept.
void scrLookup_store(scr_State *L, Table *mt, uint64_t key, uint64_t value);
// Frees the table's cache (the table is going).
void scrLookup_free(scr_State *L, Table *t);
