/*
 * Builds the Bullet forms of the kit's shapes, answers bounds and triangle queries on them, and
 * computes volumes, centres of mass and inertia tensors. Constructors make the pkShapeData and
 * Bullet shape at once, except for a mesh: it collects subparts first and gets its tree from the
 * first pkGetBulletShape call, after which AddSubpart refuses more. A tree shape borrows that
 * tree, holds a reference to the mesh, and turns Bullet's part and triangle numbers back into kit
 * keys. Mass properties come from closed formulas or, for vertex clouds, from a hull cut into
 * tetrahedra, with a bounding sphere as the fallback.
 */
#include "host/physics/kit_shapes.h"

#include "host/physics/kit_bullet.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Matches the signature Bullet expects, which passes the alignment as an int. It is installed
// together with BulletAlignedFree because a block must go back through the allocator that made it.
void *BulletAlignedAlloc(size_t size, int alignment) { return pkMemory::KitAlignedAllocate(size, size_t(alignment)); }
void BulletAlignedFree(void *memory) { pkMemory::KitAlignedFree(memory); }

// Works on x, y and z; the result's w is 0 whatever the inputs carry.
pkVector4 Min3(const pkVector4 &a, const pkVector4 &b)
{
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
}
pkVector4 Max3(const pkVector4 &a, const pkVector4 &b)
{
    return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
}

// False for NaN as well as infinity. A NaN compares false with everything, so once inside a hull
// or a bounding box it would spoil the min and max results without any error.
bool Finite3(const float *p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

}  // namespace

void pkEnsureBulletAllocator()
{
    static std::once_flag once;
    // call_once lets several threads construct shapes at the same time and still installs the pair
    // once. It has to happen before the first Bullet allocation: a block taken from the default
    // heap and freed after the switch would reach the wrong free function.
    std::call_once(once, [] { btAlignedAllocSetCustomAligned(BulletAlignedAlloc, BulletAlignedFree); });
}

// The shape goes first because a compound or a mesh tree points at the helpers and the mesh
// interface deleted after it. With ownsShape false the shape is borrowed from another kit shape
// and is left alone.
pkShapeData::~pkShapeData()
{
    if (ownsShape)
        delete shape;
    for (btCollisionShape *helper : extra)
        delete helper;
    delete meshInterface;
}

// Runs after the derived destructors. A class that has to free its data earlier sets m_data to
// null, which turns this delete into a no-op.
pkShape::~pkShape() { delete m_data; }

// Returns a borrowed pointer that stays owned by the kit shape's data. The result is null for a
// null shape and for a mesh that has no triangles yet; that null is not remembered, so a later
// call tries again.
btCollisionShape *pkGetBulletShape(const pkShape *shape)
{
    if (!shape)
        return nullptr;
    if (shape->GetType() == PK_SHAPE_MESH && !shape->GetData()->shape) {
        // A mesh used on its own collides through a tree of its own.
        const auto *const mesh = static_cast<const pkMeshShape *>(shape);
        pkShapeData *const data = shape->GetData();
        if (data->meshInterface && data->meshInterface->getNumSubParts() > 0) {
            // The scaling has to be set before the tree is built, since the tree's bounds are
            // computed from the scaled vertices.
            data->meshInterface->setScaling(ToBt(mesh->GetScaling()));
            // The two flags ask for quantised bounds and for building the tree now. The tree keeps
            // reading vertices and indices through meshInterface, so the buffers given to
            // AddSubpart must outlive it.
            auto *const tree = new btBvhTriangleMeshShape(data->meshInterface, true, true);
            tree->setMargin(mesh->GetRadius());
            tree->setUserPointer(const_cast<pkShape *>(shape));
            // Storing the tree also closes the mesh: AddSubpart checks this pointer and refuses
            // further parts.
            data->shape = tree;
        }
    }
    return shape->GetData()->shape;
}

// Gives a world box grown by tolerance on each side. Meshes and tree shapes use the stored vertex
// box, so this path needs no Bullet tree and does not build one; the other shapes ask Bullet,
// whose box already includes the margin.
void pkShape::GetAabb(const pkTransform &transform, float tolerance, pkAabb &out) const
{
    if (m_data->hasLocalBox) {
        // Meshes: the corners of the vertex box under the transform.
        pkVector4 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
        // The low three bits of i choose max or min for x, y and z: i = 5 (binary 101) is max x,
        // min y, max z. All eight corners are needed because a rotation can make any of them the
        // extreme one. A box from -1 to 1 turned 45 degrees about z reaches about 1.414 in x and
        // y.
        for (int i = 0; i < 8; ++i) {
            const pkVector4 corner(i & 1 ? m_data->localMax.x : m_data->localMin.x,
                                   i & 2 ? m_data->localMax.y : m_data->localMin.y,
                                   i & 4 ? m_data->localMax.z : m_data->localMin.z);
            const pkVector4 p = transform.TransformPoint(corner);
            lo = Min3(lo, p);
            hi = Max3(hi, p);
        }
        out.min = lo - pkVector4(tolerance, tolerance, tolerance);
        out.max = hi + pkVector4(tolerance, tolerance, tolerance);
        return;
    }
    btCollisionShape *const shape = pkGetBulletShape(this);
    if (!shape) {
        // Without a Bullet shape the box shrinks to the single point of the translation, and the
        // tolerance is not added.
        out.min = transform.translation;
        out.max = transform.translation;
        return;
    }
    btVector3 lo, hi;
    shape->getAabb(ToBt(transform), lo, hi);
    out.min = FromBt(lo) - pkVector4(tolerance, tolerance, tolerance);
    out.max = FromBt(hi) + pkVector4(tolerance, tolerance, tolerance);
}

