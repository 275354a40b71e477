#include "script/call.h"

#include <cassert>
#include <cstdlib>

#include "script/allocation.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/metamethods.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/translate.h"
#include "script/vm.h"

void (*ScriptStackOverflowHandler)(const char *message) = nullptr;

struct RecoveryPoint {
    RecoveryPoint *previous;
    int status;
    bool guard;        // set up by a host entry point rather than by a protected call
    uintptr_t native;  // the native stack's frame that catches the errors thrown to it
};

namespace {
struct ScriptThrow {};
}  // namespace

namespace {

// Whether no script runs anywhere in the state: a call made now is a call of the host's.
inline bool NoScriptRuns(const global_State *g)
{
    const scr_State *main = g->mainthread;
    return main->ci == main->base_ci && g->nestedResumes == 0;
}

inline uintptr_t NativeFrame(void *frame) { return reinterpret_cast<uintptr_t>(frame); }

// The bytes of native stack between the raise (this function's caller) and the frame of the
// protected run that catches it, which unwinding walks frame by frame. A stack is at most a few
// MiB; anything further (a recovery point on another stack) counts as a shallow unwind.
[[gnu::noinline]] int64_t UnwoundBytes(const RecoveryPoint *lj)
{
    constexpr uintptr_t kMaxStack = uintptr_t(64) << 20;
    const uintptr_t here = NativeFrame(__builtin_frame_address(0));
    const uintptr_t distance = lj->native > here ? lj->native - here : here - lj->native;
    return distance < kMaxStack ? int64_t(distance) : 0;
}

// A call of the host's gets the whole budget.
inline void StartHostCall(global_State *g)
{
    g->budgetLeft = g->callBudget > 0 ? g->callBudget : kNoBudgetCount;
    g->budgetSpent = false;
}

}  // namespace

void scrCall_throw(scr_State *L, int errcode)
{
    RecoveryPoint *lj = L->errorJmp;
    if (lj == nullptr || lj->guard) {
        if (G(L)->panic != nullptr)
            G(L)->panic(L);
        if (lj == nullptr)
            std::abort();  // no entry point to end: nothing can go on
    }
    lj->status = errcode;
    scrDebug_spendbudget(L, kThrowCost + kUnwindByteCost * UnwoundBytes(lj));
    throw ScriptThrow{};
}

namespace {

// Runs f with a recovery point of its own; the status it ended with, 0 when it returned.
int RunProtected(scr_State *L, Pfunc f, void *ud, bool guard)
{
    RecoveryPoint lj;
    lj.previous = L->errorJmp;
    lj.status = 0;
    lj.guard = guard;
    lj.native = NativeFrame(__builtin_frame_address(0));
    L->errorJmp = &lj;
    try {
        f(L, ud);
    } catch (const ScriptThrow &) {
        if (lj.status == 0)
            lj.status = -1;
    }
    L->errorJmp = lj.previous;
    return lj.status;
}

}  // namespace

int scrCall_rawrunprotected(scr_State *L, Pfunc f, void *ud) { return RunProtected(L, f, ud, false); }

namespace {

void SetErrorObject(scr_State *L, int errcode, StkId oldtop, StkId errtop)
{
    switch (errcode) {
    case SCR_ERRMEM:
        setgcvalue(L, oldtop, G(L)->memerrmsg);
        break;
    case SCR_ERRERR:
        setgcvalue(L, oldtop, scrString_new(L, kErrorInErrorHandling));
        break;
    case SCR_ERRSYNTAX:
    case SCR_ERRRUN:
        if (errtop > oldtop)
            setobj(L, oldtop, errtop - 1);
        break;
    default:
        break;
    }
    // Everything the failed operation left above the error object is released.
    L->top = errtop > oldtop + 1 ? errtop : oldtop + 1;
    scrCall_droptop(L, oldtop + 1);
}

void RestoreCallInfoLimit(scr_State *L)
{
    if (L->size_ci > kMaxCallInfos) {
        const int inuse = int(L->ci - L->base_ci);
        if (inuse + 1 < kMaxCallInfos)
            scrCall_reallocCI(L, kMaxCallInfos);
    }
}

// What a failed protected run puts back: the call depth, the call record and the hooks as
// they were when it started; the stack is cut to the old top with the error object on it.
struct CallState {
    uint16_t nCcalls;
    ptrdiff_t ci;
    uint8_t allowhook;
};

CallState SaveCallState(scr_State *L) { return {L->nCcalls, saveci(L, L->ci), L->allowhook}; }

void RecoverFromError(scr_State *L, const CallState &saved, int status, StkId oldtop)
{
    StkId errtop = L->top;
    scrFunc_close(L, oldtop);
    L->nCcalls = saved.nCcalls;
    L->ci = restoreci(L, saved.ci);
    L->base = L->ci->base;
    L->allowhook = saved.allowhook;
    SetErrorObject(L, status, oldtop, errtop);
    RestoreCallInfoLimit(L);
}

}  // namespace

