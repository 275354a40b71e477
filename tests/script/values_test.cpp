// Values, reference counts, immediate release and interned strings.
#include <algorithm>
#include <cmath>

#include "script/string_table.h"
#include "script/table.h"
#include "tests/script/support.h"
#include "tests/support/crafted_keys.h"

TEST_F(ScriptTest, ValuesAreEightBytes) { EXPECT_EQ(sizeof(TValue), 8u); }

TEST_F(ScriptTest, ValueRoundTripsEveryPayloadKind)
{
    int local = 0;
    scr_pushnumber(L, 0.1f);
    scr_pushboolean(L, 7);
    scr_pushlightuserdata(L, &local);
    scr_pushlightuserdata(L, reinterpret_cast<void *>(~uintptr_t(0)));  // a kernel-half address
    EXPECT_EQ(scr_tonumber(L, 1), 0.1f);
    EXPECT_EQ(scr_toboolean(L, 2), 1);
    EXPECT_EQ(scr_touserdata(L, 3), &local);
    EXPECT_EQ(scr_touserdata(L, 4), reinterpret_cast<void *>(~uintptr_t(0)));
}

TEST_F(ScriptTest, StoringAValueOverItselfNeverReleasesIt)
{
    scr_newtable(L);
    GCObject *t = ObjectAt(L, -1);
    ASSERT_EQ(t->count, 1);
    setobj(L, L->top - 1, L->top - 1);
    EXPECT_EQ(t->count, 1);
    EXPECT_EQ(scr_type(L, -1), SCR_TTABLE);
    ScriptAsm a(1);  // MOVE of a register onto itself
    a.ABC(OP_MOVE, 0, 0, 0);
    a.ABC(OP_RETURN, 0, 2, 0);
    a.Push(L);
    scr_insert(L, -2);
    ASSERT_EQ(scr_pcall(L, 1, 1, 0), 0);
    EXPECT_EQ(ObjectAt(L, -1), t);
    EXPECT_EQ(t->count, 1);
}

TEST_F(ScriptTest, CountsFollowEveryStoreAndReleaseIsImmediate)
{
    PushTrackedUserdata(L, 1);
    GCObject *u = ObjectAt(L, -1);
    scr_newtable(L);
    scr_pushvalue(L, -2);
    scr_rawseti(L, -2, 1);  // t[1] = u
    EXPECT_EQ(u->count, 2);
    scr_pushnil(L);
    scr_rawseti(L, -2, 1);  // t[1] = nil
    EXPECT_EQ(u->count, 1);
    scr_settop(L, 0);
    EXPECT_EQ(FinalizerLog, std::vector<int>({1}));
}

TEST_F(ScriptTest, TableReleaseOrderIsArrayDownThenNodesDown)
{
    scr_newtable(L);
    for (int i = 1; i <= 3; i++) {
        PushTrackedUserdata(L, i);
        scr_rawseti(L, 1, i);
    }
    scr_pushstring(L, "node");
    PushTrackedUserdata(L, 10);
    scr_rawset(L, 1);
    ASSERT_EQ(hvalue(L->base)->sizearray, 4);  // 1..3 in the array part
    scr_settop(L, 0);
    EXPECT_EQ(FinalizerLog, std::vector<int>({3, 2, 1, 10}));
}

TEST_F(ScriptTest, SelfReferringTableOutlivesItsLastOutsideReference)
{
    scr_newtable(L);
    PushTrackedUserdata(L, 5);
    scr_rawseti(L, 1, 2);
    scr_pushvalue(L, 1);
    scr_rawseti(L, 1, 1);  // t[1] = t
    scr_settop(L, 0);
    EXPECT_TRUE(FinalizerLog.empty());
    ScriptCollectGarbage(L);
    EXPECT_EQ(FinalizerLog, std::vector<int>({5}));
}

TEST_F(ScriptTest, CountSaturatesAt65535AndOnlyACollectionFreesTheObject)
{
    PushTrackedUserdata(L, 7);
    GCObject *u = ObjectAt(L, 1);
    scr_newtable(L);
    for (int i = 1; i <= 70000; i++) {
        scr_pushvalue(L, 1);
        scr_rawseti(L, 2, i);
    }
    EXPECT_EQ(u->count, kCountLimit);
    scr_settop(L, 0);  // every reference gone
    EXPECT_EQ(u->count, kCountLimit);
    EXPECT_TRUE(FinalizerLog.empty());
    ScriptCollectGarbage(L);
    EXPECT_EQ(FinalizerLog, std::vector<int>({7}));
}

