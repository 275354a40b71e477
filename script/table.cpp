#include "script/table.h"

#include <cassert>
#include <vector>

#include "script/allocation.h"
#include "script/collector.h"
#include "script/debug.h"
#include "script/lookup_cache.h"
#include "script/state.h"
#include "script/string_table.h"

namespace {

inline Node *HashMod(const Table *t, uint64_t n) { return &t->node[n % uint64_t(t->nodemask | 1)]; }
inline Node *HashPow2(const Table *t, uint32_t n) { return &t->node[n & t->nodemask]; }

Node *HashNum(const Table *t, scr_Number n)
{
    const scr_Number shifted = n + 1;  // in single precision
    uint32_t bits;
    std::memcpy(&bits, &shifted, sizeof bits);
    return HashMod(t, bits);
}

// Integer k for a number key that is an integer in 1..2^24, else -1.
int ArrayIndex(const TValue *key)
{
    if (ttisnumber(key)) {
        const scr_Number n = nvalue(key);
        if (n >= 1 && n <= scr_Number(kMaxArraySize)) {
            const int k = int(n);
            if (scr_Number(k) == n)
                return k;
        }
    }
    return -1;
}

// Position of a key in the traversal (array part first, then nodes), or error.
int FindIndex(scr_State *L, Table *t, StkId key)
{
    if (ttisnil(key))
        return -1;
    const int i = ArrayIndex(key);
    if (i > 0 && i <= t->sizearray)
        return i - 1;
    Node *n = scrTable_findnode(L, t, key);
    if (n == nullptr)
        scrDebug_runerror(L, "invalid key for `next'");
    return int(n - t->node) + t->sizearray;
}

// nums[i] counts the keys in (2^(i-1), 2^i]; the array part takes the largest 2^n of
// which more than half the slots would be in use.
void ComputeSizes(const int nums[], int ntotal, int *narray, int *nhash)
{
    int a = nums[0];
    int na = a;
    int n = (na == 0) ? -1 : 0;
    for (int i = 1; i <= kMaxBits && a < *narray && *narray >= (1 << (i - 1)); i++) {
        if (nums[i] > 0) {
            a += nums[i];
            if (a >= (1 << (i - 1))) {
                n = i;
                na = a;
            }
        }
    }
    *nhash = ntotal - na;
    *narray = (n == -1) ? 0 : (1 << n);
}

void NumUse(const Table *t, int *narray, int *nhash)
{
    int nums[kMaxBits + 1];
    int totaluse = 0;
    int i = 0;
    int lg = 0;
    for (; lg <= kMaxBits; lg++) {  // the array part, slice by slice
        int ttlg = 1 << lg;
        if (ttlg > t->sizearray) {
            ttlg = t->sizearray;
            if (i >= ttlg)
                break;
        }
        nums[lg] = 0;
        for (; i < ttlg; i++) {
            if (!ttisnil(&t->array[i])) {
                nums[lg]++;
                totaluse++;
            }
        }
    }
    for (; lg <= kMaxBits; lg++)
        nums[lg] = 0;
    *narray = totaluse;
    i = sizenode(t);
    while (i--) {  // the node part
        const Node *n = &t->node[i];
        if (!ttisnil(&n->i_val)) {
            const int k = ArrayIndex(&n->i_key);
            if (k >= 0) {
                nums[scrObject_log2(unsigned(k - 1)) + 1]++;
                (*narray)++;
            }
            totaluse++;
        }
    }
    ComputeSizes(nums, totaluse, narray, nhash);
}

void SetArrayVector(scr_State *L, Table *t, int size)
{
    t->array = scrAlloc_reallocvector<TValue>(L, t->array, t->sizearray, size);
    for (int i = t->sizearray; i < size; i++)
        setnilraw(&t->array[i]);
    t->sizearray = size;
}

void SetNodeVector(scr_State *L, Table *t, int lsize)
{
    if (lsize > kMaxBits)
        scrDebug_runerror(L, "table overflow");
    const int size = 1 << lsize;
    if (lsize == 0) {
        t->node = &G(L)->dummynode;
    } else {
        t->node = scrAlloc_newvector<Node>(L, size);
        for (int i = 0; i < size; i++) {
            t->node[i].next = nullptr;
            setnilraw(gkey(&t->node[i]));
            setnilraw(gval(&t->node[i]));
        }
    }
    t->lsizenode = uint8_t(lsize);
    t->nodemask = uint32_t(size - 1);
    t->lastfree = &t->node[size - 1];
}

TValue *NewKey(scr_State *L, Table *t, const TValue *key, bool counted);

// Places an existing key/value pair without touching counts (its counts move with it). The
// keys of a table all differ, so none is looked for first (a lookup of each would walk its
// chain, and keys that share one main position would make a resize cost their count squared):
// an integer key inside the array part goes to its slot, any other is new to the node part.
void MoveIntoNodes(scr_State *L, Table *t, const TValue *key, const TValue *val)
{
    const int k = ArrayIndex(key);
    TValue *target = (k > 0 && k <= t->sizearray) ? &t->array[k - 1] : NewKey(L, t, key, false);
    setrawbits(target, val->v);
}

void Resize(scr_State *L, Table *t, int nasize, int nhsize)
{
    const int oldasize = t->sizearray;
    const int oldhsize = t->lsizenode;
    Node *nold;
    Node temp[1];
    if (oldhsize) {
        nold = t->node;
    } else {  // the dummy node is shared: copy it aside
        temp[0] = t->node[0];
        nold = temp;
        setnilraw(gkey(&G(L)->dummynode));
        setnilraw(gval(&G(L)->dummynode));
        G(L)->dummynode.next = nullptr;
    }
    if (nasize > oldasize)
        SetArrayVector(L, t, nasize);
    SetNodeVector(L, t, nhsize);
    if (nasize < oldasize) {
        t->sizearray = nasize;
        for (int i = nasize; i < oldasize; i++) {  // vanishing slots move into the node part
            if (!ttisnil(&t->array[i])) {
                TValue k;
                setrawbits(&k, NumberBits(scr_Number(i + 1)));
                MoveIntoNodes(L, t, &k, &t->array[i]);
            }
        }
        t->array = scrAlloc_reallocvector<TValue>(L, t->array, oldasize, nasize);
    }
    for (int i = (1 << oldhsize) - 1; i >= 0; i--) {  // re-insert the old nodes
        Node *old = nold + i;
        if (!ttisnil(gval(old)))
            MoveIntoNodes(L, t, gkey(old), gval(old));
    }
    if (oldhsize)
        scrAlloc_freearray(L, nold, 1 << oldhsize);
}

void Rehash(scr_State *L, Table *t)
{
    int nasize;
    int nhsize;
    NumUse(t, &nasize, &nhsize);
    const int lsize = scrObject_log2(unsigned(nhsize)) + 1;
    // Counting reads every array slot and node, a growing array is cleared, and the old nodes
    // are placed again one by one into the cleared new ones.
    const int64_t grown = nasize > t->sizearray ? int64_t(nasize) - t->sizearray : 0;
    scrDebug_spendbudget(L, (int64_t(t->sizearray) + grown + int64_t(sizenode(t))) / kSlotsPerUnit +
                                kEntryCost * (int64_t(sizenode(t)) + (int64_t(1) << lsize)));
    Resize(L, t, nasize, lsize);
}

// Inserts a key that is not in the table. Brent's variation: a colliding node out of its
// main position moves to a free node.
TValue *NewKey(scr_State *L, Table *t, const TValue *key, bool counted)
{
    assert(!ttisnil(key));  // nil and NaN keys are refused before a key is inserted
    assert(t->lastfree >= t->node && t->lastfree < t->node + sizenode(t));
    // A long string placed in a table for the first time has its table hash worked out here.
    if (ttisstring(key) && !tsvalue(key)->hashed && tsvalue(key)->len >= kLongString)
        scrDebug_spendhash(L, tsvalue(key)->len);
    Node *mp = scrTable_mainposition(t, key);
    // The places read at random: for a key a resize places again, its string (for its hash)
    // and its main position (a new key's lookup has paid for both); when that is taken, the
    // key there and its main position, and the chain from it to mp.
    int64_t reads = counted ? 0 : 2;
    if (!ttisnil(gval(mp))) {
        Node *othern = scrTable_mainposition(t, gkey(mp));
        reads += 2;
        Node *n = t->lastfree;
        if (othern != mp) {
            while (othern->next != mp) {
                othern = othern->next;
                reads++;
            }
            othern->next = n;
            *n = *mp;  // counts move with the node
            mp->next = nullptr;
            setnilraw(gval(mp));
            setnilraw(gkey(mp));
        } else {
            n->next = mp->next;
            mp->next = n;
            mp = n;
        }
    }
    scrDebug_spendbudget(L, reads * scrTable_nodereadcost(t));
    if (counted)
        setobj(L, gkey(mp), key);
    else
        setrawbits(gkey(mp), key->v);
    for (;;) {  // move the free pointer down to a free node
        Node *f = t->lastfree;
        if (ttisnil(gkey(f)) && f->next == nullptr && f != mp)
            return gval(mp);
        if (f == t->node)
            break;
        t->lastfree--;
    }
    // No free node is left: rehash with the new key kept alive by a false value.
    setrawbits(gval(mp), BooleanBits(0));
    Rehash(L, t);
    TValue *val = const_cast<TValue *>(scrTable_get(L, t, key));
    setnilraw(val);
    return val;
}

}  // namespace

