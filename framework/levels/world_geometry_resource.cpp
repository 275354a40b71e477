/*
 * Turns a level's world-geometry stream into clumps placed in the scene's worlds, plus the tree
 * and boxes handed to the occlusion hooks. Load runs a Reader over the whole stream first, and
 * only a complete read reaches the worlds and hooks; a failed one goes to Release, which UnLoad
 * uses as well. The stream has no offsets, so groups, occluders and occludee boxes must be read in
 * exactly that order. Triangle, vertex and index totals and the boundary edges gather in file-wide
 * variables while the groups are read, for the getters and the debug drawing.
 */
#include "framework/levels/world_geometry_resource.h"

#include "engine/core/chunk.h"
#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/im3d.h"
#include "engine/core/render_state_scope.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/mesh.h"
#include "engine/world/world_objects.h"
#include "framework/levels/engine_resource.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/framework_services.h"

#include <cstring>
#include <map>
#include <utility>

namespace {

constexpr const char *kType = "wbID_WORLDGEOMETRY";
// A line takes two vertices, so a full batch is 16384 vertices.
constexpr uint32_t kLinesPerBatch = 8192;

// Summed over all the groups of one load: Load zeroes them before reading and again when the read
// fails.
uint32_t g_triangles = 0, g_vertices = 0, g_meshIndices = 0;
// Entries 2i and 2i+1 are the ends of one edge, copied by value so they do not depend on the
// geometry they came from.
std::vector<RwV3d> g_boundaryEdges;

// Group 0 atomics draw with back faces culled, whatever the state around them.
RpAtomic *RenderCulled(RpAtomic *atomic)
{
    const RwRenderStateScope states({{rwRENDERSTATECULLMODE, rwCULLMODECULLBACK}});
    return RpAtomicDefaultRenderCallBack(atomic);
}

// The reader of one world-geometry stream; anything made goes into `out`, which the caller
// releases when the read fails.
class Reader {
public:
    Reader(RwStream *stream, WorldGeometry &out) : m_stream(stream), m_out(out) {}

    // Null means success. Otherwise the text is the rest of a sentence that Load prints after the
    // resource's name; the other readers here follow the same rule.
    const char *Read();

private:
    uint64_t Remaining() const { return RwStreamBytesRemaining(m_stream); }
    // Built byte by byte, so the result does not depend on the host's byte order: 01 02 00 00
    // gives 513.
    bool Word(uint32_t &value)
    {
        RwUInt8 bytes[4];
        if (RwStreamRead(m_stream, bytes, 4) != 4)
            return false;
        value = uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
        return true;
    }
    // The word holds the float's bit pattern, so it is copied as bits; an assignment would convert
    // the integer's value instead.
    bool Real(RwReal &value)
    {
        uint32_t bits;
        if (!Word(bits))
            return false;
        std::memcpy(&value, &bits, 4);
        return true;
    }
    // A count of records of `size` bytes that the stream can hold.
    bool Count(uint32_t &count, uint64_t size) { return Word(count) && uint64_t(count) * size <= Remaining(); }

    const char *Group(int group);
    const char *Occluders();