TEST_F(ScriptTest, LongChainOfTablesIsReleasedWithoutRecursion)
{
    scr_newtable(L);  // head
    for (int i = 0; i < 300000; i++) {
        scr_newtable(L);
        scr_insert(L, -2);
        scr_rawseti(L, -2, 1);  // new[1] = previous head
    }
    PushTrackedUserdata(L, 9);
    scr_rawseti(L, -2, 2);
    scr_settop(L, 0);
    EXPECT_EQ(FinalizerLog, std::vector<int>({9}));
}

TEST_F(ScriptTest, ReleasedObjectMemoryReturnsAtOnce)
{
    const int before = scr_getgccount(L);
    scr_newtable(L);
    for (int i = 1; i <= 20000; i++) {
        scr_pushnumber(L, scr_Number(i));
        scr_rawseti(L, 1, i);
    }
    EXPECT_GT(scr_getgccount(L), before + 64);
    scr_settop(L, 0);
    EXPECT_LE(scr_getgccount(L), before + 1);
}

struct HashCase {
    const char *text;
    uint32_t hash;
};
class StringHash : public ::testing::TestWithParam<HashCase> {};
TEST_P(StringHash, FollowsTheSampledShiftXorFormula)
{
    const HashCase c = GetParam();
    EXPECT_EQ(scrString_hash(c.text, std::strlen(c.text)), c.hash);
}
INSTANTIATE_TEST_SUITE_P(Script, StringHash,
                         ::testing::Values(HashCase{"", 0}, HashCase{"a", 128}, HashCase{"next", 7903443},
                                           HashCase{"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJ", 3448619245u}));

// 1 KiB strings that differ only in bytes the shift-and-xor hash does not read (it reads every
// 33rd byte of a string of that length): they all share that hash.
std::string CollidingString(int i)
{
    std::string s(1024, 'x');
    for (int b = 0; b < 4; b++)
        s[size_t(1 + 33 * b)] = char('a' + ((i >> (4 * b)) & 15));
    return s;
}

TEST_F(ScriptTest, StringsThatShareTheirTableHashSpreadOverTheStringTable)
{
    constexpr int kCount = 4096;
    const uint32_t shared = scrString_hash(CollidingString(0).data(), 1024);
    for (int i = 0; i < kCount; i++) {
        const std::string s = CollidingString(i);
        ASSERT_EQ(scrString_hash(s.data(), s.size()), shared);
        scr_pushlstring(L, s.data(), s.size());
        scr_rawseti(L, SCR_REGISTRYINDEX, i + 1000);  // kept
    }
    // Interning compares a new string only with the few that share its full hash's bucket.
    scrString_settle(L);  // every string in its bucket
    const StringTable &tb = G(L)->strt;
    int longest = 0;
    for (int b = 0; b < tb.size; b++) {
        int chain = 0;
        for (GCObject *o = scrString_first(&tb, b); o != nullptr; o = o->next)
            chain++;
        longest = std::max(longest, chain);
    }
    EXPECT_LE(longest, 12);
    // Each is still one object, found again by its bytes.
    for (int i = 0; i < kCount; i += 97) {
        const std::string s = CollidingString(i);
        scr_pushlstring(L, s.data(), s.size());
        scr_rawgeti(L, SCR_REGISTRYINDEX, i + 1000);
        EXPECT_EQ(ObjectAt(L, -1), ObjectAt(L, -2)) << i;
        scr_settop(L, 0);
    }
}

// The longest chain of the string table.
int LongestStringChain(scr_State *L)
{
    scrString_settle(L);  // every string in its bucket
    const StringTable &tb = G(L)->strt;
    int longest = 0;
    for (int b = 0; b < tb.size; b++) {
        int chain = 0;
        for (GCObject *o = scrString_first(&tb, b); o != nullptr; o = o->next)
            chain++;
        longest = std::max(longest, chain);
    }
    return longest;
}

