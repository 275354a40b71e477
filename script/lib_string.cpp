// The string library: measuring, slicing, case mapping, building, formatting, dumping and
// pattern matching with captures. Positions and counts are 32-bit floats.
#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "script/allocation.h"
#include "script/auxlib.h"
#include "script/call.h"
#include "script/debug.h"
#include "script/libraries.h"
#include "script/string_table.h"

namespace {

constexpr int kMaxCaptures = 32;
constexpr int kMaxMatchDepth = 200;  // recursion of the matcher: one level per pattern item
// Matching is paid from the call budget by the step: a step is one pattern item tried at one
// subject position, or one subject byte scanned by a repetition or "%b". Real patterns need a
// few steps per subject byte; a backtracking pattern such as a long chain of "a*" on a long
// subject, which would run for years, is ended by the budget like an endless loop. Steps are
// paid this many at a time, and what is left at the end.
constexpr long kStepsPerCharge = 4096;
constexpr int kCapUnfinished = -1;
constexpr int kCapPosition = -2;
constexpr char kEsc = '%';
constexpr const char *kPatternChars = "^$*+?.([%-";
constexpr size_t kMaxItem = 512;
constexpr int kMaxFormat = 20;
// An item formatted by the C library: the call parses the conversion and reads the argument.
constexpr int64_t kFormatItemCost = 32;
constexpr int64_t kFloatDigitCost = 8;

inline int uchar(char c) { return static_cast<unsigned char>(c); }

long PosRelat(long pos, size_t len) { return pos >= 0 ? pos : long(len) + pos + 1; }

// The first argument of the running function when it is a string, read in place: the common
// case of scrL_checklstring.
inline const TString *StringArgument(scr_State *L)
{
    return (L->top > L->base && ttisstring(L->base)) ? tsvalue(L->base) : nullptr;
}

// Pushes a number result as scr_pushnumber does.
inline void PushNumberResult(scr_State *L, scr_Number n)
{
    if (L->top < L->stack + L->stacksize - 1) {
        StoreBits(L, L->top, NumberBits(n));
        L->top++;
    } else {
        scr_pushnumber(L, n);
    }
}

int StrLen(scr_State *L)
{
    if (const TString *ts = StringArgument(L)) {
        PushNumberResult(L, scr_Number(ts->len));
        return 1;
    }
    size_t l;
    scrL_checklstring(L, 1, &l);
    scr_pushnumber(L, scr_Number(l));
    return 1;
}

int StrSub(scr_State *L)
{
    size_t l;
    const char *s = scrL_checklstring(L, 1, &l);
    long start = PosRelat(scrL_checklong(L, 2), l);
    long end = PosRelat(scrL_optlong(L, 3, -1), l);
    if (start < 1)
        start = 1;
    if (end > long(l))
        end = long(l);
    if (start <= end)
        scr_pushlstring(L, s + start - 1, size_t(end - start + 1));
    else
        scr_pushstring(L, "");
    return 1;
}

int MapCase(scr_State *L, int (*map)(int))
{
    size_t l;
    scrL_Buffer b;
    const char *s = scrL_checklstring(L, 1, &l);
    scrDebug_chargebudget(L, int64_t(l));  // mapped a byte at a time
    scrL_buffinit(L, &b);
    for (size_t i = 0; i < l; i++)
        scrL_putchar(&b, static_cast<char>(map(uchar(s[i]))));
    scrL_pushresult(&b);
    return 1;
}
int StrLower(scr_State *L)
{
    return MapCase(L, [](int c) { return std::tolower(c); });
}
int StrUpper(scr_State *L)
{
    return MapCase(L, [](int c) { return std::toupper(c); });
}

// The longest result a state can hold: it is built in a userdata and then copied into a
// string, and each must fit one block with its header.
constexpr size_t kMaxResultLength = kMaxBlock - 64;
static_assert(sizeof(Udata) < 64 && sizeof(TString) < 64, "object headers fit the margin");

int StrRep(scr_State *L)
{
    size_t l;
    const char *s = scrL_checklstring(L, 1, &l);
    const int n = scrL_checkint(L, 2);
    if (n <= 0 || l == 0) {
        scr_pushstring(L, "");
        return 1;
    }
    // The result is sized before anything is built: one that no state can hold is a memory
    // error at once, and one the allocator refuses fails on its single request.
    if (l > kMaxResultLength / size_t(n))
        scrCall_throw(L, SCR_ERRMEM);
    const size_t total = l * size_t(n);
    // Paid before it is built: the copies, and a result whose blocks (the one it is built in and
    // the string's) are more than the budget has left is not begun.
    scrDebug_chargebudget(L, int64_t(total / kCopyBytesPerUnit));
    scrDebug_checkafford(L, 2 * scrDebug_alloccost(total));
    char *const out = static_cast<char *>(scr_newuserdata(L, total));
    if (out == nullptr)
        return 0;  // only outside any protected call, where the error has been reported
    std::memcpy(out, s, l);
    for (size_t filled = l; filled < total;) {  // what is built is copied again: a few copies in all
        const size_t m = filled < total - filled ? filled : total - filled;
        std::memcpy(out + filled, out, m);
        filled += m;
    }
    scr_pushlstring(L, out, total);
    return 1;
}

int StrByte(scr_State *L)
{
    // The common call, a string and a position or none, read in place.
    const ptrdiff_t nargs = L->top - L->base;
    if ((nargs == 1 || (nargs == 2 && ttisnumber(L->base + 1))) && ttisstring(L->base)) {
        const TString *ts = tsvalue(L->base);
        const size_t len = ts->len;
        const long at = PosRelat(nargs == 2 ? long(scrL_toint(nvalue(L->base + 1))) : 1, len);
        if (at <= 0 || size_t(at) > len)
            return 0;
        PushNumberResult(L, scr_Number(uchar(getstr(ts)[at - 1])));
        return 1;
    }
    size_t l;
    const char *s = scrL_checklstring(L, 1, &l);
    const long pos = PosRelat(scrL_optlong(L, 2, 1), l);
    if (pos <= 0 || size_t(pos) > l)
        return 0;
    scr_pushnumber(L, scr_Number(uchar(s[pos - 1])));
    return 1;
}

int StrChar(scr_State *L)
{
    const int n = scr_gettop(L);
    scrL_Buffer b;
    scrL_buffinit(L, &b);
    for (int i = 1; i <= n; i++) {
        const int c = scrL_checkint(L, i);
        scrL_argcheck(L, c >= 0 && c <= 255, i, "invalid value");
        scrL_putchar(&b, static_cast<char>(c));
    }
    scrL_pushresult(&b);
    return 1;
}

int Writer(scr_State *, const void *b, size_t size, void *B)
{
    scrL_addlstring(static_cast<scrL_Buffer *>(B), static_cast<const char *>(b), size);
    return 1;
}

int StrDump(scr_State *L)
{
    scrL_Buffer b;
    scrL_checktype(L, 1, SCR_TFUNCTION);
    scr_settop(L, 1);
    scrL_buffinit(L, &b);
    if (!scr_dump(L, Writer, &b))
        scrL_error(L, "unable to dump given function");
    scrL_pushresult(&b);
    return 1;
}

// ---- Pattern matching ----

struct MatchState {
    const char *src_init;
    const char *src_end;
    scr_State *L;
    int level;     // captures opened, finished or not
    int depth;     // recursion depth of the matcher
    long steps;    // what is left of the steps paid for
    struct {
        const char *init;
        long len;
    } capture[kMaxCaptures];
};

const char *Match(MatchState *ms, const char *s, const char *p);

// Pays for the steps taken since the last payment: "script ran too long" past the budget.
void PaySteps(MatchState *ms)
{
    const long taken = kStepsPerCharge - ms->steps;
    ms->steps = kStepsPerCharge;
    scrDebug_chargebudget(ms->L, kMatchStepCost * taken);
}

void Spend(MatchState *ms, long steps)
{
    ms->steps -= steps;
    if (ms->steps < 0) [[unlikely]]
        PaySteps(ms);
}

int CheckCapture(MatchState *ms, int l)
{
    l -= '1';
    if (l < 0 || l >= ms->level || ms->capture[l].len == kCapUnfinished)
        return scrL_error(ms->L, "invalid capture index");
    return l;
}

int CaptureToClose(MatchState *ms)
{
    int level = ms->level;
    for (level--; level >= 0; level--)
        if (ms->capture[level].len == kCapUnfinished)
            return level;
    return scrL_error(ms->L, "invalid pattern capture");
}

const char *ClassEnd(MatchState *ms, const char *p)
{
    switch (*p++) {
    case kEsc:
        if (*p == '\0')
            scrL_error(ms->L, "malformed pattern (ends with `%')");
        return p + 1;
    case '[':
        if (*p == '^')
            p++;
        do {  // look for the closing `]'; one right after `[' is a member
            if (*p == '\0')
                scrL_error(ms->L, "malformed pattern (missing `]')");
            if (*(p++) == kEsc && *p != '\0')
                p++;
        } while (*p != ']');
        return p + 1;
    default:
        return p;
    }
}

// Character classes of the C locale, one bit per class letter, for the 256 byte values
// (the process never changes its locale, so these are what the <cctype> functions answer).
enum : uint16_t {
    kClassAlpha = 1,
    kClassCntrl = 2,
    kClassDigit = 4,
    kClassLower = 8,
    kClassPunct = 16,
    kClassSpace = 32,
    kClassUpper = 64,
    kClassXdigit = 128,
};
struct ClassTable {
    uint16_t bits[256];
    constexpr ClassTable() : bits()
    {
        for (int c = 0; c < 256; c++) {
            uint16_t b = 0;
            const bool upper = c >= 'A' && c <= 'Z';
            const bool lower = c >= 'a' && c <= 'z';
            const bool digit = c >= '0' && c <= '9';
            if (upper || lower)
                b |= kClassAlpha;
            if (c < 32 || c == 127)
                b |= kClassCntrl;
            if (digit)
                b |= kClassDigit;
            if (lower)
                b |= kClassLower;
            if (upper)
                b |= kClassUpper;
            if ((c >= 9 && c <= 13) || c == ' ')
                b |= kClassSpace;
            if (c > 32 && c < 127 && !upper && !lower && !digit)
                b |= kClassPunct;
            if (digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))
                b |= kClassXdigit;
            bits[c] = b;
        }
    }
};
constexpr ClassTable kClasses;

