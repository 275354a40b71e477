#include "script/object.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/allocation.h"
#include "script/call.h"
#include "script/collector.h"
#include "script/state.h"
#include "script/string_table.h"

const TValue scrObject_nilobject = {0};

const char *const scrObject_typenames[] = {"nil",      "boolean",  "userdata", "number", "string", "table",
                                           "function", "userdata", "thread",   "proto",  "upval"};

int scrObject_log2(unsigned int x)
{
    int l = -1;
    while (x) {
        ++l;
        x >>= 1;
    }
    return l;
}

int scrObject_int2fb(unsigned int x)
{
    int m = 0;  // exponent
    while (x >= (1u << 3)) {
        x = (x + 1) >> 1;
        ++m;
    }
    return (m << 3) | int(x);
}

int scrObject_rawequalObj(const TValue *t1, const TValue *t2)
{
    if (ttype(t1) != ttype(t2))
        return 0;
    switch (ttype(t1)) {
    case SCR_TNIL:
        return 1;
    case SCR_TNUMBER:
        return nvalue(t1) == nvalue(t2);
    case SCR_TBOOLEAN:
        return bvalue(t1) == bvalue(t2);
    case SCR_TLIGHTUSERDATA:
        return pvalue(t1) == pvalue(t2);
    default:
        return gcvalue(t1) == gcvalue(t2);
    }
}

