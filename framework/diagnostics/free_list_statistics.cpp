/*
 * Walks the engine's free lists, numbers them by position and counts their used entries. The
 * finding, counting and snapshot functions all go through ForAllFreeLists, giving it a small
 * callback and carrying their state through its data pointer. To learn which free list serves a
 * kind of object, a probe takes a snapshot, makes one object, looks for the first count that
 * differs and destroys the object again. RecordFreeListBaseline runs a fixed series of such probes
 * once and then stores the counts, which the getters hand out.
 */
#include "framework/diagnostics/free_list_statistics.h"

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/pipeline.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/hanim.h"
#include "engine/world/material.h"
#include "engine/world/skin.h"
#include "framework/entities/messages.h"

#include <cstring>

#include <vector>

namespace {

FreeListBaseline g_baseline = {};
bool g_baselineRecorded = false;

void CountEntry(void *, void *data) { ++*static_cast<int *>(data); }

// The number of the first free list whose count differs, or -1.
int FirstChanged(const int *snapshot, int count)
{
    // The callback is a plain function pointer, so the lambda cannot capture anything; what it
    // needs and what it finds travel in this struct through data.
    struct Search {
        const int *snapshot;
        int count;
        int found;
    } search = {snapshot, count, -1};
    ForAllFreeLists(
        [](RwFreeList *freeList, int number, void *data) {
            auto *const s = static_cast<Search *>(data);
            // The walk runs on after a match, and the test on found keeps the lowest number. With
            // a snapshot of {3, 0, 7} and counts now {3, 1, 8}, the result is 1. Lists are matched
            // by position alone, so the comparison holds only while no free list is created or
            // destroyed after the snapshot.
            if (s->found < 0 && number < s->count && CountFreeListUsed(freeList) != s->snapshot[number])
                s->found = number;
        },
        &search);
    return search.found;
}

std::vector<int> Snapshot()
{
    // The extra entry keeps the vector from being empty when there are no free lists. With 5 lists
    // it starts at 6 entries, 5 are written, and the resize cuts it to those 5.
    std::vector<int> counts(size_t(CountFreeLists()) + 1);
    counts.resize(size_t(SnapshotFreeListCounts(counts.data(), int(counts.size()))));
    return counts;
}

// Makes one object, finds the free list that grew, destroys the object again.
template <class Make, class Destroy>
int ProbeFreeList(Make make, Destroy destroy)
{
    const std::vector<int> before = Snapshot();
    auto *const object = make();
    if (!object)
        return -1;
    // The comparison has to come while the object is alive, since destroying it gives its entry
    // back and hides the difference. If making the object drew on several free lists, the lowest
    // number is returned; if it drew on none, -1.
    const int number = FirstChanged(before.data(), int(before.size()));
    destroy(object);
    return number;
}

}  // namespace

void ForAllFreeLists(FreeListStatisticsCallback callback, void *data)
{
    // The engine's list of free lists is reached through a new free list's neighbours: a new
    // one goes first, so the link before it is the list's head.
    RwFreeList *const probe = RwFreeListCreate(1, 1, 32, 0);
    // Without the probe the list cannot be reached: the callback never runs, so counts come out as
    // 0 and searches as not found.
    if (!probe)
        return;
    RwLLLink *const head = probe->link.prev;
    // The head is read before this call, because the probe's link is gone after it. Destroying the
    // probe before the walk also keeps it from being numbered, which would shift every other list
    // by one.
    RwFreeListDestroy(probe);
    int number = 0;
    for (RwLLLink *link = head->next; link != head;) {
        // Read before the callback runs, so the walk can go on even if the callback destroys the
        // list it was given.
        RwLLLink *const next = link->next;
        callback(rwLLLinkGetData(link, RwFreeList, link), number++, data);
        link = next;
    }
}

int CountFreeListUsed(RwFreeList *freeList)
{
    int used = 0;
    // A null list counts as 0 used entries.
    if (freeList)
        RwFreeListForAllUsed(freeList, CountEntry, &used);
    return used;
}

int CountFreeLists()
{
    int count = 0;
    ForAllFreeLists([](RwFreeList *, int, void *data) { ++*static_cast<int *>(data); }, &count);
    return count;
}

int TotalFreeListUsed()
{
    int total = 0;
    ForAllFreeLists(
        [](RwFreeList *freeList, int, void *data) { *static_cast<int *>(data) += CountFreeListUsed(freeList); },
        &total);
    return total;
}

