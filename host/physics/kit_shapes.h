// The kit's collision shapes (sphere, capsule, box, transform, convex vertices, triangle mesh
// with subparts, bounding-volume tree over a mesh), the convex-hull utility and the mass
// properties of shapes. Shapes are reference counted; a body or phantom keeps its own reference.
#pragma once

#include "host/physics/kit_base.h"

#include <cstdint>
#include <vector>

using pkShapeKey = uint32_t;
constexpr pkShapeKey PK_INVALID_SHAPE_KEY = 0xFFFFFFFFu;

enum pkShapeType {
    PK_SHAPE_SPHERE,
    PK_SHAPE_CAPSULE,
    PK_SHAPE_BOX,
    PK_SHAPE_TRANSFORM,
    PK_SHAPE_CONVEX_VERTICES,
    PK_SHAPE_MESH,
    PK_SHAPE_BV_TREE,
};

struct pkShapeData;

class pkShape : public pkReferencedObject {
public:
    pkShapeType GetType() const { return m_type; }
    // The shape's box under the transform, grown by the tolerance on every side.
    void GetAabb(const pkTransform &transform, float tolerance, pkAabb &out) const;

    // The kit's own representation (kit sources only).
    pkShapeData *GetData() const { return m_data; }

protected:
    explicit pkShape(pkShapeType type) : m_type(type) {}
    ~pkShape() override;

    pkShapeData *m_data = nullptr;

private:
    pkShapeType m_type;
};

// Convex shapes carry a radius: a shell of that thickness around the core shape.
class pkConvexShape : public pkShape {
public:
    float GetRadius() const { return m_radius; }

protected:
    pkConvexShape(pkShapeType type, float radius) : pkShape(type), m_radius(radius) {}
    float m_radius;
};

class pkSphereShape final : public pkConvexShape {
public:
    explicit pkSphereShape(float radius);
};

// The convex hull of two spheres of the radius around the two points.
class pkCapsuleShape final : public pkConvexShape {
public:
    pkCapsuleShape(const pkVector4 &a, const pkVector4 &b, float radius);
    const pkVector4 &GetVertex(int i) const { return m_vertices[i & 1]; }

private:
    pkVector4 m_vertices[2];
};

// A box of the half extents, grown by the radius.
class pkBoxShape final : public pkConvexShape {
public:
    explicit pkBoxShape(const pkVector4 &halfExtents, float radius = 0.05f);
    const pkVector4 &GetHalfExtents() const { return m_halfExtents; }

private:
    pkVector4 m_halfExtents;
};

// A child shape moved by a transform.
class pkTransformShape final : public pkShape {
public:
    // Takes a reference to the child.
    pkTransformShape(const pkShape *child, const pkTransform &transform);
    ~pkTransformShape() override;
    const pkShape *GetChildShape() const { return m_child; }
    const pkTransform &GetTransform() const { return m_transform; }

private:
    const pkShape *m_child;
    pkTransform m_transform;
};

// A convex polytope given by its vertices and its face planes (n, w) with n.p + w = 0 on the
// face and n pointing out.
class pkConvexVerticesShape final : public pkConvexShape {
public:
    // vertices: `count` points of three floats, `strideBytes` apart (at least 12).
    pkConvexVerticesShape(const float *vertices, int count, int strideBytes, const std::vector<pkVector4> &planes,
                          float radius = 0.05f);
    const std::vector<pkVector4> &GetVertices() const { return m_vertices; }
    const std::vector<pkVector4> &GetPlaneEquations() const { return m_planes; }

private:
    std::vector<pkVector4> m_vertices;
    std::vector<pkVector4> m_planes;
};

// Shapes made of many child shapes (triangles) that each answer their own filter information.
class pkShapeCollection : public pkShape {
public:
    virtual uint32_t GetCollisionFilterInfo(pkShapeKey key) const;

protected:
    using pkShape::pkShape;
};

// One subpart of a mesh: indexed triangles over a vertex array; neither array is copied, both
// must outlive the shape.
struct pkMeshSubpart {
    enum IndexType { INDEX_16, INDEX_32 };

    const float *vertexBase = nullptr;
    int vertexStriding = 12;  // bytes
    int numVertices = 0;
    const void *indexBase = nullptr;
    IndexType stridingType = INDEX_16;
    int indexStriding = 6;  // bytes per triangle
    int numTriangles = 0;
};

