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
// A bucket entry holds the first string of its chain in its low 48 bits and, above them, a
// 16-bit filter with one bit for each string that entered the chain since it was last empty
// (bits 28-31 of the keyed hash pick it). A lookup of a string whose bit is clear is a miss
// without reading any string of the chain, which on a large table costs a cache miss each.
// Chains are linked through the strings' next fields only, so linking a new string at the
// head reads no other string either.
inline uint64_t FilterBit(uint32_t h) { return uint64_t(1) << (kTagShift + ((h >> 28) & 15)); }
inline uint64_t EntryBits(GCObject *entry) { return reinterpret_cast<uintptr_t>(entry); }
inline GCObject *MakeEntry(GCObject *first, uint64_t filter)
{
    return first == nullptr ? nullptr : reinterpret_cast<GCObject *>(reinterpret_cast<uintptr_t>(first) | filter);
}

void LinkAtHead(GCObject **bucket, TString *ts)
{
    const uint64_t entry = EntryBits(*bucket);
    ts->next = reinterpret_cast<GCObject *>(entry & kPayloadMask);
    ts->prev = nullptr;
    *bucket = MakeEntry(ts, (entry & ~kPayloadMask) | FilterBit(ts->keyedhash));
}

// Places every string of the table in the new bucket array. Each string and each new bucket
// it goes to lie anywhere in memory: the strings of the buckets a few places ahead are fetched
// while those of this one are placed, and strings are placed in batches whose new buckets are
// fetched together, so the misses overlap instead of following one another.
void Rehome(StringTable *tb, GCObject **newhash, int newsize)
{
    for (int i = 0; i < newsize; i++)
        newhash[i] = nullptr;
    constexpr int kAhead = 8;
    constexpr int kBatch = 16;
    TString *batch[kBatch];
    int held = 0;
    const uint32_t mask = uint32_t(newsize - 1);
    const auto place = [&] {
        for (int j = 0; j < held; j++)
            LinkAtHead(&newhash[batch[j]->keyedhash & mask], batch[j]);
        held = 0;
    };
    for (int i = 0; i < tb->size; i++) {
        if (i + kAhead < tb->size)
            __builtin_prefetch(scrString_first(tb, i + kAhead));
        for (GCObject *p = scrString_first(tb, i); p != nullptr;) {
            TString *ts = static_cast<TString *>(p);
            p = p->next;  // read before placing: placing rewrites it
            __builtin_prefetch(&newhash[ts->keyedhash & mask], 1);
            batch[held++] = ts;
            if (held == kBatch)
                place();
        }
    }
    place();
}

// Short strings come and go by the million (concatenations, numbers turned into text,
// captures), and most die as soon as they are made: their blocks are kept, up to this many
// bytes in all, for the next string of the same length instead of going through the host's
// allocator each time. Kept blocks are given back at every collection, when the allocator
// fails, and when the state closes.
constexpr size_t kFreeStringBytes = 16 * 1024;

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

void FreeStringBlock(scr_State *L, TString *ts)
{
    const size_t l = ts->len;
    const size_t size = scrString_sizestring(l);
    global_State *g = G(L);
    if (l < size_t(kCachedStringLengths) && g->freeStringBytes + size <= kFreeStringBytes) {
        assert(g->nblocks >= size);
        std::memcpy(static_cast<void *>(ts), &g->freeStrings[l], sizeof(void *));
        g->freeStrings[l] = ts;
        HideBlock(ts, size);
        g->freeStringBytes += size;
        g->nblocks -= size;
        return;
    }
    scrAlloc_realloc(L, ts, size, 0);
}

}  // namespace

