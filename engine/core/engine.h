// The engine record and its life cycle: init, open, start, stop, close, term; the device
// queries the game uses to choose a display.
#pragma once

#include "engine/core/device.h"
#include "engine/core/memory.h"
#include "engine/core/plugin.h"
#include "engine/core/string_functions.h"
#include "engine/core/types.h"

struct RwCamera;

constexpr RwUInt32 rwLIBRARYVERSION = 0x37002;
constexpr RwUInt32 rwLIBRARYBUILD = 55;

enum RwEngineStatus : RwInt32 {
    rwENGINESTATUSIDLE = 0,
    rwENGINESTATUSINITED = 1,
    rwENGINESTATUSOPENED = 2,
    rwENGINESTATUSSTARTED = 3,
};

// RwEngineInit flags.
constexpr RwUInt32 rwENGINEINITNOFREELISTS = 0x1;

// The base part of the engine record; module data follows it between open and close.
struct RwEngineInstance {
    RwCamera *curCamera;
    void *curWorld;
    RwUInt16 renderFrame;
    RwUInt16 lightFrame;
    RwDevice dOpenDevice;
    RwStandardFunctions stdFunc;
    RwLinkList dirtyFrameList;
    RwStringFunctions stringFuncs;
    RwMemoryFunctions memoryFuncs;
    RwFreeListAllocRoute memoryAlloc;
    RwFreeListFreeRoute memoryFree;
    RwInt32 engineStatus;
    RwUInt32 resArenaInitSize;
};

// The one global engine pointer: a static record holding the base part before open and
// after close, the heap record of the full registered size in between.
extern RwEngineInstance *rwEngineInstance;

#define RWSRCGLOBAL(field) (rwEngineInstance->field)

// A module's data inside the engine record, from its registered offset.
template <typename T>
T *rwEngineModuleData(RwInt32 offset)
{
    return reinterpret_cast<T *>(reinterpret_cast<char *>(rwEngineInstance) + offset);
}

// Life cycle; each returns nonzero on success.
RwBool RwEngineInit(const RwMemoryFunctions *memFuncs, RwUInt32 initFlags, RwUInt32 resArenaSize);
RwBool RwEngineOpen(const RwEngineOpenParams *initParams);
RwBool RwEngineStart();
RwBool RwEngineStop();
RwBool RwEngineClose();
RwBool RwEngineTerm();
RwUInt32 RwEngineGetVersion();

// Engine plug-ins (modules): offset in the engine record, or -1.
RwInt32 RwEngineRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor initCB,
                               RwPluginObjectDestructor termCB);
RwInt32 RwEngineGetPluginOffset(RwUInt32 pluginID);

// Device queries.
RwInt32 RwEngineGetNumSubSystems();
RwSubSystemInfo *RwEngineGetSubSystemInfo(RwSubSystemInfo *subSystemInfo, RwInt32 subSystemIndex);
RwInt32 RwEngineGetCurrentSubSystem();
RwBool RwEngineSetSubSystem(RwInt32 subSystemIndex);
RwInt32 RwEngineGetNumVideoModes();
RwVideoMode *RwEngineGetVideoModeInfo(RwVideoMode *modeinfo, RwInt32 modeIndex);
RwBool RwEngineSetVideoMode(RwInt32 modeIndex);
RwInt32 RwEngineGetCurrentVideoMode();
RwInt32 RwEngineGetTextureMemorySize();
RwInt32 RwEngineGetMaxTextureSize();
RwBool RwEngineSetFocus(RwBool enable);

// Calls through the device record's render-state entries.
RwBool RwRenderStateSet(RwRenderState state, void *value);
RwBool RwRenderStateGet(RwRenderState state, void *value);

// Calls one of the driver's standard functions; 0 when the driver installed none.
inline RwBool rwStandardFunctionCall(RwStandardFunctionId id, void *out, void *inOut, RwInt32 in)
{
    const RwStandardFunc function = RWSRCGLOBAL(stdFunc).fn[id];
    return function ? function(out, inOut, in) : 0;
}

// Engine-internal.
RwInt32 rwEngineOpenCount();
bool rwEngineIsOpen();  // the global pointer designates an open (heap) record
