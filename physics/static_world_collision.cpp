/*
 * Builds a level's fixed collision from a resource stream and keeps it tied to the physics world
 * for as long as it lives. The constructor reads through a byte-limited stream reader, and Read
 * checks each count against the bytes left before it allocates. A usable resource ends as a mesh,
 * a tree over it and one fixed body; otherwise whatever was built is released. The mesh points
 * into m_subparts, so those arrays must outlive both shapes. The resource handler turns a refused
 * collision into null.
 */
#include "physics/static_world_collision.h"

#include "engine/core/stream.h"
#include "framework/runtime/debug_stream.h"
#include "physics/collision_handler.h"
#include "physics/physics_world.h"

#include <algorithm>

namespace {

CPhysicsResource g_physicsResource;

}  // namespace

CPhysicsResource &GetPhysicsResource() { return g_physicsResource; }

size_t CHavokRWStreamTier::Read(void *buffer, size_t count)
{
    // The request is cut to the bytes left to this resource, so a wrong count can't run on into
    // whatever follows in the engine stream.
    const size_t n = std::min(count, m_left);
    if (n == 0 || !m_stream)
        return 0;
    const RwUInt32 got = RwStreamRead(m_stream, buffer, RwUInt32(n));
    m_left -= got;
    return got;
}

CStaticWorldCollision::CStaticWorldCollision(RwStream *stream, uint32_t size)
{
    auto *const tier = new CHavokRWStreamTier(stream, size);
    const char *problem = nullptr;
    bool ok;
    {
        // The inner scope ends the archive before the constructor gives up its reference to the
        // reader the archive uses.
        pkIArchive archive(tier, false);
        ok = Read(archive, *tier, problem);
    }
    tier->RemoveReference();
    if (!ok) {
        // A failed read without a problem text is the valid empty resource: it holds no body but
        // is not refused.
        m_refused = problem != nullptr;
        if (problem)
            GetDebugStream() << "static world collision: " << problem << "; the resource is refused" << std::endl;
        // Read can fail before or after either shape exists, so each is tested. The subpart arrays
        // go last because the mesh points at them.
        if (m_treeShape)
            m_treeShape->RemoveReference();
        if (m_meshShape)
            m_meshShape->RemoveReference();
        m_treeShape = nullptr;
        m_meshShape = nullptr;
        m_subparts.clear();
        return;
    }
    pkRigidBodyCinfo info;
    info.collisionFilterInfo = 2;
    info.shape = m_treeShape;
    info.mass = 0.0f;
    info.friction = 1.0f;
    info.restitution = 1.0f;
    info.motionType = PK_MOTION_FIXED;
    m_body = new pkRigidBody(info);
    // The cast settles which base address is stored, so the property must be read back as an
    // ICollisionEventReceiver pointer.
    m_body->AddProperty(0, static_cast<ICollisionEventReceiver *>(this));
    // If there is no world yet, the body waits here until JoinWorld is called with one.
    if (CPhysicsWorld *const world = CPhysicsWorld::GetExisting())
        JoinWorld(*world);
}

void CStaticWorldCollision::JoinWorld(CPhysicsWorld &world)
{
    if (!m_body)
        return;
    world.AddEntity(m_body);
    world.SetStaticWorldShape(m_treeShape);
}

