// Worlds: the world module and its list of live worlds, creation and destruction, the tree
// walks, sector meshes and bounding boxes, sector rendering and the plug-in registries.
#include "engine/world/world.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/pipeline.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/resources.h"
#include "engine/core/texture.h"
#include "engine/world/pipeline_claim.h"
#include "engine/world/world_device.h"
#include "engine/world/world_objects.h"

namespace {

constexpr RwUInt32 worldHint = 0x3000B;
constexpr RwUInt32 listHint = 0x4000B;
constexpr RwUInt32 listEntryHint = 0x40507;
constexpr RwUInt32 scratchHint = 0x1000B;

// One node per live world, kept in a singly linked list that RpWorldSectorGetWorld searches to
// find a sector's owner. The nodes come from the module's free list, so they do not outlive
// WorldClose.
struct WorldListEntry {
    RpWorld *world;
    // Byte length of the single allocation holding the world and its sectors. It is read only for
    // worlds flagged rpWORLDSINGLEMALLOC, where it marks the end of the address range.
    RwUInt64 blockSize;  // 0: not one block
    WorldListEntry *next;
};

// Lives in the engine's own data block at moduleOffset, so it exists only while the engine
// instance does. Code that may run outside that time has to ask ModuleOpen first.
struct WorldModule {
    RwFreeList *listFreeList;
    WorldListEntry *head;
};

RwInt32 moduleOffset = -1;
RwInt32 openCount = 0;
// The world whose stream is being read. SectorBinMeshRead takes its flags and materials from here,
// not from RpWorldSectorGetWorld, which finds only worlds in the list with the sector already in
// place.
RpWorld *beingRead = nullptr;

// Both registries start at the plain struct size and grow as plug-ins are added. Worlds and
// sectors are allocated with sizeOfStruct, so plug-ins have to be registered before the first
// object is created; an earlier object would lack their bytes.
RwPluginRegistry worldRegistry = RwPluginRegistryInitializer(sizeof(RpWorld));
RwPluginRegistry sectorRegistry = RwPluginRegistryInitializer(sizeof(RpWorldSector));

WorldModule *Module() { return rwEngineModuleData<WorldModule>(moduleOffset); }
// openCount rises only at the end of a successful WorldOpen, so during a half-finished open the
// list functions refuse to work and do not touch the module data.
bool ModuleOpen() { return openCount > 0 && rwEngineIsOpen(); }

void *WorldOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    rwPluginOffsetClearOnClose(&moduleOffset);
    WorldModule *const module = Module();
    module->listFreeList = nullptr;
    module->head = nullptr;
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    // Cleared before the two device creators run, so that a failed open leaves no pipeline
    // pointers from an earlier engine session behind.
    globals->currentAtomicPipeline = nullptr;
    globals->currentWorldSectorPipeline = nullptr;
    globals->platformAtomicPipeline = nullptr;
    globals->platformWorldSectorPipeline = nullptr;
    if (!RpWorldDeviceAtomicPipelineCreate() || !RpWorldDeviceSectorPipelineCreate()) {
        // Both destroy calls run whichever creation failed, so each has to cope with a pipeline
        // that was never made. They go in reverse order of creation. Returning null reports the
        // failure to the engine.
        RpWorldDeviceSectorPipelineDestroy();
        RpWorldDeviceAtomicPipelineDestroy();
        return nullptr;
    }
    module->listFreeList = RwFreeListCreate(sizeof(WorldListEntry), 8, alignof(WorldListEntry), listHint);
    if (!module->listFreeList) {
        RpWorldDeviceSectorPipelineDestroy();
        RpWorldDeviceAtomicPipelineDestroy();
        return nullptr;
    }
    ++openCount;
    return instance;
}

void *WorldClose(void *instance, RwInt32, RwInt32)
{
    WorldModule *const module = Module();
    // Worlds the game did not destroy keep pointing at freed entries otherwise.
    module->head = nullptr;
    if (module->listFreeList) {
        RwFreeListDestroy(module->listFreeList);
        module->listFreeList = nullptr;
    }
    RpWorldDeviceSectorPipelineDestroy();
    RpWorldDeviceAtomicPipelineDestroy();
    // From here ModuleOpen answers false once the count is back to zero, so a world destroyed
    // after the close skips the list and the free list that no longer exists.
    --openCount;
    return instance;
}

// The second module identifier reserves zero bytes and has no state, so its callbacks merely
// report success.
void *CountOpen(void *instance, RwInt32, RwInt32) { return instance; }
void *CountClose(void *instance, RwInt32, RwInt32) { return instance; }

