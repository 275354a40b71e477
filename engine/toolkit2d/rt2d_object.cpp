// 2-D objects: records, matrices, colour transforms, drawing and copying by type, and the
// object header that starts every object body in a stream.
#include "engine/toolkit2d/rt2d_object.h"

#include <cstring>
#include <string>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_fields.h"
#include "engine/toolkit2d/rt2d_internal.h"
#include "engine/toolkit2d/rt2d_object_string.h"
#include "engine/toolkit2d/rt2d_pick_region.h"
#include "engine/toolkit2d/rt2d_shape.h"

namespace {

// Null while the toolkit is closed; rt2dObjectAlloc then returns null and rt2dObjectFree does
// nothing.
RwFreeList *objectFreeList = nullptr;
// Holds the result of Rt2dObjectGetColourOffset for all objects.
Rt2dColour sharedOffset = {};

constexpr RwInt32 kObjectVersion = 1;
// Eleven fields of 4 bytes: version, type, depth and two colours of four reals. The matrix chunk
// that follows is counted separately.
constexpr RwUInt32 kHeaderFields = 44;

// Marks the cached currentMatrix as out of date, so that rt2dObjectMatrixStep works it out again.
Rt2dObject *Changed(Rt2dObject *object)
{
    object->flags |= rt2dOBJECTMATRIXCHANGED;
    return object;
}

}  // namespace

RwBool Rt2dObjectOpen()
{
    objectFreeList = rt2dCreateFreeList(sizeof(Rt2dObject), 16, rt2dObjectFreeListParams(), 32,
                                        rt2dID_OBJECT);
    return objectFreeList != nullptr;
}

void Rt2dObjectClose()
{
    if (objectFreeList) {
        RwFreeListDestroy(objectFreeList);
        // Lets the toolkit be opened again, and keeps later calls from using the destroyed list.
        objectFreeList = nullptr;
    }
}

// Gives a zeroed record, not a ready object: the identity matrices, visible flag and neutral
// colours come from Rt2dObjectInit, a copy or a stream read.
Rt2dObject *rt2dObjectAlloc()
{
    if (!objectFreeList) {
        return nullptr;
    }
    auto *const object = static_cast<Rt2dObject *>(RwFreeListAlloc(objectFreeList, rt2dHintEvent(rt2dID_OBJECT)));
    if (object) {
        // Records are reused, so what an earlier object left must go before code looks at the data
        // pointers.
        std::memset(static_cast<void *>(object), 0, sizeof(Rt2dObject));
    }
    return object;
}

// Gives back the record alone. Contents must have been released with Rt2dObjectDestroyData before,
// or they are lost.
void rt2dObjectFree(Rt2dObject *object)
{
    if (object && objectFreeList) {
        RwFreeListFree(objectFreeList, object);
    }
}

// Overwrites the record without releasing anything, so it is for fresh records or ones whose
// contents are already destroyed.
Rt2dObject *Rt2dObjectInit(Rt2dObject *object, RwInt32 type)
{
    if (!object) {
        return nullptr;
    }
    std::memset(static_cast<void *>(object), 0, sizeof(Rt2dObject));
    object->type = type;
    object->depth = rt2dOBJECTDEFAULTDEPTH;
    // The matrix starts as changed so that the first rt2dObjectMatrixStep works out currentMatrix
    // instead of using the identity.
    object->flags = rt2dOBJECTMATRIXCHANGED | rt2dOBJECTVISIBLE;
    RwMatrixSetIdentity(&object->localMatrix);
    RwMatrixSetIdentity(&object->currentMatrix);
    // Ones leave colours unchanged, and the offset is already zero from the memset.
    object->colourMultiplier = Rt2dColour{1.0f, 1.0f, 1.0f, 1.0f};
    return object;
}

