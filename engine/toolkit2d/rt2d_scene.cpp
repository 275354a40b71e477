// Scenes: children held as pointers (locked) or embedded (unlocked), the depth order they draw
// in, the colour transforms combined down the tree, and the scene chunk.
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_object_string.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "engine/toolkit2d/rt2d_shape.h"

namespace {

// Holds child objects in a growable array whose entry format hangs on one flag: pointers to
// separate records while the scene is locked, the records themselves once it is unlocked. Children
// are added to a locked scene; unlocking moves them into one block and builds the depth list that
// rendering walks, so the usual order is create, add, unlock, render. Rendering combines matrices
// and colours on the way down the tree. In the chunk, node lists shared between shapes are written
// once, by the outermost scene, and the shapes refer to them by index.
constexpr RwUInt32 kHint = rt2dHintEvent(rt2dID_OBJECT);
// The least a child can take in a stream: its header fields and two chunk headers of its matrix.
constexpr RwUInt64 kLeastChild = 44 + 2 * rwCHUNKHEADERSIZE;
// A node list takes at least its version word and its node count, 4 bytes each. The reader uses
// this to turn down an impossible list count.
constexpr RwUInt64 kLeastNodeList = 8;

// The same flag bit means "not compiled" on a shape; on a scene it says that the child array holds
// pointers.
bool Locked(const Rt2dObject *scene) { return (scene->flags & rt2dOBJECTFORM) != 0; }

bool IsScene(const Rt2dObject *object) { return object && object->type == rt2DOBJECTTYPESCENE; }

RwInt32 Count(const Rt2dObject *scene)
{
    const RwGrowableArray *const children = scene->data.scene.children;
    return children ? RwGrowableArrayGetNumEntries(children) : 0;
}

// Reads the entry in the scene's current form, so the flag and the array must agree. The index has
// to be in range. A locked slot may hold null; an unlocked scene gives an address inside the
// array, which goes stale when the array is replaced.
Rt2dObject *ChildAt(const Rt2dObject *scene, RwInt32 i)
{
    void *const entry = RwGrowableArrayGetEntry(scene->data.scene.children, i);
    return Locked(scene) ? *static_cast<Rt2dObject **>(entry) : static_cast<Rt2dObject *>(entry);
}

Rt2dDepthEntry *DepthEntries(const Rt2dObject *scene)
{
    return static_cast<Rt2dDepthEntry *>(scene->data.scene.depthList->entries);
}

// Ascending depth by exchange: every later entry shallower than entry i is swapped into place i
// at once, so equal depths need not keep their order (2, 2, 1 draws 1, the second 2, the first 2).
void SortDepthList(Rt2dObject *scene)
{
    const RwInt32 n = RwGrowableArrayGetNumEntries(scene->data.scene.depthList);
    Rt2dDepthEntry *const entries = DepthEntries(scene);
    // Depths are read again from the objects first, since a child's depth may have changed after
    // its entry was made.
    for (RwInt32 i = 0; i < n; ++i) {
        entries[i].depth = entries[i].object->depth;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        for (RwInt32 j = i + 1; j < n; ++j) {
            if (entries[j].depth < entries[i].depth) {
                const Rt2dDepthEntry swap = entries[i];
                entries[i] = entries[j];
                entries[j] = swap;
            }
        }
    }
    scene->data.scene.resort = 0;
}

// Replaces the depth list with one entry per child. The entries point at the child records, so the
// list has to be rebuilt whenever the child array is replaced. Its callers use it on unlocked
// scenes, where each index has a record whose depth can be read. On failure the scene is left
// without a list.
bool BuildDepthList(Rt2dObject *scene)
{
    Rt2dSceneData &data = scene->data.scene;
    if (data.depthList) {
        RwGrowableArrayDestroy(data.depthList);
        data.depthList = nullptr;
    }
    RwGrowableArray *const list = RwGrowableArrayCreate(sizeof(Rt2dDepthEntry), kHint);
    if (!list) {
        return false;
    }
    const RwInt32 n = Count(scene);
    // With no children an empty list is still stored, so a non-null depthList means "built" even
    // for an empty scene.
    auto *const entries = n > 0 ? static_cast<Rt2dDepthEntry *>(RwGrowableArrayGetNewEntries(list, n, kHint)) : nullptr;
    if (n > 0 && !entries) {
        RwGrowableArrayDestroy(list);
        return false;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        Rt2dObject *const child = ChildAt(scene, i);
        entries[i] = Rt2dDepthEntry{child, child->depth};
    }
    data.depthList = list;
    SortDepthList(scene);
    return true;
}

Rt2dColour Times(const Rt2dColour &a, const Rt2dColour &b)
{
    return Rt2dColour{a.red * b.red, a.green * b.green, a.blue * b.blue, a.alpha * b.alpha};
}

// The tree's current matrices, as drawing sets them.
void UpdateTree(Rt2dObject *object)
{
    // An invisible object ends the walk for its whole subtree, and the matrices below it keep
    // their earlier values.
    if (!Rt2dObjectIsVisible(object)) {
        return;
    }
    // A pick region makes its own matrix step and pop, and refreshes its inverse between them, so
    // it must not go through the step below as well.
    if (object->type == rt2DOBJECTTYPEPICKREGION) {
        Rt2dPickRegionUpdate(object);
        return;
    }
    const RwInt32 step = rt2dObjectMatrixStep(object);
    if (step < 0) {
        return;
    }
    // Both forms are walked here, unlike rendering, which passes over a locked scene.
    if (IsScene(object) && object->data.scene.children) {
        for (RwInt32 i = 0; i < Count(object); ++i) {
            Rt2dObject *const child = ChildAt(object, i);
            if (!child) {
                continue;
            }
            // A new parent matrix puts each child's out of date. The mark is set before the
            // recursion so that the child's own matrix step can see it.
            if (step == 1) {
                child->flags |= rt2dOBJECTMATRIXCHANGED;
            }
            UpdateTree(child);
        }
    }
    Rt2dCTMPop();
}

// The distinct node lists of the tree's shapes, in the order the writer meets them.
void CollectNodeLists(const Rt2dObject *object, std::vector<Rt2dNodeList *> &lists,
                      std::unordered_set<const Rt2dNodeList *> &seen)
{
    if (!object) {
        return;
    }
    if (object->type == rt2DOBJECTTYPESHAPE) {
        Rt2dNodeList *const list = object->data.shape.nodeList;
        // The insert reports true only the first time a list is met. Shapes using lists A, B, A
        // give the table A, B.
        if (list && seen.insert(list).second) {
            lists.push_back(list);
        }
        return;
    }
    // Nested scenes are searched too, which is why one table at the outermost scene serves the
    // whole tree.
    if (IsScene(object) && object->data.scene.children) {
        for (RwInt32 i = 0; i < Count(object); ++i) {
            CollectNodeLists(ChildAt(object, i), lists, seen);
        }
    }
}

std::vector<Rt2dNodeList *> NodeListTable(const Rt2dObject *scene)
{
    std::vector<Rt2dNodeList *> lists;
    std::unordered_set<const Rt2dNodeList *> seen;
    CollectNodeLists(scene, lists, seen);
    return lists;
}

// Gives up the one reference the reader holds on each list. A list that no shape took up is freed
// here.
void ReleaseTable(std::vector<Rt2dNodeList *> &lists)
{
    for (Rt2dNodeList *list : lists) {
        Rt2dNodeListDestroy(list);
    }
    lists.clear();
}

Rt2dObject *NewChild(RwInt32 type, const RwChar *text, const RwChar *font)
{
    switch (type) {
    case rt2DOBJECTTYPESCENE:
        return Rt2dSceneCreate();
    case rt2DOBJECTTYPESHAPE:
        return Rt2dShapeCreate();
    case rt2DOBJECTTYPEPICKREGION:
        return Rt2dPickRegionCreate();
    case rt2DOBJECTTYPEOBJECTSTRING:
        return Rt2dObjectStringCreate(text, font);
    case rt2DOBJECTTYPEOBJECT:
        return Rt2dObjectInit(rt2dObjectAlloc(), rt2DOBJECTTYPEOBJECT);
    default:
        return nullptr;
    }
}

Rt2dObject *AppendNew(Rt2dObject *scene, RwInt32 type, const RwChar *text = nullptr, const RwChar *font = nullptr)
{
    // Checked before the child is made, so a refused request allocates nothing.
    if (!IsScene(scene) || !Locked(scene)) {
        return nullptr;
    }
    Rt2dObject *const child = NewChild(type, text, font);
    if (!child) {
        return nullptr;
    }
    if (!Rt2dSceneAddChild(scene, child)) {
        // The scene did not take the child, so it is still owned here and has to be destroyed.
        Rt2dObjectDestroy(child);
        return nullptr;
    }
    return child;
}

}  // namespace

