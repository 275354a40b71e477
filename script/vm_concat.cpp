// Concatenation of a run of strings and numbers, with the __concat metamethod for anything
// else.
#include <cassert>
#include <cstring>

#include "script/debug.h"
#include "script/string_table.h"
#include "script/vm_internal.h"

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
                if (!scrVM_callbintm(L, top - 2, top - 1, top - 2, TM_CONCAT))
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
            scrDebug_checkafford(L, scrDebug_alloccost(scrString_sizestring(size_t(tl))));
            // The text is written straight into the new string's block, which is then interned
            // (nothing can raise an error between the two).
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
            // Store first: the result may be one of the sources.
            setgcvalue(L, top - n, scrString_intern(L, ts));
            for (int v = n - 1; v > 0; v--)
                setnilvalue(L, top - v);
        }
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}
