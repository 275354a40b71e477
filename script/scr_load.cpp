// scr_load and scr_dump: source text goes to the parser, a first byte of 0x1B to the
// precompiled loader; the result becomes a script function with no upvalues.
#include "script/scr_do.h"
#include "script/scr_func.h"
#include "script/scr_parser.h"
#include "script/scr_undump.h"

namespace {

void ProtectedParser(scr_State *L, void *ud)
{
    ZIO *z = static_cast<ZIO *>(ud);
    const int c = scrZ_lookahead(z);
    Proto *tf = (c == kChunkSignature[0]) ? scrU_undump(L, z) : scrY_parser(L, z);
    LClosure *cl = scrF_newLclosure(L, 0, gt(L));
    cl->p = tf;
    scrC_incref(tf);
    scrD_pushobject(L, ObjectBits(cl));
}

}  // namespace

int scr_load(scr_State *L, scr_Chunkreader reader, void *data, const char *chunkname)
{
    ZIO z;
    z.reader = reader;
    z.data = data;
    z.L = L;
    z.name = chunkname != nullptr ? chunkname : "?";
    // Load errors are returned, never handed to an error handler.
    return scrD_pcall(L, ProtectedParser, &z, savestack(L, L->top), 0);
}

int scr_dump(scr_State *L, scr_Chunkwriter writer, void *data)
{
    if (L->top <= L->base)
        return 0;
    const TValue *o = L->top - 1;
    if (!ttisfunction(o) || clvalue(o)->isC || clvalue(o)->nupvalues != 0)
        return 0;
    scrU_dump(L, static_cast<LClosure *>(clvalue(o))->p, writer, data);
    return 1;
}
