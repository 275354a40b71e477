// Conversions between numbers and strings, and arithmetic on operands that are not both
// numbers.
#include <cstdlib>

#include "script/debug.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/vm_internal.h"

// Number operands pass through untouched, while strings are parsed into a temporary the caller
// supplies, so a conversion never alters the source operand. Arithmetic builds on this: it
// converts both operands first and turns to metamethods, then to an error, only when one of them
// won't convert. The for-loop check reuses the same conversion but writes the number back into the
// register.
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
    // The longest "%.14g" text, such as -1.2345678901234e-308, takes 21 characters plus the
    // terminator, so 32 bytes are enough.
    char s[32];
    scrDebug_spendbudget(L, kNumberTextCost);
    scrObject_num2str(nvalue(obj), s, sizeof s);
    setgcvalue(L, obj, scrString_new(L, s));
    return 1;
}

void scrVM_arith(scr_State *L, StkId ra, const TValue *rb, const TValue *rc, TMS op)
{
    TValue tempb, tempc;
    const TValue *b;
    const TValue *c;
    // If rb fails, rc is not converted and c stays unset, so the failure branch uses the original
    // operands. With "10" and 1, b points at tempb holding 10 and TM_ADD stores 11.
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
            // Copied because f points into the globals table, which the called function may
            // change.
            const TValue fv = *f;
            scrVM_calltmres(L, ra, &fv, b, c);
            break;
        }
        default:
            break;
        }
    } else if (!scrVM_callbintm(L, rb, rc, ra, op)) {
        scrDebug_aritherror(L, rb, rc);
    }
}

namespace {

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

}  // namespace

// Out of the loop, which runs it only for such operands.
void scrVM_foroperands(scr_State *L, StkId ra)
{
    // The initial value gets no conversion: "1" raises the error here, while a limit of "10"
    // becomes 10.
    if (!ttisnumber(ra))
        scrDebug_runerror(L, "`for' initial value must be a number");
    if (!ForNumber(L, ra + 1))
        scrDebug_runerror(L, "`for' limit must be a number");
    if (!ForNumber(L, ra + 2))
        scrDebug_runerror(L, "`for' step must be a number");
}
