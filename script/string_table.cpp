#include "script/string_table.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <random>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "script/allocation.h"
#include "script/debug.h"
#include "script/state.h"
#include "script/string_lanes.h"

uint32_t scrString_hash(const char *str, size_t l)
{
    uint32_t h = uint32_t(l);
    const size_t step = (l >> 5) + 1;  // long strings hash every step-th byte only
    for (size_t l1 = l; l1 >= step; l1 -= step)
        h = h ^ ((h << 5) + (h >> 2) + static_cast<unsigned char>(str[l1 - 1]));
    return h;
}

namespace {

// The full hash: each word is mixed in by a multiplication and a shift; the last word of a
// string of 8 bytes or more overlaps the one before it, and shorter strings are read as two
// overlapping halves, so no byte is read twice in a loop and none past the end.
inline uint64_t FullStart(size_t l) { return uint64_t(l) << 32 ^ 0x243F6A88u; }

inline uint64_t FullWord(const char *str, size_t i)
{
    uint64_t w;
    std::memcpy(&w, str + i, 8);
    return w;
}

// The state x taken through the words at from, from + 8, ... that end before the last byte.
uint64_t FullSteps(uint64_t x, const char *str, size_t from, size_t l)
{
    if (from + 8 >= l)
        return x;
    // The next word joins while the shift runs: a step waits on one product, one shift and one
    // xor of the step before.
    uint64_t y = x ^ FullWord(str, from);
    for (size_t i = from + 8; i + 8 < l; i += 8) {
        const uint64_t m = y * kFullHashMul;
        uint64_t joined = m ^ FullWord(str, i);
#if defined(__GNUC__)
        asm("" : "+r"(joined));  // else the compiler puts the shift's xor first again
#endif
        y = joined ^ (m >> 29);
    }
    const uint64_t m = y * kFullHashMul;
    return m ^ (m >> 29);
}

inline uint32_t FullMix(uint64_t x)
{
    x *= kFullHashMul;
    x ^= x >> 32;
    x *= kFullHashMul;
    return uint32_t(x >> 32);
}

// The end of the full hash of a string of 8 bytes or more: its last word.
inline uint32_t FullEnd(uint64_t x, const char *str, size_t l) { return FullMix(x ^ FullWord(str, l - 8)); }

}  // namespace

uint32_t scrString_fullhash(const char *str, size_t l)
{
    uint64_t x = FullStart(l);
    if (l >= 8)
        return FullEnd(FullSteps(x, str, 0, l), str, l);
    if (l >= 4) {
        uint32_t lo, hi;
        std::memcpy(&lo, str, 4);
        std::memcpy(&hi, str + l - 4, 4);
        x ^= uint64_t(hi) << 32 | lo;
    } else if (l > 0) {
        const auto byte = [str](size_t i) { return uint64_t(static_cast<unsigned char>(str[i])); };
        x ^= byte(0) | byte(l / 2) << 8 | byte(l - 1) << 16;
    }
    return FullMix(x);
}

