// 2-D objects and scenes. An object is a drawable item with its own matrix, depth, visibility
// and colour transform: a scene (children drawn in depth order), a shape (paths painted with
// brushes), a pick region (an invisible hit area) or an object string (a text in a font).
// Scenes form trees; drawing a scene combines the matrices and colour transforms from the root
// down. A scene is locked (children held as pointers, open to adding) or unlocked (children
// embedded, drawn in depth order); only an unlocked scene draws.
#pragma once

#include "engine/core/growable_array.h"
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/toolkit2d/rt2d_brush.h"

struct RpAtomic;
struct RwStream;
struct Rt2dNodeList;
struct Rt2dObject;
struct Rt2dPath;

enum Rt2dObjectTypeEnum : RwInt32 {
    rt2DOBJECTTYPEOBJECT = 0,  // a zero record: draws nothing
    rt2DOBJECTTYPESCENE = 1,
    rt2DOBJECTTYPESHAPE = 2,
    rt2DOBJECTTYPEPICKREGION = 3,
    rt2DOBJECTTYPEOBJECTSTRING = 4,
};

// Object flags.
constexpr RwUInt32 rt2dOBJECTFORM = 0x1;  // scene: children held as pointers; shape: not compiled
constexpr RwUInt32 rt2dOBJECTMATRIXCHANGED = 0x2;
constexpr RwUInt32 rt2dOBJECTVISIBLE = 0x4;
constexpr RwUInt32 rt2dOBJECTCOLOURCHANGED = 0x8;
constexpr RwUInt32 rt2dOBJECTSTRINGNOFONT = 0x01000000;

constexpr RwInt32 rt2dOBJECTDEFAULTDEPTH = 666;

struct Rt2dSceneData {
    RwGrowableArray *children;    // Rt2dObject * while locked, embedded Rt2dObject records while unlocked
    RwGrowableArray *depthList;   // Rt2dDepthEntry, present while unlocked
    RwInt32 resort;
};

struct Rt2dDepthEntry {
    Rt2dObject *object;
    RwInt32 depth;
};

struct Rt2dShapeData {
    Rt2dNodeList *nodeList;   // one reference held
    RwRGBA *materialColours;  // one per material of the compiled geometry, as compiled
    RwInt32 materialCount;
    RpAtomic *atomic;  // the compiled geometry on a frame of its own
};

struct Rt2dPickRegionData {
    Rt2dPath *path;
    RwMatrix inverse;  // of the region's current matrix
};

struct Rt2dObjectStringData {
    RwChar *text;      // 8-bit, or 16-bit codes in a wide font; followed by three zero bytes
    Rt2dBrush *brush;  // one reference held
    RwInt32 textLength;  // characters, or bytes of a 16-bit text
    RwReal height;
    RwChar *fontName;  // the font is looked up by this name whenever it is needed
};

// Records from the object freelist are 16-byte aligned; embedded children need no more than
// their members do.
struct Rt2dObject {
    RwInt32 type;
    RwInt32 depth;  // sort key among siblings, ascending
    RwUInt32 flags;
    RwInt32 reserved;
    RwMatrix localMatrix;    // relative to the parent
    RwMatrix currentMatrix;  // the current 2-D matrix x the local matrix, as last drawn
    Rt2dColour colourMultiplier;
    Rt2dColour colourOffset;  // in 0..255 units
    union {
        Rt2dSceneData scene;
        Rt2dShapeData shape;
        Rt2dPickRegionData pickRegion;
        Rt2dObjectStringData objectString;
    } data;
};

typedef Rt2dObject *(*Rt2dObjectCallBack)(Rt2dObject *object, Rt2dObject *parent, void *data);

// Called by Rt2dOpen and Rt2dClose: the object freelist.
RwBool Rt2dObjectOpen();
void Rt2dObjectClose();