Rt2dObject *Rt2dSceneCreate()
{
    Rt2dObject *const scene = Rt2dObjectInit(rt2dObjectAlloc(), rt2DOBJECTTYPESCENE);
    if (!scene) {
        return nullptr;
    }
    scene->data.scene.children = RwGrowableArrayCreate(sizeof(Rt2dObject *), kHint);
    if (!scene->data.scene.children) {
        rt2dObjectFree(scene);
        return nullptr;
    }
    // A new scene starts locked, matching the pointer-sized entries of the array just made, so
    // children can be added at once.
    scene->flags |= rt2dOBJECTFORM;
    return scene;
}

RwBool Rt2dSceneDestroy(Rt2dObject *scene) { return Rt2dObjectDestroy(scene); }

void rt2dSceneDestroyData(Rt2dObject *scene)
{
    Rt2dSceneData &data = scene->data.scene;
    if (data.children) {
        for (RwInt32 i = 0; i < Count(scene); ++i) {
            Rt2dObject *const child = ChildAt(scene, i);
            // Locked children are allocations of their own and are destroyed outright. Embedded
            // ones only release what they own, because their memory goes with the array below.
            if (Locked(scene)) {
                Rt2dObjectDestroy(child);
            } else {
                Rt2dObjectDestroyData(child);
            }
        }
        RwGrowableArrayDestroy(data.children);
    }
    if (data.depthList) {
        RwGrowableArrayDestroy(data.depthList);
    }
    // Emptied so that a second call finds no arrays to release.
    data = Rt2dSceneData{};
}