namespace {

// The lanes one word at a time, for processors without AVX2.
void LanesPortable(uint64_t k0, uint64_t k1, const char *str, size_t blocks, uint64_t out[kStringHashLanes],
                   uint64_t *full, size_t fullblocks)
{
    SipState lanes[kStringHashLanes];
    for (SipState &s : lanes)
        s = scrString_sipstart(k0, k1);
    for (size_t b = 0; b < blocks; b++, str += kStringHashBlock) {
        for (int j = 0; j < kStringHashLanes; j++)
            scrString_sipabsorb<1>(lanes[j], scrString_sipword(str + 8 * j, 8));
        if (full != nullptr && b < fullblocks) {
            for (int j = 0; j < kStringHashLanes; j++) {
                const uint64_t m = (*full ^ FullWord(str, 8 * size_t(j))) * kFullHashMul;
                *full = m ^ (m >> 29);
            }
        }
    }
    for (int j = 0; j < kStringHashLanes; j++) {
        scrString_sipabsorb<1>(lanes[j], uint64_t(blocks * 8) << 56);
        out[j] = scrString_sipfinish<3>(lanes[j]);
    }
}

using LanesKernel = void (*)(uint64_t, uint64_t, const char *, size_t, uint64_t *, uint64_t *, size_t);

// The lane hash, and with full not null the full hash too, from the same pass over the whole
// blocks the full hash steps through.
uint64_t LaneHash(LanesKernel lanes, uint64_t k0, uint64_t k1, const char *str, size_t l, uint32_t *full)
{
    const size_t blocks = l / kStringHashBlock;
    uint64_t hashes[kStringHashLanes];
    uint64_t x = FullStart(l);
    // The full hash steps through every word that ends before the last byte.
    const size_t fullblocks = full != nullptr ? std::min(blocks, (l - 1) / kStringHashBlock) : 0;
    lanes(k1, k0, str, blocks, hashes, full != nullptr ? &x : nullptr, fullblocks);
    if (full != nullptr)
        *full = FullEnd(FullSteps(x, str, fullblocks * kStringHashBlock, l), str, l);
    // The lanes' hashes and the bytes past the last whole block, hashed as one text.
    alignas(8) char text[2 * kStringHashBlock];
    for (int j = 0; j < kStringHashLanes; j++) {
        for (int b = 0; b < 8; b++)
            text[8 * j + b] = char(hashes[j] >> (8 * b));
    }
    const size_t tail = l - blocks * kStringHashBlock;
    std::memcpy(text + kStringHashBlock, str + blocks * kStringHashBlock, tail);
    return scrString_siphash<1, 3>(k0, k1, text, kStringHashBlock + tail);
}

LanesKernel ChooseLanes()
{
#if defined(__x86_64__)
    // The processor's flag for AVX2 is set only when the system saves the wide registers too.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return scrString_lanesavx2;
#endif
    return LanesPortable;
}

const LanesKernel &Lanes()
{
    static const LanesKernel lanes = ChooseLanes();
    return lanes;
}

}  // namespace

uint64_t scrString_lanehash(uint64_t k0, uint64_t k1, const char *str, size_t l, uint32_t *full)
{
    return LaneHash(Lanes(), k0, k1, str, l, full);
}

uint64_t scrString_lanehashportable(uint64_t k0, uint64_t k1, const char *str, size_t l, uint32_t *full)
{
    return LaneHash(LanesPortable, k0, k1, str, l, full);
}

void scrString_sethash(const TString *ts)
{
    const size_t l = ts->len;
    ts->hash = l < kLongString ? scrString_hash(getstr(ts), l) : scrString_fullhash(getstr(ts), l);
    ts->hashed = 1;
}

void scrString_newkey(StringTable *tb)
{
    // Each state draws its own; without a random source the clock and the table's address
    // stand in, mixed with a count of the keys drawn, so two states never share one.
    static std::atomic<uint64_t> drawn{0};
    uint64_t key[2] = {0, 0};
    try {
        std::random_device source;
        for (uint64_t &k : key)
            k = uint64_t(source()) << 32 | source();
    } catch (...) {
        const uint64_t now = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        key[0] = now ^ reinterpret_cast<uintptr_t>(tb);
        key[1] = ~now;
    }
    tb->key[0] = key[0] ^ (++drawn) * 0x9E3779B97F4A7C15u;
    tb->key[1] = key[1];
}