// Decimal numerals only (the C runtime would also take hexadecimal, "inf" and "nan").
static bool IsDecimalNumeral(const char *s)
{
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    if (*s == '+' || *s == '-')
        ++s;
    bool digits = false;
    while (std::isdigit(static_cast<unsigned char>(*s))) {
        ++s;
        digits = true;
    }
    if (*s == '.') {
        ++s;
        while (std::isdigit(static_cast<unsigned char>(*s))) {
            ++s;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (*s == 'e' || *s == 'E') {
        ++s;
        if (*s == '+' || *s == '-')
            ++s;
        if (!std::isdigit(static_cast<unsigned char>(*s)))
            return false;
        while (std::isdigit(static_cast<unsigned char>(*s)))
            ++s;
    }
    while (std::isspace(static_cast<unsigned char>(*s)))
        ++s;
    return *s == '\0';
}

int scrObject_str2d(const char *s, scr_Number *result)
{
    if (!IsDecimalNumeral(s))
        return 0;
    char *endptr;
    const double d = std::strtod(s, &endptr);
    if (endptr == s)
        return 0;
    *result = static_cast<scr_Number>(d);
    return 1;
}

namespace {

constexpr int kPrintDigits = 14;  // significant digits of "%.14g"

// Exact decimal digits of a positive finite float m * 2^e2: the first kPrintDigits + 1
// significant digits into d (fewer when the expansion ends sooner, the rest zero), whether
// any non-zero digit follows them, and the decimal exponent of the first digit.
struct Digits {
    uint8_t d[kPrintDigits + 1];
    bool sticky;
    int exp10;
};

// Appends the decimal digits of a non-zero integer; returns how many it had.
int IntegerDigits(unsigned __int128 v, Digits &out, int &count, int limit)
{
    char text[40];
    int n = 0;
    if (v >> 64 == 0) {
        for (uint64_t w = uint64_t(v); w != 0; w /= 10)
            text[n++] = char(w % 10);
    } else {
        for (; v != 0; v /= 10)
            text[n++] = char(uint64_t(v % 10));
    }
    for (int i = n - 1; i >= 0; i--) {
        if (count < limit)
            out.d[count++] = uint8_t(text[i]);
        else if (text[i] != 0)
            out.sticky = true;
    }
    return n;
}

// The fraction f / 2^s (f < 2^s, s <= 149) as digits after the point, continuing out.
// Three 64-bit words hold f times 10 without loss (s + 4 bits).
void FractionDigits(uint32_t f, int s, Digits &out, int &count, int limit, bool leading)
{
    if (s <= 60) {
        uint64_t w = f;
        const uint64_t mask = (uint64_t(1) << s) - 1;
        while (w != 0 && count < limit) {
            w *= 10;
            const int digit = int(w >> s);
            w &= mask;
            if (leading && digit == 0) {
                out.exp10--;
                continue;
            }
            leading = false;
            out.d[count++] = uint8_t(digit);
        }
        if (w != 0)
            out.sticky = true;
        return;
    }
    uint64_t w[3] = {f, 0, 0};
    const int top = s / 64;  // the word holding bit s
    const int shift = s % 64;
    auto nonzero = [&] { return (w[0] | w[1] | w[2]) != 0; };
    while (nonzero() && count < limit) {
        uint64_t carry = 0;
        for (uint64_t &word : w) {
            const unsigned __int128 p = static_cast<unsigned __int128>(word) * 10 + carry;
            word = uint64_t(p);
            carry = uint64_t(p >> 64);
        }
        // The digit is the bits at s and above (fewer than 4 of them).
        uint64_t digit = w[top] >> shift;
        if (shift != 0 && top + 1 < 3)
            digit |= w[top + 1] << (64 - shift);
        w[top] &= (shift == 0) ? 0 : ((uint64_t(1) << shift) - 1);
        for (int i = top + 1; i < 3; i++)
            w[i] = 0;
        if (leading && digit == 0) {
            out.exp10--;
            continue;
        }
        leading = false;
        out.d[count++] = uint8_t(digit);
    }
    if (nonzero())
        out.sticky = true;
}

Digits ExactDigits(uint32_t m, int e2)
{
    Digits out{};
    int count = 0;
    const int limit = kPrintDigits + 1;
    if (e2 >= 0) {  // an integer below 2^128
        out.exp10 = IntegerDigits(static_cast<unsigned __int128>(m) << e2, out, count, limit) - 1;
        return out;
    }
    const int s = -e2;
    const uint32_t ipart = s < 32 ? m >> s : 0;
    const uint32_t fpart = s < 32 ? m & ((uint32_t(1) << s) - 1) : m;
    if (ipart != 0) {
        out.exp10 = IntegerDigits(ipart, out, count, limit) - 1;
        FractionDigits(fpart, s, out, count, limit, false);
    } else {
        out.exp10 = -1;
        FractionDigits(fpart, s, out, count, limit, true);
    }
    return out;
}

// Digits of a whole number below 10^15 (at least one), two at a time from a table; returns
// how many were written.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
int DigitCount(uint64_t v)
{
    if (v <= 0xFFFFFFFFu) {  // the common case: a count of the powers of ten it reaches
        const uint32_t w = uint32_t(v);
        return 1 + (w >= 10u) + (w >= 100u) + (w >= 1000u) + (w >= 10000u) + (w >= 100000u) + (w >= 1000000u) +
               (w >= 10000000u) + (w >= 100000000u) + (w >= 1000000000u);
    }
    int n = 1;
    for (uint64_t limit = 10; v >= limit && n < 20; limit *= 10)
        n++;
    return n;
}
// Writes v's digits, two at a time, down from p (which ends up at the first digit).
template <typename Unsigned>
void DigitsDownFrom(Unsigned v, char *p)
{
    while (v >= 100) {
        const Unsigned pair = v % 100;
        v /= 100;
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * pair], 2);
    }
    if (v >= 10) {
        p -= 2;
        std::memcpy(p, &kDigitPairs[2 * v], 2);
    } else {
        *--p = char('0' + v);
    }
}

int WholeDigits(uint64_t v, char *out)
{
    const int n = DigitCount(v);
    if (v <= 0xFFFFFFFFu) {
        DigitsDownFrom(uint32_t(v), out + n);  // the same digits in cheaper arithmetic
    } else {
        DigitsDownFrom(v, out + n);
    }
    return n;
}

// Copies as much of the text as fits with its terminating zero; the full length, as snprintf.
int CopyOut(const char *text, int len, char *buffer, size_t size)
{
    if (size > 0) {
        const size_t k = size_t(len) < size ? size_t(len) : size - 1;
        std::memcpy(buffer, text, k);
        buffer[k] = '\0';
    }
    return len;
}

// Ends the text from start to p: terminated in place when it was written into the buffer,
// else copied out as far as it fits.
int Finish(const char *start, char *p, const char *text, char *buffer, size_t size)
{
    if (start != text) {
        *p = '\0';
        return int(p - start);
    }
    return CopyOut(text, int(p - text), buffer, size);
}

}  // namespace

