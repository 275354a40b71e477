/*
 * Reads a binary chunk into a tree of Proto records and writes such a tree back in the same
 * layout. Loading starts with the header, which settles the byte order, and goes on to the main
 * function record, which pulls in its nested records by recursion. The readers share one LoadState
 * and take their bytes from it in turn, so the order of the calls is the format itself. The dumper
 * walks the same fields in the same order, and a change to one side needs the same change on the
 * other. A short input or a failed check ends the load with a run-time error, so callers do not
 * test results.
 */
#include "script/chunk.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "script/allocation.h"
#include "script/debug.h"
#include "script/function.h"
#include "script/opcodes.h"
#include "script/string_table.h"

const unsigned char kChunkSignature[4] = {0x1B, 0x4C, 0x75, 0x61};

namespace {

// The main function counts as level 1, so 200 levels load and the 201st raises an error.
constexpr int kMaxNesting = 200;  // nested function records (bounds the loader's recursion)
constexpr size_t kPiece = 4096;   // arrays are read in pieces, so a false count costs nothing

struct LoadState {
    scr_State *L;
    ChunkInput *z;
    // Stays false until LoadHeader has read the byte-order byte, so no 4-byte field may be read
    // before that.
    bool swap;
    std::string name;
    int depth = 0;
};

// The message goes in as an argument of "%s", so a percent sign in a chunk name is not taken for a
// format. Callers rely on this not returning.
[[noreturn]] void Error(LoadState *S, const std::string &msg) { scrDebug_runerror(S->L, "%s", msg.c_str()); }

[[noreturn]] void EndOfFile(LoadState *S) { Error(S, "unexpected end of file in " + S->name); }

int LoadByte(LoadState *S)
{
    const int c = scrInput_getc(S->z);
    if (c == EOZ)
        EndOfFile(S);
    return c;
}

void LoadBlock(LoadState *S, void *b, size_t size)
{
    if (scrInput_read(S->z, b, size) != 0)
        EndOfFile(S);
}

// Built with shifts, so the result does not depend on the host's byte order. The bytes 01 02 00 00
// give 0x201 (513) as they stand and 0x01020000 with swap set.
uint32_t LoadWord(LoadState *S)
{
    unsigned char b[4];
    LoadBlock(S, b, 4);
    if (S->swap)
        return uint32_t(b[3]) | uint32_t(b[2]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[0]) << 24;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// For counts, line numbers and instruction positions: a word of 0x80000000 or more turns negative
// here and is refused, so loops over a count need no test of their own.
int LoadInt(LoadState *S)
{
    const int x = int(int32_t(LoadWord(S)));
    if (x < 0)
        Error(S, "bad integer in " + S->name);
    return x;
}

scr_Number LoadNumber(LoadState *S)
{
    const uint32_t bits = LoadWord(S);
    scr_Number n;
    // Copies the bit pattern; a plain assignment would convert the integer's value to a float
    // instead.
    std::memcpy(&n, &bits, sizeof n);
    return n;
}

// A string: its length counts a terminating byte that is dropped; 0 means no string.
TString *LoadString(LoadState *S)
{
    const uint32_t size = LoadWord(S);
    if (size == 0)
        return nullptr;
    std::string s;
    // Taken in pieces of up to 512 bytes, so a false length runs into the end of the input before
    // it can claim much memory. A length of 4 gives a string of 3 characters, and a length of 1
    // gives the empty string, which is not the same as none.
    size_t left = size;
    char piece[512];
    while (left > 0) {
        const size_t m = left < sizeof piece ? left : sizeof piece;
        LoadBlock(S, piece, m);
        s.append(piece, m);
        left -= m;
    }
    return scrString_newlstr(S->L, s.data(), s.size() - 1);
}

TString *LoadName(LoadState *S)
{
    TString *ts = LoadString(S);
    if (ts == nullptr)
        Error(S, "missing name in " + S->name);
    return ts;
}

// n 4-byte words, read piece by piece so that only bytes really present cost memory.
std::vector<uint32_t> LoadWords(LoadState *S, int n)
{
    std::vector<uint32_t> out;
    while (int(out.size()) < n) {
        const size_t m = std::min(kPiece, size_t(n) - out.size());
        for (size_t i = 0; i < m; i++)
            out.push_back(LoadWord(S));
    }
    return out;
}

// An empty list is a null pointer with a size of 0 and costs no allocation.
template <class T>
T *NewArray(scr_State *L, int n)
{
    return n > 0 ? scrAlloc_newvector<T>(L, n) : nullptr;
}

// Declared ahead because LoadConstants and LoadFunction call each other.
Proto *LoadFunction(LoadState *S, TString *parentSource);

void LoadConstants(LoadState *S, Proto *f)
{
    const int n = LoadInt(S);
    // Values are gathered here as raw bits, so the array is allocated only after n constants have
    // really been read.
    std::vector<uint64_t> k;
    for (int i = 0; i < n; i++) {
        const int t = LoadByte(S);
        switch (t) {
        case SCR_TNUMBER:
            k.push_back(NumberBits(LoadNumber(S)));
            break;
        case SCR_TSTRING:
            k.push_back(ObjectBits(LoadName(S)));
            break;
        case SCR_TNIL:
            k.push_back(0);
            break;
        default: {
            char buff[32];
            std::snprintf(buff, sizeof buff, "bad constant type (%d) in ", t);
            Error(S, buff + S->name);
        }
        }
    }
    TValue *arr = NewArray<TValue>(S->L, n);
    for (int i = 0; i < n; i++) {
        // Made nil first, so that StoreBits writes over a defined value.
        setnilraw(&arr[i]);
        StoreBits(S->L, &arr[i], k[size_t(i)]);
    }
    f->k = arr;
    f->sizek = n;
    const int np = LoadInt(S);
    std::vector<Proto *> protos;
    // The nested records inherit f->source when they carry none, so LoadFunction must set that
    // field before it calls LoadConstants.
    for (int i = 0; i < np; i++)
        protos.push_back(LoadFunction(S, f->source));
    Proto **p = NewArray<Proto *>(S->L, np);
    for (int i = 0; i < np; i++) {
        p[i] = protos[size_t(i)];
        // The parent's array holds a counted reference to each nested prototype.
        scrCount_incref(p[i]);
    }
    f->p = p;
    f->sizep = np;
}

Proto *LoadFunction(LoadState *S, TString *parentSource)
{
    if (++S->depth > kMaxNesting)
        Error(S, "function records nest too deep in " + S->name);
    scr_State *L = S->L;
    Proto *f = scrFunc_newproto(L);
    // A record without a source name shares its parent's. The main function is loaded with a null
    // parent, so it has to bring its own.
    TString *source = LoadString(S);
    if (source == nullptr)
        source = parentSource;
    if (source == nullptr)
        Error(S, "missing source name in " + S->name);
    f->source = source;
    scrCount_incref(source);
    f->lineDefined = LoadInt(S);
    f->nups = uint8_t(LoadByte(S));
    f->numparams = uint8_t(LoadByte(S));
    f->is_vararg = uint8_t(LoadByte(S));
    f->maxstacksize = uint8_t(LoadByte(S));

    const std::vector<uint32_t> lines = LoadWords(S, LoadInt(S));
    const int nlines = int(lines.size());
    int *lineinfo = NewArray<int>(L, nlines);
    for (int i = 0; i < nlines; i++)
        lineinfo[i] = int(int32_t(lines[size_t(i)]));
    f->lineinfo = lineinfo;
    f->sizelineinfo = nlines;

    // As with the constants, the records are read in full before the array is allocated, and the
    // names are counted when they are stored in it.
    const int nloc = LoadInt(S);
    std::vector<LocVar> locs;
    for (int i = 0; i < nloc; i++) {
        LocVar v;
        v.varname = LoadName(S);
        v.startpc = LoadInt(S);
        v.endpc = LoadInt(S);
        locs.push_back(v);
    }
    LocVar *locvars = NewArray<LocVar>(L, nloc);
    for (int i = 0; i < nloc; i++) {
        locvars[i] = locs[size_t(i)];
        scrCount_incref(locvars[i].varname);
    }
    f->locvars = locvars;
    f->sizelocvars = nloc;

    const int nupnames = LoadInt(S);
    // A chunk may leave the upvalue names out altogether; if it has them, there must be one for
    // each upvalue.
    if (nupnames != 0 && nupnames != f->nups) {
        char buff[64];
        std::snprintf(buff, sizeof buff, ": read %d; expected %d", nupnames, int(f->nups));
        Error(S, "bad nupvalues in " + S->name + buff);
    }
    std::vector<TString *> upnames;
    for (int i = 0; i < nupnames; i++)
        upnames.push_back(LoadName(S));
    TString **ups = NewArray<TString *>(L, nupnames);
    for (int i = 0; i < nupnames; i++) {
        ups[i] = upnames[size_t(i)];
        scrCount_incref(ups[i]);
    }
    f->upvalues = ups;
    f->sizeupvalues = nupnames;

    LoadConstants(S, f);

    const std::vector<uint32_t> code = LoadWords(S, LoadInt(S));
    const int ncode = int(code.size());
    Instruction *c = NewArray<Instruction>(L, ncode);
    for (int i = 0; i < ncode; i++)
        c[i] = code[size_t(i)];
    f->code = c;
    f->sizecode = ncode;
    // Comes last because the check takes the whole prototype, with its constants, nested functions
    // and sizes in place.
    if (!scrDebug_checkcode(f))
        Error(S, "bad code in " + S->name);
    S->depth--;
    return f;
}

void LoadHeader(LoadState *S)
{
    for (const unsigned char expected : kChunkSignature)
        if (LoadByte(S) != expected)
            Error(S, "bad signature in " + S->name);
    const int version = LoadByte(S);
    // Version 0x51 would be reported as "too new: read version 5.1; expected at most 5.0", the
    // high four bits being the major number.
    if (version != kChunkVersion) {
        char buff[96];
        std::snprintf(buff, sizeof buff, " too %s: read version %d.%d; expected at %s %d.%d",
                      version > kChunkVersion ? "new" : "old", version >> 4, version & 0x0F,
                      version > kChunkVersion ? "most" : "least", kChunkVersion >> 4, kChunkVersion & 0x0F);
        Error(S, S->name + buff);
    }
    // Has to be known before the test number, the first 4-byte field; the sizes in between are
    // single bytes.
    S->swap = LoadByte(S) != 1;
    static const struct {
        const char *what;
        int size;
    } kSizes[] = {{"int", 4},    {"size_t", 4}, {"Instruction", 4}, {"OP", SIZE_OP},
                  {"A", SIZE_A}, {"B", SIZE_B}, {"C", SIZE_C},      {"number", 4}};
    // Instructions are stored as whole words, so other field widths would make the same word
    // decode to other operands.
    for (const auto &s : kSizes) {
        const int r = LoadByte(S);
        if (r != s.size) {
            char buff[128];
            std::snprintf(buff, sizeof buff, ": size of %s is %d but read %d", s.what, s.size, r);
            Error(S, "virtual machine mismatch in " + S->name + buff);
        }
    }
    const scr_Number x = LoadNumber(S);
    // The range is tested before the conversion, since turning a float that does not fit into a
    // long is undefined. The expected value is even and below 2^25, so a float holds it exactly.
    const bool ok = std::isfinite(x) && std::fabs(x) < 2e9f && long(x) == long(kChunkTestNumber);
    if (!ok)
        Error(S, "unknown number format in " + S->name);
}

// ---- Dumper ----

struct DumpState {
    scr_State *L;
    scr_Chunkwriter writer;
    void *data;
};

void DumpBlock(DumpState *D, const void *b, size_t size) { D->writer(D->L, b, size, D->data); }

void DumpByte(DumpState *D, int y)
{
    const unsigned char x = static_cast<unsigned char>(y);
    DumpBlock(D, &x, 1);
}

// Low byte first on every host, the order LoadWord reads without swapping: 513 becomes 01 02 00
// 00.
void PutWord(unsigned char *out, uint32_t w)
{
    out[0] = uint8_t(w);
    out[1] = uint8_t(w >> 8);
    out[2] = uint8_t(w >> 16);
    out[3] = uint8_t(w >> 24);
}

void DumpWord(DumpState *D, uint32_t w)
{
    unsigned char b[4];
    PutWord(b, w);
    DumpBlock(D, b, 4);
}

void DumpNumber(DumpState *D, scr_Number n)
{
    uint32_t bits;
    std::memcpy(&bits, &n, sizeof bits);
    DumpWord(D, bits);
}

void DumpString(DumpState *D, const TString *s)
{
    if (s == nullptr) {
        DumpWord(D, 0);
        return;
    }
    // The terminating byte is counted and written too, so "abc" is a 4 and four bytes, and an
    // empty string (length 1) stays distinct from a null one (length 0).
    DumpWord(D, uint32_t(s->len + 1));
    DumpBlock(D, getstr(s), s->len + 1);
}

void DumpWords(DumpState *D, const uint32_t *words, int n)
{
    DumpWord(D, uint32_t(n));
    // Packed into one buffer, so the writer is called once for the whole array and not once a
    // word.
    std::vector<unsigned char> bytes(size_t(n) * 4);
    for (int i = 0; i < n; i++)
        PutWord(&bytes[size_t(i) * 4], words[i]);
    if (n > 0)
        DumpBlock(D, bytes.data(), bytes.size());
}

void DumpFunction(DumpState *D, const Proto *f, const TString *parentSource)
{
    // Compares pointers, not text. A source shared with the parent is written as "no string",
    // which LoadFunction turns back into the parent's.
    DumpString(D, f->source == parentSource ? nullptr : f->source);
    DumpWord(D, uint32_t(f->lineDefined));
    DumpByte(D, f->nups);
    DumpByte(D, f->numparams);
    DumpByte(D, f->is_vararg);
    DumpByte(D, f->maxstacksize);
    DumpWords(D, reinterpret_cast<const uint32_t *>(f->lineinfo), f->sizelineinfo);
    DumpWord(D, uint32_t(f->sizelocvars));
    for (int i = 0; i < f->sizelocvars; i++) {
        DumpString(D, f->locvars[i].varname);
        DumpWord(D, uint32_t(f->locvars[i].startpc));
        DumpWord(D, uint32_t(f->locvars[i].endpc));
    }
    DumpWord(D, uint32_t(f->sizeupvalues));
    for (int i = 0; i < f->sizeupvalues; i++)
        DumpString(D, f->upvalues[i]);
    DumpWord(D, uint32_t(f->sizek));
    for (int i = 0; i < f->sizek; i++) {
        const TValue *o = &f->k[i];
        // Values other than numbers and strings are written as their type byte alone; of these the
        // loader accepts just nil.
        DumpByte(D, ttype(o));
        if (ttisnumber(o))
            DumpNumber(D, nvalue(o));
        else if (ttisstring(o))
            DumpString(D, tsvalue(o));
    }
    DumpWord(D, uint32_t(f->sizep));
    for (int i = 0; i < f->sizep; i++)
        DumpFunction(D, f->p[i], f->source);
    DumpWords(D, f->code, f->sizecode);
}

}  // namespace

Proto *scrChunk_load(scr_State *L, ChunkInput *z)
{
    LoadState S;
    S.L = L;
    S.z = z;
    S.swap = false;
    // A leading '@' or '=' is a marker and is dropped for messages: "@init" shows as "init". A
    // leading escape byte means that the name is the binary text itself, which would be unreadable
    // in a message.
    const char *s = z->name;
    if (*s == '@' || *s == '=')
        S.name = s + 1;
    else if (*s == '\x1b')
        S.name = "binary string";
    else
        S.name = s;
    LoadHeader(&S);
    return LoadFunction(&S, nullptr);
}

void scrChunk_dump(scr_State *L, const Proto *main, scr_Chunkwriter w, void *data)
{
    DumpState D{L, w, data};
    DumpBlock(&D, kChunkSignature, sizeof kChunkSignature);
    DumpByte(&D, kChunkVersion);
    DumpByte(&D, 1);  // little-endian
    // Must keep the order of kSizes in LoadHeader.
    const int sizes[] = {4, 4, 4, SIZE_OP, SIZE_A, SIZE_B, SIZE_C, 4};
    for (const int size : sizes)
        DumpByte(&D, size);
    DumpNumber(&D, kChunkTestNumber);
    // The null parent makes the main function's source name go into the chunk.
    DumpFunction(&D, main, nullptr);
}
