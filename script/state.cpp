/*
 * Opens and closes script states and makes and frees their threads. scr_open takes the main thread
 * and the shared global state straight from the host's allocator, fills both with empty values,
 * then runs OpenBody protected to build the stack, base tables and fixed strings. A failure there
 * goes to CloseState, the teardown scr_close also ends with, so the empty values let it work on a
 * half-built state. Later threads repeat PreInitState and StackInit but share the global state.
 */
#include "script/state.h"

#include <new>

#include "script/allocation.h"
#include "script/call.h"
#include "script/collector.h"
#include "script/function.h"
#include "script/lexer.h"
#include "script/metamethods.h"
#include "script/string_table.h"
#include "script/table.h"
#include "script/vm.h"

namespace {

// L1 gets the arrays while L does the allocating, which can raise. Each size is set only once its
// array exists, so FreeStack finds either a null pointer with size 0 or a matching pair.
void StackInit(scr_State *L1, scr_State *L)
{
    L1->stack = scrAlloc_newvector<TValue>(L, kStackSize);
    L1->stacksize = kStackSize;
    for (int i = 0; i < kStackSize; i++)
        setnilraw(&L1->stack[i]);
    L1->top = L1->stack;
    // With 205 slots and 5 spare this is slot 205 - 1 - 5 = 199, which leaves slots 200 to 204 for
    // error reporting.
    L1->stack_last = L1->stack + (L1->stacksize - 1) - kStackSpare;
    L1->base_ci = scrAlloc_newvector<CallInfo>(L, kBasicCallInfos);
    L1->ci = L1->base_ci;
    L1->ci->state = CI_C;
    setnilraw(L1->top++);  // the first record's function entry
    L1->base = L1->ci->base = L1->top;
    L1->ci->top = L1->top + SCR_MINSTACK;
    L1->ci->savedpc = nullptr;
    L1->ci->pc = nullptr;
    L1->ci->tailcalls = 0;
    L1->size_ci = kBasicCallInfos;
    L1->end_ci = L1->base_ci + L1->size_ci - 1;
    scrState_setcallend(L1);
}

void PreInitState(scr_State *L)
{
    L->tt = SCR_TTHREAD;
    L->marked = 0;
    L->count = 0;
    L->next = nullptr;
    L->prev = nullptr;
    L->stack = nullptr;
    L->stacksize = 0;
    L->errorJmp = nullptr;
    L->hook = nullptr;
    L->hookmask = 0;
    scrVM_sethookdispatch(L);
    L->hookinit = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = 0;
    L->openupval = nullptr;
    L->size_ci = 0;
    L->nCcalls = 0;
    L->base_ci = L->ci = nullptr;
    L->end_ci = L->callend = nullptr;
    L->errfunc = 0;
    L->gclist = nullptr;
    setnilraw(&L->l_gt);
}

void FreeStack(scr_State *L, scr_State *L1)
{
    scrAlloc_freearray(L, L1->base_ci, L1->size_ci);
    scrAlloc_freearray(L, L1->stack, L1->stacksize);
}

// Builds everything after the main thread exists; runs protected.
void OpenBody(scr_State *L, void *)
{
    global_State *g = G(L);
    StackInit(L, L);
    // The default metatable: an empty table that is its own metatable.
    Table *dmt = scrTable_new(L, 0, 0);
    setgcvalue(L, &g->defaultmeta, dmt);
    dmt->metatable = dmt;
    scrCount_incref(dmt);  // its own metatable reference
    scrCount_incref(dmt);  // held
    Table *globals = scrTable_new(L, 0, 4);
    setgcvalue(L, &L->l_gt, globals);
    setgcvalue(L, &g->globals, globals);
    Table *reg = scrTable_new(L, 4, 4);
    setgcvalue(L, &g->registry, reg);
    scrCount_incref(reg);  // held
    // Needed before the first string: a lookup masks the hash with size - 1 and reads the filter,
    // and until here size is 0 and the filter null. The size must be a power of two; 32 buckets
    // give 32 / 8 = 4 filter words.
    scrString_resize(L, 32);
    scrMeta_init(L);
    for (int i = 0; i < kNumReserved; i++) {
        TString *ts = scrString_new(L, scrLex_tokens[i]);
        scrString_fix(ts);
        // Stored one up: the first token gets 1, and 0, which AddString gives each new string,
        // means not reserved.
        ts->reserved = uint8_t(i + 1);
    }
    g->memerrmsg = scrString_new(L, "not enough memory");
    scrString_fix(g->memerrmsg);
    for (const char *msg : kPreinternedMessages)
        scrString_fix(scrString_new(L, msg));
    g->GCthreshold = 4 * g->nblocks;
}

int DefaultPanic(scr_State *) { return 0; }

void CloseState(scr_State *L)
{
    global_State *g = G(L);
    scrCollect_freeall(L);
    // Strings freed earlier may have left blocks on the kept lists. The call also unlinks dying
    // strings from their buckets, so it has to run while the bucket array, freed next together
    // with its filter, still exists.
    scrString_dropfreeblocks(L);
    scrAlloc_realloc(L, g->strt.hash, scrString_tablebytes(g->strt.size), 0);
    scrAlloc_realloc(L, g->buff.buffer, g->buff.size, 0);
    FreeStack(L, L);
    // Copied out because both live in g, which is destroyed before its own block and L's are given
    // back.
    scr_Alloc alloc = g->alloc;
    void *ud = g->allocData;
    g->~global_State();
    alloc(ud, g, sizeof(global_State), 0);
    L->~scr_State();
    alloc(ud, L, sizeof(scr_State), 0);
}

}  // namespace

