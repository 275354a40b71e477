// Script values, object headers, per-type object layouts and the reference-count store rule.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstring>
#include <string>

#include "script/script.h"

typedef uint32_t Instruction;

// Internal tags beyond the C interface's.
enum {
    SCR_TPROTO = 9,
    SCR_TUPVAL = 10,
    SCR_TDEADKEY = -1,  // a removed or cleared table key: matches nothing
};

// A value is 8 bytes: the tag in the upper 16 bits (signed), the payload in the lower 48
// (a float's 32 bits, a boolean 0/1, or a pointer; canonical x86-64 addresses fit in 48 bits).
struct TValue {
    uint64_t v;
};
static_assert(sizeof(TValue) == 8, "script values are 8 bytes");
typedef TValue *StkId;

constexpr int kTagShift = 48;
constexpr uint64_t kPayloadMask = (uint64_t(1) << kTagShift) - 1;
constexpr uint64_t MakeBits(int tag, uint64_t payload)
{
    return (uint64_t(uint16_t(tag)) << kTagShift) | (payload & kPayloadMask);
}
inline int TagOfBits(uint64_t bits) { return int(int16_t(bits >> kTagShift)); }
// Tags 4 (string) and up are collectable; the negative dead-key tag is not. The tag is the
// signed top of the value's bits, so one signed compare tells.
inline bool IsCollectableBits(uint64_t bits)
{
    return int64_t(bits) >= int64_t(uint64_t(SCR_TSTRING) << kTagShift);
}
// Whether the bits carry a given non-negative tag.
inline bool HasTag(uint64_t bits, int tag) { return (bits >> kTagShift) == uint64_t(tag); }

// Collected object header, the first fields of every collectable object.
struct ScriptObjectHeader {
    ScriptObjectHeader *next;   // next object on this object's list
    ScriptObjectHeader **prev;  // address of the pointer that points at this object
    uint8_t tt;
    uint8_t marked;
    uint16_t count;
};
typedef ScriptObjectHeader GCObject;

constexpr uint16_t kCountLimit = 0xFFFF;  // a count that reaches this stays (saturation)

// Mark bits.
enum : uint8_t {
    kMarkBit = 1,
    kNotFinalizedBit = 2,  // userdata: finaliser still to run
    kKeyWeakBit = 2,       // table, during a collection
    kValueWeakBit = 4,     // table, during a collection
    kFixedBit = 16,
};

struct TString : ScriptObjectHeader {
    uint8_t reserved;  // 1..21 for reserved words, else 0
    // Most strings never meet a table (pieces of text, numbers turned into text): the table
    // hash is worked out when the string is first placed in one as a key (scrString_tablehash),
    // not at creation; until then hash is 0.
    mutable uint8_t hashed;
    // Where the string table keeps it (string_table.h): in a bucket, among the young strings,
    // or released and waiting to leave its bucket.
    uint8_t place;
    mutable uint32_t hash;  // places the string in tables (scrString_tablehash)
    uint32_t len;
    // Places it in the string table: every byte counts, under the state's secret key
    // (scrString_keyedhash).
    uint32_t keyedhash;
};
inline char *getstr(TString *ts) { return reinterpret_cast<char *>(ts + 1); }
inline const char *getstr(const TString *ts) { return reinterpret_cast<const char *>(ts + 1); }

struct Table;

struct alignas(8) Udata : ScriptObjectHeader {
    Table *metatable;
    size_t len;
};
inline void *getudatamem(Udata *u) { return reinterpret_cast<char *>(u + 1); }
inline size_t scrObject_sizeuserdata(size_t l) { return sizeof(Udata) + l; }

struct LocVar {
    TString *varname;
    int startpc;  // first point where variable is active
    int endpc;    // first point where variable is dead
};

struct Proto : ScriptObjectHeader {
    TValue *k;
    Instruction *code;
    Instruction *exec;  // the code the virtual machine runs (translate.h); null until the first call
    Proto **p;
    int *lineinfo;
    LocVar *locvars;
    TString **upvalues;
    TString *source;
    int sizeupvalues;
    int sizek;
    int sizecode;
    int sizelineinfo;
    int sizep;
    int sizelocvars;
    int lineDefined;
    GCObject *gclist;
    uint8_t nups;
    uint8_t numparams;
    uint8_t is_vararg;
    uint8_t maxstacksize;
    uint8_t plaincall;  // 1 once translated, for a function without variable arguments
    // 1 once translated, for code that makes closures: only such a function's frames can have
    // open upvalues of their own, which its returns close.
    uint8_t makesclosures;
};

struct UpVal : ScriptObjectHeader {
    TValue *v;     // the stack slot while open, &value once closed
    TValue value;  // own value field (nil while open)
};

