// Debug interface: activation records, run-time errors naming their culprit, the code
// checker for precompiled prototypes, and hook bookkeeping.
#pragma once

#include "script/state.h"

// Formats the message (scr_pushfstring subset), puts "chunk:line: " in front when a script
// function runs, and raises it.
[[noreturn]] void scrDebug_runerror(scr_State *L, const char *fmt, ...);
// The instruction count ran out: "script ran too long" when a budget is set (the count stays
// spent), else the count starts again.
void scrDebug_budgetspent(scr_State *L);
// What a call with its return costs the budget, in instructions of a simple kind.
constexpr int kCallCost = 10;
// Takes n instructions from the budget.
inline void scrDebug_chargebudget(scr_State *L, int64_t n)
{
    global_State *g = G(L);
    g->budgetLeft -= n;
    if (g->budgetLeft < 0) [[unlikely]]
        scrDebug_budgetspent(L);
}
// Whether a call runs in the state (one of the host's, or anything a script runs): the budget
// counts only then.
inline bool scrDebug_incall(scr_State *L)
{
    const scr_State *main = G(L)->mainthread;
    return L->ci != L->base_ci || main->ci != main->base_ci || G(L)->nestedResumes != 0;
}
// Fails with "script ran too long" now, during a call, when the budget left cannot pay for work
// of this many units: work too large for what is left is not started. Spends nothing; the work
// pays as it is done.
inline void scrDebug_checkafford(scr_State *L, int64_t units)
{
    if (G(L)->budgetLeft < units && scrDebug_incall(L)) [[unlikely]]
        scrDebug_budgetspent(L);
}
// Fails with "script ran too long" when the budget is spent during a call; the host's own work
// between its calls is never stopped. Only where an error may be raised: the library functions
// check inside their long loops, and work that would exceed the budget checks before it starts.
inline void scrDebug_checkbudget(scr_State *L) { scrDebug_checkafford(L, 0); }

