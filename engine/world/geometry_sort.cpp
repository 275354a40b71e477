// Sorting a geometry's vertices by material: the test whether each material's triangles use a
// compact range of vertices, and the copy in which no vertex is shared between materials.
#include <algorithm>
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/memory.h"
#include "engine/world/geometry.h"

namespace {

// Hint for the working arrays, which are freed before the functions return.
constexpr RwUInt32 scratchHint = 0x1000F;

// One triangle corner on its way through the sort. It carries its triangle and corner number
// along, so the new vertex index can be written back after reordering.
struct CornerKey {
    RwUInt32 triangleCorner;  // triangle index, corner number (0..2) in the top two bits
    RwInt16 matIndex;
    RwUInt16 vertIndex;
};

// triangleCorner takes no part, so corners with the same material and vertex compare equal. On a
// sorted array, KeyLess(previous, current) is therefore true exactly where a new output vertex
// starts.
bool KeyLess(const CornerKey &a, const CornerKey &b)
{
    if (a.matIndex != b.matIndex) {
        return a.matIndex < b.matIndex;
    }
    return a.vertIndex < b.vertIndex;
}

}  // namespace

// Adds up the span of vertex indices, smallest to largest, of each material and compares the sum
// with the vertex count. With 8 vertices, spans 0..3 and 4..7 give 4 + 4 = 8 and pass; 0..3 and
// 2..7 give 4 + 6 = 10 and fail. A null return means an error; the result then still holds its
// preset 1 and says nothing.
const RpGeometry *RpGeometryIsCorrectlySorted(const RpGeometry *geometry, RwBool *result)
{
    *result = 1;
    const RwInt32 numMaterials = geometry->matList.numMaterials;
    if ((geometry->flags & rpGEOMETRYNATIVE) || !geometry->triangles || numMaterials == 0) {
        return geometry;
    }
    const size_t bytes = sizeof(RwInt32) * 2 * static_cast<size_t>(numMaterials);
    auto *const range = static_cast<RwInt32 *>(RwMalloc(bytes, scratchHint));
    if (!range) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
        return nullptr;
    }
    for (RwInt32 m = 0; m < numMaterials; ++m) {
        range[2 * m] = INT32_MAX;  // smallest index used
        range[2 * m + 1] = -1;     // largest index used
    }
    for (RwInt32 t = 0; t < geometry->numTriangles; ++t) {
        const RpTriangle &triangle = geometry->triangles[t];
        // Also refuses 0xFFFF, a triangle without a material, which would index past the range
        // table.
        if (triangle.matIndex >= numMaterials) {
            rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, triangle.matIndex));
            RwFree(range);
            return nullptr;
        }
        RwInt32 *const r = range + 2 * triangle.matIndex;
        for (const RwUInt16 v : triangle.vertIndex) {
            r[0] = v < r[0] ? v : r[0];
            r[1] = v > r[1] ? v : r[1];
        }
    }
    RwInt64 spans = 0;
    for (RwInt32 m = 0; m < numMaterials; ++m) {
        // A material no triangle uses still has -1 here and adds nothing.
        if (range[2 * m + 1] >= 0) {
            spans += range[2 * m + 1] - range[2 * m] + 1;
        }
    }
    RwFree(range);
    *result = spans <= geometry->numVertices;
    return geometry;
}