// Compares addresses without looking inside the list, so null or a list already destroyed can be
// passed.
int FindFreeListIndex(const RwFreeList *freeList)
{
    struct Search {
        const RwFreeList *wanted;
        int found;
    } search = {freeList, -1};
    ForAllFreeLists(
        [](RwFreeList *candidate, int number, void *data) {
            auto *const s = static_cast<Search *>(data);
            if (s->found < 0 && candidate == s->wanted)
                s->found = number;
        },
        &search);
    return search.found;
}

// A number below 0 or past the last list matches nothing and gives null. The number is a position,
// so it may name another list once a free list has been created or destroyed.
RwFreeList *GetFreeListAt(int number)
{
    struct Search {
        int wanted;
        RwFreeList *found;
    } search = {number, nullptr};
    ForAllFreeLists(
        [](RwFreeList *candidate, int n, void *data) {
            auto *const s = static_cast<Search *>(data);
            if (n == s->wanted)
                s->found = candidate;
        },
        &search);
    return search.found;
}

int SnapshotFreeListCounts(int *counts, int capacity)
{
    // A null counts array is treated as capacity 0, so nothing is written and the result is 0.
    struct Fill {
        int *counts;
        int capacity;
        int written;
    } fill = {counts, counts ? capacity : 0, 0};
    ForAllFreeLists(
        [](RwFreeList *freeList, int number, void *data) {
            auto *const f = static_cast<Fill *>(data);
            if (number < f->capacity) {
                f->counts[number] = CountFreeListUsed(freeList);
                // Numbers rise from 0 without gaps, so the last number written plus one is how
                // many there are: capacity 2 with 5 lists gives 2.
                f->written = number + 1;
            }
        },
        &fill);
    return fill.written;
}

int FindChangedFreeList(const int *snapshot, int count)
{
    const int number = snapshot ? FirstChanged(snapshot, count) : -1;
    // Turns the -1 of FirstChanged into 0, so 0 stands for list 0, for no difference and for a
    // null snapshot alike. ProbeFreeList calls FirstChanged directly and can still tell them
    // apart.
    return number < 0 ? 0 : number;
}

RwFreeList *FindStreamFreeList()
{
    static RwUInt8 area[4] = {};
    RwMemory memory = {area, 0};
    const int number = ProbeFreeList([&] { return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory); },
                                     [](RwStream *stream) { RwStreamClose(stream, nullptr); });
    return number < 0 ? nullptr : GetFreeListAt(number);
}

namespace {

// The probes of the baseline, in the order they run, with what each found.
FreeListProbe g_probes[] = {
    {"camera", -1},        {"frame", -1},          {"texture dictionary", -1},
    {"matrix", -1},        {"pipeline", -1},       {"atomic", -1},
    {"clump", -1},         {"material", -1},       {"2-D brush", -1},
    {"2-D path", -1},      {"message link", -1},   {"registered message", -1},
    {"memory stream", -1}, {"raster texture", -1}, {"skin", -1},
    {"2-D object", -1},    {"animation hierarchy", -1},
};

// A handler for the message-link probe; no message is ever sent to it.
class CProbeHandler final : public RWS::CEventHandler {
public:
    void HandleEvents(const EventMessage &) override {}
};

// The kind must match an entry of g_probes letter for letter. Any other text yields a reference to
// a spare int, so the assignment is harmless but its result is not kept.
int &ProbeResult(const char *kind)
{
    for (FreeListProbe &probe : g_probes)
        if (std::strcmp(probe.kind, kind) == 0)
            return probe.number;
    static int ignored;
    return ignored;
}

}  // namespace

