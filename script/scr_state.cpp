/*
 * Builds and tears down interpreter states and their threads. scr_open takes the main thread and
 * the global_State straight from the allocation function, gives their fields empty values and runs
 * OpenBody protected, so a failure there can go to CloseState. Threads made later share the
 * global_State but own their stack and call records. scr_close unwinds the main thread and runs
 * the finalisers before CloseState frees everything.
 */
#include "script/scr_state.h"

#include <new>

#include "script/scr_do.h"
#include "script/scr_func.h"
#include "script/scr_gc.h"
#include "script/scr_mem.h"
#include "script/scr_string.h"
#include "script/scr_table.h"
#include "script/scr_tm.h"

// The position counts: OpenBody stores index + 1 in the string's reserved field, so "and" gets 1
// and "while" gets 21.
const char *const scrX_tokens[kNumReserved] = {"and", "break",    "do",     "else", "elseif", "end",   "false",
                                               "for", "function", "if",     "in",   "local",  "nil",   "not",
                                               "or",  "repeat",   "return", "then", "true",   "until", "while"};

namespace {

// Memory is asked for through L because L1 may be only half built. Each size is recorded only once
// its block exists, so FreeStack finds matching pairs when an allocation throws.
void StackInit(scr_State *L1, scr_State *L)
{
    L1->stack = scrM_newvector<TValue>(L, kStackSize);
    L1->stacksize = kStackSize;
    for (int i = 0; i < kStackSize; i++)
        setnilraw(&L1->stack[i]);
    L1->top = L1->stack;
    L1->stack_last = L1->stack + (L1->stacksize - 1) - kStackSpare;
    L1->base_ci = scrM_newvector<CallInfo>(L, kBasicCallInfos);
    L1->ci = L1->base_ci;
    L1->ci->state = CI_C;
    setnilraw(L1->top++);  // the first record's function entry
    // Slot 0 is the function entry, so base is stack + 1 and, with SCR_MINSTACK at 20, the
    // record's top is stack + 21.
    L1->base = L1->ci->base = L1->top;
    L1->ci->top = L1->top + SCR_MINSTACK;
    L1->ci->savedpc = nullptr;
    L1->ci->pc = nullptr;
    L1->ci->tailcalls = 0;
    L1->size_ci = kBasicCallInfos;
    L1->end_ci = L1->base_ci + L1->size_ci - 1;
}

// Null blocks with size 0 let FreeStack run on a thread whose StackInit failed. Setting l_G is
// left to the caller.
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
    L->hookinit = 0;
    L->basehookcount = 0;
    L->allowhook = 1;
    L->hookcount = 0;
    L->openupval = nullptr;
    L->size_ci = 0;
    L->nCcalls = 0;
    L->base_ci = L->ci = nullptr;
    L->errfunc = 0;
    L->gclist = nullptr;
    setnilraw(&L->l_gt);
}

void FreeStack(scr_State *L, scr_State *L1)
{
    scrM_freearray(L, L1->base_ci, L1->size_ci);
    scrM_freearray(L, L1->stack, L1->stacksize);
}

// Builds everything after the main thread exists; runs protected.
void OpenBody(scr_State *L, void *)
{
    global_State *g = G(L);
    StackInit(L, L);
    // The default metatable: an empty table that is its own metatable.
    Table *dmt = scrH_new(L, 0, 0);
    setgcvalue(L, &g->defaultmeta, dmt);
    dmt->metatable = dmt;
    scrC_incref(dmt);  // its own metatable reference
    scrC_incref(dmt);  // held
    Table *globals = scrH_new(L, 0, 4);
    setgcvalue(L, &L->l_gt, globals);
    setgcvalue(L, &g->globals, globals);
    Table *reg = scrH_new(L, 4, 4);
    setgcvalue(L, &g->registry, reg);
    scrC_incref(reg);  // held
    scrS_resize(L, 32);
    scrT_init(L);
    for (int i = 0; i < kNumReserved; i++) {
        TString *ts = scrS_new(L, scrX_tokens[i]);
        // Fixed because a word that was freed and interned again would come back without its
        // reserved mark.
        scrS_fix(ts);
        ts->reserved = uint8_t(i + 1);
    }
    // Both error texts are made now, while there is still memory to make them.
    g->memerrmsg = scrS_new(L, "not enough memory");
    scrS_fix(g->memerrmsg);
    scrS_fix(scrS_new(L, "error in error handling"));
    g->GCthreshold = 4 * g->nblocks;
}