Table *scrTable_new(scr_State *L, int narray, int lnhash)
{
    Table *t = static_cast<Table *>(scrAlloc_realloc(L, nullptr, 0, sizeof(Table)));
    t->tt = SCR_TTABLE;
    t->marked = 0;
    t->count = 0;
    t->flags = 0xFF;
    t->lsizenode = 0;
    t->lookuprole = 0;
    t->nodemask = 0;
    t->indexvalue.v = 0;
    t->lookupcache = nullptr;
    t->array = nullptr;
    t->sizearray = 0;
    t->node = &G(L)->dummynode;
    t->lastfree = t->node;
    t->gclist = nullptr;
    t->metatable = nullptr;
    if (!ttisnil(&G(L)->defaultmeta)) {
        t->metatable = defaultmeta(L);
        scrCount_incref(t->metatable);
    }
    scrCollect_link(L, t, SCR_TTABLE);
    if (narray > kMaxArraySize)
        scrDebug_runerror(L, "table overflow");
    SetArrayVector(L, t, narray);
    SetNodeVector(L, t, lnhash);
    return t;
}

void scrTable_free(scr_State *L, Table *t)
{
    // A table a lookup read, or one whose cache held answers, ends: what was kept of it goes.
    if (t->lookuprole != 0)
        scrLookup_void(G(L));
    scrLookup_free(L, t);
    if (t->lsizenode)
        scrAlloc_freearray(L, t->node, sizenode(t));
    scrAlloc_freearray(L, t->array, t->sizearray);
    scrAlloc_realloc(L, t, sizeof(Table), 0);
}