bool MatchClass(int c, int cl)
{
    uint16_t mask;
    switch (cl | 0x20) {  // the class letter in either case (only letters fold onto these)
    case 'a':
        mask = kClassAlpha;
        break;
    case 'c':
        mask = kClassCntrl;
        break;
    case 'd':
        mask = kClassDigit;
        break;
    case 'l':
        mask = kClassLower;
        break;
    case 'p':
        mask = kClassPunct;
        break;
    case 's':
        mask = kClassSpace;
        break;
    case 'u':
        mask = kClassUpper;
        break;
    case 'w':
        mask = kClassAlpha | kClassDigit;
        break;
    case 'x':
        mask = kClassXdigit;
        break;
    case 'z':
        return (c == 0) == (cl == 'z');
    default:
        return cl == c;
    }
    const bool res = (kClasses.bits[c & 0xFF] & mask) != 0;
    return res == (cl >= 'a');  // an upper-case class letter is the complement
}

bool MatchBracketClass(int c, const char *p, const char *ec)
{
    bool sig = true;
    if (*(p + 1) == '^') {
        sig = false;
        p++;
    }
    while (++p < ec) {
        if (*p == kEsc) {
            p++;
            if (MatchClass(c, uchar(*p)))
                return sig;
        } else if (*(p + 1) == '-' && p + 2 < ec) {
            p += 2;
            if (uchar(*(p - 2)) <= c && c <= uchar(*p))
                return sig;
        } else if (uchar(*p) == c) {
            return sig;
        }
    }
    return !sig;
}