pkSphereShape::pkSphereShape(float radius) : pkConvexShape(PK_SHAPE_SPHERE, radius)
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    m_data->shape = new btSphereShape(radius);
    // Contacts report Bullet shapes; the user pointer is the way back from one to its kit shape.
    m_data->shape->setUserPointer(this);
}

pkCapsuleShape::pkCapsuleShape(const pkVector4 &a, const pkVector4 &b, float radius)
    : pkConvexShape(PK_SHAPE_CAPSULE, radius), m_vertices{a, b}
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    const btVector3 positions[2] = {ToBt(a), ToBt(b)};
    const btScalar radii[2] = {radius, radius};
    // Bullet's multi-sphere is the convex hull of its spheres, so two equal spheres make a capsule
    // between any two points. Bullet's own capsule is centred on a coordinate axis and would need
    // an extra transform. The arrays are copied, so locals will do.
    m_data->shape = new btMultiSphereShape(positions, radii, 2);
    m_data->shape->setUserPointer(this);
}

pkBoxShape::pkBoxShape(const pkVector4 &halfExtents, float radius)
    : pkConvexShape(PK_SHAPE_BOX, radius), m_halfExtents(halfExtents)
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    // Bullet's box holds its margin inside its extents: the outer box is the half extents
    // grown by the radius, as the kit's box is.
    const float margin = std::max(radius, 0.001f);
    auto *const box = new btBoxShape(btVector3(halfExtents.x + radius, halfExtents.y + radius, halfExtents.z + radius));
    // Changing a btBoxShape's margin keeps its outer size and adjusts the inner box to fit. With
    // half extents of 1 and a radius of 0.05 the outer box stays at 1.05, made of an inner 1.0
    // plus the margin. The floor of 0.001 keeps the margin above zero for a zero radius.
    box->setMargin(margin);
    m_data->shape = box;
    m_data->shape->setUserPointer(this);
}

// Places one child under a fixed transform by means of a one-entry compound. The compound stores
// only a pointer to the child's Bullet shape, so the reference taken on the child is what keeps
// that pointer valid.
pkTransformShape::pkTransformShape(const pkShape *child, const pkTransform &transform)
    : pkShape(PK_SHAPE_TRANSFORM), m_child(child), m_transform(transform)
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    if (m_child)
        m_child->AddReference();
    auto *const compound = new btCompoundShape(false, 1);
    // For a mesh child this call builds its tree, so the mesh accepts no more subparts afterwards.
    // A null child, or a mesh without triangles, leaves the compound empty.
    if (btCollisionShape *const childShape = pkGetBulletShape(child))
        compound->addChildShape(ToBt(transform), childShape);
    m_data->shape = compound;
    m_data->shape->setUserPointer(this);
}

pkTransformShape::~pkTransformShape()
{
    // The compound goes before the child whose shape it points at.
    delete m_data;
    // The base destructor deletes m_data as well, so it must find null here.
    m_data = nullptr;
    if (m_child)
        m_child->RemoveReference();
}

// Copies the points, so the caller's buffer is free after the call. The stride is in bytes and
// must cover three floats; points with a NaN or infinite coordinate are dropped, which means
// m_vertices can hold fewer than count entries.
pkConvexVerticesShape::pkConvexVerticesShape(const float *vertices, int count, int strideBytes,
                                             const std::vector<pkVector4> &planes, float radius)
    : pkConvexShape(PK_SHAPE_CONVEX_VERTICES, radius), m_planes(planes)
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    auto *const hull = new btConvexHullShape();
    if (vertices && count > 0 && strideBytes >= 12) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(vertices);
        for (int i = 0; i < count; ++i) {
            float p[3];
            // memcpy reads the floats correctly even when the stride puts them at an unaligned
            // address.
            std::memcpy(p, bytes + size_t(i) * size_t(strideBytes), sizeof p);
            if (!Finite3(p))
                continue;
            m_vertices.emplace_back(p[0], p[1], p[2]);
            // The false flag puts off the bounding box update, which would otherwise run over the
            // points for each one added. recalcLocalAabb below does it once for all of them and
            // must follow the last addPoint.
            hull->addPoint(btVector3(p[0], p[1], p[2]), false);
        }
    }
    // With no usable point the hull becomes the single point at the origin, so that Bullet has a
    // support point and m_vertices is not empty. The mass code relies on the latter when it takes
    // the address of the first element.
    if (m_vertices.empty()) {
        m_vertices.emplace_back(0.0f, 0.0f, 0.0f);
        hull->addPoint(btVector3(0, 0, 0), false);
    }
    hull->recalcLocalAabb();
    hull->setMargin(std::max(radius, 0.001f));
    m_data->shape = hull;
    m_data->shape->setUserPointer(this);
}