// Sorts the triangle corners by material and vertex, gives each distinct pair its own vertex, and
// copies the vertex data through remap. Vertices no triangle uses are dropped. The source stays
// unchanged; the caller gets a new geometry.
RpGeometry *RpGeometrySortByMaterial(const RpGeometry *geometry, RpGeometrySortByMaterialCallBack callback)
{
    const RwInt32 numTriangles = geometry->numTriangles;
    if ((geometry->flags & rpGEOMETRYNATIVE) || (numTriangles > 0 && !geometry->triangles)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, geometry->flags));
        return nullptr;
    }
    // These indices later subscript the source arrays through remap without another test.
    for (RwInt32 t = 0; t < numTriangles; ++t) {
        for (const RwUInt16 v : geometry->triangles[t].vertIndex) {
            if (v >= geometry->numVertices) {
                rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, v));
                return nullptr;
            }
        }
    }
    const size_t numKeys = 3 * static_cast<size_t>(numTriangles);
    auto *const keys = static_cast<CornerKey *>(RwMalloc(sizeof(CornerKey) * (numKeys ? numKeys : 1), scratchHint));
    if (!keys) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(CornerKey) * numKeys));
        return nullptr;
    }
    for (RwInt32 t = 0; t < numTriangles; ++t) {
        const RpTriangle &triangle = geometry->triangles[t];
        for (RwUInt32 k = 0; k < 3; ++k) {
            // Triangle 5, corner 2 becomes 5 | 2 << 30 = 0x80000005, so triangle indices must stay
            // below 2^30. The cast turns material 0xFFFF into -1, which sorts first.
            keys[3 * t + k] = CornerKey{static_cast<RwUInt32>(t) | k << 30, static_cast<RwInt16>(triangle.matIndex),
                                        triangle.vertIndex[k]};
        }
    }
    std::sort(keys, keys + numKeys, KeyLess);
    RwInt32 newVertices = 0;
    // Sorted (material, vertex) keys (0,5) (0,5) (0,7) (1,5) give 3 vertices: old vertex 5 is
    // copied once per material.
    for (size_t i = 0; i < numKeys; ++i) {
        if (i == 0 || KeyLess(keys[i - 1], keys[i])) {
            ++newVertices;
        }
    }
    auto *const remap =
        static_cast<RwUInt16 *>(RwMalloc(sizeof(RwUInt16) * (newVertices ? newVertices : 1), scratchHint));
    const RwUInt32 format =
        (geometry->flags & ~rpGEOMETRYTEXCOORDSETSMASK) | static_cast<RwUInt32>(geometry->numTexCoordSets) << 16;
    RpGeometry *const sorted = remap ? RpGeometryCreate(newVertices, numTriangles, format) : nullptr;
    if (!sorted) {
        if (!remap) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, newVertices));
        }
        RwFree(remap);
        RwFree(keys);
        return nullptr;
    }
    RpGeometryLock(sorted, rpGEOMETRYLOCKALL);
    RwInt32 next = -1;
    for (size_t i = 0; i < numKeys; ++i) {
        // The same test as in the counting pass, so next ends at newVertices - 1 and remap is
        // filled exactly.
        if (i == 0 || KeyLess(keys[i - 1], keys[i])) {
            remap[++next] = keys[i].vertIndex;
        }
        const RwUInt32 t = keys[i].triangleCorner & 0x3FFFFFFF;
        const RwUInt32 k = keys[i].triangleCorner >> 30;
        sorted->triangles[t].vertIndex[k] = static_cast<RwUInt16>(next);
        sorted->triangles[t].matIndex = geometry->triangles[t].matIndex;
    }
    RwFree(keys);
    if (geometry->numMorphTargets > 1 && RpGeometryAddMorphTargets(sorted, geometry->numMorphTargets - 1) < 0) {
        RwFree(remap);
        RpGeometryDestroy(sorted);
        return nullptr;
    }
    for (RwInt32 m = 0; m < geometry->numMorphTargets; ++m) {
        const RpMorphTarget &from = geometry->morphTarget[m];
        RpMorphTarget &to = sorted->morphTarget[m];
        for (RwInt32 v = 0; v < newVertices; ++v) {
            if (from.verts) {
                to.verts[v] = from.verts[remap[v]];
            }
            if (from.normals && to.normals) {
                to.normals[v] = from.normals[remap[v]];
            }
        }
        RpMorphTargetCalcBoundingSphere(&to, &to.boundingSphere);
    }
    for (RwInt32 v = 0; v < newVertices; ++v) {
        if (geometry->preLitLum && sorted->preLitLum) {
            sorted->preLitLum[v] = geometry->preLitLum[remap[v]];
        }
        for (RwInt32 s = 0; s < geometry->numTexCoordSets; ++s) {
            sorted->texCoords[s][v] = geometry->texCoords[s][remap[v]];
        }
    }
    if (!RpMaterialListCopy(&sorted->matList, &geometry->matList)) {
        RwFree(remap);
        RpGeometryDestroy(sorted);
        return nullptr;
    }
    // Plug-in data goes through the plug-ins' copy callbacks: a byte copy would leave two
    // geometries owning whatever a plug-in's data points to.
    RwPluginRegistryCopyObject(rpGeometryRegistry(), sorted, geometry);
    if (callback) {
        // Entry i of remap is the old index of new vertex i. The table is freed right after the
        // call, so the callback must copy what it wants to keep.
        callback(geometry, sorted, remap, static_cast<RwUInt16>(newVertices));
    }
    RwFree(remap);
    // Comes after the triangles and materials are in place, because unlocking builds the mesh
    // header from them.
    if (!RpGeometryUnlock(sorted)) {
        RpGeometryDestroy(sorted);
        return nullptr;
    }
    return sorted;
}