scr_State *scr_open(scr_Alloc alloc, void *allocData)
{
    if (alloc == nullptr)
        alloc = scrAlloc_defaultalloc;
    void *lmem = scrAlloc_call(alloc, allocData, nullptr, 0, sizeof(scr_State));
    if (lmem == nullptr)
        return nullptr;
    scr_State *L = new (lmem) scr_State();
    PreInitState(L);
    void *gmem = scrAlloc_call(alloc, allocData, nullptr, 0, sizeof(global_State));
    if (gmem == nullptr) {
        alloc(allocData, L, sizeof(scr_State), 0);
        return nullptr;
    }
    global_State *g = new (gmem) global_State();
    L->l_G = g;
    g->mainthread = L;
    g->alloc = alloc;
    g->allocData = allocData;
    g->strt.size = 0;
    g->strt.nuse = 0;
    g->strt.hash = nullptr;
    g->strt.filter = nullptr;
    g->strt.stale = 0;
    for (GCObject *&head : g->strt.young)
        head = nullptr;
    g->strt.nyoung = 0;
    g->strt.ndying = 0;
    g->strt.dyingBytes = 0;
    // Comes before any string is made, since strings store their keyed hash and are placed by it.
    scrString_newkey(&g->strt);
    for (void *&block : g->freeStrings)
        block = nullptr;
    g->freeStringBytes = 0;
    g->rootgc = g->rootudata = g->tmudata = nullptr;
    g->buff.buffer = nullptr;
    g->buff.size = 0;
    g->panic = DefaultPanic;
    setnilraw(&g->registry);
    setnilraw(&g->defaultmeta);
    setnilraw(&g->globals);
    setnilraw(&g->dummynode.i_key);
    setnilraw(&g->dummynode.i_val);
    g->dummynode.next = nullptr;
    for (TString *&name : g->tmname)
        name = nullptr;
    g->memerrmsg = nullptr;
    g->releaseHead = g->releaseTail = nullptr;
    g->releasing = false;
    g->collecting = false;
    g->nestedResumes = 0;
    g->callBudget = 0;
    g->budgetLeft = kNoBudgetCount;
    g->budgetSpentAt[0] = '\0';
    g->budgetSpentInCoroutine = false;
    g->budgetSpent = false;
    g->lastslot = 0;
    g->fileOpener = nullptr;
    g->fileOpenerData = nullptr;
    g->lookupIndex = nullptr;
    g->lookupGeneration = 1;
    // These two blocks came through scrAlloc_call before any count existed, so they are added by
    // hand.
    g->nblocks = sizeof(scr_State) + sizeof(global_State);
    g->GCthreshold = 0;
    if (scrCall_rawrunprotected(L, OpenBody, nullptr) != 0) {
        CloseState(L);
        return nullptr;
    }
    return L;
}

scr_State *scrState_newthread(scr_State *L)
{
    scr_State *L1 = static_cast<scr_State *>(scrAlloc_realloc(L, nullptr, 0, sizeof(scr_State)));
    new (L1) scr_State();
    PreInitState(L1);
    L1->l_G = L->l_G;
    scrCollect_link(L, L1, SCR_TTHREAD);
    try {
        StackInit(L1, L);
    } catch (...) {
        // The thread leaves the object list before its memory goes, or the list would point at
        // freed memory.
        scrCollect_unlink(L1);
        FreeStack(L, L1);
        scrAlloc_realloc(L, L1, sizeof(scr_State), 0);
        throw;
    }
    setobj(L, &L1->l_gt, &L->l_gt);
    return L1;
}

void scrState_freethread(scr_State *L, scr_State *L1)
{
    FreeStack(L, L1);
    L1->~scr_State();
    scrAlloc_realloc(L, L1, sizeof(scr_State), 0);
}

namespace {
void CallAllFinalizers(scr_State *L, void *) { scrCollect_runfinalizers(L); }
}  // namespace

void scr_close(scr_State *L)
{
    // The caller may pass any thread, but teardown needs the main one, whose block CloseState
    // frees last.
    L = G(L)->mainthread;
    global_State *g = G(L);
    // Runs before the loop below sets the slots to nil, so upvalues still open on the stack keep
    // their values.
    scrFunc_close(L, L->stack);
    L->ci = L->base_ci;
    L->base = L->ci->base;
    L->errfunc = 0;
    L->nCcalls = 0;
    // What the stack holds is let go without counting (everything is freed below whatever
    // its count), so no release runs a finaliser out of turn and the finalisers have the
    // whole stack: every userdata with __gc is finalised in list order, newest first.
    for (StkId o = L->base; o < L->top; o++)
        setnilraw(o);
    L->top = L->base;
    scrCollect_separateudata(L, true);
    // An error in a finaliser ends only that protected run: the call record, base, top and C call
    // depth are reset and another run starts, until one finishes without an error.
    while (scrCall_rawrunprotected(L, CallAllFinalizers, nullptr) != 0) {
        L->ci = L->base_ci;
        L->base = L->ci->base;
        scrCall_droptop(L, L->base);
        L->nCcalls = 0;
    }
    (void)g;
    CloseState(L);
}

scr_CFunction scr_atpanic(scr_State *L, scr_CFunction panicf)
{
    scr_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}