uint32_t pkShapeCollection::GetCollisionFilterInfo(pkShapeKey) const { return 0; }

pkMeshShape::pkMeshShape(float radius, int subpartBits)
    : pkShapeCollection(PK_SHAPE_MESH), m_radius(radius), m_subpartBits(std::clamp(subpartBits, 1, 31))
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    m_data->meshInterface = new btTriangleIndexVertexArray();
    m_data->localMin = pkVector4(0, 0, 0);
    m_data->localMax = pkVector4(0, 0, 0);
    m_data->hasLocalBox = true;
}

pkMeshShape::~pkMeshShape() = default;

// The subpart sits in the top m_subpartBits bits and the triangle in the rest. With 8 bits,
// subpart 2 and triangle 5 give 2 << 24 | 5 = 0x02000005. Nothing is masked here: AddSubpart's
// limits are what keep the two fields from overlapping.
pkShapeKey pkMeshShape::MakeKey(int subpart, int triangle) const
{
    return (pkShapeKey(subpart) << (32 - m_subpartBits)) | pkShapeKey(triangle);
}

// Checks the whole part before changing anything, so a false return leaves the mesh as it was.
// Only the descriptor is stored: the vertex and index buffers stay with the caller and must remain
// in place, unchanged, while the mesh is in use, since the checks here are not repeated later.
bool pkMeshShape::AddSubpart(const pkMeshSubpart &part)
{
    const int indexSize = part.stridingType == pkMeshSubpart::INDEX_16 ? 2 : 4;
    if (m_data->shape)
        return false;  // the tree over the mesh is built: the mesh is fixed
    // A stride may be larger than the data it steps over, but not smaller: 12 bytes for a vertex,
    // 6 for a triangle of 16-bit indices, 12 for one of 32-bit indices. Null buffers pass only
    // when their count is zero.
    if (part.numVertices < 0 || part.numTriangles < 0 || part.vertexStriding < 12 ||
        part.indexStriding < 3 * indexSize || (part.numVertices > 0 && !part.vertexBase) ||
        (part.numTriangles > 0 && !part.indexBase))
        return false;
    // Both limits follow from the key layout. With 8 subpart bits there is room for 256 subparts
    // of up to 2^24 triangles each. The comparison uses 64 bits so that the shifted value fits for
    // the smallest subpart field too.
    if (m_subparts.size() >= (size_t(1) << m_subpartBits) ||
        uint64_t(part.numTriangles) > (uint64_t(1) << (32 - m_subpartBits)))
        return false;
    // Every index must name a vertex: the collision code reads vertices by index unchecked.
    const auto *const indexBytes = static_cast<const uint8_t *>(part.indexBase);
    for (int t = 0; t < part.numTriangles; ++t) {
        for (int k = 0; k < 3; ++k) {
            const uint8_t *const at = indexBytes + size_t(t) * size_t(part.indexStriding) + size_t(k * indexSize);
            uint32_t index;
            if (indexSize == 2) {
                uint16_t i16;
                std::memcpy(&i16, at, 2);
                index = i16;
            } else {
                std::memcpy(&index, at, 4);
            }
            if (index >= uint32_t(part.numVertices))
                return false;
        }
    }
    const auto *const vertexBytes = reinterpret_cast<const uint8_t *>(part.vertexBase);
    for (int v = 0; v < part.numVertices; ++v) {
        float p[3];
        std::memcpy(p, vertexBytes + size_t(v) * size_t(part.vertexStriding), sizeof p);
        // One bad vertex rejects the whole part. Skipping it, as the convex shape does, would
        // shift the numbering that the indices depend on.
        if (!Finite3(p))
            return false;
    }
    for (int v = 0; v < part.numVertices; ++v) {
        float p[3];
        std::memcpy(p, vertexBytes + size_t(v) * size_t(part.vertexStriding), sizeof p);
        // The stored box is in scaled coordinates, taken with the scaling in force at this call,
        // while the vertex buffer itself stays unscaled.
        const pkVector4 point(p[0] * m_scaling.x, p[1] * m_scaling.y, p[2] * m_scaling.z);
        const bool first = m_subparts.empty() && v == 0;
        m_data->localMin = first ? point : Min3(m_data->localMin, point);
        m_data->localMax = first ? point : Max3(m_data->localMax, point);
    }
    // Parts without triangles are stored too, so a subpart's number equals the order of its
    // AddSubpart call, counting only the successful ones.
    m_subparts.push_back(part);
    if (part.numTriangles > 0 && part.numVertices > 0) {
        btIndexedMesh mesh;
        mesh.m_numTriangles = part.numTriangles;
        mesh.m_triangleIndexBase = static_cast<const unsigned char *>(part.indexBase);
        mesh.m_triangleIndexStride = part.indexStriding;
        mesh.m_numVertices = part.numVertices;
        mesh.m_vertexBase = reinterpret_cast<const unsigned char *>(part.vertexBase);
        mesh.m_vertexStride = part.vertexStriding;
        mesh.m_indexType = indexSize == 2 ? PHY_SHORT : PHY_INTEGER;
        mesh.m_vertexType = PHY_FLOAT;
        m_data->meshInterface->addIndexedMesh(mesh, mesh.m_indexType);
        // Bullet numbers only the parts it holds: remember which kit subpart each one is.
        m_bulletParts.push_back(int(m_subparts.size() - 1));
    }
    return true;
}

