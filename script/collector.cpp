#include "script/collector.h"

#include <cassert>

#include "script/allocation.h"
#include "script/call.h"
#include "script/function.h"
#include "script/lookup_cache.h"
#include "script/metamethods.h"
#include "script/string_table.h"
#include "script/table.h"

void ScriptCollectGarbage(scr_State *L);
void (*ScriptSweepReportHandler)(int freedCount) = nullptr;

void scrCollect_linkat(GCObject **head, GCObject *o)
{
    o->next = *head;
    if (o->next != nullptr)
        o->next->prev = &o->next;
    *head = o;
    o->prev = head;
}

void scrCollect_link(scr_State *L, GCObject *o, int tt)
{
    o->tt = uint8_t(tt);
    o->marked = 0;
    scrCollect_linkat(&G(L)->rootgc, o);
}

void scrCollect_unlink(GCObject *o)
{
    if (o->prev != nullptr)
        *o->prev = o->next;
    if (o->next != nullptr)
        o->next->prev = o->prev;
    o->next = nullptr;
    o->prev = nullptr;
}

namespace {

struct GCState {
    GCObject *tmark;  // objects marked but not yet traversed
    GCObject *wk;     // weak-key tables
    GCObject *wv;     // weak-value tables
    GCObject *wkv;    // tables weak in both
    global_State *g;
};

inline bool IsMarked(const GCObject *o) { return (o->marked & (kMarkBit | kFixedBit)) != 0; }

GCObject **GcList(GCObject *o)
{
    switch (o->tt) {
    case SCR_TTABLE:
        return &static_cast<Table *>(o)->gclist;
    case SCR_TFUNCTION:
        return &static_cast<Closure *>(o)->gclist;
    case SCR_TTHREAD:
        return &static_cast<scr_State *>(o)->gclist;
    case SCR_TPROTO:
        return &static_cast<Proto *>(o)->gclist;
    default:
        return nullptr;
    }
}

void ReallyMark(GCState *st, GCObject *o)
{
    o->marked |= kMarkBit;
    switch (o->tt) {
    case SCR_TSTRING:
    case SCR_TUPVAL:
        break;
    case SCR_TUSERDATA: {
        Table *mt = static_cast<Udata *>(o)->metatable;
        if (mt != nullptr && !IsMarked(mt))
            ReallyMark(st, mt);
        break;
    }
    default: {
        GCObject **l = GcList(o);
        *l = st->tmark;
        st->tmark = o;
        break;
    }
    }
}

inline void MarkObject(GCState *st, GCObject *o)
{
    if (o != nullptr && !IsMarked(o))
        ReallyMark(st, o);
}
inline void MarkValue(GCState *st, const TValue *v)
{
    if (iscollectable(v))
        MarkObject(st, gcvalue(v));
}

void TraverseTable(GCState *st, Table *h)
{
    bool weakkey = false;
    bool weakvalue = false;
    MarkObject(st, h->metatable);
    const TValue *mode = h->metatable ? fasttm(st->g->mainthread, h->metatable, TM_MODE) : nullptr;
    if (mode != nullptr && ttisstring(mode)) {
        weakkey = std::strchr(svalue(mode), 'k') != nullptr;
        weakvalue = std::strchr(svalue(mode), 'v') != nullptr;
        if (weakkey || weakvalue) {
            h->marked &= uint8_t(~(kKeyWeakBit | kValueWeakBit));
            h->marked |= uint8_t((weakkey ? kKeyWeakBit : 0) | (weakvalue ? kValueWeakBit : 0));
            GCObject **weaklist = (weakkey && weakvalue) ? &st->wkv : weakkey ? &st->wk : &st->wv;
            h->gclist = *weaklist;
            *weaklist = h;
        }
    }
    if (!weakvalue) {
        for (int i = h->sizearray - 1; i >= 0; i--)
            MarkValue(st, &h->array[i]);
    }
    for (int i = sizenode(h) - 1; i >= 0; i--) {
        Node *n = gnode(h, i);
        // Keys of entries set to nil stay counted by their node, so they are kept too.
        if (!weakkey)
            MarkValue(st, gkey(n));
        if (!ttisnil(gval(n)) && !weakvalue)
            MarkValue(st, gval(n));
    }
}

void TraverseClosure(GCState *st, Closure *cl)
{
    if (cl->isC) {
        CClosure *c = static_cast<CClosure *>(cl);
        for (int i = 0; i < c->nupvalues; i++)
            MarkValue(st, &cupvalues(c)[i]);
        return;
    }
    LClosure *l = static_cast<LClosure *>(cl);
    MarkValue(st, &l->g);
    MarkObject(st, l->p);
    for (int i = 0; i < l->nupvalues; i++) {
        UpVal *u = lupvalues(l)[i];
        if (u == nullptr)
            continue;
        if (u->v != &u->value) {
            // Open: its value lives on a stack that may belong to an unreachable thread.
            MarkValue(st, u->v);
        } else if (!u->marked) {
            MarkValue(st, &u->value);
            u->marked = 1;
        }
    }
}

void TraverseStack(GCState *st, scr_State *L1)
{
    MarkValue(st, &L1->l_gt);
    StkId o = L1->stack;
    for (; o < L1->top; o++)
        MarkValue(st, o);
    // Everything above the top is dead: drop it without counts, so that no slot can refer
    // to an object this collection frees.
    for (; o < L1->stack + L1->stacksize; o++)
        setnilraw(o);
    const int used = int(L1->ci - L1->base_ci);
    if (L1->size_ci > 2 * kBasicCallInfos && used < L1->size_ci / 4) {
        const int newsize = L1->size_ci / 2;
        void *mem =
            scrAlloc_tryrealloc(L1, L1->base_ci, sizeof(CallInfo) * L1->size_ci, sizeof(CallInfo) * size_t(newsize));
        if (mem != nullptr) {
            L1->base_ci = static_cast<CallInfo *>(mem);
            L1->size_ci = uint16_t(newsize);
            L1->ci = L1->base_ci + used;
            L1->end_ci = L1->base_ci + newsize - 1;
            scrState_setcallend(L1);
        }
    }
}

void TraverseProto(GCState *st, Proto *f)
{
    MarkObject(st, f->source);
    for (int i = 0; i < f->sizek; i++)
        if (ttisstring(&f->k[i]))
            MarkObject(st, gcvalue(&f->k[i]));
    for (int i = 0; i < f->sizeupvalues; i++)
        MarkObject(st, f->upvalues[i]);
    for (int i = 0; i < f->sizep; i++)
        MarkObject(st, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++)
        MarkObject(st, f->locvars[i].varname);
}

void PropagateMarks(GCState *st)
{
    while (st->tmark != nullptr) {
        GCObject *o = st->tmark;
        switch (o->tt) {
        case SCR_TTABLE: {
            Table *h = static_cast<Table *>(o);
            st->tmark = h->gclist;
            TraverseTable(st, h);
            break;
        }
        case SCR_TFUNCTION: {
            Closure *c = static_cast<Closure *>(o);
            st->tmark = c->gclist;
            TraverseClosure(st, c);
            break;
        }
        case SCR_TTHREAD: {
            scr_State *th = static_cast<scr_State *>(o);
            st->tmark = th->gclist;
            TraverseStack(st, th);
            break;
        }
        case SCR_TPROTO: {
            Proto *p = static_cast<Proto *>(o);
            st->tmark = p->gclist;
            TraverseProto(st, p);
            break;
        }
        default:
            st->tmark = nullptr;
            break;
        }
    }
}

// Strings are values, never weak: one met in a weak table is kept.
bool ValIsMarked(const TValue *o)
{
    if (ttisstring(o)) {
        tsvalue(o)->marked |= kMarkBit;
        return true;
    }
    return !iscollectable(o) || IsMarked(gcvalue(o));
}

void RemoveEntry(Node *n)
{
    setnilraw(gval(n));
    if (iscollectable(gkey(n)))
        setrawbits(gkey(n), MakeBits(SCR_TDEADKEY, gkey(n)->v));
}

// An entry went from a weak table: what it knew of its metamethods may have changed, and when
// a lookup read it, what the cached lookups kept is void.
void NoteEntryGone(global_State *g, Table *h)
{
    h->flags = 0;
    if (h->lookuprole != 0)
        scrLookup_void(g);
}

void ClearTableKeys(global_State *g, GCObject *l)
{
    for (; l != nullptr; l = static_cast<Table *>(l)->gclist) {
        Table *h = static_cast<Table *>(l);
        h->flags = 0;  // what the table knew of its metamethods may change
        for (int i = sizenode(h) - 1; i >= 0; i--) {
            Node *n = gnode(h, i);
            if (!ValIsMarked(gkey(n))) {
                if (!ttisnil(gval(n)))
                    NoteEntryGone(g, h);
                RemoveEntry(n);
            }
        }
    }
}

void ClearTableValues(global_State *g, GCObject *l)
{
    for (; l != nullptr; l = static_cast<Table *>(l)->gclist) {
        Table *h = static_cast<Table *>(l);
        h->flags = 0;  // what the table knew of its metamethods may change
        for (int i = h->sizearray - 1; i >= 0; i--) {
            TValue *o = &h->array[i];
            if (!ValIsMarked(o)) {
                NoteEntryGone(g, h);
                setnilraw(o);
            }
        }
        for (int i = sizenode(h) - 1; i >= 0; i--) {
            Node *n = gnode(h, i);
            if (!ValIsMarked(gval(n))) {
                NoteEntryGone(g, h);
                RemoveEntry(n);
            }
        }
    }
}

size_t Mark(scr_State *L)
{
    global_State *g = G(L);
    GCState st;
    st.g = g;
    st.tmark = nullptr;
    st.wk = st.wv = st.wkv = nullptr;
    MarkValue(&st, &g->defaultmeta);
    MarkValue(&st, &g->registry);
    MarkValue(&st, &g->globals);
    MarkObject(&st, g->memerrmsg);
    g->mainthread->marked |= kMarkBit;
    TraverseStack(&st, g->mainthread);
    if (L != g->mainthread)
        MarkObject(&st, L);
    PropagateMarks(&st);
    ClearTableValues(g, st.wkv);
    ClearTableValues(g, st.wv);
    GCObject *wkv = st.wkv;
    st.wkv = nullptr;
    st.wv = nullptr;
    const size_t deadmem = scrCollect_separateudata(L, false);
    for (GCObject *u = g->tmudata; u != nullptr; u = u->next) {  // keep them and what they reach
        u->marked &= uint8_t(~kMarkBit);
        ReallyMark(&st, u);
    }
    PropagateMarks(&st);
    ClearTableKeys(g, wkv);
    ClearTableKeys(g, st.wk);
    ClearTableValues(g, st.wv);
    ClearTableKeys(g, st.wkv);
    ClearTableValues(g, st.wkv);
    return deadmem;
}

// Whatever carries a bit stays: marked, fixed, a userdata still to be finalised, or a table
// traversed as weak in this collection.
bool Survives(const GCObject *o) { return o->marked != 0; }

int SweepList(scr_State *L, GCObject **head)
{
    int freed = 0;
    GCObject *curr = *head;
    while (curr != nullptr) {
        GCObject *next = curr->next;
        if (Survives(curr)) {
            // A surviving table leaves its weak bits here with its mark: kept, they would keep
            // it once it is garbage, and a weak table in a cycle would never be freed.
            if (curr->tt == SCR_TTABLE)
                curr->marked &= uint8_t(~(kMarkBit | kKeyWeakBit | kValueWeakBit));
            else
                curr->marked &= uint8_t(~kMarkBit);
        } else {
            scrCollect_unlink(curr);
            scrCollect_freeobj(L, curr);
            freed++;
        }
        curr = next;
    }
    return freed;
}

void Report(int freed)
{
    if (freed != 0 && ScriptSweepReportHandler != nullptr)
        ScriptSweepReportHandler(freed);
}

// Frees the strings of one string-table bucket that did not survive the mark; freeing unlinks
// each from its chain. Answers how many went.
int SweepStrings(scr_State *L, GCObject *curr)
{
    int freed = 0;
    while (curr != nullptr) {
        GCObject *next = curr->next;
        if (Survives(curr)) {
            curr->marked &= uint8_t(~kMarkBit);
        } else {
            scrString_freestr(L, static_cast<TString *>(curr));
            freed++;
        }
        curr = next;
    }
    return freed;
}

void Sweep(scr_State *L)
{
    global_State *g = G(L);
    Report(SweepList(L, &g->rootudata));
    scrString_settle(L);  // every string in its bucket
    for (int i = 0; i < g->strt.size; i++)
        Report(SweepStrings(L, scrString_first(&g->strt, i)));
    Report(SweepList(L, &g->rootgc));
}

void CheckSizes(scr_State *L, size_t deadmem)
{
    global_State *g = G(L);
    scrString_dropfreeblocks(L);  // a collection gives memory back to the host
    // Shrinking is optional: when memory is short it is simply skipped.
    if (g->strt.nuse < uint32_t(g->strt.size / 4) && g->strt.size > 64)
        scrString_tryresize(L, g->strt.size / 2);
    if (g->buff.size > 64) {
        const size_t newsize = g->buff.size / 2;
        void *mem = scrAlloc_tryrealloc(L, g->buff.buffer, g->buff.size, newsize);
        if (mem != nullptr) {
            g->buff.buffer = static_cast<char *>(mem);
            g->buff.size = newsize;
        }
    }
    g->GCthreshold = 2 * g->nblocks - deadmem;
}

struct CollectingScope {
    global_State *g;
    explicit CollectingScope(global_State *gs) : g(gs) { g->collecting = true; }
    ~CollectingScope() { g->collecting = false; }
};

}  // namespace

