#include "engine/world/world_attach.h"

#include "engine/core/chunk.h"
#include "engine/core/chunk_tree.h"
#include "engine/world/anim_chunk_types.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/light.h"
#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/native_data.h"
#include "engine/world/pipeline_claim.h"
#include "engine/world/world.h"
#include "engine/world/world_device.h"
#include "engine/world/world_objects.h"

RwBool RpWorldPluginAttach()
{
    // The order of the modules is the order they open at engine start (and the reverse of the
    // order they close): lights close first, clumps then destroy what is left of theirs.
    // Then the world module (0x507 and 0x50B, with the entries of worlds and sectors), the
    // object extensions, the clump extensions of cameras and lights, and the device module.
    const RwInt32 results[] = {
        rpMaterialModuleRegister(),      rpMeshModuleRegister(),      rpGeometryModuleRegister(),
        rpClumpModuleRegister(),         rpLightModuleRegister(),     rpMaterialPipelineClaimRegister(),
        rpAtomicPipelineClaimRegister(), rpGeometryBinMeshRegister(), rpWorldModuleRegister(),
    };
    for (const RwInt32 result : results) {
        if (result < 0) {
            return 0;
        }
    }
    return RpWorldObjectsAttach() && rpClumpExtensionsRegister() >= 0 && RpWorldDeviceAttach();
}

void RpWorldRegisterChunkTypes()
{
    RtChunkTreeRegisterContainer(rwID_MATERIAL, "material");
    RtChunkTreeRegisterContainer(rwID_MATLIST, "material list");
    RtChunkTreeRegisterContainer(rwID_GEOMETRY, "geometry");
    RtChunkTreeRegisterContainer(rwID_GEOMETRYLIST, "geometry list");
    RtChunkTreeRegisterContainer(rwID_ATOMIC, "atomic");
    RtChunkTreeRegisterContainer(rwID_CLUMP, "clump");
    RtChunkTreeRegisterContainer(rwID_LIGHT, "light");
    RtChunkTreeRegisterContainer(rwID_WORLD, "world");
    RtChunkTreeRegisterContainer(rwID_PLANESECT, "plane sector");
    RtChunkTreeRegisterContainer(rwID_ATOMICSECT, "world sector");
    RtChunkTreeRegisterPluginData(rwID_NATIVEDATAPLUGIN, "native data");
    RtChunkTreeRegisterPluginData(rwID_BINMESHPLUGIN, "bin mesh");
    RtChunkTreeRegisterPluginData(rwID_PIPELINECLAIM, "pipeline claim");
    RpAnimationRegisterChunkTypes();
}
