// The table library. The array size always lives in the table's field "n".
#include <cassert>
#include <cstring>

#include "script/allocation.h"
#include "script/auxlib.h"
#include "script/debug.h"
#include "script/libraries.h"
#include "script/call.h"
#include "script/state.h"
#include "script/string_table.h"
#include "script/table.h"

namespace {

int AuxGetn(scr_State *L, int n)
{
    scrL_checktype(L, n, SCR_TTABLE);
    return scrL_getn(L, n);
}

int ForeachI(scr_State *L)
{
    const int n = AuxGetn(L, 1);
    scrL_checktype(L, 2, SCR_TFUNCTION);
    for (long i = 1; i <= n; i++) {  // long: i passes n even when n is the largest int
        scrDebug_chargebudget(L, kCallCost);
        scr_pushvalue(L, 2);
        scr_pushnumber(L, scr_Number(i));
        scr_rawgeti(L, 1, int(i));
        scr_call(L, 2, 1);
        if (!scr_isnil(L, -1))
            return 1;
        scr_pop(L, 1);
    }
    return 0;
}

int Foreach(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    scrL_checktype(L, 2, SCR_TFUNCTION);
    scr_pushnil(L);
    for (;;) {
        scrDebug_chargebudget(L, kCallCost);
        if (scr_next(L, 1) == 0)
            return 0;
        scr_pushvalue(L, 2);
        scr_pushvalue(L, -3);  // key
        scr_pushvalue(L, -3);  // value
        scr_call(L, 2, 1);
        if (!scr_isnil(L, -1))
            return 1;
        scr_pop(L, 2);  // value and result
    }
}

int GetN(scr_State *L)
{
    scr_pushnumber(L, scr_Number(AuxGetn(L, 1)));
    scrDebug_checkbudget(L);  // counting the entries paid as it went
    return 1;
}

int SetN(scr_State *L)
{
    scrL_checktype(L, 1, SCR_TTABLE);
    scrL_setn(L, 1, scrL_checkint(L, 2));
    return 0;
}

// Positions and sizes the table functions accept: a script number holds every integer up
// to 2^24 exactly, and a size this small keeps the moves of insert and remove bounded.
constexpr int kMaxPosition = 1 << 24;

// The array size of argument 1 for a function that moves elements.
int MovableSize(scr_State *L)
{
    const int n = AuxGetn(L, 1);
    scrL_argcheck(L, n < kMaxPosition, 1, "table too big");
    return n;
}

int Insert(scr_State *L)
{
    int v = scr_gettop(L);
    int n = MovableSize(L) + 1;
    int pos;
    if (v == 2) {
        pos = n;  // at the end
    } else {
        pos = scrL_checkint(L, 2);
        scrL_argcheck(L, 1 <= pos && pos <= kMaxPosition, 2, "position out of bounds");
        if (pos > n)
            n = pos;  // the array grows up to pos
        v = 3;
    }
    scrDebug_chargebudget(L, kEntryCost * (int64_t(n) - pos));  // the entries moved up
    scrL_setn(L, 1, n);
    while (--n >= pos) {
        scr_rawgeti(L, 1, n);
        scr_rawseti(L, 1, n + 1);  // t[n+1] = t[n]
    }
    scr_pushvalue(L, v);
    scr_rawseti(L, 1, pos);
    return 0;
}

int Remove(scr_State *L)
{
    const int n = MovableSize(L);
    int pos = scrL_optint(L, 2, n);
    if (n <= 0)
        return 0;
    // Outside 1..n there is nothing to remove; the last element must not go instead.
    scrL_argcheck(L, 1 <= pos && pos <= n, 2, "position out of bounds");
    scrDebug_chargebudget(L, kEntryCost * (int64_t(n) - pos));  // the entries moved down
    scrL_setn(L, 1, n - 1);
    scr_rawgeti(L, 1, pos);  // the result
    for (; pos < n; pos++) {
        scr_rawgeti(L, 1, pos + 1);
        scr_rawseti(L, 1, pos);  // t[pos] = t[pos+1]
    }
    scr_pushnil(L);
    scr_rawseti(L, 1, n);
    return 1;
}

// Joins with fewer pieces than this go through the auxiliary buffer.
constexpr long kSmallConcat = 16;

int Concat(scr_State *L)
{
    scrL_Buffer b;
    size_t lsep;
    const char *sep = scrL_optlstring(L, 2, "", &lsep);
    int i = scrL_optint(L, 3, 1);
    int n = scrL_optint(L, 4, 0);
    scrL_checktype(L, 1, SCR_TTABLE);
    if (n == 0)
        n = scrL_getn(L, 1);
    if (n - long(i) < kSmallConcat) {
        scrL_buffinit(L, &b);
        for (long k = i; k <= n; k++) {  // long: k passes n even when n is the largest int
            scrDebug_chargebudget(L, kEntryCost);
            scr_rawgeti(L, 1, int(k));
            scrL_argcheck(L, scr_isstring(L, -1), 1, "table contains non-strings");
            scrL_addvalue(&b);
            if (k != n)
                scrL_addlstring(&b, sep, lsep);
        }
        scrL_pushresult(&b);
        return 1;
    }
    // Many pieces: their lengths are added first, then the text is written once, straight
    // into the new string's block. Nothing in between can fail or run a script: the pieces
    // are read raw and a number's text is formatted into a local buffer.
    uint64_t total = 0;
    for (long k = i; k <= n; k++) {
        scrDebug_chargebudget(L, 2 * kEntryCost);  // read here, and again when copied
        scr_rawgeti(L, 1, int(k));
        scrL_argcheck(L, scr_isstring(L, -1), 1, "table contains non-strings");
        total += scr_strlen(L, -1);
        scr_pop(L, 1);
        if (k != n)
            total += lsep;
    }
    if (total >= 0xFFFFFFFEu)
        scrDebug_runerror(L, "string size overflow");
    scrDebug_chargebudget(L, int64_t(total / kCopyBytesPerUnit));
    scrDebug_checkafford(L, scrDebug_alloccost(scrString_sizestring(size_t(total))));
    Table *const h = hvalue(L->base);
    TString *ts = scrString_newblock(L, size_t(total));
    char *const out = getstr(ts);
    size_t pos = 0;
    for (long k = i; k <= n; k++) {
        const TValue *v = scrTable_getnum(L, h, int(k));
        char number[32];
        const char *piece;
        size_t l;
        if (ttisstring(v)) {
            piece = svalue(v);
            l = tsvalue(v)->len;
        } else {  // a number, as the count found: the same text as its string
            piece = number;
            l = size_t(scrObject_num2str(nvalue(v), number, sizeof number));
        }
        assert(pos + l <= total);
        std::memcpy(out + pos, piece, l);
        pos += l;
        if (k != n) {
            std::memcpy(out + pos, sep, lsep);
            pos += lsep;
        }
    }
    assert(pos == total);
    scrCall_pushobject(L, ObjectBits(scrString_intern(L, ts)));
    return 1;
}

// ---- Quicksort on t[1..n], elements read and written raw ----

void Set2(scr_State *L, int i, int j)
{
    scr_rawseti(L, 1, i);
    scr_rawseti(L, 1, j);
}

bool SortComp(scr_State *L, int a, int b)
{
    scrDebug_chargebudget(L, kCallCost);  // the two values fetched, compared and dropped
    if (!scr_isnil(L, 2)) {
        scr_pushvalue(L, 2);
        scr_pushvalue(L, a - 1);  // -1 for the function just pushed
        scr_pushvalue(L, b - 2);  // -2 for the function and a
        scr_call(L, 2, 1);
        const bool res = scr_toboolean(L, -1);
        scr_pop(L, 1);
        return res;
    }
    return scr_lessthan(L, a, b);
}

void AuxSort(scr_State *L, int l, int u)
{
    while (l < u) {  // the larger part loops, the smaller one recurses
        // order a[l], a[(l+u)/2] and a[u]
        scr_rawgeti(L, 1, l);
        scr_rawgeti(L, 1, u);
        if (SortComp(L, -1, -2))
            Set2(L, l, u);
        else
            scr_pop(L, 2);
        if (u - l == 1)
            break;
        int i = l + (u - l) / 2;
        scr_rawgeti(L, 1, i);
        scr_rawgeti(L, 1, l);
        if (SortComp(L, -2, -1)) {
            Set2(L, i, l);
        } else {
            scr_pop(L, 1);
            scr_rawgeti(L, 1, u);
            if (SortComp(L, -1, -2))
                Set2(L, i, u);
            else
                scr_pop(L, 2);
        }
        if (u - l == 2)
            break;
        scr_rawgeti(L, 1, i);  // the pivot, parked at u-1
        scr_pushvalue(L, -1);
        scr_rawgeti(L, 1, u - 1);
        Set2(L, i, u - 1);
        i = l;
        int j = u - 1;
        for (;;) {
            while (scr_rawgeti(L, 1, ++i), SortComp(L, -1, -2)) {
                if (i > u)
                    scrL_error(L, "invalid order function for sorting");
                scr_pop(L, 1);
            }
            while (scr_rawgeti(L, 1, --j), SortComp(L, -3, -1)) {
                if (j < l)
                    scrL_error(L, "invalid order function for sorting");
                scr_pop(L, 1);
            }
            if (j < i) {
                scr_pop(L, 3);  // pivot, a[i], a[j]
                break;
            }
            Set2(L, i, j);
        }
        scr_rawgeti(L, 1, u - 1);
        scr_rawgeti(L, 1, i);
        Set2(L, u - 1, i);
        if (i - l < u - i) {
            j = l;
            i = i - 1;
            l = i + 2;
        } else {
            j = i + 1;
            i = u;
            u = j - 2;
        }
        AuxSort(L, j, i);
    }
}

int Sort(scr_State *L)
{
    const int n = MovableSize(L);
    scrL_checkstack(L, 40, "");
    if (!scr_isnoneornil(L, 2))
        scrL_checktype(L, 2, SCR_TFUNCTION);
    scr_settop(L, 2);
    AuxSort(L, 1, n);
    return 0;
}

const scrL_reg kTabLib[] = {{"concat", Concat}, {"foreach", Foreach}, {"foreachi", ForeachI},
                            {"getn", GetN},     {"setn", SetN},       {"sort", Sort},
                            {"insert", Insert}, {"remove", Remove},   {nullptr, nullptr}};

}  // namespace

int scr_tablibopen(scr_State *L)
{
    scrL_openlib(L, "table", kTabLib, 0);
    return 1;
}