void scrCollect_freeobj(scr_State *L, GCObject *o)
{
    switch (o->tt) {
    case SCR_TPROTO:
        scrFunc_freeproto(L, static_cast<Proto *>(o));
        break;
    case SCR_TFUNCTION:
        scrFunc_freeclosure(L, static_cast<Closure *>(o));
        break;
    case SCR_TUPVAL:
        scrFunc_freeupval(L, static_cast<UpVal *>(o));
        break;
    case SCR_TTABLE:
        scrTable_free(L, static_cast<Table *>(o));
        break;
    case SCR_TTHREAD: {
        scr_State *L1 = static_cast<scr_State *>(o);
        // Live closures may share its open upvalues: close them, moving the values raw.
        UpVal *p;
        while ((p = static_cast<UpVal *>(L1->openupval)) != nullptr) {
            setrawbits(&p->value, p->v->v);
            setnilraw(p->v);
            p->v = &p->value;
            L1->openupval = p->next;
            if (p->next != nullptr)
                p->next->prev = &L1->openupval;
            scrCollect_link(L, p, SCR_TUPVAL);
        }
        scrState_freethread(L, L1);
        break;
    }
    case SCR_TSTRING:
        scrString_freestr(L, static_cast<TString *>(o));
        break;
    case SCR_TUSERDATA:
        scrAlloc_realloc(L, o, scrObject_sizeuserdata(static_cast<Udata *>(o)->len), 0);
        break;
    default:
        break;
    }
}