bool CStaticWorldCollision::Read(pkIArchive &archive, const CHavokRWStreamTier &tier, const char *&problem)
{
    const int32_t count = archive.Read32();
    if (!archive.IsOk()) {
        problem = "the resource ends before its subpart count";
        return false;
    }
    if (count < 0) {
        problem = "the resource's subpart count is negative";
        return false;
    }
    if (count == 0) {
        // No subparts and nothing else: nothing to collide with, and nothing wrong. Bytes behind
        // a count of 0 are subparts the count does not own.
        if (tier.GetBytesLeft() != 0)
            problem = "the resource holds bytes past its subpart count of 0";
        return false;
    }
    if (count > kMaxSubparts) {
        problem = "the resource names more subparts than a mesh can hold";
        return false;
    }
    m_meshShape = new CStaticWorldMeshShape();
    m_meshShape->SetRadius(0.1f);
    m_meshShape->SetScaling(pkVector4(1, 1, 1));
    // The arrays must stay where they are once the mesh points at them.
    m_subparts.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        Subpart &part = m_subparts[size_t(i)];
        const int32_t triangles = archive.Read32();
        // A triangle takes three 16-bit indices, 6 bytes, so 1000 triangles need 6000 bytes still
        // unread. The product is formed in 64 bits and tested before the resize, which keeps a bad
        // count from causing a huge allocation.
        if (!archive.IsOk() || triangles < 0 || triangles > kMaxTriangles ||
            uint64_t(triangles) * 6 > tier.GetBytesLeft()) {
            problem = "a subpart's triangle count does not fit the resource";
            return false;
        }
        part.indices.resize(size_t(triangles) * 3);
        archive.ReadArray16u(part.indices.data(), part.indices.size());
        const int32_t vertices = archive.Read32();
        // A vertex is three floats, 12 bytes. This IsOk also catches a failure while reading the
        // indices above.
        if (!archive.IsOk() || vertices < 0 || vertices > kMaxVertices ||
            uint64_t(vertices) * 12 > tier.GetBytesLeft()) {
            problem = "a subpart's vertex count does not fit the resource";
            return false;
        }
        part.vertices.resize(size_t(vertices) * 3);
        archive.ReadArrayFloat32(part.vertices.data(), part.vertices.size());
        if (!archive.IsOk()) {
            problem = "the resource ends inside a subpart";
            return false;
        }
        pkMeshSubpart subpart;
        subpart.vertexBase = part.vertices.empty() ? nullptr : part.vertices.data();
        subpart.vertexStriding = 12;
        subpart.numVertices = vertices;
        subpart.indexBase = part.indices.empty() ? nullptr : part.indices.data();
        subpart.stridingType = pkMeshSubpart::INDEX_16;
        subpart.indexStriding = 6;
        subpart.numTriangles = triangles;
        // The mesh takes the subpart only after both arrays are filled, since they must hold their
        // final data and addresses when it is added.
        if (!m_meshShape->AddSubpart(subpart)) {
            problem = "a subpart has indices beyond its vertices or coordinates that are not numbers";
            return false;
        }
    }
    // The stored tree code is the old kit's; this kit builds its own tree and keeps the code
    // only for inspection.
    auto *const code = new pkBvTreeCode();
    code->offsetAndScale.x = archive.ReadFloat32();
    code->offsetAndScale.y = archive.ReadFloat32();
    code->offsetAndScale.z = archive.ReadFloat32();
    code->offsetAndScale.w = archive.ReadFloat32();
    const int32_t codeSize = archive.Read32();
    if (!archive.IsOk() || codeSize < 0 || uint64_t(codeSize) > tier.GetBytesLeft()) {
        // Until the tree shape is made, this function holds the only reference to the code, so
        // each early return has to drop it.
        code->RemoveReference();
        problem = "the tree code block does not fit the resource";
        return false;
    }
    code->bytes.resize(size_t(codeSize));
    if (codeSize > 0 && !archive.ReadRaw(code->bytes.data(), code->bytes.size())) {
        code->RemoveReference();
        problem = "the resource ends inside the tree code";
        return false;
    }
    m_treeShape = new pkBvTreeShape(m_meshShape, code);
    code->RemoveReference();
    // A refusal at this point comes after the tree was built; the constructor's failure path
    // releases it together with the mesh.
    if (tier.GetBytesLeft() != 0) {
        problem = "the resource holds bytes past its tree code that its counts do not account for";
        return false;
    }
    return true;
}

CStaticWorldCollision::~CStaticWorldCollision()
{
    CPhysicsWorld *const world = CPhysicsWorld::GetExisting();
    if (m_body) {
        if (world) {
            // The body leaves the world and the handler forgets this receiver before the reference
            // is dropped, so neither keeps a pointer to something about to go.
            world->RemoveEntity(m_body);
            if (CTovrandelCollisionHandler *const handler = world->GetCollisionHandler())
                handler->ForgetReceiver(this);
        }
        m_body->RemoveReference();
    }
    // No query may reach the shape once it is gone.
    if (world && m_treeShape && world->GetStaticWorldShape() == m_treeShape)
        world->SetStaticWorldShape(nullptr);
    // The members are destroyed after this body has run, so m_subparts is still there while the
    // shapes are released.
    if (m_treeShape)
        m_treeShape->RemoveReference();
    if (m_meshShape)
        m_meshShape->RemoveReference();
}

CStaticWorldCollision *CPhysicsResource::Create(RwStream *stream, uint32_t size)
{
    auto *const collision = new CStaticWorldCollision(stream, size);
    // An empty resource is not refused, so the caller gets an object whose body is null.
    if (collision->IsRefused()) {
        delete collision;
        return nullptr;
    }
    return collision;
}

const char *CPhysicsResource::GetTypeName() const { return kStaticWorldCollisionType; }
