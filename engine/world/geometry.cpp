// The geometry module (engine plug-in 0x503): creation and destruction, morph targets and their
// bounding spheres, triangles and their materials, locking and the mesh build at unlock.
#include "engine/world/geometry.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/matrix.h"
#include "engine/core/memory.h"
#include "engine/core/resources.h"
#include "engine/core/texture.h"
#include "engine/world/world_error.h"

namespace {

// Geometry objects are built, edited and freed here, and their triangles are turned into meshes.
// The record, its plug-in data and its colours, texture coordinates and triangles share one
// allocation, while the morph targets have a second block that is replaced whenever their number
// changes. A polygon lock discards the mesh header and unlocking builds one only if none exists,
// so edits to triangles or their materials belong between a polygon lock and an unlock. Vertex
// count and format flags size every block, so they must not change after creation.
constexpr RwUInt32 geometryHint = 0x3000F;
constexpr RwUInt32 scratchHint = 0x1000F;
// 1.001 in single precision (0x3F8020C5): the margin every computed bounding sphere gets.
constexpr RwReal sphereMargin = 1.001f;

RwInt32 openCount = 0;
// Starts at the size of the plain record and grows as plug-ins register. RpGeometryCreate reads
// the size for each allocation, so plug-ins must be registered before the first geometry is
// created.
RwPluginRegistry geometryRegistry = RwPluginRegistryInitializer(sizeof(RpGeometry));

void *ModuleOpen(void *instance, RwInt32, RwInt32)
{
    ++openCount;
    return instance;
}

void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    --openCount;
    return instance;
}

bool HasVertexArrays(const RpGeometry *geometry)
{
    // Native and vertexless geometries have no arrays, so their morph targets keep null pointers
    // and consist of records alone.
    return !(geometry->flags & rpGEOMETRYNATIVE) && geometry->numVertices > 0;
}

// Bytes of vertex arrays each morph target carries.
size_t MorphTargetArrayBytes(const RpGeometry *geometry)
{
    if (!HasVertexArrays(geometry)) {
        return 0;
    }
    const size_t one = sizeof(RwV3d) * static_cast<size_t>(geometry->numVertices);
    // With three 4-byte floats per vector, 100 vertices take 1200 bytes of positions, or 2400 with
    // normals.
    return (geometry->flags & rpGEOMETRYNORMALS) ? 2 * one : one;
}

// Points every record of a morph-target block at its arrays: the records, then for each morph
// target its positions followed by its normals.
void SetMorphTargetPointers(RpGeometry *geometry, RpMorphTarget *block, RwInt32 count)
{
    // The block must have been allocated for the same count, flags and vertex number. For two
    // targets of 100 vertices with normals, measured from the end of the records, positions start
    // at 0 and 2400 and normals at 1200 and 3600.
    const size_t arrayBytes = MorphTargetArrayBytes(geometry);
    RwUInt8 *next = reinterpret_cast<RwUInt8 *>(block + count);
    for (RwInt32 i = 0; i < count; ++i) {
        RpMorphTarget &target = block[i];
        target.parentGeom = geometry;
        // Records copied from an older block still point into that block, so both pointers are
        // reset before new ones are set.
        target.verts = nullptr;
        target.normals = nullptr;
        if (arrayBytes) {
            target.verts = reinterpret_cast<RwV3d *>(next);
            if (geometry->flags & rpGEOMETRYNORMALS) {
                target.normals = target.verts + geometry->numVertices;
            }
            next += arrayBytes;
        }
    }
}

// Find-or-append in an array of distinct values; the value's index.
RwUInt16 FirstAppearance(const void **values, RwInt32 *count, const void *value)
{
    // Null counts as a value like the rest: A, null, A gives 0, 1, 0. The caller provides one
    // place per material slot, and each slot is looked up once, so an append always fits.
    for (RwInt32 i = 0; i < *count; ++i) {
        if (values[i] == value) {
            return static_cast<RwUInt16>(i);
        }
    }
    values[*count] = value;
    return static_cast<RwUInt16>((*count)++);
}