// The keyed hash against the values its authors published for the key 00 01 .. 0f: SipHash-2-4
// of no bytes, of 00 .. 07 (one whole word) and of 00 .. 0e (a word and a part). The string
// table's SipHash-1-3 runs the same rounds, fewer of them.
TEST(KeyedHash, SipHashGivesThePublishedValues)
{
    std::string bytes;
    for (int i = 0; i < 15; i++)
        bytes += char(i);
    const uint64_t k0 = 0x0706050403020100u, k1 = 0x0F0E0D0C0B0A0908u;
    const struct {
        size_t length;
        uint64_t hash;
    } cases[] = {{0, 0x726FDB47DD0E0E31u}, {8, 0x93F5F5799A932462u}, {15, 0xA129CA6149BE45E5u}};
    for (const auto &c : cases)
        EXPECT_EQ((scrString_siphash<2, 4>(k0, k1, bytes.data(), c.length)), c.hash) << c.length;
}

namespace {

// n bytes of every value, the same for the same seed.
std::string ScrambledBytes(size_t n, uint64_t seed)
{
    std::string bytes(n, '\0');
    for (char &c : bytes) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        c = char(seed >> 56);
    }
    return bytes;
}

}  // namespace

// The full hash keeps its values, which decide the order `next' visits long keys in: each word
// is xor-ed in, multiplied and folded by a shift, the last word read where the string ends.
TEST(TableHash, FullHashKeepsItsFormula)
{
    const auto reference = [](const char *str, size_t l) {
        constexpr uint64_t kMul = 0x9E3779B97F4A7C15u;
        const auto word = [str](size_t at, size_t n) {
            uint64_t w = 0;
            for (size_t i = 0; i < n; i++)
                w |= uint64_t(uint8_t(str[at + i])) << (8 * i);
            return w;
        };
        uint64_t x = uint64_t(l) << 32 ^ 0x243F6A88u;
        if (l >= 8) {
            for (size_t i = 0; i + 8 < l; i += 8) {
                x = (x ^ word(i, 8)) * kMul;
                x ^= x >> 29;
            }
            x ^= word(l - 8, 8);
        } else if (l >= 4) {
            x ^= word(l - 4, 4) << 32 | word(0, 4);
        } else if (l > 0) {
            x ^= word(0, 1) | word(l / 2, 1) << 8 | word(l - 1, 1) << 16;
        }
        x *= kMul;
        x ^= x >> 32;
        x *= kMul;
        return uint32_t(x >> 32);
    };
    const std::string bytes = ScrambledBytes(5000, 7);
    for (size_t l = 0; l <= 80; l++)
        EXPECT_EQ(scrString_fullhash(bytes.data(), l), reference(bytes.data(), l)) << l;
    for (const size_t l : {size_t(255), size_t(256), size_t(4101), size_t(4999), size_t(5000)})
        EXPECT_EQ(scrString_fullhash(bytes.data(), l), reference(bytes.data(), l)) << l;
}