int scrObject_num2str(scr_Number n, char *buffer, size_t size)
{
    // "%.14g" of the float widened to a double, without the C library's general formatter.
    // The widened value is exact, so its decimal expansion is generated exactly and rounded
    // to 14 digits half to even, as the C library does in the default rounding mode.
    uint32_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    // The longest text is 21 characters ("-1.2345678901234e-45"): a buffer of kDirectSize
    // or more is written directly, a smaller one gets a copy of what fits.
    constexpr size_t kDirectSize = 32;
    char text[40];
    char *const start = size >= kDirectSize ? buffer : text;
    char *p = start;
    if (bits >> 31)
        *p++ = '-';
    const int biased = int((bits >> 23) & 0xFF);
    const uint32_t fraction = bits & 0x7FFFFF;
    if (biased == 0xFF) {
        std::memcpy(p, fraction != 0 ? "nan" : "inf", 3);
        p += 3;
    } else if (biased == 0 && fraction == 0) {
        *p++ = '0';
    } else {
        const uint32_t m = biased != 0 ? (fraction | 0x800000) : fraction;
        const int e2 = (biased != 0 ? biased : 1) - 150;
        // Whole numbers below 2^46 (at most 14 digits) print as their digits: the common case.
        if (e2 >= -23 && e2 <= 22 && (e2 >= 0 || (m & ((uint32_t(1) << -e2) - 1)) == 0)) {
            const uint64_t v = e2 >= 0 ? uint64_t(m) << e2 : uint64_t(m >> -e2);
            p += WholeDigits(v, p);
            return Finish(start, p, text, buffer, size);
        }
        // A short binary fraction (halves, quarters, ... down to 2^-13) whose whole part's
        // digits and s fraction digits make at most 14: its exact expansion is the text, with
        // no rounding and no trailing zero. From 2^-13 up it is never written with an exponent.
        if (e2 < 0 && e2 >= -13) {
            const int s = -e2;
            const uint32_t ipart = m >> s;
            uint32_t fpart = m & ((uint32_t(1) << s) - 1);
            if (DigitCount(ipart) + s <= kPrintDigits) {
                p += WholeDigits(ipart, p);  // "0" for none
                *p++ = '.';
                const uint32_t mask = (uint32_t(1) << s) - 1;
                while (fpart != 0) {
                    fpart *= 10;
                    *p++ = char('0' + (fpart >> s));
                    fpart &= mask;
                }
                return Finish(start, p, text, buffer, size);
            }
        }
        Digits dg = ExactDigits(m, e2);
        // Round to 14 digits: up when the 15th is above 5, or 5 with more after it, or 5
        // alone after an odd 14th digit.
        const int d15 = dg.d[kPrintDigits];
        if (d15 > 5 || (d15 == 5 && (dg.sticky || (dg.d[kPrintDigits - 1] & 1)))) {
            int i = kPrintDigits - 1;
            while (i >= 0 && dg.d[i] == 9)
                dg.d[i--] = 0;
            if (i >= 0) {
                dg.d[i]++;
            } else {  // 99...9 became 100...0
                dg.d[0] = 1;
                dg.exp10++;
            }
        }
        int last = kPrintDigits - 1;  // trailing zeros are not printed
        while (last > 0 && dg.d[last] == 0)
            last--;
        const int x = dg.exp10;
        if (x < -4 || x >= kPrintDigits) {
            *p++ = char('0' + dg.d[0]);
            if (last > 0) {
                *p++ = '.';
                for (int i = 1; i <= last; i++)
                    *p++ = char('0' + dg.d[i]);
            }
            *p++ = 'e';
            *p++ = x < 0 ? '-' : '+';
            const int ax = x < 0 ? -x : x;
            if (ax >= 100)
                *p++ = char('0' + ax / 100);
            *p++ = char('0' + ax / 10 % 10);
            *p++ = char('0' + ax % 10);
        } else if (x >= 0) {
            for (int i = 0; i <= x; i++)
                *p++ = char('0' + dg.d[i]);
            if (last > x) {
                *p++ = '.';
                for (int i = x + 1; i <= last; i++)
                    *p++ = char('0' + dg.d[i]);
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int i = x + 1; i < 0; i++)
                *p++ = '0';
            for (int i = 0; i <= last; i++)
                *p++ = char('0' + dg.d[i]);
        }
    }
    return Finish(start, p, text, buffer, size);
}