// Builds the mesh header from the triangles; false (the geometry unchanged) on failure.
bool BuildMeshHeader(RpGeometry *geometry)
{
    // Triangles are added only from an array, and only when there are materials to name.
    const RwInt32 numMaterials = geometry->matList.numMaterials;
    // Without materials or triangles the build still runs and produces a header with no triangles
    // added, so even an empty geometry has a mesh after unlocking.
    const bool adding = numMaterials > 0 && geometry->triangles;
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(adding ? static_cast<RwUInt32>(geometry->numTriangles) : 0);
    if (!buildMesh) {
        return false;
    }
    if (adding) {
        // Per material slot, when first met in triangle order: the first-appearance numbers of
        // its texture, raster and pipeline. Then the three arrays of distinct values.
        const size_t slots = static_cast<size_t>(numMaterials);
        // The pointers come first and the 4-byte integers after them, which keeps both aligned.
        // Four materials with 8-byte pointers need 12 * 8 + 12 * 4 = 144 bytes.
        const size_t bytes = sizeof(RwInt32) * 3 * slots + sizeof(void *) * 3 * slots;
        auto *const scratch = static_cast<RwUInt8 *>(RwMalloc(bytes, scratchHint));
        if (!scratch) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
            RpBuildMeshDestroy(buildMesh);
            return false;
        }
        auto *const distinct = reinterpret_cast<const void **>(scratch);
        const void **const textures = distinct;
        const void **const rasters = distinct + slots;
        const void **const pipelines = distinct + 2 * slots;
        auto *const memo = reinterpret_cast<RwInt32 *>(scratch + sizeof(void *) * 3 * slots);
        // -1 marks a slot no triangle has used yet; real numbers start at 0.
        for (size_t i = 0; i < 3 * slots; ++i) {
            memo[i] = -1;
        }
        RwInt32 numTextures = 0, numRasters = 0, numPipelines = 0;
        for (RwInt32 t = 0; t < geometry->numTriangles; ++t) {
            const RpTriangle &triangle = geometry->triangles[t];
            // Triangles start with material index 0xFFFF, so one that was never given a material
            // normally ends here. Once the list has a material, each triangle needs one before
            // unlocking.
            if (triangle.matIndex >= numMaterials) {
                // Every triangle must name a material of the list.
                rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, triangle.matIndex));
                RwFree(scratch);
                RpBuildMeshDestroy(buildMesh);
                return false;
            }
            RpMaterial *const material = geometry->matList.materials[triangle.matIndex];
            RwInt32 *const known = memo + 3 * triangle.matIndex;
            // Only the first triangle of a slot pays for the searches; later ones reuse its three
            // numbers. Two slots with different materials but the same texture still get the same
            // texture number.
            if (known[0] < 0) {
                RwTexture *const texture = material->texture;
                known[0] = FirstAppearance(textures, &numTextures, texture);
                known[1] = FirstAppearance(rasters, &numRasters, texture ? texture->raster : nullptr);
                known[2] = FirstAppearance(pipelines, &numPipelines, material->pipeline);
            }
            RpBuildMeshAddTriangle(buildMesh, material, triangle.vertIndex[0], triangle.vertIndex[1],
                                   triangle.vertIndex[2], triangle.matIndex, static_cast<RwUInt16>(known[0]),
                                   static_cast<RwUInt16>(known[1]), static_cast<RwUInt16>(known[2]));
        }
        RwFree(scratch);
    }
    RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, geometry->flags & rpGEOMETRYTRISTRIP);
    if (!header) {
        RpBuildMeshDestroy(buildMesh);
        return false;
    }
    // Set only once everything has succeeded, so after a failure the geometry still has no mesh
    // and unlocking can be tried again.
    geometry->mesh = header;
    return true;
}

}  // namespace

RwInt32 rpGeometryModuleRegister() { return RwEngineRegisterPlugin(0, rwID_GEOMETRYMODULE, ModuleOpen, ModuleClose); }

RwPluginRegistry *rpGeometryRegistry() { return &geometryRegistry; }

RwInt32 rpGeometryFormatTexCoordSets(RwUInt32 format)
{
    // An explicit count in the format wins over the texture flags: a count of 3 gives 3 whichever
    // flags are set. With no count, the two-set flag is tested first, so a format with both flags
    // gives 2.
    const RwInt32 sets = static_cast<RwInt32>((format & rpGEOMETRYTEXCOORDSETSMASK) >> 16);
    if (sets) {
        return sets;
    }
    if (format & rpGEOMETRYTEXTURED2) {
        return 2;
    }
    return (format & rpGEOMETRYTEXTURED) ? 1 : 0;
}