bool SingleMatch(int c, const char *p, const char *ep)
{
    switch (*p) {
    case '.':
        return true;
    case kEsc:
        return MatchClass(c, uchar(*(p + 1)));
    case '[':
        return MatchBracketClass(c, p, ep - 1);
    default:
        return uchar(*p) == c;
    }
}

// A set is read member by member, both to find its end and to test a byte against it: a set
// thousands of bytes long costs thousands of times what a single character does, and each
// reading of it is paid besides the step its item takes, a step's worth for every few of its
// bytes.
constexpr long kSetBytesPerStep = 4;
inline long SetSteps(const char *p, const char *ep) { return *p == '[' ? long(ep - p) / kSetBytesPerStep : 0; }
constexpr long kSetRunPiece = 4096;

const char *MatchBalance(MatchState *ms, const char *s, const char *p)
{
    if (*p == 0 || *(p + 1) == 0)
        scrL_error(ms->L, "unbalanced pattern");
    if (s >= ms->src_end || *s != *p)
        return nullptr;
    const int b = *p;
    const int e = *(p + 1);
    const char *const start = s;
    int cont = 1;
    while (++s < ms->src_end) {
        if (*s == e) {
            if (--cont == 0) {
                Spend(ms, s - start);
                return s + 1;
            }
        } else if (*s == b) {
            cont++;
        }
    }
    Spend(ms, s - start);
    return nullptr;
}