RwInt32 SectorClaimSize(const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimSize(static_cast<const RpWorldSector *>(object)->pipeline);
}

RwStream *SectorClaimWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimWrite(stream, static_cast<const RpWorldSector *>(object)->pipeline);
}

RwInt32 WorldClaimSize(const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimSize(static_cast<const RpWorld *>(object)->pipeline);
}

RwStream *WorldClaimWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    return rpPipelineClaimWrite(stream, static_cast<const RpWorld *>(object)->pipeline);
}

RwInt32 SectorBinMeshSize(const void *object, RwInt32, RwInt32)
{
    const auto *const sector = static_cast<const RpWorldSector *>(object);
    const RpWorld *const world = RpWorldSectorGetWorld(sector);
    // A sector without a mesh, or one that belongs to no listed world, has size 0. The world is
    // needed because its flags decide the layout that RpMeshSize measures.
    return sector->mesh && world ? RpMeshSize(sector->mesh, world->flags) : 0;
}

RwStream *SectorBinMeshWrite(RwStream *stream, RwInt32, const void *object, RwInt32, RwInt32)
{
    const auto *const sector = static_cast<const RpWorldSector *>(object);
    const RpWorld *const world = RpWorldSectorGetWorld(sector);
    // Without the owner there is neither a flag set nor a material list to write the meshes
    // against, so the write fails by returning null.
    if (!world) {
        return nullptr;
    }
    return RpMeshWrite(sector->mesh, world->flags, stream, &world->matList);
}

RwStream *SectorBinMeshRead(RwStream *stream, RwInt32 binaryLength, void *object, RwInt32, RwInt32)
{
    auto *const sector = static_cast<RpWorldSector *>(object);
    const RpWorld *const world = rpWorldBeingRead();
    if (!world) {
        return nullptr;
    }
    // Reads against the world's material list and the sector's vertex count, so both have to be
    // filled in before the sector's plug-in chunks are read.
    RpMeshHeader *const header = RpMeshRead(stream, binaryLength, world->flags, sector->numVertices, &world->matList);
    if (!header) {
        return nullptr;
    }
    // The old mesh is released only after the new one has been read completely, so a failed read
    // leaves the sector with what it had.
    if (sector->mesh) {
        RpMeshHeaderDestroy(sector->mesh);
    }
    sector->mesh = header;
    return stream;
}

// Up to `count` world sectors of the tree in tree order, through an explicit stack.
template <typename Visit>
bool WalkSectors(RpSector *root, Visit visit)
{
    // Holds the right subtrees still to be visited while the walk goes down to the left, one per
    // plane sector on the way. A plane sector at the root with leaves A and B gives A, then B. The
    // result is false when the visitor stopped the walk or the tree was too deep. Both children of
    // a plane sector are expected to exist, as rpPlaneSectorCreate demands.
    RpSector *stack[rpWORLDMAXTREEDEPTH];
    RwInt32 depth = 0;
    RpSector *node = root;
    while (node) {
        // A negative type marks a leaf, that is a world sector; zero or above is a plane sector.
        // The tree functions here all rely on this before casting the node.
        if (node->type < 0) {
            if (!visit(reinterpret_cast<RpWorldSector *>(node))) {
                return false;
            }
            node = depth > 0 ? stack[--depth] : nullptr;
        } else {
            auto *const plane = reinterpret_cast<RpPlaneSector *>(node);
            if (depth >= rpWORLDMAXTREEDEPTH) {
                return false;  // refused at load; a tree built by hand this deep is cut here
            }
            stack[depth++] = plane->rightSubTree;
            node = plane->leftSubTree;
        }
    }
    return true;
}

// Releases what hangs off a sector but not the sector itself, which stays the caller's to free.
// With ownArrays false the vertex and triangle arrays are left alone, because they lie inside the
// world's single block.
void FreeSectorData(RpWorldSector *sector, bool ownArrays)
{
    if (sector->repEntry) {
        RwResourcesFreeEntry(sector->repEntry);
        sector->repEntry = nullptr;
    }
    rpWorldSectorRemoveTies(sector);
    // Plug-in destructors run while the mesh and the arrays are still there, so they can read
    // them. Moving this below the frees would hand them dangling pointers.
    RwPluginRegistryDeInitObject(&sectorRegistry, sector);
    if (sector->mesh) {
        RpMeshHeaderDestroy(sector->mesh);
        sector->mesh = nullptr;
    }
    if (ownArrays) {
        RwFree(sector->triangles);
        RwFree(sector->vertices);
        RwFree(sector->normals);
        RwFree(sector->preLitLum);
        for (RwTexCoords *&set : sector->texCoords) {
            RwFree(set);
            set = nullptr;
        }
    }
}

