/*
 * Finds the clump that an entity's attribute packet attaches and gives the entity its own copy of
 * it. The GUID is read from the packet, looked up in the resource registry and accepted when the
 * resource's type is rwID_CLUMP; the clump found stays the registry's, so the Create functions
 * work on clones. The atomic variants take one atomic out of the clone and destroy the rest, while
 * the clump variants keep it whole. Transform and visibility commands are applied separately, to a
 * clump that already exists.
 */
#include "framework/levels/model_resources.h"

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/world_objects.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/resource_registry.h"

#include <cstring>

namespace {

// The model resource of the packet: a clump, or null. A GUID that names another kind of
// resource (a texture dictionary, say) is no model.
RpClump *FindModelClump(const AttributePacket &packet)
{
    RwsGuid guid;
    if (!GetModelGuid(packet, guid))
        return nullptr;
    const char *type = nullptr;
    // The object comes back as an untyped pointer, so the cast below rests on the type text
    // matching.
    void *const resource = ResourceRegistry::FindByGuid(guid, &type);
    if (!resource || !type || std::strcmp(type, "rwID_CLUMP") != 0)
        return nullptr;
    return static_cast<RpClump *>(resource);
}

// Returning null ends the walk over the clump's atomics, so data keeps the first one visited.
RpAtomic *FirstAtomic(RpAtomic *atomic, void *data)
{
    *static_cast<RpAtomic **>(data) = atomic;
    return nullptr;
}

// Returning the atomic keeps the walk going. Only the render bit changes: if that bit is 0x04,
// flags of 0x05 become 0x01 when hidden and 0x05 again when shown.
RpAtomic *SetVisibility(RpAtomic *atomic, void *data)
{
    const bool hidden = *static_cast<const bool *>(data);
    RwUInt32 flags = RpAtomicGetFlags(atomic);
    flags = hidden ? (flags & ~RwUInt32(rpATOMICRENDER)) : (flags | rpATOMICRENDER);
    RpAtomicSetFlags(atomic, flags);
    return atomic;
}

}  // namespace

// The pointers are the registry's own models, not copies, and a model attached twice is listed
// twice.
std::vector<RpClump *> GetModelClumps(const AttributePacket &packet)
{
    std::vector<RpClump *> clumps;
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type);
        if (resource && type && std::strcmp(type, "rwID_CLUMP") == 0)
            clumps.push_back(static_cast<RpClump *>(resource));
    }
    return clumps;
}

// The first attach command decides: when its GUID cannot be read the result is false, and later
// attach commands are not tried.
bool GetModelGuid(const AttributePacket &packet, RwsGuid &guid)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next())
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdAttachResource)
            return it.GetCommand().ReadGuid(guid);
    return false;
}

RpAtomic *CreateAtomicFromModel(const AttributePacket &packet)
{
    RpClump *const model = FindModelClump(packet);
    if (!model)
        return nullptr;
    RpClump *const copy = RpClumpClone(model);
    if (!copy)
        return nullptr;
    // Stays null for a clump without atomics; the copy is then destroyed whole and null is
    // returned.
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(copy, FirstAtomic, &atomic);
    // The atomic must leave the copy first, since destroying a clump destroys the atomics still in
    // it.
    if (atomic)
        RpClumpRemoveAtomic(copy, atomic);
    // The atomic keeps its frame in the copy's hierarchy; the rest of the copy goes.
    if (atomic && RpAtomicGetFrame(atomic))
        RpClumpSetFrame(copy, nullptr);
    RpClumpDestroy(copy);
    return atomic;
}

RpAtomic *CreateFramedAtomicFromModel(const AttributePacket &packet)
{
    RpAtomic *const atomic = CreateAtomicFromModel(packet);
    if (atomic && !RpAtomicGetFrame(atomic)) {
        RwFrame *const frame = RwFrameCreate();
        if (!frame) {
            RpAtomicDestroy(atomic);
            return nullptr;
        }
        RpAtomicSetFrame(atomic, frame);
    }
    return atomic;
}

RpClump *CreateClumpFromModel(const AttributePacket &packet)
{
    RpClump *const model = FindModelClump(packet);
    return model ? RpClumpClone(model) : nullptr;
}

RpClump *CreateClumpInSceneFromModel(const AttributePacket &packet)
{
    RpClump *const clump = CreateClumpFromModel(packet);
    if (!clump)
        return nullptr;
    if (!RpClumpGetFrame(clump)) {
        RwFrame *const frame = RwFrameCreate();
        if (!frame) {
            RpClumpDestroy(clump);
            return nullptr;
        }
        RpClumpSetFrame(clump, frame);
    }
    if (RpWorld *const world = GetLevelSceneWorld())
        RpWorldAddClump(world, clump);
    return clump;
}

void ApplySystemCommandsToClump(RpClump *clump, const AttributePacket &packet)
{
    if (!clump)
        return;
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        switch (it.GetCommandId()) {
        case RWS::CSystemCommands::kCmdSetTransform: {
            RwFrame *const frame = RpClumpGetFrame(clump);
            RwMatrix matrix;
            if (!frame || !it.GetCommand().ReadMatrix(matrix))
                break;
            RwMatrix *const modelling = RwFrameGetMatrix(frame);
            *modelling = matrix;
            // The assignment replaced the matrix's flags along with its values, so they are worked
            // out again from the new values before the frame is marked as changed.
            RwMatrixOptimize(modelling, nullptr);
            RwFrameUpdateObjects(frame);
            break;
        }
        case RWS::CSystemCommands::kCmdSetHidden: {
            uint32_t value = 0;
            it.GetCommand().ReadUInt32(value);
            // SetVisibility reads its data as a bool, so the word is converted first: 2 hides just
            // as 1 does.
            bool hidden = value != 0;
            RpClumpForAllAtomics(clump, SetVisibility, &hidden);
            break;
        }
        default:
            break;
        }
    }
}