// Releases what the object holds for its type but keeps the record with its type, matrices,
// colours and flags, so the object can be filled again.
Rt2dObject *Rt2dObjectDestroyData(Rt2dObject *object)
{
    if (!object) {
        return nullptr;
    }
    switch (object->type) {
    case rt2DOBJECTTYPESCENE:
        rt2dSceneDestroyData(object);
        break;
    case rt2DOBJECTTYPESHAPE:
        rt2dShapeDestroyData(object);
        break;
    case rt2DOBJECTTYPEPICKREGION:
        rt2dPickRegionDestroyData(object);
        break;
    case rt2DOBJECTTYPEOBJECTSTRING:
        rt2dObjectStringDestroyData(object);
        break;
    default:
        break;
    }
    // Leaves no stale pointers behind, so destroying the data a second time does not find the
    // released contents.
    std::memset(static_cast<void *>(&object->data), 0, sizeof(object->data));
    return object;
}

RwBool Rt2dObjectDestroy(Rt2dObject *object)
{
    if (!object) {
        return 0;
    }
    Rt2dObjectDestroyData(object);
    rt2dObjectFree(object);
    return 1;
}

// The caller can edit the matrix in place, but must then call Rt2dObjectMTMChanged; otherwise
// rt2dObjectMatrixStep goes on using the cached currentMatrix.
RwMatrix *Rt2dObjectGetMatrix(Rt2dObject *object) { return &object->localMatrix; }

Rt2dObject *Rt2dObjectSetMatrix(Rt2dObject *object, const RwMatrix *matrix)
{
    object->localMatrix = *matrix;
    return Changed(object);
}

Rt2dObject *Rt2dObjectMTMSetIdentity(Rt2dObject *object)
{
    RwMatrixSetIdentity(&object->localMatrix);
    return Changed(object);
}

Rt2dObject *Rt2dObjectMTMScale(Rt2dObject *object, RwReal x, RwReal y)
{
    const RwV3d scale = {x, y, 1.0f};
    // Preconcat puts the new step before the existing ones, in the object's own space: a
    // translation by 10 followed by a scale of 2 takes x = 1 to 1 * 2 + 10 = 12, not to 22. The z
    // factor of 1 leaves depth alone.
    RwMatrixScale(&object->localMatrix, &scale, rwCOMBINEPRECONCAT);
    return Changed(object);
}

Rt2dObject *Rt2dObjectMTMTranslate(Rt2dObject *object, RwReal x, RwReal y)
{
    const RwV3d translation = {x, y, 0.0f};
    // Moves along the object's own axes: after a scale of 2, a translation by 10 shifts the object
    // by 20.
    RwMatrixTranslate(&object->localMatrix, &translation, rwCOMBINEPRECONCAT);
    return Changed(object);
}

Rt2dObject *Rt2dObjectMTMRotate(Rt2dObject *object, RwReal degrees)
{
    // Turning about z keeps the object in its plane, and preconcat makes its own origin the pivot.
    const RwV3d axis = {0.0f, 0.0f, 1.0f};
    RwMatrixRotate(&object->localMatrix, &axis, degrees, rwCOMBINEPRECONCAT);
    return Changed(object);
}

// Takes the matrix now on top of the transform stack as the local one, so the result depends on
// what has been pushed at the time of the call.
Rt2dObject *Rt2dObjectSetMatrixFromCTM(Rt2dObject *object)
{
    object->localMatrix = *Rt2dCTMRead();
    return Changed(object);
}

Rt2dObject *Rt2dObjectMTMChanged(Rt2dObject *object) { return Changed(object); }

// Gives the matrix as of the last rt2dObjectMatrixStep that rebuilt it. It is not brought up to
// date here, so after a change to the local matrix it stays old until the next step.
RwMatrix *Rt2dObjectGetLTM(Rt2dObject *object) { return &object->currentMatrix; }

// Stored as given, unlike the offset, which is scaled by 255.
Rt2dObject *Rt2dObjectSetColourMultiplier(Rt2dObject *object, const Rt2dColour *multiplier)
{
    object->colourMultiplier = *multiplier;
    object->flags |= rt2dOBJECTCOLOURCHANGED;
    return object;
}

// Points into the object, so a write through it takes effect without setting the colour-changed
// flag.
Rt2dColour *Rt2dObjectGetColourMultiplier(Rt2dObject *object) { return &object->colourMultiplier; }