int scrCall_pcall(scr_State *L, Pfunc func, void *u, ptrdiff_t old_top, ptrdiff_t ef)
{
    const CallState saved = SaveCallState(L);
    const ptrdiff_t old_errfunc = L->errfunc;
    L->errfunc = ef;
    const int status = RunProtected(L, func, u, false);
    if (status != 0)
        RecoverFromError(L, saved, status, restorestack(L, old_top));
    L->errfunc = old_errfunc;
    return status;
}

void scrCall_guard(scr_State *L, Pfunc func, void *u, ptrdiff_t old_top)
{
    if (L->errorJmp != nullptr) {
        func(L, u);
        return;
    }
    const CallState saved = SaveCallState(L);
    const int status = RunProtected(L, func, u, true);
    if (status != 0) {
        StkId oldtop = restorestack(L, old_top);
        if (oldtop >= L->stack + L->stacksize)
            oldtop = L->stack + L->stacksize - 1;
        RecoverFromError(L, saved, status, oldtop);
    }
}

void scrCall_stackoverflow(scr_State *L)
{
    if (ScriptStackOverflowHandler != nullptr)
        ScriptStackOverflowHandler("SCRIPT stack overflow");
    scrDebug_runerror(L, "stack overflow");
}

void scrCall_reallocCI(scr_State *L, int newsize)
{
    CallInfo *oldci = L->base_ci;
    L->base_ci = scrAlloc_reallocvector<CallInfo>(L, L->base_ci, L->size_ci, newsize);
    L->size_ci = uint16_t(newsize);
    L->ci = (L->ci - oldci) + L->base_ci;
    L->end_ci = L->base_ci + L->size_ci - 1;
    scrState_setcallend(L);
}

void scrCall_growCI(scr_State *L)
{
    if (L->size_ci > kMaxCallInfos)
        scrCall_throw(L, SCR_ERRERR);
    scrCall_reallocCI(L, 2 * L->size_ci);
    if (L->size_ci > kMaxCallInfos)
        scrDebug_runerror(L, "stack overflow");
}

void scrCall_callhook(scr_State *L, int event, int line)
{
    scr_Hook hook = L->hook;
    if (hook == nullptr || !L->allowhook)
        return;
    const ptrdiff_t top = savestack(L, L->top);
    const ptrdiff_t ci_top = savestack(L, L->ci->top);
    scr_Debug ar;
    ar.event = event;
    ar.currentline = line;
    ar.i_ci = (event == SCR_HOOKTAILRET) ? 0 : int(L->ci - L->base_ci);
    scrCall_checkstack(L, SCR_MINSTACK);
    L->ci->top = L->top + SCR_MINSTACK;
    L->allowhook = 0;
    (*hook)(L, &ar);
    L->allowhook = 1;
    L->ci->top = restorestack(L, ci_top);
    scrCall_droptop(L, restorestack(L, top));
    L->top = restorestack(L, top);
}

