/*
 * Supplies the C library and ASCII case functions that the engine calls through its string table.
 * rwStringOpen points each table entry at a standard function or at one defined here, and callers
 * then go through the table. The case conversion avoids the C locale, so bytes outside A-Z and a-z
 * keep their value on every platform.
 */
#include "engine/core/string_functions.h"

#include <cstdio>
#include <cstring>

#include "engine/core/memory.h"

namespace {

int MapLower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
int MapUpper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int Sprintf(RwChar *buffer, const RwChar *format, ...)
{
    va_list args;
    va_start(args, format);
    const int written = std::vsprintf(buffer, format, args);
    va_end(args);
    return written;
}

int Vsprintf(RwChar *buffer, const RwChar *format, va_list args) { return std::vsprintf(buffer, format, args); }

// The C++ library overloads strrchr, strchr and strstr on constness; these wrappers give the one
// signature the table needs, const in and mutable out.
RwChar *StrRChr(const RwChar *s, int c) { return const_cast<RwChar *>(std::strrchr(s, c)); }
RwChar *StrChr(const RwChar *s, int c) { return const_cast<RwChar *>(std::strchr(s, c)); }
RwChar *StrStr(const RwChar *s, const RwChar *t) { return const_cast<RwChar *>(std::strstr(s, t)); }

int Sscanf(const RwChar *string, const RwChar *format, ...)
{
    va_list args;
    va_start(args, format);
    const int scanned = std::vsscanf(string, format, args);
    va_end(args);
    return scanned;
}

}  // namespace

int RwStringCompareIgnoringCase(const RwChar *a, const RwChar *b)
{
    if (!a || !b) {
        return 0;
    }
    for (;; ++a, ++b) {
        // Going through unsigned char keeps bytes from 0x80 up positive, so they sort after ASCII.
        const int ca = MapLower(static_cast<unsigned char>(*a));
        const int cb = MapLower(static_cast<unsigned char>(*b));
        // Stops at the first difference or at a shared terminator: "Ab" against "aC" gives 'b' -
        // 'c' = -1, and a prefix sorts before the longer string.
        if (ca != cb || ca == 0) {
            return ca - cb;
        }
    }
}

RwChar *RwStringToUpper(RwChar *string)
{
    if (!string) {
        return nullptr;
    }
    for (RwChar *p = string; *p; ++p) {
        *p = static_cast<RwChar>(MapUpper(static_cast<unsigned char>(*p)));
    }
    return string;
}

RwChar *RwStringToLower(RwChar *string)
{
    if (!string) {
        return nullptr;
    }
    for (RwChar *p = string; *p; ++p) {
        *p = static_cast<RwChar>(MapLower(static_cast<unsigned char>(*p)));
    }
    return string;
}

RwBool RwStringDestroy(RwChar *string)
{
    RwFree(string);
    return 1;
}

RwBool rwStringOpen(RwStringFunctions *functions)
{
    functions->vecSprintf = Sprintf;
    functions->vecVsprintf = Vsprintf;
    functions->rwstrcpy = std::strcpy;
    functions->rwstrncpy = std::strncpy;
    functions->rwstrcat = std::strcat;
    functions->rwstrncat = std::strncat;
    functions->rwstrrchr = StrRChr;
    functions->rwstrchr = StrChr;
    functions->rwstrstr = StrStr;
    functions->rwstrcmp = std::strcmp;
    functions->rwstrncmp = std::strncmp;
    functions->rwstricmp = RwStringCompareIgnoringCase;
    functions->rwstrlen = std::strlen;
    functions->rwstrupr = RwStringToUpper;
    functions->rwstrlwr = RwStringToLower;
    functions->rwstrtok = std::strtok;
    functions->rwsscanf = Sscanf;
    return 1;
}