Rt2dObject *Rt2dObjectSetColourOffset(Rt2dObject *object, const Rt2dColour *offset)
{
    // Callers use a 0 to 1 scale while the object keeps 0 to 255: an offset of 0.5 is stored as
    // 127.5. The stream header carries the stored scale.
    object->colourOffset = Rt2dColour{offset->red * 255.0f, offset->green * 255.0f, offset->blue * 255.0f,
                                      offset->alpha * 255.0f};
    object->flags |= rt2dOBJECTCOLOURCHANGED;
    return object;
}

// Returns a shared value that the next call for any object overwrites, so copy it to keep it.
// Writing to it does not change the object.
Rt2dColour *Rt2dObjectGetColourOffset(Rt2dObject *object)
{
    const Rt2dColour &o = object->colourOffset;
    sharedOffset = Rt2dColour{o.red / 255.0f, o.green / 255.0f, o.blue / 255.0f, o.alpha / 255.0f};
    return &sharedOffset;
}

Rt2dObject *Rt2dObjectSetVisible(Rt2dObject *object, RwBool visible)
{
    // Only exactly 1 shows the object; another non-zero value, such as 2, hides it.
    if (visible == 1) {
        object->flags |= rt2dOBJECTVISIBLE;
    } else {
        object->flags &= ~rt2dOBJECTVISIBLE;
    }
    return object;
}

RwBool Rt2dObjectIsVisible(const Rt2dObject *object) { return (object->flags & rt2dOBJECTVISIBLE) != 0; }
RwInt32 Rt2dObjectGetObjectType(const Rt2dObject *object) { return object->type; }
RwInt32 Rt2dObjectGetDepth(const Rt2dObject *object) { return object->depth; }

// Just stores the number; nothing is sorted again here.
Rt2dObject *Rt2dObjectSetDepth(Rt2dObject *object, RwInt32 depth)
{
    object->depth = depth;
    return object;
}

// The type tests read the object directly, so callers check for null first, as PointOver does for
// its regions.
RwBool Rt2dObjectIsScene(const Rt2dObject *object) { return object->type == rt2DOBJECTTYPESCENE; }
RwBool Rt2dObjectIsShape(const Rt2dObject *object) { return object->type == rt2DOBJECTTYPESHAPE; }
RwBool Rt2dObjectIsPickRegion(const Rt2dObject *object) { return object->type == rt2DOBJECTTYPEPICKREGION; }
RwBool Rt2dObjectIsObjectString(const Rt2dObject *object) { return object->type == rt2DOBJECTTYPEOBJECTSTRING; }

// Pushes the object's matrix on the transform stack. Returns 1 when it was worked out anew, 0 when
// the cached one was used and -1 when the push failed. After 0 or 1 the caller has to pop it, as
// nothing here does.
RwInt32 rt2dObjectMatrixStep(Rt2dObject *object)
{
    if (object->flags & rt2dOBJECTMATRIXCHANGED) {
        // On failure the changed flag stays set, so the next step tries again.
        if (!Rt2dCTMPushConcat(&object->localMatrix)) {
            return -1;
        }
        // The cached matrix includes what was on the stack below it. If a parent moves, this
        // object must be flagged as changed too, or it keeps its old place.
        object->currentMatrix = *Rt2dCTMRead();
        object->flags &= ~rt2dOBJECTMATRIXCHANGED;
        return 1;
    }
    // Replaces rather than concatenates, because the cached matrix already contains the parents.
    return Rt2dCTMPushReplace(&object->currentMatrix) ? 0 : -1;
}

// Passes an object to the code for its type. Only a scene reports failure; the results of the
// other types are not looked at. The visible flag is not tested here.
Rt2dObject *Rt2dObjectRender(Rt2dObject *object, const Rt2dColour *multiplier, const Rt2dColour *offset)
{
    if (!object) {
        return nullptr;
    }
    switch (object->type) {
    case rt2DOBJECTTYPESCENE:
        return Rt2dSceneRender(object, multiplier, offset) ? object : nullptr;
    case rt2DOBJECTTYPESHAPE:
        Rt2dShapeRender(object, multiplier, offset);
        break;
    case rt2DOBJECTTYPEPICKREGION:
        // A pick region draws nothing; its turn in the render walk is used to update it, with no
        // need for the colours.
        Rt2dPickRegionUpdate(object);
        break;
    case rt2DOBJECTTYPEOBJECTSTRING:
        Rt2dObjectStringRender(object);
        break;
    default:
        break;
    }
    return object;
}

