#include "script/vm.h"

#include <cassert>
#include <cstdlib>
#include <functional>

#include "script/allocation.h"
#include "script/call.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/metamethods.h"
#include "script/opcodes.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/translate.h"

const TValue *scrVM_tonumber(scr_State *L, const TValue *obj, TValue *n)
{
    if (ttisnumber(obj))
        return obj;
    if (!ttisstring(obj))
        return nullptr;
    scrDebug_spendbudget(L, int64_t(tsvalue(obj)->len));
    scr_Number num;
    if (scrObject_str2d(svalue(obj), &num)) {
        setrawbits(n, NumberBits(num));
        return n;
    }
    return nullptr;
}

int scrVM_tostring(scr_State *L, StkId obj)
{
    if (!ttisnumber(obj))
        return 0;
    char s[32];
    scrDebug_spendbudget(L, kNumberTextCost);
    scrObject_num2str(nvalue(obj), s, sizeof s);
    setgcvalue(L, obj, scrString_new(L, s));
    return 1;
}

namespace {

// Pushes the function and its arguments and calls it for nresults results. The values are
// all taken before the first push, as a store may release what a later one points at.
template <int N>
void PushAndCall(scr_State *L, const TValue *const (&values)[N], int nresults)
{
    scrCall_checkstack(L, N);
    uint64_t bits[N];
    for (int k = 0; k < N; k++)
        bits[k] = values[k]->v;
    StkId func = L->top;
    for (uint64_t b : bits) {
        StoreBits(L, L->top, b);
        L->top++;
    }
    scrCall_call(L, func, nresults);
}

// Calls f(p1, p2) for one result, stored (counted) into res.
void CallTMres(scr_State *L, StkId res, const TValue *f, const TValue *p1, const TValue *p2)
{
    PushAndCall(L, {f, p1, p2}, 1);
    L->top--;
    setobj(L, res, L->top);
    setnilvalue(L, L->top);
}

// Calls f(p1, p2) and tells whether its result is true.
bool CallTMtest(scr_State *L, const TValue *f, const TValue *p1, const TValue *p2)
{
    PushAndCall(L, {f, p1, p2}, 1);
    L->top--;
    const bool result = !l_isfalse(L->top);
    setnilvalue(L, L->top);
    return result;
}

void CallTM(scr_State *L, const TValue *f, const TValue *p1, const TValue *p2, const TValue *p3)
{
    PushAndCall(L, {f, p1, p2, p3}, 0);
}

bool CallBinTM(scr_State *L, const TValue *p1, const TValue *p2, StkId res, TMS event)
{
    const TValue *tm = scrMeta_gettmbyobj(L, p1, event);
    if (ttisnil(tm))
        tm = scrMeta_gettmbyobj(L, p2, event);
    if (!ttisfunction(tm))
        return false;
    CallTMres(L, res, tm, p1, p2);
    return true;
}

const TValue *GetCompTM(scr_State *L, Table *mt1, Table *mt2, TMS event)
{
    const TValue *tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr)
        return nullptr;
    if (mt1 == mt2)
        return tm1;
    const TValue *tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr)
        return nullptr;
    if (scrObject_rawequalObj(tm1, tm2))
        return tm1;
    return nullptr;
}

int CallOrderTM(scr_State *L, const TValue *p1, const TValue *p2, TMS event)
{
    const TValue *tm1 = scrMeta_gettmbyobj(L, p1, event);
    if (ttisnil(tm1))
        return -1;
    const TValue *tm2 = scrMeta_gettmbyobj(L, p2, event);
    if (!scrObject_rawequalObj(tm1, tm2))
        return -1;
    return CallTMtest(L, tm1, p1, p2) ? 1 : 0;
}

// Byte-wise by the C runtime's collation, segment by segment across embedded zeros.
int StrCmp(scr_State *L, const TString *ls, const TString *rs)
{
    const char *l = getstr(ls);
    size_t ll = ls->len;
    const char *r = getstr(rs);
    size_t lr = rs->len;
    scrDebug_spendcopy(L, ll < lr ? ll : lr);
    for (;;) {
        const int temp = strcoll(l, r);
        if (temp != 0)
            return temp;
        size_t len = std::strlen(l);
        if (len == lr)
            return (len == ll) ? 0 : 1;
        if (len == ll)
            return -1;
        len++;
        l += len;
        ll -= len;
        r += len;
        lr -= len;
    }
}

void Arith(scr_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op)
{
    TValue tempb, tempc;
    const TValue *b;
    const TValue *c;
    if ((b = scrVM_tonumber(L, rb, &tempb)) != nullptr && (c = scrVM_tonumber(L, rc, &tempc)) != nullptr) {
        switch (op) {
        case TM_ADD:
            setnvalue(L, ra, nvalue(b) + nvalue(c));
            break;
        case TM_SUB:
            setnvalue(L, ra, nvalue(b) - nvalue(c));
            break;
        case TM_MUL:
            setnvalue(L, ra, nvalue(b) * nvalue(c));
            break;
        case TM_DIV:
            setnvalue(L, ra, nvalue(b) / nvalue(c));
            break;
        case TM_POW: {
            const TValue *f =
                ttistable(gt(L)) ? scrTable_getstr(L, hvalue(gt(L)), G(L)->tmname[TM_POW]) : &scrObject_nilobject;
            if (!ttisfunction(f))
                scrDebug_runerror(L, "`__pow' (`^' operator) is not a function");
            const TValue fv = *f;
            CallTMres(L, ra, &fv, b, c);
            break;
        }
        default:
            break;
        }
    } else if (!CallBinTM(L, rb, rc, ra, op)) {
        scrDebug_aritherror(L, rb, rc);
    }
}

// The arithmetic opcodes: numbers directly, anything else through Arith.
template <typename Op>
inline void ArithOp(scr_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS event, Op op)
{
    if (ttisnumber(rb) && ttisnumber(rc))
        setnvalue(L, ra, op(nvalue(rb), nvalue(rc)));
    else
        Arith(L, ra, rb, rc, event);
}

// The same with a number constant on the right.
template <typename Op>
inline void ArithNumberOp(scr_State *L, StkId ra, const TValue *rb, const TValue *kc, TMS event, Op op)
{
    if (ttisnumber(rb))
        setnvalue(L, ra, op(nvalue(rb), nvalue(kc)));
    else
        Arith(L, ra, rb, kc, event);
}

// The translated comparisons: an operand the translation found to be a number constant
// needs no test of its type.
template <bool kNumberB, bool kNumberC>
inline int LessThan(scr_State *L, const TValue *b, const TValue *c)
{
    if ((kNumberB || ttisnumber(b)) && (kNumberC || ttisnumber(c)))
        return nvalue(b) < nvalue(c);
    return scrVM_lessthan(L, b, c);
}
template <bool kNumberB, bool kNumberC>
inline int LessEqual(scr_State *L, const TValue *b, const TValue *c)
{
    if ((kNumberB || ttisnumber(b)) && (kNumberC || ttisnumber(c)))
        return nvalue(b) <= nvalue(c);
    return scrVM_lessequal(L, b, c);
}

// Converts a for-loop operand in place from a string; false when it is no number.
bool ForNumber(scr_State *L, StkId o)
{
    if (ttisnumber(o))
        return true;
    TValue n;
    if (scrVM_tonumber(L, o, &n) == nullptr)
        return false;
    setnvalue(L, o, nvalue(&n));
    return true;
}

// The checks of a numeric for loop's operands, and the conversion of a limit or step given
// as a string; out of the loop, which runs it only for such operands.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void ForOperands(scr_State *L, StkId ra)
{
    if (!ttisnumber(ra))
        scrDebug_runerror(L, "`for' initial value must be a number");
    if (!ForNumber(L, ra + 1))
        scrDebug_runerror(L, "`for' limit must be a number");
    if (!ForNumber(L, ra + 2))
        scrDebug_runerror(L, "`for' step must be a number");
}