    RwStream *m_stream;
    WorldGeometry &m_out;
};

// Returning the mesh keeps RpGeometryForAllMeshes going; a null would stop it at the first mesh.
RpMesh *CountIndices(RpMesh *mesh, RpMeshHeader *, void *data)
{
    *static_cast<uint32_t *>(data) += mesh->numIndices;
    return mesh;
}

// The edges of each material's surface that no other triangle of the material shares.
void CollectBoundaryEdges(const RpAtomic *atomic)
{
    const RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    if (!geometry || !geometry->triangles || !geometry->morphTarget || !geometry->morphTarget[0].verts)
        return;
    const RwV3d *const positions = geometry->morphTarget[0].verts;
    // Edges are kept apart by material, so a border between two materials stays as an edge of
    // both.
    std::map<RwUInt16, std::map<std::pair<RwUInt16, RwUInt16>, int>> byMaterial;
    for (RwInt32 t = 0; t < geometry->numTriangles; ++t) {
        const RpTriangle &triangle = geometry->triangles[t];
        auto &edges = byMaterial[triangle.matIndex];
        const RwUInt16 a = triangle.vertIndex[0], b = triangle.vertIndex[1], c = triangle.vertIndex[2];
        // Two neighbours of the same winding run their shared edge in opposite directions, which
        // is how it is found. Triangles (0,1,2) and (2,1,3): the first stores (1,0), (2,1), (0,2);
        // the second's (1,2) removes (2,1), then (3,1) and (2,3) are added, leaving the four outer
        // edges. Matching is by vertex index, so vertices doubled at one position do not join.
        for (const auto &[from, to] : {std::pair{b, a}, std::pair{c, b}, std::pair{a, c}}) {
            // An edge meets its reverse: both go.
            const auto reverse = edges.find({to, from});
            if (reverse != edges.end())
                edges.erase(reverse);
            else
                edges[{from, to}] = 1;
        }
    }
    for (const auto &[material, edges] : byMaterial)
        for (const auto &[edge, unused] : edges) {
            // Indices come from the stream's data; one past the vertex array would read outside
            // the positions.
            if (edge.first >= geometry->numVertices || edge.second >= geometry->numVertices)
                continue;
            g_boundaryEdges.push_back(positions[edge.first]);
            g_boundaryEdges.push_back(positions[edge.second]);
        }
}

const char *Reader::Group(int group)
{
    RpClump *const clump = RpClumpCreate();
    RwFrame *const frame = clump ? RwFrameCreate() : nullptr;
    if (!frame) {
        if (clump)
            RpClumpDestroy(clump);
        return "could not make a group clump";
    }
    RpClumpSetFrame(clump, frame);
    // Stored before any atomic is read, so that a failure further down leaves the clump where
    // Release finds it.
    m_out.groups[group] = clump;

    uint32_t count = 0;
    // An atomic takes at least its chunk header, which bounds the count by the bytes left.
    if (!Count(count, rwCHUNKHEADERSIZE))
        return "has an atomic count larger than the stream";
    const bool boundaries =
        CRuntimeConfiguration::GetExisting() && CRuntimeConfiguration::GetExisting()->IsGeometryBoundary();
    for (uint32_t i = 0; i < count; ++i) {
        RwChunkHeaderInfo header;
        // The header is consumed here because RpAtomicStreamRead starts at the chunk's body.
        if (!RwStreamReadChunkHeaderInfo(m_stream, &header) || header.type != rwID_ATOMIC)
            return "has an atomic that is not an atomic chunk";
        const uint64_t before = Remaining();
        RpAtomic *atomic = RpAtomicStreamRead(m_stream);
        if (!atomic)
            return "has an atomic the engine refused";
        // The engine must have used up exactly the chunk's length. Had it read 480 bytes of a
        // 500-byte chunk, the next header would be taken from 20 bytes too early.
        if (before - Remaining() != header.length) {
            // Not yet in the clump, so destroying the clump would not free this atomic.
            RpAtomicDestroy(atomic);
            return "has an atomic whose counts do not account for its chunk's bytes";
        }
        RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
        if (!geometry || !geometry->morphTarget) {
            RpAtomicDestroy(atomic);
            return "has an atomic without geometry";
        }
        // A dirty sphere is recomputed in the morph target first, since the atomic's own sphere is
        // copied from there.
        if (atomic->interpolator.flags & rpINTERPOLATORDIRTYSPHERE)
            RpMorphTargetCalcBoundingSphere(&geometry->morphTarget[0], &geometry->morphTarget[0].boundingSphere);
        atomic->boundingSphere = geometry->morphTarget[0].boundingSphere;
        // Totals and boundary edges are taken from the geometry as read, before the atomic goes to
        // PrepareAtomicForDevice.
        g_triangles += uint32_t(geometry->numTriangles);
        g_vertices += uint32_t(geometry->numVertices);
        RpGeometryForAllMeshes(geometry, CountIndices, &g_meshIndices);
        if (boundaries)
            CollectBoundaryEdges(atomic);
        RpAtomicSetFrame(atomic, frame);
        atomic = PrepareAtomicForDevice(atomic);
        if (!atomic)
            return "has an atomic that could not be prepared for the device";
        // The prepared atomic replaces the one read, so the frame is set on whichever came back.
        RpAtomicSetFrame(atomic, frame);
        atomic->renderCallBack = group == 0 ? RenderCulled : RpAtomicDefaultRenderCallBack;
        RpClumpAddAtomic(clump, atomic);
        // Appended in reading order; Reader::Read later fills the boxes in this same order, and
        // that order is all that ties a box to its atomic.
        COccludee occludee = {};
        occludee.atomic = atomic;
        m_out.occludees.push_back(occludee);
    }
    return nullptr;
}

}  // namespace