size_t scrCollect_separateudata(scr_State *L, bool all)
{
    global_State *g = G(L);
    size_t deadmem = 0;
    GCObject *curr = g->rootudata;
    GCObject *collected = nullptr;
    GCObject **lastcollected = &collected;
    while (curr != nullptr) {
        GCObject *next = curr->next;
        Udata *u = static_cast<Udata *>(curr);
        if ((!all && IsMarked(curr)) || !(u->marked & kNotFinalizedBit)) {
            // reachable, or already finalised
        } else if (fasttm(L, u->metatable, TM_GC) == nullptr) {
            u->marked &= uint8_t(~kNotFinalizedBit);
        } else {
            deadmem += scrObject_sizeuserdata(u->len);
            scrCollect_unlink(curr);
            curr->prev = lastcollected;
            *lastcollected = curr;
            lastcollected = &curr->next;
        }
        curr = next;
    }
    *lastcollected = g->tmudata;
    if (g->tmudata != nullptr)
        g->tmudata->prev = lastcollected;
    g->tmudata = collected;
    if (collected != nullptr)
        collected->prev = &g->tmudata;
    return deadmem;
}

bool scrCollect_callfinalizer(scr_State *L, Udata *u, const TValue *tm)
{
    // The call is built one slot above the top: a value being stored into the top slot
    // right now must not be overwritten.
    if (L->stack + L->stacksize - L->top < 4 + SCR_MINSTACK)
        return false;
    const uint8_t oldah = L->allowhook;
    L->allowhook = 0;
    StkId const oldtop = L->top;
    StkId const func = oldtop + 1;
    struct Call {
        StkId func;
        uint64_t tm;
        Udata *u;
    } call = {func, tm->v, u};
    L->top = func;
    const int status = scrCall_pcall(
        L,
        [](scr_State *L1, void *ud) {
            Call *c = static_cast<Call *>(ud);
            StoreBits(L1, L1->top, c->tm);
            L1->top++;
            setgcvalue(L1, L1->top, c->u);
            L1->top++;
            scrCall_call(L1, c->func, 0);
        },
        &call, savestack(L, func), 0);
    (void)status;  // an error inside a finaliser ends only that finaliser
    // Only the slots the call used are cleared: the one at the old top may be receiving the
    // store whose release ran this finaliser, and the value it was given must stay there.
    scrCall_droptop(L, func);
    L->top = oldtop;
    L->allowhook = oldah;
    return true;
}