Rt2dObject *Rt2dSceneLock(Rt2dObject *scene)
{
    if (!IsScene(scene)) {
        return nullptr;
    }
    if (Locked(scene)) {
        return scene;
    }
    Rt2dSceneData &data = scene->data.scene;
    const RwInt32 n = Count(scene);
    RwGrowableArray *const pointers = RwGrowableArrayCreate(sizeof(Rt2dObject *), kHint);
    auto *const slots =
        pointers && n > 0 ? static_cast<Rt2dObject **>(RwGrowableArrayGetNewEntries(pointers, n, kHint)) : nullptr;
    if (!pointers || (n > 0 && !slots)) {
        if (pointers) {
            RwGrowableArrayDestroy(pointers);
        }
        return nullptr;
    }
    // Every record is allocated before any is filled, so running out of memory just frees blank
    // records and leaves the scene unlocked with its children intact.
    for (RwInt32 i = 0; i < n; ++i) {
        slots[i] = rt2dObjectAlloc();
        if (!slots[i]) {
            for (RwInt32 j = 0; j < i; ++j) {
                rt2dObjectFree(slots[j]);
            }
            RwGrowableArrayDestroy(pointers);
            return nullptr;
        }
    }
    // The records move: what they own goes with them.
    for (RwInt32 i = 0; i < n; ++i) {
        *slots[i] = *ChildAt(scene, i);
    }
    // Only the array is released, not what the old records own, since the moved copies own it now.
    // Child addresses taken before the lock are stale from here on.
    if (data.children) {
        RwGrowableArrayDestroy(data.children);
    }
    data.children = pointers;
    // The depth entries point into the array just destroyed, and a locked scene has no draw order.
    if (data.depthList) {
        RwGrowableArrayDestroy(data.depthList);
        data.depthList = nullptr;
    }
    scene->flags |= rt2dOBJECTFORM;
    return scene;
}