// Splits the key in the reverse of MakeKey and returns the corners in scaled mesh space. A key
// that names no subpart or no triangle gives three zero corners, since they are cleared before the
// range checks.
void pkMeshShape::GetTriangle(pkShapeKey key, pkVector4 corners[3]) const
{
    const int subpart = int(key >> (32 - m_subpartBits));
    const int triangle = int(key & ((pkShapeKey(1) << (32 - m_subpartBits)) - 1));
    for (int k = 0; k < 3; ++k)
        corners[k] = pkVector4();
    if (subpart < 0 || size_t(subpart) >= m_subparts.size())
        return;
    const pkMeshSubpart &part = m_subparts[size_t(subpart)];
    if (triangle >= part.numTriangles)
        return;
    const int indexSize = part.stridingType == pkMeshSubpart::INDEX_16 ? 2 : 4;
    const auto *const indexBytes =
        static_cast<const uint8_t *>(part.indexBase) + size_t(triangle) * size_t(part.indexStriding);
    for (int k = 0; k < 3; ++k) {
        uint32_t index = 0;
        if (indexSize == 2) {
            uint16_t i16;
            std::memcpy(&i16, indexBytes + 2 * k, 2);
            index = i16;
        } else {
            std::memcpy(&index, indexBytes + 4 * k, 4);
        }
        float p[3];
        // The index is used without a check because AddSubpart has already compared each one with
        // numVertices.
        std::memcpy(p, reinterpret_cast<const uint8_t *>(part.vertexBase) + size_t(index) * size_t(part.vertexStriding),
                    sizeof p);
        corners[k] = pkVector4(p[0] * m_scaling.x, p[1] * m_scaling.y, p[2] * m_scaling.z);
    }
}

// Translates the part number Bullet reports into the number MakeKey expects; a part number outside
// the table gives 0.
int pkMeshShape::GetKitSubpart(int bulletPart) const
{
    return bulletPart >= 0 && size_t(bulletPart) < m_bulletParts.size() ? m_bulletParts[size_t(bulletPart)] : 0;
}

// Fetching the mesh's Bullet shape builds its tree, so subparts have to be added before this
// constructor runs. The vertex box is copied at this moment too. Both the mesh and the code object
// are referenced for the life of this shape, and either may be null.
pkBvTreeShape::pkBvTreeShape(pkMeshShape *mesh, pkBvTreeCode *code)
    : pkShape(PK_SHAPE_BV_TREE), m_mesh(mesh), m_code(code)
{
    pkEnsureBulletAllocator();
    m_data = new pkShapeData;
    m_data->ownsShape = false;  // the mesh owns the tree Bullet collides with
    if (m_mesh) {
        m_mesh->AddReference();
        m_data->meshInterface = nullptr;
        m_mesh->GetData()->meshInterface->setScaling(ToBt(m_mesh->GetScaling()));
        m_data->shape = pkGetBulletShape(m_mesh);
        m_data->localMin = m_mesh->GetData()->localMin;
        m_data->localMax = m_mesh->GetData()->localMax;
    }
    m_data->hasLocalBox = true;
    if (!m_data->shape) {
        // A mesh without triangles collides with nothing.
        m_data->shape = new btEmptyShape();
        m_data->ownsShape = true;
    }
    if (m_code)
        m_code->AddReference();
}

// Deleting the data leaves a borrowed tree alone; the tree goes with the mesh, whose reference is
// released last.
pkBvTreeShape::~pkBvTreeShape()
{
    delete m_data;
    m_data = nullptr;
    if (m_code)
        m_code->RemoveReference();
    if (m_mesh)
        m_mesh->RemoveReference();
}

namespace {

// Receives the triangles Bullet's tree walk finds and appends their kit keys to the caller's list.
// With a sphere it first tests the exact triangle; with a null sphere it takes what the walk
// reports. It holds references only, so it must not outlive the query call.
class KeyCollector : public btTriangleCallback {
public:
    KeyCollector(const pkMeshShape &mesh, std::vector<pkShapeKey> &keys, const pkVector4 *sphere)
        : m_mesh(mesh), m_keys(keys), m_sphere(sphere)
    {}