// The keyed hash of a long string as its lanes define it, worked out from SipHash-1-3 alone: each
// lane's words gathered and hashed under the key's halves exchanged, then the lanes' hashes and
// the bytes past the last whole block hashed under the key. The vector and the portable paths
// give those values at the lengths around the blocks' edges, and the string table uses them from
// kLaneHashLength on.
TEST(KeyedHash, LongStringsAreHashedInLanesOfSipHash)
{
    const std::string bytes = ScrambledBytes(64 * 70 + 63, 0x243F6A8885A308D3u);
    const auto reference = [&bytes](uint64_t k0, uint64_t k1, size_t l) {
        const size_t blocks = l / 64;
        std::string hashes;
        for (size_t lane = 0; lane < 8; lane++) {
            std::string words;
            for (size_t b = 0; b < blocks; b++)
                words += bytes.substr(64 * b + 8 * lane, 8);
            const uint64_t h = scrString_siphash<1, 3>(k1, k0, words.data(), words.size());
            for (int i = 0; i < 8; i++)
                hashes += char(h >> (8 * i));
        }
        const std::string text = hashes + bytes.substr(64 * blocks, l - 64 * blocks);
        return scrString_siphash<1, 3>(k0, k1, text.data(), text.size());
    };
    StringTable table{};
    for (const auto &[k0, k1] : {std::pair<uint64_t, uint64_t>{0x0706050403020100u, 0x0F0E0D0C0B0A0908u},
                                 std::pair<uint64_t, uint64_t>{0xFEDCBA9876543210u, 0x1111111111111111u}}) {
        table.key[0] = k0;
        table.key[1] = k1;
        for (const size_t l : {kLaneHashLength - 1, kLaneHashLength, kLaneHashLength + 1, size_t(319), size_t(320),
                               size_t(321), size_t(327), size_t(328), size_t(511), size_t(64 * 64 + 5), bytes.size() - 1,
                               bytes.size()}) {
            const uint64_t expected = reference(k0, k1, l);
            EXPECT_EQ(scrString_lanehash(k0, k1, bytes.data(), l), expected) << l;
            EXPECT_EQ(scrString_lanehashportable(k0, k1, bytes.data(), l), expected) << l;
            // The pass that also gives the full hash gives the same keyed hash, and the full
            // hash as it is on its own.
            uint32_t full = 0, fullPortable = 0;
            EXPECT_EQ(scrString_lanehash(k0, k1, bytes.data(), l, &full), expected) << l;
            EXPECT_EQ(scrString_lanehashportable(k0, k1, bytes.data(), l, &fullPortable), expected) << l;
            EXPECT_EQ(full, scrString_fullhash(bytes.data(), l)) << l;
            EXPECT_EQ(fullPortable, scrString_fullhash(bytes.data(), l)) << l;
            const uint64_t used = l < kLaneHashLength ? scrString_siphash<1, 3>(k0, k1, bytes.data(), l) : expected;
            EXPECT_EQ(scrString_keyedhash(&table, bytes.data(), l), uint32_t(used ^ (used >> 32))) << l;
        }
    }
}

// Each state draws its own secret key, so the same texts fall into unrelated buckets; nothing a
// script sees depends on it.
TEST(KeyedHash, EachStateDrawsItsOwnKey)
{
    scr_State *a = scr_open();
    scr_State *b = scr_open();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(G(a)->strt.key[0] == G(b)->strt.key[0] && G(a)->strt.key[1] == G(b)->strt.key[1]);
    for (const char *text : {"next", "GameScript.scr", "a", "0123456789abcdefghijklmnopqrstuvwxyz"}) {
        scr_pushstring(a, text);
        scr_pushstring(b, text);
        const auto *sa = static_cast<const TString *>(ObjectAt(a, -1));
        const auto *sb = static_cast<const TString *>(ObjectAt(b, -1));
        EXPECT_NE(sa->keyedhash, sb->keyedhash) << text;
        EXPECT_EQ(sa->keyedhash, scrString_keyedhash(&G(a)->strt, text, std::strlen(text))) << text;
        scr_pushnumber(a, 1);
        scr_pushnumber(b, 1);
        scr_rawset(a, SCR_GLOBALSINDEX);
        scr_rawset(b, SCR_GLOBALSINDEX);
    }
    // The order tables keep their keys in is the same in both.
    for (scr_State *s : {a, b}) {
        std::string order;
        scr_pushnil(s);
        while (scr_next(s, SCR_GLOBALSINDEX)) {
            order += scr_tostring(s, -2);
            order += ' ';
            scr_pop(s, 1);
        }
        scr_pushstring(s, order.c_str());
    }
    EXPECT_STREQ(scr_tostring(a, -1), scr_tostring(b, -1));
    scr_close(a);
    scr_close(b);
}