// Moves each child record into one array and sorts the draw order. Child pointers obtained while
// the scene was locked are invalid afterwards and must be fetched again by index.
Rt2dObject *Rt2dSceneUnlock(Rt2dObject *scene)
{
    if (!IsScene(scene)) {
        return nullptr;
    }
    if (!Locked(scene)) {
        return scene;
    }
    Rt2dSceneData &data = scene->data.scene;
    const RwInt32 n = Count(scene);
    RwGrowableArray *const records = RwGrowableArrayCreate(sizeof(Rt2dObject), kHint);
    auto *const embedded =
        records && n > 0 ? static_cast<Rt2dObject *>(RwGrowableArrayGetNewEntries(records, n, kHint)) : nullptr;
    // Nothing has been changed yet, so a failure here leaves the scene locked and complete.
    if (!records || (n > 0 && !embedded)) {
        if (records) {
            RwGrowableArrayDestroy(records);
        }
        return nullptr;
    }
    for (RwInt32 i = 0; i < n; ++i) {
        Rt2dObject *const child = ChildAt(scene, i);
        if (child) {
            embedded[i] = *child;
            // Frees the record's memory alone; what the child owns lives on in the embedded copy.
            rt2dObjectFree(child);
        } else {
            // A null slot becomes a zeroed record rather than being dropped, so the other children
            // keep their indices.
            std::memset(static_cast<void *>(&embedded[i]), 0, sizeof(Rt2dObject));
        }
    }
    RwGrowableArrayDestroy(data.children);
    data.children = records;
    // The flag must change before the depth list is built, because ChildAt goes by it to read the
    // array just installed.
    scene->flags &= ~rt2dOBJECTFORM;
    // A failure is not reported here; rendering builds the list when it finds none.
    BuildDepthList(scene);
    return scene;
}

RwBool Rt2dSceneIsLocked(const Rt2dObject *scene) { return IsScene(scene) && Locked(scene); }

Rt2dObject *Rt2dSceneAddChild(Rt2dObject *scene, Rt2dObject *object)
{
    // On success the scene owns the object and destroys it with itself; on a null return the
    // caller still owns it. An unlocked scene is refused because its array holds whole records,
    // not pointers.
    if (!IsScene(scene) || !Locked(scene) || !object || object == scene || !scene->data.scene.children) {
        return nullptr;
    }
    auto *const slot = static_cast<Rt2dObject **>(RwGrowableArrayGetNewEntry(scene->data.scene.children, kHint));
    if (!slot) {
        return nullptr;
    }
    *slot = object;
    return scene;
}

// An object string asked for here is created with null text and font, since only
// Rt2dSceneAddNewObjectString passes them on.
Rt2dObject *Rt2dSceneAddNewChild(Rt2dObject *scene, RwInt32 type) { return AppendNew(scene, type); }
Rt2dObject *Rt2dSceneAddNewScene(Rt2dObject *scene) { return AppendNew(scene, rt2DOBJECTTYPESCENE); }
Rt2dObject *Rt2dSceneAddNewShape(Rt2dObject *scene) { return AppendNew(scene, rt2DOBJECTTYPESHAPE); }
Rt2dObject *Rt2dSceneAddNewPickRegion(Rt2dObject *scene) { return AppendNew(scene, rt2DOBJECTTYPEPICKREGION); }
Rt2dObject *Rt2dSceneAddNewObjectString(Rt2dObject *scene, const RwChar *text, const RwChar *font)
{
    return AppendNew(scene, rt2DOBJECTTYPEOBJECTSTRING, text, font);
}

RwInt32 Rt2dSceneGetChildCount(const Rt2dObject *scene) { return IsScene(scene) ? Count(scene) : 0; }

Rt2dObject *Rt2dSceneGetChildByIndex(const Rt2dObject *scene, RwInt32 index)
{
    // ChildAt does no range check of its own, so the index is tested here.
    if (!IsScene(scene) || index < 0 || index >= Count(scene)) {
        return nullptr;
    }
    return ChildAt(scene, index);
}

Rt2dObject *Rt2dSceneForAllChildren(Rt2dObject *scene, Rt2dObjectCallBack callBack, void *data)
{
    if (!IsScene(scene) || !callBack) {
        return nullptr;
    }
    // Every child is visited: what the function returns does not end the walk.
    for (RwInt32 i = 0; i < Count(scene); ++i) {
        // The count is read again on each pass, so children that the callback adds to a locked
        // scene are visited as well.
        callBack(ChildAt(scene, i), scene, data);
    }
    return scene;
}