// Objects.
Rt2dObject *Rt2dObjectInit(Rt2dObject *object, RwInt32 type);
// Destroys the type's data and frees the record.
RwBool Rt2dObjectDestroy(Rt2dObject *object);
// Destroys the type's data only (for records embedded in an unlocked scene).
Rt2dObject *Rt2dObjectDestroyData(Rt2dObject *object);
RwMatrix *Rt2dObjectGetMatrix(Rt2dObject *object);
Rt2dObject *Rt2dObjectSetMatrix(Rt2dObject *object, const RwMatrix *matrix);
Rt2dObject *Rt2dObjectMTMSetIdentity(Rt2dObject *object);
Rt2dObject *Rt2dObjectMTMScale(Rt2dObject *object, RwReal x, RwReal y);
Rt2dObject *Rt2dObjectMTMTranslate(Rt2dObject *object, RwReal x, RwReal y);
Rt2dObject *Rt2dObjectMTMRotate(Rt2dObject *object, RwReal degrees);
Rt2dObject *Rt2dObjectSetMatrixFromCTM(Rt2dObject *object);
Rt2dObject *Rt2dObjectMTMChanged(Rt2dObject *object);
RwMatrix *Rt2dObjectGetLTM(Rt2dObject *object);
Rt2dObject *Rt2dObjectSetColourMultiplier(Rt2dObject *object, const Rt2dColour *multiplier);
Rt2dColour *Rt2dObjectGetColourMultiplier(Rt2dObject *object);
// The offset is given in 0..1 and stored in 0..255.
Rt2dObject *Rt2dObjectSetColourOffset(Rt2dObject *object, const Rt2dColour *offset);
// The offset in 0..1, in one buffer shared by every call (overwritten by the next).
Rt2dColour *Rt2dObjectGetColourOffset(Rt2dObject *object);
Rt2dObject *Rt2dObjectSetVisible(Rt2dObject *object, RwBool visible);
RwBool Rt2dObjectIsVisible(const Rt2dObject *object);
RwInt32 Rt2dObjectGetObjectType(const Rt2dObject *object);
RwInt32 Rt2dObjectGetDepth(const Rt2dObject *object);
// The parent's draw order follows on its next draw after Rt2dSceneSetDepthDirty.
Rt2dObject *Rt2dObjectSetDepth(Rt2dObject *object, RwInt32 depth);
RwBool Rt2dObjectIsScene(const Rt2dObject *object);
RwBool Rt2dObjectIsShape(const Rt2dObject *object);
RwBool Rt2dObjectIsPickRegion(const Rt2dObject *object);
RwBool Rt2dObjectIsObjectString(const Rt2dObject *object);
// multiplier and offset (0..1 units) are the parents' colour transform.
Rt2dObject *Rt2dObjectRender(Rt2dObject *object, const Rt2dColour *multiplier, const Rt2dColour *offset);
// destination := a copy of source (the destination's own data is not destroyed first).
Rt2dObject *Rt2dObjectCopy(Rt2dObject *destination, const Rt2dObject *source);
// Destroys the destination's data (or takes a new record when none is given) and copies.
Rt2dObject *Rt2dObjectAssign(Rt2dObject *destination, const Rt2dObject *source);

// The header every object body starts with: version, type, depth, the two colour transforms
// and a matrix chunk with the local matrix. Reading sets the flags to visible and changed.
RwUInt32 Rt2dObjectHeaderStreamGetSize();
Rt2dObject *Rt2dObjectHeaderStreamWrite(const Rt2dObject *object, RwStream *stream);
Rt2dObject *Rt2dObjectHeaderStreamRead(Rt2dObject *object, RwStream *stream);