// Numbers distinct pointers by order of first appearance: A, B, A gives 0, 1, 0. Null is numbered
// like any other value. There is no bounds check, so the caller has to provide room for every
// distinct value.
RwUInt16 FirstAppearance(const void **values, RwInt32 *count, const void *value)
{
    for (RwInt32 i = 0; i < *count; ++i) {
        if (values[i] == value) {
            return static_cast<RwUInt16>(i);
        }
    }
    values[*count] = value;
    return static_cast<RwUInt16>((*count)++);
}

// Groups the sector's triangles by material into a mesh header. A sector without triangles, or a
// world without materials, still gets a header, built from an empty build mesh. Each failure path
// releases the scratch table and the build mesh and leaves sector->mesh as it was.
bool BuildSectorMesh(const RpWorld *world, RpWorldSector *sector)
{
    const RwInt32 numMaterials = world->matList.numMaterials;
    const bool adding = sector->triangles && sector->numTriangles > 0 && numMaterials > 0;
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(adding ? sector->numTriangles : 0);
    if (!buildMesh) {
        return false;
    }
    if (adding) {
        const size_t slots = static_cast<size_t>(numMaterials);
        // One allocation split into three tables of numMaterials slots, for textures, rasters and
        // pipelines. Four materials give 12 pointers with the tables at 0, 4 and 8. No table can
        // overflow, since each value comes from one of the materials.
        auto **const scratch = static_cast<const void **>(RwMalloc(sizeof(void *) * 3 * slots, scratchHint));
        if (!scratch) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(void *) * 3 * slots));
            RpBuildMeshDestroy(buildMesh);
            return false;
        }
        RwInt32 numTextures = 0, numRasters = 0, numPipelines = 0;
        for (RwInt32 t = 0; t < sector->numTriangles; ++t) {
            const RpTriangle &triangle = sector->triangles[t];
            // A triangle's matIndex is relative to the sector's window into the world's material
            // list: base 10 and matIndex 3 select material 13. The sum is what gets checked
            // against the list and handed to the build mesh.
            const RwInt32 index = sector->matListWindowBase + triangle.matIndex;
            if (index >= numMaterials) {
                rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, index));
                RwFree(scratch);
                RpBuildMeshDestroy(buildMesh);
                return false;
            }
            RpMaterial *const material = world->matList.materials[index];
            RwTexture *const texture = material->texture;
            const RwUInt16 textureIndex = FirstAppearance(scratch, &numTextures, texture);
            const RwUInt16 rasterIndex =
                FirstAppearance(scratch + slots, &numRasters, texture ? texture->raster : nullptr);
            const RwUInt16 pipelineIndex = FirstAppearance(scratch + 2 * slots, &numPipelines, material->pipeline);
            RpBuildMeshAddTriangle(buildMesh, material, triangle.vertIndex[0], triangle.vertIndex[1],
                                   triangle.vertIndex[2], static_cast<RwUInt16>(index), textureIndex, rasterIndex,
                                   pipelineIndex);
        }
        RwFree(scratch);
    }
    RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, world->flags & rpWORLDTRISTRIP);
    if (!header) {
        // The build mesh is destroyed here only when no header came out of it; after a success
        // this function does not touch it again.
        RpBuildMeshDestroy(buildMesh);
        return false;
    }
    sector->mesh = header;
    return true;
}

}  // namespace

// Frees a whole tree without recursion; a null root is accepted. With block true the nodes and
// arrays belong to the world's single allocation and are not freed one by one, but meshes,
// resource entries and plug-in data are still released for each sector.
void rpWorldDestroyTree(RpSector *root, bool block)
{
    // Pre-order with both children pushed: at most one pending right subtree per level, plus
    // the two children of the node just taken.
    RpSector *stack[2 * rpWORLDMAXTREEDEPTH + 2];
    RwInt32 depth = 0;
    if (root) {
        stack[depth++] = root;
    }
    while (depth > 0) {
        RpSector *const node = stack[--depth];
        if (node->type < 0) {
            FreeSectorData(reinterpret_cast<RpWorldSector *>(node), !block);
        } else {
            auto *const plane = reinterpret_cast<RpPlaneSector *>(node);
            if (plane->rightSubTree && depth < 2 * rpWORLDMAXTREEDEPTH + 2) {
                stack[depth++] = plane->rightSubTree;
            }
            if (plane->leftSubTree && depth < 2 * rpWORLDMAXTREEDEPTH + 2) {
                stack[depth++] = plane->leftSubTree;
            }
        }
        // The children were copied to the stack above, so the node can go now. Freeing it earlier
        // would lose both subtrees.
        if (!block) {
            RwFree(node);
        }
    }
}