RpGeometry *RpGeometryCreate(RwInt32 numVerts, RwInt32 numTriangles, RwUInt32 format)
{
    if (numVerts < 0 || numTriangles < 0) {
        return nullptr;
    }
    // Triangles hold 16-bit vertex indices. The maximum of 65535 vertices makes 0xFFFE the highest
    // index in use.
    if (numVerts > 0xFFFF) {
        rpWorldErrorPost(rpERRORTOOMANYVERTICES);
        return nullptr;
    }
    const RwInt32 sets = rpGeometryFormatTexCoordSets(format);
    if (sets > rwMAXTEXTURECOORDS) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, sets));
        return nullptr;
    }
    // The masks drop the set count and clear bits 2 and 7 of the low byte. The next line derives
    // the texture flag from the number of sets, so flag and count agree: three sets give the
    // two-set flag, and numTexCoordSets keeps the exact 3.
    RwUInt32 flags = (format & 0x7B) | (format & 0x0F000000);
    flags |= sets == 1 ? RwUInt32{rpGEOMETRYTEXTURED} : sets >= 2 ? RwUInt32{rpGEOMETRYTEXTURED2} : 0u;
    const bool native = (flags & rpGEOMETRYNATIVE) != 0;
    const size_t n = static_cast<size_t>(numVerts);
    const size_t recordBytes = static_cast<size_t>(geometryRegistry.sizeOfStruct);
    // The sizes added here must match, in content and order, the pointers laid out below. Four
    // prelit vertices with one set and two triangles need the record, then 4 colours, 4 coordinate
    // pairs and 2 triangles.
    size_t bytes = recordBytes;
    if (!native) {
        if (n && (flags & rpGEOMETRYPRELIT)) {
            bytes += sizeof(RwRGBA) * n;
        }
        bytes += sizeof(RwTexCoords) * n * static_cast<size_t>(sets);
        bytes += sizeof(RpTriangle) * static_cast<size_t>(numTriangles);
    }
    auto *const geometry = static_cast<RpGeometry *>(RwMalloc(bytes, geometryHint));
    if (!geometry) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    // Zeroing leaves the mesh, the resource entry and the morph target count empty, which the
    // later steps rely on.
    std::memset(geometry, 0, bytes);
    geometry->object = RwObjectHeader{rpGEOMETRY, 0, 0, 0, nullptr};
    geometry->flags = flags;
    geometry->refCount = 1;
    geometry->numTriangles = numTriangles;
    geometry->numVertices = numVerts;
    geometry->numTexCoordSets = sets;
    RpMaterialListInitialize(&geometry->matList);
    if (!native) {
        RwUInt8 *next = reinterpret_cast<RwUInt8 *>(geometry) + recordBytes;
        if (n && (flags & rpGEOMETRYPRELIT)) {
            geometry->preLitLum = reinterpret_cast<RwRGBA *>(next);
            next += sizeof(RwRGBA) * n;
        }
        // With no vertices the coordinate pointers stay null, although numTexCoordSets still
        // reports the requested number.
        for (RwInt32 s = 0; n && s < sets; ++s) {
            geometry->texCoords[s] = reinterpret_cast<RwTexCoords *>(next);
            next += sizeof(RwTexCoords) * n;
        }
        if (numTriangles > 0) {
            geometry->triangles = reinterpret_cast<RpTriangle *>(next);
            for (RwInt32 t = 0; t < numTriangles; ++t) {
                // 0xFFFF means no material, and RpGeometryTriangleGetMaterial answers null for it.
                geometry->triangles[t].matIndex = 0xFFFF;
            }
        }
    }
    // Needs the flags and vertex count set above, since they size the arrays. Each geometry
    // therefore starts with one morph target.
    if (RpGeometryAddMorphTarget(geometry) < 0) {
        RwFree(geometry);
        return nullptr;
    }
    // Plug-in constructors run last, so they see a complete geometry. If they fail, the two blocks
    // are freed directly rather than through RpGeometryDestroy, which would run the plug-in
    // destructors as well.
    if (!RwPluginRegistryInitObject(&geometryRegistry, geometry)) {
        RwFree(geometry->morphTarget);
        RwFree(geometry);
        return nullptr;
    }
    return geometry;
}

RpGeometry *RpGeometryAddRef(RpGeometry *geometry)
{
    ++geometry->refCount;
    return geometry;
}

