/*
 * Takes the engine through init, open, start, stop, close and term, with the current state held in
 * engineStatus of the record behind rwEngineInstance. Init sets up memory, the plug-in registry,
 * the core modules and the driver on a static record. Open moves the base part into a heap record
 * large enough for the registered module data, and close moves it back. Start opens the modules in
 * that heap record once the device has started, and stop closes them before the device stops.
 * Device queries and life-cycle steps send their requests through RwDeviceSystemRequest, which has
 * built-in answers for a few of them.
 */
#include "engine/core/engine.h"

#include <cstring>

#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/modules.h"

namespace {

RwEngineInstance staticEngineInstance;
RwInt32 engineOpenCount = 0;
// Starts at the size of the base part, so module data is placed behind it and adds to the size
// that RwEngineOpen allocates.
RwPluginRegistry engineRegistry = RwPluginRegistryInitializer(sizeof(RwEngineInstance));

// True between a successful module open at start and the module close at stop; a stop
// whose device request is refused leaves the state at started with the modules closed.
bool modulesOpen = false;

RwDriverAttachFunction driverAttach = nullptr;
RwDriverDeviceGetFunction driverDeviceGet = nullptr;

void PostDeviceRefusal(RwInt32 request) { rwErrorPost(RwErrorMakeCode(rwERRORDEVICEREQUEST, request)); }

RwBool EngineRequest(RwInt32 request, void *out, void *inOut, RwInt32 in)
{
    return RwDeviceSystemRequest(&RWSRCGLOBAL(dOpenDevice), request, out, inOut, in);
}

// Back to the static record: the base part survives, module data is discarded.
void ReturnToStaticRecord()
{
    // The copy keeps the memory functions, device entries and status; what lies past the base
    // part, such as the pending error, goes with the heap record. The pointer moves before the
    // free so that it does not designate freed memory, and the error module is told to stop
    // recording because its slot is gone.
    RwEngineInstance *const heapRecord = rwEngineInstance;
    std::memcpy(&staticEngineInstance, heapRecord, sizeof(RwEngineInstance));
    rwEngineInstance = &staticEngineInstance;
    rwErrorEngineRecordDiscarded();
    RwFree(heapRecord);
}

}  // namespace

// Set from the beginning, so RWSRCGLOBAL can be used before the first RwEngineInit.
RwEngineInstance *rwEngineInstance = &staticEngineInstance;

// Null hooks are accepted: init then skips the attach step, while open fails for want of a device.
void RwEngineSetDriver(RwDriverAttachFunction attach, RwDriverDeviceGetFunction deviceGet)
{
    driverAttach = attach;
    driverDeviceGet = deviceGet;
}

// Asks the device first and passes on a nonzero result. A refusal, a null device or a null
// fpSystem falls through to the switch, which presents a single sub-system numbered 0: index 0 can
// be described or selected, while index 1 ends in the refusal error.
RwBool RwDeviceSystemRequest(RwDevice *device, RwInt32 request, void *out, void *inOut, RwInt32 in)
{
    if (device && device->fpSystem) {
        const RwBool result = device->fpSystem(request, out, inOut, in);
        if (result) {
            return result;
        }
    }
    switch (request) {
    case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
        *static_cast<RwInt32 *>(out) = 1;
        return 1;
    case rwDEVICESYSTEMGETSUBSYSTEMINFO:
        if (in == 0) {
            RWSRCGLOBAL(stringFuncs).rwstrcpy(static_cast<RwSubSystemInfo *>(out)->name, "Only rendering sub system");
            return 1;
        }
        break;
    case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
        *static_cast<RwInt32 *>(out) = 0;
        return 1;
    case rwDEVICESYSTEMSETSUBSYSTEM:
        if (in == 0) {
            return 1;
        }
        break;
    // Both count as optional steps, so a device that does not handle them causes no error.
    case rwDEVICESYSTEMFINALIZESTART:
    case rwDEVICESYSTEMINITIATESTOP:
        return 1;
    default:
        break;
    }
    PostDeviceRefusal(request);
    return 0;
}

RwBool RwEngineInit(const RwMemoryFunctions *memFuncs, RwUInt32 initFlags, RwUInt32 resArenaSize)
{
    rwEngineInstance = &staticEngineInstance;
    rwMemorySelectFreeListRoutes((initFlags & rwENGINEINITNOFREELISTS) != 0);
    RWSRCGLOBAL(resArenaInitSize) = resArenaSize;
    // Init goes on only from the idle state, to which RwEngineTerm returns.
    if (RWSRCGLOBAL(engineStatus) != rwENGINESTATUSIDLE) {
        return 0;
    }
    rwStringOpen(&RWSRCGLOBAL(stringFuncs));
    if (!RwEngineSetMemoryFunctions(memFuncs)) {
        return 0;
    }
    // From here on a failure undoes the earlier steps in reverse order and leaves the status idle,
    // so init can be tried again.
    if (!RwPluginRegistryOpen()) {
        rwFreeListSystemClose();
        return 0;
    }
    rwLinkListInitialize(&RWSRCGLOBAL(dirtyFrameList));

    // The core modules go in first; the driver attaches to a registry that already holds them and
    // is not called when they fail.
    bool registered = rwCoreModulesRegister();
    RwBool attached = 0;
    if (registered) {
        attached = driverAttach ? driverAttach() : 1;
    }
    if (!registered || !attached) {
        RwPluginRegistryClose();
        rwFreeListSystemClose();
        return 0;
    }
    RWSRCGLOBAL(engineStatus) = rwENGINESTATUSINITED;
    return attached;
}

