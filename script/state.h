// The global state shared by all script threads, the thread (scr_State) with its fixed
// 205-slot stack, and call records.
#pragma once

#include "script/object.h"

constexpr int kStackSize = 205;
constexpr int kStackSpare = 5;  // slots above stack last, kept for error reporting
constexpr int kBasicCallInfos = 8;
constexpr int kMaxCallInfos = 4096;
constexpr int kMaxCCalls = 200;
constexpr int kMaxTagLoop = 100;
// The instruction count of a state without a budget: it never runs out.
constexpr int64_t kNoBudgetCount = INT64_MAX;

// Call-record state bits.
enum {
    CI_C = 1,
    CI_HASFRAME = 2,
    CI_CALLING = 4,
    CI_SAVEDPC = 8,
    CI_YIELD = 16,
    // With CI_CALLING: set by the loop's inline call step, which runs only while no call or
    // return hook is set, and taken from every record when a return hook is set. The call
    // wants no result, or one (the return step then reads no instruction to learn it), and a
    // return to such a record needs no return hook; neither is set for any other count.
    CI_WANTNONE = 64,
    CI_WANTONE = 128,
};

struct CallInfo {
    StkId base;
    StkId top;  // the highest slot the function may use
    int state;
    const Instruction *savedpc;
    const Instruction **pc;  // the running loop's position while the frame is active
    // While CI_WANTNONE or CI_WANTONE is set: the running closure and its constants, which the
    // return step takes up again with the saved position, all from this record. Apart from each
    // other and from savedpc, so the call step stores each with a plain store.
    LClosure *closure;
    int tailcalls;  // tail calls lost under this record
    TValue *k;
};

// Metamethod events, in the order of their names and flag bits.
enum TMS {
    TM_INDEX,
    TM_NEWINDEX,
    TM_GC,
    TM_MODE,
    TM_EQ,  // last event with a fast (cached) lookup
    TM_ADD,
    TM_SUB,
    TM_MUL,
    TM_DIV,
    TM_POW,
    TM_UNM,
    TM_LT,
    TM_LE,
    TM_CONCAT,
    TM_CALL,
    TM_N
};

// The filter of a group of kFilterBuckets buckets (string_table.cpp).
using StringFilter = uint64_t;
constexpr int kFilterBuckets = 8;
// Strings made lately wait among the young ones until this many have gathered (string_table.h).
constexpr int kYoungStrings = 128;
// Released strings whose leaving their buckets is put off, done this many at a time.
constexpr int kDyingStrings = 64;

struct StringTable {
    GCObject **hash;       // bucket i: the first string of its chain (string_table.cpp)
    StringFilter *filter;  // group i of buckets: bits of each string placed there since it was made
    uint32_t stale;        // strings gone from the buckets since the filter was made
    uint32_t nuse;         // number of strings, the young ones among them
    int size;              // number of buckets, a power of two
    // The secret of the keyed hash that places strings in the buckets, drawn when the state
    // opens (scrString_newkey): no script can read or set it, so none can choose texts that
    // share a bucket.
    uint64_t key[2];
    // The young strings, in chains of their own (by the same keyed hash), not yet in a bucket.
    GCObject *young[kYoungStrings];
    int nyoung;
    // Released strings still in their buckets.
    TString *dying[kDyingStrings];
    int ndying;
    size_t dyingBytes;  // their blocks' bytes, counted among the kept ones
};

// Freed blocks of strings shorter than this are kept for the next string of their length.
constexpr int kCachedStringLengths = 48;

struct Mbuffer {
    char *buffer;
    size_t size;
};

struct RecoveryPoint;