// The class bits a class letter (either case) tests, or 0 for a letter with no class bits
// ('z') or no class at all.
uint16_t ClassMask(int cl)
{
    switch (cl | 0x20) {
    case 'a':
        return kClassAlpha;
    case 'c':
        return kClassCntrl;
    case 'd':
        return kClassDigit;
    case 'l':
        return kClassLower;
    case 'p':
        return kClassPunct;
    case 's':
        return kClassSpace;
    case 'u':
        return kClassUpper;
    case 'w':
        return kClassAlpha | kClassDigit;
    case 'x':
        return kClassXdigit;
    default:
        return 0;
    }
}

// The length of the run of bytes from s, at most avail of them, that the single-character
// class at p (ending at ep) matches: SingleMatch byte by byte, with the class's kind worked
// out once for the run.
long MatchingRun(const char *s, long avail, const char *p, const char *ep)
{
    long i = 0;
    switch (*p) {
    case '.':
        return avail;
    case kEsc: {
        const int cl = uchar(*(p + 1));
        if (const uint16_t mask = ClassMask(cl)) {
            const bool in = cl >= 'a';  // an upper-case class letter is the complement
            while (i < avail && ((kClasses.bits[uchar(s[i])] & mask) != 0) == in)
                i++;
        } else {
            while (i < avail && MatchClass(uchar(s[i]), cl))
                i++;
        }
        return i;
    }
    case '[':
        if (*(p + 1) == '^' && ep == p + 4 && *(p + 2) != kEsc) {
            // Any byte but one ("[^;]"): up to its first appearance.
            const void *hit = std::memchr(s, *(p + 2), size_t(avail));
            return hit != nullptr ? static_cast<const char *>(hit) - s : avail;
        }
        while (i < avail && MatchBracketClass(uchar(s[i]), p, ep - 1))
            i++;
        return i;
    default: {
        const char c = *p;
        while (i < avail && s[i] == c)
            i++;
        return i;
    }
    }
}

const char *MaxExpand(MatchState *ms, const char *s, const char *p, const char *ep)
{
    const long avail = ms->src_end > s ? long(ms->src_end - s) : 0;
    const long setSteps = SetSteps(p, ep);
    long i = 0;
    if (setSteps == 0) {
        i = MatchingRun(s, avail, p, ep);
        Spend(ms, i);
    } else {
        // A long set is tested against a run a piece at a time, each piece paid before the next.
        for (;;) {
            const long piece = avail - i < kSetRunPiece ? avail - i : kSetRunPiece;
            const long run = MatchingRun(s + i, piece, p, ep);
            i += run;
            Spend(ms, run);
            Spend(ms, (run + 1) * setSteps);  // the byte that ends the run was tested too
            if (run < piece || i == avail)
                break;
        }
    }
    while (i >= 0) {  // the longest run first, then shorter ones
        const char *res = Match(ms, s + i, ep + 1);
        if (res)
            return res;
        i--;
    }
    return nullptr;
}

const char *MinExpand(MatchState *ms, const char *s, const char *p, const char *ep)
{
    for (;;) {
        const char *res = Match(ms, s, ep + 1);
        if (res != nullptr)
            return res;
        Spend(ms, SetSteps(p, ep));
        if (s < ms->src_end && SingleMatch(uchar(*s), p, ep))
            s++;
        else
            return nullptr;
    }
}

const char *StartCapture(MatchState *ms, const char *s, const char *p, int what)
{
    const int level = ms->level;
    if (level >= kMaxCaptures)
        scrL_error(ms->L, "too many captures");
    ms->capture[level].init = s;
    ms->capture[level].len = what;
    ms->level = level + 1;
    const char *res = Match(ms, s, p);
    if (res == nullptr)
        ms->level--;
    return res;
}