namespace {
// Declared ahead because its body uses the chunk functions defined further down.
Rt2dObject *CopyThroughStream(Rt2dObject *destination, const Rt2dObject *source);
}  // namespace

// Fills destination from source. A plain or streamed copy overwrites destination's data without
// releasing it, so its old contents must be gone already; Rt2dObjectAssign sees to that.
Rt2dObject *Rt2dObjectCopy(Rt2dObject *destination, const Rt2dObject *source)
{
    if (!destination || !source || destination == source) {
        return nullptr;
    }
    switch (source->type) {
    case rt2DOBJECTTYPESCENE:
        return Rt2dSceneCopy(destination, source);
    case rt2DOBJECTTYPESHAPE:
        return Rt2dShapeCopy(destination, source);
    case rt2DOBJECTTYPEPICKREGION:
    case rt2DOBJECTTYPEOBJECTSTRING:
        return CopyThroughStream(destination, source);
    // A plain object holds no contents of its own, so copying the record is enough.
    default:
        *destination = *source;
        return destination;
    }
}

// Replaces the contents of destination, or makes a new object when destination is null. The old
// contents are released before the copy, so they are gone even if it fails.
Rt2dObject *Rt2dObjectAssign(Rt2dObject *destination, const Rt2dObject *source)
{
    if (!source || destination == source) {
        return nullptr;
    }
    Rt2dObject *const target = destination ? Rt2dObjectDestroyData(destination) : rt2dObjectAlloc();
    if (!target) {
        return nullptr;
    }
    if (!Rt2dObjectCopy(target, source)) {
        if (destination) {
            // The data is gone, so the object becomes a plain one; with its old type, later calls
            // would treat the empty data as a scene or shape.
            target->type = rt2DOBJECTTYPEOBJECT;
        } else {
            rt2dObjectFree(target);
        }
        return nullptr;
    }
    return target;
}

// The object header.

RwUInt32 Rt2dObjectHeaderStreamGetSize() { return kHeaderFields + rt2dMATRIXCHUNKSIZE; }

// The order of the fields must match Rt2dObjectHeaderStreamRead. Flags and currentMatrix are not
// written, so a hidden object comes back visible.
Rt2dObject *Rt2dObjectHeaderStreamWrite(const Rt2dObject *object, RwStream *stream)
{
    rt2dFieldWriter out{stream};
    out.Int32(kObjectVersion);
    out.Int32(object->type);
    out.Int32(object->depth);
    for (const Rt2dColour *c : {&object->colourMultiplier, &object->colourOffset}) {
        out.Real(c->red);
        out.Real(c->green);
        out.Real(c->blue);
        out.Real(c->alpha);
    }
    // The fields are checked once, here, before the matrix is added as a chunk of its own.
    if (!out.ok || !RwMatrixStreamWrite(&object->localMatrix, stream)) {
        return nullptr;
    }
    return const_cast<Rt2dObject *>(object);
}

// Reads into locals and fills the object only when everything has been read and checked, so a
// refused header leaves it untouched. The object's data is left for the body reader.
Rt2dObject *Rt2dObjectHeaderStreamRead(Rt2dObject *object, RwStream *stream)
{
    rt2dFieldReader in{stream};
    in.Int32();  // the version word, written as 1
    const RwInt32 type = in.Int32();
    const RwInt32 depth = in.Int32();
    Rt2dColour colours[2];
    for (Rt2dColour &c : colours) {
        c.red = in.Real();
        c.green = in.Real();
        c.blue = in.Real();
        c.alpha = in.Real();
    }
    if (!in.ok) {
        rt2dRefuseChunk("2-D object", rwERRORREADSHORT, "the stream ends inside its 44-byte header");
        return nullptr;
    }
    // The type later selects the body reader and the release code, so a value outside the range is
    // refused here. The test relies on the object types being consecutive values.
    if (type < rt2DOBJECTTYPEOBJECT || type > rt2DOBJECTTYPEOBJECTSTRING) {
        rt2dRefuseChunk("2-D object", rwERRORBADARGUMENT, "type " + std::to_string(type) + " is not an object type");
        return nullptr;
    }
    RwMatrix matrix;
    matrix.flags = 0;
    if (!RwStreamFindChunk(stream, rwID_MATRIX, nullptr, nullptr) || !RwMatrixStreamRead(stream, &matrix)) {
        rt2dRefuseChunk("2-D object", rwERRORREADSHORT, "its header has no readable matrix chunk");
        return nullptr;
    }
    object->type = type;
    object->depth = depth;
    object->colourMultiplier = colours[0];
    object->colourOffset = colours[1];
    object->localMatrix = matrix;
    // Flags are not in the stream: the object starts visible, with currentMatrix still to be
    // worked out.
    object->flags = rt2dOBJECTMATRIXCHANGED | rt2dOBJECTVISIBLE;
    return object;
}