bool RecordFreeListBaseline()
{
    if (g_baselineRecorded)
        return false;
    // Set before the probes run; later calls return at once and leave the first results as they
    // are.
    g_baselineRecorded = true;
    // Each probe makes one object of a kind and notes the free list that grew by it. Kinds
    // this engine keeps on the heap (the framework's message records) find none (-1).
    ProbeResult("camera") = ProbeFreeList(RwCameraCreate, RwCameraDestroy);
    ProbeResult("frame") = ProbeFreeList(RwFrameCreate, RwFrameDestroy);
    ProbeResult("texture dictionary") = ProbeFreeList(RwTexDictionaryCreate, RwTexDictionaryDestroy);
    ProbeResult("matrix") = ProbeFreeList(RwMatrixCreate, RwMatrixDestroy);
    ProbeResult("pipeline") = ProbeFreeList(RxPipelineCreate, RxPipelineDestroy);
    ProbeResult("atomic") = ProbeFreeList(RpAtomicCreate, RpAtomicDestroy);
    ProbeResult("clump") = ProbeFreeList(RpClumpCreate, RpClumpDestroy);
    ProbeResult("material") = ProbeFreeList(RpMaterialCreate, RpMaterialDestroy);
    ProbeResult("2-D brush") = ProbeFreeList(Rt2dBrushCreate, Rt2dBrushDestroy);
    ProbeResult("2-D path") = ProbeFreeList(Rt2dPathCreate, Rt2dPathDestroy);
    {
        // A message of its own and a link to it, both gone again after the probe.
        static MessageId probeMessage;
        CProbeHandler handler;
        RegisterMsg(probeMessage, "iMsgFreeListProbe", nullptr);
        // The message must be registered before it can be linked. The handler exists already and
        // only the link is new, so its address merely tells ProbeFreeList that linking worked.
        ProbeResult("message link") = ProbeFreeList(
            [&]() -> RWS::CEventHandler * { return LinkMsg(&handler, probeMessage, nullptr) ? &handler : nullptr; },
            [&](RWS::CEventHandler *linked) { UnLinkMsg(linked, probeMessage); });
        // Unregistered here so that the next probe registers it afresh, between its own snapshot
        // and comparison.
        UnRegisterMsg(probeMessage);
        ProbeResult("registered message") = ProbeFreeList(
            [&]() -> MessageId * {
                RegisterMsg(probeMessage, "iMsgFreeListProbe", nullptr);
                return probeMessage.record ? &probeMessage : nullptr;
            },
            [](MessageId *id) { UnRegisterMsg(*id); });
    }
    static RwUInt8 area[4] = {};
    RwMemory memory = {area, 0};
    ProbeResult("memory stream") = ProbeFreeList([&] { return RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory); },
                                                 [](RwStream *stream) { RwStreamClose(stream, nullptr); });
    ProbeResult("raster texture") = ProbeFreeList(
        [] {
            RwRaster *const raster = RwRasterCreate(16, 16, 32, rwRASTERTYPETEXTURE);
            RwTexture *const texture = raster ? RwTextureCreate(raster) : nullptr;
            // A raster without a texture would be left behind, because ProbeFreeList destroys
            // nothing when it gets null.
            if (raster && !texture)
                RwRasterDestroy(raster);
            return texture;
        },
        RwTextureDestroy);
    ProbeResult("skin") = ProbeFreeList([] { return RpSkinCreate(1, 1, nullptr, nullptr, nullptr); }, RpSkinDestroy);
    // An empty scene: the object record is the toolkit's, its list of children the heap's.
    ProbeResult("2-D object") = ProbeFreeList(Rt2dSceneCreate, Rt2dSceneDestroy);
    ProbeResult("animation hierarchy") = ProbeFreeList(
        [] { return RpHAnimHierarchyCreate(1, nullptr, nullptr, 0, 36); }, RpHAnimHierarchyDestroy);

    const int freeLists = CountFreeLists();
    g_baseline.freeLists = freeLists;
    // Taken after the probes have destroyed their objects. With 150 free lists, freeLists would be
    // 150 but recorded 128, the room in counts.
    g_baseline.recorded = SnapshotFreeListCounts(g_baseline.counts, FreeListBaseline::kMaxFreeLists);
    return true;
}

const FreeListProbe *GetFreeListBaselineProbes(int *count)
{
    if (count)
        *count = int(sizeof g_probes / sizeof g_probes[0]);
    return g_probes;
}

const FreeListBaseline &GetFreeListBaseline() { return g_baseline; }

// Adds to the total without clearing it, so the caller sets the starting value and can sum several
// dictionaries.
void TexDictionaryRasterBytes(const RwTexDictionary *dictionary, size_t *total)
{
    if (!dictionary || !total)
        return;
    RwTexDictionaryForAllTextures(
        dictionary,
        [](RwTexture *texture, void *data) {
            // A texture without a raster adds nothing; a stride of 256 and a height of 64 add
            // 16384.
            if (const RwRaster *const raster = RwTextureGetRaster(texture))
                *static_cast<size_t *>(data) += size_t(RwRasterGetStride(raster)) * size_t(RwRasterGetHeight(raster));
            // Returning the texture keeps the engine's iteration going; null would end it early.
            return texture;
        },
        total);
}