RwBool RpGeometryDestroy(RpGeometry *geometry)
{
    // While others hold references, only the count drops. The teardown below runs for the last
    // one.
    if (geometry->refCount > 1) {
        --geometry->refCount;
        return 1;
    }
    if (geometry->repEntry) {
        RwResourcesFreeEntry(geometry->repEntry);
        geometry->repEntry = nullptr;
    }
    // Held at 1 while plug-ins tear their data down, so none of them frees the geometry again.
    geometry->refCount = 1;
    geometry->lockedSinceLastInst = rpGEOMETRYLOCKALL;
    if (geometry->mesh) {
        RpMeshHeaderDestroy(geometry->mesh);
        geometry->mesh = nullptr;
    }
    // The plug-ins are torn down while the morph targets and materials still exist, so their
    // destructors can read them, but the mesh is already gone.
    RwPluginRegistryDeInitObject(&geometryRegistry, geometry);
    RwFree(geometry->morphTarget);
    geometry->morphTarget = nullptr;
    RpMaterialListDeinitialize(&geometry->matList);
    geometry->refCount = 0;
    // Also frees the colours, texture coordinates, triangles and plug-in data, which lie in the
    // same block.
    RwFree(geometry);
    return 1;
}

RpGeometry *RpGeometryCreateSpace(RwReal radius)
{
    // A geometry without vertices or triangles that carries only a bounding sphere. Unlocking
    // gives it an empty mesh header, and a failure there releases it.
    RpGeometry *const geometry = RpGeometryCreate(0, 0, 0);
    if (!geometry) {
        return nullptr;
    }
    geometry->morphTarget[0].boundingSphere = RwSphere{{0.0f, 0.0f, 0.0f}, radius};
    if (!RpGeometryUnlock(geometry)) {
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

RwInt32 RpGeometryAddMorphTargets(RpGeometry *geometry, RwInt32 mtcount)
{
    // A negative count would shrink the block under the records it keeps; none adds nothing.
    if (mtcount < 0) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, mtcount));
        return -1;
    }
    // The old count is also the index of the first new target: adding 3 to a geometry with 1
    // returns 1, and the new ones are 1 to 3.
    const RwInt32 oldCount = geometry->numMorphTargets;
    if (mtcount == 0) {
        return oldCount;
    }
    // Added in 64 bits, because a 32-bit sum could overflow before the limit is checked.
    const RwInt64 newCount64 = static_cast<RwInt64>(oldCount) + mtcount;
    const size_t arrayBytes = MorphTargetArrayBytes(geometry);
    if (newCount64 > INT32_MAX) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, newCount64));
        return -1;
    }
    const RwInt32 newCount = static_cast<RwInt32>(newCount64);
    const size_t bytes = (sizeof(RpMorphTarget) + arrayBytes) * static_cast<size_t>(newCount);
    auto *const block = static_cast<RpMorphTarget *>(RwMalloc(bytes, geometryHint));
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return -1;
    }
    std::memset(block, 0, bytes);
    if (oldCount > 0) {
        // Copies the spheres and other record data. The array pointers that come along are
        // replaced by SetMorphTargetPointers below.
        std::memcpy(block, geometry->morphTarget, sizeof(RpMorphTarget) * static_cast<size_t>(oldCount));
        // The arrays begin after the last record, so their start moves as records are added. Their
        // order is unchanged and one copy moves them all.
        std::memcpy(block + newCount, geometry->morphTarget + oldCount, arrayBytes * static_cast<size_t>(oldCount));
    }
    SetMorphTargetPointers(geometry, block, newCount);
    // Freed only after everything has been copied, so a failed allocation leaves the geometry as
    // it was. Pointers to morph targets obtained earlier are invalid from here on.
    RwFree(geometry->morphTarget);
    geometry->morphTarget = block;
    geometry->numMorphTargets = newCount;
    return oldCount;
}

RwInt32 RpGeometryAddMorphTarget(RpGeometry *geometry) { return RpGeometryAddMorphTargets(geometry, 1); }

