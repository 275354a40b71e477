// scr_load and scr_dump: source text goes to the parser, a first byte of 0x1B to the
// precompiled loader; the result becomes a script function with no upvalues.
#include "script/call.h"
#include "script/chunk.h"
#include "script/function.h"
#include "script/parser.h"

namespace {

void ProtectedParser(scr_State *L, void *ud)
{
    ChunkInput *z = static_cast<ChunkInput *>(ud);
    const int c = scrInput_lookahead(z);
    Proto *tf = (c == kChunkSignature[0]) ? scrChunk_load(L, z) : scrParse_chunk(L, z);
    LClosure *cl = scrFunc_newLclosure(L, 0, gt(L));
    cl->p = tf;
    scrCount_incref(tf);
    scrCall_pushobject(L, ObjectBits(cl));
}

}  // namespace

int scr_load(scr_State *L, scr_Chunkreader reader, void *data, const char *chunkname)
{
    ChunkInput z;
    z.reader = reader;
    z.data = data;
    z.L = L;
    z.name = chunkname != nullptr ? chunkname : "?";
    // Load errors are returned, never handed to an error handler.
    return scrCall_pcall(L, ProtectedParser, &z, savestack(L, L->top), 0);
}

int scr_dump(scr_State *L, scr_Chunkwriter writer, void *data)
{
    if (L->top <= L->base)
        return 0;
    const TValue *o = L->top - 1;
    if (!ttisfunction(o) || clvalue(o)->isC || clvalue(o)->nupvalues != 0)
        return 0;
    scrChunk_dump(L, static_cast<LClosure *>(clvalue(o))->p, writer, data);
    return 1;
}