// Makes a zeroed sector that is not yet part of any tree; the world supplies only its flags and
// texture coordinate count. Which arrays are allocated follows from those flags, and a native
// world gets none. The mesh stays null until rpWorldBuildSectorMeshes runs.
RpWorldSector *rpWorldSectorCreate(const RpWorld *world, RwInt32 numVertices, RwInt32 numTriangles)
{
    // Both counts are stored in 16 bits, so 65535 is the largest accepted; 65536 would be cut to
    // 0.
    if (numVertices < 0 || numVertices > 0xFFFF || numTriangles < 0 || numTriangles > 0xFFFF) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, numVertices));
        return nullptr;
    }
    auto *const sector =
        static_cast<RpWorldSector *>(RwMalloc(static_cast<size_t>(sectorRegistry.sizeOfStruct), worldHint));
    if (!sector) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sectorRegistry.sizeOfStruct));
        return nullptr;
    }
    std::memset(static_cast<void *>(sector), 0, static_cast<size_t>(sectorRegistry.sizeOfStruct));
    sector->type = rpWORLDSECTORTYPE;
    sector->numVertices = static_cast<RwUInt16>(numVertices);
    sector->numTriangles = static_cast<RwUInt16>(numTriangles);
    rwLinkListInitialize(&sector->collAtomicsInWorldSector);
    rwLinkListInitialize(&sector->lightsInWorldSector);
    const size_t n = static_cast<size_t>(numVertices);
    bool ok = true;
    // Zero bytes gives null without counting as a failure, so an empty sector is valid. After the
    // first real failure the remaining requests return null at once, which lets the code below run
    // straight through and test ok a single time.
    auto allocate = [&](size_t bytes) -> void * {
        if (bytes == 0 || !ok) {
            return nullptr;
        }
        void *const block = RwMalloc(bytes, worldHint);
        if (!block) {
            rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, bytes));
            ok = false;
        } else {
            std::memset(block, 0, bytes);
        }
        return block;
    };
    if (!(world->flags & rpWORLDNATIVE)) {
        sector->vertices = static_cast<RwV3d *>(allocate(sizeof(RwV3d) * n));
        if (world->flags & rpWORLDNORMALS) {
            sector->normals = static_cast<RpVertexNormal *>(allocate(sizeof(RpVertexNormal) * n));
        }
        if (world->flags & rpWORLDPRELIT) {
            sector->preLitLum = static_cast<RwRGBA *>(allocate(sizeof(RwRGBA) * n));
        }
        for (RwInt32 s = 0; s < world->numTexCoordSets && s < rwMAXTEXTURECOORDS; ++s) {
            sector->texCoords[s] = static_cast<RwTexCoords *>(allocate(sizeof(RwTexCoords) * n));
        }
        sector->triangles = static_cast<RpTriangle *>(allocate(sizeof(RpTriangle) * static_cast<size_t>(numTriangles)));
    }
    // Runs even when an array could not be allocated, because FreeSectorData calls the matching
    // plug-in destructors and they need constructed data.
    RwPluginRegistryInitObject(&sectorRegistry, sector);
    if (!ok) {
        FreeSectorData(sector, true);
        RwFree(sector);
        return nullptr;
    }
    return sector;
}

// The type is the byte offset of the split axis within a vector: 0, 4 and 8 stand for x, y and z.
// On failure the two subtrees are not freed and remain the caller's.
RpPlaneSector *rpPlaneSectorCreate(RwInt32 type, RwReal leftValue, RwReal rightValue, RpSector *left, RpSector *right)
{
    if ((type != 0 && type != 4 && type != 8) || !left || !right) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, type));
        return nullptr;
    }
    auto *const plane = static_cast<RpPlaneSector *>(RwMalloc(sizeof(RpPlaneSector), worldHint));
    if (!plane) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RpPlaneSector)));
        return nullptr;
    }
    *plane = RpPlaneSector{type, leftValue, left, right, leftValue, rightValue};
    return plane;
}