int DefaultPanic(scr_State *) { return 0; }

// Also runs on a state that OpenBody left half built. The objects go first, while the string table
// their strings are linked in still exists.
void CloseState(scr_State *L)
{
    global_State *g = G(L);
    scrC_freeall(L);
    scrM_freearray(L, g->strt.hash, g->strt.size);
    scrM_realloc(L, g->buff.buffer, g->buff.size, 0);
    FreeStack(L, L);
    // The allocation function and its data live in g, so they are copied out before g is
    // destroyed.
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
        alloc = scrM_defaultalloc;
    void *lmem = alloc(allocData, nullptr, 0, sizeof(scr_State));
    if (lmem == nullptr)
        return nullptr;
    scr_State *L = new (lmem) scr_State();
    PreInitState(L);
    void *gmem = alloc(allocData, nullptr, 0, sizeof(global_State));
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
    // These two blocks came straight from alloc, so their bytes are counted by hand.
    g->nblocks = sizeof(scr_State) + sizeof(global_State);
    g->GCthreshold = 0;
    if (scrD_rawrunprotected(L, OpenBody, nullptr) != 0) {
        CloseState(L);
        return nullptr;
    }
    return L;
}

scr_State *scrE_newthread(scr_State *L)
{
    scr_State *L1 = static_cast<scr_State *>(scrM_realloc(L, nullptr, 0, sizeof(scr_State)));
    new (L1) scr_State();
    PreInitState(L1);
    L1->l_G = L->l_G;
    scrC_link(L, L1, SCR_TTHREAD);
    try {
        StackInit(L1, L);
    } catch (...) {
        // The thread was linked before its stack was built, so a failed allocation must unlink it
        // before its memory goes.
        scrC_unlink(L1);
        FreeStack(L, L1);
        scrM_realloc(L, L1, sizeof(scr_State), 0);
        throw;
    }
    setobj(L, &L1->l_gt, &L->l_gt);
    return L1;
}

// Frees memory only: the caller has to close the open upvalues and drop the counted stack values
// first.
void scrE_freethread(scr_State *L, scr_State *L1)
{
    FreeStack(L, L1);
    L1->~scr_State();
    scrM_realloc(L, L1, sizeof(scr_State), 0);
}

namespace {
void CallAllFinalizers(scr_State *L, void *) { scrC_callGCTM(L); }
}  // namespace

void scr_close(scr_State *L)
{
    L = G(L)->mainthread;
    global_State *g = G(L);
    scrF_close(L, L->stack);
    L->ci = L->base_ci;
    L->base = L->ci->base;
    L->errfunc = 0;
    L->nCcalls = 0;
    // Dropping the stack releases what it held; finalisers of released userdata run now.
    scrD_droptop(L, L->base);
    scrC_separateudata(L, true);
    // An error in a finaliser ends the pass wherever it was, so the call record, stack and C call
    // depth are reset before each try, and the loop ends with the first pass that raises nothing.
    do {
        L->ci = L->base_ci;
        L->base = L->ci->base;
        scrD_droptop(L, L->base);
        L->nCcalls = 0;
    } while (scrD_rawrunprotected(L, CallAllFinalizers, nullptr) != 0);
    (void)g;
    CloseState(L);
}

// The handler sits in the global_State, so one setting serves all threads.
scr_CFunction scr_atpanic(scr_State *L, scr_CFunction panicf)
{
    scr_CFunction old = G(L)->panic;
    G(L)->panic = panicf;
    return old;
}