// Keys of 4,112 bytes made to share the hash that needs no key (each tail's second word undoes
// the state its first left): interning them once compared each with all the others byte by
// byte. Under the state's key they spread over the string table like any other texts, and each
// is still one object.
TEST_F(ScriptTest, KeysMadeToShareTheUnkeyedHashSpreadOverTheStringTable)
{
    constexpr int kCount = 2000;
    const std::vector<std::string> tails = test_support::CraftedTails(kCount);
    const std::string prefix(test_support::kCraftedPrefixBytes, 'y');
    const std::string first = prefix + tails[0];
    const uint32_t shared = scrString_fullhash(first.data(), first.size());
    for (int i = 0; i < kCount; i++) {
        const std::string key = prefix + tails[size_t(i)];
        ASSERT_EQ(scrString_fullhash(key.data(), key.size()), shared) << i;
        scr_pushlstring(L, key.data(), key.size());
        scr_rawseti(L, SCR_REGISTRYINDEX, i + 1000);  // kept
    }
    EXPECT_LE(LongestStringChain(L), 12);
    for (int i = 0; i < kCount; i += 97) {
        const std::string key = prefix + tails[size_t(i)];
        scr_pushlstring(L, key.data(), key.size());
        scr_rawgeti(L, SCR_REGISTRYINDEX, i + 1000);
        EXPECT_EQ(ObjectAt(L, -1), ObjectAt(L, -2)) << i;
        scr_settop(L, 0);
    }
}

// A key of the test's own choosing places every string again, each still found as itself.
TEST_F(ScriptTest, ANewKeyPlacesEveryStringAgain)
{
    scr_newtable(L);
    for (int i = 0; i < 500; i++) {
        scr_pushstring(L, ("s" + std::to_string(i)).c_str());
        scr_rawseti(L, 1, i + 1);
    }
    const uint32_t strings = G(L)->strt.nuse;
    scrString_setkey(L, 1, 2);
    EXPECT_EQ(G(L)->strt.nuse, strings);
    EXPECT_EQ(G(L)->strt.key[0], 1u);
    for (int i = 0; i < 500; i += 7) {
        const std::string text = "s" + std::to_string(i);
        scr_pushstring(L, text.c_str());
        scr_rawgeti(L, 1, i + 1);
        EXPECT_EQ(ObjectAt(L, -1), ObjectAt(L, -2)) << i;
        EXPECT_EQ(static_cast<const TString *>(ObjectAt(L, -1))->keyedhash,
                  scrString_keyedhash(&G(L)->strt, text.data(), text.size()));
        scr_settop(L, 1);
    }
}

TEST_F(ScriptTest, EqualStringsAreOneObjectWhileEitherLives)
{
    scr_pushstring(L, "shared text");
    scr_pushlstring(L, "shared text", 11);
    EXPECT_EQ(ObjectAt(L, 1), ObjectAt(L, 2));
    EXPECT_EQ(ObjectAt(L, 1)->count, 2);
    scr_pushlstring(L, "a\0b", 3);
    scr_pushlstring(L, "a\0c", 3);
    EXPECT_NE(ObjectAt(L, 3), ObjectAt(L, 4));
}

TEST_F(ScriptTest, PoppingTheLastReferenceFreesAString)
{
    const uint32_t before = G(L)->strt.nuse;
    scr_pushstring(L, "a string nobody else holds");
    EXPECT_EQ(G(L)->strt.nuse, before + 1);
    scr_pop(L, 1);
    EXPECT_EQ(G(L)->strt.nuse, before);
}

TEST_F(ScriptTest, StringTableDoublesWhenItHoldsMoreStringsThanBuckets)
{
    const int size = G(L)->strt.size;
    scr_newtable(L);
    int i = 0;
    while (G(L)->strt.nuse < uint32_t(size)) {
        scr_pushstring(L, ("s" + std::to_string(i++)).c_str());
        scr_rawseti(L, 1, i);
    }
    EXPECT_EQ(G(L)->strt.size, size);
    scr_pushstring(L, "one more");
    scr_rawseti(L, 1, ++i);
    EXPECT_EQ(G(L)->strt.size, size * 2);
    // Every string is still found after the move.
    scr_pushstring(L, "s0");
    scr_rawgeti(L, 1, 1);
    EXPECT_TRUE(scr_rawequal(L, -1, -2));
}