class pkMeshShape : public pkShapeCollection {
public:
    // Shape keys hold the subpart index in their top `subpartBits` bits, the triangle below.
    explicit pkMeshShape(float radius = 0.05f, int subpartBits = 12);
    ~pkMeshShape() override;

    void SetRadius(float radius) { m_radius = radius; }
    float GetRadius() const { return m_radius; }
    void SetScaling(const pkVector4 &scaling) { m_scaling = scaling; }
    const pkVector4 &GetScaling() const { return m_scaling; }
    // False (nothing added) for a subpart the kit cannot use: negative counts, a stride too
    // small for its element, an index beyond the vertices, or more subparts or triangles than
    // the shape keys can number.
    bool AddSubpart(const pkMeshSubpart &part);
    int GetNumSubparts() const { return int(m_subparts.size()); }
    const pkMeshSubpart &GetSubpart(int i) const { return m_subparts[size_t(i)]; }
    int GetSubpartBits() const { return m_subpartBits; }
    pkShapeKey MakeKey(int subpart, int triangle) const;
    // The triangle's three corners, scaled.
    void GetTriangle(pkShapeKey key, pkVector4 corners[3]) const;
    // The subpart behind a part number of the collision code (which skips empty subparts).
    int GetKitSubpart(int bulletPart) const;

private:
    std::vector<pkMeshSubpart> m_subparts;
    std::vector<int> m_bulletParts;
    pkVector4 m_scaling{1, 1, 1};
    float m_radius;
    int m_subpartBits;
};

// The tree code a mesh's bounding-volume tree was stored with. This kit builds its own tree and
// keeps the code only for inspection.
struct pkBvTreeCode : public pkReferencedObject {
    pkVector4 offsetAndScale;
    std::vector<uint8_t> bytes;
};

// A bounding-volume tree over a mesh; collides, casts and queries as the mesh.
class pkBvTreeShape final : public pkShape {
public:
    // Takes references to the mesh and the code (which may be null).
    pkBvTreeShape(pkMeshShape *mesh, pkBvTreeCode *code);
    ~pkBvTreeShape() override;

    const pkMeshShape *GetShapeCollection() const { return m_mesh; }
    // The keys of the triangles whose box meets the box; every key once, in no set order.
    void QueryAabb(const pkAabb &box, std::vector<pkShapeKey> &keys) const;
    // The keys of the triangles the sphere (x, y, z, radius) touches.
    void QuerySphere(const pkVector4 &sphere, std::vector<pkShapeKey> &keys) const;

private:
    pkMeshShape *m_mesh;
    pkBvTreeCode *m_code;
};

// Hull output: vertices and triangles (counter-clockwise seen from outside).
struct pkGeometry {
    struct Triangle {
        int a, b, c;
    };
    std::vector<pkVector4> vertices;
    std::vector<Triangle> triangles;
};

namespace pkGeometryUtility {
// The convex hull of `count` points `strideBytes` apart (three floats each, at least 12 bytes
// apart), with the hull's face planes. False for no point, bad arguments or non-finite input.
bool CreateConvexGeometry(const float *vertices, int count, int strideBytes, pkGeometry &geometry,
                          std::vector<pkVector4> &planeEquations);
}  // namespace pkGeometryUtility

struct pkMassProperties {
    float volume = 0.0f;
    float mass = 0.0f;
    pkVector4 centerOfMass;
    pkRotation inertiaTensor;  // about the centre of mass, in the shape's frame
};

namespace pkInertiaTensorComputer {
void ComputeSphereVolumeMassProperties(float radius, float mass, pkMassProperties &out);
void ComputeCapsuleVolumeMassProperties(const pkVector4 &a, const pkVector4 &b, float radius, float mass,
                                        pkMassProperties &out);
void ComputeBoxVolumeMassProperties(const pkVector4 &halfExtents, float mass, pkMassProperties &out);
// Any convex shape (sphere, capsule, box, convex vertices, transform of those); false for
// others or a shape without volume (then a solid sphere of the shape's bounding radius stands in).
bool ComputeShapeVolumeMassProperties(const pkShape *shape, float mass, pkMassProperties &out);
}  // namespace pkInertiaTensorComputer
