// Collision layers: every body, phantom and ray carries one layer (0..22) as its collision
// filter information, and one symmetric 23 x 23 table says which layers meet. The table is
// filled before the program's entry by the static CCollisionFilterInfo objects of each layer;
// the kit's filter (CCollisionFilter) and the collision handler both read it.
#pragma once

#include "host/physics/kit_world.h"

#include <cstdint>

constexpr int kNumCollisionLayers = 23;
// Ends a partner list.
constexpr int kCollisionLayerListEnd = 23;

// The layers the game names.
enum CollisionLayer : uint32_t {
    kLayerNone = 0,
    kLayerCasterDefault = 1,
    kLayerStaticWorld = 2,
    kLayerAnimatedGeometry = 3,
    kLayerBoardGroundRay = 4,
    kLayerBullet = 5,
    kLayerPlayerMissileSphere = 6,
    kLayerWorldRay = 7,
    kLayerStaticOnly = 8,
    kLayerBulletRay = 9,
    kLayerMissile = 10,
    kLayerSmartBomb = 11,
    kLayerEnemy = 12,
    kLayerEnemySecond = 13,
    kLayerTrigger = 14,
    kLayerDestructible = 15,
    kLayerActor = 16,
    kLayerBoard = 17,
    kLayerBlastSphere = 18,
    kLayerBossDamagePoint = 19,
    kLayerBossBoardPoint = 20,
    kLayerBossHull = 21,
    kLayerBossHullFinal = 22,
};

// Marks (layer, partner) pairs in the matrix; the partner list ends with 23. A list without
// its end mark is read up to 23 entries, and numbers outside 0..22 are passed over.
class CCollisionFilterInfo {
public:
    CCollisionFilterInfo(int layer, const int *partners);
    virtual ~CCollisionFilterInfo() = default;
};

// The matrix entry; false for a layer outside 0..22.
bool IsLayerPairEnabled(uint32_t a, uint32_t b);
// The whole table, row-major (tests and tools).
const uint8_t *GetCollisionLayerMatrix();

// The kit's filter: every answer comes from the matrix.
class CCollisionFilter final : public pkCollisionFilter {
public:
    bool IsCollisionEnabled(const pkWorldObject &a, const pkWorldObject &b) const override;
    bool IsShapeKeyCollisionEnabled(const pkWorldObject &other, const pkShapeCollection &collection,
                                    pkShapeKey key) const override;
    bool IsRayShapeKeyEnabled(uint32_t rayFilterInfo, const pkShapeCollection &collection,
                              pkShapeKey key) const override;
    bool IsRayCollidableEnabled(uint32_t rayFilterInfo, bool filtering, const pkWorldObject &object) const override;
};