Node *scrTable_mainposition(const Table *t, const TValue *key)
{
    switch (ttype(key)) {
    case SCR_TNUMBER:
        return HashNum(t, nvalue(key));
    case SCR_TSTRING:
        return HashPow2(t, scrString_tablehash(tsvalue(key)));
    case SCR_TBOOLEAN:
        return HashPow2(t, uint32_t(bvalue(key)));
    case SCR_TLIGHTUSERDATA:
        return HashMod(t, uint64_t(reinterpret_cast<uintptr_t>(pvalue(key))));
    default:
        return HashMod(t, uint64_t(reinterpret_cast<uintptr_t>(gcvalue(key))));
    }
}

void scrTable_paychain(scr_State *L, int steps) { scrDebug_spendbudget(L, steps); }

void scrTable_payfar(scr_State *L, const Table *t) { scrDebug_spendbudget(L, scrTable_nodereadcost(t)); }

void scrTable_payfarslot(scr_State *L, const Table *t, int idx)
{
    global_State *const g = G(L);
    const int away = idx - g->lastslot;
    g->lastslot = idx;
    if (away > kNearSlots || away < -kNearSlots)
        scrDebug_spendbudget(L, scrDebug_readcost(size_t(t->sizearray) * sizeof(TValue)));
}

namespace {

// The node of the key's chain from n that matches, or null; a long walk is paid.
template <class Matches>
inline Node *WalkChain(scr_State *L, Node *n, Matches matches)
{
    int steps = 0;
    for (; n != nullptr && !matches(n); n = n->next)
        steps++;
    if (steps > kFreeChainSteps) [[unlikely]]
        scrTable_paychain(L, steps);
    return n;
}

inline const TValue *ValueOf(Node *n) { return n != nullptr ? gval(n) : &scrObject_nilobject; }

}  // namespace

Node *scrTable_strchain(scr_State *L, Node *n, uint64_t kb)
{
    return WalkChain(L, n, [kb](Node *m) { return m->i_key.v == kb; });
}

const TValue *scrTable_getnum(scr_State *L, Table *t, int key)
{
    if (1 <= key && key <= t->sizearray) {
        scrTable_payslot(L, t, key - 1);
        return &t->array[key - 1];
    }
    const scr_Number nk = scr_Number(key);
    if (t->nodemask >= kFarNodeMask) [[unlikely]]
        scrTable_payfar(L, t);
    return ValueOf(
        WalkChain(L, HashNum(t, nk), [nk](Node *n) { return ttisnumber(gkey(n)) && nvalue(gkey(n)) == nk; }));
}

