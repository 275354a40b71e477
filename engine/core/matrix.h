// Matrices: 4x3 affine transforms with normal, orthogonal and identity flags; creation from
// the matrix freelist, multiplication, inversion, orthonormalisation, the combining
// operations and their chunk (type 0x0D).
#pragma once

#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RwStream;

// Vectors are rows: a point p maps to p.x*right + p.y*up + p.z*at + pos. Each row is four
// words so it loads as one 128-bit quantity; the right row's fourth word holds the flags.
struct RwMatrix {
    RwV3d right;
    RwUInt32 flags;
    RwV3d up;
    RwUInt32 pad1;
    RwV3d at;
    RwUInt32 pad2;
    RwV3d pos;
    RwUInt32 pad3;
};

static_assert(sizeof(RwMatrix) == 64, "a matrix is four rows of four words");

// Flags: only these bits are ever tested or set by the matrix operations.
constexpr RwUInt32 rwMATRIXTYPENORMAL = 0x00000001;
constexpr RwUInt32 rwMATRIXTYPEORTHOGONAL = 0x00000002;
constexpr RwUInt32 rwMATRIXTYPEORTHONORMAL = 0x00000003;
constexpr RwUInt32 rwMATRIXINTERNALIDENTITY = 0x00020000;

// How an operation combines its transform T with the matrix M.
enum RwCombineType : RwInt32 {
    rwCOMBINEREPLACE = 0,     // M = T
    rwCOMBINEPRECONCAT = 1,   // M = T*M: T applied first, in M's local space
    rwCOMBINEPOSTCONCAT = 2,  // M = M*T: T applied after M, in the parent space
};

// The largest errors for which RwMatrixOptimize sets each flag.
struct RwMatrixTolerance {
    RwReal normal;
    RwReal orthogonal;
    RwReal identity;
};

// result = a*b (a applied first), rotation and position only: the flag word is the
// caller's. result is distinct from both operands.
typedef void (*RwMatrixMultiplyFunction)(RwMatrix *result, const RwMatrix *a, const RwMatrix *b);

// Creation: identity with flags normal, orthogonal and identity; null when the freelist
// cannot grow.
RwMatrix *RwMatrixCreate();
RwBool RwMatrixDestroy(RwMatrix *matrix);
// Before RwEngineStart: entries per block (256) and blocks preallocated (1).
void RwMatrixSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

RwBool RwMatrixSetMultiplyFunction(RwMatrixMultiplyFunction multiply);  // null: the default
RwMatrixMultiplyFunction rwMatrixGetMultiplyFunction();                 // the routine installed now
RwBool RwMatrixSetTolerances(const RwMatrixTolerance *tolerance);
const RwMatrixTolerance *RwMatrixGetTolerances();

// Flags.
RwMatrix *RwMatrixOptimize(RwMatrix *matrix, const RwMatrixTolerance *tolerance);  // null: module's
RwMatrix *RwMatrixUpdate(RwMatrix *matrix);  // the caller changed the rows: clears the three flags

// result must differ from the operands; identity-flagged operands short-cut to a copy.
RwMatrix *RwMatrixMultiply(RwMatrix *result, const RwMatrix *a, const RwMatrix *b);
RwMatrix *RwMatrixInvert(RwMatrix *result, const RwMatrix *source);
// May work in place.
RwMatrix *RwMatrixOrthoNormalize(RwMatrix *result, const RwMatrix *source);

// The combining operations work in place. An invalid combine type posts 0x80000003 and
// leaves the matrix unchanged: Rotate still returns the matrix, the others return null.
RwMatrix *RwMatrixRotate(RwMatrix *matrix, const RwV3d *axis, RwReal angle, RwCombineType combine);
RwMatrix *RwMatrixTranslate(RwMatrix *matrix, const RwV3d *translation, RwCombineType combine);
RwMatrix *RwMatrixScale(RwMatrix *matrix, const RwV3d *scale, RwCombineType combine);
RwMatrix *RwMatrixTransform(RwMatrix *matrix, const RwMatrix *transform, RwCombineType combine);

// Decomposes into a rotation of angle degrees (0 to 180) about the axis through centre, the
// axis's point nearest the origin (the origin when the matrix does not rotate).
const RwMatrix *RwMatrixQueryRotate(const RwMatrix *matrix, RwV3d *unitAxis, RwReal *angle, RwV3d *center);

// Field access.
inline RwV3d *RwMatrixGetRight(RwMatrix *matrix) { return &matrix->right; }
inline RwV3d *RwMatrixGetUp(RwMatrix *matrix) { return &matrix->up; }
inline RwV3d *RwMatrixGetAt(RwMatrix *matrix) { return &matrix->at; }
inline RwV3d *RwMatrixGetPos(RwMatrix *matrix) { return &matrix->pos; }
inline RwUInt32 RwMatrixGetFlags(const RwMatrix *matrix) { return matrix->flags; }
inline void RwMatrixCopy(RwMatrix *dst, const RwMatrix *src) { *dst = *src; }
// Identity rows and position; the flags gain normal, orthogonal and identity.
void RwMatrixSetIdentity(RwMatrix *matrix);

// The portable multiply installed at module open: each of a's rows as a vector through b,
// summed in the order right, up, at (then b's position for a's position).
void rwMatrixMultiplyDefault(RwMatrix *result, const RwMatrix *a, const RwMatrix *b);

// The matrix chunk (type 0x0D): an orthonormal matrix is written orthonormalised, with the
// normal and orthogonal bits of its flags. Read fills the given matrix or a new one.
RwUInt32 RwMatrixStreamGetSize();
const RwMatrix *RwMatrixStreamWrite(const RwMatrix *matrix, RwStream *stream);
RwMatrix *RwMatrixStreamRead(RwStream *stream, RwMatrix *matrix);

// The module's open and close, called by the engine with its record, the module's data offset
// and size: the open sets the module up (null when it cannot), the close undoes it.
void *RwMatrixModuleOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RwMatrixModuleClose(void *instance, RwInt32 offset, RwInt32 size);

// Engine-internal: the matrix module's registration (core module 0x402).
RwInt32 rwMatrixModuleRegister();
