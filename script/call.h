// Calls of script and C functions, protected execution, errors and coroutines.
#pragma once

#include "script/state.h"

#include <cassert>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

typedef void (*Pfunc)(scr_State *L, void *ud);

// Messages set where no memory may be asked for (after an error, or on a thread without a
// recovery point): the state interns them for good when it opens.
constexpr const char *kErrorInErrorHandling = "error in error handling";
constexpr const char *kResumeDead = "cannot resume dead coroutine";
constexpr const char *kResumeNotSuspended = "cannot resume non-suspended coroutine";
constexpr const char *kCStackOverflow = "C stack overflow";
constexpr const char *const kPreinternedMessages[] = {kErrorInErrorHandling, kResumeDead, kResumeNotSuspended,
                                                      kCStackOverflow};

inline ptrdiff_t savestack(scr_State *L, StkId p) { return p - L->stack; }
inline StkId restorestack(scr_State *L, ptrdiff_t n) { return L->stack + n; }
inline ptrdiff_t saveci(scr_State *L, CallInfo *p) { return p - L->base_ci; }
inline CallInfo *restoreci(scr_State *L, ptrdiff_t n) { return L->base_ci + n; }

[[noreturn]] void scrCall_throw(scr_State *L, int errcode);
int scrCall_rawrunprotected(scr_State *L, Pfunc f, void *ud);
// Runs func protected; on error the error object is left at old_top (top just above it),
// every slot above is cleared, and the call records, nesting and hooks are restored.
int scrCall_pcall(scr_State *L, Pfunc func, void *u, ptrdiff_t old_top, ptrdiff_t ef);
// Runs func protected when the thread has no recovery point yet (a host entry point);
// otherwise calls it directly. An error with no recovery point calls the panic function
// and ends the operation with the error object on the stack top.
void scrCall_guard(scr_State *L, Pfunc func, void *u, ptrdiff_t old_top);

void scrCall_call(scr_State *L, StkId func, int nResults);
// Starts a call: returns null for a script function (frame entered), else the C
// function's first result (above the top when it yielded).
StkId scrCall_precall(scr_State *L, StkId func);
// The return hooks of the returning record (its tail calls' too); where the results now start.
StkId scrCall_returnhooks(scr_State *L, StkId firstResult);
inline void scrCall_droptop(scr_State *L, StkId newtop);
// Ends a call: the results move down onto the function's slot (wanted of them, filled up
// with nil; all when wanted is -1), and every slot above them up to the end of the callee's
// frame is cleared. The top is then just above the results.
inline void scrCall_poscall(scr_State *L, int wanted, StkId firstResult)
{
    if (L->hookmask & SCR_MASKRET) [[unlikely]]
        firstResult = scrCall_returnhooks(L, firstResult);
    CallInfo *const callee = L->ci;
    assert(callee > L->base_ci);  // the first record is the host's and never returns
    StkId limit = L->top;
    if (isScript(callee) && callee->top > limit)
        limit = callee->top;
    StkId res = L->base - 1;
    L->ci--;
    L->base = L->ci->base;
    while (wanted != 0 && firstResult < L->top) {
        setobj(L, res++, firstResult++);
        wanted--;
    }
    while (wanted-- > 0)
        setnilvalue(L, res++);  // missing results
    // Extra results and the callee's dead registers are released now.
    const StkId end = res;
    if (limit < end)
        limit = end;
    L->top = limit;
    scrCall_droptop(L, end);
}
void scrCall_callhook(scr_State *L, int event, int line);
void scrCall_growCI(scr_State *L);
void scrCall_reallocCI(scr_State *L, int newsize);

// Calls ScriptStackOverflowHandler, then raises "stack overflow".
[[noreturn]] void scrCall_stackoverflow(scr_State *L);
inline void scrCall_checkstack(scr_State *L, int n)
{
    if (L->stack_last - L->top <= n)
        scrCall_stackoverflow(L);
}
// A checked push of the interpreter's own.
inline void scrCall_pushobject(scr_State *L, uint64_t bits)
{
    scrCall_checkstack(L, 1);
    assert(L->top < L->stack + L->stacksize);
    StoreBits(L, L->top, bits);
    L->top++;
}
// Lowers the top to newtop, clearing (with release) every slot it leaves, from the top down.
// While a release runs, the top is the slot being cleared (what a finaliser call builds on).
inline void scrCall_droptop(scr_State *L, StkId newtop)
{
    assert(newtop >= L->stack);
    StkId t = L->top;
    while (t > newtop) {
        --t;
        const uint64_t old = t->v;
        t->v = 0;
        if (IsCollectableBits(old)) [[unlikely]] {
            L->top = t;
            scrCount_decref(L, reinterpret_cast<GCObject *>(old & kPayloadMask));
            t = L->top;
        }
    }
    L->top = t;
}
// Clears the n slots from `from` (n from 1 to kWideClearMax) when none of them holds a counted
// value, with a few wide loads and stores and one test; returns false, having changed nothing,
// otherwise (the caller then clears them one by one, releasing). It reads and writes up to
// kWideClearMax slots: the caller makes sure they lie inside the stack's block and that the
// ones past the n are dead (nothing counted is ever lost, as all of them were tested).
constexpr int kWideClearMax = 8;
inline bool scrCall_clearuncounted(StkId from, ptrdiff_t n)
{
    assert(n >= 1 && n <= kWideClearMax);
    // Every tag from SCR_TSTRING up (and the dead-key tag, which the stack never holds) has
    // a bit at 50 or above set; nil, booleans, light userdata and numbers have none.
    constexpr int kCountedShift = kTagShift + 2;
    static_assert((uint64_t(SCR_TSTRING) << kTagShift) >> kCountedShift == 1 &&
                      (uint64_t(SCR_TNUMBER) << kTagShift) >> kCountedShift == 0,
                  "counted tags are those from 4 up");
    // Eight-byte reads, as the slots were written: a wider read of slots stored a moment
    // before waits for those stores to finish instead of taking their values on the way.
    uint64_t bits = from[0].v | from[1].v | from[2].v | from[3].v;
    if (n > 4)
        bits |= from[4].v | from[5].v | from[6].v | from[7].v;
    if (bits >> kCountedShift)
        return false;
#if defined(__SSE2__)
    __m128i *const p = reinterpret_cast<__m128i *>(from);
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(p, zero);
    _mm_storeu_si128(p + 1, zero);
    if (n > 4) {
        _mm_storeu_si128(p + 2, zero);
        _mm_storeu_si128(p + 3, zero);
    }
#else
    for (int k = 0; k < (n > 4 ? 8 : 4); k++)
        from[k].v = 0;
#endif
    return true;
}
// As scrCall_filltop and scrCall_droptop, for a frame being entered or left (out of the
// loop): a frame of more than kWideClearMax slots holding nothing counted is cleared eight
// slots at a time from the top down, with no release to run.
void scrCall_fillframe(scr_State *L, StkId newtop);
void scrCall_dropframe(scr_State *L, StkId newtop);
// Raises the top to newtop, clearing (with release) every slot it passes, from the bottom up.
inline void scrCall_filltop(scr_State *L, StkId newtop)
{
    StkId t = L->top;
    while (t < newtop) {
        const uint64_t old = t->v;
        t->v = 0;
        if (IsCollectableBits(old)) [[unlikely]] {
            L->top = t;
            scrCount_decref(L, reinterpret_cast<GCObject *>(old & kPayloadMask));
            t = L->top;
        }
        t++;
    }
    L->top = t;
}