Rt2dObject *Rt2dSceneSetDepthDirty(Rt2dObject *scene)
{
    if (!IsScene(scene)) {
        return nullptr;
    }
    // Only a mark: the next render that gets as far as drawing sorts once, however many depths
    // have changed since the last sort.
    scene->data.scene.resort = 1;
    return scene;
}

Rt2dObject *Rt2dSceneRender(Rt2dObject *scene, const Rt2dColour *multiplier, const Rt2dColour *offset)
{
    if (!IsScene(scene)) {
        return nullptr;
    }
    // Only an unlocked scene has a draw order.
    if (!Rt2dObjectIsVisible(scene) || Locked(scene)) {
        return scene;
    }
    if (!scene->data.scene.depthList && !BuildDepthList(scene)) {
        return nullptr;
    }
    const RwInt32 step = rt2dObjectMatrixStep(scene);
    if (step < 0) {
        return scene;
    }
    // A child colour c ends up as multiplier * (own multiplier * c + own offset) + offset, and m
    // and o are that expression multiplied out. The scene's own offset is in 0..255 while the
    // offset handed down is in 0..1. An own red offset of 51 under a multiplier of 0.5 and an
    // offset of 0.1 gives 25.5 / 255 + 0.1 = 0.2.
    const Rt2dColour m = Times(scene->colourMultiplier, *multiplier);
    const Rt2dColour scaledOffset = Times(scene->colourOffset, *multiplier);
    const Rt2dColour o = {scaledOffset.red / 255.0f + offset->red, scaledOffset.green / 255.0f + offset->green,
                          scaledOffset.blue / 255.0f + offset->blue, scaledOffset.alpha / 255.0f + offset->alpha};
    // Comes after the list is known to exist, because the sort works on its entries.
    if (scene->data.scene.resort) {
        SortDepthList(scene);
    }
    const RwInt32 n = RwGrowableArrayGetNumEntries(scene->data.scene.depthList);
    for (RwInt32 i = 0; i < n; ++i) {
        Rt2dObject *const child = DepthEntries(scene)[i].object;
        // The child's matrix depends on this one, so the mark must be in place before the child is
        // rendered.
        if (step == 1) {
            child->flags |= rt2dOBJECTMATRIXCHANGED;
        }
        Rt2dObjectRender(child, &m, &o);
    }
    Rt2dCTMPop();
    return scene;
}

Rt2dObject *Rt2dSceneRenderIdentity(Rt2dObject *scene)
{
    // A multiplier of 1 and an offset of 0 leave the scene's own colours as they are.
    const Rt2dColour one = {1.0f, 1.0f, 1.0f, 1.0f};
    const Rt2dColour zero = {0.0f, 0.0f, 0.0f, 0.0f};
    return Rt2dSceneRender(scene, &one, &zero);
}

Rt2dObject *Rt2dSceneUpdateLTM(Rt2dObject *scene)
{
    if (!IsScene(scene)) {
        return nullptr;
    }
    // Refreshes the matrices and pick-region inverses without drawing, so points can be tested
    // against a scene that has not been rendered, a locked one included.
    UpdateTree(scene);
    return scene;
}

Rt2dObject *Rt2dSceneCopy(Rt2dObject *destination, const Rt2dObject *source)
{
    if (!destination || !IsScene(source) || destination == source) {
        return nullptr;
    }
    // The copy takes the source's form: separately allocated children for a locked source,
    // embedded records for an unlocked one.
    const bool locked = Locked(source);
    const RwInt32 n = Count(source);
    RwGrowableArray *const children = RwGrowableArrayCreate(locked ? sizeof(Rt2dObject *) : sizeof(Rt2dObject), kHint);
    void *const entries = children && n > 0 ? RwGrowableArrayGetNewEntries(children, n, kHint) : nullptr;
    if (!children || (n > 0 && !entries)) {
        if (children) {
            RwGrowableArrayDestroy(children);
        }
        return nullptr;
    }
    *destination = *source;
    // The record assignment has just copied the source's array pointers; they are replaced at once
    // so that the two scenes do not own the same arrays. What the destination held before is
    // overwritten, not released, so it must come in owning nothing.
    destination->data.scene = Rt2dSceneData{children, nullptr, 0};
    if (n > 0) {
        // If the copy stops half way, the cleanup walks the whole array and must find zeros, not
        // leftover memory, in the entries not yet reached.
        std::memset(entries, 0, static_cast<size_t>(n) * static_cast<size_t>(children->entrySize));
    }
    for (RwInt32 i = 0; i < n; ++i) {
        const Rt2dObject *const from = ChildAt(source, i);
        if (!from) {
            continue;
        }
        Rt2dObject *to = locked ? rt2dObjectAlloc() : &static_cast<Rt2dObject *>(entries)[i];
        if (locked) {
            // Stored before the child is copied, so the cleanup below reaches this record too.
            static_cast<Rt2dObject **>(entries)[i] = to;
        }
        if (!to || !Rt2dObjectCopy(to, from)) {
            if (to) {
                // Made a plain object so that the cleanup does not release shape or scene data the
                // failed copy did not finish setting up.
                to->type = rt2DOBJECTTYPEOBJECT;
            }
            rt2dSceneDestroyData(destination);
            destination->type = rt2DOBJECTTYPEOBJECT;
            return nullptr;
        }
    }
    if (!locked) {
        BuildDepthList(destination);
    }
    return destination;
}