static const TValue *GetAny(scr_State *L, Table *t, const TValue *key)
{
    if (ttisnil(key))
        return &scrObject_nilobject;
    if (t->nodemask >= kFarNodeMask) [[unlikely]]
        scrTable_payfar(L, t);
    return ValueOf(WalkChain(L, scrTable_mainposition(t, key),
                             [key](Node *n) { return scrObject_rawequalObj(gkey(n), key) != 0; }));
}

namespace {

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const TValue *GetPlaced(scr_State *L, Table *t, const TValue *key)
{
    switch (ttype(key)) {
    case SCR_TSTRING:
        return scrTable_getstr(L, t, tsvalue(key));
    case SCR_TNUMBER: {
        const int k = ArrayIndex(key);
        if (k >= 0)
            return scrTable_getnum(L, t, k);
        return GetAny(L, t, key);
    }
    default:
        return GetAny(L, t, key);
    }
}

}  // namespace

const TValue *scrTable_get(scr_State *L, Table *t, const TValue *key) { return GetPlaced(L, t, key); }

TValue *scrTable_set(scr_State *L, Table *t, const TValue *key)
{
    const TValue *p = GetPlaced(L, t, key);
    t->flags = 0;
    if (p != &scrObject_nilobject)
        return const_cast<TValue *>(p);
    if (ttisnil(key))
        scrDebug_runerror(L, "table index is nil");
    if (ttisnumber(key) && nvalue(key) != nvalue(key))
        scrDebug_runerror(L, "table index is NaN");
    return NewKey(L, t, key, true);
}

TValue *scrTable_setnum(scr_State *L, Table *t, int key)
{
    const TValue *p = scrTable_getnum(L, t, key);
    t->flags = 0;
    if (p != &scrObject_nilobject)
        return const_cast<TValue *>(p);
    TValue k;
    setrawbits(&k, NumberBits(scr_Number(key)));
    return NewKey(L, t, &k, true);
}

Node *scrTable_findnode(scr_State *L, Table *t, const TValue *key)
{
    if (ttisnil(key))
        return nullptr;
    const int k = ArrayIndex(key);
    if (k > 0 && k <= t->sizearray)
        return nullptr;
    if (t->node == nullptr)
        return nullptr;
    if (ttisstring(key))
        return scrTable_strnode(L, t, key->v);
    return WalkChain(L, scrTable_mainposition(t, key),
                     [key](Node *n) { return scrObject_rawequalObj(gkey(n), key) != 0; });
}

void scrTable_removekey(scr_State *L, Table *t, const TValue *key)
{
    Node *n = scrTable_findnode(L, t, key);
    if (n == nullptr || !ttisnil(gval(n)))
        return;
    // The node keeps its place and its link on the chain, its key becomes nil: with no next
    // node it is free again for a later key. The free pointer only moves down and every linked
    // node lies above it, so a node it takes up again is never one another chain leads to.
    const uint64_t old = gkey(n)->v;
    setnilraw(gkey(n));
    if (IsCollectableBits(old))
        scrCount_decref(L, reinterpret_cast<GCObject *>(old & kPayloadMask));
}

int scrTable_next(scr_State *L, Table *t, StkId key)
{
    int i = FindIndex(L, t, key);
    // A traversal reads each slot once, but a call from a key before a long run of nils
    // (emptied slots stay) reads the whole run again every time.
    const int from = i;
    const auto spend = [L, from](int to) { scrDebug_spendbudget(L, int64_t(to - from) / kSlotsPerUnit); };
    for (i++; i < t->sizearray; i++) {
        if (!ttisnil(&t->array[i])) {
            spend(i);
            const TValue v = t->array[i];
            if (iscollectable(&v))
                scrCount_incref(gcvalue(&v));
            setnvalue(L, key, scr_Number(i + 1));
            setobj(L, key + 1, &v);
            if (iscollectable(&v))
                scrCount_decref(L, gcvalue(&v));
            return 1;
        }
    }
    for (i -= t->sizearray; i < sizenode(t); i++) {
        Node *n = gnode(t, i);
        if (!ttisnil(gval(n))) {
            spend(i + t->sizearray);
            // Held while stored: releasing the old slot values may run code that changes t.
            const TValue k = *gkey(n), v = *gval(n);
            if (iscollectable(&k))
                scrCount_incref(gcvalue(&k));
            if (iscollectable(&v))
                scrCount_incref(gcvalue(&v));
            setobj(L, key, &k);
            setobj(L, key + 1, &v);
            if (iscollectable(&k))
                scrCount_decref(L, gcvalue(&k));
            if (iscollectable(&v))
                scrCount_decref(L, gcvalue(&v));
            return 1;
        }
    }
    spend(sizenode(t) + t->sizearray);
    return 0;
}
