// Lights: objects on frames with a type, radius, colour, cone angle and flags saying whether
// they light atomics, world sectors or both; their module, plug-in registry and chunk (0x12).
#pragma once

#include "engine/core/frame.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"

struct RwStream;

struct RwRGBAReal {
    RwReal red;
    RwReal green;
    RwReal blue;
    RwReal alpha;
};

enum RpLightType : RwInt32 {
    rpNALIGHTTYPE = 0,
    rpLIGHTDIRECTIONAL = 0x01,
    rpLIGHTAMBIENT = 0x02,
    rpLIGHTPOINT = 0x80,
    rpLIGHTSPOT = 0x81,
    rpLIGHTSPOTSOFT = 0x82,
};

// Lights of these types are local: worlds tie them to the sectors they reach.
constexpr RwInt32 rpLIGHTPOSITIONINGSTART = 0x80;

enum RpLightFlag : RwUInt8 {
    rpLIGHTLIGHTATOMICS = 0x01,
    rpLIGHTLIGHTWORLD = 0x02,
};

// Header fields: type 3, sub-type the light type, flags RpLightFlag, private flags the
// no-chroma flag (1 when red, green and blue are equal), parent the frame.
struct RpLight {
    RwObjectFrameLink object;
    RwReal radius;
    RwRGBAReal color;
    RwReal minusCosAngle;
    RwLinkList WorldSectorsInLight;
    RwLLLink inWorld;
    RwUInt16 lightFrame;
    RwUInt16 pad;
    // light plug-in data follows
};

constexpr RwUInt8 rpLIGHT = 3;
constexpr RwUInt32 rwID_LIGHTMODULE = 0x505;
constexpr RwUInt32 rwID_LIGHTCOUNTMODULE = 0x50A;

// The 24-byte light struct.
struct RpLightChunkInfo {
    RwReal radius;
    RwReal red;
    RwReal green;
    RwReal blue;
    RwReal minusCosAngle;
    RwUInt16 flags;
    RwUInt16 type;
};

typedef RpLight *(*RpLightCallBack)(RpLight *light, void *data);

// Life.
RpLight *RpLightCreate(RwInt32 type);
RwBool RpLightDestroy(RpLight *light);
// Before the engine starts: entries per block (32) and blocks preallocated (1).
void RpLightSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Settings.
inline RwInt32 RpLightGetType(const RpLight *light) { return light->object.object.subType; }
inline RwReal RpLightGetRadius(const RpLight *light) { return light->radius; }
inline const RwRGBAReal *RpLightGetColor(const RpLight *light) { return &light->color; }
inline RwUInt32 RpLightGetFlags(const RpLight *light) { return light->object.object.flags; }
inline RpLight *RpLightSetFlags(RpLight *light, RwUInt32 flags)
{
    light->object.object.flags = static_cast<RwUInt8>(flags);
    return light;
}
inline RwFrame *RpLightGetFrame(const RpLight *light) { return RwObjectGetFrame(&light->object); }
inline RpLight *RpLightSetFrame(RpLight *light, RwFrame *frame)
{
    RwObjectSetFrame(&light->object, frame);
    return light;
}
// Marks the frame changed, so that the light is tied again to the sectors it reaches.
RpLight *RpLightSetRadius(RpLight *light, RwReal radius);
// Also sets the no-chroma flag when red, green and blue are equal and clears it otherwise.
RpLight *RpLightSetColor(RpLight *light, const RwRGBAReal *color);
RwReal RpLightGetConeAngle(const RpLight *light);
// Null (the light unchanged) for an angle outside [0, pi/2].
RpLight *RpLightSetConeAngle(RpLight *light, RwReal angle);

// Plug-ins.
RwInt32 RpLightRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                              RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RpLightRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                    RwPluginDataChunkWriteCallBack writeCB, RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RpLightSetStreamAlwaysCallBack(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwInt32 RpLightGetPluginOffset(RwUInt32 pluginID);
RwBool RpLightValidatePlugins(const RpLight *light);

// The light chunk. The reader is called just past the chunk's header; it refuses chunks of
// versions below 0x35000, like every reader of the engine.
RwUInt32 RpLightStreamGetSize(const RpLight *light);
RpLight *RpLightStreamWrite(RpLight *light, RwStream *stream);
RpLight *RpLightStreamRead(RwStream *stream);
// Reads a struct of at least 24 bytes (the rest is skipped); size gets its size plus 12.
RpLightChunkInfo *RpLightReadStruct(RwStream *stream, RpLightChunkInfo *info, RwInt32 *size);

// Engine-internal: the light modules' registration (engine plug-ins 0x505 and 0x50A).
RwInt32 rpLightModuleRegister();