const char *EndCapture(MatchState *ms, const char *s, const char *p)
{
    const int l = CaptureToClose(ms);
    assert(l >= 0 && l < ms->level);
    ms->capture[l].len = s - ms->capture[l].init;
    const char *res = Match(ms, s, p);
    if (res == nullptr)
        ms->capture[l].len = kCapUnfinished;
    return res;
}

const char *MatchCapture(MatchState *ms, const char *s, int l)
{
    l = CheckCapture(ms, l);
    const size_t len = size_t(ms->capture[l].len);  // a position capture's -2 matches nothing
    if (size_t(ms->src_end - s) < len)
        return nullptr;
    Spend(ms, long(len / (2 * kCopyBytesPerUnit)));  // compared by memcmp: a step is two units
    if (std::memcmp(ms->capture[l].init, s, len) == 0)
        return s + len;
    return nullptr;
}

struct DepthGuard {
    MatchState *ms;
    explicit DepthGuard(MatchState *m) : ms(m)
    {
        if (++ms->depth > kMaxMatchDepth)
            scrL_error(ms->L, "pattern too complex");
    }
    ~DepthGuard() { ms->depth--; }
};

const char *Match(MatchState *ms, const char *s, const char *p)
{
    DepthGuard guard(ms);
init:
    Spend(ms, 1);
    switch (*p) {
    case '(':
        if (*(p + 1) == ')')
            return StartCapture(ms, s, p + 2, kCapPosition);
        return StartCapture(ms, s, p + 1, kCapUnfinished);
    case ')':
        return EndCapture(ms, s, p + 1);
    case kEsc:
        switch (*(p + 1)) {
        case 'b':
            s = MatchBalance(ms, s, p + 2);
            if (s == nullptr)
                return nullptr;
            p += 4;
            goto init;
        case 'f': {
            p += 2;
            if (*p != '[')
                scrL_error(ms->L, "missing `[' after `%%f' in pattern");
            const char *ep = ClassEnd(ms, p);
            Spend(ms, 3 * SetSteps(p, ep));  // its end found and two bytes tested
            const char previous = (s == ms->src_init) ? '\0' : *(s - 1);
            const char current = (s < ms->src_end) ? *s : '\0';
            if (MatchBracketClass(uchar(previous), p, ep - 1) || !MatchBracketClass(uchar(current), p, ep - 1))
                return nullptr;
            p = ep;
            goto init;
        }
        default:
            if (std::isdigit(uchar(*(p + 1)))) {
                s = MatchCapture(ms, s, uchar(*(p + 1)));
                if (s == nullptr)
                    return nullptr;
                p += 2;
                goto init;
            }
            goto dflt;
        }
    case '\0':
        return s;  // end of pattern: a match
    case '$':
        if (*(p + 1) == '\0')
            return (s == ms->src_end) ? s : nullptr;
        goto dflt;
    default:
    dflt : {
        const char *ep = ClassEnd(ms, p);
        Spend(ms, 2 * SetSteps(p, ep));  // its end found and a byte tested
        const bool m = s < ms->src_end && SingleMatch(uchar(*s), p, ep);
        switch (*ep) {
        case '?': {
            const char *res;
            if (m && (res = Match(ms, s + 1, ep + 1)) != nullptr)
                return res;
            p = ep + 1;
            goto init;
        }
        case '*':
            return MaxExpand(ms, s, p, ep);
        case '+':
            return m ? MaxExpand(ms, s + 1, p, ep) : nullptr;
        case '-':
            return MinExpand(ms, s, p, ep);
        default:
            if (!m)
                return nullptr;
            s++;
            p = ep;
            goto init;
        }
    }
    }
}

void PushOneCapture(MatchState *ms, int i)
{
    const long l = ms->capture[i].len;
    if (l == kCapUnfinished)
        scrL_error(ms->L, "unfinished capture");
    if (l == kCapPosition)
        scr_pushnumber(ms->L, scr_Number(ms->capture[i].init - ms->src_init + 1));
    else
        scr_pushlstring(ms->L, ms->capture[i].init, size_t(l));
}

int PushCaptures(MatchState *ms, const char *s, const char *e)
{
    scrL_checkstack(ms->L, ms->level, "too many captures");
    if (ms->level == 0 && s) {
        scr_pushlstring(ms->L, s, size_t(e - s));  // the whole match
        return 1;
    }
    for (int i = 0; i < ms->level; i++)
        PushOneCapture(ms, i);
    return ms->level;
}

