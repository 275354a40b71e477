#include "physics/collision_filter.h"

namespace {

// Zero-initialised before any constructor runs, so the marking order does not matter.
uint8_t g_matrix[kNumCollisionLayers][kNumCollisionLayers];

bool InRange(uint32_t layer) { return layer < uint32_t(kNumCollisionLayers); }

}  // namespace

CCollisionFilterInfo::CCollisionFilterInfo(int layer, const int *partners)
{
    if (!partners || layer < 0 || layer >= kNumCollisionLayers)
        return;
    for (int i = 0; i < kNumCollisionLayers && partners[i] != kCollisionLayerListEnd; ++i) {
        const int x = partners[i];
        if (x < 0 || x >= kNumCollisionLayers)
            continue;
        g_matrix[layer][x] = 1;
        g_matrix[x][layer] = 1;
    }
}

bool IsLayerPairEnabled(uint32_t a, uint32_t b) { return InRange(a) && InRange(b) && g_matrix[a][b] != 0; }

const uint8_t *GetCollisionLayerMatrix() { return &g_matrix[0][0]; }

bool CCollisionFilter::IsCollisionEnabled(const pkWorldObject &a, const pkWorldObject &b) const
{
    return IsLayerPairEnabled(a.GetCollisionFilterInfo(), b.GetCollisionFilterInfo());
}

bool CCollisionFilter::IsShapeKeyCollisionEnabled(const pkWorldObject &other, const pkShapeCollection &collection,
                                                  pkShapeKey key) const
{
    // The other side's root is the object itself: the kit's collidables have no parents.
    return IsLayerPairEnabled(other.GetCollisionFilterInfo(), collection.GetCollisionFilterInfo(key));
}

bool CCollisionFilter::IsRayShapeKeyEnabled(uint32_t rayFilterInfo, const pkShapeCollection &collection,
                                            pkShapeKey key) const
{
    return IsLayerPairEnabled(collection.GetCollisionFilterInfo(key), rayFilterInfo);
}

bool CCollisionFilter::IsRayCollidableEnabled(uint32_t rayFilterInfo, bool filtering, const pkWorldObject &object) const
{
    return !filtering || IsLayerPairEnabled(rayFilterInfo, object.GetCollisionFilterInfo());
}

// The layers' own declarations. They live in this file, which every user of the matrix links,
// so that none of them is left out of a program.
namespace {

#define COLLISION_LAYER(layer, ...)                                                                                    \
    const int g_partners##layer[] = {__VA_ARGS__, kCollisionLayerListEnd};                                             \
    const CCollisionFilterInfo g_filterInfo##layer(layer, g_partners##layer)

COLLISION_LAYER(2, 4, 10, 5, 7, 9, 12, 17);
COLLISION_LAYER(4, 2, 3, 17, 12);
COLLISION_LAYER(7, 2, 9, 3);
COLLISION_LAYER(8, 2);
COLLISION_LAYER(9, 2, 3, 17);
COLLISION_LAYER(10, 2, 3, 12, 13);
COLLISION_LAYER(11, 10, 5, 12, 13, 2, 3);
COLLISION_LAYER(12, 2, 3, 12, 16, 14, 5, 6, 18, 10, 17);
COLLISION_LAYER(13, 13, 2, 3, 12, 16, 14, 5, 10, 17);
COLLISION_LAYER(14, 17);
COLLISION_LAYER(15, 17, 4, 5);
COLLISION_LAYER(16, 2, 3, 12, 16, 14, 18, 17);
COLLISION_LAYER(17, 20, 2, 3, 16, 14, 12, 9);
COLLISION_LAYER(18, 12);
COLLISION_LAYER(19, 10, 6);
COLLISION_LAYER(20, 17);
COLLISION_LAYER(21, 17, 10, 5);
COLLISION_LAYER(22, 17, 10, 6, 18, 5, 11);

#undef COLLISION_LAYER

}  // namespace