namespace {

// Pads missing fixed parameters and collects the extra arguments into the `arg' table.
void AdjustVarargs(scr_State *L, int nfixargs, StkId base)
{
    int actual = int(L->top - base);
    if (actual < nfixargs) {
        scrCall_checkstack(L, nfixargs - actual);
        for (; actual < nfixargs; ++actual) {
            setnilvalue(L, L->top);
            L->top++;
        }
    }
    actual -= nfixargs;
    Table *htab = scrTable_new(L, actual, 1);
    TValue *slot = L->top;  // keep the table counted while it fills
    scrCall_checkstack(L, 1);
    setgcvalue(L, slot, htab);
    L->top++;
    for (int i = 0; i < actual; i++)
        setobj(L, scrTable_setnum(L, htab, i + 1), slot - actual + i);
    TValue nname;
    setrawbits(&nname, ObjectBits(scrString_new(L, "n")));
    setnvalue(L, scrTable_set(L, htab, &nname), scr_Number(actual));
    StkId dest = slot - actual;
    setobj(L, dest, slot);
    scrCall_droptop(L, dest + 1);
}

StkId TryFuncTM(scr_State *L, StkId func)
{
    const TValue *tm = scrMeta_gettmbyobj(L, func, TM_CALL);
    if (!ttisfunction(tm))
        scrDebug_typeerror(L, func, "call");
    scrDebug_spendbudget(L, kLinkCost);
    const uint64_t tmbits = tm->v;
    const ptrdiff_t funcr = savestack(L, func);
    scrCall_checkstack(L, 1);
    for (StkId p = L->top; p > func; p--)
        setobj(L, p, p - 1);
    L->top++;
    func = restorestack(L, funcr);
    StoreBits(L, func, tmbits);
    return func;
}

// Clears the n slots from `from` (n above kWideClearMax) when none of them holds a counted
// value, eight at a time from the top down, so that only the lowest group reads past the n,
// into slots already cleared. False when a group holds a counted value: it and the slots
// below it are as they were, those above it are cleared (nothing counted among them).
bool ClearUncountedGroups(StkId from, ptrdiff_t n)
{
    assert(n > kWideClearMax);
    while (n > kWideClearMax) {
        n -= kWideClearMax;
        if (!scrCall_clearuncounted(from + n, kWideClearMax))
            return false;
    }
    return scrCall_clearuncounted(from, n);
}

}  // namespace

void scrCall_fillframe(scr_State *L, StkId newtop)
{
    const ptrdiff_t n = newtop - L->top;
    if (n > kWideClearMax && ClearUncountedGroups(L->top, n)) {
        L->top = newtop;
        return;
    }
    scrCall_filltop(L, newtop);
}

void scrCall_dropframe(scr_State *L, StkId newtop)
{
    const ptrdiff_t n = L->top - newtop;
    if (n > kWideClearMax && ClearUncountedGroups(newtop, n)) {
        L->top = newtop;
        return;
    }
    scrCall_droptop(L, newtop);
}

StkId scrCall_precall(scr_State *L, StkId func)
{
    const ptrdiff_t funcr = savestack(L, func);
    if (!ttisfunction(func))
        func = TryFuncTM(L, func);
    if (L->ci + 1 == L->end_ci)
        scrCall_growCI(L);
    Closure *cl = clvalue(func);
    if (!cl->isC) {
        Proto *p = static_cast<LClosure *>(cl)->p;
        if (cl->nupvalues < p->nups)
            scrDebug_runerror(L, "bad code: function has fewer upvalues than its code uses");
        if (p->is_vararg)
            AdjustVarargs(L, p->numparams, func + 1);
        scrCall_checkstack(L, p->maxstacksize);
        const Instruction *code = scrTranslate_code(L, p);
        LClosure *const lcl = static_cast<LClosure *>(cl);
        lcl->exec = code;
        lcl->k = p->k;
        lcl->maxstacksize = p->maxstacksize;
        lcl->makesclosures = p->makesclosures;
        cl->plain = p->plaincall;  // its upvalues were checked above
        CallInfo *ci = ++L->ci;
        assert(ci < L->end_ci);  // the array grew above when this record was its last
        L->base = ci->base = restorestack(L, funcr) + 1;
        ci->top = L->base + p->maxstacksize;
        ci->savedpc = code;
        ci->pc = nullptr;
        ci->tailcalls = 0;
        ci->state = CI_SAVEDPC;
        // Releases here may run finalisers that move the record array: re-read it.
        StkId const frametop = ci->top;
        if (L->top > frametop)
            scrCall_droptop(L, frametop);
        else
            scrCall_filltop(L, frametop);
        return nullptr;
    }
    scrCall_checkstack(L, SCR_MINSTACK);
    CallInfo *ci = ++L->ci;
    assert(ci < L->end_ci);
    L->base = ci->base = restorestack(L, funcr) + 1;
    ci->top = L->top + SCR_MINSTACK;
    ci->state = CI_C;
    ci->pc = nullptr;
    ci->savedpc = nullptr;
    ci->tailcalls = 0;
    if (L->hookmask & SCR_MASKCALL)
        scrCall_callhook(L, SCR_HOOKCALL, -1);
    scrDebug_spendbudget(L, kCCallCost);
    const int n = (*static_cast<CClosure *>(clvalue(L->base - 1))->f)(L);
    return L->top - n;
}