bool scrString_dropfreeblocks(scr_State *L)
{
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
    GCObject **newhash = scrAlloc_newvector<GCObject *>(L, newsize);
    // Each string is read for its hash and linked into its new bucket.
    scrDebug_spendbudget(L, int64_t(tb->nuse) * (kEntryCost + 2 * scrDebug_readcost(size_t(newsize) * sizeof(GCObject *))));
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

namespace {

// What reading a bucket, or a string of the chain, costs: in a large table the buckets and
// the strings lie beyond the caches.
inline int64_t FarRead(const StringTable *tb) { return scrDebug_readcost(size_t(tb->size) * sizeof(GCObject *)); }

// The string in the table with these bytes and this keyed hash, or null. The caller has paid
// for one comparison of the text; the bucket's read, the strings read on the way, the steps
// past the free ones and every further comparison are paid here.
TString *FindString(scr_State *L, GCObject *entry, const char *str, size_t l, uint32_t kh)
{
    const int64_t far = FarRead(&G(L)->strt);
    if (!(EntryBits(entry) & FilterBit(kh))) {
        scrDebug_spendbudget(L, far);
        return nullptr;
    }
    int steps = 0;
    int compared = 0;
    TString *found = nullptr;
    for (GCObject *o = reinterpret_cast<GCObject *>(EntryBits(entry) & kPayloadMask); o != nullptr; o = o->next) {
        TString *ts = static_cast<TString *>(o);
        steps++;
        // The bytes are compared only when length and hash agree.
        if (ts->keyedhash == kh && ts->len == l) {
            compared++;
            if (l == 0 || std::memcmp(str, getstr(ts), l) == 0) {
                found = ts;
                break;
            }
        }
    }
    scrDebug_spendbudget(L, far * (1 + steps));
    if (steps > kFreeStringSteps || compared > 1) [[unlikely]] {
        const int64_t walked = steps > kFreeStringSteps ? int64_t(steps - kFreeStringSteps) * kStringStepCost : 0;
        scrDebug_spendbudget(L, walked + int64_t(compared > 1 ? compared - 1 : 0) * int64_t(l / kCopyBytesPerUnit));
    }
    return found;
}

void CheckLength(scr_State *L, size_t l)
{
    if (l >= 0xFFFFFFF0u)
        scrAlloc_realloc(L, nullptr, 0, 0xFFFFFFFFu);  // raises "block too big"
}

// Puts a string (its keyed hash set) at the head of its bucket, growing the table past one
// string per bucket.
TString *AddToTable(scr_State *L, GCObject **bucket, TString *ts)
{
    LinkAtHead(bucket, ts);
    StringTable *tb = &G(L)->strt;
    tb->nuse++;
    if (tb->nuse > uint32_t(tb->size) && tb->size <= 0x3FFFFFFE)
        scrString_resize(L, tb->size * 2);
    return ts;
}

// A filled block's header as a new string: uncounted, unmarked, its table hash still to come.
void InitString(TString *ts, uint32_t kh)
{
    ts->hashed = 0;
    ts->hash = 0;
    ts->keyedhash = kh;
    ts->marked = 0;
    ts->count = 0;
    ts->tt = SCR_TSTRING;
    ts->reserved = 0;
}

// Makes a filled block (length and text set) a string of the table.
TString *LinkString(scr_State *L, GCObject **bucket, TString *ts, uint32_t kh)
{
    InitString(ts, kh);
    return AddToTable(L, bucket, ts);
}

// The bucket of a keyed hash.
inline GCObject **Bucket(StringTable *tb, uint32_t kh) { return &tb->hash[kh & uint32_t(tb->size - 1)]; }

}  // namespace

TString *scrString_newlstr(scr_State *L, const char *str, size_t l)
{
    CheckLength(L, l);
    // Hashed, then compared with the table's string (or copied into a new block, paid there).
    scrDebug_spendbudget(L, int64_t(l / kHashBytesPerUnit + l / kCopyBytesPerUnit));
    StringTable *tb = &G(L)->strt;
    const uint32_t kh = scrString_keyedhash(tb, str, l);
    GCObject **bucket = Bucket(tb, kh);
    if (TString *ts = FindString(L, *bucket, str, l, kh))
        return ts;
    TString *ts = static_cast<TString *>(NewStringBlock(L, l));
    ts->len = uint32_t(l);
    if (l != 0)
        std::memcpy(getstr(ts), str, l);
    getstr(ts)[l] = '\0';
    return LinkString(L, bucket, ts, kh);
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
    StringTable *tb = &G(L)->strt;
    const uint32_t kh = scrString_keyedhash(tb, getstr(block), l);
    GCObject **bucket = Bucket(tb, kh);
    if (TString *ts = FindString(L, *bucket, getstr(block), l, kh)) {
        FreeStringBlock(L, block);
        return ts;
    }
    return LinkString(L, bucket, block, kh);
}

void scrString_setkey(scr_State *L, uint64_t k0, uint64_t k1)
{
    global_State *g = G(L);
    StringTable *tb = &g->strt;
    GCObject **newhash = scrAlloc_newvector<GCObject *>(L, tb->size);  // may raise: nothing changed yet
    tb->key[0] = k0;
    tb->key[1] = k1;
    for (int i = 0; i < tb->size; i++) {
        for (GCObject *o = scrString_first(tb, i); o != nullptr; o = o->next) {
            TString *ts = static_cast<TString *>(o);
            ts->keyedhash = scrString_keyedhash(tb, getstr(ts), ts->len);
        }
    }
    Rehome(tb, newhash, tb->size);
    scrAlloc_freearray(L, tb->hash, tb->size);
    tb->hash = newhash;
}

void scrString_freestr(scr_State *L, TString *ts)
{
    StringTable *tb = &G(L)->strt;
    GCObject **bucket = Bucket(tb, ts->keyedhash);
    const uint64_t entry = EntryBits(*bucket);
    GCObject *const first = reinterpret_cast<GCObject *>(entry & kPayloadMask);
    const int64_t far = FarRead(tb);
    scrDebug_spendbudget(L, far);  // the bucket
    if (first == ts) {
        *bucket = MakeEntry(ts->next, entry & ~kPayloadMask);  // an emptied bucket clears its filter
    } else {
        // The strings before it are read on the way: when it ends the chain, they are all the
        // chain holds, and the filter becomes theirs again (else strings that came and went
        // would leave their bits set for as long as the chain lives).
        GCObject *p = first;
        uint64_t filter = FilterBit(static_cast<TString *>(p)->keyedhash);
        int64_t steps = 1;
        while (p->next != ts) {
            assert(p->next != nullptr);  // every live string is on its bucket's chain
            p = p->next;
            filter |= FilterBit(static_cast<TString *>(p)->keyedhash);
            steps++;
        }
        scrDebug_spendbudget(L, far * steps);
        p->next = ts->next;
        if (ts->next == nullptr)
            *bucket = MakeEntry(first, filter);
    }
    assert(G(L)->strt.nuse > 0);
    G(L)->strt.nuse--;
    FreeStringBlock(L, ts);
}

void scrString_freeall(scr_State *L)
{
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
}

void scrString_fix(TString *ts)
{
    ts->marked |= kFixedBit;
    if (ts->count == 0)
        ts->count = 1;
}