// Replaces the world's tree and takes over root, which must not share nodes with the old tree
// because that one is destroyed first. A null result has two meanings: if the tree was too deep,
// the world is unchanged and root is still the caller's; if a mesh could not be built, the new
// tree is already installed.
RpWorld *rpWorldSetTree(RpWorld *world, RpSector *root)
{
    RwInt32 depth = 0;
    // Checked before anything is destroyed, because the other walks use stacks sized by
    // rpWORLDMAXTREEDEPTH.
    if (!rpWorldTreeDepth(root, &depth)) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADARGUMENT, depth));
        return nullptr;
    }
    rpWorldDestroyTree(world->rootSector, (world->object.privateFlags & rpWORLDSINGLEMALLOC) != 0);
    world->rootSector = root;
    rpWorldSetSectorBoundingBoxes(world);
    return rpWorldBuildSectorMeshes(world) ? world : nullptr;
}

// Depth counts the plane sectors on the longest path: a lone world sector, or a null root, gives
// 0, and a plane sector above another one gives 2. On refusal depth is set to the first level
// beyond the limit.
bool rpWorldTreeDepth(const RpSector *root, RwInt32 *depth)
{
    struct Pending {
        const RpSector *node;
        RwInt32 level;
    };
    Pending stack[rpWORLDMAXTREEDEPTH + 1];
    RwInt32 top = 0;
    *depth = 0;
    const RpSector *node = root;
    RwInt32 level = 0;
    while (node) {
        if (node->type >= 0) {
            ++level;
            if (level > rpWORLDMAXTREEDEPTH) {
                *depth = level;
                return false;
            }
            *depth = level > *depth ? level : *depth;
            const auto *const plane = reinterpret_cast<const RpPlaneSector *>(node);
            // The level is saved with the right subtree, because by the time it is taken up the
            // walk may have gone much deeper on the left.
            stack[top++] = Pending{plane->rightSubTree, level};
            node = plane->leftSubTree;
        } else {
            if (top == 0) {
                break;
            }
            --top;
            node = stack[top].node;
            level = stack[top].level;
        }
    }
    return true;
}

RwInt32 rpWorldModuleRegister()
{
    // All registrations run, in the order written, before any result is looked at. Each plug-in
    // comes before its stream callbacks, and the size 0 entries add no bytes to the objects; they
    // exist to carry stream chunks.
    const RwInt32 results[] = {
        RwEngineRegisterPlugin(sizeof(WorldModule), rwID_WORLDMODULE, WorldOpen, WorldClose),
        RwEngineRegisterPlugin(0, rwID_WORLDCOUNTMODULE, CountOpen, CountClose),
        RpWorldSectorRegisterPlugin(0, rwID_BINMESHPLUGIN, nullptr, nullptr, nullptr),
        RpWorldSectorRegisterPluginStream(rwID_BINMESHPLUGIN, SectorBinMeshRead, SectorBinMeshWrite, SectorBinMeshSize),
        RpWorldSectorRegisterPlugin(0, rwID_PIPELINECLAIM, nullptr, nullptr, nullptr),
        RpWorldSectorRegisterPluginStream(rwID_PIPELINECLAIM, rpPipelineClaimRead, SectorClaimWrite, SectorClaimSize),
        RpWorldRegisterPlugin(0, rwID_PIPELINECLAIM, nullptr, nullptr, nullptr),
        RpWorldRegisterPluginStream(rwID_PIPELINECLAIM, rpPipelineClaimRead, WorldClaimWrite, WorldClaimSize),
    };
    for (const RwInt32 result : results) {
        if (result < 0) {
            return result;
        }
    }
    // Success returns the world module's own offset, the first entry in the table.
    return results[0];
}

RwPluginRegistry *rpWorldRegistry() { return &worldRegistry; }
RwPluginRegistry *rpWorldSectorRegistry() { return &sectorRegistry; }
RpWorld *rpWorldBeingRead() { return beingRead; }
void rpWorldSetBeingRead(RpWorld *world) { beingRead = world; }

RwInt32 rpWorldFormatTexCoordSets(RwUInt32 format) { return rpGeometryFormatTexCoordSets(format); }

// Pushes the world at the head of the list. False means that the module is not open or no entry
// could be allocated; the world itself is not freed, so the caller has to clean up.
bool rpWorldListAdd(RpWorld *world, RwUInt64 blockSize)
{
    if (!ModuleOpen() || !Module()->listFreeList) {
        return false;
    }
    auto *const entry = static_cast<WorldListEntry *>(RwEngineFreeListAlloc(Module()->listFreeList, listEntryHint));
    if (!entry) {
        return false;
    }
    entry->world = world;
    entry->blockSize = blockSize;
    entry->next = Module()->head;
    Module()->head = entry;
    return true;
}

