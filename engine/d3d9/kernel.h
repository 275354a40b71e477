// The maths kernels the device installs into the vector and matrix modules when it starts:
// three sets of point and vector transforms chosen by processor features, one matrix
// multiply, and the portable reference arithmetic every kernel is held to.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "engine/d3d9/cpu.h"

// x87 set: ((x*right + y*up) + z*at) + pos per component, each sum rounded to single
// precision. On x86-64 the compiler keeps floats in SSE registers, where single precision
// is the instruction's own; the arithmetic and its order are those of the x87 routines.
void TransformPointX87(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void TransformPointsX87(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
void TransformVectorX87(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void TransformVectorsX87(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
// out = a*b, rows summed in the order right, up, at; the fourth words of out are not written.
void MatrixMultiplyX87(RwMatrix *out, const RwMatrix *a, const RwMatrix *b);

// SSE sets: rows loaded as four lanes (aligned loads when the matrix is on a 16-byte
// boundary), each input component broadcast; a point is (z*at + y*up) + (x*right + pos), a
// vector z*at + (y*up + x*right). The paired-store set writes x and y with one 64-bit store,
// the scalar-store set writes three 32-bit stores; the results are the same.
void TransformPointSSE(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void TransformPointsSSE(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
void TransformVectorSSE(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void TransformVectorsSSE(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
void TransformPointSSEScalarStore(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void TransformPointsSSEScalarStore(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);
void TransformVectorSSEScalarStore(RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void TransformVectorsSSEScalarStore(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix);

enum RwD3D9KernelSetId : RwInt32 {
    rwD3D9KERNELSETX87 = 0,
    rwD3D9KERNELSETSSEPAIREDSTORE = 1,
    rwD3D9KERNELSETSSESCALARSTORE = 2,
    rwD3D9NUMKERNELSETS = 3,
};

enum RwD3D9KernelOrder : RwInt32 {
    rwD3D9KERNELORDERX87 = 0,  // ((x*right + y*up) + z*at) + pos
    rwD3D9KERNELORDERSSE = 1,  // (z*at + y*up) + (x*right + pos)
};

struct RwD3D9KernelSet {
    const char *name;
    RwD3D9KernelOrder order;
    RwV3dTransformFunction point;
    RwV3dTransformArrayFunction points;
    RwV3dTransformFunction vector;
    RwV3dTransformArrayFunction vectors;
    RwMatrixMultiplyFunction multiply;
};

// The set the features call for: no SSE, x87; SSE with SSE2 and without 3DNow!, scalar
// store; any other SSE processor, paired store.
RwD3D9KernelSetId rwD3D9KernelSetChoose(const RwD3D9CPUFeatures *features);
// The set, or null when this build has no such kernels (SSE off x86).
const RwD3D9KernelSet *rwD3D9KernelSetGet(RwD3D9KernelSetId id);
// Installs the multiply and the four transforms (x87 in place of a set this build lacks).
RwBool rwD3D9KernelSetInstall(RwD3D9KernelSetId id);

// Portable references, one element at a time, in each order of summation.
void rwD3D9ReferenceTransformPoint(RwD3D9KernelOrder order, RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void rwD3D9ReferenceTransformVector(RwD3D9KernelOrder order, RwV3d *out, const RwV3d *in, const RwMatrix *matrix);
void rwD3D9ReferenceMatrixMultiply(RwMatrix *out, const RwMatrix *a, const RwMatrix *b);