    void processTriangle(btVector3 *triangle, int partId, int triangleIndex) override
    {
        if (m_sphere && !SphereTouchesTriangle(triangle))
            return;
        m_keys.push_back(m_mesh.MakeKey(m_mesh.GetKitSubpart(partId), triangleIndex));
    }

private:
    // The closest point of the triangle to the centre, by regions (Ericson's method).
    bool SphereTouchesTriangle(const btVector3 *t) const
    {
        const btVector3 p(m_sphere->x, m_sphere->y, m_sphere->z);
        const btVector3 &a = t[0], &b = t[1], &c = t[2];
        const btVector3 ab = b - a, ac = c - a, ap = p - a;
        btVector3 closest;
        const float d1 = ab.dot(ap), d2 = ac.dot(ap);
        const btVector3 bp = p - b;
        const float d3 = ab.dot(bp), d4 = ac.dot(bp);
        const btVector3 cp = p - c;
        const float d5 = ab.dot(cp), d6 = ac.dot(cp);
        const float vc = d1 * d4 - d3 * d2, vb = d5 * d2 - d1 * d6, va = d3 * d6 - d5 * d4;
        if (d1 <= 0 && d2 <= 0)
            closest = a;
        else if (d3 >= 0 && d4 <= d3)
            closest = b;
        else if (vc <= 0 && d1 >= 0 && d3 <= 0)
            closest = a + ab * (d1 / (d1 - d3));
        else if (d6 >= 0 && d5 <= d6)
            closest = c;
        else if (vb <= 0 && d2 >= 0 && d6 <= 0)
            closest = a + ac * (d2 / (d2 - d6));
        else if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
            closest = b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
        else {
            // In the face region va, vb and vc are proportional to the barycentric weights of a, b
            // and c; dividing by their sum makes the weights add up to 1.
            const float denom = 1.0f / (va + vb + vc);
            closest = a + ab * (vb * denom) + ac * (vc * denom);
        }
        // The mesh radius thickens the triangles, so it is added to the sphere's radius, which is
        // kept in w. Comparing squares avoids a square root, and exact contact counts as touching.
        const float r = m_sphere->w + m_mesh.GetRadius();
        return (closest - p).length2() <= r * r;
    }

    const pkMeshShape &m_mesh;
    std::vector<pkShapeKey> &m_keys;
    const pkVector4 *m_sphere;
};

}  // namespace

// Appends to keys without clearing it. The tree compares bounding boxes, so a key can name a
// triangle whose box meets the query box while the triangle itself does not.
void pkBvTreeShape::QueryAabb(const pkAabb &box, std::vector<pkShapeKey> &keys) const
{
    if (!m_mesh || !m_mesh->GetData()->shape)
        return;
    KeyCollector collector(*m_mesh, keys, nullptr);
    static_cast<btConcaveShape *>(m_data->shape)->processAllTriangles(&collector, ToBt(box.min), ToBt(box.max));
}

void pkBvTreeShape::QuerySphere(const pkVector4 &sphere, std::vector<pkShapeKey> &keys) const
{
    // Written as a negated comparison so that a NaN radius is refused along with a negative one.
    if (!m_mesh || !m_mesh->GetData()->shape || !(sphere.w >= 0.0f))
        return;
    const float r = sphere.w + m_mesh->GetRadius();
    const btVector3 c(sphere.x, sphere.y, sphere.z);
    KeyCollector collector(*m_mesh, keys, &sphere);
    // The tree walk uses the cube around the sphere, grown by the mesh radius, as a coarse filter.
    // The collector then tests each candidate with the same combined radius, so no triangle it
    // would accept lies outside the cube.
    static_cast<btConcaveShape *>(m_data->shape)
        ->processAllTriangles(&collector, c - btVector3(r, r, r), c + btVector3(r, r, r));
}

