// The light module (engine plug-in 0x505, with the counting module 0x50A): lights from a
// freelist, their plug-in registry, cone angles and the light chunk (0x12).
#include "engine/world/light.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/plugin_offsets.h"
#include "engine/core/record_bytes.h"
#include "engine/core/stream.h"
#include "engine/world/world_stream.h"

namespace {

// Creates, configures, streams and destroys lights whose memory comes from one freelist held in
// the engine's module data. Opening the module builds that freelist with the entry size the
// plug-in registry has at that moment, so plug-in data must be registered earlier. RpLightCreate
// takes an entry, fills in defaults and runs the plug-in constructors; RpLightDestroy undoes this,
// and closing the module calls it for lights still in use. The setters keep derived state in step,
// namely the no-chroma flag and the frame's update mark. Reading and writing share one 24-byte
// record layout, followed by the plug-in chunks.
constexpr RwUInt32 freeListHint = 0x40012;
constexpr RwUInt32 lightHint = 0x30012;
constexpr RwUInt32 structSize = 24;
// Entries are aligned to at least 4 bytes, or more if RpLight itself demands it.
constexpr RwInt32 recordAlignment = alignof(RpLight) > 4 ? alignof(RpLight) : 4;
constexpr RwReal pi = 3.14159265358979f;
constexpr RwReal halfPi = 1.57079632679490f;

struct LightModule {
    RwFreeList *freeList;
};

// Negative until the module opens; RpLightCreate tests this before it touches the module data.
RwInt32 moduleOffset = -1;
RwInt32 openCount = 0;
RwInt32 countModuleOpens = 0;
RwFreeList freeListSpace;
RwInt32 entriesPerBlock = 32;
RwInt32 blocksToPreallocate = 1;
// Starts at the bare RpLight size. Plug-in data lies behind the struct in the same entry, so
// sizeOfStruct, not sizeof(RpLight), is the size of an allocation.
RwPluginRegistry lightRegistry = RwPluginRegistryInitializer(sizeof(RpLight));

LightModule *Module() { return rwEngineModuleData<LightModule>(moduleOffset); }

// The sync callback every new light gives its frame link. It changes nothing in the light and
// hands the object back.
RwObjectFrameLink *SyncNothing(RwObjectFrameLink *object) { return object; }

// Stores the offset first, because Module() finds the freelist slot through it. A null return
// reports that the freelist could not be made. The block settings are read here once, so later
// changes to them do not affect a freelist already open.
void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    rwPluginOffsetClearOnClose(&moduleOffset);
    Module()->freeList =
        RwFreeListCreateAndPreallocateSpace(lightRegistry.sizeOfStruct, entriesPerBlock, recordAlignment,
                                            blocksToPreallocate, &freeListSpace, freeListHint);
    if (!Module()->freeList) {
        return nullptr;
    }
    ++openCount;
    return instance;
}

void DestroyLeftOver(void *entry, void *) { RpLightDestroy(static_cast<RpLight *>(entry)); }

// Destroys the lights still in use before the freelist goes. The freelist pointer must stay set
// during that walk, since RpLightDestroy returns each entry through Module()->freeList; it is
// nulled afterwards so that RpLightCreate refuses.
void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    if (Module()->freeList) {
        RwFreeListForAllUsed(Module()->freeList, DestroyLeftOver, nullptr);
        RwFreeListDestroy(Module()->freeList);
        Module()->freeList = nullptr;
    }
    --openCount;
    return instance;
}

void *CountOpen(void *instance, RwInt32, RwInt32)
{
    ++countModuleOpens;
    return instance;
}

void *CountClose(void *instance, RwInt32, RwInt32)
{
    --countModuleOpens;
    return instance;
}

// Compares the channels exactly and ignores alpha: (0.5, 0.5, 0.5) gives 1, (1, 1, 0.9) gives 0.
// Code that writes color directly must call this afterwards, as RpLightStreamRead does.
void SetNoChroma(RpLight *light)
{
    const RwRGBAReal &c = light->color;
    light->object.object.privateFlags = (c.red == c.green && c.red == c.blue) ? 1 : 0;
}

