/*
 * Creates and frees what functions are made of: C closures, script closures, prototypes and
 * upvalues. Closures and prototypes get neutral field values before scrCollect_link takes them
 * over. Upvalues take a longer path: scrFunc_findupval keeps an open one on the thread's own list,
 * pointing into the stack, and scrFunc_closeupvals later moves the value inside and only then
 * links it.
 */
#include "script/function.h"

#include <cassert>

#include "script/allocation.h"
#include "script/collector.h"

CClosure *scrFunc_newCclosure(scr_State *L, int nelems)
{
    // nelems has to fit in a uint8_t, because scrFunc_freeclosure works out the size of the block
    // again from nupvalues.
    CClosure *c = static_cast<CClosure *>(scrAlloc_realloc(L, nullptr, 0, sizeCclosure(nelems)));
    c->isC = 1;
    c->nupvalues = uint8_t(nelems);
    c->plain = 0;
    c->maxstacksize = 0;
    c->makesclosures = 0;
    c->countedframe = 0;
    c->gclist = nullptr;
    c->f = nullptr;
    c->count = 0;
    for (int i = 0; i < nelems; i++)
        setnilraw(&cupvalues(c)[i]);
    scrCollect_link(L, c, SCR_TFUNCTION);
    return c;
}

LClosure *scrFunc_newLclosure(scr_State *L, int nelems, const TValue *e)
{
    LClosure *c = static_cast<LClosure *>(scrAlloc_realloc(L, nullptr, 0, sizeLclosure(nelems)));
    c->isC = 0;
    c->nupvalues = uint8_t(nelems);
    c->plain = 0;
    c->maxstacksize = 0;
    c->makesclosures = 1;
    c->countedframe = 0;
    c->gclist = nullptr;
    c->exec = nullptr;
    c->k = nullptr;
    c->p = nullptr;
    c->count = 0;
    // g starts as nil so that it holds a proper value when the closure is linked and when setobj
    // overwrites it.
    setnilraw(&c->g);
    for (int i = 0; i < nelems; i++)
        lupvalues(c)[i] = nullptr;
    scrCollect_link(L, c, SCR_TFUNCTION);
    setobj(L, &c->g, e);
    return c;
}

Proto *scrFunc_newproto(scr_State *L)
{
    Proto *f = static_cast<Proto *>(scrAlloc_realloc(L, nullptr, 0, sizeof(Proto)));
    f->count = 0;
    f->k = nullptr;
    f->sizek = 0;
    f->p = nullptr;
    f->sizep = 0;
    f->code = nullptr;
    f->exec = nullptr;
    f->sizecode = 0;
    f->sizelineinfo = 0;
    f->sizeupvalues = 0;
    f->nups = 0;
    f->upvalues = nullptr;
    f->numparams = 0;
    f->is_vararg = 0;
    f->plaincall = 0;
    f->makesclosures = 1;
    f->maxstacksize = 0;
    f->lineinfo = nullptr;
    f->sizelocvars = 0;
    f->locvars = nullptr;
    f->lineDefined = 0;
    f->source = nullptr;
    f->gclist = nullptr;
    scrCollect_link(L, f, SCR_TPROTO);
    return f;
}

// Walks past the upvalues of higher slots. With slots 9, 5 and 2 open, level 5 returns the
// existing upvalue, so one variable never gets two; level 7 gets a new one between 9 and 5.
UpVal *scrFunc_findupval(scr_State *L, StkId level)
{
    GCObject **pp = &L->openupval;
    UpVal *p;
    while ((p = static_cast<UpVal *>(*pp)) != nullptr && p->v >= level) {
        if (p->v == level)
            return p;
        pp = &p->next;
    }
    UpVal *v = static_cast<UpVal *>(scrAlloc_realloc(L, nullptr, 0, sizeof(UpVal)));
    v->tt = SCR_TUPVAL;
    v->marked = 1;  // open upvalues' values live on a stack
    v->count = 0;
    v->v = level;
    setnilraw(&v->value);
    // pp is the address of the link to change, either the list head or a next field, so inserting
    // at the front needs no case of its own.
    v->next = *pp;
    assert(v->next == nullptr || static_cast<UpVal *>(v->next)->v < level);  // decreasing slots
    if (v->next != nullptr)
        v->next->prev = &v->next;
    v->prev = pp;
    *pp = v;
    return v;
}

void scrFunc_closeupvals(scr_State *L, StkId level)
{
    UpVal *p;
    while ((p = static_cast<UpVal *>(L->openupval)) != nullptr && p->v >= level) {
        assert(p->v != &p->value && p->v >= L->stack && p->v < L->stack + L->stacksize);  // open: on the stack
        // The value is copied before v is redirected, since v is the way to the stack slot.
        // Afterwards v points into the upvalue itself, and whoever holds p needs no change.
        setobj(L, &p->value, p->v);
        p->v = &p->value;
        L->openupval = p->next;
        if (p->next != nullptr)
            p->next->prev = &L->openupval;
        scrCollect_link(L, p, SCR_TUPVAL);
    }
}

void scrFunc_freeproto(scr_State *L, Proto *f)
{
    scrAlloc_freearray(L, f->code, f->sizecode);
    // exec is optional; when present it has as many elements as code.
    if (f->exec != nullptr)
        scrAlloc_freearray(L, f->exec, f->sizecode);
    scrAlloc_freearray(L, f->p, f->sizep);
    scrAlloc_freearray(L, f->k, f->sizek);
    scrAlloc_freearray(L, f->lineinfo, f->sizelineinfo);
    scrAlloc_freearray(L, f->locvars, f->sizelocvars);
    scrAlloc_freearray(L, f->upvalues, f->sizeupvalues);
    scrAlloc_realloc(L, f, sizeof(Proto), 0);
}

void scrFunc_freeclosure(scr_State *L, Closure *c)
{
    const size_t size = c->isC ? sizeCclosure(c->nupvalues) : sizeLclosure(c->nupvalues);
    scrAlloc_realloc(L, c, size, 0);
}

void scrFunc_freeupval(scr_State *L, UpVal *u) { scrAlloc_realloc(L, u, sizeof(UpVal), 0); }

// local_number counts from 1 over the locals whose range holds pc. With ranges [0,10), [2,5) and
// [6,10), number 2 at pc 7 is the third entry. The early stop relies on locvars being sorted by
// startpc.
const char *scrFunc_getlocalname(const Proto *f, int local_number, int pc)
{
    for (int i = 0; i < f->sizelocvars && f->locvars[i].startpc <= pc; i++) {
        if (pc < f->locvars[i].endpc) {
            local_number--;
            if (local_number == 0)
                return f->locvars[i].varname ? getstr(f->locvars[i].varname) : nullptr;
        }
    }
    return nullptr;
}