// Computes the convex hull of a point cloud as vertices, a triangle list and one plane per usable
// face. The outputs are cleared first, so a false return leaves all three empty. Unlike the convex
// vertices shape, a single point that is not finite fails the whole call.
bool pkGeometryUtility::CreateConvexGeometry(const float *vertices, int count, int strideBytes, pkGeometry &geometry,
                                             std::vector<pkVector4> &planeEquations)
{
    geometry.vertices.clear();
    geometry.triangles.clear();
    planeEquations.clear();
    if (!vertices || count <= 0 || strideBytes < 12)
        return false;
    const auto *const bytes = reinterpret_cast<const uint8_t *>(vertices);
    std::vector<float> points;
    points.reserve(size_t(count) * 3);
    for (int i = 0; i < count; ++i) {
        float p[3];
        std::memcpy(p, bytes + size_t(i) * size_t(strideBytes), sizeof p);
        if (!Finite3(p))
            return false;
        points.insert(points.end(), p, p + 3);
    }
    pkEnsureBulletAllocator();
    btConvexHullComputer hull;
    // The points were packed to three floats, hence the stride of 12. The two zeros ask for no
    // shrinking, so the hull is that of the points themselves.
    hull.compute(points.data(), 12, count, 0.0f, 0.0f);
    for (int i = 0; i < hull.vertices.size(); ++i)
        geometry.vertices.push_back(FromBt(hull.vertices[i]));
    if (geometry.vertices.empty())
        return false;
    // The hull computer stores one starting edge per face; following the next-edge links walks
    // round the face and collects its vertex ring. The size limit ends the walk even if it does
    // not come back to the first edge.
    for (int f = 0; f < hull.faces.size(); ++f) {
        const btConvexHullComputer::Edge *const first = &hull.edges[hull.faces[f]];
        std::vector<int> ring;
        const btConvexHullComputer::Edge *edge = first;
        do {
            ring.push_back(edge->getSourceVertex());
            edge = edge->getNextEdgeOfFace();
        } while (edge != first && ring.size() <= size_t(hull.vertices.size()));
        if (ring.size() < 3)
            continue;
        // Cuts the ring into a fan around its first vertex: five vertices give (0,1,2), (0,2,3)
        // and (0,3,4). This works because the faces of a hull are convex.
        for (size_t k = 1; k + 1 < ring.size(); ++k)
            geometry.triangles.push_back({ring[0], ring[k], ring[k + 1]});
        // The face's plane from Newell's normal of its ring.
        btVector3 normal(0, 0, 0), centre(0, 0, 0);
        for (size_t k = 0; k < ring.size(); ++k) {
            const btVector3 &p = hull.vertices[ring[k]];
            const btVector3 &q = hull.vertices[ring[(k + 1) % ring.size()]];
            // Summing over all edges makes the normal usable even if the first corners are nearly
            // in line. The ring (0,0,1), (1,0,1), (1,1,1), (0,1,1) sums to (0,0,2), which
            // normalises to (0,0,1); with the centre at z = 1 the plane is (0,0,1,-1). A ring
            // walked the other way round gives the opposite sign.
            normal += btVector3((p.y() - q.y()) * (p.z() + q.z()), (p.z() - q.z()) * (p.x() + q.x()),
                                (p.x() - q.x()) * (p.y() + q.y()));
            centre += p;
        }
        centre /= btScalar(ring.size());
        // A face without area has no direction to normalise. Its triangles are already in the
        // list, so there can be fewer planes than faces.
        if (normal.length2() <= 0)
            continue;
        normal.normalize();
        planeEquations.emplace_back(normal.x(), normal.y(), normal.z(), -normal.dot(centre));
    }
    return true;
}