namespace {

// Strings find their bucket by their keyed hash, which reads every byte under the state's
// secret key: strings that differ only in bytes the table hash skips, or texts chosen to share
// a hash computed without the key, would otherwise share one chain, and interning n of them
// would compare each new one with all the others.
// Each group of kFilterBuckets neighbouring buckets has a word of the filter array, with four
// of its 64 bits set for each string placed in one of its buckets since the filter was made
// (picked by a product of the string's keyed hash, so strings of one group, which share the
// hash's low bits, still pick all over the word). A lookup of a string one of whose bits is
// clear is a miss without reading the bucket or any string of the chain, each of which costs a
// read of memory in a large table: of the texts a table of one string per bucket does not
// hold, about one in forty gets past the filter (one in four hundred at half a string per
// bucket). Strings leave the buckets without clearing their bits; the filter is made again
// from the strings there when lookups find the bits left behind (RemakeFilterIfStale), and
// whenever the table is resized. Chains are linked through the strings' next fields only, so
// linking a new string at the head reads no other string either.
inline StringFilter FilterBits(uint32_t h)
{
    const uint64_t m = uint64_t(h) * 0x9E3779B97F4A7C15u;
    return StringFilter(1) << (m >> 58) | StringFilter(1) << ((m >> 52) & 63) |
           StringFilter(1) << ((m >> 46) & 63) | StringFilter(1) << ((m >> 40) & 63);
}
inline StringFilter &GroupFilter(StringFilter *filter, uint32_t b) { return filter[b / kFilterBuckets]; }

// The bucket array and its filter are one block.
inline StringFilter *FilterOf(GCObject **hash, int size) { return reinterpret_cast<StringFilter *>(hash + size); }

inline uint32_t BucketOf(const StringTable *tb, uint32_t kh) { return kh & uint32_t(tb->size - 1); }

inline void LinkAtHead(GCObject **hash, StringFilter *filter, uint32_t b, TString *ts)
{
    ts->next = hash[b];
    ts->prev = nullptr;
    hash[b] = ts;
    GroupFilter(filter, b) |= FilterBits(ts->keyedhash);
}

// Places every string of the buckets (dying ones too) in the new bucket array. Each string and
// each new bucket it goes to lie anywhere in memory: the strings of the buckets some places
// ahead are fetched while those of this one are placed, and strings are placed in batches
// whose new buckets are fetched together, so the misses overlap instead of following one
// another.
void Rehome(StringTable *tb, GCObject **newhash, int newsize)
{
    StringFilter *const newfilter = FilterOf(newhash, newsize);
    std::memset(static_cast<void *>(newhash), 0, scrString_tablebytes(newsize));
    constexpr int kAhead = 64;
    constexpr int kBatch = 16;
    TString *batch[kBatch];
    int held = 0;
    const uint32_t mask = uint32_t(newsize - 1);
    const auto place = [&] {
        for (int j = 0; j < held; j++)
            LinkAtHead(newhash, newfilter, batch[j]->keyedhash & mask, batch[j]);
        held = 0;
    };
    for (int i = 0; i < tb->size; i++) {
        if (i + kAhead < tb->size)
            __builtin_prefetch(scrString_first(tb, i + kAhead));
        for (GCObject *p = scrString_first(tb, i); p != nullptr;) {
            TString *ts = static_cast<TString *>(p);
            p = p->next;  // read before placing: placing rewrites it
            if (p != nullptr)
                __builtin_prefetch(p);
            __builtin_prefetch(&newhash[ts->keyedhash & mask], 1);
            __builtin_prefetch(&GroupFilter(newfilter, ts->keyedhash & mask), 1);
            batch[held++] = ts;
            if (held == kBatch)
                place();
        }
    }
    place();
}

// ---- Young strings ----
// They chain by the low bits of their keyed hash in the young table, a chain through their next
// fields, each string's back-link designating the pointer that points at it, so one leaves its
// chain without a search.
inline GCObject **YoungChain(StringTable *tb, uint32_t kh) { return &tb->young[kh & uint32_t(kYoungStrings - 1)]; }

void LinkYoung(StringTable *tb, TString *ts)
{
    GCObject **const head = YoungChain(tb, ts->keyedhash);
    ts->next = *head;
    if (*head != nullptr)
        (*head)->prev = &ts->next;
    ts->prev = head;
    *head = ts;
    ts->place = kStringYoung;
    tb->nyoung++;
}

void UnlinkYoung(StringTable *tb, TString *ts)
{
    *ts->prev = ts->next;
    if (ts->next != nullptr)
        ts->next->prev = ts->prev;
    tb->nyoung--;
}

// Puts every young string at the head of its bucket: the buckets of all of them are fetched
// first, together.
void PlaceYoung(StringTable *tb)
{
    TString *batch[kYoungStrings];
    int n = 0;
    for (GCObject *&head : tb->young) {
        for (GCObject *o = head; o != nullptr; o = o->next)
            batch[n++] = static_cast<TString *>(o);
        head = nullptr;
    }
    assert(n == tb->nyoung);
    const uint32_t mask = uint32_t(tb->size - 1);
    for (int j = 0; j < n; j++) {
        const uint32_t b = batch[j]->keyedhash & mask;
        __builtin_prefetch(&tb->hash[b], 1);
        __builtin_prefetch(&GroupFilter(tb->filter, b), 1);
    }
    for (int j = 0; j < n; j++) {
        batch[j]->place = kStringInBucket;
        LinkAtHead(tb->hash, tb->filter, batch[j]->keyedhash & mask, batch[j]);
    }
    tb->nyoung = 0;
}

// Short strings come and go by the million (concatenations, numbers turned into text,
// captures), and most die as soon as they are made: their blocks are kept, up to this many
// bytes in all, for the next string of the same length instead of going through the host's
// allocator each time. Kept blocks are given back at every collection, when the allocator
// fails, and when the state closes. The blocks of dying strings count among them, up to
// kDyingStrings blocks of short strings, for which room is left.
constexpr size_t kFreeStringBytes = 16 * 1024;
constexpr size_t kDyingBytes = kDyingStrings * scrString_sizestring(kCachedStringLengths - 1);
static_assert(kDyingBytes < kFreeStringBytes / 2);
constexpr size_t kKeptBytes = kFreeStringBytes - kDyingBytes;

// A kept block is poisoned for AddressSanitizer but for its link, so a use after free of a
// string is still caught.
inline void HideBlock([[maybe_unused]] void *block, [[maybe_unused]] size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_POISON_MEMORY_REGION(static_cast<char *>(block) + sizeof(void *), size - sizeof(void *));
#endif
}
inline void ShowBlock([[maybe_unused]] void *block, [[maybe_unused]] size_t size)
{
#if defined(__SANITIZE_ADDRESS__)
    ASAN_UNPOISON_MEMORY_REGION(block, size);
#endif
}

// A new string's block costs the budget what a block from the allocator does: the caller fills
// it.
void *NewStringBlock(scr_State *L, size_t l)
{
    const size_t size = scrString_sizestring(l);
    global_State *g = G(L);
    if (l < size_t(kCachedStringLengths)) {
        void *const block = g->freeStrings[l];
        if (block != nullptr) {
            scrDebug_spendbudget(L, scrDebug_alloccost(size));
            const ScriptCategoryScope category;  // as for a block from the allocator
            std::memcpy(&g->freeStrings[l], block, sizeof(void *));
            ShowBlock(block, size);
            g->freeStringBytes -= size;
            g->nblocks += size;
            return block;
        }
    }
    return scrAlloc_realloc(L, nullptr, 0, size);
}

// Whether the block of a string of l bytes is kept when it is freed.
inline bool KeepsBlock(const global_State *g, size_t l)
{
    return l < size_t(kCachedStringLengths) &&
           g->freeStringBytes - g->strt.dyingBytes + scrString_sizestring(l) <= kKeptBytes;
}

// Puts a block among the kept ones; its bytes are counted there already.
inline void ListBlock(global_State *g, TString *ts)
{
    const size_t l = ts->len;
    std::memcpy(static_cast<void *>(ts), &g->freeStrings[l], sizeof(void *));
    g->freeStrings[l] = ts;
    HideBlock(ts, scrString_sizestring(l));
}

// Counts a freed block's bytes among the kept ones instead of the bytes in use.
inline void CountKept(global_State *g, size_t l)
{
    const size_t size = scrString_sizestring(l);
    assert(g->nblocks >= size);
    g->freeStringBytes += size;
    g->nblocks -= size;
}

void FreeStringBlock(scr_State *L, TString *ts)
{
    global_State *g = G(L);
    const size_t l = ts->len;
    if (KeepsBlock(g, l)) {
        CountKept(g, l);
        ListBlock(g, ts);
        return;
    }
    scrAlloc_realloc(L, ts, scrString_sizestring(l), 0);
}

// What reading a bucket, or a string of the chain, costs: in a large table the buckets and
// the strings lie beyond the caches.
inline int64_t FarRead(const StringTable *tb) { return scrDebug_readcost(size_t(tb->size) * sizeof(GCObject *)); }

// Takes a string out of its bucket; the strings before it are read on the way, and their count
// returned. Its filter bits stay.
int64_t Unlink(StringTable *tb, TString *ts)
{
    GCObject **link = &tb->hash[BucketOf(tb, ts->keyedhash)];
    int64_t steps = 0;
    while (*link != ts) {
        assert(*link != nullptr);  // every string of the buckets is on its bucket's chain
        link = &(*link)->next;
        steps++;
    }
    *link = ts->next;
    tb->stale++;
    return steps;
}

// Makes the filter again from the strings of the buckets, each read for its hash, when a lookup
// that got past it found nothing and as many strings have left the buckets since it was made as
// are there now (and a good part of the table's size): a cost of at most one such read for each
// string gone, paid only where lookups suffer from the bits they left.
void RemakeFilterIfStale(scr_State *L, StringTable *tb)
{
    if (tb->stale < tb->nuse || tb->stale < uint32_t(tb->size / 4) || G(L)->collecting)
        return;
    tb->stale = 0;
    std::memset(static_cast<void *>(tb->filter), 0, size_t(tb->size) / kFilterBuckets * sizeof(StringFilter));
    constexpr int kAhead = 64;
    for (int i = 0; i < tb->size; i++) {
        if (i + kAhead < tb->size)
            __builtin_prefetch(scrString_first(tb, i + kAhead));
        for (GCObject *p = scrString_first(tb, i); p != nullptr; p = p->next) {
            if (p->next != nullptr)
                __builtin_prefetch(p->next);
            GroupFilter(tb->filter, uint32_t(i)) |= FilterBits(static_cast<TString *>(p)->keyedhash);
        }
    }
    scrDebug_spendbudget(L, int64_t(tb->nuse) * (kEntryCost + FarRead(tb)));
}

// Takes the dying strings out of their buckets, whose reads are started together, and keeps
// their blocks.
void FlushDying(scr_State *L)
{
    global_State *g = G(L);
    StringTable *tb = &g->strt;
    const int n = tb->ndying;
    if (n == 0)
        return;
    tb->ndying = 0;
    for (int j = 0; j < n; j++)
        __builtin_prefetch(&tb->hash[BucketOf(tb, tb->dying[j]->keyedhash)], 1);
    int64_t steps = 0;
    for (int j = 0; j < n; j++) {
        TString *const ts = tb->dying[j];
        steps += Unlink(tb, ts);
        const size_t size = scrString_sizestring(ts->len);
        tb->dyingBytes -= size;
        if (g->freeStringBytes - tb->dyingBytes <= kKeptBytes) {
            ListBlock(g, ts);
        } else {  // the kept blocks have no room: it goes back (out of nblocks already)
            g->freeStringBytes -= size;
            g->alloc(g->allocData, ts, size, 0);
        }
    }
    scrDebug_spendbudget(L, FarRead(tb) * steps);
}

// The string with these bytes and this keyed hash among the young ones, or null. A chain longer
// than kFreeStringSteps is paid as a bucket's is.
TString *FindYoung(scr_State *L, StringTable *tb, const char *str, size_t l, uint32_t kh)
{
    int steps = 0;
    int compared = 0;
    TString *found = nullptr;
    for (GCObject *o = *YoungChain(tb, kh); o != nullptr; o = o->next) {
        TString *ts = static_cast<TString *>(o);
        steps++;
        if (ts->keyedhash == kh && ts->len == l) {
            compared++;
            if (l == 0 || std::memcmp(str, getstr(ts), l) == 0) {
                found = ts;
                break;
            }
        }
    }
    if (steps > kFreeStringSteps || compared > 1) [[unlikely]] {
        const int64_t walked = steps > kFreeStringSteps ? int64_t(steps - kFreeStringSteps) * kStringStepCost : 0;
        scrDebug_spendbudget(L, walked + int64_t(compared > 1 ? compared - 1 : 0) * int64_t(l / kCopyBytesPerUnit));
    }
    return found;
}

// The string in the bucket b with these bytes and this keyed hash, or null, for a lookup the
// filter let by. The caller has paid for the bucket's read and one comparison of the text; the
// strings read on the way, the steps past the free ones and every further comparison are paid
// here.
[[gnu::noinline]] TString *WalkBucket(scr_State *L, StringTable *tb, uint32_t b, const char *str, size_t l, uint32_t kh)
{
    int steps = 0;
    int compared = 0;
    TString *found = nullptr;
    for (GCObject *o = tb->hash[b]; o != nullptr; o = o->next) {
        TString *ts = static_cast<TString *>(o);
        steps++;
        // The bytes are compared only when length and hash agree (and never of a string that is
        // released already: the text made again is a new string).
        if (ts->keyedhash == kh && ts->len == l && ts->place != kStringDying) {
            compared++;
            if (l == 0 || std::memcmp(str, getstr(ts), l) == 0) {
                found = ts;
                break;
            }
        }
    }
    scrDebug_spendbudget(L, FarRead(tb) * steps);
    if (steps > kFreeStringSteps || compared > 1) [[unlikely]] {
        const int64_t walked = steps > kFreeStringSteps ? int64_t(steps - kFreeStringSteps) * kStringStepCost : 0;
        scrDebug_spendbudget(L, walked + int64_t(compared > 1 ? compared - 1 : 0) * int64_t(l / kCopyBytesPerUnit));
    }
    if (found == nullptr)
        RemakeFilterIfStale(L, tb);
    return found;
}

// The string of the table with these bytes and this keyed hash, or null: a young one, else one
// of the buckets. The read of the bucket is paid whether it is made or not.
inline TString *Lookup(scr_State *L, const char *str, size_t l, uint32_t kh)
{
    StringTable *tb = &G(L)->strt;
    const uint32_t b = BucketOf(tb, kh);
    StringFilter &filter = GroupFilter(tb->filter, b);
    __builtin_prefetch(&filter);  // read while the young ones are searched
    scrDebug_spendbudget(L, FarRead(tb));
    if (TString *ts = FindYoung(L, tb, str, l, kh))
        return ts;
    const StringFilter bits = FilterBits(kh);
    if ((filter & bits) != bits)
        return nullptr;
    return WalkBucket(L, tb, b, str, l, kh);
}

void CheckLength(scr_State *L, size_t l)
{
    if (l >= 0xFFFFFFF0u)
        scrAlloc_realloc(L, nullptr, 0, 0xFFFFFFFFu);  // raises "block too big"
}

// Makes a filled block (length and text set) a young string of the table, the young ones
// entering their buckets first when there are as many as the young table takes, and grows the
// table past one string per bucket.
TString *AddString(scr_State *L, TString *ts, uint32_t kh)
{
    ts->hashed = 0;
    ts->hash = 0;
    ts->keyedhash = kh;
    ts->marked = 0;
    ts->count = 0;
    ts->tt = SCR_TSTRING;
    ts->reserved = 0;
    StringTable *tb = &G(L)->strt;
    if (tb->nyoung == kYoungStrings)
        PlaceYoung(tb);
    LinkYoung(tb, ts);
    tb->nuse++;
    if (tb->nuse > uint32_t(tb->size) && tb->size <= 0x3FFFFFFE)
        scrString_resize(L, tb->size * 2);
    return ts;
}

// A bucket array with its filter, from the allocator (raising) or null when it has no room
// (trying).
GCObject **NewBuckets(scr_State *L, int size, bool trying)
{
    const size_t bytes = scrString_tablebytes(size);
    void *const mem = trying ? scrAlloc_tryrealloc(L, nullptr, 0, bytes) : scrAlloc_realloc(L, nullptr, 0, bytes);
    return static_cast<GCObject **>(mem);
}

// Places every string of the buckets in the new array and frees the old one.
void MoveTo(scr_State *L, GCObject **newhash, int newsize)
{
    StringTable *tb = &G(L)->strt;
    Rehome(tb, newhash, newsize);
    scrAlloc_realloc(L, tb->hash, scrString_tablebytes(tb->size), 0);
    tb->size = newsize;
    tb->hash = newhash;
    tb->filter = FilterOf(newhash, newsize);
    tb->stale = 0;
}

}  // namespace