// The scene chunk.

RwUInt32 rt2dSceneBodyStreamGetSize(const Rt2dObject *scene, const rt2dNodeListTable *table)
{
    RwUInt32 size = 4;
    std::vector<Rt2dNodeList *> own;
    rt2dNodeListTable ownTable = {nullptr, 0};
    // No table means this is the outermost scene, which also carries the node-list count and the
    // lists. Nested scenes are handed the table and add 4 bytes for their child count plus their
    // children.
    if (!table) {
        own = NodeListTable(scene);
        size += 4;
        for (const Rt2dNodeList *list : own) {
            size += Rt2dNodeListStreamGetSize(list);
        }
        ownTable = {own.data(), static_cast<RwInt32>(own.size())};
        table = &ownTable;
    }
    for (RwInt32 i = 0; i < Count(scene); ++i) {
        const Rt2dObject *const child = ChildAt(scene, i);
        if (child) {
            size += Rt2dObjectHeaderStreamGetSize() + rt2dObjectBodyStreamGetSize(child, table);
        } else {
            // A missing child takes the space of a bare object header; the writer puts a plain
            // object in its place.
            size += Rt2dObjectHeaderStreamGetSize();
        }
    }
    return size;
}

bool rt2dSceneBodyStreamWrite(const Rt2dObject *scene, RwStream *stream, const rt2dNodeListTable *table)
{
    rt2dFieldWriter out{stream};
    const RwInt32 n = Count(scene);
    out.Int32(n);
    std::vector<Rt2dNodeList *> own;
    rt2dNodeListTable ownTable = {nullptr, 0};
    if (!table) {
        own = NodeListTable(scene);
        out.Int32(static_cast<RwInt32>(own.size()));
        for (size_t i = 0; i < own.size(); ++i) {
            // Each list is stamped with its place in the table, the number its shapes write
            // instead of the list. The stamps must all be set before the first child is written.
            own[i]->streamIndex = static_cast<RwInt32>(i);
        }
        for (Rt2dNodeList *list : own) {
            if (out.ok && !Rt2dNodeListStreamWrite(list, stream)) {
                out.ok = false;
            }
        }
        ownTable = {own.data(), static_cast<RwInt32>(own.size())};
        table = &ownTable;
    }
    Rt2dObject empty;
    // Stands in for a null child, so the number of objects written matches the count already in
    // the stream.
    Rt2dObjectInit(&empty, rt2DOBJECTTYPEOBJECT);
    for (RwInt32 i = 0; out.ok && i < n; ++i) {
        const Rt2dObject *const child = ChildAt(scene, i);
        const Rt2dObject *const written = child ? child : &empty;
        out.ok = Rt2dObjectHeaderStreamWrite(written, stream) && rt2dObjectBodyStreamWrite(written, stream, table);
    }
    return out.ok;
}