// Fills one node from its 128-byte record and gives it its run of the polygon table. `cursor`
// carries on from node to node, so the nodes must be read in stream order. Bytes 0 to 3 and 28 to
// 87 of the record are not used. Child pointers stay unset until ResolveLinks.
const char *COccluderNode::Read(RwStream *stream, const COccluderPolygon *polygons, size_t polygonCount,
                                size_t &cursor)
{
    RwUInt8 record[kOccluderNodeSize];
    if (RwStreamRead(stream, record, kOccluderNodeSize) != kOccluderNodeSize)
        return "ends inside an occluder node";
    auto word = [&](size_t offset) {
        return uint32_t(record[offset]) | uint32_t(record[offset + 1]) << 8 | uint32_t(record[offset + 2]) << 16 |
               uint32_t(record[offset + 3]) << 24;
    };
    auto real = [&](size_t offset) {
        const uint32_t bits = word(offset);
        RwReal value;
        std::memcpy(&value, &bits, 4);
        return value;
    };
    *this = COccluderNode{};
    normal = RwV3d{real(4), real(8), real(12)};
    distance = real(16);
    positiveCount = word(20);
    negativeCount = word(24);
    subtreeCentre = RwV3d{real(88), real(92), real(96)};
    subtreeRadius = real(100);
    polygonCentre = RwV3d{real(104), real(108), real(112)};
    polygonRadius = real(116);
    hasPositiveChild = word(120) != 0;
    hasNegativeChild = word(124) != 0;
    // Polygons are handed out in node order, the positive-facing ones first.
    const uint64_t wanted = uint64_t(positiveCount) + negativeCount;
    // The sum is 64-bit so two large counts cannot wrap, and the cursor is tested first so the
    // subtraction cannot go below zero.
    if (cursor > polygonCount || wanted > polygonCount - cursor)
        return "has occluder nodes with more polygons than the polygon table";
    // With the cursor at 5, two positive and one negative polygon give polygons[5] and
    // polygons[7], and the cursor moves to 8. A side without polygons gets null, as the cursor may
    // already stand at the table's end.
    positive = positiveCount ? &polygons[cursor] : nullptr;
    cursor += positiveCount;
    negative = negativeCount ? &polygons[cursor] : nullptr;
    cursor += negativeCount;
    return nullptr;
}

// Turns the child flags into pointers, relying on the pre-order layout: each child found takes the
// next index from `counter`. If the root has both children and its positive child has only a
// negative one, the root's positive child is node 1, that node's negative child is 2, and the
// root's negative child is 3.
const char *COccluderNode::ResolveLinks(COccluderNode *nodes, size_t count, size_t &counter)
{
    // Walked with a stack of its own, since a stream decides how deep the tree is.
    std::vector<COccluderNode *> pending = {this};
    while (!pending.empty()) {
        COccluderNode *const node = pending.back();
        pending.pop_back();
        // A node comes off the stack twice when it has a positive child: its negative child's
        // index is known only once the positive subtree is numbered.
        if (node->hasPositiveChild && !node->positiveChild) {
            // The counter only rises, so no node is handed out twice and the walk ends after at
            // most `count` nodes.
            if (counter >= count)
                return "has occluder nodes whose children run past the node count";
            node->positiveChild = &nodes[counter++];
            pending.push_back(node);  // back for the negative child after the positive subtree
            pending.push_back(node->positiveChild);
            continue;
        }
        // Reached at once by a node without a positive child, otherwise on its second visit.
        if (node->hasNegativeChild && !node->negativeChild) {
            if (counter >= count)
                return "has occluder nodes whose children run past the node count";
            node->negativeChild = &nodes[counter++];
            pending.push_back(node->negativeChild);
        }
    }
    return nullptr;
}

