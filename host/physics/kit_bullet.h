// Internal to the physics kit: its objects' Bullet representations and the conversions between
// the kit's types and Bullet's. Only the kit's own sources include this header (nothing else is
// built against Bullet's headers).
#pragma once

#include "host/physics/kit_shapes.h"

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <vector>

// Routes Bullet's aligned allocations through the kit's memory (pkMemory) from the first call
// on; every kit object that makes Bullet objects calls it first.
void pkEnsureBulletAllocator();

inline btVector3 ToBt(const pkVector4 &v) { return btVector3(v.x, v.y, v.z); }
inline pkVector4 FromBt(const btVector3 &v, float w = 0.0f) { return pkVector4(v.x(), v.y(), v.z(), w); }
inline btQuaternion ToBt(const pkQuaternion &q) { return btQuaternion(q.x, q.y, q.z, q.w); }
inline pkQuaternion FromBt(const btQuaternion &q) { return pkQuaternion{q.x(), q.y(), q.z(), q.w()}; }
inline btTransform ToBt(const pkTransform &t) { return btTransform(ToBt(t.rotation), ToBt(t.translation)); }
inline pkTransform FromBt(const btTransform &t) { return pkTransform{FromBt(t.getOrigin()), FromBt(t.getRotation())}; }

// A shape's Bullet form. The shape pointer's user pointer names the kit shape that answers for
// it (the mesh of a tree shape answers filter questions for its triangles).
struct pkShapeData {
    btCollisionShape *shape = nullptr;
    bool ownsShape = true;
    btTriangleIndexVertexArray *meshInterface = nullptr;  // meshes only
    std::vector<btCollisionShape *> extra;                // owned helpers (compound children)
    pkVector4 localMin, localMax;                         // meshes: the vertex box, unscaled by radius
    bool hasLocalBox = false;

    ~pkShapeData();
};

// The Bullet shape of a kit shape, made on first use for meshes.
btCollisionShape *pkGetBulletShape(const pkShape *shape);