void InitMatch(MatchState *ms, scr_State *L, const char *s, size_t len)
{
    ms->L = L;
    ms->src_init = s;
    ms->src_end = s + len;
    ms->level = 0;
    ms->depth = 0;
    ms->steps = kStepsPerCharge;
}

// A plain search: memchr finds each place where the first byte appears and memcmp compares the
// rest there, so a search reads the whole subject when it finds nothing, and can read it many
// times over (a long run of one byte searched for a longer run and another byte). All it reads,
// found or not, is paid from the budget as it goes, with a few bytes' worth for each place
// compared.
constexpr size_t kBytesPerPlace = 2 * kCopyBytesPerUnit;  // the calls of memchr and memcmp
constexpr size_t kBytesPaidAtOnce = 1 << 16;
const char *MemFind(scr_State *L, const char *s1, size_t l1, const char *s2, size_t l2)
{
    if (l2 == 0)
        return s1;  // the empty string is everywhere
    if (l2 > l1)
        return nullptr;
    l2--;  // the first byte is found by memchr
    l1 = l1 - l2;
    size_t unpaid = 0;  // bytes read and not yet paid for
    const auto pay = [L, &unpaid] {
        scrDebug_chargebudget(L, int64_t((unpaid + kCopyBytesPerUnit - 1) / kCopyBytesPerUnit));
        unpaid = 0;
    };
    while (l1 > 0) {
        const char *init = static_cast<const char *>(std::memchr(s1, *s2, l1));
        if (init == nullptr) {
            unpaid += l1;
            break;
        }
        init++;
        unpaid += size_t(init - s1) + l2 + kBytesPerPlace;
        if (std::memcmp(init, s2 + 1, l2) == 0) {
            pay();
            return init - 1;
        }
        if (unpaid >= kBytesPaidAtOnce)
            pay();
        l1 -= size_t(init - s1);
        s1 = init;
    }
    pay();
    return nullptr;
}

int StrFind(scr_State *L)
{
    size_t l1, l2;
    const char *s;
    const char *p;
    long given;
    bool plain;
    // The common call, two strings, a start or none and a flag or none, read in place.
    const ptrdiff_t nargs = L->top - L->base;
    const TValue *const args = L->base;
    if (nargs >= 2 && nargs <= 4 && ttisstring(args) && ttisstring(args + 1) &&
        (nargs < 3 || ttisnumber(args + 2))) {
        l1 = tsvalue(args)->len;
        s = svalue(args);
        l2 = tsvalue(args + 1)->len;
        p = svalue(args + 1);
        given = nargs >= 3 ? long(scrL_toint(nvalue(args + 2))) : 1;
        plain = nargs == 4 && !l_isfalse(args + 3);
    } else {
        s = scrL_checklstring(L, 1, &l1);
        p = scrL_checklstring(L, 2, &l2);
        given = scrL_optlong(L, 3, 1);
        plain = scr_toboolean(L, 4);
    }
    long init = PosRelat(given, l1) - 1;
    if (init < 0)
        init = 0;
    else if (size_t(init) > l1)
        init = long(l1);
    if (!plain) {
        scrDebug_chargebudget(L, int64_t(l2 / kCopyBytesPerUnit));  // read for special characters
        plain = std::strpbrk(p, kPatternChars) == nullptr;
    }
    if (plain) {
        const char *s2 = MemFind(L, s + init, l1 - size_t(init), p, l2);
        if (s2) {
            PushNumberResult(L, scr_Number(s2 - s + 1));
            PushNumberResult(L, scr_Number(s2 - s + long(l2)));
            return 2;
        }
    } else {
        MatchState ms;
        const bool anchor = (*p == '^');
        if (anchor)
            p++;
        const char *s1 = s + init;
        InitMatch(&ms, L, s, l1);
        do {
            ms.level = 0;
            const char *res = Match(&ms, s1, p);
            if (res != nullptr) {
                PaySteps(&ms);
                scr_pushnumber(L, scr_Number(s1 - s + 1));
                scr_pushnumber(L, scr_Number(res - s));
                return PushCaptures(&ms, nullptr, nullptr) + 2;
            }
        } while (s1++ < ms.src_end && !anchor);
        PaySteps(&ms);
    }
    scr_pushnil(L);
    return 1;
}