namespace {

const char *Reader::Occluders()
{
    uint32_t vertexCount = 0;
    if (!Count(vertexCount, 12))
        return "has an occluder vertex count larger than the stream";
    // Sized once, before the polygons take pointers into it; a later resize would leave those
    // dangling. The same holds for the polygons and nodes below.
    m_out.vertices.resize(vertexCount);
    for (RwV3d &v : m_out.vertices)
        if (!Real(v.x) || !Real(v.y) || !Real(v.z))
            return "ends inside the occluder vertices";
    uint32_t polygonCount = 0;
    if (!Count(polygonCount, 4))
        return "has an occluder polygon count larger than the stream";
    m_out.polygons.resize(polygonCount);
    uint64_t used = 0;
    for (COccluderPolygon &polygon : m_out.polygons) {
        if (!Word(polygon.vertexCount))
            return "ends inside the occluder polygons";
        // `used` never passes the array's size, so the subtraction cannot wrap. With 10 vertices
        // and counts 4, 4 and 3, the third polygon finds 2 left and is refused.
        if (polygon.vertexCount > m_out.vertices.size() - used)
            return "has occluder polygons with more vertices than the vertex array";
        polygon.vertices = polygon.vertexCount ? &m_out.vertices[size_t(used)] : nullptr;
        used += polygon.vertexCount;
    }
    uint32_t nodeCount = 0;
    if (!Count(nodeCount, kOccluderNodeSize))
        return "has an occluder node count larger than the stream";
    m_out.nodes.resize(nodeCount);
    size_t polygonCursor = 0;
    for (COccluderNode &node : m_out.nodes)
        if (const char *const problem = node.Read(m_stream, m_out.polygons.data(), m_out.polygons.size(), polygonCursor))
            return problem;
    // Node 0 is the root and has no parent, so the first child is node 1.
    size_t counter = 1;
    if (!m_out.nodes.empty())
        if (const char *const problem = m_out.nodes[0].ResolveLinks(m_out.nodes.data(), m_out.nodes.size(), counter))
            return problem;
    return nullptr;
}

const char *Reader::Read()
{
    uint32_t unused = 0;
    for (int i = 0; i < 7; ++i)
        if (!Word(unused))
            return "ends inside its header";
    for (int group = 0; group < kWorldGeometryGroups; ++group)
        if (const char *const problem = Group(group))
            return problem;
    if (const char *const problem = Occluders())
        return problem;
    // One box per atomic of all the groups, which is why the groups must be read before this.
    for (COccludee &occludee : m_out.occludees) {
        RwReal values[kOccludeeWords];
        for (RwReal &value : values)
            if (!Real(value))
                return "ends inside the occludee boxes";
        // Words 0 to 2 are the centre, 3 to 11 the three axes (axis 1 takes 6, 7 and 8), and 12 to
        // 14 the half extents.
        occludee.centre = RwV3d{values[0], values[1], values[2]};
        for (int axis = 0; axis < 3; ++axis)
            occludee.axes[axis] = RwV3d{values[3 + 3 * axis], values[4 + 3 * axis], values[5 + 3 * axis]};
        for (int axis = 0; axis < 3; ++axis)
            occludee.halfExtents[axis] = values[12 + axis];
    }
    // This looks at the whole stream, so the resource's data must be the last thing in it.
    if (Remaining() != 0)
        return "holds bytes past its occludee boxes that its counts do not account for";
    return nullptr;
}

// May give null when that world does not exist; Load then leaves the group's clump out of any
// world.
RpWorld *GroupWorld(int group)
{
    switch (group) {
    case 0:
    case 1:
        return GetLevelSceneWorld();
    case 2:
        return GetLevelSceneTransparentWorld();
    default:
        return GetLevelSceneAdditiveWorld();
    }
}

// Also takes a partly read geometry, whose later groups are still null. The hooks are cleared
// first because Load gives them pointers into these vectors, which go with the geometry.
void Release(WorldGeometry *geometry)
{
    const OcclusionHooks &hooks = GetFrameworkServices().occlusion;
    if (!geometry->nodes.empty() && hooks.setOccluderTree)
        hooks.setOccluderTree(nullptr);
    if (!geometry->occludees.empty() && hooks.setOccludees)
        hooks.setOccludees(nullptr, 0);
    for (RpClump *&clump : geometry->groups) {
        if (!clump)
            continue;
        // A clump has to leave its world before it is destroyed, or the world would keep a link to
        // it.
        if (RpWorld *const world = RpClumpGetWorld(clump))
            RpWorldRemoveClump(world, clump);
        RpClumpDestroy(clump);
        clump = nullptr;
    }
    delete geometry;
}

}  // namespace