void scrCollect_runfinalizers(scr_State *L)
{
    global_State *g = G(L);
    while (g->tmudata != nullptr) {
        Udata *u = static_cast<Udata *>(g->tmudata);
        scrCollect_unlink(u);
        scrCollect_linkat(&g->rootudata, u);
        u->marked &= uint8_t(~(kMarkBit | kNotFinalizedBit));
        const TValue *tm = fasttm(L, u->metatable, TM_GC);
        if (tm == nullptr)
            continue;
        scrCount_incref(u);  // held while its finaliser runs
        if (!scrCollect_callfinalizer(L, u, tm)) {
            // No stack room for the call: it stays to be finalised, by a later collection or
            // when its count reaches zero.
            u->marked |= kNotFinalizedBit;
        }
        scrCount_decref(L, u);
    }
}

void ScriptCollectGarbage(scr_State *L)
{
    global_State *g = G(L);
    if (g->collecting || g->releasing)
        return;
    assert(g->releaseHead == nullptr);  // the release queue is only filled while releasing
    size_t deadmem;
    {
        CollectingScope scope(g);
        deadmem = Mark(L);
        Sweep(L);
        CheckSizes(L, deadmem);
    }
    scrCollect_runfinalizers(L);
}

void scrCollect_freeall(scr_State *L)
{
    global_State *g = G(L);
    g->collecting = true;
    while (g->tmudata != nullptr) {
        GCObject *o = g->tmudata;
        scrCollect_unlink(o);
        scrCollect_freeobj(L, o);
    }
    while (g->rootudata != nullptr) {
        GCObject *o = g->rootudata;
        scrCollect_unlink(o);
        scrCollect_freeobj(L, o);
    }
    while (g->rootgc != nullptr) {
        GCObject *o = g->rootgc;
        scrCollect_unlink(o);
        scrCollect_freeobj(L, o);
    }
    scrString_freeall(L);
}
