#include "script/string_table.h"

#include <cassert>

#include "script/allocation.h"
#include "script/state.h"

uint32_t scrString_hash(const char *str, size_t l)
{
    uint32_t h = uint32_t(l);
    const size_t step = (l >> 5) + 1;  // long strings hash every step-th byte only
    for (size_t l1 = l; l1 >= step; l1 -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(str[l1 - 1]));
    return h;
}

static void LinkAtHead(GCObject **head, GCObject *o)
{
    o->next = *head;
    if (o->next != nullptr)
        o->next->prev = &o->next;
    *head = o;
    o->prev = head;
}

static void Rehome(StringTable *tb, GCObject **newhash, int newsize)
{
    for (int i = 0; i < newsize; i++)
        newhash[i] = nullptr;
    for (int i = 0; i < tb->size; i++) {
        GCObject *p = tb->hash[i];
        while (p != nullptr) {
            GCObject *next = p->next;
            const uint32_t h1 = static_cast<TString *>(p)->hash & uint32_t(newsize - 1);
            LinkAtHead(&newhash[h1], p);
            p = next;
        }
    }
}

void scrString_resize(scr_State *L, int newsize)
{
    StringTable *tb = &G(L)->strt;
    GCObject **newhash = scrAlloc_newvector<GCObject *>(L, newsize);
    Rehome(tb, newhash, newsize);
    scrAlloc_freearray(L, tb->hash, tb->size);
    tb->size = newsize;
    tb->hash = newhash;
}

bool scrString_tryresize(scr_State *L, int newsize)
{
    StringTable *tb = &G(L)->strt;
    void *mem = scrAlloc_tryrealloc(L, nullptr, 0, sizeof(GCObject *) * size_t(newsize));
    if (mem == nullptr)
        return false;
    GCObject **newhash = static_cast<GCObject **>(mem);
    Rehome(tb, newhash, newsize);
    scrAlloc_freearray(L, tb->hash, tb->size);
    tb->size = newsize;
    tb->hash = newhash;
    return true;
}

TString *scrString_newlstr(scr_State *L, const char *str, size_t l)
{
    if (l >= 0xFFFFFFF0u)
        scrAlloc_realloc(L, nullptr, 0, 0xFFFFFFFFu);  // raises "block too big"
    const uint32_t h = scrString_hash(str, l);
    StringTable *tb = &G(L)->strt;
    for (GCObject *o = tb->hash[h & uint32_t(tb->size - 1)]; o != nullptr; o = o->next) {
        TString *ts = static_cast<TString *>(o);
        if (ts->len == l && (l == 0 || std::memcmp(str, getstr(ts), l) == 0))
            return ts;
    }
    TString *ts = static_cast<TString *>(scrAlloc_realloc(L, nullptr, 0, scrString_sizestring(l)));
    ts->len = uint32_t(l);
    ts->hash = h;
    ts->marked = 0;
    ts->count = 0;
    ts->tt = SCR_TSTRING;
    ts->reserved = 0;
    if (l != 0)
        std::memcpy(getstr(ts), str, l);
    getstr(ts)[l] = '\0';
    LinkAtHead(&tb->hash[h & uint32_t(tb->size - 1)], ts);
    tb->nuse++;
    if (tb->nuse > uint32_t(tb->size) && tb->size <= 0x3FFFFFFE)
        scrString_resize(L, tb->size * 2);
    return ts;
}

void scrString_freestr(scr_State *L, TString *ts)
{
    *ts->prev = ts->next;
    if (ts->next != nullptr)
        ts->next->prev = ts->prev;
    assert(G(L)->strt.nuse > 0);
    G(L)->strt.nuse--;
    scrAlloc_realloc(L, ts, scrString_sizestring(ts->len), 0);
}

void scrString_fix(TString *ts)
{
    ts->marked |= kFixedBit;
    if (ts->count == 0)
        ts->count = 1;
}
