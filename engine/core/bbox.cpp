/*
 * Grows an axis-aligned box around points: one point seeds it with zero size, and each further
 * point can only push bounds outwards. A box must be seeded before points are added, since adding
 * compares with the corners already there.
 */
#include "engine/core/bbox.h"

RwBBox *RwBBoxInitialize(RwBBox *boundBox, const RwV3d *vertex)
{
    boundBox->sup = *vertex;
    boundBox->inf = *vertex;
    return boundBox;
}

RwBBox *RwBBoxAddPoint(RwBBox *boundBox, const RwV3d *vertex)
{
    RwV3d &inf = boundBox->inf;
    RwV3d &sup = boundBox->sup;
    if (inf.x > vertex->x)
        inf.x = vertex->x;
    if (inf.y > vertex->y)
        inf.y = vertex->y;
    if (inf.z > vertex->z)
        inf.z = vertex->z;
    if (sup.x < vertex->x)
        sup.x = vertex->x;
    if (sup.y < vertex->y)
        sup.y = vertex->y;
    if (sup.z < vertex->z)
        sup.z = vertex->z;
    return boundBox;
}

RwBBox *RwBBoxCalculate(RwBBox *boundBox, const RwV3d *points, RwInt32 count)
{
    if (count < 1) {
        return nullptr;
    }
    // The first point is the seed, so the loop starts at 1: (1,5,0) then (3,2,0) gives inf (1,2,0)
    // and sup (3,5,0).
    RwBBoxInitialize(boundBox, &points[0]);
    for (RwInt32 i = 1; i < count; ++i) {
        RwBBoxAddPoint(boundBox, &points[i]);
    }
    return boundBox;
}

RwBool RwBBoxContainsPoint(const RwBBox *boundBox, const RwV3d *vertex)
{
    const RwV3d &inf = boundBox->inf;
    const RwV3d &sup = boundBox->sup;
    return inf.x <= vertex->x && vertex->x <= sup.x && inf.y <= vertex->y && vertex->y <= sup.y && inf.z <= vertex->z &&
           vertex->z <= sup.z;
}