struct global_State {
    StringTable strt;
    // Blocks of freed short strings, one list per length, linked through their first bytes;
    // not counted in nblocks (string_table.cpp).
    void *freeStrings[kCachedStringLengths];
    size_t freeStringBytes;
    GCObject *rootgc;     // tables, functions, prototypes, threads, closed upvalues
    GCObject *rootudata;  // userdata
    GCObject *tmudata;    // userdata waiting for their finaliser during a collection
    Mbuffer buff;         // concatenation buffer
    size_t GCthreshold;
    size_t nblocks;  // bytes in use
    scr_CFunction panic;
    TValue registry;
    TValue defaultmeta;
    TValue globals;
    scr_State *mainthread;
    Node dummynode;  // shared by every table without a node part
    TString *tmname[TM_N];
    uint64_t tmbits[TM_N];  // the same names as string values, for the lookups to compare keys with
    TString *memerrmsg;  // "not enough memory", fixed
    scr_Alloc alloc;
    void *allocData;
    GCObject *releaseHead;  // objects whose count reached zero, still to release
    GCObject *releaseTail;
    bool releasing;
    bool collecting;
    int nestedResumes;
    // The instruction budget (ScriptSetCallBudget): what each host call may run, 0 for no
    // limit, and what the running one has left. Without a limit the count starts so high
    // that it never runs out.
    int64_t callBudget;
    int64_t budgetLeft;
    // Where the running host call's budget ran out ("chunk:line: ", or empty outside a script
    // function), whether a coroutine ran there, and whether it has run out at all: every later
    // failure of the same call names that place, the one that ran away.
    char budgetSpentAt[SCR_IDSIZE + 32];
    bool budgetSpentInCoroutine;
    bool budgetSpent;
    // The index of the slot last read or written in a large array part: a slot far from it
    // is a read at random, paid as one (scrTable_payslot).
    int lastslot;
    // How scripts open the files they name (ScriptSetFileOpener); null for the C library.
    ScriptFileOpener fileOpener;
    void *fileOpenerData;
    // The cached lookups (ScriptSetCachedIndex): the host's lookup function (null for none),
    // and the generation of the answers kept for it. Each change of a value in a table with a
    // lookup role, each entry a collection takes from one and each end of one moves the
    // generation on, which voids every answer kept before at once.
    scr_CFunction lookupIndex;
    uint64_t lookupGeneration;
};

struct scr_State : ScriptObjectHeader {
    StkId top;
    StkId base;
    global_State *l_G;
    CallInfo *ci;
    StkId stack_last;  // last usable slot for ordinary pushes
    StkId stack;
    int stacksize;
    CallInfo *end_ci;
    // A call whose new record would reach this one takes the general call step: end_ci, or
    // the first record while a call or return hook is set (scrState_setcallend keeps it).
    CallInfo *callend;
    CallInfo *base_ci;
    uint16_t size_ci;
    uint16_t nCcalls;
    uint8_t hookmask;
    uint8_t allowhook;
    uint8_t hookinit;
    int basehookcount;
    int hookcount;
    scr_Hook hook;
    // The virtual machine's jump table for this thread: the plain one, or, while a count or
    // line hook is set, one whose every entry runs the hook first (vm.cpp).
    const void *const *vmdispatch;
    TValue l_gt;  // globals table
    GCObject *openupval;
    GCObject *gclist;
    RecoveryPoint *errorJmp;
    ptrdiff_t errfunc;
};

inline global_State *G(scr_State *L) { return L->l_G; }
// Sets callend after a change of the record array or of the hook mask. While a return hook
// is set, no record is marked for a return without hooks.
inline void scrState_setcallend(scr_State *L)
{
    if (L->hookmask & SCR_MASKRET) {
        for (CallInfo *ci = L->base_ci; ci <= L->ci; ci++)
            ci->state &= ~(CI_WANTNONE | CI_WANTONE);
    }
    L->callend = (L->hookmask & (SCR_MASKCALL | SCR_MASKRET)) ? L->base_ci : L->end_ci;
}
inline scr_State *thvalue(const TValue *o) { return static_cast<scr_State *>(gcvalue(o)); }
inline TValue *gt(scr_State *L) { return &L->l_gt; }
inline TValue *registry(scr_State *L) { return &G(L)->registry; }
inline Table *defaultmeta(scr_State *L) { return hvalue(&G(L)->defaultmeta); }

inline bool isScript(const CallInfo *ci) { return !(ci->state & CI_C); }
inline LClosure *ci_func(const CallInfo *ci) { return static_cast<LClosure *>(clvalue(ci->base - 1)); }

// Opening a thread on the object list with its own stack (used by scr_newthread).
scr_State *scrState_newthread(scr_State *L);
// Frees a thread's stack, records and the thread itself, without releasing anything.
void scrState_freethread(scr_State *L, scr_State *L1);
