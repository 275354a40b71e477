// The C interface: a stack of values per thread addressed by index. Every store counts
// references and popped slots are cleared at once; no function starts a collection.
#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "script/allocation.h"
#include "script/call.h"
#include "script/call_pointers.h"
#include "script/collector.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/lookup_cache.h"
#include "script/metamethods.h"
#include "script/opcodes.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/vm.h"

namespace {

// Runs f directly inside a protected context, or protected as a host entry point. An
// error with no recovery point leaves its object at old_top and ends the operation.
template <class F>
bool Guarded(scr_State *L, const F &f, StkId old_top)
{
    // An error raised by f in here leaves through the recovery point already set, so the caller's
    // later lines run only when f finished. The false result can therefore only come from the host
    // path below.
    if (L->errorJmp != nullptr) {
        f();
        return true;
    }
    struct Box {
        const F *f;
        bool done;
    } box = {&f, false};
    scrCall_guard(
        L,
        [](scr_State *, void *ud) {
            Box *b = static_cast<Box *>(ud);
            (*b->f)();
            // Set only after f has returned, so an operation cut short by an error leaves it false
            // and Guarded reports that.
            b->done = true;
        },
        &box, savestack(L, old_top));
    return box.done;
}
template <class F>
bool Guarded(scr_State *L, const F &f)
{
    // The top is read before f runs, so an error object lands above all the values the caller had.
    // Functions that consume their operands pass a lower old_top instead, so that the object
    // replaces them.
    return Guarded(L, f, L->top);
}

// A push into the top slot; the last slot stays free for an error message.
bool ApiRoom(scr_State *L)
{
    // With a stacksize of 10 a push is allowed while the top is at slot 8 or lower. The push into
    // slot 8 moves the top to 9, and slot 9 stays free.
    if (L->top < L->stack + L->stacksize - 1)
        return true;
    Guarded(L, [L] { scrCall_stackoverflow(L); });
    return false;
}
void ApiPush(scr_State *L, uint64_t bits)
{
    if (!ApiRoom(L))
        return;
    StoreBits(L, L->top, bits);
    L->top++;
}

TValue *SpecialAdr(scr_State *L, int idx);

// Every call of the interface starts here: the common indices (arguments, then values counted
// from the top) take a few instructions inline; the pseudo-indices go to SpecialAdr.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline TValue *
Index2Adr(scr_State *L, int idx)
{
    // Index 1 is the slot at the base. With three values in the frame, 1 to 3 give an address and
    // 4 gives null.
    if (idx > 0) [[likely]] {
        TValue *o = L->base + (idx - 1);
        return (o >= L->top) ? nullptr : o;
    }
    // Negative indices count from the top: with three values -1 is the last, -3 is the one at the
    // base and -4 gives null. Zero names no slot and gives null too.
    if (idx > SCR_REGISTRYINDEX) {
        TValue *o = L->top + idx;
        return (idx == 0 || o < L->base) ? nullptr : o;
    }
    return SpecialAdr(L, idx);
}

TValue *SpecialAdr(scr_State *L, int idx)
{
    switch (idx) {
    case SCR_REGISTRYINDEX:
        return registry(L);
    case SCR_GLOBALSINDEX:
        return gt(L);
    default: {
        // What remains are the upvalues of the running function, which sits in the slot just below
        // the base. Without a C function there, the index names nothing.
        if (L->base - 1 < L->stack || !ttisfunction(L->base - 1))
            return nullptr;
        Closure *func = clvalue(L->base - 1);
        if (!func->isC)
            return nullptr;
        // Upvalues are numbered downwards from the globals index: SCR_GLOBALSINDEX - 1 gives n =
        // 1, which is element 0 of the closure's array.
        const int n = SCR_GLOBALSINDEX - idx;
        return (n <= func->nupvalues) ? &cupvalues(static_cast<CClosure *>(func))[n - 1] : nullptr;
    }
    }
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const TValue *
Value(scr_State *L, int idx)
{
    // A missing value reads as nil, so callers need no null test. Functions that must tell
    // "absent" from "nil", or that write to the slot, use Index2Adr instead.
    const TValue *o = Index2Adr(L, idx);
    return o != nullptr ? o : &scrObject_nilobject;
}

}  // namespace

// ---- Stack ----

int scr_gettop(scr_State *L) { return int(L->top - L->base); }

void scr_settop(scr_State *L, int idx)
{
    // An index of zero or more is the wanted number of values. From two values, 4 adds two nils
    // and then drops nothing, while 1 adds nothing and drops one. A count past the stack's end is
    // cut to it.
    if (idx >= 0) {
        StkId newtop = L->base + idx;
        if (newtop > L->stack + L->stacksize)
            newtop = L->stack + L->stacksize;
        while (L->top < newtop) {
            setnilvalue(L, L->top);
            L->top++;
        }
        scrCall_droptop(L, newtop);
    } else {
        // A negative index names the value that becomes the last one: -1 changes nothing and -2
        // drops one value. Going below the base empties the frame.
        StkId newtop = L->top + idx + 1;
        if (newtop < L->base)
            newtop = L->base;
        scrCall_droptop(L, newtop);
    }
}

void scr_pushvalue(scr_State *L, int idx) { ApiPush(L, Value(L, idx)->v); }

void scr_remove(scr_State *L, int idx)
{
    StkId p = Index2Adr(L, idx);
    if (p == nullptr || p < L->base)
        return;
    // The values above move down one by one, which leaves the last one in two slots. Clearing the
    // old top slot gives back the extra reference. Removing 2 from a, b, c, d leaves a, c, d.
    while (++p < L->top)
        setobj(L, p - 1, p);
    L->top--;
    setnilvalue(L, L->top);
}

void scr_insert(scr_State *L, int idx)
{
    StkId p = Index2Adr(L, idx);
    if (p == nullptr || p < L->base)
        return;
    // The first shift overwrites the top slot, so its value is kept in a local, which counts no
    // reference itself. Inserting at 2 turns a, b, c, d into a, d, b, c.
    const TValue top = *(L->top - 1);
    if (iscollectable(&top))
        scrCount_incref(gcvalue(&top));  // held while the others shift
    for (StkId q = L->top - 1; q > p; q--)
        setobj(L, q, q - 1);
    setobj(L, p, &top);
    if (iscollectable(&top))
        scrCount_decref(L, gcvalue(&top));
}

void scr_replace(scr_State *L, int idx)
{
    // The pseudo-indices are accepted here, so this can also overwrite the registry, the globals
    // or an upvalue of the running C function. The top value is popped even when the index names
    // nothing.
    TValue *o = Index2Adr(L, idx);
    if (o != nullptr)
        setobj(L, o, L->top - 1);
    L->top--;
    setnilvalue(L, L->top);
}

int scr_checkstack(scr_State *L, int size)
{
    if (size < 0 || (L->top - L->base) + size > 2048)
        return 0;
    bool ok = true;
    if (L->stack_last - L->top <= size) {
        // The stack never grows: the overflow handler learns of it and the answer is no.
        if (ScriptStackOverflowHandler != nullptr)
            ScriptStackOverflowHandler("SCRIPT stack overflow");
        ok = false;
    } else if (L->ci->top < L->top + size) {
        // The room exists, so the frame's own limit is raised to cover the promised slots. It is
        // never lowered here.
        L->ci->top = L->top + size;
    }
    return ok ? 1 : 0;
}

void scr_xmove(scr_State *from, scr_State *to, int n)
{
    if (from == to || n <= 0)
        return;
    // The receiver keeps its last slot free, as ApiRoom does. When it has room for 3 of 5 values,
    // the topmost three move in their order and the lower two stay on the giving thread.
    if (to->stack + to->stacksize - 1 - to->top < n)
        n = int(to->stack + to->stacksize - 1 - to->top);
    StkId src = from->top - n;
    for (int i = 0; i < n; i++) {
        StoreBits(to, to->top, src[i].v);
        to->top++;
    }
    scrCall_droptop(from, src);
}

// ---- Queries and conversions ----

int scr_type(scr_State *L, int idx)
{
    // The raw address is used here so that an index without a value gives SCR_TNONE, whereas a
    // stored nil gives its own type.
    const TValue *o = Index2Adr(L, idx);
    return o == nullptr ? SCR_TNONE : ttype(o);
}

const char *scr_typename(scr_State *, int t)
{
    return (t == SCR_TNONE || t < 0 || t > SCR_TTHREAD) ? "no value" : scrObject_typenames[t];
}

int scr_iscfunction(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    return ttisfunction(o) && clvalue(o)->isC;
}

int scr_isnumber(scr_State *L, int idx)
{
    // The converted number goes into a local, so asking leaves the stack value as it is. Any value
    // that scrVM_tonumber can convert counts, not only those of number type.
    TValue n;
    return scrVM_tonumber(L, Value(L, idx), &n) != nullptr;
}

int scr_isstring(scr_State *L, int idx)
{
    const int t = scr_type(L, idx);
    return t == SCR_TSTRING || t == SCR_TNUMBER;
}

int scr_isuserdata(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    return ttisuserdata(o) || ttislightuserdata(o);
}

int scr_rawequal(scr_State *L, int index1, int index2)
{
    const TValue *o1 = Index2Adr(L, index1);
    const TValue *o2 = Index2Adr(L, index2);
    // An index without a value equals nothing, not even another such index.
    if (o1 == nullptr || o2 == nullptr)
        return 0;
    return scrObject_rawequalObj(o1, o2);
}

int scr_equal(scr_State *L, int index1, int index2)
{
    const TValue *o1 = Index2Adr(L, index1);
    const TValue *o2 = Index2Adr(L, index2);
    if (o1 == nullptr || o2 == nullptr)
        return 0;
    // The comparison may raise an error. Outside a protected context Guarded then returns here,
    // and the answer stays 0.
    int i = 0;
    Guarded(L, [&] { i = scrVM_equalobj(L, o1, o2); });
    return i;
}

int scr_lessthan(scr_State *L, int index1, int index2)
{
    const TValue *o1 = Index2Adr(L, index1);
    const TValue *o2 = Index2Adr(L, index2);
    if (o1 == nullptr || o2 == nullptr)
        return 0;
    int i = 0;
    Guarded(L, [&] { i = scrVM_lessthan(L, o1, o2); });
    return i;
}

scr_Number scr_tonumber(scr_State *L, int idx)
{
    const TValue *v = Value(L, idx);
    if (ttisnumber(v))  // most calls: no conversion
        return nvalue(v);
    TValue n;
    const TValue *o = scrVM_tonumber(L, v, &n);
    // A value that does not convert gives 0, the same as a real zero; scr_isnumber tells the two
    // apart.
    return o != nullptr ? nvalue(o) : 0;
}

int scr_toboolean(scr_State *L, int idx) { return !l_isfalse(Value(L, idx)); }

const char *scr_tostring(scr_State *L, int idx)
{
    StkId o = Index2Adr(L, idx);
    if (o == nullptr)
        return nullptr;
    if (ttisstring(o))
        return svalue(o);
    if (!ttisnumber(o))
        return nullptr;
    // A number is converted in its own slot, so the stack value becomes a string for good. Doing
    // this to the key of a running scr_next walk changes the key the next step looks up. The flag
    // stays false when the conversion is cut short, and the result is then null.
    bool ok = false;
    Guarded(L, [&] { ok = scrVM_tostring(L, o) != 0; });
    return ok && ttisstring(o) ? svalue(o) : nullptr;
}

size_t scr_strlen(scr_State *L, int idx)
{
    StkId o = Index2Adr(L, idx);
    if (o == nullptr)
        return 0;
    if (ttisstring(o))
        return tsvalue(o)->len;
    // scr_tostring has turned the slot itself into a string, so the same address can now be read
    // as one. Asking the length of a number thus changes its type.
    if (ttisnumber(o) && scr_tostring(L, idx) != nullptr)
        return tsvalue(o)->len;
    return 0;
}

scr_CFunction scr_tocfunction(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    return (!ttisfunction(o) || !clvalue(o)->isC) ? nullptr : static_cast<CClosure *>(clvalue(o))->f;
}

void *scr_touserdata(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    if (ttisuserdata(o))
        return getudatamem(uvalue(o));
    if (ttislightuserdata(o))
        return pvalue(o);
    return nullptr;
}

scr_State *scr_tothread(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    return ttisthread(o) ? thvalue(o) : nullptr;
}

const void *scr_topointer(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    switch (ttype(o)) {
    case SCR_TTABLE:
    case SCR_TFUNCTION:
    case SCR_TTHREAD:
        return gcvalue(o);
    case SCR_TUSERDATA:
    case SCR_TLIGHTUSERDATA:
        return scr_touserdata(L, idx);
    default:
        return nullptr;
    }
}

// ---- Pushes ----

void scr_pushnil(scr_State *L) { ApiPush(L, 0); }
void scr_pushnumber(scr_State *L, scr_Number n) { ApiPush(L, NumberBits(n)); }
void scr_pushboolean(scr_State *L, int b) { ApiPush(L, BooleanBits(b)); }
void scr_pushlightuserdata(scr_State *L, void *p) { ApiPush(L, PointerBits(p)); }

void scr_pushlstring(scr_State *L, const char *s, size_t len)
{
    // Room is checked before the string is made, so that a new object always finds the slot that
    // will hold its reference. The other functions that create and push an object do the same.
    if (!ApiRoom(L))
        return;
    Guarded(L, [&] { ApiPush(L, ObjectBits(scrString_newlstr(L, s, len))); });
}

void scr_pushstring(scr_State *L, const char *s)
{
    if (s == nullptr)
        scr_pushnil(L);
    else
        scr_pushlstring(L, s, std::strlen(s));
}

const char *scr_pushvfstring(scr_State *L, const char *fmt, va_list argp)
{
    if (!ApiRoom(L))
        return nullptr;
    const char *ret = nullptr;
    // The formatter reads from a copy, so the caller's argument list is not advanced and remains
    // the caller's to end.
    va_list copy;
    va_copy(copy, argp);
    Guarded(L, [&] { ret = scrObject_pushvfstring(L, fmt, copy); });
    va_end(copy);
    return ret;
}

const char *scr_pushfstring(scr_State *L, const char *fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    const char *ret = scr_pushvfstring(L, fmt, argp);
    va_end(argp);
    return ret;
}

void scr_pushcclosure(scr_State *L, scr_CFunction fn, int n)
{
    // An upvalue count that is out of range or above the number of values in the frame makes the
    // call do nothing: no value is popped and no closure is pushed.
    if (n < 0 || n > 255 || n > L->top - L->base)
        return;
    Guarded(L, [&] {
        CClosure *cl = scrFunc_newCclosure(L, n);
        cl->f = fn;
        // The closure takes its own references before the stack gives up its values; in the other
        // order an object held only by the stack could be freed in between. The lowest of the n
        // values becomes upvalue 1.
        StkId first = L->top - n;
        for (int i = 0; i < n; i++)
            setobj(L, &cupvalues(cl)[i], first + i);
        scrCall_droptop(L, first);
        ApiPush(L, ObjectBits(cl));
    });
}

int scr_pushupvalues(scr_State *L)
{
    if (L->base - 1 < L->stack || !ttisfunction(L->base - 1) || !clvalue(L->base - 1)->isC)
        return 0;
    CClosure *func = static_cast<CClosure *>(clvalue(L->base - 1));
    const int n = func->nupvalues;
    // Beyond the upvalues themselves, SCR_MINSTACK slots must stay free, so the function can go on
    // pushing afterwards. This lets the loop below store without checking each slot.
    if (L->stack_last - L->top <= n + SCR_MINSTACK) {
        Guarded(L, [L] { scrCall_stackoverflow(L); });
        return 0;
    }
    for (int i = 0; i < n; i++) {
        StoreBits(L, L->top, cupvalues(func)[i].v);
        L->top++;
    }
    return n;
}

// ---- Tables, metatables, environments ----

void scr_gettable(scr_State *L, int idx)
{
    const TValue *t = Value(L, idx);
    // The key's slot is also the destination, so the value replaces the key and the height of the
    // stack does not change.
    Guarded(L, [&] { scrVM_gettable(L, t, L->top - 1, L->top - 1); });
}

void scr_rawget(scr_State *L, int idx)
{
    const TValue *t = Value(L, idx);
    // Without a table the key is left on the stack unchanged, so the height is the same either
    // way.
    if (!ttistable(t))
        return;
    setobj(L, L->top - 1, scrTable_get(L, hvalue(t), L->top - 1));
}

void *scr_rawgetpointer(scr_State *L, int idx, int keyidx, int *type)
{
    const TValue *t = Value(L, idx);
    if (!ttistable(t)) {
        *type = SCR_TNIL;
        return nullptr;
    }
    // The key is most often an upvalue of the running C function (the binder's field names):
    // read in place, with the checks SpecialAdr makes.
    const TValue *key = nullptr;
    const TValue *const func = L->base - 1;
    if (keyidx < SCR_GLOBALSINDEX && func >= L->stack && ttisfunction(func) && clvalue(func)->isC) {
        const int n = SCR_GLOBALSINDEX - keyidx;
        if (n <= clvalue(func)->nupvalues)
            key = &cupvalues(static_cast<CClosure *>(clvalue(func)))[n - 1];
    }
    if (key == nullptr)
        key = Value(L, keyidx);
    // The type is reported separately because a null result is ambiguous: it can be a light
    // userdata holding null, or a value that is no userdata at all.
    const TValue *v = ttisstring(key) ? scrTable_getstrbits(L, hvalue(t), key->v) : scrTable_get(L, hvalue(t), key);
    *type = ttype(v);
    if (ttisuserdata(v))
        return getudatamem(uvalue(v));
    if (ttislightuserdata(v))
        return pvalue(v);
    return nullptr;
}

namespace {

// The value of a string key (given as value bits) in a table, raw; 0 (nil) when absent.
uint64_t CallFieldBits(scr_State *L, const Table *t, uint64_t kb)
{
    return scrTable_getstrbits(L, t, kb)->v;
}

// The two fields' values of a bound call as scr_rawgetcallpointers reads them, past the checks
// of the slots and keys.
scr_CallPointers CallPointersFrom(uint64_t a, uint64_t b)
{
    // The method must be a full userdata and the object pointer a light one. Anything else, the 0
    // of an absent field included, gives two nulls, so a caller never gets half a pair.
    if (!HasTag(a, SCR_TUSERDATA) || !HasTag(b, SCR_TLIGHTUSERDATA))
        return {nullptr, nullptr};
    const TValue found = {b};
    return {getudatamem(reinterpret_cast<Udata *>(a & kPayloadMask)), pvalue(&found)};
}

// The value of a string key (given as value bits) when it is in one of the first two nodes
// of the table's node part, else null.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline const TValue *CallFieldInFirstNodes(const Table *t, uint64_t kb)
{
    // Equal value bits mean the same tag and the same string object, so no characters or hash are
    // read. A node mask of zero means there is only one node, and the second must not be touched.
    // Null here says only that the key was not in these nodes.
    const Node *const n = t->node;
    if (n[0].i_key.v == kb)
        return &n[0].i_val;
    if (t->nodemask != 0 && n[1].i_key.v == kb)
        return &n[1].i_val;
    return nullptr;
}

// The fields read through the tables' hash, when either is not in its table's first node.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
scr_CallPointers CallPointersByHash(scr_State *L, const Table *methodTable, uint64_t methodKey,
                                    const Table *objectTable, uint64_t objectKey)
{
    const uint64_t a = CallFieldBits(L, methodTable, methodKey);
    return CallPointersFrom(a, CallFieldBits(L, objectTable, objectKey));
}

}  // namespace

// The tables of a bound call (method tables, object tables) hold one field, in a node part
// of one or two: those nodes are compared before a key's string is read for its hash,
// and the common case calls nothing (so it saves no registers).
scr_CallPointers scr_rawgetcallpointers(scr_State *L)
{
    const TValue *const base = L->base;
    // Both tables have to be there as arguments, the method table first and the object table
    // second. Every failed check returns two nulls without raising an error.
    if (L->top - base < 2)
        return {nullptr, nullptr};
    // The slot below the base holds the running function; the checks keep a caller that is
    // no C closure with two upvalues (a hook, a host call at the bottom) on the slow way.
    const uint64_t funcBits = base[-1].v;
    const uint64_t methodTable = base[0].v;
    const uint64_t objectTable = base[1].v;
    if (!HasTag(funcBits, SCR_TFUNCTION) || !HasTag(methodTable, SCR_TTABLE) || !HasTag(objectTable, SCR_TTABLE))
        return {nullptr, nullptr};
    const Closure *const func = reinterpret_cast<const Closure *>(funcBits & kPayloadMask);
    if (!func->isC || func->nupvalues < 2)
        return {nullptr, nullptr};
    // The upvalues are taken to lie directly behind the CClosure header. A change to that layout
    // has to be followed here, as this line does not go through cupvalues.
    const TValue *const keys = reinterpret_cast<const TValue *>(static_cast<const CClosure *>(func) + 1);
    const uint64_t methodKey = keys[0].v;
    const uint64_t objectKey = keys[1].v;
    if (!HasTag(methodKey, SCR_TSTRING) || !HasTag(objectKey, SCR_TSTRING))
        return {nullptr, nullptr};
    const Table *const mt = reinterpret_cast<const Table *>(methodTable & kPayloadMask);
    const Table *const ot = reinterpret_cast<const Table *>(objectTable & kPayloadMask);
    const TValue *const a = CallFieldInFirstNodes(mt, methodKey);
    const TValue *const b = CallFieldInFirstNodes(ot, objectKey);
    // One miss sends both keys through the hash lookup, which also settles whether the field is
    // absent.
    if (!a || !b) [[unlikely]]
        return CallPointersByHash(L, mt, methodKey, ot, objectKey);
    return CallPointersFrom(a->v, b->v);
}

void scr_rawgeti(scr_State *L, int idx, int n)
{
    const TValue *o = Value(L, idx);
    // A value that is no table still gets a nil pushed, so the caller can pop one value in either
    // case.
    if (!ttistable(o)) {
        ApiPush(L, 0);
        return;
    }
    ApiPush(L, scrTable_getnum(L, hvalue(o), n)->v);
}

void scr_newtable(scr_State *L)
{
    if (!ApiRoom(L))
        return;
    Guarded(L, [&] { ApiPush(L, ObjectBits(scrTable_new(L, 0, 0))); });
}

void *scr_newuserdata(scr_State *L, size_t size)
{
    if (!ApiRoom(L))
        return nullptr;
    Udata *u = nullptr;
    Guarded(L, [&] {
        u = scrObject_newuserdata(L, size);
        ApiPush(L, ObjectBits(u));
    });
    // When creation failed on the host path nothing was assigned, and the caller gets null with no
    // userdata pushed.
    return u != nullptr ? getudatamem(u) : nullptr;
}

scr_State *scr_newthread(scr_State *L)
{
    if (!ApiRoom(L))
        return nullptr;
    scr_State *L1 = nullptr;
    Guarded(L, [&] {
        L1 = scrState_newthread(L);
        ApiPush(L, ObjectBits(L1));
    });
    return L1;
}

int scr_getmetatable(scr_State *L, int objindex)
{
    const TValue *obj = Value(L, objindex);
    Table *mt = nullptr;
    if (ttistable(obj))
        mt = hvalue(obj)->metatable;
    else if (ttisuserdata(obj))
        mt = uvalue(obj)->metatable;
    // The default metatable stands for "none set" and is hidden from the caller. Nothing is pushed
    // when the result is 0, so the caller must pop only after a 1.
    if (mt == nullptr || mt == defaultmeta(L))
        return 0;
    ApiPush(L, ObjectBits(mt));
    return 1;
}

void scr_getfenv(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    if (ttisfunction(o) && !clvalue(o)->isC)
        ApiPush(L, static_cast<LClosure *>(clvalue(o))->g.v);
    else
        ApiPush(L, gt(L)->v);
}

void scr_settable(scr_State *L, int idx)
{
    const TValue *t = Value(L, idx);
    StkId const start = L->top - 2;
    Guarded(
        L, [&] { scrVM_settable(L, t, L->top - 2, L->top - 1); }, start);
    // A finished store leaves the top at start + 2, and key and value are dropped together. After
    // an error on the host path the error object lies at start, where the key was, and the lower
    // top keeps it from being dropped.
    if (L->top >= start + 2)
        scrCall_droptop(L, start);
}

void scr_rawset(scr_State *L, int idx)
{
    const TValue *t = Value(L, idx);
    StkId const start = L->top - 2;
    if (ttistable(t))
        Guarded(
            L,
            [&] {
                // This store bypasses scrVM_settable, so the change is reported here, once the new
                // value is in place. Key and value are popped below even when the target is no
                // table.
                Table *const h = hvalue(t);
                setobj(L, scrTable_set(L, h, L->top - 2), L->top - 1);
                scrTable_changed(L, h);
            },
            start);
    if (L->top >= start + 2)
        scrCall_droptop(L, start);
}

void scr_rawseti(scr_State *L, int idx, int n)
{
    const TValue *o = Value(L, idx);
    StkId const start = L->top - 1;
    if (ttistable(o))
        Guarded(
            L,
            [&] {
                Table *const h = hvalue(o);
                setobj(L, scrTable_setnum(L, h, n), L->top - 1);
                scrTable_changed(L, h);
            },
            start);
    if (L->top >= start + 1)
        scrCall_droptop(L, start);
}

int scr_setmetatable(scr_State *L, int objindex)
{
    TValue *obj = Index2Adr(L, objindex);
    const TValue *mt = L->top - 1;
    int res = 0;
    if (obj != nullptr && (ttisnil(mt) || ttistable(mt))) {
        // Nil restores the default metatable rather than a null pointer, which is why
        // scr_getmetatable compares against that table.
        Table *newmt = ttisnil(mt) ? defaultmeta(L) : hvalue(mt);
        Table **slot = nullptr;
        if (ttistable(obj))
            slot = &hvalue(obj)->metatable;
        else if (ttisuserdata(obj))
            slot = &uvalue(obj)->metatable;
        if (slot != nullptr) {
            // The new table is counted before the old one is released: setting the same table
            // again could otherwise free it on the way. The slot already points at the new table
            // when the old one goes.
            Table *old = *slot;
            scrCount_incref(newmt);
            *slot = newmt;
            // Lookups read tables raw, but a lookup function may look at metatables too.
            if (ttistable(obj))
                scrTable_changed(L, hvalue(obj));
            if (old != nullptr)
                scrCount_decref(L, old);
            res = 1;
        }
    }
    L->top--;
    setnilvalue(L, L->top);
    return res;
}

int scr_setfenv(scr_State *L, int idx)
{
    const TValue *o = Value(L, idx);
    int res = 0;
    // Only script functions carry an environment of their own. For anything else the result is 0,
    // but the table is popped all the same.
    if (ttistable(L->top - 1) && ttisfunction(o) && !clvalue(o)->isC) {
        setobj(L, &static_cast<LClosure *>(clvalue(o))->g, L->top - 1);
        res = 1;
    }
    L->top--;
    setnilvalue(L, L->top);
    return res;
}

int scr_next(scr_State *L, int idx)
{
    const TValue *t = Value(L, idx);
    // One free slot is needed because a step turns the single key into a key and a value.
    if (!ttistable(t) || !ApiRoom(L))
        return 0;
    int more = 0;
    StkId const key = L->top - 1;
    const bool done = Guarded(
        L, [&] { more = scrTable_next(L, hvalue(t), key); }, key);
    if (!done)
        return 0;
    // The next key has replaced the old one and its value lies in the slot above, which raising
    // the top brings into the frame. At the end of the table the old key is popped, so a finished
    // walk leaves nothing behind.
    if (more) {
        L->top++;
    } else {
        L->top--;
        setnilvalue(L, L->top);
    }
    return more;
}

// ---- Calls ----

namespace {
// The arguments of a call, packed so that FCall can receive them through the one pointer
// scrCall_pcall passes on. The results are counted from func, the slot of the called function.
struct CallS {
    StkId func;
    int nresults;
};
void FCall(scr_State *L, void *ud)
{
    CallS *c = static_cast<CallS *>(ud);
    scrCall_call(L, c->func, c->nresults);
}
struct CCallS {
    scr_CFunction func;
    void *ud;
};
// The closure is made in here rather than in scr_cpcall, so that running out of memory while
// making it is caught by the same protected call. The C function receives ud as its single
// argument, and its results are discarded.
void FCCall(scr_State *L, void *ud)
{
    CCallS *c = static_cast<CCallS *>(ud);
    CClosure *cl = scrFunc_newCclosure(L, 0);
    cl->f = c->func;
    scrCall_pushobject(L, ObjectBits(cl));
    scrCall_pushobject(L, PointerBits(c->ud));
    scrCall_call(L, L->top - 2, 0);
}
}  // namespace

void scr_call(scr_State *L, int nargs, int nresults)
{
    // The function lies below its arguments: with two arguments it is at top - 3. An error on the
    // host path leaves its object there, in place of the function and the arguments.
    CallS c = {L->top - (nargs + 1), nresults};
    Guarded(
        L, [&] { FCall(L, &c); }, c.func);
}

int scr_pcall(scr_State *L, int nargs, int nresults, int errfunc)
{
    ptrdiff_t func = 0;
    // Zero means no handler. Otherwise the handler's slot is passed as an offset into the stack,
    // and an index without a value returns SCR_ERRERR before anything is called or popped.
    if (errfunc != 0) {
        TValue *o = Index2Adr(L, errfunc);
        if (o == nullptr || o < L->stack)
            return SCR_ERRERR;
        func = savestack(L, o);
    }
    CallS c = {L->top - (nargs + 1), nresults};
    return scrCall_pcall(L, FCall, &c, savestack(L, c.func), func);
}

int scr_cpcall(scr_State *L, scr_CFunction func, void *ud)
{
    CCallS c = {func, ud};
    return scrCall_pcall(L, FCCall, &c, savestack(L, L->top), 0);
}

int scr_error(scr_State *L)
{
    Guarded(
        L, [&] { scrDebug_errormsg(L); }, L->top - 1);
    return 0;
}

void scr_concat(scr_State *L, int n)
{
    // The result is left in the lowest of the n slots, so n - 1 values are dropped: for three
    // strings the top falls by two. A count of one needs no work because the value is its own
    // result, and zero pushes an empty string.
    if (n >= 2) {
        Guarded(L, [&] {
            scrVM_concat(L, n, int(L->top - L->base) - 1);
            scrCall_droptop(L, L->top - (n - 1));
        });
    } else if (n == 0) {
        if (!ApiRoom(L))
            return;
        Guarded(L, [&] { ApiPush(L, ObjectBits(scrString_newlstr(L, "", 0))); });
    }
}

// ---- Upvalues ----

namespace {
const char *AuxUpvalue(scr_State *L, int funcindex, int n, TValue **val)
{
    const TValue *fi = Value(L, funcindex);
    if (!ttisfunction(fi) || n < 1)
        return nullptr;
    Closure *f = clvalue(fi);
    if (f->isC) {
        if (n > f->nupvalues)
            return nullptr;
        *val = &cupvalues(static_cast<CClosure *>(f))[n - 1];
        return "";
    }
    LClosure *l = static_cast<LClosure *>(f);
    const Proto *p = l->p;
    // The number must fit both the prototype's list of names and the closure's own upvalues, since
    // both arrays are read below.
    if (n > p->sizeupvalues || n > l->nupvalues)
        return nullptr;
    *val = lupvalues(l)[n - 1]->v;
    // An upvalue without a name gives an empty string, so that null keeps its one meaning: there
    // is no such upvalue.
    return p->upvalues[n - 1] ? getstr(p->upvalues[n - 1]) : "";
}
}  // namespace

const char *scr_getupvalue(scr_State *L, int funcindex, int n)
{
    TValue *val = nullptr;
    const char *name = AuxUpvalue(L, funcindex, n, &val);
    if (name != nullptr)
        ApiPush(L, val->v);
    return name;
}

const char *scr_setupvalue(scr_State *L, int funcindex, int n)
{
    TValue *val = nullptr;
    const char *name = AuxUpvalue(L, funcindex, n, &val);
    // The value is popped only when the upvalue exists; after a null result it is still on the
    // stack.
    if (name != nullptr) {
        setobj(L, val, L->top - 1);
        L->top--;
        setnilvalue(L, L->top);
    }
    return name;
}

// ---- Collection figures ----

int scr_getgcthreshold(scr_State *L) { return int(G(L)->GCthreshold >> 10); }
int scr_getgccount(scr_State *L) { return int(G(L)->nblocks >> 10); }
void scr_setgcthreshold(scr_State *L, int newthreshold)
{
    // The threshold comes in units of 1024 bytes, so 64 becomes 65536. The largest accepted value,
    // 0x3FFFFF, gives 0xFFFFFC00 and still fits 32 bits. A negative number becomes a huge unsigned
    // one and ends at the same ceiling as values that are too large.
    if (unsigned(newthreshold) > 0x3FFFFFu)
        G(L)->GCthreshold = 0xFFFFFFFDu;
    else
        G(L)->GCthreshold = size_t(unsigned(newthreshold)) << 10;
}

const char *scr_version(void) { return "Script 1.0"; }

// ---- Budget and files ----

void ScriptSetCallBudget(scr_State *L, int64_t instructions)
{
    global_State *g = G(L);
    // Zero or less switches the budget off, and the counter then starts from kNoBudgetCount.
    // Setting a budget also clears the mark of an earlier one running out.
    g->callBudget = instructions > 0 ? instructions : 0;
    g->budgetLeft = g->callBudget > 0 ? g->callBudget : kNoBudgetCount;
    g->budgetSpent = false;
}

int64_t ScriptGetCallBudget(scr_State *L) { return G(L)->callBudget; }

bool ScriptBudgetRanOut(scr_State *L, bool *inCoroutine)
{
    const global_State *g = G(L);
    // The coroutine flag is not cleared when a new budget is set, so it counts only together with
    // budgetSpent.
    if (inCoroutine)
        *inCoroutine = g->budgetSpent && g->budgetSpentInCoroutine;
    return g->budgetSpent;
}

void ScriptSpendBudget(scr_State *L, int64_t units)
{
    // Negative units are taken as zero, so a caller cannot add to the budget. The check follows at
    // once, so the host's own work can end the operation right here.
    scrDebug_spendbudget(L, units > 0 ? units : 0);
    scrDebug_checkbudget(L);
}

// ---- Cached lookups ----

void ScriptSetCachedIndex(scr_State *L, scr_CFunction f)
{
    global_State *g = G(L);
    // Setting the same function again keeps the answers cached so far.
    if (g->lookupIndex == f)
        return;
    // What the function before found is no answer of this one.
    g->lookupIndex = f;
    scrLookup_void(g);
}

void ScriptWatchTable(scr_State *L, int index)
{
    const TValue *o = Value(L, index);
    if (ttistable(o))
        hvalue(o)->lookuprole |= kLookupSourceRole;
}

int ScriptVisitGlobalNames(scr_State *L, int index, ScriptGlobalNameVisitor visit, void *data)
{
    const TValue *o = Value(L, index);
    if (!ttisfunction(o) || clvalue(o)->isC)
        return 0;
    // Each prototype once, however many closures of it the code makes; a name once per kind.
    std::vector<const Proto *> pending = {static_cast<const LClosure *>(clvalue(o))->p};
    std::vector<const Proto *> seen;
    std::vector<std::pair<const TString *, int>> named;
    while (!pending.empty()) {
        const Proto *const f = pending.back();
        pending.pop_back();
        if (f == nullptr || std::find(seen.begin(), seen.end(), f) != seen.end())
            continue;
        seen.push_back(f);
        for (int pc = 0; pc < f->sizecode; ++pc) {
            const Instruction i = f->code[pc];
            const OpCode op = GET_OPCODE(i);
            if (op != OP_GETGLOBAL && op != OP_SETGLOBAL)
                continue;
            const int k = GETARG_Bx(i);
            // The operand is checked against the constant table before it is used, and entries
            // that are no strings are passed over.
            if (k < 0 || k >= f->sizek || !ttisstring(&f->k[k]))
                continue;
            // The kind is 1 for a write and 0 for a read, so a global that is both read and
            // written is reported twice, once for each.
            const std::pair<const TString *, int> name(tsvalue(&f->k[k]), op == OP_SETGLOBAL ? 1 : 0);
            if (std::find(named.begin(), named.end(), name) != named.end())
                continue;
            named.push_back(name);
            if (visit != nullptr)
                visit(data, getstr(name.first), name.second);
        }
        // Nested functions are pushed last to first, so the first is taken off the end next. Names
        // thus come from a function's own code before those of the functions inside it.
        for (int n = f->sizep - 1; n >= 0; --n)
            pending.push_back(f->p[n]);
    }
    return 1;
}

void ScriptSetFileOpener(scr_State *L, ScriptFileOpener opener, void *data)
{
    G(L)->fileOpener = opener;
    // Without an opener the data pointer is cleared too, so ScriptGetFileOpener cannot hand back
    // data that belongs to no opener.
    G(L)->fileOpenerData = opener != nullptr ? data : nullptr;
}

ScriptFileOpener ScriptGetFileOpener(scr_State *L, void **data)
{
    if (data != nullptr)
        *data = G(L)->fileOpenerData;
    return G(L)->fileOpener;
}