bool scrString_dropfreeblocks(scr_State *L)
{
    FlushDying(L);  // their blocks join the kept ones
    global_State *g = G(L);
    bool dropped = false;
    for (size_t l = 0; l < size_t(kCachedStringLengths); l++) {
        const size_t size = scrString_sizestring(l);
        while (void *const block = g->freeStrings[l]) {
            ShowBlock(block, size);
            std::memcpy(&g->freeStrings[l], block, sizeof(void *));
            g->alloc(g->allocData, block, size, 0);  // already taken out of nblocks
            dropped = true;
        }
    }
    g->freeStringBytes = 0;
    return dropped;
}

void scrString_resize(scr_State *L, int newsize)
{
    StringTable *tb = &G(L)->strt;
    GCObject **newhash = NewBuckets(L, newsize, false);
    // Each string is read for its hash and linked into its new bucket.
    scrDebug_spendbudget(L, int64_t(tb->nuse) * (kEntryCost + 2 * scrDebug_readcost(size_t(newsize) * sizeof(GCObject *))));
    MoveTo(L, newhash, newsize);
}

bool scrString_tryresize(scr_State *L, int newsize)
{
    GCObject **newhash = NewBuckets(L, newsize, true);
    if (newhash == nullptr)
        return false;
    MoveTo(L, newhash, newsize);
    return true;
}