// Has to agree, type by type, with what rt2dObjectBodyStreamWrite puts out. The table concerns
// only scenes and shapes and is null for an object written as a chunk by itself.
RwUInt32 rt2dObjectBodyStreamGetSize(const Rt2dObject *object, const rt2dNodeListTable *table)
{
    switch (object->type) {
    case rt2DOBJECTTYPESCENE:
        return rt2dSceneBodyStreamGetSize(object, table);
    case rt2DOBJECTTYPESHAPE:
        return rt2dShapeBodyStreamGetSize(object, table);
    case rt2DOBJECTTYPEPICKREGION:
        return rt2dPickRegionBodyStreamGetSize(object);
    case rt2DOBJECTTYPEOBJECTSTRING:
        return rt2dObjectStringBodyStreamGetSize(object);
    default:
        return 0;
    }
}

bool rt2dObjectBodyStreamWrite(const Rt2dObject *object, RwStream *stream, const rt2dNodeListTable *table)
{
    switch (object->type) {
    case rt2DOBJECTTYPESCENE:
        return rt2dSceneBodyStreamWrite(object, stream, table);
    case rt2DOBJECTTYPESHAPE:
        return rt2dShapeBodyStreamWrite(object, stream, table);
    case rt2DOBJECTTYPEPICKREGION:
        return rt2dPickRegionBodyStreamWrite(object, stream);
    case rt2DOBJECTTYPEOBJECTSTRING:
        return rt2dObjectStringBodyStreamWrite(object, stream);
    // A plain object has no body, so writing nothing is a success, in line with the size of 0
    // above.
    default:
        return true;
    }
}

// Reads the body that follows an object header; object->type must already be set from that header.
// nesting is passed on to scenes only and is 0 for an outermost object.
bool rt2dObjectBodyStreamRead(Rt2dObject *object, RwStream *stream, const rt2dNodeListTable *table, RwInt32 nesting)
{
    switch (object->type) {
    case rt2DOBJECTTYPESCENE:
        return rt2dSceneBodyStreamRead(object, stream, table, nesting);
    case rt2DOBJECTTYPESHAPE:
        return rt2dShapeBodyStreamRead(object, stream, table);
    case rt2DOBJECTTYPEPICKREGION:
        return rt2dPickRegionBodyStreamRead(object, stream);
    case rt2DOBJECTTYPEOBJECTSTRING:
        return rt2dObjectStringBodyStreamRead(object, stream);
    default:
        return true;
    }
}

// Whole object chunks.

namespace {

// Used only in the messages about refused chunks.
const char *ChunkName(RwInt32 type)
{
    switch (type) {
    case rt2DOBJECTTYPESCENE:
        return "scene chunk";
    case rt2DOBJECTTYPESHAPE:
        return "shape chunk";
    case rt2DOBJECTTYPEPICKREGION:
        return "pick-region chunk";
    default:
        return "object-string chunk";
    }
}

RwUInt32 ChunkType(RwInt32 type)
{
    switch (type) {
    case rt2DOBJECTTYPESCENE:
        return rt2dID_SCENE;
    case rt2DOBJECTTYPESHAPE:
        return rt2dID_SHAPE;
    case rt2DOBJECTTYPEPICKREGION:
        return rt2dID_PICKREGION;
    // Types without a case of their own, plain objects included, end up here, so callers should
    // pass only types that have a chunk.
    default:
        return rt2dID_OBJECTSTRING;
    }
}

}  // namespace