// Work done in C for a script (calls of C functions, building, hashing and comparing text,
// converting numbers, moving table entries, matching patterns, compiling) is paid from the same
// budget, in the same units: about what an instruction of a simple kind takes. Spending never
// raises, so it may happen anywhere, even where an error would leave things half done; the
// script's next jump back, return or tail call, or the spending library function's next check,
// fails once the budget is gone. The memory limit bounds what one piece of work can cost, so a
// script stops within little more than its budget's time.
//
// What work costs, in units:
// - bytes moved or compared by the C library's block functions (memcpy, memcmp, memchr): one
//   for every kCopyBytesPerUnit; bytes hashed a word at a time: one for every
//   kHashBytesPerUnit; bytes handled one at a time (case mapping, quoting, number conversion):
//   one each; a byte of a chunk compiled or loaded: kCompileCost;
// - a block from the allocator or a new string: kAllocCost, and one for every
//   kAllocBytesPerUnit of its bytes, whatever fills them: memory the allocator takes fresh from
//   the system is cleared and mapped a page at a time as it is first touched, which costs far
//   more than copying it, and a block of some size may be fresh every time (a large one is
//   mapped for each request and given back when freed);
// - slots of a table's array or node part read in a scan (the count before a resize, the
//   search for the next entry of a traversal): one for every kSlotsPerUnit; a table entry
//   placed again by a resize or moved by the table library: kEntryCost; a step along a
//   collision chain past the first few: one in a table's node part (kFreeChainSteps free),
//   kStringStepCost in the string table (kFreeStringSteps free), and each comparison of a
//   text past the first as its bytes;
// - a read at a random place of a structure larger than kNearBytes (a node of a large table's
//   node part, a slot of a large array part far from the last one used, a bucket of a large
//   string table, one string among many): kMidReadCost more, for such a read misses the
//   nearer caches; kFarReadCost when the structure is larger than kFarBytes, a core's share of
//   the last cache, for then it waits for memory, about as long as tens of instructions, longer
//   still once the address translation misses too. A lookup reads its key's node; placing a key reads its main position
//   and, when that is taken, the key there (to find the main position of that one); a resize
//   places every entry again the same way; interning a string reads its bucket and the strings
//   of its chain it compares, releasing one its bucket and the chain before it, and a resize of
//   the string table each string and its new bucket. So a script that keeps adding fresh keys
//   to a large table, making strings among many or reading a large table at random pays for
//   what that costs, as much as one that loops over plain instructions;
// - a step of the compiler's walks that a byte of source can make long (the locals, upvalues
//   and blocks of every enclosing function searched for a name, a list of pending jumps walked
//   to its end): one;
// - a step through a metatable: an "__index" followed to the table or function it names (a
//   method found in a class table, a lookup answered by a lookup cache, each table of a chain
//   of them), a "__call", or the metamethod of an operator (equality, order, arithmetic,
//   concatenation, "__tostring") taken: kLinkCost; an "__newindex" followed: kStoreLinkCost, for
//   each table on the way is given the key's slot (found, or made and then removed); a
//   metamethod function called from the interpreter's C side: kCCallCost more. A chain pays
//   for every table it passes, so a loop of lookups or stores through long chains stops as
//   soon as one of plain instructions;
// - a call of a C function (its record, arguments and results): kCCallCost; a number turned
//   into text: kNumberTextCost; a step of pattern matching (a pattern item tried at one place
//   of the subject, or a byte of the subject scanned): kMatchStepCost;
// - a set of a pattern read (to find its end or test a byte): one for every few of its bytes;
//   an item formatted by the C library: a few dozen, and one for each byte written (more for a
//   float's digits);
// - a call record passed on the way to a level of the stack: one for every kSlotsPerUnit; an
//   error raised: kThrowCost, and kUnwindByteCost for each byte of the native stack between
//   the raise and the protected call that catches it (each frame on the way is looked up in
//   the unwinding tables and its clean-ups run, so an error out of a deep recursion, such as
//   the parser's in a deeply nested expression, costs in proportion to that depth); a file
//   opened, or tried, for a script: kFileOpenCost.
constexpr size_t kCopyBytesPerUnit = 16;
constexpr size_t kHashBytesPerUnit = 4;
constexpr int64_t kCompileCost = 8;
constexpr int64_t kSlotsPerUnit = 4;
constexpr int64_t kEntryCost = 4;
constexpr int64_t kCCallCost = 10;
constexpr int64_t kLinkCost = 4;
constexpr int64_t kStoreLinkCost = 6;
constexpr int64_t kAllocCost = 8;
constexpr size_t kAllocBytesPerUnit = 2;
constexpr int64_t kNumberTextCost = 8;
constexpr int64_t kMatchStepCost = 2;
constexpr int64_t kThrowCost = 1000;
constexpr int64_t kUnwindByteCost = 4;
constexpr int64_t kFileOpenCost = 1000;
constexpr size_t kNearBytes = size_t(256) << 10;
constexpr size_t kFarBytes = size_t(2) << 20;
constexpr int64_t kMidReadCost = 12;
constexpr int64_t kFarReadCost = 48;
// What a read at a random place of a structure of this many bytes costs beyond its instruction.
constexpr int64_t scrDebug_readcost(size_t bytes)
{
    return bytes > kFarBytes ? kFarReadCost : bytes > kNearBytes ? kMidReadCost : 0;
}
inline void scrDebug_spendbudget(scr_State *L, int64_t n) { G(L)->budgetLeft -= n; }
inline void scrDebug_spendcopy(scr_State *L, size_t bytes)
{
    scrDebug_spendbudget(L, int64_t(bytes / kCopyBytesPerUnit));
}
inline void scrDebug_spendhash(scr_State *L, size_t bytes)
{
    scrDebug_spendbudget(L, int64_t(bytes / kHashBytesPerUnit));
}
// What a block of this many bytes costs, from the allocator or from a store of freed ones.
constexpr int64_t scrDebug_alloccost(size_t bytes) { return kAllocCost + int64_t(bytes / kAllocBytesPerUnit); }
// What the error handler of a script stopped by its budget may spend describing the error.
constexpr int64_t kErrorHandlerBudget = 100000;
// Raises the value on the stack top through the innermost error handler.
[[noreturn]] void scrDebug_errormsg(scr_State *L);
[[noreturn]] void scrDebug_typeerror(scr_State *L, const TValue *o, const char *opname);
[[noreturn]] void scrDebug_concaterror(scr_State *L, StkId p1, StkId p2);
[[noreturn]] void scrDebug_aritherror(scr_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void scrDebug_ordererror(scr_State *L, const TValue *p1, const TValue *p2);

// The code checker: true when the prototype's code is well formed.
bool scrDebug_checkcode(const Proto *pt);
int scrDebug_currentline(CallInfo *ci);
void scrDebug_inithooks(scr_State *L);
inline void scrDebug_resethookcount(scr_State *L) { L->hookcount = L->basehookcount; }