void scrString_settle(scr_State *L)
{
    FlushDying(L);
    StringTable *tb = &G(L)->strt;
    if (tb->nyoung > 0)
        PlaceYoung(tb);
}

TString *scrString_newlstr(scr_State *L, const char *str, size_t l)
{
    CheckLength(L, l);
    // Hashed, then compared with the table's string (or copied into a new block, paid there).
    scrDebug_spendbudget(L, int64_t(l / kHashBytesPerUnit + l / kCopyBytesPerUnit));
    const uint32_t kh = scrString_keyedhash(&G(L)->strt, str, l);
    if (TString *ts = Lookup(L, str, l, kh))
        return ts;
    TString *ts = static_cast<TString *>(NewStringBlock(L, l));
    ts->len = uint32_t(l);
    if (l != 0)
        std::memcpy(getstr(ts), str, l);
    getstr(ts)[l] = '\0';
    return AddString(L, ts, kh);
}

TString *scrString_newblock(scr_State *L, size_t l)
{
    CheckLength(L, l);
    TString *ts = static_cast<TString *>(NewStringBlock(L, l));
    ts->len = uint32_t(l);
    getstr(ts)[l] = '\0';
    return ts;
}

TString *scrString_intern(scr_State *L, TString *block)
{
    const size_t l = block->len;
    scrDebug_spendbudget(L, int64_t(l / kHashBytesPerUnit + l / kCopyBytesPerUnit));
    const uint32_t kh = scrString_keyedhash(&G(L)->strt, getstr(block), l);
    if (TString *ts = Lookup(L, getstr(block), l, kh)) {
        FreeStringBlock(L, block);
        return ts;
    }
    return AddString(L, block, kh);
}