// Single-precision arc cosine by the classic rational approximation (fdlibm's acosf), so the
// cone angle comes out with the same bits on every machine.
RwReal ArcCosine(RwReal x)
{
    constexpr RwReal pio2Hi = 1.5707962513e+00f;
    constexpr RwReal pio2Lo = 7.5497894159e-08f;
    constexpr RwReal pS0 = 1.6666667163e-01f, pS1 = -3.2556581497e-01f, pS2 = 2.0121252537e-01f,
                     pS3 = -4.0055535734e-02f, pS4 = 7.9153501429e-04f, pS5 = 3.4793309169e-05f;
    constexpr RwReal qS1 = -2.4033949375e+00f, qS2 = 2.0209457874e+00f, qS3 = -6.8828397989e-01f,
                     qS4 = 7.7038154006e-02f;
    // Works on the bit pattern: with the sign bit masked off, comparing the integers orders
    // magnitudes, so 0x3F800000 stands for 1.0 and 0x3F000000 for 0.5.
    const RwUInt32 hx = std::bit_cast<RwUInt32>(x);
    const RwUInt32 ix = hx & 0x7FFFFFFF;
    if (ix >= 0x3F800000) {
        // |x| >= 1 (or not a number): the ends of the range.
        return (hx & 0x80000000) ? pi : 0.0f;
    }
    auto ratio = [&](RwReal z) {
        const RwReal p = z * (pS0 + z * (pS1 + z * (pS2 + z * (pS3 + z * (pS4 + z * pS5)))));
        const RwReal q = 1.0f + z * (qS1 + z * (qS2 + z * (qS3 + z * qS4)));
        return p / q;
    };
    // For |x| below 0.5 the result is pi/2 minus the arc sine of x. Pi/2 is split into a high and
    // a low part so that the low bits survive the subtraction.
    if (ix < 0x3F000000) {
        if (ix <= 0x23000000) {
            return pio2Hi + pio2Lo;  // |x| <= 2^-57
        }
        const RwReal r = ratio(x * x);
        return pio2Hi - (x - (pio2Lo - x * r));
    }
    // For x at or below -0.5, uses acos(x) = pi - 2 asin(sqrt((1 + x) / 2)). With x = -0.75, z is
    // 0.125, s about 0.3536, and the result about 2.419.
    if (hx & 0x80000000) {
        const RwReal z = (1.0f + x) * 0.5f;
        const RwReal s = std::sqrt(z);
        const RwReal w = ratio(z) * s - pio2Lo;
        return pi - 2.0f * (s + w);
    }
    const RwReal z = (1.0f - x) * 0.5f;
    const RwReal s = std::sqrt(z);
    // Clears the low 12 bits of the root so that df * df is exact in single precision. The next
    // line then recovers in c what the rounded root lost, which matters near x = 1, where the
    // angle is small.
    const RwReal df = std::bit_cast<RwReal>(std::bit_cast<RwUInt32>(s) & 0xFFFFF000);
    const RwReal c = (z - df * df) / (s + df);
    const RwReal w = ratio(z) * s + c;
    return 2.0f * (df + w);
}

// Offsets match RpLightStreamWrite: five reals from 0 to 19, flags at 20, type at 22. Change both
// together.
RpLightChunkInfo Decode(const RwUInt8 *record)
{
    return RpLightChunkInfo{rwRecordGetReal(record),       rwRecordGetReal(record + 4),  rwRecordGetReal(record + 8),
                            rwRecordGetReal(record + 12),  rwRecordGetReal(record + 16), rwRecordGetUInt16(record + 20),
                            rwRecordGetUInt16(record + 22)};
}

}  // namespace

// Returns the first negative offset met. The counting module asks for zero bytes of engine data,
// as its count is a file-level variable.
RwInt32 rpLightModuleRegister()
{
    const RwInt32 offset = RwEngineRegisterPlugin(sizeof(LightModule), rwID_LIGHTMODULE, ModuleOpen, ModuleClose);
    if (offset < 0) {
        return offset;
    }
    return RwEngineRegisterPlugin(0, rwID_LIGHTCOUNTMODULE, CountOpen, CountClose);
}

RpLight *RpLightCreate(RwInt32 type)
{
    if (moduleOffset < 0 || !Module()->freeList) {
        return nullptr;
    }
    auto *const light = static_cast<RpLight *>(RwEngineFreeListAlloc(Module()->freeList, lightHint));
    if (!light) {
        return nullptr;
    }
    // Clears only the RpLight part; the plug-in data behind it is left to the constructors run
    // below.
    std::memset(light, 0, sizeof(RpLight));
    rwObjectFrameLinkInitialize(&light->object, rpLIGHT, SyncNothing);
    light->object.object.subType = static_cast<RwUInt8>(type);
    light->object.object.flags = rpLIGHTLIGHTATOMICS | rpLIGHTLIGHTWORLD;
    // The default colour is white, so the no-chroma flag starts at 1 without a call to
    // SetNoChroma.
    light->object.object.privateFlags = 1;
    light->radius = 0.0f;
    light->color = RwRGBAReal{1.0f, 1.0f, 1.0f, 1.0f};
    light->minusCosAngle = 0.0f;
    rwLinkListInitialize(&light->WorldSectorsInLight);
    rwLLLinkInitialize(&light->inWorld);
    // One less than the engine's current counter, so a new light does not carry the current value.
    // A counter of 0 wraps to 65535.
    light->lightFrame = static_cast<RwUInt16>(RWSRCGLOBAL(lightFrame) - 1);
    // No frame is attached yet, so on failure handing the entry back to the freelist is enough.
    if (!RwPluginRegistryInitObject(&lightRegistry, light)) {
        RwEngineFreeListFree(Module()->freeList, light);
        return nullptr;
    }
    return light;
}

// Plug-in destructors run first, while the light still has its frame and fields; the entry is
// freed last. The light must not be used afterwards.
RwBool RpLightDestroy(RpLight *light)
{
    RwPluginRegistryDeInitObject(&lightRegistry, light);
    RwObjectReleaseFrame(&light->object);
    RwEngineFreeListFree(Module()->freeList, light);
    return 1;
}

void RpLightSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    entriesPerBlock = blockSize;
    blocksToPreallocate = numBlocksToPrealloc;
}

// The radius is stored before the frame is marked, so the update works with the new value. A light
// without a frame just keeps the number.
RpLight *RpLightSetRadius(RpLight *light, RwReal radius)
{
    light->radius = radius;
    if (RwFrame *const frame = RpLightGetFrame(light)) {
        RwFrameUpdateObjects(frame);
    }
    return light;
}

RpLight *RpLightSetColor(RpLight *light, const RwRGBAReal *color)
{
    light->color = *color;
    SetNoChroma(light);
    return light;
}

// A fresh light holds 0 and so gives pi/2. Stored values of -1 or less give an angle of 0.
RwReal RpLightGetConeAngle(const RpLight *light) { return ArcCosine(-light->minusCosAngle); }

RpLight *RpLightSetConeAngle(RpLight *light, RwReal angle)
{
    // Written as a negated range test so that a not-a-number angle is refused too; every
    // comparison with one is false.
    if (!(angle >= 0.0f && angle <= halfPi)) {
        return nullptr;
    }
    // Stores the negated cosine, which falls from 0 towards -1 as the cone narrows: pi/3 is stored
    // as about -0.5, and RpLightGetConeAngle negates it again.
    light->minusCosAngle = -std::cos(angle);
    return light;
}

RwInt32 RpLightRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&lightRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RpLightRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&lightRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RpLightSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&lightRegistry, pluginID, alwaysCB);
}

RwInt32 RpLightGetPluginOffset(RwUInt32 pluginID) { return RwPluginRegistryGetPluginOffset(&lightRegistry, pluginID); }

RwBool RpLightValidatePlugins(const RpLight *) { return 1; }

RwUInt32 RpLightStreamGetSize(const RpLight *light)
{
    // The 48 is the struct's header (12), its data (24) and the header in front of the plug-in
    // chunks (12). The light chunk's own header is not counted.
    return static_cast<RwUInt32>(RwPluginRegistryGetSize(&lightRegistry, light)) + 48;
}

RpLight *RpLightStreamWrite(RpLight *light, RwStream *stream)
{
    RwUInt8 record[structSize];
    rwRecordPutReal(record, light->radius);
    rwRecordPutReal(record + 4, light->color.red);
    rwRecordPutReal(record + 8, light->color.green);
    rwRecordPutReal(record + 12, light->color.blue);
    rwRecordPutReal(record + 16, light->minusCosAngle);
    rwRecordPutUInt16(record + 20, light->object.object.flags);
    rwRecordPutUInt16(record + 22, light->object.object.subType);
    // The order is the file format, and the first failure stops the chain. Bytes already written
    // stay in the stream. Alpha is not stored.
    if (!rpStreamWriteHeader(stream, rwID_LIGHT, RpLightStreamGetSize(light)) ||
        !rpStreamWriteHeader(stream, rwID_STRUCT, structSize) || !RwStreamWrite(stream, record, structSize) ||
        !RwPluginRegistryWriteDataChunks(&lightRegistry, stream, light)) {
        return nullptr;
    }
    return light;
}

RpLightChunkInfo *RpLightReadStruct(RwStream *stream, RpLightChunkInfo *info, RwInt32 *size)
{
    RwUInt8 record[structSize];
    RwUInt32 length = 0;
    if (!rpStreamReadStruct(stream, record, structSize, &length)) {
        return nullptr;
    }
    // Longer structs are accepted, but a shorter one would leave part of the record unfilled, so
    // info stays untouched and the error carries the length found.
    if (length < structSize) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return nullptr;
    }
    *info = Decode(record);
    // The size covers the struct's header as well, so a plain 24-byte struct reports 36.
    if (size) {
        *size = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return info;
}

RpLight *RpLightStreamRead(RwStream *stream)
{
    // The struct chunk's version is checked by the chunk search; chunks older than 0x35000,
    // the only ones that stored the cone's tangent, never get this far.
    RwUInt8 record[structSize];
    if (!rpStreamReadStruct(stream, record, structSize, nullptr)) {
        return nullptr;
    }
    const RpLightChunkInfo info = Decode(record);
    // The sub-type field is one byte, so only the low byte of the stored type is used.
    const RwInt32 type = info.type & 0xFF;
    RpLight *const light = RpLightCreate(type);
    if (!light) {
        return nullptr;
    }
    light->radius = info.radius;
    // Alpha is absent from the record and is set to 1. The colour is written directly, hence the
    // SetNoChroma call below.
    light->color = RwRGBAReal{info.red, info.green, info.blue, 1.0f};
    light->minusCosAngle = info.minusCosAngle;
    SetNoChroma(light);
    light->object.object.flags = static_cast<RwUInt8>(info.flags & 0xFF);
    // The constructors have already run, so a failure here needs the full RpLightDestroy rather
    // than a bare return to the freelist.
    if (!RwPluginRegistryReadDataChunks(&lightRegistry, stream, light)) {
        RpLightDestroy(light);
        return nullptr;
    }
    return light;
}