void rpWorldListRemove(RpWorld *world)
{
    if (!ModuleOpen()) {
        return;
    }
    // Walks the links rather than the entries, so removing the head needs no special case. A world
    // that is not in the list is silently ignored.
    for (WorldListEntry **at = &Module()->head; *at; at = &(*at)->next) {
        if ((*at)->world == world) {
            WorldListEntry *const entry = *at;
            *at = entry->next;
            RwEngineFreeListFree(Module()->listFreeList, entry);
            return;
        }
    }
}

// Sectors hold no pointer to their world, so the owner is searched for. For worlds without the
// single block flag this can visit every sector, so it is costly in inner loops. A sector not yet
// placed in a listed world's tree gives null.
RpWorld *RpWorldSectorGetWorld(const RpWorldSector *sector)
{
    if (!ModuleOpen() || !sector) {
        return nullptr;
    }
    const auto address = reinterpret_cast<RwUInt64>(sector);
    for (WorldListEntry *entry = Module()->head; entry; entry = entry->next) {
        RpWorld *const world = entry->world;
        if (world->object.privateFlags & rpWORLDSINGLEMALLOC) {
            const auto start = reinterpret_cast<RwUInt64>(world);
            // The end is exclusive: a world at 0x1000 with a block of 0x500 bytes owns addresses
            // 0x1000 to 0x14FF. This answers without walking the tree.
            if (address >= start && address < start + entry->blockSize) {
                return world;
            }
            continue;
        }
        bool found = false;
        WalkSectors(world->rootSector, [&](RpWorldSector *candidate) {
            found = candidate == sector;
            // Returning false ends the walk as soon as the sector has been found.
            return !found;
        });
        if (found) {
            return world;
        }
    }
    return nullptr;
}

bool rpWorldBuildSectorMeshes(RpWorld *world)
{
    bool ok = true;
    WalkSectors(world->rootSector, [&](RpWorldSector *sector) {
        // Sectors that already have a mesh, for instance one read from a stream, keep it. The
        // first failure stops the walk, and meshes built up to then stay with their sectors.
        if (!sector->mesh) {
            ok = BuildSectorMesh(world, sector);
        }
        return ok;
    });
    return ok;
}

// Passes the world's box down the tree and cuts it at each plane sector; every leaf reached
// receives what is left. It sets boundingBox only and leaves tightBoundingBox alone.
void rpWorldSetSectorBoundingBoxes(RpWorld *world)
{
    struct Pending {
        RpSector *node;
        RwBBox box;
    };
    Pending stack[rpWORLDMAXTREEDEPTH];
    RwInt32 depth = 0;
    RpSector *node = world->rootSector;
    RwBBox box = world->boundingBox;
    while (node) {
        if (node->type < 0) {
            reinterpret_cast<RpWorldSector *>(node)->boundingBox = box;
            if (depth == 0) {
                break;
            }
            --depth;
            node = stack[depth].node;
            box = stack[depth].box;
            continue;
        }
        const auto *const plane = reinterpret_cast<RpPlaneSector *>(node);
        // Turns the byte offset into an index, so type 8 becomes 2 and selects z. The indexing
        // below depends on x, y and z lying next to each other in the vector.
        const RwInt32 axis = plane->type / 4;
        if (depth >= rpWORLDMAXTREEDEPTH) {
            break;
        }
        // The right half is copied before the left cut changes box. The halves may overlap: with x
        // from 0 to 100, leftValue 60 and rightValue 40, the left child gets 0 to 60 and the right
        // one 40 to 100.
        RwBBox right = box;
        (&right.inf.x)[axis] = plane->rightValue;
        stack[depth++] = Pending{plane->rightSubTree, right};
        (&box.sup.x)[axis] = plane->leftValue;
        node = plane->leftSubTree;
    }
}