bool rt2dSceneBodyStreamRead(Rt2dObject *scene, RwStream *stream, const rt2dNodeListTable *table, RwInt32 nesting)
{
    // The depth is dictated by the stream, so it is limited before the recursion can exhaust the
    // call stack. Each level passes nesting + 1 to its children.
    if (nesting >= rt2dMOSTNESTING) {
        rt2dRefuseChunk("scene chunk", rwERRORBADARGUMENT,
                        "scenes nest deeper than " + std::to_string(rt2dMOSTNESTING) + " levels");
        return false;
    }
    // The scene is made unlocked and empty before the first read that can fail, so destroying it
    // after a refusal finds nothing stale.
    scene->flags &= ~rt2dOBJECTFORM;
    scene->data.scene = Rt2dSceneData{};
    rt2dFieldReader in{stream};
    const RwInt32 n = in.Int32();
    if (!in.ok) {
        rt2dRefuseChunk("scene chunk", rwERRORREADSHORT, "the stream ends before its child count");
        return false;
    }
    // Tested against the bytes left before any memory is reserved, so a damaged count cannot ask
    // for a huge block.
    if (!in.Fits(n, kLeastChild)) {
        rt2dRefuseChunk("scene chunk", rwERRORBADARGUMENT,
                        std::to_string(n) + " children do not fit in the bytes left");
        return false;
    }
    RwGrowableArray *const children = RwGrowableArrayCreate(sizeof(Rt2dObject), kHint);
    auto *const records =
        children && n > 0 ? static_cast<Rt2dObject *>(RwGrowableArrayGetNewEntries(children, n, kHint)) : nullptr;
    if (!children || (n > 0 && !records)) {
        if (children) {
            RwGrowableArrayDestroy(children);
        }
        rt2dRefuseChunk("scene chunk", rwERRORNOMEMORY, "no memory for its children");
        return false;
    }
    if (n > 0) {
        std::memset(static_cast<void *>(records), 0, sizeof(Rt2dObject) * static_cast<size_t>(n));
    }
    // Attached before the children are read, so that after a later failure, destroying the scene
    // also releases those already read.
    scene->data.scene.children = children;

    std::vector<Rt2dNodeList *> own;
    rt2dNodeListTable ownTable = {nullptr, 0};
    // Only the outermost scene reads node lists. They come before the children because a shape
    // holds just an index into them.
    if (!table) {
        const RwInt32 k = in.Int32();
        if (!in.ok || !in.Fits(k, kLeastNodeList)) {
            rt2dRefuseChunk("scene chunk", in.ok ? rwERRORBADARGUMENT : rwERRORREADSHORT,
                            in.ok ? std::to_string(k) + " node lists do not fit in the bytes left"
                                  : "the stream ends before its node-list count");
            return false;
        }
        for (RwInt32 i = 0; i < k; ++i) {
            Rt2dNodeList *const list = Rt2dNodeListStreamRead(stream);
            if (!list) {
                ReleaseTable(own);
                return false;
            }
            own.push_back(list);
        }
        ownTable = {own.data(), static_cast<RwInt32>(own.size())};
        table = &ownTable;
    }
    bool ok = true;
    for (RwInt32 i = 0; ok && i < n; ++i) {
        Rt2dObject *const child = &records[i];
        ok = Rt2dObjectHeaderStreamRead(child, stream) != nullptr;
        if (ok && !rt2dObjectBodyStreamRead(child, stream, table, nesting + 1)) {
            // Cleaned up on the spot and turned into a plain object, so that destroying the scene
            // later does not release the same data again.
            Rt2dObjectDestroyData(child);
            child->type = rt2DOBJECTTYPEOBJECT;
            ok = false;
        }
    }
    // The shapes hold their own references to what they share.
    ReleaseTable(own);
    // Tested after the table is released, so that success and failure both give up the reader's
    // references.
    if (!ok) {
        return false;
    }
    // A scene read from a stream is unlocked and gets its draw order here; it has to be locked
    // before children can be added.
    if (!BuildDepthList(scene)) {
        rt2dRefuseChunk("scene chunk", rwERRORNOMEMORY, "no memory for its draw order");
        return false;
    }
    return true;
}

RwUInt32 Rt2dSceneStreamGetSize(const Rt2dObject *scene) { return rt2dObjectStreamGetSize(scene); }

Rt2dObject *Rt2dSceneStreamWrite(Rt2dObject *scene, RwStream *stream)
{
    return rt2dObjectStreamWrite(scene, stream, rt2DOBJECTTYPESCENE);
}

Rt2dObject *Rt2dSceneStreamRead(RwStream *stream) { return rt2dObjectStreamRead(stream, rt2DOBJECTTYPESCENE); }