void TraceExec(scr_State *L)
{
    const uint8_t mask = L->hookmask;
    if (mask & SCR_MASKCOUNT) {
        if (L->hookcount == 0) {
            scrDebug_resethookcount(L);
            scrCall_callhook(L, SCR_HOOKCOUNT, -1);
            return;
        }
    }
    if (mask & SCR_MASKLINE) {
        CallInfo *ci = L->ci;
        const Proto *p = ci_func(ci)->p;
        const int npc = int(*ci->pc - p->exec) - 1;
        const int newline = (p->lineinfo != nullptr && npc >= 0 && npc < p->sizelineinfo) ? p->lineinfo[npc] : 0;
        if (!L->hookinit) {
            scrDebug_inithooks(L);
            return;
        }
        if (npc == 0)
            ci->savedpc = *ci->pc;
        const int spc = int(ci->savedpc - p->exec) - 1;
        const int oldline = (p->lineinfo != nullptr && spc >= 0 && spc < p->sizelineinfo) ? p->lineinfo[spc] : 0;
        if (*ci->pc <= ci->savedpc || newline != oldline) {
            scrCall_callhook(L, SCR_HOOKLINE, newline);
            ci = L->ci;
        }
        ci->savedpc = *ci->pc;
    }
}

}  // namespace

void scrVM_gettable(scr_State *L, const TValue *t, const TValue *key, StkId val)
{
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            const TValue *res = scrTable_get(L, h, key);
            if (!ttisnil(res) || (tm = scrMeta_indextm(L, h->metatable)) == nullptr) {
                setobj(L, val, res);
                return;
            }
        } else if (ttisnil(tm = scrMeta_gettmbyobj(L, t, TM_INDEX))) {
            scrDebug_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            const TValue f = *tm;
            CallTMres(L, val, &f, t, key);
            return;
        }
        t = tm;
    }
    scrDebug_runerror(L, "loop in gettable");
}

void scrVM_settable(scr_State *L, const TValue *t, const TValue *key, const TValue *val)
{
    for (int loop = 0; loop < kMaxTagLoop; loop++) {
        const TValue *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            TValue *oldval = scrTable_set(L, h, key);
            if (!ttisnil(oldval) || (tm = fasttm(L, h->metatable, TM_NEWINDEX)) == nullptr) {
                if (!ttisnil(val)) {
                    setobj(L, oldval, val);
                    return;
                }
                // The released old value may run a finaliser that drops the table: hold it.
                scrCount_incref(h);
                setnilvalue(L, oldval);
                scrTable_removekey(L, h, key);
                scrCount_decref(L, h);
                return;
            }
        } else if (ttisnil(tm = scrMeta_gettmbyobj(L, t, TM_NEWINDEX))) {
            scrDebug_typeerror(L, t, "index");
        }
        if (ttisfunction(tm)) {
            const TValue f = *tm;
            if (ttistable(t)) {
                Table *h = hvalue(t);
                const TValue k = *key;
                // Held across the call: the metamethod may drop every other reference to h or key.
                scrCount_incref(h);
                if (iscollectable(&k))
                    scrCount_incref(gcvalue(&k));
                CallTM(L, &f, t, key, val);
                if (ttisnil(scrTable_get(L, h, &k)))
                    scrTable_removekey(L, h, &k);
                if (iscollectable(&k))
                    scrCount_decref(L, gcvalue(&k));
                scrCount_decref(L, h);
            } else {
                CallTM(L, &f, t, key, val);
            }
            return;
        }
        t = tm;
    }
    scrDebug_runerror(L, "loop in settable");
}

int scrVM_equalval(scr_State *L, const TValue *t1, const TValue *t2)
{
    const TValue *tm;
    switch (ttype(t1)) {
    case SCR_TNIL:
        return 1;
    case SCR_TNUMBER:
        return nvalue(t1) == nvalue(t2);
    case SCR_TBOOLEAN:
        return bvalue(t1) == bvalue(t2);
    case SCR_TLIGHTUSERDATA:
        return pvalue(t1) == pvalue(t2);
    case SCR_TSTRING:
        return scrString_sametext(L, tsvalue(t1), tsvalue(t2));
    case SCR_TUSERDATA:
        if (uvalue(t1) == uvalue(t2))
            return 1;
        tm = GetCompTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
        break;
    case SCR_TTABLE:
        if (hvalue(t1) == hvalue(t2))
            return 1;
        tm = GetCompTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break;
    default:
        return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr)
        return 0;
    const TValue f = *tm;
    return CallTMtest(L, &f, t1, t2) ? 1 : 0;
}

int scrVM_lessthan(scr_State *L, const TValue *l, const TValue *r)
{
    int res;
    if (ttype(l) != ttype(r))
        scrDebug_ordererror(L, l, r);
    if (ttisnumber(l))
        return nvalue(l) < nvalue(r);
    if (ttisstring(l))
        return StrCmp(L, tsvalue(l), tsvalue(r)) < 0;
    if ((res = CallOrderTM(L, l, r, TM_LT)) != -1)
        return res;
    scrDebug_ordererror(L, l, r);
}

int scrVM_lessequal(scr_State *L, const TValue *l, const TValue *r)
{
    int res;
    if (ttype(l) != ttype(r))
        scrDebug_ordererror(L, l, r);
    if (ttisnumber(l))
        return nvalue(l) <= nvalue(r);
    if (ttisstring(l))
        return StrCmp(L, tsvalue(l), tsvalue(r)) <= 0;
    if ((res = CallOrderTM(L, l, r, TM_LE)) != -1)
        return res;
    if ((res = CallOrderTM(L, r, l, TM_LT)) != -1)
        return !res;
    scrDebug_ordererror(L, l, r);
}

namespace {

inline bool IsStringOrNumber(const TValue *o) { return ttisstring(o) || ttisnumber(o); }

// A number's text is written straight into the result: a run of strings and numbers needs
// no string object for the numbers, which would be made and released at once.
constexpr int kNumberTextSize = 32;

}  // namespace