void scrObject_chunkid(char *out, const char *source, int bufflen)
{
    if (*source == '=') {
        std::strncpy(out, source + 1, size_t(bufflen));
        out[bufflen - 1] = '\0';
        return;
    }
    std::string r;
    if (*source == '@') {
        ++source;
        const int room = bufflen - int(sizeof(" `...' "));
        const int l = int(std::strlen(source));
        if (l > room) {
            source += l - room;
            r = "...";
        }
        r += source;
    } else {
        int len = int(std::strcspn(source, "\n"));
        const int room = bufflen - int(sizeof(" [string \"...\"] "));
        if (len > room)
            len = room;
        r = "[string \"";
        if (source[len] != '\0') {
            r.append(source, size_t(len));
            r += "...";
        } else {
            r += source;
        }
        r += "\"]";
    }
    std::snprintf(out, size_t(bufflen), "%s", r.c_str());
}

std::string scrObject_vformat(const char *fmt, va_list argp)
{
    std::string out;
    char buff[64];
    for (;;) {
        const char *e = std::strchr(fmt, '%');
        if (e == nullptr)
            break;
        out.append(fmt, size_t(e - fmt));
        switch (e[1]) {
        case 's': {
            const char *s = va_arg(argp, const char *);
            out += (s != nullptr) ? s : "(null)";
            break;
        }
        case 'c':
            out += static_cast<char>(va_arg(argp, int));
            break;
        case 'd':  // an int made a number, printed as numbers are
            scrObject_num2str(static_cast<scr_Number>(va_arg(argp, int)), buff, sizeof buff);
            out += buff;
            break;
        case 'f':
            scrObject_num2str(static_cast<scr_Number>(va_arg(argp, double)), buff, sizeof buff);
            out += buff;
            break;
        case '%':
            out += '%';
            break;
        case '\0':
            out += '%';
            fmt = e + 1;
            goto done;
        default:
            out.append(e, 2);
            break;
        }
        fmt = e + 2;
    }
    out += fmt;
done:
    return out;
}

const char *scrObject_pushvfstring(scr_State *L, const char *fmt, va_list argp)
{
    const std::string out = scrObject_vformat(fmt, argp);
    TString *ts = scrString_newlstr(L, out.data(), out.size());
    scrCall_pushobject(L, ObjectBits(ts));
    return getstr(ts);
}

const char *scrObject_pushfstring(scr_State *L, const char *fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    const char *msg = scrObject_pushvfstring(L, fmt, argp);
    va_end(argp);
    return msg;
}

Udata *scrObject_newuserdata(scr_State *L, size_t s)
{
    if (s >= 0xFFFFFFF0u)
        scrAlloc_realloc(L, nullptr, 0, 0xFFFFFFFFu);
    Udata *u = static_cast<Udata *>(scrAlloc_realloc(L, nullptr, 0, scrObject_sizeuserdata(s)));
    u->tt = SCR_TUSERDATA;
    u->marked = kNotFinalizedBit;
    u->count = 0;
    u->len = s;
    u->metatable = defaultmeta(L);
    scrCount_incref(u->metatable);
    scrCollect_linkat(&G(L)->rootudata, u);
    return u;
}