int GfindAux(scr_State *L)
{
    MatchState ms;
    const char *s = scr_tostring(L, scr_upvalueindex(1));
    const size_t ls = scr_strlen(L, scr_upvalueindex(1));
    const char *p = scr_tostring(L, scr_upvalueindex(2));
    InitMatch(&ms, L, s, ls);
    // A pattern that opens with a plain character, not repeated, matches only where that
    // character is: the places before it are passed over at once, each spending the one step
    // its failed attempt would have.
    const bool plainFirst = std::strchr("()%[.$*?-+", *p) == nullptr && *(p + 1) != '*' && *(p + 1) != '?' &&
                            *(p + 1) != '-';
    for (size_t start = size_t(scr_tonumber(L, scr_upvalueindex(3))); start <= ls; start++) {
        if (plainFirst && start < ls) {
            const void *hit = std::memchr(s + start, *p, ls - start);
            const size_t next = hit != nullptr ? size_t(static_cast<const char *>(hit) - s) : ls;
            if (next > start) {
                Spend(&ms, long(next - start));
                start = next;
            }
        }
        const char *src = s + start;
        ms.level = 0;
        const char *e = Match(&ms, src, p);
        if (e != nullptr) {
            PaySteps(&ms);
            long newstart = e - s;
            if (e == src)
                newstart++;  // an empty match moves on by one
            scr_pushnumber(L, scr_Number(newstart));
            scr_replace(L, scr_upvalueindex(3));
            return PushCaptures(&ms, src, e);
        }
    }
    PaySteps(&ms);
    return 0;
}

int StrGfind(scr_State *L)
{
    scrL_checkstring(L, 1);
    scrL_checkstring(L, 2);
    scr_settop(L, 2);
    scr_pushnumber(L, 0);
    scr_pushcclosure(L, GfindAux, 3);
    return 1;
}

void AddReplacement(MatchState *ms, scrL_Buffer *b, const char *s, const char *e)
{
    scr_State *L = ms->L;
    if (scr_isstring(L, 3)) {
        const char *news = scr_tostring(L, 3);
        const size_t l = scr_strlen(L, 3);
        scrDebug_chargebudget(L, int64_t(l));  // copied a byte at a time
        for (size_t i = 0; i < l; i++) {
            if (news[i] != kEsc) {
                scrL_putchar(b, news[i]);
                continue;
            }
            i++;  // the escape itself
            if (!std::isdigit(uchar(news[i]))) {
                scrL_putchar(b, news[i]);
            } else {
                PushOneCapture(ms, CheckCapture(ms, uchar(news[i])));
                scrL_addvalue(b);
            }
        }
    } else {
        scr_pushvalue(L, 3);
        const int n = PushCaptures(ms, s, e);
        scr_call(L, n, 1);
        if (scr_isstring(L, -1))
            scrL_addvalue(b);
        else
            scr_pop(L, 1);  // any other result removes the match
    }
}

int StrGsub(scr_State *L)
{
    size_t srcl;
    const char *src = scrL_checklstring(L, 1, &srcl);
    const char *p = scrL_checkstring(L, 2);
    const int max_s = scrL_optint(L, 4, int(srcl) + 1);
    const bool anchor = (*p == '^');
    if (anchor)
        p++;
    int n = 0;
    MatchState ms;
    scrL_Buffer b;
    scrL_argcheck(L, scr_gettop(L) >= 3 && (scr_isstring(L, 3) || scr_isfunction(L, 3)), 3,
                  "string or function expected");
    scrL_buffinit(L, &b);
    InitMatch(&ms, L, src, srcl);
    while (n < max_s) {
        ms.level = 0;
        const char *e = Match(&ms, src, p);
        if (e) {
            n++;
            AddReplacement(&ms, &b, src, e);
        }
        if (e && e > src)
            src = e;  // skip a non-empty match
        else if (src < ms.src_end)
            scrL_putchar(&b, *src++);
        else
            break;
        if (anchor)
            break;
    }
    PaySteps(&ms);
    scrL_addlstring(&b, src, size_t(ms.src_end - src));
    scrL_pushresult(&b);
    scr_pushnumber(L, scr_Number(n));
    return 2;
}

// ---- format ----

