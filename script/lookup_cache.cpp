#include "script/lookup_cache.h"

#include <cstring>

#include "script/allocation.h"
#include "script/debug.h"
#include "script/string_table.h"
#include "script/table.h"

namespace {

// A cache starts this small and is started afresh at this size when it has grown past it and
// gone void: starting afresh costs the same whatever the cache held.
constexpr uint32_t kFirstSlots = 16;
constexpr int kFirstShift = 4;

size_t BlockSize(uint32_t slots) { return sizeof(LookupCache) + sizeof(LookupSlot) * size_t(slots); }

// A new empty cache of 2^lg slots, or null when memory is short.
LookupCache *NewCache(scr_State *L, int lg)
{
    const uint32_t slots = uint32_t(1) << lg;
    void *const block = scrAlloc_tryrealloc(L, nullptr, 0, BlockSize(slots));
    if (block == nullptr)
        return nullptr;
    LookupCache *const c = static_cast<LookupCache *>(block);
    c->generation = G(L)->lookupGeneration;
    c->mask = slots - 1;
    c->count = 0;
    c->shift = uint32_t(64 - lg);
    c->unused = 0;
    std::memset(scrLookup_slots(c), 0, sizeof(LookupSlot) * slots);
    return c;
}

void FreeCache(scr_State *L, LookupCache *c)
{
    scrAlloc_realloc(L, c, BlockSize(c->mask + 1), 0);
}

// Places a key known to be absent.
void Place(LookupCache *c, uint64_t key, uint64_t value)
{
    LookupSlot *const slots = scrLookup_slots(c);
    uint32_t i = scrLookup_hash(c, key);
    while (slots[i].key != 0)
        i = (i + 1) & c->mask;
    slots[i].key = key;
    slots[i].value = value;
    c->count++;
}

}  // namespace

void scrLookup_store(scr_State *L, Table *mt, uint64_t key, uint64_t value)
{
    global_State *const g = G(L);
    LookupCache *c = mt->lookupcache;
    if (c != nullptr && c->generation != g->lookupGeneration) {
        // Void: start afresh, in a time that does not grow with what it held.
        if (c->mask + 1 > kFirstSlots) {
            mt->lookupcache = nullptr;
            FreeCache(L, c);
            c = nullptr;
        } else {
            std::memset(scrLookup_slots(c), 0, sizeof(LookupSlot) * (c->mask + 1));
            c->count = 0;
            c->generation = g->lookupGeneration;
        }
    }
    if (c == nullptr) {
        c = NewCache(L, kFirstShift);
        if (c == nullptr)
            return;
        mt->lookupcache = c;
    }
    LookupSlot *const slots = scrLookup_slots(c);
    for (uint32_t i = scrLookup_hash(c, key); slots[i].key != 0; i = (i + 1) & c->mask) {
        if (slots[i].key == key) {
            slots[i].value = value;
            return;
        }
    }
    if (size_t(c->count + 1) * 2 > size_t(c->mask) + 1) {
        // At most half full. Each key placed again was kept by a lookup that paid its walk;
        // the move is paid like a table's resize.
        const int lg = 64 - int(c->shift) + 1;
        if (lg > kMaxBits)
            return;
        LookupCache *const grown = NewCache(L, lg);
        if (grown == nullptr)
            return;
        scrDebug_spendbudget(L, kEntryCost * int64_t(c->count));
        const LookupSlot *const old = scrLookup_slots(c);
        for (uint32_t i = 0; i <= c->mask; i++) {
            if (old[i].key != 0)
                Place(grown, old[i].key, old[i].value);
        }
        FreeCache(L, c);
        mt->lookupcache = c = grown;
    }
    Place(c, key, value);
}

void scrLookup_free(scr_State *L, Table *t)
{
    if (t->lookupcache != nullptr) {
        FreeCache(L, t->lookupcache);
        t->lookupcache = nullptr;
    }
}
