// Vectors: the 2-D and 3-D float vectors, table square roots, lengths and normalisation,
// and the transformation of points and directions by a matrix through installable routines.
#pragma once

#include "engine/core/types.h"

struct RwMatrix;

struct RwV2d {
    RwReal x;
    RwReal y;
};

struct RwV3d {
    RwReal x;
    RwReal y;
    RwReal z;
};

// Table square roots: about 2^-12 relative precision, the same bits on every machine.
// The argument's sign is ignored; 0 gives +0 from both.
RwReal RwSqrt(RwReal x);
RwReal RwInvSqrt(RwReal x);

RwReal RwV2dLength(const RwV2d *in);
RwReal RwV3dLength(const RwV3d *in);

// out = in scaled to unit length; returns the length. A zero vector gives the zero vector,
// returns 0 and posts the zero-length error. out may be in.
RwReal RwV2dNormalize(RwV2d *out, const RwV2d *in);
RwReal RwV3dNormalize(RwV3d *out, const RwV3d *in);
// out = in scaled by the table inverse length, which it returns; never posts an error.
RwReal RwV3dNormalizeFast(RwV3d *out, const RwV3d *in);

// The transform routines: a point gets the matrix's position added, a vector does not.
// out may be in; in the array forms out and in are the same array or do not overlap.
typedef void (*RwV3dTransformFunction)(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
typedef void (*RwV3dTransformArrayFunction)(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);

RwV3d *RwV3dTransformPoint(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
RwV3d *RwV3dTransformPoints(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
RwV3d *RwV3dTransformVector(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
RwV3d *RwV3dTransformVectors(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);

// Installs the four routines (the device installs processor kernels when it starts); a null
// argument installs that routine's portable default. Returns 1.
RwBool RwV3dSetTransformFunctions(RwV3dTransformFunction point, RwV3dTransformArrayFunction points,
                                  RwV3dTransformFunction vector, RwV3dTransformArrayFunction vectors);

// The routines installed now (engine-internal, for the device's checks and tests).
void rwV3dGetTransformFunctions(RwV3dTransformFunction *point, RwV3dTransformArrayFunction *points,
                                RwV3dTransformFunction *vector, RwV3dTransformArrayFunction *vectors);

// The portable defaults: ((x*right + y*up) + z*at) + pos per component, single precision.
void rwV3dTransformPointDefault(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void rwV3dTransformPointsDefault(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
void rwV3dTransformVectorDefault(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void rwV3dTransformVectorsDefault(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);

// Small helpers every caller writes otherwise; out may alias either input.
inline RwReal RwV3dDotProduct(const RwV3d *a, const RwV3d *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

inline void RwV3dCrossProduct(RwV3d *out, const RwV3d *a, const RwV3d *b)
{
    const RwV3d r = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
    *out = r;
}

inline void RwV3dAdd(RwV3d *out, const RwV3d *a, const RwV3d *b)
{
    *out = RwV3d{a->x + b->x, a->y + b->y, a->z + b->z};
}

inline void RwV3dSub(RwV3d *out, const RwV3d *a, const RwV3d *b)
{
    *out = RwV3d{a->x - b->x, a->y - b->y, a->z - b->z};
}

inline void RwV3dScale(RwV3d *out, const RwV3d *a, RwReal scale)
{
    *out = RwV3d{a->x * scale, a->y * scale, a->z * scale};
}

inline void RwV3dNegate(RwV3d *out, const RwV3d *a) { *out = RwV3d{-a->x, -a->y, -a->z}; }

inline void RwV3dIncrementScaled(RwV3d *out, const RwV3d *a, RwReal scale)
{
    *out = RwV3d{out->x + a->x * scale, out->y + a->y * scale, out->z + a->z * scale};
}

// The module's open and close, called by the engine with its record, the module's data offset
// and size: the open sets the module up (null when it cannot), the close undoes it.
void *RwVectorModuleOpen(void *instance, RwInt32 offset, RwInt32 size);
void *RwVectorModuleClose(void *instance, RwInt32 offset, RwInt32 size);

// Engine-internal: the vector module's registration (core module 0x401) and its open count.
RwInt32 rwVectorModuleRegister();
RwInt32 rwVectorModuleOpenCount();