void scrString_setkey(scr_State *L, uint64_t k0, uint64_t k1)
{
    global_State *g = G(L);
    StringTable *tb = &g->strt;
    GCObject **newhash = NewBuckets(L, tb->size, false);  // may raise: nothing changed yet
    scrString_settle(L);
    tb->key[0] = k0;
    tb->key[1] = k1;
    for (int i = 0; i < tb->size; i++) {
        for (GCObject *o = scrString_first(tb, i); o != nullptr; o = o->next) {
            TString *ts = static_cast<TString *>(o);
            ts->keyedhash = scrString_keyedhash(tb, getstr(ts), ts->len);
        }
    }
    MoveTo(L, newhash, tb->size);
}

void scrString_freestr(scr_State *L, TString *ts)
{
    global_State *g = G(L);
    StringTable *tb = &g->strt;
    assert(tb->nuse > 0);
    tb->nuse--;
    const int64_t far = FarRead(tb);
    scrDebug_spendbudget(L, far);  // the bucket
    if (ts->place == kStringYoung) {
        UnlinkYoung(tb, ts);
        FreeStringBlock(L, ts);
        return;
    }
    assert(ts->place == kStringInBucket);
    // A short string leaves its bucket later, with others (not during a collection, whose
    // sweep walks the chains); its block counts among the kept ones meanwhile.
    if (!g->collecting && ts->len < size_t(kCachedStringLengths)) {
        ts->place = kStringDying;
        CountKept(g, ts->len);
        tb->dyingBytes += scrString_sizestring(ts->len);
        tb->dying[tb->ndying++] = ts;
        if (tb->ndying == kDyingStrings)
            FlushDying(L);
        return;
    }
    scrDebug_spendbudget(L, far * Unlink(tb, ts));
    FreeStringBlock(L, ts);
}

void scrString_freeall(scr_State *L)
{
    scrString_settle(L);
    StringTable *tb = &G(L)->strt;
    constexpr int kAhead = 8;  // the strings of buckets ahead are fetched meanwhile (see Rehome)
    for (int i = 0; i < tb->size; i++) {
        if (i + kAhead < tb->size)
            __builtin_prefetch(scrString_first(tb, i + kAhead));
        for (GCObject *p = scrString_first(tb, i); p != nullptr;) {
            TString *ts = static_cast<TString *>(p);
            p = p->next;
            assert(tb->nuse > 0);
            tb->nuse--;
            FreeStringBlock(L, ts);
        }
        tb->hash[i] = nullptr;
    }
    if (tb->filter != nullptr)  // none yet when the state failed to open
        std::memset(static_cast<void *>(tb->filter), 0, size_t(tb->size) / kFilterBuckets * sizeof(StringFilter));
    tb->stale = 0;
}

void scrString_fix(TString *ts)
{
    ts->marked |= kFixedBit;
    if (ts->count == 0)
        ts->count = 1;
}