namespace {

void SetDiagonal(pkRotation &m, float xx, float yy, float zz)
{
    m.column[0] = pkVector4(xx, 0, 0);
    m.column[1] = pkVector4(0, yy, 0);
    m.column[2] = pkVector4(0, 0, zz);
}

// R I R^T for a rotation given by its columns.
pkRotation Rotate(const pkRotation &r, const pkRotation &inertia)
{
    float R[3][3], I[3][3], out[3][3];
    for (int c = 0; c < 3; ++c) {
        const float *const rc = &r.column[c].x;
        const float *const ic = &inertia.column[c].x;
        for (int row = 0; row < 3; ++row) {
            R[row][c] = rc[row];
            I[row][c] = ic[row];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            float sum = 0;
            // The transpose is not formed: reading R[j][l] in place of a transposed [l][j] has the
            // same effect.
            for (int k = 0; k < 3; ++k)
                for (int l = 0; l < 3; ++l)
                    sum += R[i][k] * I[k][l] * R[j][l];
            out[i][j] = sum;
        }
    pkRotation result;
    for (int c = 0; c < 3; ++c)
        result.column[c] = pkVector4(out[0][c], out[1][c], out[2][c]);
    return result;
}

// Integrates over the solid hull with uniform density. points must not be empty, as its first
// element is addressed directly; the stride of 16 is the size of a pkVector4. It writes out only
// on success, so the caller can still apply its own fallback.
bool ConvexPolytopeMassProperties(const std::vector<pkVector4> &points, float mass, pkMassProperties &out)
{
    pkGeometry geometry;
    std::vector<pkVector4> planes;
    if (!pkGeometryUtility::CreateConvexGeometry(&points[0].x, int(points.size()), 16, geometry, planes) ||
        geometry.triangles.empty())
        return false;
    // Signed tetrahedra against a point inside the hull.
    pkVector4 ref;
    for (const pkVector4 &v : geometry.vertices)
        ref = ref + v;
    // The average of the hull's vertices lies inside it. Measuring from there keeps the numbers
    // small for a hull far from the origin, where large terms would otherwise cancel and lose
    // precision.
    ref = ref * (1.0f / float(geometry.vertices.size()));
    double volume = 0, cx = 0, cy = 0, cz = 0;
    double xx = 0, yy = 0, zz = 0, xy = 0, yz = 0, zx = 0;  // second moments about ref
    for (const pkGeometry::Triangle &t : geometry.triangles) {
        const pkVector4 a = geometry.vertices[size_t(t.a)] - ref, b = geometry.vertices[size_t(t.b)] - ref,
                        c = geometry.vertices[size_t(t.c)] - ref;
        // Each surface triangle forms a tetrahedron with ref, whose signed volume is a sixth of
        // the triple product. Its centroid is a quarter of a + b + c, the fourth corner being
        // zero. The corners (1,0,0), (0,1,0), (0,0,1) give 1/6.
        const double v = double(a.Dot3(b.Cross(c))) / 6.0;
        volume += v;
        cx += v * (a.x + b.x + c.x) / 4.0;
        cy += v * (a.y + b.y + c.y) / 4.0;
        cz += v * (a.z + b.z + c.z) / 4.0;
        // Integrals of x^2 and xy over a tetrahedron with one corner at the origin.
        const auto sq = [](double p, double q, double r) { return p * p + q * q + r * r + p * q + q * r + r * p; };
        const auto pr = [](double p1, double q1, double r1, double p2, double q2, double r2) {
            return 2 * (p1 * p2 + q1 * q2 + r1 * r2) + p1 * q2 + p2 * q1 + p1 * r2 + p2 * r1 + q1 * r2 + q2 * r1;
        };
        // For the tetrahedron of the unit axes, v is 1/6 and sq gives 1, so the integral of x^2 is
        // 1/60; pr gives 1 as well and the integral of xy is 1/120. The divisor is 20 for the
        // mixed terms because pr counts twice what sq does when both coordinates are the same.
        xx += v / 10.0 * sq(a.x, b.x, c.x);
        yy += v / 10.0 * sq(a.y, b.y, c.y);
        zz += v / 10.0 * sq(a.z, b.z, c.z);
        xy += v / 20.0 * pr(a.x, b.x, c.x, a.y, b.y, c.y);
        yz += v / 20.0 * pr(a.y, b.y, c.y, a.z, b.z, c.z);
        zx += v / 20.0 * pr(a.z, b.z, c.z, a.x, b.x, c.x);
    }
    // Flat or point-like hulls end here, before the divisions by volume. The negated form catches
    // a NaN volume too.
    if (!(std::fabs(volume) > 1e-12))
        return false;
    if (volume < 0) {  // inward winding
        volume = -volume;
        // Every sum carries the factor v, so reversing the winding flips all of them together.
        cx = -cx, cy = -cy, cz = -cz, xx = -xx, yy = -yy, zz = -zz, xy = -xy, yz = -yz, zx = -zx;
    }
    const double density = mass / volume;
    const double mx = cx / volume, my = cy / volume, mz = cz / volume;
    // Second moments about the centre of mass (parallel axis).
    const double Sxx = xx - volume * mx * mx, Syy = yy - volume * my * my, Szz = zz - volume * mz * mz;
    const double Sxy = xy - volume * mx * my, Syz = yz - volume * my * mz, Szx = zx - volume * mz * mx;
    out.volume = float(volume);
    out.mass = mass;
    // The centre was measured from ref, so ref is added back. The tensor needs no such step, as it
    // is already about the centre of mass.
    out.centerOfMass = pkVector4(float(mx + ref.x), float(my + ref.y), float(mz + ref.z));
    // A diagonal entry is the density times the two other second moments, and the products of
    // inertia enter with a minus sign; the matrix is symmetric.
    out.inertiaTensor.column[0] = pkVector4(float(density * (Syy + Szz)), float(-density * Sxy), float(-density * Szx));
    out.inertiaTensor.column[1] = pkVector4(float(-density * Sxy), float(density * (Sxx + Szz)), float(-density * Syz));
    out.inertiaTensor.column[2] = pkVector4(float(-density * Szx), float(-density * Syz), float(density * (Sxx + Syy)));
    return true;
}

}  // namespace

void pkInertiaTensorComputer::ComputeSphereVolumeMassProperties(float radius, float mass, pkMassProperties &out)
{
    // A solid sphere has 2/5 m r^2 about any axis through its centre: mass 5 and radius 2 give 8.
    const float i = 0.4f * mass * radius * radius;
    out.volume = 4.0f / 3.0f * 3.14159265f * radius * radius * radius;
    out.mass = mass;
    out.centerOfMass = pkVector4();
    SetDiagonal(out.inertiaTensor, i, i, i);
}

void pkInertiaTensorComputer::ComputeBoxVolumeMassProperties(const pkVector4 &h, float mass, pkMassProperties &out)
{
    out.volume = 8.0f * h.x * h.y * h.z;
    out.mass = mass;
    out.centerOfMass = pkVector4();
    // h holds half extents, so the divisor is 3 where full side lengths would need 12. For h = (1,
    // 2, 3) and mass 3 the diagonal is (13, 10, 5) and the volume 48.
    SetDiagonal(out.inertiaTensor, mass / 3.0f * (h.y * h.y + h.z * h.z), mass / 3.0f * (h.x * h.x + h.z * h.z),
                mass / 3.0f * (h.x * h.x + h.y * h.y));
}

// Treats the capsule as a cylinder plus two hemispheres that together make one sphere, and shares
// the mass between them by volume. The tensor is set up with the axis along y and then turned onto
// the line from a to b.
void pkInertiaTensorComputer::ComputeCapsuleVolumeMassProperties(const pkVector4 &a, const pkVector4 &b, float radius,
                                                                 float mass, pkMassProperties &out)
{
    const pkVector4 axis = b - a;
    const float length = axis.Length3();
    const float r = radius;
    const float pi = 3.14159265f;
    const float cylinderVolume = pi * r * r * length;
    const float sphereVolume = 4.0f / 3.0f * pi * r * r * r;
    out.volume = cylinderVolume + sphereVolume;
    out.mass = mass;
    out.centerOfMass = (a + b) * 0.5f;
    // The end points may carry something in w, which must not reach the centre.
    out.centerOfMass.w = 0.0f;
    // A zero radius gives zero volume, and the mass split below would divide by it.
    if (out.volume <= 0.0f) {
        SetDiagonal(out.inertiaTensor, 0, 0, 0);
        return;
    }
    const float mc = mass * cylinderVolume / out.volume, ms = mass * sphereVolume / out.volume;
    // Along the axis (local y) and across it, the hemispheres moved out to the cylinder's ends.
    const float along = mc * r * r * 0.5f + ms * 0.4f * r * r;
    const float h = length;
    // With h = 0 the cylinder's mass is zero and this becomes 0.4 * mass * r * r, the same as
    // along, so a capsule of no length matches the sphere formula.
    const float across = mc * (h * h / 12.0f + r * r / 4.0f) + ms * (0.4f * r * r + h * h / 4.0f + 3.0f * h * r / 8.0f);
    pkRotation local;
    SetDiagonal(local, across, along, across);
    // Coinciding end points give no direction to normalise, and the tensor is then practically the
    // same about every axis.
    if (length <= 1e-6f) {
        out.inertiaTensor = local;
        return;
    }
    // A rotation that takes y onto the axis.
    const pkVector4 y = axis * (1.0f / length);
    // The helper must not be parallel to the axis, or the cross product would vanish: an axis
    // along x takes z as its helper. Which perpendicular pair comes out does not matter, because
    // the local tensor has equal entries for x and z.
    const pkVector4 helper = std::fabs(y.x) < 0.9f ? pkVector4(1, 0, 0) : pkVector4(0, 0, 1);
    pkVector4 x = helper.Cross(y);
    x = x * (1.0f / x.Length3());
    const pkVector4 z = x.Cross(y);
    pkRotation r3;
    r3.column[0] = x;
    r3.column[1] = y;
    r3.column[2] = z;
    out.inertiaTensor = Rotate(r3, local);
}

// Returns true when the result comes from the shape's actual volume. False does not mean that out
// is unset: shapes without a usable volume still get the bounding sphere's values, while a null
// shape leaves out untouched.
bool pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(const pkShape *shape, float mass, pkMassProperties &out)
{
    if (!shape)
        return false;
    switch (shape->GetType()) {
    case PK_SHAPE_SPHERE:
        ComputeSphereVolumeMassProperties(static_cast<const pkSphereShape *>(shape)->GetRadius(), mass, out);
        return true;
    case PK_SHAPE_CAPSULE: {
        const auto *const capsule = static_cast<const pkCapsuleShape *>(shape);
        ComputeCapsuleVolumeMassProperties(capsule->GetVertex(0), capsule->GetVertex(1), capsule->GetRadius(), mass,
                                           out);
        return true;
    }
    case PK_SHAPE_BOX: {
        const auto *const box = static_cast<const pkBoxShape *>(shape);
        const float r = box->GetRadius();
        // The radius is added so that the mass belongs to the same outer box that pkBoxShape gives
        // to Bullet.
        ComputeBoxVolumeMassProperties(box->GetHalfExtents() + pkVector4(r, r, r), mass, out);
        return true;
    }
    case PK_SHAPE_CONVEX_VERTICES:
        if (ConvexPolytopeMassProperties(static_cast<const pkConvexVerticesShape *>(shape)->GetVertices(), mass, out))
            return true;
        // A flat or degenerate hull carries on to the bounding sphere below.
        break;
    case PK_SHAPE_TRANSFORM: {
        const auto *const transformShape = static_cast<const pkTransformShape *>(shape);
        pkMassProperties child;
        if (!ComputeShapeVolumeMassProperties(transformShape->GetChildShape(), mass, child))
            return false;
        const pkTransform &t = transformShape->GetTransform();
        out = child;
        out.centerOfMass = t.TransformPoint(child.centerOfMass);
        // The tensor is about the centre of mass, so moving the child does not change it and only
        // the rotation is applied. Volume and mass carry over as they are.
        out.inertiaTensor = Rotate(pkRotation::FromQuaternion(t.rotation), child.inertiaTensor);
        return true;
    }
    default:
        break;
    }
    // No volume: a solid sphere of the shape's bounding radius about the box's centre.
    pkAabb box;
    shape->GetAabb(pkTransform::Identity(), 0.0f, box);
    const pkVector4 half = (box.max - box.min) * 0.5f;
    // The radius is half the box's diagonal: a box of 2 by 2 by 2 gives about 1.732. The floor of
    // 0.01 keeps the inertia above zero for a point-like shape with positive mass. The call sets
    // the centre to the origin, so the box's centre has to be written after it.
    ComputeSphereVolumeMassProperties(std::max(half.Length3(), 0.01f), mass, out);
    out.centerOfMass = (box.min + box.max) * 0.5f;
    out.centerOfMass.w = 0.0f;
    return false;
}