// Needs the inited state and leaves it in force on failure, since the status changes only at the
// end.
RwBool RwEngineOpen(const RwEngineOpenParams *initParams)
{
    if (!rwEngineInstance) {
        rwEngineInstance = &staticEngineInstance;
    }
    if (RWSRCGLOBAL(engineStatus) != rwENGINESTATUSINITED) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADENGINESTATE));
        return 0;
    }
    if (!initParams) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return 0;
    }
    RwDevice *const driverDevice = driverDeviceGet ? driverDeviceGet() : nullptr;
    if (!driverDevice) {
        return 0;
    }
    // The size is taken once, here: a module registered after this point would have no room in the
    // record.
    const size_t recordSize = static_cast<size_t>(engineRegistry.sizeOfStruct);
    auto *const record = static_cast<RwEngineInstance *>(RwMalloc(recordSize, rwMEMHINTDUR_GLOBAL));
    if (!record) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, recordSize));
        return 0;
    }
    // Module data stays unset until the modules open at start.
    std::memset(record, 0, recordSize);
    // Carries over what init set up, among it the memory functions and the status.
    std::memcpy(record, &staticEngineInstance, sizeof(RwEngineInstance));
    // Switched before the register request, whose output must be dOpenDevice of the heap record
    // and not of the static one.
    rwEngineInstance = record;

    if (!RwDeviceSystemRequest(driverDevice, rwDEVICESYSTEMREGISTER, &RWSRCGLOBAL(dOpenDevice),
                               &RWSRCGLOBAL(memoryFuncs), 0)) {
        // Refusal posted; the open goes on.
    }
    if (!EngineRequest(rwDEVICESYSTEMOPEN, nullptr, const_cast<RwEngineOpenParams *>(initParams), 0)) {
        ReturnToStaticRecord();
        return 0;
    }
    // The result is not checked: for an entry left null, rwStandardFunctionCall returns 0.
    EngineRequest(rwDEVICESYSTEMSTANDARDS, &RWSRCGLOBAL(stdFunc), nullptr, rwSTANDARDNUMOFSTANDARD);
    ++engineOpenCount;
    RWSRCGLOBAL(engineStatus) = rwENGINESTATUSOPENED;
    return 1;
}

RwBool RwEngineStart()
{
    // Opening the modules of a record that is not open (or opening them twice) would write
    // module data past the static record or leak the modules' resources.
    if (RWSRCGLOBAL(engineStatus) != rwENGINESTATUSOPENED || !rwEngineIsOpen()) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADENGINESTATE));
        return 0;
    }
    if (!EngineRequest(rwDEVICESYSTEMSTART, nullptr, nullptr, 0)) {
        return 0;
    }
    // When a module fails to open, the device started above is stopped again and the status stays
    // at opened, so start can be repeated.
    if (!RwPluginRegistryInitObject(&engineRegistry, rwEngineInstance)) {
        EngineRequest(rwDEVICESYSTEMSTOP, nullptr, nullptr, 0);
        return 0;
    }
    modulesOpen = true;
    rwImageBuildGammaTables(RWSRCGLOBAL(dOpenDevice).gammaCorrection);
    EngineRequest(rwDEVICESYSTEMFINALIZESTART, nullptr, nullptr, 0);
    RWSRCGLOBAL(engineStatus) = rwENGINESTATUSSTARTED;
    return 1;
}

RwBool RwEngineStop()
{
    if (RWSRCGLOBAL(engineStatus) != rwENGINESTATUSSTARTED || !rwEngineIsOpen()) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADENGINESTATE));
        return 0;
    }
    EngineRequest(rwDEVICESYSTEMINITIATESTOP, nullptr, nullptr, 0);
    // After a refused device stop the status is still started and stop may be called again; the
    // flag keeps that second call from closing the modules twice.
    if (modulesOpen) {
        RwPluginRegistryDeInitObject(&engineRegistry, rwEngineInstance);
        modulesOpen = false;
    }
    if (!EngineRequest(rwDEVICESYSTEMSTOP, nullptr, nullptr, 0)) {
        return 0;
    }
    RWSRCGLOBAL(engineStatus) = rwENGINESTATUSOPENED;
    return 1;
}