// Scenes.
Rt2dObject *Rt2dSceneCreate();
RwBool Rt2dSceneDestroy(Rt2dObject *scene);
Rt2dObject *Rt2dSceneLock(Rt2dObject *scene);
Rt2dObject *Rt2dSceneUnlock(Rt2dObject *scene);
RwBool Rt2dSceneIsLocked(const Rt2dObject *scene);
// Adding needs a locked scene; the scene takes the object.
Rt2dObject *Rt2dSceneAddChild(Rt2dObject *scene, Rt2dObject *object);
Rt2dObject *Rt2dSceneAddNewChild(Rt2dObject *scene, RwInt32 type);
Rt2dObject *Rt2dSceneAddNewScene(Rt2dObject *scene);
Rt2dObject *Rt2dSceneAddNewShape(Rt2dObject *scene);
Rt2dObject *Rt2dSceneAddNewPickRegion(Rt2dObject *scene);
Rt2dObject *Rt2dSceneAddNewObjectString(Rt2dObject *scene, const RwChar *text, const RwChar *font);
RwInt32 Rt2dSceneGetChildCount(const Rt2dObject *scene);
// The child's record (locked) or embedded record (unlocked); null outside the children.
Rt2dObject *Rt2dSceneGetChildByIndex(const Rt2dObject *scene, RwInt32 index);
// Calls the function for each child in child order until it returns null.
Rt2dObject *Rt2dSceneForAllChildren(Rt2dObject *scene, Rt2dObjectCallBack callBack, void *data);
Rt2dObject *Rt2dSceneSetDepthDirty(Rt2dObject *scene);
Rt2dObject *Rt2dSceneRender(Rt2dObject *scene, const Rt2dColour *multiplier, const Rt2dColour *offset);
Rt2dObject *Rt2dSceneRenderIdentity(Rt2dObject *scene);
// The current matrices of the whole tree (and the inverses of pick regions), as drawing would
// leave them, without drawing.
Rt2dObject *Rt2dSceneUpdateLTM(Rt2dObject *scene);
Rt2dObject *Rt2dSceneCopy(Rt2dObject *destination, const Rt2dObject *source);

// The scene chunk (type 0x1A5): the header, the children and, at the root, a table of the
// tree's distinct node lists so that shapes sharing one share it after reading. Sizes count
// the chunk's own header.
RwUInt32 Rt2dSceneStreamGetSize(const Rt2dObject *scene);
Rt2dObject *Rt2dSceneStreamWrite(Rt2dObject *scene, RwStream *stream);
Rt2dObject *Rt2dSceneStreamRead(RwStream *stream);

// Toolkit-internal.
Rt2dObject *rt2dObjectAlloc();
void rt2dObjectFree(Rt2dObject *object);
// Enters the object's matrix on the CTM stack: -1 when the stack is full (nothing pushed, the
// object is not drawn), 1 when the local matrix had changed (the current matrix is rebuilt),
// else 0. Every push is matched by Rt2dCTMPop.
RwInt32 rt2dObjectMatrixStep(Rt2dObject *object);
// The body after the header, by type; `table` is the scene stream's node-list table.
struct rt2dNodeListTable {
    Rt2dNodeList **lists;
    RwInt32 count;
};
// Body readers leave the object's data destroyable at every step, so a failed read is undone
// by Rt2dObjectDestroyData.
RwUInt32 rt2dObjectBodyStreamGetSize(const Rt2dObject *object, const rt2dNodeListTable *table);
bool rt2dObjectBodyStreamWrite(const Rt2dObject *object, RwStream *stream, const rt2dNodeListTable *table);
bool rt2dObjectBodyStreamRead(Rt2dObject *object, RwStream *stream, const rt2dNodeListTable *table, RwInt32 nesting);
// A whole chunk of an object of the type (its size counts the chunk header).
RwUInt32 rt2dObjectStreamGetSize(const Rt2dObject *object);
Rt2dObject *rt2dObjectStreamWrite(Rt2dObject *object, RwStream *stream, RwInt32 type);
Rt2dObject *rt2dObjectStreamRead(RwStream *stream, RwInt32 type);
void rt2dSceneDestroyData(Rt2dObject *scene);
RwUInt32 rt2dSceneBodyStreamGetSize(const Rt2dObject *scene, const rt2dNodeListTable *table);
bool rt2dSceneBodyStreamWrite(const Rt2dObject *scene, RwStream *stream, const rt2dNodeListTable *table);
bool rt2dSceneBodyStreamRead(Rt2dObject *scene, RwStream *stream, const rt2dNodeListTable *table, RwInt32 nesting);