bool CWorldGeometryResource::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

void *CWorldGeometryResource::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                                   uint32_t &)
{
    if (size == 0 || !stream || !IsHandled(type))
        return nullptr;
    g_triangles = g_vertices = g_meshIndices = 0;
    auto *const geometry = new WorldGeometry();
    Reader reader(stream, *geometry);
    if (const char *const problem = reader.Read()) {
        GetDebugStream() << "world geometry '" << (name ? name : "") << "' " << problem << "; nothing of it is kept"
                         << std::endl;
        g_triangles = g_vertices = g_meshIndices = 0;
        Release(geometry);
        return nullptr;
    }
    // Done only after the full read, so a refused stream never shows in a world.
    for (int group = 0; group < kWorldGeometryGroups; ++group)
        if (RpWorld *const world = GroupWorld(group))
            RpWorldAddClump(world, geometry->groups[group]);
    const OcclusionHooks &hooks = GetFrameworkServices().occlusion;
    // A tree with an empty root is dropped whole and never reaches the hook. With the nodes
    // cleared, Release does not touch the tree hook for this geometry either.
    if (!geometry->nodes.empty() && geometry->nodes[0].IsEmpty()) {
        geometry->nodes.clear();
        geometry->vertices.clear();
        geometry->polygons.clear();
    } else if (!geometry->nodes.empty() && hooks.setOccluderTree) {
        hooks.setOccluderTree(&geometry->nodes[0]);
    }
    // The hook gets the vector's own storage, so the occludees must not be added to or removed
    // while the geometry is loaded.
    if (!geometry->occludees.empty() && hooks.setOccludees)
        hooks.setOccludees(geometry->occludees.data(), geometry->occludees.size());
    // The caller owns the geometry from here and gives it back through UnLoad.
    return geometry;
}

bool CWorldGeometryResource::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    // The type is handled and there is nothing to free, which counts as success.
    if (!resource)
        return true;
    g_boundaryEdges.clear();
    g_vertices = 0;
    Release(static_cast<WorldGeometry *>(resource));
    return true;
}

uint32_t CWorldGeometryResource::GetTriangleTotal() { return g_triangles; }
uint32_t CWorldGeometryResource::GetVertexTotal() { return g_vertices; }
uint32_t CWorldGeometryResource::GetMeshIndexTotal() { return g_meshIndices; }

const std::vector<RwV3d> &GetGeometryBoundaryEdges() { return g_boundaryEdges; }

void DrawGeometryBoundaries()
{
    // Rounded down to an even number, so each line has both its ends.
    const size_t vertexCount = g_boundaryEdges.size() & ~size_t(1);
    std::vector<RwImmediate3DVertex> batch;
    for (size_t first = 0; first < vertexCount; first += 2 * kLinesPerBatch) {
        // 20000 edges are 40000 vertices, drawn as 16384, 16384 and 7232.
        const size_t count = std::min<size_t>(2 * kLinesPerBatch, vertexCount - first);
        batch.assign(count, RwImmediate3DVertex{});
        for (size_t i = 0; i < count; ++i) {
            const RwV3d &p = g_boundaryEdges[first + i];
            RwIm3DVertexSetPos(&batch[i], p.x, p.y, p.z);
            RwIm3DVertexSetRGBA(&batch[i], 0xFF, 0x00, 0x00, 0xFF);
        }
        // RwImmediate3DEnd pairs with a transform that succeeded; a batch whose transform fails is
        // skipped.
        if (RwImmediate3DTransform(batch.data(), RwUInt32(count), nullptr, rwIM3DVERTEXRGBA)) {
            RwImmediate3DRenderPrimitive(rwPRIMTYPELINELIST);
            RwImmediate3DEnd();
        }
    }
}
