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

int scrObject_num2str(scr_Number n, char *buffer, size_t size)
{
    return std::snprintf(buffer, size, "%.14g", static_cast<double>(n));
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
