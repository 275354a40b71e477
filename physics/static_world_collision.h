// A level's fixed collision geometry: the resource "wbID_STATICWORLDCOLLISION" holds a triangle
// mesh of one or more subparts and the tree code it was stored with; the static world
// collision builds the mesh (every triangle on layer 2), a tree over it, and one fixed body
// that it adds to the physics world. It is a collision receiver of layer 2 whose own begin and
// end do nothing, so objects learn that they touched the static world.
#pragma once

#include "framework/levels/single_resource_handler.h"
#include "host/physics/kit_archive.h"
#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <vector>

class CPhysicsWorld;
struct RwStream;

constexpr const char *kStaticWorldCollisionType = "wbID_STATICWORLDCOLLISION";

// The mesh whose every triangle reports layer 2.
class CStaticWorldMeshShape final : public pkMeshShape {
public:
    CStaticWorldMeshShape() : pkMeshShape(0.1f, 12) {}
    uint32_t GetCollisionFilterInfo(pkShapeKey) const override { return 2; }
};

// Reads the kit's archive from an engine stream, never past the resource's own bytes.
class CHavokRWStreamTier final : public pkStreamReader {
public:
    CHavokRWStreamTier(RwStream *stream, uint32_t size) : m_stream(stream), m_left(size) {}
    bool IsOk() const override { return true; }
    size_t Read(void *buffer, size_t count) override;
    size_t Peek(void *buffer, size_t count) override { return Read(buffer, count); }
    bool SeekTellSupported() const override { return false; }
    size_t GetBytesLeft() const { return m_left; }

private:
    RwStream *m_stream;
    size_t m_left;
};

class CStaticWorldCollision : public ICollisionEventReceiver {
public:
    // The mesh from the resource stream of `size` bytes. A resource with no subparts holds
    // nothing; one whose counts do not fit its bytes, or whose indices name missing vertices,
    // is reported on the debug stream, holds nothing either and is refused (IsRefused).
    CStaticWorldCollision(RwStream *stream, uint32_t size);
    ~CStaticWorldCollision() override;
    CStaticWorldCollision(const CStaticWorldCollision &) = delete;
    CStaticWorldCollision &operator=(const CStaticWorldCollision &) = delete;

    uint32_t GetCollisionLayer() override { return 2; }
    void OnCollision(ICollisionEventReceiver *) override {}
    void OnSeparate(ICollisionEventReceiver *) override {}

    // Adds the body to the world and hands it the tree shape; nothing for a collision that
    // holds nothing. The collision joins the world that exists when it loads, and every world
    // made while it lives (a locked collision outlives its level's world).
    void JoinWorld(CPhysicsWorld &world);

    // The resource's data could not be used (cut short, counts or indices that do not fit): the
    // handler loads nothing of it.
    bool IsRefused() const { return m_refused; }
    pkRigidBody *GetBody() const { return m_body; }
    const CStaticWorldMeshShape *GetMeshShape() const { return m_meshShape; }
    const pkBvTreeShape *GetTreeShape() const { return m_treeShape; }

    // Subparts and triangles a resource may hold: what the shape keys can number.
    static constexpr int32_t kMaxSubparts = 1 << 12;
    static constexpr int32_t kMaxTriangles = 1 << 20;
    static constexpr int32_t kMaxVertices = 65536;  // 16-bit indices

private:
    // False with the reason when the resource is not usable.
    bool Read(pkIArchive &archive, const CHavokRWStreamTier &tier, const char *&problem);

    bool m_refused = false;
    pkRigidBody *m_body = nullptr;
    CStaticWorldMeshShape *m_meshShape = nullptr;
    pkBvTreeShape *m_treeShape = nullptr;
    struct Subpart {
        std::vector<uint16_t> indices;
        std::vector<float> vertices;
    };
    std::vector<Subpart> m_subparts;
};

// The resource handler of static world collisions: a resource whose data is refused loads nothing.
class CPhysicsResource final : public CSingleResourceHandler<CStaticWorldCollision> {
protected:
    CStaticWorldCollision *Create(RwStream *stream, uint32_t size) override;
    void Destroy(CStaticWorldCollision *collision) override { delete collision; }
    const char *GetTypeName() const override;
};

// The program's one handler (constructed before the program's entry).
CPhysicsResource &GetPhysicsResource();
