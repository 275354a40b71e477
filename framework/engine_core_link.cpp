/*
 * Connects the framework's start-up to the engine core through a table of functions, and supplies
 * a display device with no hardware behind it. Thin wrappers turn the core's results into the
 * framework's types, while some table entries simply succeed or do nothing. The core reaches the
 * device through DriverAttach and DriverDevice and then sends its requests to DeviceSystem, so
 * InstallStandInDisplayDevice has to run before the engine is opened.
 */
#include "framework/engine_core_link.h"

#include "engine/core/engine.h"

#include <cstring>

namespace {

// Windowed and exclusive forms of the usual desktop sizes, 32 bits each.
const RwVideoMode kModes[] = {
    {640, 480, 32, 0, 60, 0},  {640, 480, 32, 1, 60, 0},   {800, 600, 32, 0, 60, 0},
    {800, 600, 32, 1, 60, 0},  {1024, 768, 32, 0, 60, 0},  {1024, 768, 32, 1, 60, 0},
    {1280, 720, 32, 0, 60, 0}, {1280, 720, 32, 1, 60, 0},  {1920, 1080, 32, 0, 60, 0},
    {1920, 1080, 32, 1, 60, 0},
};
constexpr RwInt32 kModeCount = RwInt32(sizeof kModes / sizeof kModes[0]);

RwInt32 g_currentMode = 0;
RwDevice g_device = {};

RwBool StandardNothing(void *, void *, RwInt32) { return 1; }

// The request decides what out points to and whether in is a mode index or a table size. A result
// of 0 refuses the request.
RwBool DeviceSystem(RwInt32 request, void *out, void *, RwInt32 in)
{
    switch (request) {
    // Copies g_device as it stands, so it must have been filled in by then.
    case rwDEVICESYSTEMREGISTER:
        *static_cast<RwDevice *>(out) = g_device;
        return 1;
    case rwDEVICESYSTEMSTANDARDS: {
        auto *const table = static_cast<RwStandardFunctions *>(out);
        // Bounded by both the caller's count and the table's own size, so neither can be overrun.
        for (RwInt32 i = 0; i < in && i < rwSTANDARDNUMOFSTANDARD; ++i)
            table->fn[i] = StandardNothing;
        return 1;
    }
    case rwDEVICESYSTEMGETNUMMODES:
        *static_cast<RwInt32 *>(out) = kModeCount;
        return 1;
    case rwDEVICESYSTEMGETMODEINFO:
        // The table has ten modes, so indices 0 to 9 pass.
        if (in < 0 || in >= kModeCount)
            return 0;
        *static_cast<RwVideoMode *>(out) = kModes[in];
        return 1;
    case rwDEVICESYSTEMUSEMODE:
        if (in < 0 || in >= kModeCount)
            return 0;
        g_currentMode = in;
        return 1;
    case rwDEVICESYSTEMGETMODE:
        *static_cast<RwInt32 *>(out) = g_currentMode;
        return 1;
    case rwDEVICESYSTEMOPEN:
    case rwDEVICESYSTEMCLOSE:
    case rwDEVICESYSTEMSTART:
    case rwDEVICESYSTEMSTOP:
    case rwDEVICESYSTEMFOCUS:
    case rwDEVICESYSTEMFINALIZESTART:
    case rwDEVICESYSTEMINITIATESTOP:
        return 1;
    default:
        return 0;
    }
}

RwBool DriverAttach() { return 1; }
RwDevice *DriverDevice() { return &g_device; }

bool Init(uint32_t arenaSize) { return RwEngineInit(nullptr, 0, arenaSize) != 0; }
void Term() { RwEngineTerm(); }
bool Open(IShellWindow *window)
{
    const RwEngineOpenParams params = {window};
    return RwEngineOpen(&params) != 0;
}
int SubSystems() { return RwEngineGetNumSubSystems(); }
bool SetSubSystem(int index) { return RwEngineSetSubSystem(index) != 0; }
int Modes() { return RwEngineGetNumVideoModes(); }
bool ModeInfo(VideoModeInfo &mode, int index)
{
    // The core fills its own struct first; the caller's mode is written only on success.
    RwVideoMode engineMode = {};
    if (!RwEngineGetVideoModeInfo(&engineMode, index))
        return false;
    mode = {engineMode.width, engineMode.height, engineMode.depth, engineMode.flags, engineMode.refRate,
            engineMode.format};
    return true;
}
bool SetMode(int index) { return RwEngineSetVideoMode(index) != 0; }
bool Start() { return RwEngineStart() != 0; }
void Stop() { RwEngineStop(); }
void Close() { RwEngineClose(); }

bool Succeed() { return true; }
void Nothing() {}
void RefreshRate(int) {}
void Tolerances(float, float, float) {}

// The entries are matched to EngineLink's members by position. Many share a signature, so two
// swapped entries would still compile.
const EngineLink kCoreLink = {
    Init, Succeed, Term, Succeed, Succeed,
    {Succeed, Succeed, Succeed, Succeed, Succeed, Succeed, Succeed, Succeed},
    Nothing, Open, SubSystems, SetSubSystem, Modes, ModeInfo, SetMode, RefreshRate,
    Start, Tolerances, Nothing, Stop, Close, Nothing,
};

} // namespace

const EngineLink &GetEngineCoreLink() { return kCoreLink; }

void InstallStandInDisplayDevice()
{
    // Clears whatever an earlier call left, so fields not set below are zero.
    g_device = {};
    g_device.gammaCorrection = 1.0f;
    g_device.fpSystem = DeviceSystem;
    g_device.zBufferNear = 0.0f;
    g_device.zBufferFar = 1.0f;
    RwEngineSetDriver(DriverAttach, DriverDevice);
}