RpGeometry *RpGeometryRemoveMorphTarget(RpGeometry *geometry, RwInt32 morphTarget)
{
    const RwInt32 oldCount = geometry->numMorphTargets;
    // The last remaining target cannot be removed, so a geometry always keeps at least one.
    if (morphTarget < 0 || morphTarget >= oldCount || oldCount < 2) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, morphTarget));
        return nullptr;
    }
    const RwInt32 newCount = oldCount - 1;
    const size_t arrayBytes = MorphTargetArrayBytes(geometry);
    const size_t bytes = (sizeof(RpMorphTarget) + arrayBytes) * static_cast<size_t>(newCount);
    auto *const block = static_cast<RpMorphTarget *>(RwMalloc(bytes, geometryHint));
    if (!block) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    const auto *const oldArrays = reinterpret_cast<const RwUInt8 *>(geometry->morphTarget + oldCount);
    auto *const newArrays = reinterpret_cast<RwUInt8 *>(block + newCount);
    // Closes the gap by counting source and destination separately: removing 1 from targets 0, 1,
    // 2 copies 0 to 0 and 2 to 1. Later targets therefore change index.
    for (RwInt32 from = 0, to = 0; from < oldCount; ++from) {
        if (from == morphTarget) {
            continue;
        }
        block[to] = geometry->morphTarget[from];
        std::memcpy(newArrays + arrayBytes * static_cast<size_t>(to),
                    oldArrays + arrayBytes * static_cast<size_t>(from), arrayBytes);
        ++to;
    }
    SetMorphTargetPointers(geometry, block, newCount);
    RwFree(geometry->morphTarget);
    geometry->morphTarget = block;
    geometry->numMorphTargets = newCount;
    return geometry;
}

const RpMorphTarget *RpMorphTargetCalcBoundingSphere(const RpMorphTarget *morphTarget, RwSphere *boundingSphere)
{
    const RpGeometry *const geometry = morphTarget->parentGeom;
    const RwInt32 count = geometry->numVertices;
    const RwV3d *const points = morphTarget->verts;
    // A native or empty geometry has no points to measure and gets a zero sphere at the origin.
    if (count < 1 || !points) {
        *boundingSphere = RwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
        return morphTarget;
    }
    RwBBox box;
    RwBBoxCalculate(&box, points, count);
    const RwV3d centre = {(box.sup.x + box.inf.x) * 0.5f, (box.sup.y + box.inf.y) * 0.5f,
                          (box.sup.z + box.inf.z) * 0.5f};
    // The centre is the middle of the bounding box, and the radius reaches the furthest point.
    // Comparing squares needs just one square root at the end. Points at x = 0 and x = 4 give
    // centre 2, largest square 4, root 2 and radius 2.002.
    RwReal largest = 0.0f;
    for (RwInt32 i = 0; i < count; ++i) {
        RwV3d d;
        RwV3dSub(&d, &points[i], &centre);
        const RwReal squared = RwV3dDotProduct(&d, &d);
        if (squared > largest) {
            largest = squared;
        }
    }
    if (largest > 0.0f) {
        largest = RwSqrt(largest);
    }
    // Written last: the output may be the morph target's own sphere.
    boundingSphere->center = centre;
    boundingSphere->radius = largest * sphereMargin;
    return morphTarget;
}

RpGeometry *RpGeometryTriangleSetVertexIndices(RpGeometry *geometry, RpTriangle *triangle, RwUInt16 vert1,
                                               RwUInt16 vert2, RwUInt16 vert3)
{
    // Only the triangle changes. An existing mesh keeps the old indices until a polygon lock
    // discards it and unlocking builds a new one.
    triangle->vertIndex[0] = vert1;
    triangle->vertIndex[1] = vert2;
    triangle->vertIndex[2] = vert3;
    return geometry;
}

const RpGeometry *RpGeometryTriangleGetVertexIndices(const RpGeometry *geometry, const RpTriangle *triangle,
                                                     RwUInt16 *vert1, RwUInt16 *vert2, RwUInt16 *vert3)
{
    // Each output may be null when the caller does not need that index.
    if (vert1) {
        *vert1 = triangle->vertIndex[0];
    }
    if (vert2) {
        *vert2 = triangle->vertIndex[1];
    }
    if (vert3) {
        *vert3 = triangle->vertIndex[2];
    }
    return geometry;
}

RpGeometry *RpGeometryTriangleSetMaterial(RpGeometry *geometry, RpTriangle *triangle, RpMaterial *material)
{
    if (!material) {
        triangle->matIndex = 0xFFFF;
        return geometry;
    }
    // Triangles with the same material share one slot, and the list grows only for a material it
    // does not hold yet. If appending fails, the triangle keeps its old index.
    RwInt32 index = RpMaterialListFindMaterialIndex(&geometry->matList, material);
    if (index < 0) {
        index = RpMaterialListAppendMaterial(&geometry->matList, material);
        if (index < 0) {
            return nullptr;
        }
    }
    triangle->matIndex = static_cast<RwUInt16>(index);
    return geometry;
}