RwUInt32 rt2dObjectStreamGetSize(const Rt2dObject *object)
{
    return rwCHUNKHEADERSIZE + Rt2dObjectHeaderStreamGetSize() + rt2dObjectBodyStreamGetSize(object, nullptr);
}

// Writes the chunk header, then the object header, then the body. An object of a type other than
// the expected one is refused before anything is written; a later failure leaves the stream partly
// written.
Rt2dObject *rt2dObjectStreamWrite(Rt2dObject *object, RwStream *stream, RwInt32 type)
{
    if (!object || object->type != type || !stream) {
        return nullptr;
    }
    rt2dFieldWriter out{stream};
    if (!out.Header(ChunkType(type), rt2dObjectStreamGetSize(object)) || !Rt2dObjectHeaderStreamWrite(object, stream) ||
        !rt2dObjectBodyStreamWrite(object, stream, nullptr)) {
        return nullptr;
    }
    return object;
}

namespace {

// Pick regions and object strings are copied as a stream carries them: written to memory and
// read back into the destination (its header read as every object's: visible, matrix changed).
Rt2dObject *CopyThroughStream(Rt2dObject *destination, const Rt2dObject *source)
{
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!out) {
        return nullptr;
    }
    const bool written = rt2dObjectStreamWrite(const_cast<Rt2dObject *>(source), out, source->type) != nullptr;
    RwMemory memory = {nullptr, 0};
    // Closing the memory stream hands its block over in memory, and from then on this function has
    // to free it. The stream is closed even if the writing failed.
    RwStreamClose(out, &memory);
    Rt2dObject *result = nullptr;
    RwStream *const in = written && memory.start ? RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory) : nullptr;
    if (in) {
        // Read into a record of its own first: a failed read leaves the destination as it was.
        Rt2dObject copy = *destination;
        // The copy starts with destination's data pointers. Clearing them keeps the clean-up after
        // a failed read from releasing contents that destination still holds.
        std::memset(static_cast<void *>(&copy.data), 0, sizeof(copy.data));
        if (RwStreamFindChunk(in, ChunkType(source->type), nullptr, nullptr) && Rt2dObjectHeaderStreamRead(&copy, in) &&
            copy.type == source->type) {
            if (rt2dObjectBodyStreamRead(&copy, in, nullptr, 0)) {
                *destination = copy;
                result = destination;
            } else {
                // A failed body read may have left partial contents in the copy, and nobody else
                // knows of them.
                Rt2dObjectDestroyData(&copy);
            }
        }
        RwStreamClose(in, nullptr);
    }
    // Freed only after the reading stream is closed, as that stream reads from this block.
    RwFree(memory.start);
    return result;
}

}  // namespace

// Expects the chunk header to have been read already, as CopyThroughStream does with
// RwStreamFindChunk, and starts at the object header. The caller owns the object returned.
Rt2dObject *rt2dObjectStreamRead(RwStream *stream, RwInt32 type)
{
    Rt2dObject *const object = rt2dObjectAlloc();
    if (!object || !stream) {
        // Covers both cases: the object may be null here, or it may exist while the stream is
        // missing.
        rt2dObjectFree(object);
        rt2dRefuseChunk(ChunkName(type), rwERRORNOMEMORY, "no object can be made (is the 2-D toolkit open?)");
        return nullptr;
    }
    if (!Rt2dObjectHeaderStreamRead(object, stream)) {
        // Freeing the record is enough, because the header read adds no contents.
        rt2dObjectFree(object);
        return nullptr;
    }
    // The chunk type and the type in the object header are stored separately, so they can
    // disagree; without this test a shape chunk could return a scene.
    if (object->type != type) {
        rt2dRefuseChunk(ChunkName(type), rwERRORBADARGUMENT,
                        "its header is of object type " + std::to_string(object->type));
        rt2dObjectFree(object);
        return nullptr;
    }
    if (!rt2dObjectBodyStreamRead(object, stream, nullptr, 0)) {
        // The body may be partly read, so contents are released along with the record; the type
        // set by the header picks the right release code.
        Rt2dObjectDestroy(object);
        return nullptr;
    }
    return object;
}