struct Closure : ScriptObjectHeader {
    uint8_t isC;
    uint8_t nupvalues;
    // 1 once a call found it a script function with all its upvalues, its code translated and
    // no variable arguments: a call step the loop can take inline (vm.cpp).
    uint8_t plain;
    // A script function's frame size and whether its code makes closures, set with its code
    // and constants below by its first call.
    uint8_t maxstacksize;
    uint8_t makesclosures;
    // 1 once a return found a counted value among a script function's registers: its returns
    // then clear them one by one rather than trying the wide clear first.
    uint8_t countedframe;
    GCObject *gclist;
};
struct CClosure : Closure {
    scr_CFunction f;
};
struct LClosure : Closure {
    // Its prototype's translated code and constants, kept here by its first call (with the
    // frame size above): a call or a return reads them from the closure, one read nearer than
    // the prototype's.
    const Instruction *exec;
    TValue *k;
    Proto *p;
    TValue g;  // globals table
};
inline TValue *cupvalues(CClosure *c) { return reinterpret_cast<TValue *>(c + 1); }
inline UpVal **lupvalues(LClosure *c) { return reinterpret_cast<UpVal **>(c + 1); }
inline size_t sizeCclosure(int n) { return sizeof(CClosure) + sizeof(TValue) * size_t(n); }
inline size_t sizeLclosure(int n) { return sizeof(LClosure) + sizeof(UpVal *) * size_t(n); }

struct Node {
    TValue i_key;
    TValue i_val;
    Node *next;
};

// Table flags above the absent events' bits (see Table::flags).
enum : uint16_t {
    kIndexCachedFlag = 1u << 8,  // indexvalue holds the value of the table's "__index"
    kIndexTableFlag = 1u << 9,   // set with kIndexCachedFlag when that value is a table
    // Set with kIndexCachedFlag when that value is the state's cached lookup function
    // (ScriptSetCachedIndex): the table's lookup cache may answer for it.
    kIndexLookupFlag = 1u << 10,
};

// What a table is to the cached lookups (ScriptWatchTable): a table a lookup read, or one
// whose lookup cache holds answers. A change of a value in it, or its end, voids every answer.
enum : uint8_t {
    kLookupSourceRole = 1,
};

struct LookupCache;

struct Table : ScriptObjectHeader {
    // Bits 0 to 7: 1<<e means event e is known to be absent. Above them, what a metatable
    // knows of its "__index" (kIndexCachedFlag, kIndexTableFlag). Every change of a value
    // in the table clears them all.
    uint16_t flags;
    uint8_t lsizenode;   // log2 of the node count
    uint8_t lookuprole;  // kLookupSourceRole, or 0 (most tables)
    Table *metatable;    // never null: the default metatable when none is set
    TValue *array;
    Node *node;
    Node *lastfree;
    GCObject *gclist;
    int sizearray;
    uint32_t nodemask;  // node count - 1, kept with lsizenode for the lookups
    // As a metatable, while kIndexCachedFlag is set: the bits of its "__index" value, a
    // copy of the value the table holds (which keeps the object alive).
    TValue indexvalue;
    // As a metatable whose "__index" is the cached lookup function: what that function found,
    // by key (lookup_cache.h); null until the first answer is kept. Nothing a script can
    // reach leads here.
    LookupCache *lookupcache;
};

// ---- Value access ----
inline int ttype(const TValue *o) { return TagOfBits(o->v); }
inline bool ttisnil(const TValue *o) { return o->v == 0; }
inline bool ttisnumber(const TValue *o) { return HasTag(o->v, SCR_TNUMBER); }
inline bool ttisstring(const TValue *o) { return HasTag(o->v, SCR_TSTRING); }
inline bool ttistable(const TValue *o) { return HasTag(o->v, SCR_TTABLE); }
inline bool ttisfunction(const TValue *o) { return HasTag(o->v, SCR_TFUNCTION); }
inline bool ttisboolean(const TValue *o) { return HasTag(o->v, SCR_TBOOLEAN); }
inline bool ttisuserdata(const TValue *o) { return HasTag(o->v, SCR_TUSERDATA); }
inline bool ttisthread(const TValue *o) { return HasTag(o->v, SCR_TTHREAD); }
inline bool ttislightuserdata(const TValue *o) { return HasTag(o->v, SCR_TLIGHTUSERDATA); }
inline bool iscollectable(const TValue *o) { return IsCollectableBits(o->v); }

inline GCObject *gcvalue(const TValue *o) { return reinterpret_cast<GCObject *>(o->v & kPayloadMask); }
inline scr_Number nvalue(const TValue *o)
{
    const uint32_t bits = uint32_t(o->v);
    scr_Number n;
    std::memcpy(&n, &bits, sizeof n);
    return n;
}
inline int bvalue(const TValue *o) { return int(uint32_t(o->v)); }
inline void *pvalue(const TValue *o)
{
    return reinterpret_cast<void *>(int64_t(o->v << (64 - kTagShift)) >> (64 - kTagShift));
}
inline TString *tsvalue(const TValue *o) { return static_cast<TString *>(gcvalue(o)); }
inline Table *hvalue(const TValue *o) { return static_cast<Table *>(gcvalue(o)); }
inline Closure *clvalue(const TValue *o) { return static_cast<Closure *>(gcvalue(o)); }
inline Udata *uvalue(const TValue *o) { return static_cast<Udata *>(gcvalue(o)); }
inline scr_State *thvalue(const TValue *o);
inline bool l_isfalse(const TValue *o) { return ttisnil(o) || (ttisboolean(o) && bvalue(o) == 0); }
inline const char *svalue(const TValue *o) { return getstr(tsvalue(o)); }

