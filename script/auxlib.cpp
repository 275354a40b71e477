/*
 * Supports C functions that work with scripts through the value stack. Failed argument checks run
 * through scrL_argerror into scrL_error, which puts a source position before the message and
 * raises it. The string buffer keeps its newest characters in memory and older text as strings on
 * the stack, so those pieces must be back on top whenever a buffer function is called. References
 * keep values in integer slots of a table, with released slots chained through slot 1. The loaders
 * feed scr_load from a file or from memory; the do functions then run the chunk and hand a failure
 * to the alert routine.
 */
#include "script/auxlib.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "script/debug.h"
#include "script/string_table.h"

namespace {

constexpr int kFreeListRef = 1;  // slot 1: head of the free list of references
// Slots 1 and 2 are never handed out, so the first reference in an empty table is 3.
constexpr int kReservedRefs = 2;
constexpr int kBufferLimit = SCR_MINSTACK / 2;

// A negative index shifts meaning with each push, so it is turned into a position from the bottom:
// with 5 values on the stack, -1 becomes 5. Pseudo-indices, at or below SCR_REGISTRYINDEX, pass
// unchanged.
int AbsIndex(scr_State *L, int i) { return (i > 0 || i <= SCR_REGISTRYINDEX) ? i : scr_gettop(L) + i + 1; }

void TagError(scr_State *L, int narg, int tag) { scrL_typerror(L, narg, scr_typename(L, tag)); }

}  // namespace

// ---- Errors and argument checks ----

int scrL_argerror(scr_State *L, int narg, const char *extramsg)
{
    scr_Debug ar;
    // Set beforehand so that the tests below hold even when no call information can be had.
    ar.name = nullptr;
    ar.namewhat = "";
    if (scr_getstack(L, 0, &ar))
        scr_getinfo(L, "n", &ar);
    if (ar.namewhat != nullptr && std::strcmp(ar.namewhat, "method") == 0) {
        // In a method call the object is argument 1, so a bad argument 2 is reported as #1, the
        // first one written between the parentheses.
        narg--;  // self does not count
        if (narg == 0)
            return scrL_error(L, "calling `%s' on bad self (%s)", ar.name, extramsg);
    }
    if (ar.name == nullptr)
        ar.name = "?";
    return scrL_error(L, "bad argument #%d to `%s' (%s)", narg, ar.name, extramsg);
}

int scrL_typerror(scr_State *L, int narg, const char *tname)
{
    const char *msg = scr_pushfstring(L, "%s expected, got %s", tname, scr_typename(L, scr_type(L, narg)));
    return scrL_argerror(L, narg, msg);
}