StkId scrCall_returnhooks(scr_State *L, StkId firstResult)
{
    const ptrdiff_t fr = savestack(L, firstResult);
    scrCall_callhook(L, SCR_HOOKRET, -1);
    if (!(L->ci->state & CI_C)) {
        while (L->ci->tailcalls-- > 0)
            scrCall_callhook(L, SCR_HOOKTAILRET, -1);
    }
    return restorestack(L, fr);
}

void scrCall_call(scr_State *L, StkId func, int nResults)
{
    if (L->ci == L->base_ci && NoScriptRuns(G(L)))
        StartHostCall(G(L));
    if (++L->nCcalls >= kMaxCCalls) {
        if (L->nCcalls == kMaxCCalls)
            scrDebug_runerror(L, "%s", kCStackOverflow);
        else if (L->nCcalls >= kMaxCCalls + (kMaxCCalls >> 3))
            scrCall_throw(L, SCR_ERRERR);
    }
    StkId firstResult = scrCall_precall(L, func);
    if (firstResult == nullptr)
        firstResult = scrVM_execute(L);
    scrCall_poscall(L, nResults, firstResult);
    L->nCcalls--;
}

// ---- Coroutines ----

namespace {

// The thread may have no recovery point: msg is one of the pre-interned messages, so
// making it allocates nothing.
int ResumeError(scr_State *L, const char *msg)
{
    scrCall_droptop(L, L->ci->base);
    TString *ts = scrString_new(L, msg);
    assert(ts->marked & kFixedBit);
    setgcvalue(L, L->top, ts);
    L->top++;
    return SCR_ERRRUN;
}

void Resume(scr_State *L, void *ud)
{
    const int nargs = *static_cast<int *>(ud);
    CallInfo *ci = L->ci;
    if (ci == L->base_ci) {
        StkId first = scrCall_precall(L, L->top - (nargs + 1));
        if (first != nullptr) {  // a C function body ran (or yielded)
            if (first <= L->top)
                scrCall_poscall(L, SCR_MULTRET, first);
            return;
        }
    } else if (ci->state & CI_C) {  // yielded from a C function: finish that call
        const Instruction *callpc = (ci - 1)->savedpc;
        const int nresults = (callpc != nullptr) ? int((callpc[-1] >> 6) & 0x1FF) - 1 : SCR_MULTRET;
        scrCall_poscall(L, nresults, L->top - nargs);
        if (nresults >= 0)
            L->top = L->ci->top;
    } else {  // yielded inside a hook
        ci->state &= ~CI_YIELD;
    }
    StkId firstResult = scrVM_execute(L);
    if (firstResult != nullptr)
        scrCall_poscall(L, SCR_MULTRET, firstResult);
}

}  // namespace

int scr_resume(scr_State *L, int nargs)
{
    if (L->ci == L->base_ci) {
        // Only a function below the arguments starts it: results or an error message left on
        // a finished thread are not run.
        if (nargs >= L->top - L->base || !ttisfunction(L->top - (nargs + 1)))
            return ResumeError(L, kResumeDead);
    } else if (!(L->ci->state & CI_YIELD)) {
        return ResumeError(L, kResumeNotSuspended);
    }
    global_State *g = G(L);
    if (g->nestedResumes >= kMaxCCalls)
        return ResumeError(L, kCStackOverflow);
    if (NoScriptRuns(g))
        StartHostCall(g);
    const uint8_t old_allowhooks = L->allowhook;
    g->nestedResumes++;
    int status = scrCall_rawrunprotected(L, Resume, &nargs);
    g->nestedResumes--;
    if (status != 0) {
        StkId errtop = L->top;
        L->ci = L->base_ci;
        L->base = L->ci->base;
        L->nCcalls = 0;
        scrFunc_close(L, L->base);
        L->allowhook = old_allowhooks;
        SetErrorObject(L, status, L->base, errtop);
        RestoreCallInfoLimit(L);
    }
    return status;
}

int scr_yield(scr_State *L, int nresults)
{
    CallInfo *ci = L->ci;
    if (L->nCcalls > 0)
        scrDebug_runerror(L, "attempt to yield across metamethod/C-call boundary");
    if (ci->state & CI_C) {
        if ((ci - 1)->state & CI_C)
            scrDebug_runerror(L, "cannot yield a C function");
        if (L->top - nresults > L->base) {
            for (int i = 0; i < nresults; i++)
                setobj(L, L->base + i, L->top - nresults + i);
            scrCall_droptop(L, L->base + nresults);
        }
    }
    ci->state |= CI_YIELD;
    return -1;
}
