// Hybrid tables: an array part for keys 1..n and a chained hash part (Brent's variation).
#pragma once

#include <bit>

#include "script/debug.h"
#include "script/object.h"
#include "script/state.h"

constexpr int kMaxBits = 24;
constexpr int kMaxArraySize = 1 << kMaxBits;

inline Node *gnode(Table *t, int i) { return &t->node[i]; }
inline TValue *gkey(Node *n) { return &n->i_key; }
inline TValue *gval(Node *n) { return &n->i_val; }
inline int sizenode(const Table *t) { return 1 << t->lsizenode; }

Table *scrTable_new(scr_State *L, int narray, int lnhash);
// Frees the table's parts and the table; nothing it holds is released.
void scrTable_free(scr_State *L, Table *t);
// The key's slot, or the shared nil object.
const TValue *scrTable_get(scr_State *L, Table *t, const TValue *key);
// Lookups walk the collision chain of the key's main position. A chain this long or shorter
// costs nothing more; the steps of a longer one are paid from the budget (scrTable_paychain),
// since keys made to share one main position would make every lookup a walk over all of them.
constexpr int kFreeChainSteps = 8;
void scrTable_paychain(scr_State *L, int steps);
// The rest of a string key's chain from its fifth node n on (see scrTable_strnode).
Node *scrTable_strchain(scr_State *L, Node *n, uint64_t kb);

// What a node read at random costs in the table's node part (scrDebug_readcost of its bytes).
inline int64_t scrTable_nodereadcost(const Table *t) { return scrDebug_readcost(size_t(t->nodemask + 1) * sizeof(Node)); }
// Node parts from this many nodes on are larger than kNearBytes: each lookup in one pays for the
// node it reads (scrTable_payfar), as each key placed there does.
constexpr uint32_t kFarNodeMask = uint32_t(std::bit_ceil(kNearBytes / sizeof(Node) + 1)) - 1;
void scrTable_payfar(scr_State *L, const Table *t);
// Array parts of more than this many slots are larger than kNearBytes. A slot of one is read in
// memory's own time unless it lies within kNearSlots of the slot last used in such an array
// (in this array or another one of the same length, read side by side): one read far from it
// costs what a read at random in the array part does, a scan in order nothing more.
constexpr int kFarArraySize = int(kNearBytes / sizeof(TValue));
constexpr int kNearSlots = 512;
void scrTable_payfarslot(scr_State *L, const Table *t, int idx);
inline void scrTable_payslot(scr_State *L, const Table *t, int idx)
{
    if (t->sizearray > kFarArraySize) [[unlikely]]
        scrTable_payfarslot(L, t, idx);
}

const TValue *scrTable_getnum(scr_State *L, Table *t, int key);
// The node holding a string key given as its value bits, or null: a chain walk comparing
// identities, from the key's main position (strings are interned: one text, one string). The
// key's hash field is read as it stands: a string whose table hash was never worked out has
// never been placed in a table (placing goes through scrTable_mainposition), so whatever chain
// its 0 leads to, it is not found there - rightly.
inline Node *scrTable_strnode(scr_State *L, const Table *t, uint64_t kb)
{
    const TString *key = reinterpret_cast<const TString *>(kb & kPayloadMask);
    if (t->nodemask >= kFarNodeMask) [[unlikely]]
        scrTable_payfar(L, t);
    Node *n = &t->node[key->hash & t->nodemask];
    if (n->i_key.v == kb) [[likely]]
        return n;
    // The next three nodes inline, as short chains are; a longer walk goes on out of line.
    for (int i = 0; i < 3; i++) {
        n = n->next;
        if (n == nullptr || n->i_key.v == kb)
            return n;
    }
    return scrTable_strchain(L, n->next, kb);
}
// The slot of a string key given as its value bits, or the shared nil object.
inline const TValue *scrTable_getstrbits(scr_State *L, const Table *t, uint64_t kb)
{
    const Node *n = scrTable_strnode(L, t, kb);
    return n != nullptr ? &n->i_val : &scrObject_nilobject;
}
inline const TValue *scrTable_getstr(scr_State *L, Table *t, TString *key)
{
    return scrTable_getstrbits(L, t, ObjectBits(key));
}

// The value bits of a string key given as its value bits, 0 (nil) when it is absent.
inline uint64_t scrTable_strvalue(scr_State *L, const Table *t, uint64_t kb)
{
    const Node *n = scrTable_strnode(L, t, kb);
    return n != nullptr ? n->i_val.v : 0;
}
// A value of the table has changed (called after the store): a change in a table with a
// lookup role voids every answer the cached lookups kept (script.h, ScriptWatchTable).
inline void scrTable_changed(scr_State *L, Table *t)
{
    if (t->lookuprole != 0) [[unlikely]]
        G(L)->lookupGeneration++;
}
// Finds or creates the key's slot; the caller stores the value with the store rule.
TValue *scrTable_set(scr_State *L, Table *t, const TValue *key);
TValue *scrTable_setnum(scr_State *L, Table *t, int key);
// Removes a key from the node part after nil was assigned to it (array keys stay).
void scrTable_removekey(scr_State *L, Table *t, const TValue *key);
int scrTable_next(scr_State *L, Table *t, StkId key);
Node *scrTable_mainposition(const Table *t, const TValue *key);
Node *scrTable_findnode(scr_State *L, Table *t, const TValue *key);