// Strings of every length up to past two words, equal ones made apart from each other: one
// object each, and a string first met as a key (its table hash worked out only then) is found
// under that hash by every later lookup, with table hashes as the formula gives them (the
// full hash from kLongString bytes on).
TEST_F(ScriptTest, StringsOfEveryLengthAreInternedAndFoundAsKeys)
{
    const std::string text = "abcdefghijklmnopqrstuvwxyz0123456789";
    scr_newtable(L);  // 1
    for (size_t l = 0; l <= text.size(); l++) {
        const std::string s = text.substr(0, l);
        scr_pushlstring(L, s.data(), l);  // 2: not yet a key anywhere
        const TString *ts = static_cast<const TString *>(ObjectAt(L, 2));
        scr_rawget(L, 1);  // a lookup before the string is ever placed: a miss
        EXPECT_TRUE(scr_isnil(L, -1)) << l;
        scr_pop(L, 1);
        scr_pushlstring(L, s.data(), l);
        EXPECT_EQ(ObjectAt(L, 2), ts) << l;  // the same object again
        scr_pushnumber(L, scr_Number(l));
        scr_rawset(L, 1);
        EXPECT_EQ(ts->hashed, 1) << l;
        const uint32_t expected = l < kLongString ? scrString_hash(s.data(), l) : scrString_fullhash(s.data(), l);
        EXPECT_EQ(ts->hash, expected) << l;
    }
    for (size_t l = 0; l <= text.size(); l++) {
        const std::string s = text.substr(0, l);
        scr_pushlstring(L, s.data(), l);
        scr_rawget(L, 1);
        EXPECT_EQ(scr_tonumber(L, -1), scr_Number(l)) << l;
        scr_pop(L, 1);
    }
    // Strings that differ in a single byte anywhere are different objects.
    for (size_t at = 0; at < text.size(); at++) {
        std::string other = text;
        other[at] = '#';
        scr_pushlstring(L, text.data(), text.size());
        scr_pushlstring(L, other.data(), other.size());
        EXPECT_NE(ObjectAt(L, 2), ObjectAt(L, 3)) << at;
        scr_settop(L, 1);
    }
}

TEST_F(ScriptTest, ReservedWordsAndEventNamesAreFixed)
{
    TString *end = scrString_new(L, "end");
    EXPECT_EQ(end->reserved, 6);
    EXPECT_TRUE(end->marked & kFixedBit);
    TString *name = scrString_new(L, "End");  // another case is a name
    EXPECT_EQ(name->reserved, 0);
    EXPECT_TRUE(G(L)->tmname[TM_CALL]->marked & kFixedBit);
    EXPECT_STREQ(getstr(G(L)->memerrmsg), "not enough memory");
}

struct ConversionCase {
    const char *text;
    bool converts;
    float value;
};
class StringToNumber : public ::testing::TestWithParam<ConversionCase> {};
TEST_P(StringToNumber, ReadsDecimalNumeralsOnly)
{
    const ConversionCase c = GetParam();
    scr_Number n = -1;
    EXPECT_EQ(scrObject_str2d(c.text, &n) != 0, c.converts) << c.text;
    if (c.converts) {
        EXPECT_EQ(n, c.value) << c.text;
    }
}
INSTANTIATE_TEST_SUITE_P(Script, StringToNumber,
                         ::testing::Values(ConversionCase{"10", true, 10.0f}, ConversionCase{" 0.1 \n", true, 0.1f},
                                           ConversionCase{"-2.5e1", true, -25.0f}, ConversionCase{".5", true, 0.5f},
                                           ConversionCase{"5.", true, 5.0f}, ConversionCase{"1e39", true, INFINITY},
                                           ConversionCase{"0x10", false, 0}, ConversionCase{"inf", false, 0},
                                           ConversionCase{"nan", false, 0}, ConversionCase{"1e", false, 0},
                                           ConversionCase{"", false, 0}, ConversionCase{"12a", false, 0}));

struct PrintCase {
    float value;
    const char *text;
};
class NumberToString : public ::testing::TestWithParam<PrintCase> {};
TEST_P(NumberToString, PrintsTheFloatWidenedWith14Digits)
{
    char buff[64];
    scrObject_num2str(GetParam().value, buff, sizeof buff);
    EXPECT_STREQ(buff, GetParam().text);
}
INSTANTIATE_TEST_SUITE_P(Script, NumberToString,
                         ::testing::Values(PrintCase{0.1f, "0.10000000149012"}, PrintCase{3.0f, "3"},
                                           PrintCase{3.14159265f, "3.1415927410126"}, PrintCase{-0.5f, "-0.5"},
                                           PrintCase{16777216.0f, "16777216"},
                                           PrintCase{1e20f, "1.0000000200409e+20"}));