void scrVM_concat(scr_State *L, int total, int last)
{
    do {
        StkId top = L->base + last + 1;
        int n = 2;
        if (!IsStringOrNumber(top - 2) || !IsStringOrNumber(top - 1)) {
            // The metamethod sees the numbers among the two already turned into strings.
            if (!tostring(L, top - 2) || !tostring(L, top - 1)) {
                if (!CallBinTM(L, top - 2, top - 1, top - 2, TM_CONCAT))
                    scrDebug_concaterror(L, top - 2, top - 1);
            }
        } else if (ttisstring(top - 1) && tsvalue(top - 1)->len == 0) {
            tostring(L, top - 2);  // the lower value is the result
        } else {
            while (n < total && IsStringOrNumber(top - n - 1))
                n++;
            // Texts of the first numbers of the run (bottom up) are kept for the copy; any
            // further ones are formatted again.
            constexpr int kKept = 8;
            char kept[kKept][kNumberTextSize];
            int keptlen[kKept];
            int nnum = 0;
            int numbers = 0;
            uint64_t tl = 0;
            for (int v = n; v > 0; v--) {
                const TValue *o = top - v;
                if (ttisstring(o)) {
                    tl += tsvalue(o)->len;
                    continue;
                }
                numbers++;
                if (nnum < kKept) {
                    keptlen[nnum] = scrObject_num2str(nvalue(o), kept[nnum], kNumberTextSize);
                    tl += uint64_t(keptlen[nnum++]);
                } else {
                    char scratch[kNumberTextSize];
                    tl += uint64_t(scrObject_num2str(nvalue(o), scratch, sizeof scratch));
                }
            }
            if (tl >= 0xFFFFFFFEu)
                scrDebug_runerror(L, "string size overflow");
            // Paid before the copy, so a text too long for what is left is not built.
            scrDebug_spendbudget(L, kNumberTextCost * numbers + int64_t(tl / kCopyBytesPerUnit));
            scrDebug_checkbudget(L);
            // The text is written straight into the new string's block, which becomes a loose
            // string (nothing can raise an error between the two).
            TString *const ts = scrString_newblock(L, size_t(tl));
            char *const out = getstr(ts);
            size_t pos = 0;
            int j = 0;
            for (int v = n; v > 0; v--) {
                const TValue *o = top - v;
                if (ttisstring(o)) {
                    const size_t l = tsvalue(o)->len;
                    std::memcpy(out + pos, svalue(o), l);
                    pos += l;
                } else if (j < kKept) {
                    std::memcpy(out + pos, kept[j], size_t(keptlen[j]));
                    pos += size_t(keptlen[j++]);
                } else {  // the exact length was counted, so the text fits
                    char scratch[kNumberTextSize];
                    const int l = scrObject_num2str(nvalue(o), scratch, sizeof scratch);
                    std::memcpy(out + pos, scratch, size_t(l));
                    pos += size_t(l);
                }
            }
            assert(pos == tl);
            scrString_loose(L, ts);
            // Store first: the result may be one of the sources.
            setgcvalue(L, top - n, ts);
            for (int v = n - 1; v > 0; v--)
                setnilvalue(L, top - v);
        }
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}

#define RA(i) (base + GETARG_A(i))
#define RB(i) (base + GETARG_B(i))
#define RKB(i) ((GETARG_B(i) < MAXSTACK) ? RB(i) : k + GETARG_B(i) - MAXSTACK)
#define RKC(i) ((GETARG_C(i) < MAXSTACK) ? base + GETARG_C(i) : k + GETARG_C(i) - MAXSTACK)
#define KBx(i) (k + GETARG_Bx(i))
// Operands the translation found to be registers or constants.
#define RC(i) (base + GETARG_C(i))
#define KB(i) (k + GETARG_B(i) - MAXSTACK)
#define KC(i) (k + GETARG_C(i) - MAXSTACK)
#define dojump(pc, i) ((pc) += (i))

// A frame ends below the stack's last slot; a wide clear of its registers reaches at most
// kWideClearMax - 2 slots past its end.
static_assert(kWideClearMax - 3 <= kStackSpare, "the spare slots take a wide clear's overreach");

namespace {

// Takes n instructions from the budget: jumps back pay for what they may run again, returns
// and tail calls for what ran of their function.
#define CHARGE(n) scrDebug_chargebudget(L, (n))

// The conditional jump after a comparison or test: skip it, or take it.
#define CONDJUMP(cond)                                                                                                 \
    do {                                                                                                               \
        if (cond) {                                                                                                    \
            const int offset = GETARG_sBx(*pc) + 1;                                                                    \
            if (offset < 0)                                                                                            \
                CHARGE(1 - offset);                                                                                    \
            dojump(pc, offset);                                                                                        \
        } else {                                                                                                       \
            pc++;                                                                                                      \
        }                                                                                                              \
    } while (0)

// The array slot of a number key that is an integer inside the array part, else -1.
inline int ArraySlot(const Table *h, scr_Number n)
{
    if (!(n >= 1 && n <= scr_Number(h->sizearray)))
        return -1;
    const int key = int(n);
    return scr_Number(key) == n ? key - 1 : -1;
}

// R(A+1) := R(B); R(A) := R(B)[key] for a string key. A method found in the object, or in the
// table its metatable's __index names, is stored without a metamethod call.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void SelfOpGeneral(scr_State *L, StkId ra, StkId rb, const TValue *rc)
{
    const TValue key = *rc;
    if (ttistable(rb)) {
        Table *h = hvalue(rb);
        const TValue *v = scrTable_getstrbits(L, h, key.v);
        if (ttisnil(v)) {
            const TValue *tm = scrMeta_indextm(L, h->metatable);
            v = (tm != nullptr && ttistable(tm)) ? scrTable_getstrbits(L, hvalue(tm), key.v) : nullptr;
        }
        if (v != nullptr && !ttisnil(v)) {
            const uint64_t method = v->v;
            const uint64_t object = rb->v;
            if (!IsCollectableBits(ra[1].v)) {
                // Nothing is released by the object's store, so nothing can drop the method
                // before it is stored.
                StoreBits(L, ra + 1, object);
                StoreBits(L, ra, method);
                return;
            }
            if (IsCollectableBits(method))
                scrCount_incref(reinterpret_cast<GCObject *>(method & kPayloadMask));
            setobj(L, ra + 1, rb);
            StoreBits(L, ra, method);
            if (IsCollectableBits(method))
                scrCount_decref(L, reinterpret_cast<GCObject *>(method & kPayloadMask));
            return;
        }
    }
    scrCount_incref(gcvalue(&key));  // held: storing R[A+1] may release a register key
    setobj(L, ra + 1, rb);
    // Index the object in R[B], not its copy: an error then names the variable it lives in.
    // The copy keeps it alive when R[A] is R[B] and the result replaces it.
    scrVM_gettable(L, rb, &key, ra);
    scrCount_decref(L, gcvalue(&key));
}

// SELF's common case, which calls nothing (so it saves no registers): a table whose method
// is found in it or in its class table, with both target registers holding nothing counted
// (a call's leftovers are cleared, a number result is not counted), so the two stores only
// add counts and no release can run in between. Anything else goes to SelfOpGeneral, which
// is kept out of the loop.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void SelfOp(scr_State *L, StkId ra, StkId rb, const TValue *rc)
{
    const uint64_t object = rb->v;
    if (HasTag(object, SCR_TTABLE) && BothPlainBits(ra[0].v, ra[1].v)) {
        Table *const h = reinterpret_cast<Table *>(object & kPayloadMask);
        const uint64_t key = rc->v;
        uint64_t method = scrTable_strvalue(L, h, key);
        if (method == 0) {
            // The class table the metatable's "__index" names, as its last lookup found it
            // (scrMeta_indextm), and so on up the classes: a metatable changed since, or
            // with no table there, takes the general path (which looks again), as does a
            // chain as long as the general path's limit.
            const Table *const mt = h->metatable;
            if (!(mt->flags & kIndexTableFlag))
                return SelfOpGeneral(L, ra, rb, rc);
            const Table *t = reinterpret_cast<const Table *>(mt->indexvalue.v & kPayloadMask);
            method = scrTable_strvalue(L, t, key);
            if (method == 0) [[unlikely]] {
                for (int depth = 2; method == 0; depth++) {
                    const Table *const up = t->metatable;
                    if (!(up->flags & kIndexTableFlag) || depth == kMaxTagLoop)
                        return SelfOpGeneral(L, ra, rb, rc);
                    t = reinterpret_cast<const Table *>(up->indexvalue.v & kPayloadMask);
                    method = scrTable_strvalue(L, t, key);
                }
            }
        }
        // Two plain stores (the count raised between them keeps the compiler from pairing
        // them into a vector store, which costs more instructions).
        scrCount_incref(h);
        ra[1].v = object;
        // A table's value never carries the dead-key tag: one shift tells a counted one.
        if (method >> (kTagShift + 2))
            scrCount_incref(reinterpret_cast<GCObject *>(method & kPayloadMask));
        ra[0].v = method;
        return;
    }
    return SelfOpGeneral(L, ra, rb, rc);
}

// Clears a slot whose value is not counted, or counted and held elsewhere too (its count is
// lowered, nothing is released); false, with the slot as it was, for a value its clearing
// would release. The returning function may be among them: the caller still holds its
// function slot's count, so its clearing releases nothing, and the caller then finds the
// count it is left with.
inline bool ClearHeldSlot(StkId slot)
{
    const uint64_t v = slot->v;
    if (IsCollectableBits(v)) {
        GCObject *const o = reinterpret_cast<GCObject *>(v & kPayloadMask);
        const uint16_t count = o->count;
        // Counts 2 to kCountLimit - 1, the common case, with one unsigned compare; a
        // saturated count stays, a last one is the caller's to release.
        if (uint16_t(count - 2) < uint16_t(kCountLimit - 2)) [[likely]]
            o->count = uint16_t(count - 1);
        else if (count <= 1)
            return false;
    }
    slot->v = 0;
    return true;
}

// Clears the n slots from `from` (n from 1 to kWideClearMax) from the top down with
// ClearHeldSlot while it releases nothing; whether all of them were cleared. When one was
// not, it and the slots below it are as they were, and those above it are cleared.
inline bool ClearHeldSlots(StkId from, ptrdiff_t n)
{
    static_assert(kWideClearMax == 8, "one case for each slot");
    switch (n) {
    case 8:
        if (!ClearHeldSlot(from + 7))
            return false;
        [[fallthrough]];
    case 7:
        if (!ClearHeldSlot(from + 6))
            return false;
        [[fallthrough]];
    case 6:
        if (!ClearHeldSlot(from + 5))
            return false;
        [[fallthrough]];
    case 5:
        if (!ClearHeldSlot(from + 4))
            return false;
        [[fallthrough]];
    case 4:
        if (!ClearHeldSlot(from + 3))
            return false;
        [[fallthrough]];
    case 3:
        if (!ClearHeldSlot(from + 2))
            return false;
        [[fallthrough]];
    case 2:
        if (!ClearHeldSlot(from + 1))
            return false;
        [[fallthrough]];
    case 1:
        return ClearHeldSlot(from);
    default:
        return false;
    }
}

// Whether two strings given as value bits have the same text; out of the loop, whose
// registers it would take.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool SameText(scr_State *L, uint64_t a, uint64_t b)
{
    return scrString_sametext(L, reinterpret_cast<const TString *>(a & kPayloadMask),
                              reinterpret_cast<const TString *>(b & kPayloadMask));
}

// A script-to-script call that needs none of the call step's slow cases: code translated by
// an earlier call, no hook to call, no variable arguments, room for the frame and for one more
// call record.
inline bool PlainScriptCall(scr_State *L, const TValue *func, StkId top, LClosure **callee)
{
    if (!ttisfunction(func))
        return false;
    Closure *c = clvalue(func);
    if (!c->plain)
        return false;
    LClosure *lc = static_cast<LClosure *>(c);
    // The general step's room check, as a comparison of slots rather than of a count.
    if (L->ci + 1 >= L->callend || L->stack_last - lc->p->maxstacksize <= top)
        return false;
    *callee = lc;
    return true;
}

// The C function a CALL can run without the general call step, or null: a C function, or
// a table whose metatable's __call is one (a bound game-object method), when no call hook
// is set and there is room for one more record and, above the top, for the metamethod and a
// C function's 20 free slots. For a table the values from the function's slot up move one
// slot up, counts and all, and the metamethod takes the function's slot; the slot above the
// top must be empty then, as releasing what it holds could run a finaliser in the middle of
// the move.
inline scr_CFunction InlineCFunction(scr_State *L, StkId func)
{
    if (L->ci + 1 >= L->callend || L->stack_last - L->top <= SCR_MINSTACK + 1)
        return nullptr;
    const uint64_t bits = func->v;
    if (HasTag(bits, SCR_TFUNCTION)) {
        Closure *const c = reinterpret_cast<Closure *>(bits & kPayloadMask);
        return c->isC ? static_cast<CClosure *>(c)->f : nullptr;
    }
    if (!HasTag(bits, SCR_TTABLE) || L->top->v != 0)
        return nullptr;
    Table *const mt = reinterpret_cast<Table *>(bits & kPayloadMask)->metatable;
    const TValue *const tm = scrTable_getstrbits(L, mt, G(L)->tmbits[TM_CALL]);
    if (!ttisfunction(tm) || !clvalue(tm)->isC)
        return nullptr;
    CClosure *const handler = static_cast<CClosure *>(clvalue(tm));
    // A carried value rather than a backward copy, which the compiler makes a library call
    // of; there are only a few values.
    uint64_t carried = func->v;
    for (StkId p = func + 1; p <= L->top; p++) {
        const uint64_t next = p->v;
        p->v = carried;
        carried = next;
    }
    L->top++;
    scrCount_incref(handler);
    func->v = ObjectBits(handler);
    return handler->f;
}

}  // namespace

namespace {
// The two jump tables of the threaded loop, published by its first run (see scrVM_execute).
const void *const *g_plainDispatch = nullptr;
const void *const *g_hookDispatch = nullptr;
}  // namespace

void scrVM_sethookdispatch(scr_State *L)
{
#if defined(__GNUC__)
    if (g_plainDispatch == nullptr)
        scrVM_execute(nullptr);
    L->vmdispatch = (L->hookmask & (SCR_MASKLINE | SCR_MASKCOUNT)) ? g_hookDispatch : g_plainDispatch;
#else
    L->vmdispatch = nullptr;
#endif
}

// The return of N values (N fixed by the instruction, or a constant for the two commonest
// counts, which the compiler then folds into the checks below).
#define RETURN_FIXED(N)                                                                                                \
    do {                                                                                                               \
        Proto *const cp = cl->p;  /* read once: the byte stores below may alias it */                                  \
        CHARGE(pc - cp->exec + kCallCost);                                                                             \
        const int n = (N);                                                                                             \
        /* Runs nothing: the values move into the upvalues. Only a closure made by */                                  \
        /* this code opens an upvalue on its frame (and a callee closes its own). */                                   \
        if (cp->makesclosures)                                                                                         \
            scrFunc_close(L, base);                                                                                    \
        CallInfo *ci = L->ci - 1;                                                                                      \
        /* A caller marked by the inline call step has no return hook to run. */                                       \
        const bool hooked = !(ci->state & CI_PLAINRET);                                                                \
        if (hooked && !(ci->state & CI_CALLING)) {                                                                     \
            L->top = ra + n;                                                                                           \
            L->ci->state = CI_SAVEDPC;                                                                                 \
            L->ci->savedpc = pc;                                                                                       \
            return ra;                                                                                                 \
        }                                                                                                              \
        const int nresults = GETARG_C(*(ci->savedpc - 1)) - 1;                                                         \
        if (unsigned(nresults) > 1u || nresults > n || hooked) {                                                       \
            L->top = ra + n;                                                                                           \
            L->ci->state = CI_SAVEDPC;                                                                                 \
            L->ci->savedpc = pc;                                                                                       \
            ci->state = CI_SAVEDPC;  /* no longer calling: see RETURN */                                               \
            scrCall_poscall(L, nresults, ra);                                                                          \
            if (nresults >= 0)                                                                                         \
                L->top = L->ci->top;                                                                                   \
            goto retentry;                                                                                             \
        }                                                                                                              \
        /* The return step for none or one of the results wanted, inline: the result */                                \
        /* moves into the function's slot with its count, the function is released and */                              \
        /* the callee's registers are cleared after it, as scrCall_poscall does. The */                                \
        /* results lie inside the frame, so the frame's top bounds what is cleared. */                                 \
        StkId const res = base - 1;                                                                                    \
        StkId const limit = L->ci->top;                                                                                \
        /* The slot below the frame holds the running closure, a counted object. */                                    \
        GCObject *const function = gcvalue(res);                                                                       \
        if (nresults == 1) {                                                                                           \
            res->v = ra->v;                                                                                            \
            ra->v = 0;                                                                                                 \
        } else {                                                                                                       \
            res->v = 0;                                                                                                \
        }                                                                                                              \
        L->ci = ci;                                                                                                    \
        L->base = base = ci->base;                                                                                     \
        /* The callee's registers, in many functions numbers and nothing counted, go */                                \
        /* with a few wide stores (the frame lies below the stack's last slot, its call */                             \
        /* checked, so the slots past it that the stores reach are inside the block); */                               \
        /* a function found to keep counted values there (a method's object) has them */                               \
        /* cleared one by one, lowering the counts of objects held elsewhere too. The */                               \
        /* first slot whose clearing would release something, and those below it, are */                               \
        /* left to the general step, which clears them in the same order. */                                           \
        /* The function's slot, cleared or holding the result, is not among them. */                                   \
        StkId const end = res + 1;                                                                                     \
        const ptrdiff_t used = limit - end;                                                                            \
        bool cleared = used <= 0;                                                                                      \
        if (!cleared && used <= kWideClearMax) {                                                                       \
            if (!cp->countedframe) {                                                                                   \
                cleared = scrCall_clearuncounted(end, used);                                                           \
                if (!cleared)                                                                                          \
                    cp->countedframe = 1;                                                                              \
            }                                                                                                          \
            if (!cleared && function->count > 1)                                                                       \
                cleared = ClearHeldSlots(end, used);                                                                   \
        }                                                                                                              \
        /* Nothing is released: the caller takes up its frame again directly. A count */                               \
        /* from 2 below the limit, the common case, takes one unsigned compare. */                                     \
        const uint16_t fcount = function->count;                                                                       \
        if (cleared && uint16_t(fcount - 2) < uint16_t(kCountLimit - 2)) [[likely]] {                                  \
            function->count = uint16_t(fcount - 1);                                                                    \
            L->top = ci->top;                                                                                          \
            ci->state = CI_HASFRAME;                                                                                   \
        } else if (cleared && fcount == kCountLimit) {                                                                 \
            L->top = ci->top;                                                                                          \
            ci->state = CI_HASFRAME;                                                                                   \
        } else {                                                                                                       \
            /* The caller is no longer calling while the releases run (see RETURN). */                                 \
            ci->state = CI_SAVEDPC;                                                                                    \
            scrCount_decref(L, function);                                                                              \
            if (!cleared) {                                                                                            \
                L->top = limit;                                                                                        \
                scrCall_dropframe(L, end);                                                                             \
            }                                                                                                          \
            /* Releases may have run finalisers that moved the record array. */                                        \
            ci = L->ci;                                                                                                \
            L->top = ci->top;                                                                                          \
            ci->state = CI_HASFRAME;                                                                                   \
        }                                                                                                              \
        ci->pc = &pcslot;                                                                                              \
        pc = ci->savedpc;                                                                                              \
        cl = static_cast<LClosure *>(clvalue(base - 1));                                                               \
        k = cl->p->k;                                                                                                  \
        vmbreak;                                                                                                       \
                                                                                                                       \
    } while (0)

#if defined(__GNUC__) && !defined(__clang__)
// Keeps the compiler from merging the instructions' identical dispatch tails into one jump.
__attribute__((optimize("no-crossjumping", "no-gcse")))
#endif
StkId scrVM_execute(scr_State *L)
{
    LClosure *cl;
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
    // The constants stay in a register: left to itself, the allocator of this one large
    // function keeps them in memory, a load for every instruction with a constant operand.
    register TValue *k asm("r15");
#else
    TValue *k;
#endif
    StkId base;
    // The position is kept in a register; the record points at pcslot, which every dispatch
    // updates, so hooks, errors, finalisers and the debug interface see the position without
    // the loop reading it back from memory.
    const Instruction *pc;
    const Instruction *pcslot = nullptr;
    Instruction i;
    StkId ra;
#if defined(__GNUC__)
    // Threaded dispatch: each instruction jumps straight to the next one's code.
    static const void *const kDispatch[64] = {
        &&L_MOVE,     &&L_LOADK,    &&L_LOADBOOL, &&L_LOADNIL, &&L_GETUPVAL, &&L_GETGLOBAL, &&L_GETTABLE, &&L_SETGLOBAL,
        &&L_SETUPVAL, &&L_SETTABLE, &&L_NEWTABLE, &&L_SELF,    &&L_ADD,      &&L_SUB,       &&L_MUL,      &&L_DIV,
        &&L_POW,      &&L_UNM,      &&L_NOT,      &&L_CONCAT,  &&L_JMP,      &&L_EQ,        &&L_LT,       &&L_LE,
        &&L_TEST,     &&L_CALL,     &&L_TAILCALL, &&L_RETURN,  &&L_FORLOOP,  &&L_TFORLOOP,  &&L_TFORPREP, &&L_SETLIST,
        &&L_SETLISTO, &&L_CLOSE,    &&L_CLOSURE,  &&L_NOP,     &&LX_ADDRR,   &&LX_ADDRN,    &&LX_SUBRR,   &&LX_SUBRN,
        &&LX_MULRR,   &&LX_MULRN,   &&LX_DIVRR,   &&LX_DIVRN,  &&LX_LTRR,    &&LX_LTRN,     &&LX_LTNR,    &&LX_LERR,
        &&LX_LERN,    &&LX_LENR,    &&LX_EQRN,    &&LX_EQRS,   &&LX_GETFIELD, &&LX_SETFIELD, &&LX_SELFS,  &&LX_RETURNN,
        &&LX_RETURN0, &&LX_RETURN1, &&L_NOP,      &&L_NOP,     &&L_NOP,      &&L_NOP,       &&L_NOP,      &&L_NOP};
    static_assert(XOP_ADDRR == 36 && XOP_RETURNN == 55 && XOP_RETURN1 == 57,
                  "the jump table follows the translated opcodes");
#define HOOK8 &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck, &&hookcheck
    // While a count or line hook is set the thread's table is this one: every instruction
    // goes through the hook check first, and a thread without such a hook pays no test.
    static const void *const kHookDispatch[64] = {HOOK8, HOOK8, HOOK8, HOOK8, HOOK8, HOOK8, HOOK8, HOOK8};
#undef HOOK8
    if (L == nullptr) [[unlikely]] {  // scrVM_sethookdispatch asks for the tables
        g_plainDispatch = kDispatch;
        g_hookDispatch = kHookDispatch;
        return nullptr;
    }
#define vmdispatch(o) goto *kDispatch[o];
#define vmcase(l) L_##l:
#define vmxcase(l) LX_##l:
// Each instruction's code ends with its own fetch and jump (predicted per instruction)
// through the thread's table, which sends every instruction to the hook check while a count
// or line hook is set (scr_sethook changes it at once).
#define vmbreak                                                                                                        \
    do {                                                                                                               \
        i = *pc++;                                                                                                     \
        pcslot = pc;                                                                                                   \
        ra = RA(i);                                                                                                    \
        goto * L->vmdispatch[GET_OPCODE(i)];                                                                           \
    } while (0)
#define vmdefault                                                                                                      \
    L_NOP:
#else
#define vmdispatch(o) switch (o)
#define vmcase(l) case OP_##l:
#define vmxcase(l) case XOP_##l:
#define vmbreak break
#define vmdefault default:
#endif
callentry:
    if (L->hookmask & SCR_MASKCALL) {
        L->ci->pc = &pcslot;
        scrCall_callhook(L, SCR_HOOKCALL, -1);
    }
retentry:
    assert(isScript(L->ci));
    L->ci->pc = &pcslot;
    L->ci->state = CI_HASFRAME;
    pc = L->ci->savedpc;
    cl = static_cast<LClosure *>(clvalue(L->base - 1));
    k = cl->p->k;
    base = L->base;
    for (;;) {
        i = *pc++;
        pcslot = pc;
#if defined(__GNUC__)
    hookcheck:
#endif
        // The count and line hooks: one test of the mask while no hook is set.
        if ((L->hookmask & (SCR_MASKLINE | SCR_MASKCOUNT)) && (--L->hookcount == 0 || (L->hookmask & SCR_MASKLINE)))
            [[unlikely]] {
            TraceExec(L);
            if (L->ci->state & CI_YIELD) {
                L->ci->savedpc = pc - 1;
                L->ci->state = CI_YIELD | CI_SAVEDPC;
                return nullptr;
            }
        }
        // The compiler and the code checker keep every register inside the frame.
        assert(GETARG_A(i) < cl->p->maxstacksize && base == L->base);
        ra = RA(i);
        vmdispatch(GET_OPCODE(i))
        {
            vmcase(MOVE)
            {
                setobj(L, ra, RB(i));
                vmbreak;
            }
            vmcase(LOADK)
            {
                setobj(L, ra, KBx(i));
                vmbreak;
            }
            vmcase(LOADBOOL)
            {
                setbvalue(L, ra, GETARG_B(i));
                if (GETARG_C(i))
                    pc++;
                vmbreak;
            }
            vmcase(LOADNIL)
            {
                TValue *rb = RB(i);
                do {
                    setnilvalue(L, rb--);
                } while (rb >= ra);
                vmbreak;
            }
            vmcase(GETUPVAL)
            {
                setobj(L, ra, lupvalues(cl)[GETARG_B(i)]->v);
                vmbreak;
            }
            vmcase(GETGLOBAL)
            {
                TValue *rb = KBx(i);
                if (ttistable(&cl->g)) {
                    const TValue *v = scrTable_getstrbits(L, hvalue(&cl->g), rb->v);
                    if (!ttisnil(v)) {
                        setobj(L, ra, v);
                        vmbreak;
                    }
                }
                scrVM_gettable(L, &cl->g, rb, ra);
                vmbreak;
            }
            vmcase(GETTABLE)
            {
                StkId rb = RB(i);
                TValue *rc = RKC(i);
                const uint64_t tb = rb->v;
                if (HasTag(tb, SCR_TTABLE)) {
                    const Table *h = reinterpret_cast<const Table *>(tb & kPayloadMask);
                    const uint64_t kb = rc->v;
                    const TValue *v;
                    if (HasTag(kb, SCR_TSTRING)) {
                        v = scrTable_getstrbits(L, h, kb);
                    } else {
                        // An integer inside the array part is read directly.
                        const int idx = HasTag(kb, SCR_TNUMBER) ? ArraySlot(h, nvalue(rc)) : -1;
                        v = (idx >= 0) ? &h->array[idx] : scrTable_get(L, const_cast<Table *>(h), rc);
                    }
                    if (!ttisnil(v)) {
                        setobj(L, ra, v);
                        vmbreak;
                    }
                }
                scrVM_gettable(L, rb, rc, ra);
                vmbreak;
            }
            vmcase(SETGLOBAL)
            {
                // An existing global gets a new non-nil value: as for SETTABLE below.
                const TValue *kb = KBx(i);
                if (ttistable(&cl->g) && !ttisnil(ra)) {
                    Table *h = hvalue(&cl->g);
                    TValue *slot = const_cast<TValue *>(scrTable_getstrbits(L, h, kb->v));
                    if (!ttisnil(slot)) {
                        h->flags = 0;
                        setobj(L, slot, ra);
                        vmbreak;
                    }
                }
                scrVM_settable(L, &cl->g, kb, ra);
                vmbreak;
            }
            vmcase(SETUPVAL)
            {
                setobj(L, lupvalues(cl)[GETARG_B(i)]->v, ra);
                vmbreak;
            }
            vmcase(SETTABLE)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                // An existing field of a table gets a new non-nil value: no metamethod can
                // take part, and the key stays. The Set still clears the metatable cache.
                if (ttistable(ra) && !ttisnil(rc)) {
                    Table *h = hvalue(ra);
                    TValue *slot;
                    if (ttisstring(rb)) {
                        slot = const_cast<TValue *>(scrTable_getstrbits(L, h, rb->v));
                    } else {
                        const int idx = ttisnumber(rb) ? ArraySlot(h, nvalue(rb)) : -1;
                        slot = (idx >= 0) ? &h->array[idx] : const_cast<TValue *>(&scrObject_nilobject);
                    }
                    if (!ttisnil(slot)) {
                        h->flags = 0;
                        setobj(L, slot, rc);
                        vmbreak;
                    }
                }
                scrVM_settable(L, ra, rb, rc);
                vmbreak;
            }
            vmcase(NEWTABLE)
            {
                const int b = GETARG_B(i);
                const int e = b >> 3;
                const int64_t asize = (e > 24) ? (b & 7 ? int64_t(kMaxArraySize) + 1 : 0) : int64_t(b & 7) << e;
                if (asize > kMaxArraySize)
                    scrDebug_runerror(L, "table overflow");
                Table *t = scrTable_new(L, int(asize), GETARG_C(i));
                setgcvalue(L, ra, t);
                vmbreak;
            }
            vmcase(SELF)
            {
                const TValue *rc = RKC(i);
                if (!ttisstring(rc))
                    scrDebug_runerror(L, "bad code: method name is not a string");
                SelfOp(L, ra, RB(i), rc);
                vmbreak;
            }
            vmcase(ADD)
            {
                ArithOp(L, ra, RKB(i), RKC(i), TM_ADD, std::plus<scr_Number>());
                vmbreak;
            }
            vmcase(SUB)
            {
                ArithOp(L, ra, RKB(i), RKC(i), TM_SUB, std::minus<scr_Number>());
                vmbreak;
            }
            vmcase(MUL)
            {
                ArithOp(L, ra, RKB(i), RKC(i), TM_MUL, std::multiplies<scr_Number>());
                vmbreak;
            }
            vmcase(DIV)
            {
                ArithOp(L, ra, RKB(i), RKC(i), TM_DIV, std::divides<scr_Number>());
                vmbreak;
            }
            vmcase(POW)
            {
                Arith(L, ra, RKB(i), RKC(i), TM_POW);
                vmbreak;
            }
            vmcase(UNM)
            {
                const TValue *rb = RB(i);
                TValue temp;
                if (ttisnumber(rb)) {
                    setnvalue(L, ra, -nvalue(rb));
                } else if (const TValue *n = scrVM_tonumber(L, rb, &temp)) {
                    setnvalue(L, ra, -nvalue(n));
                } else {
                    const TValue nil = {0};
                    const TValue operand = *rb;
                    if (!CallBinTM(L, &operand, &nil, ra, TM_UNM))
                        scrDebug_aritherror(L, RB(i), &nil);
                }
                vmbreak;
            }
            vmcase(NOT)
            {
                setbvalue(L, ra, l_isfalse(RB(i)));
                vmbreak;
            }
            vmcase(CONCAT)
            {
                const int b = GETARG_B(i);
                const int c = GETARG_C(i);
                scrVM_concat(L, c - b + 1, c);
                setobj(L, RA(i), base + b);
                vmbreak;
            }
            vmcase(JMP)
            {
                const int offset = GETARG_sBx(i);
                if (offset < 0)
                    CHARGE(1 - offset);
                dojump(pc, offset);
                vmbreak;
            }
            vmcase(EQ)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                int eq;
                if (rb->v == rc->v)  // the same value, unless a NaN
                    eq = !ttisnumber(rb) || nvalue(rb) == nvalue(rc);
                else if (ttisnumber(rb) && ttisnumber(rc))
                    eq = nvalue(rb) == nvalue(rc);  // +0 and -0
                else
                    eq = scrVM_equalobj(L, rb, rc);
                CONDJUMP(eq == GETARG_A(i));
                vmbreak;
            }
            vmcase(LT)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                const int lt = (ttisnumber(rb) && ttisnumber(rc)) ? nvalue(rb) < nvalue(rc) : scrVM_lessthan(L, rb, rc);
                CONDJUMP(lt == GETARG_A(i));
                vmbreak;
            }
            vmcase(LE)
            {
                const TValue *rb = RKB(i);
                const TValue *rc = RKC(i);
                const int le =
                    (ttisnumber(rb) && ttisnumber(rc)) ? nvalue(rb) <= nvalue(rc) : scrVM_lessequal(L, rb, rc);
                CONDJUMP(le == GETARG_A(i));
                vmbreak;
            }
            vmcase(TEST)
            {
                TValue *rb = RB(i);
                if (l_isfalse(rb) == GETARG_C(i)) {
                    pc++;
                } else {
                    setobj(L, ra, rb);
                    dojump(pc, GETARG_sBx(*pc) + 1);
                }
                vmbreak;
            }
            vmcase(CALL)
            {
                const int b = GETARG_B(i);
                // Else the previous instruction set the top.
                StkId const top = (b != 0) ? ra + b : L->top;
                LClosure *ncl;
                if (PlainScriptCall(L, ra, top, &ncl)) {
                    // The call step for a script function, inline: a new record, its frame
                    // cleared above the arguments, and the loop goes on in the callee.
                    const Proto *p = ncl->p;
                    const Instruction *const entry = p->exec;
                    CallInfo *ci = ++L->ci;
                    base = ra + 1;
                    L->base = ci->base = base;
                    StkId const frametop = base + p->maxstacksize;
                    ci->top = frametop;
                    ci->tailcalls = 0;
                    const ptrdiff_t fill = frametop - top;
                    int callerstate = CI_SAVEDPC | CI_CALLING | CI_PLAINRET;
                    // The arguments may fill the frame (a method's object and arguments, in
                    // a function of no more registers): nothing to clear then.
                    if (size_t(fill) <= size_t(kWideClearMax) && (fill == 0 || scrCall_clearuncounted(top, fill))) {
                        // Nothing released: the records are where they were. The record's
                        // position is only read through its pc once it has a frame (below).
                        L->top = frametop;
                    } else {
                        L->top = top;
                        ci->savedpc = entry;
                        ci->state = CI_SAVEDPC;
                        ci->pc = nullptr;
                        if (fill < 0)
                            scrCall_droptop(L, frametop);
                        else
                            scrCall_fillframe(L, frametop);
                        // Releases may have run finalisers that moved the record array, or
                        // set a return hook.
                        ci = L->ci;
                        if (L->hookmask & SCR_MASKRET)
                            callerstate = CI_SAVEDPC | CI_CALLING;
                    }
                    (ci - 1)->savedpc = pc;
                    (ci - 1)->state = callerstate;
                    // Enter the callee: what the loop's entry would read back is known here.
                    ci->pc = &pcslot;
                    ci->state = CI_HASFRAME;
                    cl = ncl;
                    k = p->k;
                    pc = entry;
                    vmbreak;
                }
                L->top = top;
                const int nresults = GETARG_C(i) - 1;
                StkId firstResult;
                if (const scr_CFunction f = InlineCFunction(L, ra)) {
                    // The call step for a C function, inline: a record with 20 free slots.
                    CallInfo *ci = ++L->ci;
                    L->base = ci->base = ra + 1;
                    ci->top = L->top + SCR_MINSTACK;
                    ci->state = CI_C;
                    ci->pc = nullptr;
                    ci->savedpc = nullptr;
                    ci->tailcalls = 0;
                    scrDebug_spendbudget(L, kCCallCost);
                    const int n = f(L);
                    firstResult = L->top - n;
                    if (nresults == 0 && n >= 0 && !(L->hookmask & SCR_MASKRET)) {
                        // No result wanted (a statement call): the return step is the release
                        // of what the call left, the function's slot down, as in
                        // scrCall_poscall.
                        StkId const res = L->base - 1;
                        L->ci--;
                        L->base = L->ci->base;
                        scrCall_droptop(L, res);
                        L->top = L->ci->top;
                        vmbreak;
                    }
                    if (nresults == 1 && n >= 1 && !(L->hookmask & SCR_MASKRET)) {
                        // One result wanted (an expression's call): it goes to the function's
                        // slot and what the call left above it is released, as in
                        // scrCall_poscall.
                        StkId const res = L->base - 1;
                        L->ci--;
                        L->base = L->ci->base;
                        setobj(L, res, firstResult);
                        scrCall_droptop(L, res + 1);
                        L->top = L->ci->top;
                        vmbreak;
                    }
                } else {
                    firstResult = scrCall_precall(L, ra);
                }
                if (firstResult != nullptr) {
                    if (firstResult > L->top) {  // the C function yielded
                        (L->ci - 1)->savedpc = pc;
                        (L->ci - 1)->state = CI_SAVEDPC;
                        return nullptr;
                    }
                    scrCall_poscall(L, nresults, firstResult);
                    if (nresults >= 0)
                        L->top = L->ci->top;
                } else {
                    (L->ci - 1)->savedpc = pc;
                    (L->ci - 1)->state = CI_SAVEDPC | CI_CALLING;
                    goto callentry;
                }
                vmbreak;
            }
            vmcase(TAILCALL)
            {
                // What ran of this function since its start (a bound: jumps back paid their way).
                CHARGE(pc - cl->p->exec + kCallCost);
                const int b = GETARG_B(i);
                if (b != 0)
                    L->top = ra + b;  // else the previous instruction set the top
                StkId firstResult = scrCall_precall(L, ra);
                if (firstResult != nullptr) {
                    if (firstResult > L->top) {  // the C function yielded
                        (L->ci - 1)->savedpc = pc;
                        (L->ci - 1)->state = CI_SAVEDPC;
                        return nullptr;
                    }
                    const int nresults = GETARG_C(i) - 1;
                    scrCall_poscall(L, nresults, firstResult);
                    if (nresults >= 0)
                        L->top = L->ci->top;
                } else {  // the new frame replaces the current one
                    StkId cfunc = (L->ci - 1)->base - 1;
                    StkId nfunc = L->ci->base - 1;
                    scrFunc_close(L, cfunc + 1);
                    int aux = 0;
                    for (; nfunc + aux < L->top; aux++)
                        setobj(L, cfunc + aux, nfunc + aux);
                    StkId newtop = cfunc + aux;
                    (L->ci - 1)->top = newtop;
                    (L->ci - 1)->savedpc = L->ci->savedpc;
                    (L->ci - 1)->tailcalls++;
                    (L->ci - 1)->state = CI_SAVEDPC;
                    L->ci--;
                    L->base = L->ci->base;
                    scrCall_droptop(L, newtop);
                    L->top = newtop;
                    goto callentry;
                }
                vmbreak;
            }
            vmcase(RETURN)
            {
                CHARGE(pc - cl->p->exec + kCallCost);
                const int b = GETARG_B(i);
                if (b != 0)
                    L->top = ra + b - 1;
                scrFunc_close(L, base);
                CallInfo *ci = L->ci - 1;  // read after anything that may run a finaliser
                L->ci->state = CI_SAVEDPC;
                L->ci->savedpc = pc;
                if (!(ci->state & CI_CALLING))
                    return ra;
                const int nresults = GETARG_C(*(ci->savedpc - 1)) - 1;
                // The caller is no longer calling: a script finaliser run by the releases of
                // the move below is a call of its own, whose return must end its own loop
                // instead of going on with this caller.
                ci->state = CI_SAVEDPC;
                scrCall_poscall(L, nresults, ra);
                if (nresults >= 0)
                    L->top = L->ci->top;
                goto retentry;
            }
            vmcase(FORLOOP)
            {
                if (!ttisnumber(ra) || !ttisnumber(ra + 1) || !ttisnumber(ra + 2)) [[unlikely]]
                    ForOperands(L, ra);
                const scr_Number step = nvalue(ra + 2);
                const scr_Number idx = nvalue(ra) + step;
                const scr_Number limit = nvalue(ra + 1);
                setrawbits(ra, NumberBits(idx));
                if (step > 0 ? idx <= limit : idx >= limit) {
                    // Back, unless the code was made by hand: its length either way.
                    const int offset = GETARG_sBx(i);
                    CHARGE(std::abs(offset));
                    dojump(pc, offset);
                }
                vmbreak;
            }
            vmcase(TFORLOOP)
            {
                const int nvar = GETARG_C(i) + 1;
                StkId cb = ra + nvar + 2;
                setobj(L, cb, ra);
                setobj(L, cb + 1, ra + 1);
                setobj(L, cb + 2, ra + 2);
                L->top = cb + 3;
                scrCall_call(L, cb, nvar);
                L->top = L->ci->top;
                StkId dest = RA(i) + 2;
                cb = dest + nvar;
                for (int v = nvar - 1; v >= 0; v--)
                    setobj(L, dest + v, cb + v);
                CONDJUMP(!ttisnil(dest));
                vmbreak;
            }
            vmcase(TFORPREP)
            {
                if (ttistable(ra)) {
                    setobj(L, ra + 1, ra);
                    const TValue *next = ttistable(gt(L)) ? scrTable_getstr(L, hvalue(gt(L)), scrString_new(L, "next"))
                                                          : &scrObject_nilobject;
                    setobj(L, ra, next);
                }
                dojump(pc, GETARG_sBx(i));
                vmbreak;
            }
            vmcase(SETLIST) vmcase(SETLISTO)
            {
                if (!ttistable(ra))
                    scrDebug_runerror(L, "bad code: list items need a table");
                Table *h = hvalue(ra);
                int bc = GETARG_Bx(i);
                int n;
                StkId opentop = nullptr;
                if (GET_OPCODE(i) == OP_SETLIST) {
                    n = (bc & (LFIELDS_PER_FLUSH - 1)) + 1;
                } else {
                    n = int(L->top - ra) - 1;
                    opentop = L->top;
                    L->top = L->ci->top;
                }
                bc &= ~(LFIELDS_PER_FLUSH - 1);
                for (; n > 0; n--)
                    setobj(L, scrTable_setnum(L, h, bc + n), ra + n);
                if (opentop != nullptr && opentop > L->top) {
                    // Open results reached above the frame: what they left there is released
                    // now, as nothing of the frame's would ever clear it.
                    StkId const frametop = L->top;
                    L->top = opentop;
                    scrCall_droptop(L, frametop);
                }
                vmbreak;
            }
            vmcase(CLOSE)
            {
                scrFunc_close(L, ra);
                vmbreak;
            }
            vmcase(CLOSURE)
            {
                Proto *p = cl->p->p[GETARG_Bx(i)];
                const int nup = p->nups;
                LClosure *ncl = scrFunc_newLclosure(L, nup, &cl->g);
                ncl->p = p;
                scrCount_incref(p);
                for (int j = 0; j < nup; j++, pcslot = ++pc) {
                    assert(GET_OPCODE(*pc) == OP_GETUPVAL || GET_OPCODE(*pc) == OP_MOVE);  // checked code
                    UpVal *uv;
                    if (GET_OPCODE(*pc) == OP_GETUPVAL)
                        uv = lupvalues(cl)[GETARG_B(*pc)];
                    else
                        uv = scrFunc_findupval(L, base + GETARG_B(*pc));
                    lupvalues(ncl)[j] = uv;
                    scrCount_incref(uv);
                }
                setgcvalue(L, ra, ncl);
                vmbreak;
            }
            // ---- The translated instructions (translate.h) ----
            vmxcase(ADDRR)
            {
                ArithOp(L, ra, RB(i), RC(i), TM_ADD, std::plus<scr_Number>());
                vmbreak;
            }
            vmxcase(ADDRN)
            {
                ArithNumberOp(L, ra, RB(i), KC(i), TM_ADD, std::plus<scr_Number>());
                vmbreak;
            }
            vmxcase(SUBRR)
            {
                ArithOp(L, ra, RB(i), RC(i), TM_SUB, std::minus<scr_Number>());
                vmbreak;
            }
            vmxcase(SUBRN)
            {
                ArithNumberOp(L, ra, RB(i), KC(i), TM_SUB, std::minus<scr_Number>());
                vmbreak;
            }
            vmxcase(MULRR)
            {
                ArithOp(L, ra, RB(i), RC(i), TM_MUL, std::multiplies<scr_Number>());
                vmbreak;
            }
            vmxcase(MULRN)
            {
                ArithNumberOp(L, ra, RB(i), KC(i), TM_MUL, std::multiplies<scr_Number>());
                vmbreak;
            }
            vmxcase(DIVRR)
            {
                ArithOp(L, ra, RB(i), RC(i), TM_DIV, std::divides<scr_Number>());
                vmbreak;
            }
            vmxcase(DIVRN)
            {
                ArithNumberOp(L, ra, RB(i), KC(i), TM_DIV, std::divides<scr_Number>());
                vmbreak;
            }
            vmxcase(LTRR)
            {
                CONDJUMP((LessThan<false, false>(L, RB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LTRN)
            {
                CONDJUMP((LessThan<false, true>(L, RB(i), KC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LTNR)
            {
                CONDJUMP((LessThan<true, false>(L, KB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LERR)
            {
                CONDJUMP((LessEqual<false, false>(L, RB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LERN)
            {
                CONDJUMP((LessEqual<false, true>(L, RB(i), KC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(LENR)
            {
                CONDJUMP((LessEqual<true, false>(L, KB(i), RC(i))) == GETARG_A(i));
                vmbreak;
            }
            vmxcase(EQRN)
            {
                // A value of another type is unequal to a number, and no metamethod takes part.
                const TValue *rb = RB(i);
                const int eq = ttisnumber(rb) && nvalue(rb) == nvalue(KC(i));
                CONDJUMP(eq == GETARG_A(i));
                vmbreak;
            }
            vmxcase(EQRS)
            {
                // A constant is a string of the string table: the same string, or a loose
                // string with its text.
                const uint64_t rb = RB(i)->v;
                const uint64_t kc = KC(i)->v;
                int eq = rb == kc;
                if (!eq && HasTag(rb, SCR_TSTRING)) [[unlikely]]
                    eq = SameText(L, rb, kc);
                CONDJUMP(eq == GETARG_A(i));
                vmbreak;
            }
            vmxcase(GETFIELD)
            {
                StkId rb = RB(i);
                const TValue *kc = KC(i);
                const uint64_t tb = rb->v;
                if (HasTag(tb, SCR_TTABLE)) {
                    const uint64_t v = scrTable_strvalue(L, reinterpret_cast<const Table *>(tb & kPayloadMask), kc->v);
                    if (v != 0) {
                        StoreBits(L, ra, v);
                        vmbreak;
                    }
                }
                scrVM_gettable(L, rb, kc, ra);
                vmbreak;
            }
            vmxcase(SETFIELD)
            {
                // As SETTABLE: an existing field of a table gets a new non-nil value directly.
                const TValue *kb = KB(i);
                const TValue *rc = RKC(i);
                if (ttistable(ra) && !ttisnil(rc)) {
                    Table *h = hvalue(ra);
                    Node *n = scrTable_strnode(L, h, kb->v);
                    if (n != nullptr && !ttisnil(&n->i_val)) {
                        h->flags = 0;
                        setobj(L, &n->i_val, rc);
                        vmbreak;
                    }
                }
                scrVM_settable(L, ra, kb, rc);
                vmbreak;
            }
            vmxcase(SELFS)
            {
                SelfOp(L, ra, RB(i), KC(i));
                vmbreak;
            }
            vmxcase(RETURNN)
            {
                RETURN_FIXED(GETARG_B(i) - 1);
            }
            vmxcase(RETURN0)
            {
                RETURN_FIXED(0);
            }
            vmxcase(RETURN1)
            {
                RETURN_FIXED(1);
            }
            vmdefault  // opcodes 35 to 63 do nothing
            {
                vmbreak;
            }
        }
    }
}
