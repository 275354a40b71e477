// Immediate release of objects whose reference count reached zero. Objects are queued on
// a work list (their next field is free once unlinked), so long chains never recurse.
#include "script/allocation.h"

#include "script/collector.h"
#include "script/function.h"
#include "script/metamethods.h"
#include "script/state.h"
#include "script/string_table.h"
#include "script/table.h"
#include <cassert>

namespace {

inline void DecValue(scr_State *L, const TValue *o)
{
    if (iscollectable(o))
        scrCount_decref(L, gcvalue(o));
}

// Drops one count for each array value and for the key and value of each filled node. A node with
// a nil value is skipped whole: its key is taken to hold no count.
void ReleaseTable(scr_State *L, Table *t)
{
    for (int i = t->sizearray - 1; i >= 0; i--)
        DecValue(L, &t->array[i]);
    for (int i = sizenode(t) - 1; i >= 0; i--) {
        Node *n = gnode(t, i);
        if (!ttisnil(gval(n))) {
            DecValue(L, gkey(n));
            DecValue(L, gval(n));
        }
    }
    Table *mt = t->metatable;
    t->metatable = nullptr;
    if (mt != nullptr)
        scrCount_decref(L, mt);
    scrTable_free(L, t);
}

// A C closure holds its upvalue values itself; a script closure holds counts on UpVal objects,
// which other closures may share.
void ReleaseClosure(scr_State *L, Closure *c)
{
    if (c->isC) {
        CClosure *cc = static_cast<CClosure *>(c);
        for (int i = 0; i < cc->nupvalues; i++)
            DecValue(L, &cupvalues(cc)[i]);
    } else {
        LClosure *lc = static_cast<LClosure *>(c);
        DecValue(L, &lc->g);
        if (lc->p != nullptr)
            scrCount_decref(L, lc->p);
        for (int i = 0; i < lc->nupvalues; i++)
            if (lupvalues(lc)[i] != nullptr)
                scrCount_decref(L, lupvalues(lc)[i]);
    }
    scrFunc_freeclosure(L, c);
}

void ReleaseUserdata(scr_State *L, Udata *u)
{
    // A count held for the length of the finaliser keeps the object from reaching zero, and being
    // released a second time, when the call drops its own references.
    u->count = 1;
    if (u->marked & kNotFinalizedBit) {
        // The bit goes before the call, so a finalised userdata that lives on is freed without a
        // second finaliser run when its count next reaches zero.
        u->marked &= uint8_t(~kNotFinalizedBit);
        const TValue *tm = fasttm(L, u->metatable, TM_GC);
        if (tm != nullptr) {
            if (!scrCollect_callfinalizer(L, u, tm)) {
                // No stack room for the call: leave it to the next collection to finalise.
                u->marked |= kNotFinalizedBit;
                u->count = 0;
                scrCollect_linkat(&G(L)->rootudata, u);
                return;
            }
            if (u->count > 1) {  // the finaliser stored it somewhere: it lives on
                // The count taken above is given back: stored in one place, the object goes from 2
                // to 1. A count at kCountLimit stays as it is.
                if (u->count < kCountLimit)
                    u->count--;
                scrCollect_linkat(&G(L)->rootudata, u);
                return;
            }
        }
    }
    Table *mt = u->metatable;
    u->metatable = nullptr;
    if (mt != nullptr)
        scrCount_decref(L, mt);
    scrAlloc_realloc(L, u, scrObject_sizeuserdata(u->len), 0);
}

void ReleaseThread(scr_State *L, scr_State *L1)
{
    // Closures may outlive the thread, so upvalues still open on its stack are closed before the
    // slots lose their values.
    scrFunc_close(L1, L1->stack);
    DecValue(L, &L1->l_gt);
    // The walk covers the whole allocation and not just the part below top, so every slot must
    // hold nil or a counted value.
    for (StkId o = L1->stack; o < L1->stack + L1->stacksize; o++)
        DecValue(L, o);
    scrState_freethread(L, L1);
}

void ReleaseProto(scr_State *L, Proto *f)
{
    if (f->source != nullptr)
        scrCount_decref(L, f->source);
    for (int i = 0; i < f->sizek; i++)
        DecValue(L, &f->k[i]);
    for (int i = 0; i < f->sizeupvalues; i++)
        if (f->upvalues[i] != nullptr)
            scrCount_decref(L, f->upvalues[i]);
    for (int i = 0; i < f->sizep; i++)
        if (f->p[i] != nullptr)
            scrCount_decref(L, f->p[i]);
    for (int i = 0; i < f->sizelocvars; i++)
        if (f->locvars[i].varname != nullptr)
            scrCount_decref(L, f->locvars[i].varname);
    scrFunc_freeproto(L, f);
}

void ReleaseUpval(scr_State *L, UpVal *u)
{
    // A closed upvalue owns the value inside it; an open one points at a stack slot, whose count
    // belongs to the stack.
    if (u->v == &u->value)
        DecValue(L, &u->value);
    scrFunc_freeupval(L, u);
}

void ReleaseContents(scr_State *L, GCObject *o)
{
    switch (o->tt) {
    case SCR_TTABLE:
        ReleaseTable(L, static_cast<Table *>(o));
        break;
    case SCR_TFUNCTION:
        ReleaseClosure(L, static_cast<Closure *>(o));
        break;
    case SCR_TUSERDATA:
        ReleaseUserdata(L, static_cast<Udata *>(o));
        break;
    case SCR_TTHREAD:
        ReleaseThread(L, static_cast<scr_State *>(o));
        break;
    case SCR_TPROTO:
        ReleaseProto(L, static_cast<Proto *>(o));
        break;
    case SCR_TUPVAL:
        ReleaseUpval(L, static_cast<UpVal *>(o));
        break;
    default:
        break;
    }
}

// Clears the flag even when an exception leaves the drain loop; what is still queued is then
// drained by the next release that reaches the queue.
struct ReleasingScope {
    global_State *g;
    explicit ReleasingScope(global_State *gs) : g(gs) { g->releasing = true; }
    ~ReleasingScope() { g->releasing = false; }
};

}  // namespace

// The outermost call drains the queue and nested ones only append. With table a holding the sole
// reference to table b, releasing a queues b, and the loop takes b after a is freed.
void ScriptReleaseObject(scr_State *L, GCObject *o)
{
    global_State *g = G(L);
    assert(o->count == 0);
    if (o->marked & kFixedBit) {
        o->count = 1;
        return;
    }
    if (o->tt == SCR_TSTRING) {  // holds nothing: freed at once
        scrString_freestr(L, static_cast<TString *>(o));
        return;
    }
    if (o->tt == SCR_TTHREAD && (o == L || static_cast<scr_State *>(o)->errorJmp != nullptr))
        return;  // a running thread is never freed under itself; a later collection takes it
    scrCollect_unlink(o);
    o->next = nullptr;
    o->prev = nullptr;
    if (g->releaseTail != nullptr)
        g->releaseTail->next = o;
    else
        g->releaseHead = o;
    g->releaseTail = o;
    if (g->releasing)
        return;
    ReleasingScope scope(g);
    while ((o = g->releaseHead) != nullptr) {
        g->releaseHead = o->next;
        // With the queue empty the tail must be null as well, or a nested release would append
        // behind the object about to be freed and never be reached.
        if (g->releaseHead == nullptr)
            g->releaseTail = nullptr;
        o->next = nullptr;
        ReleaseContents(L, o);
    }
}
