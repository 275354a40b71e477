// Interned strings: one string table per state.
#pragma once

#include <bit>
#include <cstring>

#include "script/state.h"

// The shift-and-xor hash of a string's bytes; it reads every (length / 32 + 1)-th byte, so all
// of a string shorter than kLongString.
uint32_t scrString_hash(const char *str, size_t l);
// A hash of every byte read eight at a time. It is the same in every state and every run, so
// the order in which `next' visits long keys is too.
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

// SipHash's state and its round.
struct SipState {
    uint64_t v0, v1, v2, v3;
};
inline SipState scrString_sipstart(uint64_t k0, uint64_t k1)
{
    return {k0 ^ 0x736f6d6570736575u, k1 ^ 0x646f72616e646f6du, k0 ^ 0x6c7967656e657261u, k1 ^ 0x7465646279746573u};
}
inline void scrString_sipround(SipState &s)
{
    s.v0 += s.v1;
    s.v1 = std::rotl(s.v1, 13);
    s.v1 ^= s.v0;
    s.v0 = std::rotl(s.v0, 32);
    s.v2 += s.v3;
    s.v3 = std::rotl(s.v3, 16);
    s.v3 ^= s.v2;
    s.v0 += s.v3;
    s.v3 = std::rotl(s.v3, 21);
    s.v3 ^= s.v0;
    s.v2 += s.v1;
    s.v1 = std::rotl(s.v1, 17);
    s.v1 ^= s.v2;
    s.v2 = std::rotl(s.v2, 32);
}
// A message word taken into the state with Rounds compression rounds.
template <int Rounds>
inline void scrString_sipabsorb(SipState &s, uint64_t m)
{
    s.v3 ^= m;
    for (int i = 0; i < Rounds; i++)
        scrString_sipround(s);
    s.v0 ^= m;
}
// The hash, after Rounds finalisation rounds.
template <int Rounds>
inline uint64_t scrString_sipfinish(SipState &s)
{
    s.v2 ^= 0xFF;
    for (int i = 0; i < Rounds; i++)
        scrString_sipround(s);
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}
// The n bytes at p (n up to 8) as a little-endian word.
inline uint64_t scrString_sipword(const char *p, size_t n)
{
    uint64_t w = 0;
    if (n == 8 && std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
        return w;
    }
    for (size_t i = 0; i < n; i++)
        w |= uint64_t(static_cast<unsigned char>(p[i])) << (8 * i);
    return w;
}
// The last l % 8 bytes of a text of l bytes as a little-endian word: read with a few loads
// that stay inside the text (overlapping where they must), not byte by byte.
inline uint64_t scrString_siptail(const char *str, size_t l)
{
    const size_t n = l & 7;
    if (std::endian::native != std::endian::little || n == 0)
        return scrString_sipword(str + (l - n), n);
    if (l >= 8)  // the word that ends the text, its bytes before the tail shifted out
        return scrString_sipword(str + l - 8, 8) >> (8 * (8 - n));
    const auto byte = [str](size_t i) { return uint64_t(static_cast<unsigned char>(str[i])); };
    if (n < 4)
        return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
    uint32_t lo, hi;
    std::memcpy(&lo, str, 4);
    std::memcpy(&hi, str + n - 4, 4);
    return uint64_t(lo) | uint64_t(hi) << (8 * (n - 4));
}
// SipHash with c compression and d finalisation rounds (SipHash-c-d) of the bytes under the
// 128-bit key k0, k1. The string table uses SipHash-1-3.
template <int C, int D>
uint64_t scrString_siphash(uint64_t k0, uint64_t k1, const char *str, size_t l)
{
    SipState s = scrString_sipstart(k0, k1);
    const size_t whole = l & ~size_t(7);
    for (size_t i = 0; i < whole; i += 8)
        scrString_sipabsorb<C>(s, scrString_sipword(str + i, 8));
    scrString_sipabsorb<C>(s, uint64_t(l) << 56 | scrString_siptail(str, l));
    return scrString_sipfinish<D>(s);
}
// SipHash-1-3 of a long string in lanes, which the processor runs side by side: eight runs
// under k1, k0 (the key's halves exchanged), each over every eighth word of the string's whole
// 64-byte blocks, and one under k0, k1 over their eight hashes (little-endian) followed by the
// bytes past the last whole block.
// With full not null, the same pass over the bytes also gives the string's full hash there.
uint64_t scrString_lanehash(uint64_t k0, uint64_t k1, const char *str, size_t l, uint32_t *full = nullptr);
// The same without the processor's vector unit: the same values.
uint64_t scrString_lanehashportable(uint64_t k0, uint64_t k1, const char *str, size_t l, uint32_t *full = nullptr);
// Strings from this length on have their keyed hash in lanes.
constexpr size_t kLaneHashLength = 256;
// The 32 bits of a 64-bit SipHash value that place a string in the string table.
inline uint32_t scrString_foldkeyed(uint64_t h) { return uint32_t(h ^ (h >> 32)); }
// The hash that places a string in the string table: SipHash-1-3 of every byte under the
// state's secret key, in lanes for a long string. It decides nothing a script can see (not
// even an order), and a script cannot learn the key, so texts cannot be chosen to share a
// bucket.
inline uint32_t scrString_keyedhash(const StringTable *tb, const char *str, size_t l)
{
    const uint64_t h = l < kLaneHashLength ? scrString_siphash<1, 3>(tb->key[0], tb->key[1], str, l)
                                           : scrString_lanehash(tb->key[0], tb->key[1], str, l);
    return scrString_foldkeyed(h);
}
// A new secret key for a state's string table, from the system's random source.
void scrString_newkey(StringTable *tb);
// Replaces the state's key and places every string of the table again; tests set a key of
// their own with it to make strings share a bucket on purpose.
void scrString_setkey(scr_State *L, uint64_t k0, uint64_t k1);
void scrString_resize(scr_State *L, int newsize);
// The same without raising: false (and nothing changed) when memory runs out.
bool scrString_tryresize(scr_State *L, int newsize);
TString *scrString_newlstr(scr_State *L, const char *str, size_t l);
// A block for a string of l bytes that the caller fills in place (its terminating zero is
// set), then hands to scrString_intern. Nothing may raise an error in between: the block is on
// no list until then.
TString *scrString_newblock(scr_State *L, size_t l);
// The string with the filled block's text: the block itself, now in the table, or the string
// already there (the block is then freed).
TString *scrString_intern(scr_State *L, TString *block);