// Creates a world whose tree is a single empty sector covering the given box, so rootSector is
// valid from the start. rpWorldSetTree can replace that sector later.
RpWorld *RpWorldCreate(RwBBox *boundingBox)
{
    auto *const world = static_cast<RpWorld *>(RwMalloc(static_cast<size_t>(worldRegistry.sizeOfStruct), worldHint));
    if (!world) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, worldRegistry.sizeOfStruct));
        return nullptr;
    }
    std::memset(static_cast<void *>(world), 0, static_cast<size_t>(worldRegistry.sizeOfStruct));
    auto *const sector =
        static_cast<RpWorldSector *>(RwMalloc(static_cast<size_t>(sectorRegistry.sizeOfStruct), worldHint));
    if (!sector) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sectorRegistry.sizeOfStruct));
        RwFree(world);
        return nullptr;
    }
    std::memset(static_cast<void *>(sector), 0, static_cast<size_t>(sectorRegistry.sizeOfStruct));
    sector->type = rpWORLDSECTORTYPE;
    sector->boundingBox = *boundingBox;
    sector->tightBoundingBox = *boundingBox;
    rwLinkListInitialize(&sector->collAtomicsInWorldSector);
    rwLinkListInitialize(&sector->lightsInWorldSector);

    world->object = RwObjectHeader{rpWORLD, 0, 0, 0, nullptr};
    world->renderOrder = rpWORLDRENDERBACK2FRONT;
    RpMaterialListInitialize(&world->matList);
    world->rootSector = reinterpret_cast<RpSector *>(sector);
    rwLinkListInitialize(&world->clumpList);
    rwLinkListInitialize(&world->lightList);
    rwLinkListInitialize(&world->directionalLightList);
    world->currentClumpLink = rwLinkListGetTerminator(&world->clumpList);
    world->boundingBox = *boundingBox;
    world->renderCallBack = RpWorldDefaultSectorRenderCallBack;
    // The world is listed before any plug-in constructor runs, so a constructor can already find
    // the owner through RpWorldSectorGetWorld. A failure here has no plug-in data to undo, which
    // is why two plain frees are enough.
    if (!rpWorldListAdd(world, 0)) {
        RwFree(sector);
        RwFree(world);
        return nullptr;
    }
    RwPluginRegistryInitObject(&worldRegistry, world);
    RwPluginRegistryInitObject(&sectorRegistry, sector);
    if (!rpWorldBuildSectorMeshes(world)) {
        // By now the world is listed and its plug-ins are constructed, so the full destroy is
        // needed instead of plain frees.
        RpWorldDestroy(world);
        return nullptr;
    }
    return world;
}

// Leaves the list first, so sector plug-in destructors can no longer look this world up. Clumps
// and lights in the world's lists are not destroyed by this function. For a single block world the
// final RwFree also releases the tree, so it has to come last.
RwBool RpWorldDestroy(RpWorld *world)
{
    rpWorldListRemove(world);
    const bool block = (world->object.privateFlags & rpWORLDSINGLEMALLOC) != 0;
    RpMaterialListDeinitialize(&world->matList);
    rpWorldDestroyTree(world->rootSector, block);
    world->rootSector = nullptr;
    RwPluginRegistryDeInitObject(&worldRegistry, world);
    RwFree(world);
    return 1;
}

RpWorld *RpWorldForAllClumps(RpWorld *world, RpClumpCallBack callback, void *data)
{
    RwLLLink *const end = rwLinkListGetTerminator(&world->clumpList);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(&world->clumpList); link != end;) {
        RpClump *const clump = rwLLLinkGetData(link, RpClump, inWorldLink);
        // The next link is fetched before the callback, which may therefore remove or destroy the
        // clump it is given, but not the one after it. A null return ends the loop.
        link = link->next;
        if (!callback(clump, data)) {
            break;
        }
    }
    return world;
}

RpWorld *RpWorldForAllMaterials(RpWorld *world, RpMaterialCallBack callback, void *data)
{
    for (RwInt32 i = 0; i < world->matList.numMaterials; ++i) {
        if (!callback(world->matList.materials[i], data)) {
            break;
        }
    }
    return world;
}

namespace {

// Returns false when the callback ended the loop, so that RpWorldForAllLights can skip its second
// list. As with clumps, the callback may remove the light it is given.
bool ForAllLightsIn(RwLinkList *list, RpLightCallBack callback, void *data)
{
    RwLLLink *const end = rwLinkListGetTerminator(list);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != end;) {
        RpLight *const light = rwLLLinkGetData(link, RpLight, inWorld);
        link = link->next;
        if (!callback(light, data)) {
            return false;
        }
    }
    return true;
}

}  // namespace

RpWorld *RpWorldForAllLights(RpWorld *world, RpLightCallBack callback, void *data)
{
    if (ForAllLightsIn(&world->directionalLightList, callback, data)) {
        ForAllLightsIn(&world->lightList, callback, data);
    }
    return world;
}

// Visits the directional lights of the current world. With no current world the callback is not
// called and the result is still 1.
RwBool RpWorldForAllGlobalLights(RpLightCallBack callback, void *data)
{
    auto *const world = static_cast<RpWorld *>(RWSRCGLOBAL(curWorld));
    if (world) {
        ForAllLightsIn(&world->directionalLightList, callback, data);
    }
    return 1;
}

RpWorld *RpWorldForAllWorldSectors(RpWorld *world, RpWorldSectorCallBack callback, void *data)
{
    WalkSectors(world->rootSector, [&](RpWorldSector *sector) { return callback(sector, data) != nullptr; });
    return world;
}