RwBool RwEngineClose()
{
    // Nothing open: closing the static record would free it. Modules still open: their
    // data would go with the record while their resources live on.
    if (!rwEngineIsOpen() || modulesOpen) {
        rwErrorPost(RwErrorMakeCode(rwERRORBADENGINESTATE));
        return 0;
    }
    // A refusal leaves the heap record and the open count in place, so close can be repeated.
    if (!EngineRequest(rwDEVICESYSTEMCLOSE, nullptr, nullptr, 0)) {
        return 0;
    }
    ReturnToStaticRecord();
    --engineOpenCount;
    // Written after the switch so that it lands in the static record, which the next open checks
    // and copies.
    RWSRCGLOBAL(engineStatus) = rwENGINESTATUSINITED;
    return 1;
}

// Refused while an open has not been matched by a close, because the registry still describes the
// live heap record.
RwBool RwEngineTerm()
{
    if (engineOpenCount != 0) {
        return 0;
    }
    RwPluginRegistryClose();
    rwFreeListSystemClose();
    RWSRCGLOBAL(engineStatus) = rwENGINESTATUSIDLE;
    return 1;
}

RwUInt32 RwEngineGetVersion() { return rwLIBRARYVERSION; }

RwInt32 RwEngineRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor initCB,
                               RwPluginObjectDestructor termCB)
{
    return RwPluginRegistryAddPlugin(&engineRegistry, size, pluginID, initCB, termCB, nullptr);
}

RwInt32 RwEngineGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&engineRegistry, pluginID);
}

// The fallback of 1 agrees with the single sub-system that RwDeviceSystemRequest reports by
// itself.
RwInt32 RwEngineGetNumSubSystems()
{
    RwInt32 count = 1;
    return EngineRequest(rwDEVICESYSTEMGETNUMSUBSYSTEMS, &count, nullptr, 0) ? count : 1;
}

RwSubSystemInfo *RwEngineGetSubSystemInfo(RwSubSystemInfo *subSystemInfo, RwInt32 subSystemIndex)
{
    if (!subSystemInfo) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    return EngineRequest(rwDEVICESYSTEMGETSUBSYSTEMINFO, subSystemInfo, nullptr, subSystemIndex) ? subSystemInfo
                                                                                                 : nullptr;
}

RwInt32 RwEngineGetCurrentSubSystem()
{
    RwInt32 index = 0;
    return EngineRequest(rwDEVICESYSTEMGETCURRENTSUBSYSTEM, &index, nullptr, 0) ? index : 0;
}

RwBool RwEngineSetSubSystem(RwInt32 subSystemIndex)
{
    return EngineRequest(rwDEVICESYSTEMSETSUBSYSTEM, nullptr, nullptr, subSystemIndex) ? 1 : 0;
}

// A refused request gives -1, which keeps it apart from a device that reports 0 modes.
RwInt32 RwEngineGetNumVideoModes()
{
    RwInt32 count = 0;
    return EngineRequest(rwDEVICESYSTEMGETNUMMODES, &count, nullptr, 0) ? count : -1;
}

RwVideoMode *RwEngineGetVideoModeInfo(RwVideoMode *modeinfo, RwInt32 modeIndex)
{
    if (!modeinfo) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    return EngineRequest(rwDEVICESYSTEMGETMODEINFO, modeinfo, nullptr, modeIndex) ? modeinfo : nullptr;
}

RwBool RwEngineSetVideoMode(RwInt32 modeIndex)
{
    return EngineRequest(rwDEVICESYSTEMUSEMODE, nullptr, nullptr, modeIndex) ? 1 : 0;
}

// Returns -1 on refusal, since 0 could be a real mode index.
RwInt32 RwEngineGetCurrentVideoMode()
{
    RwInt32 index = 0;
    return EngineRequest(rwDEVICESYSTEMGETMODE, &index, nullptr, 0) ? index : -1;
}

RwInt32 RwEngineGetTextureMemorySize()
{
    RwInt32 size = 0;
    return EngineRequest(rwDEVICESYSTEMGETTEXMEMSIZE, &size, nullptr, 0) ? size : -1;
}

RwInt32 RwEngineGetMaxTextureSize()
{
    RwInt32 size = 0;
    return EngineRequest(rwDEVICESYSTEMGETMAXTEXTURESIZE, &size, nullptr, 0) ? size : -1;
}

RwBool RwEngineSetFocus(RwBool enable) { return EngineRequest(rwDEVICESYSTEMFOCUS, nullptr, nullptr, enable) ? 1 : 0; }

// Returns 0 when the device record has no entry, as before the first RwEngineOpen.
RwBool RwRenderStateSet(RwRenderState state, void *value)
{
    const RwRenderStateSetFunction set = RWSRCGLOBAL(dOpenDevice).fpRenderStateSet;
    return set ? set(state, value) : 0;
}

RwBool RwRenderStateGet(RwRenderState state, void *value)
{
    const RwRenderStateGetFunction get = RWSRCGLOBAL(dOpenDevice).fpRenderStateGet;
    return get ? get(state, value) : 0;
}

RwInt32 rwEngineOpenCount() { return engineOpenCount; }

// Compares addresses and not the status, so it holds from open until close whether or not the
// engine is started.
bool rwEngineIsOpen() { return rwEngineInstance != nullptr && rwEngineInstance != &staticEngineInstance; }
