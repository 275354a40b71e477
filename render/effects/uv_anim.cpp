/*
 * Turns the bytes of a level resource into a UV animation dictionary and plays the animations that
 * models have bound from it. The resource handler copies the bytes out of the level stream and
 * hands them to ReadUVAnimDictionary, which makes the result the schema's current dictionary. A
 * controller picks one animated material when it is built and moves it on with each running tick.
 * The two halves meet only through the engine's current dictionary, so a dictionary must be loaded
 * before the models that use it.
 */
#include "render/effects/uv_anim.h"

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/dict_schema.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/uvanim.h"
#include "framework/entities/attribute_packet.h"
#include "framework/levels/model_resources.h"
#include "framework/levels/resource_chunk.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shell/logic_manager.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kType[] = "UVA";

CUVAnimResourceHandler g_handler;

RpAtomic *FirstAtomic(RpAtomic *atomic, void *data)
{
    *static_cast<RpAtomic **>(data) = atomic;
    // Returning null ends RpClumpForAllAtomics, so the first atomic visited is the one kept.
    return nullptr;
}

// The last material of the clump's first atomic that carries a UV animation, or null.
RpMaterial *AnimatedMaterial(RpClump *clump)
{
    RpAtomic *atomic = nullptr;
    RpClumpForAllAtomics(clump, FirstAtomic, &atomic);
    RpGeometry *const geometry = atomic ? RpAtomicGetGeometry(atomic) : nullptr;
    if (!geometry)
        return nullptr;
    RpMaterial *found = nullptr;
    // The loop runs on after a match, so with animated materials at 1 and 3 the result is 3.
    for (RwInt32 i = 0; i < RpGeometryGetNumMaterials(geometry); ++i) {
        RpMaterial *const material = RpGeometryGetMaterial(geometry, i);
        if (material && RpUVAnimMaterialHasAnims(material))
            found = material;
    }
    return found;
}

}  // namespace

RtDict *ReadUVAnimDictionary(const void *bytes, size_t size, std::string *problem)
{
    std::string why;
    RtDictType *const schema = RpUVAnimGetDictSchema();
    // RwMemory holds a 32-bit length, so a larger size is refused rather than cut short by the
    // cast below.
    if (!schema || !bytes || size == 0 || size > 0xFFFFFFFFu) {
        if (problem)
            *problem = "no bytes, or no UV animations to read them";
        return nullptr;
    }
    RwMemory memory = {static_cast<RwUInt8 *>(const_cast<void *>(bytes)), RwUInt32(size)};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    if (!stream)
        return nullptr;
    // The dictionary's chunk ends the bytes, and its entry count accounts for all of it.
    CResourceChunk chunk;
    RtDict *dictionary = nullptr;
    if (chunk.Find(stream, rwID_UVANIMDICT, why)) {
        dictionary = RtDictTypeStreamReadDict(schema, stream);
        // A dictionary that was read but does not end cleanly with its chunk is destroyed again,
        // so the caller gets either a complete one or null.
        if (!dictionary)
            why = "the engine refused its dictionary";
        else if (!chunk.End(stream, why)) {
            RtDictDestroy(dictionary);
            dictionary = nullptr;
        }
    }
    RwStreamClose(stream, nullptr);
    // Only a complete dictionary becomes current; after a failure the schema keeps the one it had.
    if (dictionary)
        RtDictTypeSetCurrentDict(schema, dictionary);
    else if (problem)
        *problem = why;
    return dictionary;
}

bool CUVAnimResourceHandler::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

void *CUVAnimResourceHandler::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                                   uint32_t &)
{
    if (!IsHandled(type) || !stream)
        return nullptr;
    // The dictionary is looked for within the resource's own bytes only.
    std::vector<RwUInt8> bytes(size);
    // The size test comes first, so an empty resource fails without a read. A short read is
    // dropped whole.
    if (size == 0 || RwStreamRead(stream, bytes.data(), size) != size) {
        GetDebugStream() << "UVA resource " << (name ? name : "") << ": ends early" << std::endl;
        return nullptr;
    }
    std::string problem;
    RtDict *const dictionary = ReadUVAnimDictionary(bytes.data(), bytes.size(), &problem);
    if (!dictionary)
        GetDebugStream() << "UVA resource " << (name ? name : "") << ": no UV animation dictionary: " << problem
                         << std::endl;
    return dictionary;
}

bool CUVAnimResourceHandler::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    RtDict *const dictionary = static_cast<RtDict *>(resource);
    RtDictType *const schema = RpUVAnimGetDictSchema();
    // The schema must let go of the dictionary before it is destroyed, or later models would look
    // up animations in freed memory. If another dictionary has become current since, that one
    // stays.
    if (dictionary && schema && RtDictTypeGetCurrentDict(schema) == dictionary)
        RtDictTypeSetCurrentDict(schema, nullptr);
    if (dictionary)
        RtDictDestroy(dictionary);
    return true;
}

// The material is borrowed from the model: nothing here frees it, so the model has to outlive the
// ticks. When no animated material is found the pointer is null and Tick does nothing.
CUVAnimController::CUVAnimController(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    // A later model replaces the choice of an earlier one.
    for (RpClump *const model : GetModelClumps(packet))
        m_material = AnimatedMaterial(model);
    RunningTickEvent.AddDelegate(this, &CUVAnimController::Tick, 0, "CUVAnimController::Tick");
}

CUVAnimController::~CUVAnimController() { RunningTickEvent.RemoveDelegate(this, &CUVAnimController::Tick); }

// With several speed commands in one packet the last one read counts; the new speed applies from
// the next tick.
void CUVAnimController::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next())
        if (it.GetCommandId() == kCmdSpeed)
            it.GetCommand().ReadFloat(m_speed);
}

void CUVAnimController::Tick()
{
    if (!m_material)
        return;
    // Each tick stands for 0.02 s, so at speed 1 fifty ticks play one second of animation, and
    // speed 2.5 adds 0.05 s a tick. Adding time only moves the interpolators; the second call puts
    // their result into the material.
    RpUVAnimMaterialAddAnimTime(m_material, m_speed * 0.02f);
    RpUVAnimMaterialApplyInterpolators(m_material);
}
