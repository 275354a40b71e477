/*
 * Transforms points and vectors by a matrix, and multiplies two matrices, in plain scalar
 * arithmetic. Every sum runs left to right over the x, y and z products, with the translation
 * added last for points, which is the grouping the reference uses for rwD3D9KERNELORDERX87. The
 * batch functions call the single-element ones, which read their whole input before writing.
 */
#include "engine/d3d9/kernel.h"

void TransformPointX87(RwV3d *out, const RwV3d *in, const RwMatrix *m)
{
    const RwReal x = in->x, y = in->y, z = in->z;
    const RwReal rx = ((x * m->right.x + y * m->up.x) + z * m->at.x) + m->pos.x;
    const RwReal ry = ((x * m->right.y + y * m->up.y) + z * m->at.y) + m->pos.y;
    const RwReal rz = ((x * m->right.z + y * m->up.z) + z * m->at.z) + m->pos.z;
    out->x = rx;
    out->y = ry;
    out->z = rz;
}

void TransformVectorX87(RwV3d *out, const RwV3d *in, const RwMatrix *m)
{
    const RwReal x = in->x, y = in->y, z = in->z;
    const RwReal rx = (x * m->right.x + y * m->up.x) + z * m->at.x;
    const RwReal ry = (x * m->right.y + y * m->up.y) + z * m->at.y;
    const RwReal rz = (x * m->right.z + y * m->up.z) + z * m->at.z;
    out->x = rx;
    out->y = ry;
    out->z = rz;
}

void TransformPointsX87(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    // The local copy keeps the matrix constant for the whole run, even if the output array
    // overlaps it.
    const RwMatrix m = *matrix;
    for (RwInt32 i = 0; i < count; ++i) {
        TransformPointX87(out + i, in + i, &m);
    }
}

void TransformVectorsX87(RwV3d *out, const RwV3d *in, RwInt32 count, const RwMatrix *matrix)
{
    const RwMatrix m = *matrix;
    for (RwInt32 i = 0; i < count; ++i) {
        TransformVectorX87(out + i, in + i, &m);
    }
}

void MatrixMultiplyX87(RwMatrix *out, const RwMatrix *a, const RwMatrix *b)
{
    const RwV3d *const rows[3] = {&a->right, &a->up, &a->at};
    RwV3d *const results[3] = {&out->right, &out->up, &out->at};
    for (int i = 0; i < 3; ++i) {
        // Copying the row before its result is written lets out be a. b is read afresh for every
        // row, so out must be separate from it.
        const RwV3d v = *rows[i];
        results[i]->x = (v.x * b->right.x + v.y * b->up.x) + v.z * b->at.x;
        results[i]->y = (v.x * b->right.y + v.y * b->up.y) + v.z * b->at.y;
        results[i]->z = (v.x * b->right.z + v.y * b->up.z) + v.z * b->at.z;
    }
    const RwV3d p = a->pos;
    out->pos.x = ((p.x * b->right.x + p.y * b->up.x) + p.z * b->at.x) + b->pos.x;
    out->pos.y = ((p.x * b->right.y + p.y * b->up.y) + p.z * b->at.y) + b->pos.y;
    out->pos.z = ((p.x * b->right.z + p.y * b->up.z) + p.z * b->at.z) + b->pos.z;
}
