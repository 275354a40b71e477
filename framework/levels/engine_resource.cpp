#include "framework/levels/engine_resource.h"

#include "engine/core/camera.h"
#include "engine/core/chunk.h"
#include "engine/core/image.h"
#include "engine/core/memory.h"
#include "engine/core/pitexdict.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_device.h"
#include "engine/toolkit2d/rt2d_maestro.h"
#include "engine/world/anim.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/skin.h"
#include "engine/world/world.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "framework/levels/resource_chunk.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shared/framework_services.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <string>

namespace {

constexpr RwUInt32 kMaestroChunk = 0x1B1;

RwCamera *ResourceCamera()
{
    const auto camera = GetFrameworkServices().resourceCamera;
    return camera ? camera() : nullptr;
}

// The types claimed and the chunk each one's data must begin with. A font is claimed with no
// chunk of its own: it loads nothing, whatever its data.
constexpr RwUInt32 kNoChunk = 0;
constexpr struct {
    const char *name;
    RwUInt32 chunk;
} kEngineTypes[] = {
    {"WORLD", rwID_WORLD},   {"TEXDICTIONARY", rwID_TEXDICTIONARY},     {"CLUMP", rwID_CLUMP},
    {"ATOMIC", rwID_ATOMIC}, {"HANIMANIMATION", rwID_ANIMANIMATION},    {"2DMAESTRO", kMaestroChunk},
    {"2DFONT", kNoChunk},    {"PITEXDICTIONARY", rwID_PITEXDICTIONARY},
};

// The type after "rwID" and one more character, or null when the text is shorter.
const char *EngineTypeName(const char *type)
{
    if (!type || std::strncmp(type, "rwID", 4) != 0 || type[4] == '\0')
        return nullptr;
    return type + 5;
}

// The chunk the type's data must hold; false for a type that is not claimed.
bool ChunkOfType(const char *type, RwUInt32 &chunk)
{
    const char *const name = EngineTypeName(type);
    if (!name)
        return false;
    for (const auto &known : kEngineTypes) {
        if (std::strcmp(name, known.name) == 0) {
            chunk = known.chunk;
            return true;
        }
    }
    return false;
}

// Either form of a texture dictionary makes the same object, unloaded the same way.
bool IsDictionaryChunk(RwUInt32 chunk) { return chunk == rwID_TEXDICTIONARY || chunk == rwID_PITEXDICTIONARY; }
bool ChunkFitsType(RwUInt32 chunk, RwUInt32 expected)
{
    return chunk == expected || (IsDictionaryChunk(chunk) && IsDictionaryChunk(expected));
}

bool NameAsksNoInstance(const char *name)
{
    if (!name)
        return false;
    std::string lower(name);
    for (char &c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("noinstance") != std::string::npos;
}

// Geometry that the device instance may be built for now: one user and no skin (a skin's
// instance depends on the hierarchy its atomic gets later).
bool InstanceNow(const RpAtomic *atomic, RwInt16 users)
{
    const RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    return geometry && geometry->refCount <= users && !RpSkinGeometryGetSkin(geometry);
}

// The lighting flag goes before instancing where the vertex colours carry the light; a lit
// geometry without them keeps it, since it would draw black.
void DropBakedLighting(RpGeometry *geometry)
{
    if (geometry->flags & rpGEOMETRYPRELIT)
        geometry->flags &= ~RwUInt32(rpGEOMETRYLIGHT);
}

RpAtomic *InstanceAtomic(RpAtomic *atomic, void *)
{
    if (InstanceNow(atomic, 1)) {
        DropBakedLighting(RpAtomicGetGeometry(atomic));
        RpAtomicInstance(atomic);
    }
    return atomic;
}

// Writes the object, lets `destroy` free it and reads it back from the written bytes.
template <typename T, typename Write, typename Read>
T *RoundTrip(T *object, RwUInt32 chunk, Write write, Read read, bool (*destroy)(T *))
{
    RwStream *const out = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    if (!out) {
        destroy(object);
        return nullptr;
    }
    const bool written = write(object, out) != nullptr;
    RwMemory memory = {nullptr, 0};
    RwStreamClose(out, &memory);
    destroy(object);
    T *result = nullptr;
    if (written && memory.start) {
        if (RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
            if (RwStreamFindChunk(in, chunk, nullptr, nullptr))
                result = read(in);
            RwStreamClose(in, nullptr);
        }
    }
    if (memory.start)
        RwFree(memory.start);
    return result;
}

bool DestroyClump(RpClump *clump) { return RpClumpDestroy(clump) != 0; }
bool DestroyAtomic(RpAtomic *atomic) { return RpAtomicDestroy(atomic) != 0; }

RwTexture *AskMipLevels(RwTexture *texture, void *)
{
    if (RwRaster *const raster = RwTextureGetRaster(texture))
        (void)RwRasterGetNumLevels(raster);
    return texture;
}

RwTexDictionary *MakeCurrent(RwTexDictionary *dictionary)
{
    if (dictionary) {
        RwTexDictionarySetCurrent(dictionary);
        RwTexDictionaryForAllTextures(dictionary, AskMipLevels, nullptr);
    }
    return dictionary;
}

// The main camera's update around device work, when there is a camera to update.
struct CameraUpdate {
    RwCamera *camera = ResourceCamera();
    bool open = camera && RwCameraBeginUpdate(camera);
    ~CameraUpdate()
    {
        if (open)
            RwCameraEndUpdate(camera);
    }
};

}  // namespace

RpAtomic *SetAtomicOcclusionRenderCallback(RpAtomic *atomic, void *)
{
    if (const auto render = GetFrameworkServices().occlusion.renderAtomic)
        atomic->renderCallBack = reinterpret_cast<RpAtomicCallBackRender>(render);
    return atomic;
}

Rt2dMaestro *ReadMaestroForMainCamera(RwStream *stream)
{
    if (!Rt2dIsOpen() || !Rt2dAnimIsOpen())
        return nullptr;
    if (RwCamera *const camera = ResourceCamera())
        Rt2dDeviceSetCamera(camera);
    return Rt2dMaestroStreamRead(nullptr, stream);
}

RpClump *PrepareClumpForDevice(RpClump *clump)
{
    {
        const CameraUpdate update;
        RpClumpForAllAtomics(clump, InstanceAtomic, nullptr);
    }
    return RoundTrip(clump, rwID_CLUMP, RpClumpStreamWrite, RpClumpStreamRead, DestroyClump);
}

RpAtomic *PrepareAtomicForDevice(RpAtomic *atomic)
{
    {
        const CameraUpdate update;
        if (InstanceNow(atomic, 1) && RpAtomicGetGeometry(atomic)->refCount == 1) {
            DropBakedLighting(RpAtomicGetGeometry(atomic));
            RpAtomicInstance(atomic);
        }
    }
    return RoundTrip(atomic, rwID_ATOMIC, RpAtomicStreamWrite, RpAtomicStreamRead, DestroyAtomic);
}

namespace RWS {

bool CEngineResource::IsHandled(const char *type)
{
    RwUInt32 chunk = kNoChunk;
    return ChunkOfType(type, chunk);
}

void *CEngineResource::Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
                            uint32_t &)
{
    m_refused = false;
    if (size == 0 || !stream)
        return nullptr;
    RwUInt32 expected = kNoChunk;
    if (!ChunkOfType(type, expected) || expected == kNoChunk)
        return nullptr;
    if (arguments)
        RwImageSetPath(arguments);
    const auto refuse = [&](const std::string &problem) -> void * {
        GetDebugStream() << "engine resource '" << (name ? name : "") << "' (" << type << "): " << problem
                         << "; refused" << std::endl;
        m_refused = true;
        return nullptr;
    };
    CResourceChunk chunk;
    std::string problem;
    if (!chunk.Begin(stream, size, 0, problem))
        return refuse(problem);
    const RwChunkHeaderInfo &header = chunk.GetHeader();
    // The object goes back to UnLoad by its declared type: data of another kind would be
    // destroyed as what it is not.
    if (!ChunkFitsType(header.type, expected)) {
        std::ostringstream text;
        text << "its data holds chunk 0x" << std::hex << header.type << ", not 0x" << expected;
        return refuse(text.str());
    }
    void *object = nullptr;
    switch (header.type) {
    case rwID_CLUMP:
        object = RpClumpStreamRead(stream);
        break;
    case rwID_TEXDICTIONARY:
        object = RwTexDictionaryStreamRead(stream);
        break;
    case rwID_PITEXDICTIONARY:
        object = RwTexDictionaryPIStreamRead(stream);
        break;
    case rwID_ANIMANIMATION:
        object = RtAnimAnimationStreamRead(stream);
        break;
    case kMaestroChunk:
        object = ReadMaestroForMainCamera(stream);
        break;
    default:
        // An atomic, a world or a font resource loads nothing: entities take their atomics
        // from clumps, and the level's worlds are the scene's.
        return nullptr;
    }
    if (!object)
        return nullptr;
    // What the counts of the chunk leave unread, or read past its end, is damage: the object
    // made of it goes before anything uses it.
    if (!chunk.End(stream, problem)) {
        UnLoad(type, object);
        return refuse(problem);
    }
    switch (header.type) {
    case rwID_CLUMP: {
        RpClump *clump = static_cast<RpClump *>(object);
        if (!NameAsksNoInstance(name))
            clump = PrepareClumpForDevice(clump);
        if (clump && GetFrameworkServices().occlusion.renderAtomic)
            RpClumpForAllAtomics(clump, SetAtomicOcclusionRenderCallback, nullptr);
        return clump;
    }
    case rwID_TEXDICTIONARY:
    case rwID_PITEXDICTIONARY:
        return MakeCurrent(static_cast<RwTexDictionary *>(object));
    default:
        return object;
    }
}

bool CEngineResource::LoadsNothing(const char *type, uint32_t)
{
    const char *const name = EngineTypeName(type);
    return name && (std::strcmp(name, "WORLD") == 0 || std::strcmp(name, "ATOMIC") == 0 ||
                    std::strcmp(name, "2DFONT") == 0);
}

bool CEngineResource::UnLoad(const char *type, void *resource)
{
    const char *const name = EngineTypeName(type);
    if (!name)
        return false;
    if (std::strcmp(name, "2DFONT") == 0)
        return true;
    if (!resource)
        return false;
    if (std::strcmp(name, "WORLD") == 0)
        return RpWorldDestroy(static_cast<RpWorld *>(resource)) != 0;
    if (std::strcmp(name, "TEXDICTIONARY") == 0 || std::strcmp(name, "PITEXDICTIONARY") == 0) {
        // The current dictionary must not be left pointing at freed memory.
        if (RwTexDictionaryGetCurrent() == resource)
            RwTexDictionarySetCurrent(nullptr);
        return RwTexDictionaryDestroy(static_cast<RwTexDictionary *>(resource)) != 0;
    }
    if (std::strcmp(name, "CLUMP") == 0)  // a clump still in a world leaves it as it is destroyed
        return RpClumpDestroy(static_cast<RpClump *>(resource)) != 0;
    if (std::strcmp(name, "ATOMIC") == 0)
        return RpAtomicDestroy(static_cast<RpAtomic *>(resource)) != 0;
    if (std::strcmp(name, "HANIMANIMATION") == 0)
        return RtAnimAnimationDestroy(static_cast<RtAnimAnimation *>(resource)) != 0;
    if (std::strcmp(name, "2DMAESTRO") == 0)
        return Rt2dMaestroDestroy(static_cast<Rt2dMaestro *>(resource)) != 0;
    return false;
}

}  // namespace RWS