RpMaterial *RpGeometryTriangleGetMaterial(const RpGeometry *geometry, const RpTriangle *triangle)
{
    // An index beyond the list also gives null, so a triangle can be queried before its material
    // is in place.
    if (triangle->matIndex == 0xFFFF || triangle->matIndex >= geometry->matList.numMaterials) {
        return nullptr;
    }
    return geometry->matList.materials[triangle->matIndex];
}

RpGeometry *RpGeometryForAllMaterials(RpGeometry *geometry, RpMaterialCallBack callBack, void *data)
{
    // The count is taken once, so materials the callback appends are not visited, and the callback
    // must not shorten the list.
    const RwInt32 count = geometry->matList.numMaterials;
    for (RwInt32 i = 0; i < count; ++i) {
        if (!callBack(geometry->matList.materials[i], data)) {
            break;
        }
    }
    return geometry;
}

RpGeometry *RpGeometryForAllMeshes(RpGeometry *geometry, RpMeshCallBack callBack, void *data)
{
    // Null means there is no mesh, as between a polygon lock and the unlock. A callback that stops
    // early does not change the result.
    if (!geometry->mesh) {
        return nullptr;
    }
    RpMeshHeaderForAllMeshes(geometry->mesh, callBack, data);
    return geometry;
}

RpGeometry *RpGeometryLock(RpGeometry *geometry, RwInt32 lockMode)
{
    // Lock bits accumulate over several calls, and only the low 16 bits of the mode are kept.
    // Without the polygon bit the mesh stays, so the matching unlock has nothing to build.
    geometry->lockedSinceLastInst |= static_cast<RwUInt16>(lockMode);
    if ((lockMode & rpGEOMETRYLOCKPOLYGONS) && geometry->mesh) {
        RpMeshHeaderDestroy(geometry->mesh);
        geometry->mesh = nullptr;
    }
    return geometry;
}

RpGeometry *RpGeometryUnlock(RpGeometry *geometry)
{
    // An existing mesh is kept as it is, so triangle changes made without a polygon lock do not
    // reach it.
    if (geometry->mesh) {
        return geometry;
    }
    return BuildMeshHeader(geometry) ? geometry : nullptr;
}

RpGeometry *RpGeometryTransform(RpGeometry *geometry, const RwMatrix *matrix)
{
    // Marks the vertex and normal data as changed without touching the mesh, because moving
    // vertices leaves the triangle indices valid.
    geometry->lockedSinceLastInst |= rpGEOMETRYLOCKVERTICES | rpGEOMETRYLOCKNORMALS;
    for (RwInt32 i = 0; i < geometry->numMorphTargets; ++i) {
        RpMorphTarget *const target = &geometry->morphTarget[i];
        if (!target->verts) {
            continue;
        }
        RwV3dTransformPoints(target->verts, target->verts, geometry->numVertices, matrix);
        if (target->normals) {
            // Normals are transformed as directions and then brought back to unit length, because
            // a matrix with scaling changes their length.
            RwV3dTransformVectors(target->normals, target->normals, geometry->numVertices, matrix);
            for (RwInt32 v = 0; v < geometry->numVertices; ++v) {
                RwV3dNormalizeFast(&target->normals[v], &target->normals[v]);
            }
        }
        // Has to follow the vertex transform, since the sphere is measured from the moved points.
        RpMorphTargetCalcBoundingSphere(target, &target->boundingSphere);
    }
    if (!RpGeometryUnlock(geometry)) {
        // Gives up the caller's reference on failure, so after a null result the geometry pointer
        // must not be used again.
        RpGeometryDestroy(geometry);
        return nullptr;
    }
    return geometry;
}

RwInt32 RpGeometryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                 RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    // The size is added to geometries created afterwards; an existing one has no room for the new
    // data.
    return RwPluginRegistryAddPlugin(&geometryRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpGeometryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                       RwPluginDataChunkWriteCallBack writeCB,
                                       RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&geometryRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpGeometrySetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&geometryRegistry, pluginID, alwaysCB);
}

RwInt32 RpGeometryGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&geometryRegistry, pluginID);
}

RwBool RpGeometryValidatePlugins(const RpGeometry *) { return 1; }