RpWorldSector *RpWorldSectorForAllMeshes(RpWorldSector *sector, RpMeshCallBack callback, void *data)
{
    if (!sector->mesh) {
        return nullptr;
    }
    RpMeshHeaderForAllMeshes(sector->mesh, callback, data);
    return sector;
}

// Joins the tight boxes of all sectors. The first one seeds the result, since starting from a
// zeroed box would wrongly include the origin. Adding the two opposite corners covers a whole
// axis-aligned box.
RwBool RpWorldCalcTightBoundingBox(const RpWorld *world, RwBBox *box)
{
    bool first = true;
    WalkSectors(world->rootSector, [&](RpWorldSector *sector) {
        const RwBBox &tight = sector->tightBoundingBox;
        if (first) {
            *box = tight;
            first = false;
        } else {
            RwBBoxAddPoint(box, &tight.sup);
            RwBBoxAddPoint(box, &tight.inf);
        }
        return true;
    });
    return 1;
}

RpWorld *RpWorldSetSectorRenderCallBack(RpWorld *world, RpWorldSectorCallBackRender callback)
{
    // Null restores the default callback, so renderCallBack is never null through this setter and
    // RpWorldSectorInstanceStep can call it without a test.
    world->renderCallBack = callback ? callback : RpWorldDefaultSectorRenderCallBack;
    return world;
}

RpWorldSectorCallBackRender RpWorldGetSectorRenderCallBack(const RpWorld *world) { return world->renderCallBack; }

// Picks the pipeline from the most specific to the most general: the sector's own, then the
// current world's, then the global one. A sector without triangles counts as rendered; null means
// that no pipeline was found or that it failed.
RpWorldSector *RpWorldDefaultSectorRenderCallBack(RpWorldSector *sector)
{
    if (sector->numTriangles == 0) {
        return sector;
    }
    RxPipeline *pipeline = sector->pipeline;
    if (!pipeline) {
        const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
        pipeline = world ? world->pipeline : nullptr;
    }
    if (!pipeline) {
        pipeline = RxPipelineGetGlobals()->currentWorldSectorPipeline;
    }
    if (!pipeline) {
        return nullptr;
    }
    return RxPipelineExecute(pipeline, sector, 1) ? sector : nullptr;
}

RxPipeline *RpWorldSetDefaultSectorPipeline(RxPipeline *pipeline)
{
    RxPipelineGlobals *const globals = RxPipelineGetGlobals();
    // Null selects the platform's own sector pipeline again. Sectors or worlds with a pipeline of
    // their own are not affected.
    globals->currentWorldSectorPipeline = pipeline ? pipeline : globals->platformWorldSectorPipeline;
    return globals->currentWorldSectorPipeline;
}

RpWorldSector *RpWorldSectorInstanceStep(RpWorldSector *sector)
{
    // The cached entry goes first, so the render callback cannot reuse it. This happens even if
    // there is no current world and the call then returns null.
    if (sector->repEntry) {
        RwResourcesFreeEntry(sector->repEntry);
        sector->repEntry = nullptr;
    }
    const auto *const world = static_cast<const RpWorld *>(RWSRCGLOBAL(curWorld));
    if (!world) {
        return nullptr;
    }
    return world->renderCallBack(sector);
}

RwInt32 RpWorldRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    // The registry functions from here on are thin wrappers: each passes its arguments on to the
    // world or the sector registry and returns that registry's result unchanged.
    return RwPluginRegistryAddPlugin(&worldRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpWorldRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&worldRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpWorldSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&worldRegistry, pluginID, alwaysCB);
}

RwInt32 RpWorldSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB)
{
    return RwPluginRegistrySetStreamClaimCallback(&worldRegistry, pluginID, claimCB);
}

RwInt32 RpWorldGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&worldRegistry, pluginID); }

RwBool RpWorldValidatePlugins(const RpWorld *) { return 1; }

RwInt32 RpWorldSectorRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                    RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&sectorRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpWorldSectorRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                          RwPluginDataChunkWriteCallBack writeCB,
                                          RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&sectorRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpWorldSectorSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&sectorRegistry, pluginID, alwaysCB);
}

RwInt32 RpWorldSectorSetStreamClaimCallBack(RwUInt32 pluginID, RwPluginDataChunkClaimCallBack claimCB)
{
    return RwPluginRegistrySetStreamClaimCallback(&sectorRegistry, pluginID, claimCB);
}

RwInt32 RpWorldSectorGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&sectorRegistry, pluginID);
}

RwBool RpWorldSectorValidatePlugins(const RpWorldSector *) { return 1; }