// Where a string is kept (TString::place). A string is made young: it waits in the young
// chains, a small table of their own that stays in the nearer caches, and most strings (pieces
// of text, captures, numbers turned into text) are released there, never having touched the
// buckets. Once kYoungStrings have gathered, all of them enter their buckets in one batch,
// whose reads of the buckets (one at a random place of a large array each) overlap instead of
// following one another. A lookup searches the young chains, then the bucket, whose group's
// word of the filter array (an eighth of the size of the buckets, so it stays nearer) tells at
// once of most texts that they are not there. A string released from a bucket is marked dying
// and leaves its bucket with the next kDyingStrings, again in one batch; its block counts among
// the kept ones meanwhile (global_State::freeStringBytes). Whatever walks the buckets for every
// string first has each in its bucket (scrString_settle). None of this shows: a text is one
// string while it lives, wherever the table keeps it.
enum : uint8_t {
    kStringInBucket = 0,
    kStringYoung = 1,
    kStringDying = 2,
};
// Puts every young string in its bucket and takes every dying one out of its bucket.
void scrString_settle(scr_State *L);
// The bytes of the bucket array with its filter, a block of the state's.
inline size_t scrString_tablebytes(int size)
{
    return size_t(size) * sizeof(GCObject *) + size_t(size) / kFilterBuckets * sizeof(StringFilter);
}

// A walk along a chain of the string table reads a string elsewhere in memory at each step;
// the steps past kFreeStringSteps are paid, kStringStepCost each.
constexpr int kFreeStringSteps = 8;
constexpr int64_t kStringStepCost = 4;
inline TString *scrString_new(scr_State *L, const char *s) { return scrString_newlstr(L, s, std::strlen(s)); }
constexpr size_t scrString_sizestring(size_t l) { return sizeof(TString) + l + 1; }
// Unlinks a string from its bucket and frees it (nothing it holds needs releasing).
void scrString_freestr(scr_State *L, TString *ts);
// Frees every string of the table (the state is closing).
void scrString_freeall(scr_State *L);
void scrString_fix(TString *ts);
// Gives the blocks kept for new short strings back to the allocator; false when none were kept.
bool scrString_dropfreeblocks(scr_State *L);
// The first string of bucket i; the rest of the chain follows the strings' next fields.
inline GCObject *scrString_first(const StringTable *tb, int i) { return tb->hash[i]; }