inline uint64_t NumberBits(scr_Number n)
{
    uint32_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    return MakeBits(SCR_TNUMBER, bits);
}
inline uint64_t ObjectBits(const GCObject *o) { return MakeBits(o->tt, reinterpret_cast<uintptr_t>(o)); }
// The bits of a string value, without reading the string's type.
inline uint64_t StringBits(const TString *ts) { return MakeBits(SCR_TSTRING, reinterpret_cast<uintptr_t>(ts)); }
inline uint64_t PointerBits(const void *p) { return MakeBits(SCR_TLIGHTUSERDATA, reinterpret_cast<uintptr_t>(p)); }
inline uint64_t BooleanBits(int b) { return MakeBits(SCR_TBOOLEAN, b != 0 ? 1 : 0); }

// ---- The store rule ----
// Raise the new object's count first, write, then lower the old one (releasing at zero),
// so storing a value over itself never releases it.
void ScriptReleaseObject(scr_State *L, GCObject *o);

inline void scrCount_incref(GCObject *o)
{
    if (o->count < kCountLimit)
        ++o->count;
}
inline void scrCount_decref(scr_State *L, GCObject *o)
{
    assert(o->count > 0);  // only a counted place drops a reference, so it holds one
    if (o->count < kCountLimit && --o->count == 0)
        ScriptReleaseObject(L, o);
}
// Tags 0 to 3 leave bits 50 and up clear, so one test of two values' bits or-ed together
// tells that neither is collectable (the dead-key tag takes the precise path).
inline bool BothPlainBits(uint64_t a, uint64_t b) { return ((a | b) >> (kTagShift + 2)) == 0; }

inline void StoreBits(scr_State *L, TValue *dst, uint64_t bits)
{
    const uint64_t old = dst->v;
    if (BothPlainBits(old, bits)) [[likely]] {
        dst->v = bits;
        return;
    }
    if (IsCollectableBits(bits))
        scrCount_incref(reinterpret_cast<GCObject *>(bits & kPayloadMask));
    dst->v = bits;
    if (IsCollectableBits(old))
        scrCount_decref(L, reinterpret_cast<GCObject *>(old & kPayloadMask));
}
inline void setobj(scr_State *L, TValue *dst, const TValue *src) { StoreBits(L, dst, src->v); }
// Lowers the count of what a place held before a plain value was written over it: one shift
// tells most old values apart (see BothPlainBits), the precise test the rest.
inline void ReleaseOldBits(scr_State *L, uint64_t old)
{
    if ((old >> (kTagShift + 2)) != 0 && IsCollectableBits(old)) [[unlikely]]
        scrCount_decref(L, reinterpret_cast<GCObject *>(old & kPayloadMask));
}
inline void setnilvalue(scr_State *L, TValue *o)
{
    const uint64_t old = o->v;
    o->v = 0;
    ReleaseOldBits(L, old);
}
inline void setnvalue(scr_State *L, TValue *o, scr_Number n)
{
    const uint64_t old = o->v;
    o->v = NumberBits(n);
    ReleaseOldBits(L, old);
}
inline void setbvalue(scr_State *L, TValue *o, int b) { StoreBits(L, o, BooleanBits(b)); }
inline void setpvalue(scr_State *L, TValue *o, void *p) { StoreBits(L, o, PointerBits(p)); }
inline void setgcvalue(scr_State *L, TValue *o, const GCObject *x) { StoreBits(L, o, ObjectBits(x)); }

// Raw writes for places whose old value needs no release and whose count is moved, not
// copied (fresh slots, moves between places, the collector).
inline void setrawbits(TValue *o, uint64_t bits) { o->v = bits; }
inline void setnilraw(TValue *o) { o->v = 0; }

// ---- Conversions and helpers shared by the interpreter ----
extern const TValue scrObject_nilobject;
extern const char *const scrObject_typenames[];

int scrObject_rawequalObj(const TValue *t1, const TValue *t2);
int scrObject_str2d(const char *s, scr_Number *result);
int scrObject_num2str(scr_Number n, char *buffer, size_t size);  // "%.14g" of the float as double
void scrObject_chunkid(char *out, const char *source, int bufflen);
int scrObject_log2(unsigned int x);
int scrObject_int2fb(unsigned int x);
inline int scrObject_fb2int(int x) { return (x & 7) << (x >> 3); }
std::string scrObject_vformat(const char *fmt, va_list argp);
// Formats fmt with the interpreter's subset ("%s %c %d %f %%") into a new string pushed on
// the stack; returns its characters.
const char *scrObject_pushvfstring(scr_State *L, const char *fmt, va_list argp);
const char *scrObject_pushfstring(scr_State *L, const char *fmt, ...);
// A new userdata of s bytes with the default metatable, on the userdata list.
Udata *scrObject_newuserdata(scr_State *L, size_t s);