void AddQuoted(scr_State *L, scrL_Buffer *b, int arg)
{
    size_t l;
    const char *s = scrL_checklstring(L, arg, &l);
    scrDebug_chargebudget(L, int64_t(l));  // quoted a byte at a time
    scrL_putchar(b, '"');
    for (; l > 0; l--, s++) {
        switch (*s) {
        case '"':
        case '\\':
        case '\n':
            scrL_putchar(b, '\\');
            scrL_putchar(b, *s);
            break;
        case '\0':
            scrL_addlstring(b, "\\000", 4);
            break;
        default:
            scrL_putchar(b, *s);
            break;
        }
    }
    scrL_putchar(b, '"');
}

const char *ScanFormat(scr_State *L, const char *strfrmt, char *form, bool *hasprecision)
{
    const char *p = strfrmt;
    while (*p != '\0' && std::strchr("-+ #0", *p))
        p++;  // flags
    if (std::isdigit(uchar(*p)))
        p++;  // width: two digits at most
    if (std::isdigit(uchar(*p)))
        p++;
    if (*p == '.') {
        p++;
        *hasprecision = true;
        if (std::isdigit(uchar(*p)))
            p++;  // precision: two digits at most
        if (std::isdigit(uchar(*p)))
            p++;
    }
    if (std::isdigit(uchar(*p)))
        scrL_error(L, "invalid format (width or precision too long)");
    if (p - strfrmt + 2 > kMaxFormat)
        scrL_error(L, "invalid format (too long)");
    form[0] = '%';
    std::memcpy(form + 1, strfrmt, size_t(p - strfrmt + 1));
    form[p - strfrmt + 2] = '\0';
    return p;
}

int StrFormat(scr_State *L)
{
    int arg = 1;
    size_t sfl;
    const char *strfrmt = scrL_checklstring(L, arg, &sfl);
    scrDebug_chargebudget(L, int64_t(sfl));  // read a byte at a time
    const char *strfrmt_end = strfrmt + sfl;
    scrL_Buffer b;
    scrL_buffinit(L, &b);
    while (strfrmt < strfrmt_end) {
        if (*strfrmt != '%') {
            scrL_putchar(&b, *strfrmt++);
            continue;
        }
        if (*++strfrmt == '%') {
            scrL_putchar(&b, *strfrmt++);
            continue;
        }
        char form[kMaxFormat + 1];
        char buff[kMaxItem];
        bool hasprecision = false;
        int64_t costPerByte = 1;  // what the C library's formatting takes for each byte it writes
        if (std::isdigit(uchar(*strfrmt)) && *(strfrmt + 1) == '$')
            return scrL_error(L, "obsolete option (d$) to `format'");
        arg++;
        strfrmt = ScanFormat(L, strfrmt, form, &hasprecision);
        switch (*strfrmt++) {
        case 'c':
        case 'd':
        case 'i':
            std::snprintf(buff, sizeof buff, form, scrL_checkint(L, arg));
            break;
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            std::snprintf(buff, sizeof buff, form, unsigned(scrL_checkint(L, arg)));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            // Decimal digits of a double are worked out with wide arithmetic, each costing
            // several instructions' time.
            std::snprintf(buff, sizeof buff, form, double(scrL_checknumber(L, arg)));
            costPerByte = kFloatDigitCost;
            break;
        case 'q':
            AddQuoted(L, &b, arg);
            continue;
        case 's': {
            size_t l;
            const char *s = scrL_checklstring(L, arg, &l);
            if (!hasprecision && l >= 100) {  // too long to format: kept whole
                scr_pushvalue(L, arg);
                scrL_addvalue(&b);
                continue;
            }
            std::snprintf(buff, sizeof buff, form, s);
            break;
        }
        default:
            return scrL_error(L, "invalid option to `format'");
        }
        const size_t written = std::strlen(buff);
        scrDebug_chargebudget(L, kFormatItemCost + costPerByte * int64_t(written));
        scrL_addlstring(&b, buff, written);
    }
    scrL_pushresult(&b);
    return 1;
}

const scrL_reg kStrLib[] = {{"len", StrLen},   {"sub", StrSub},   {"lower", StrLower}, {"upper", StrUpper},
                            {"char", StrChar}, {"rep", StrRep},   {"byte", StrByte},   {"format", StrFormat},
                            {"dump", StrDump}, {"find", StrFind}, {"gfind", StrGfind}, {"gsub", StrGsub},
                            {nullptr, nullptr}};

}  // namespace

int scr_strlibopen(scr_State *L)
{
    scrL_openlib(L, "string", kStrLib, 0);
    return 1;
}