// Pushes exactly one string in every case, empty when no line is known; scrL_error counts on that
// when it joins two values.
void scrL_where(scr_State *L, int level)
{
    scr_Debug ar;
    if (scr_getstack(L, level, &ar)) {
        scr_getinfo(L, "Snl", &ar);
        if (ar.currentline > 0) {
            scr_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    scr_pushstring(L, "");
}

int scrL_error(scr_State *L, const char *fmt, ...)
{
    va_list argp;
    va_start(argp, fmt);
    // The position goes first because scr_concat joins from the lower value to the upper one.
    scrL_where(L, 1);
    scr_pushvfstring(L, fmt, argp);
    va_end(argp);
    scr_concat(L, 2);
    return scr_error(L);
}

// The list must end with a null pointer; the result is the index of the first match, or -1.
int scrL_findstring(const char *name, const char *const list[])
{
    for (int i = 0; list[i]; i++)
        if (std::strcmp(list[i], name) == 0)
            return i;
    return -1;
}

// Leaves one value on the stack either way: 1 means a new metatable, 0 means whatever the registry
// already held under the name. The entry is stored in both directions, since scrL_checkudata looks
// up the name by metatable.
int scrL_newmetatable(scr_State *L, const char *tname)
{
    scr_pushstring(L, tname);
    scr_rawget(L, SCR_REGISTRYINDEX);
    if (!scr_isnil(L, -1))
        return 0;  // name in use: its value stays on the top
    scr_pop(L, 1);
    scr_newtable(L);
    scr_pushstring(L, tname);
    scr_pushvalue(L, -2);
    scr_rawset(L, SCR_REGISTRYINDEX);  // registry.name = metatable
    scr_pushvalue(L, -1);
    scr_pushstring(L, tname);
    scr_rawset(L, SCR_REGISTRYINDEX);  // registry[metatable] = name
    return 1;
}

void scrL_getmetatable(scr_State *L, const char *tname)
{
    scr_pushstring(L, tname);
    scr_rawget(L, SCR_REGISTRYINDEX);
}

void *scrL_checkudata(scr_State *L, int ud, const char *tname)
{
    if (!scr_getmetatable(L, ud))
        return nullptr;
    // The metatable just pushed serves as the key and is replaced by its registered name, so a
    // single pop afterwards restores the stack.
    scr_rawget(L, SCR_REGISTRYINDEX);
    const char *tn = scr_tostring(L, -1);
    const bool same = tn != nullptr && std::strcmp(tn, tname) == 0;
    scr_pop(L, 1);
    return same ? scr_touserdata(L, ud) : nullptr;
}

void scrL_checkstack(scr_State *L, int space, const char *mes)
{
    if (!scr_checkstack(L, space))
        scrL_error(L, "stack overflow (%s)", mes);
}

void scrL_checktype(scr_State *L, int narg, int t)
{
    if (scr_type(L, narg) != t)
        TagError(L, narg, t);
}

void scrL_checkany(scr_State *L, int narg)
{
    if (scr_type(L, narg) == SCR_TNONE)
        scrL_argerror(L, narg, "value expected");
}

namespace {

// The argument narg (counted from 1) of the running C function, or null when it has none of
// that number: the common case of the checks below, read in place.
inline const TValue *Argument(scr_State *L, int narg)
{
    // Negative and pseudo-indices get null here too, which sends the callers to the general stack
    // functions.
    if (narg <= 0)
        return nullptr;
    const TValue *o = L->base + (narg - 1);
    return o < L->top ? o : nullptr;
}

}  // namespace

const char *scrL_checklstring(scr_State *L, int narg, size_t *len)
{
    if (const TValue *o = Argument(L, narg); o != nullptr && ttisstring(o)) {
        if (len)
            *len = tsvalue(o)->len;
        return svalue(o);
    }
    // Reached when the argument is not already a string, or when narg is not a plain positive
    // position; scr_tostring decides what can be converted.
    const char *s = scr_tostring(L, narg);
    if (!s)
        TagError(L, narg, SCR_TSTRING);
    if (len)
        *len = scr_strlen(L, narg);
    return s;
}

const char *scrL_optlstring(scr_State *L, int narg, const char *def, size_t *len)
{
    // Only an absent or nil argument takes the default; a value of the wrong type still raises an
    // error. A null default reports length 0.
    if (scr_isnoneornil(L, narg)) {
        if (len)
            *len = def ? std::strlen(def) : 0;
        return def;
    }
    return scrL_checklstring(L, narg, len);
}

scr_Number scrL_checknumber(scr_State *L, int narg)
{
    if (const TValue *o = Argument(L, narg); o != nullptr && ttisnumber(o))
        return nvalue(o);
    const scr_Number d = scr_tonumber(L, narg);
    // Zero may be a real value or a failed conversion, so only then is the costlier type test
    // made.
    if (d == 0 && !scr_isnumber(L, narg))
        TagError(L, narg, SCR_TNUMBER);
    return d;
}

scr_Number scrL_optnumber(scr_State *L, int narg, scr_Number def)
{
    if (scr_isnoneornil(L, narg))
        return def;
    return scrL_checknumber(L, narg);
}

// On 1 the field's value alone is left on the stack; on 0 nothing is, so callers pop only after
// success.
int scrL_getmetafield(scr_State *L, int obj, const char *event)
{
    if (!scr_getmetatable(L, obj))
        return 0;
    scr_pushstring(L, event);
    scr_rawget(L, -2);
    if (scr_isnil(L, -1)) {
        scr_pop(L, 2);
        return 0;
    }
    scr_remove(L, -2);
    return 1;
}

int scrL_callmeta(scr_State *L, int obj, const char *event)
{
    // Fixed before the metafield is pushed, as a relative index would then point at another value.
    obj = AbsIndex(L, obj);
    if (!scrL_getmetafield(L, obj, event))
        return 0;
    scrDebug_spendbudget(L, kLinkCost);
    scr_pushvalue(L, obj);
    scr_call(L, 1, 1);
    return 1;
}

// Expects nup upvalues on top of the stack and, when libname is null, the target table just below
// them. The upvalues are popped at the end and the table stays.
void scrL_openlib(scr_State *L, const char *libname, const scrL_reg *l, int nup)
{
    if (libname) {
        scr_pushstring(L, libname);
        scr_gettable(L, SCR_GLOBALSINDEX);
        if (scr_isnil(L, -1)) {
            scr_pop(L, 1);
            scr_newtable(L);
            scr_pushstring(L, libname);
            scr_pushvalue(L, -2);
            scr_settable(L, SCR_GLOBALSINDEX);
        }
        scr_insert(L, -(nup + 1));  // the library table goes below the upvalues
    }
    for (; l->name; l++) {
        scr_pushstring(L, l->name);
        // The same index works for every copy because each push moves the next upvalue into its
        // place: with nup 2, -3 is first u1, then u2.
        for (int i = 0; i < nup; i++)
            scr_pushvalue(L, -(nup + 1));
        scr_pushcclosure(L, l->func, nup);
        // Above the table lie nup upvalues, the name and the closure, hence nup + 3.
        scr_settable(L, -(nup + 3));
    }
    scr_pop(L, nup);
}

// ---- Array size ----

int scrL_getn(scr_State *L, int t)
{
    t = AbsIndex(L, t);
    scr_pushstring(L, "n");
    scr_rawget(L, t);
    if (scr_isnumber(L, -1)) {
        const int n = scrL_toint(scr_tonumber(L, -1));
        if (n >= 0) {
            scr_pop(L, 1);
            return n;
        }
    }
    scr_pop(L, 1);
    int n = 0;
    constexpr int kCountedAtOnce = 1024;
    for (;; n++) {
        // Counting a long array costs the budget as it goes.
        if (n % kCountedAtOnce == kCountedAtOnce - 1) {
            scrDebug_spendbudget(L, kCountedAtOnce * kEntryCost);
            scrDebug_checkbudget(L);
        }
        scr_rawgeti(L, t, n + 1);
        const bool end = scr_isnil(L, -1);
        scr_pop(L, 1);
        if (end)
            break;
    }
    // Charges what the full rounds left over: for 2500 entries the loop has paid for 2048, and 452
    // remain.
    scrDebug_spendbudget(L, (n % kCountedAtOnce) * kEntryCost);
    return n;
}

void scrL_setn(scr_State *L, int t, int n)
{
    t = AbsIndex(L, t);
    scr_pushstring(L, "n");
    scr_pushnumber(L, scr_Number(n));
    scr_rawset(L, t);
}

// ---- String buffer ----

namespace {

size_t BuffLen(const scrL_Buffer *B) { return size_t(B->p - B->buffer); }
size_t BuffFree(const scrL_Buffer *B) { return SCRL_BUFFERSIZE - BuffLen(B); }

// Turns the characters in memory into a piece on the stack. An empty buffer pushes nothing and
// returns false, which tells callers whether the stack has changed.
bool EmptyBuffer(scrL_Buffer *B)
{
    const size_t l = BuffLen(B);
    if (l == 0)
        return false;
    scr_pushlstring(B->L, B->buffer, l);
    B->p = B->buffer;
    B->lvl++;
    return true;
}

// Merges pieces so that only a handful stay on the stack, big ones below small ones.
void AdjustStack(scrL_Buffer *B)
{
    if (B->lvl <= 1)
        return;
    scr_State *L = B->L;
    int toget = 1;
    size_t toplen = scr_strlen(L, -1);
    do {
        const size_t l = scr_strlen(L, -(toget + 1));
        // Pieces of 2000, 100 and 512 bytes, top last: 512 > 100 takes the middle one, 612 > 2000
        // fails, so two merge and lvl drops from 3 to 2. Merging only into similar or smaller
        // pieces avoids copying long text again and again; the count limit forces a merge whatever
        // the sizes.
        if (B->lvl - toget + 1 >= kBufferLimit || toplen > l) {
            toplen += l;
            toget++;
        } else {
            break;
        }
    } while (toget < B->lvl);
    scr_concat(L, toget);
    B->lvl = B->lvl - toget + 1;
}

}  // namespace

void scrL_buffinit(scr_State *L, scrL_Buffer *B)
{
    B->L = L;
    B->p = B->buffer;
    B->lvl = 0;
}

// Returns the buffer with all SCRL_BUFFERSIZE bytes free; what a caller writes there counts only
// after scrL_addsize.
char *scrL_prepbuffer(scrL_Buffer *B)
{
    if (EmptyBuffer(B))
        AdjustStack(B);
    return B->buffer;
}

void scrL_addlstring(scrL_Buffer *B, const char *s, size_t l)
{
    while (l > 0) {
        if (BuffFree(B) == 0)
            scrL_prepbuffer(B);
        // With 300 bytes already held, 1000 more are copied as 212, 512 and 276, with a spill to
        // the stack before the second and third parts.
        const size_t m = l < BuffFree(B) ? l : BuffFree(B);
        std::memcpy(B->p, s, m);
        B->p += m;
        s += m;
        l -= m;
    }
}

void scrL_addstring(scrL_Buffer *B, const char *s) { scrL_addlstring(B, s, std::strlen(s)); }

void scrL_pushresult(scrL_Buffer *B)
{
    EmptyBuffer(B);
    // Pieces lie in the order they were added, so joining them gives the text in sequence, and the
    // single result is the one piece left.
    scr_concat(B->L, B->lvl);
    B->lvl = 1;
}

// Takes the value on top of the stack, which must lie directly above the buffer's pieces. A short
// one is copied and then popped, in that order because the pointer belongs to the stacked value; a
// long one becomes a piece itself.
void scrL_addvalue(scrL_Buffer *B)
{
    scr_State *L = B->L;
    const size_t vl = scr_strlen(L, -1);
    if (vl <= BuffFree(B)) {
        std::memcpy(B->p, scr_tostring(L, -1), vl);
        B->p += vl;
        scr_pop(L, 1);
    } else {
        if (EmptyBuffer(B))
            scr_insert(L, -2);  // the buffer's piece goes below the value
        B->lvl++;
        AdjustStack(B);
    }
}

// ---- References ----

int scrL_ref(scr_State *L, int t)
{
    t = AbsIndex(L, t);
    if (scr_isnil(L, -1)) {
        scr_pop(L, 1);
        return SCR_REFNIL;
    }
    scr_rawgeti(L, t, kFreeListRef);
    int ref = scrL_toint(scr_tonumber(L, -1));
    scr_pop(L, 1);
    if (ref != 0) {
        // A released slot holds the number of the next free one, so copying it into slot 1 unlinks
        // ref before the value overwrites it.
        scr_rawgeti(L, t, ref);  // the free list moves on
        scr_rawseti(L, t, kFreeListRef);
    } else {
        ref = scrL_getn(L, t);
        if (ref < kReservedRefs)
            ref = kReservedRefs;
        ref++;
        // The size must be stored: slot 2 is not filled here, so counting would stop before it and
        // 3 would be handed out again.
        scrL_setn(L, t, ref);
    }
    scr_rawseti(L, t, ref);
    return ref;
}

// Puts the slot at the head of the free list: releasing 5 and then 3 leaves t[3] = 5 and t[1] = 3,
// so 3 is reused first. A reference must be released only once; a second release of 5 in a row
// would make t[5] point to itself, and later values would share the slot.
void scrL_unref(scr_State *L, int t, int ref)
{
    // SCR_NOREF and SCR_REFNIL own no slot.
    if (ref < 0)
        return;
    t = AbsIndex(L, t);
    scr_rawgeti(L, t, kFreeListRef);
    scr_rawseti(L, t, ref);
    scr_pushnumber(L, scr_Number(ref));
    scr_rawseti(L, t, kFreeListRef);
}

// ---- Loading ----

namespace {

struct LoadF {
    FILE *f;
    char buff[SCRL_BUFFERSIZE];
};

const char *GetF(scr_State *, void *ud, size_t *size)
{
    LoadF *lf = static_cast<LoadF *>(ud);
    if (std::feof(lf->f))
        return nullptr;
    *size = std::fread(lf->buff, 1, sizeof lf->buff, lf->f);
    // A read error also ends the data here, so scrL_loadfile asks ferror after the load.
    return *size > 0 ? lf->buff : nullptr;
}

int ErrFileText(scr_State *L, int fnameindex, const char *reason)
{
    // Skips the "@" or "=" that marks the kind of chunk name.
    const char *filename = scr_tostring(L, fnameindex) + 1;
    scr_pushfstring(L, "cannot read %s: %s", filename, reason);
    // Only after the message is built may the name go, since filename points into it. The message
    // takes its place on the stack.
    scr_remove(L, fnameindex);
    return SCR_ERRFILE;
}

int ErrFile(scr_State *L, int fnameindex, int err) { return ErrFileText(L, fnameindex, std::strerror(err)); }

struct LoadS {
    const char *s;
    size_t size;
};

const char *GetS(scr_State *, void *ud, size_t *size)
{
    LoadS *ls = static_cast<LoadS *>(ud);
    if (ls->size == 0)
        return nullptr;
    *size = ls->size;
    // The whole text is handed over in one piece; size 0 then marks it as delivered, and the next
    // call returns null.
    ls->size = 0;
    return ls->s;
}

// Consumes the error value on top in both branches, so after a failure callers have only the
// status.
void CallAlert(scr_State *L, int status)
{
    if (status == 0)
        return;
    scr_pushstring(L, "_ALERT");
    scr_gettable(L, SCR_GLOBALSINDEX);
    if (scr_isfunction(L, -1)) {
        scr_insert(L, -2);
        scr_call(L, 1, 0);
    } else {
        const char *msg = scr_tostring(L, -2);
        std::fprintf(stderr, "%s\n", msg != nullptr ? msg : "(error object is not a string)");
        scr_pop(L, 2);
    }
}

// A successful load leaves the chunk on top, ready for a call without arguments; a failed one
// skips the call and goes straight to the alert.
int AuxDo(scr_State *L, int status)
{
    if (status == 0)
        status = scr_pcall(L, 0, SCR_MULTRET, 0);
    CallAlert(L, status);
    return status;
}

}  // namespace

int scrL_loadfile(scr_State *L, const char *filename)
{
    LoadF lf;
    // The chunk name sits in this slot throughout the load, and at the end it gives way to the
    // chunk or the error message.
    const int fnameindex = scr_gettop(L) + 1;
    void *openerData = nullptr;
    const ScriptFileOpener opener = ScriptGetFileOpener(L, &openerData);
    scrDebug_spendbudget(L, kFileOpenCost);  // asked of the system, found or not
    if (filename == nullptr) {
        scr_pushstring(L, "=stdin");
        if (opener != nullptr)  // the host keeps its standard input from scripts
            return ErrFileText(L, fnameindex, "scripts do not read the standard input");
        lf.f = stdin;
    } else {
        scr_pushfstring(L, "@%s", filename);
        if (opener != nullptr) {
            const char *reason = nullptr;
            lf.f = opener(openerData, filename, &reason);
            if (lf.f == nullptr)
                return ErrFileText(L, fnameindex, reason != nullptr ? reason : "cannot be opened");
        } else {
            lf.f = std::fopen(filename, "r");
        }
    }
    if (lf.f == nullptr)
        return ErrFile(L, fnameindex, errno);
    // Looks at the first byte and puts it back, so the load still starts at the beginning.
    const int c = std::ungetc(std::getc(lf.f), lf.f);
    // A stream from the host's opener is kept as it is, because reopening by name would bypass
    // that opener.
    if (!(std::isspace(c) || std::isprint(c)) && lf.f != stdin && opener == nullptr) {  // a precompiled chunk
        std::fclose(lf.f);
        lf.f = std::fopen(filename, "rb");
        if (lf.f == nullptr)
            return ErrFile(L, fnameindex, errno);
    }
    const int status = scr_load(L, GetF, &lf, scr_tostring(L, -1));
    const int readstatus = std::ferror(lf.f);
    // Saved before fclose, which may change errno.
    const int err = errno;
    if (lf.f != stdin)
        std::fclose(lf.f);
    if (readstatus) {
        scr_settop(L, fnameindex);  // whatever the load made is dropped
        return ErrFile(L, fnameindex, err);
    }
    scr_remove(L, fnameindex);
    return status;
}

int scrL_loadbuffer(scr_State *L, const char *buff, size_t size, const char *name)
{
    LoadS ls{buff, size};
    return scr_load(L, GetS, &ls, name);
}

int scr_dofile(scr_State *L, const char *filename) { return AuxDo(L, scrL_loadfile(L, filename)); }

int scr_dobuffer(scr_State *L, const char *buff, size_t size, const char *name)
{
    return AuxDo(L, scrL_loadbuffer(L, buff, size, name));
}

// The source text doubles as the chunk's name.
int scr_dostring(scr_State *L, const char *str) { return scr_dobuffer(L, str, std::strlen(str), str); }
