// A small device driver for tests: answers the engine's requests as a test wishes, logs
// them, and can refuse any of them. Install() makes it the engine's driver; it needs no
// test framework, so benchmarks and fuzz targets use it too.
#pragma once

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"

namespace engine_test {

// Stands in for a device driver by routing the driver's static callbacks to one installed object,
// which they find through the shared pointer current. The engine attaches, fetches the device
// record and then sends its requests to System, which answers from the public fields. A test may
// change those fields between calls to steer the answers, and read the log and counters
// afterwards. Install must run before the engine is initialised, and the object must outlive the
// engine's use of it. StartedEngine keeps that order for code without a fixture.
class FakeDevice {
public:
    std::set<RwInt32> refused;      // requests answered with failure
    // Refused and unknown requests are logged too, since logging comes before the answer is
    // chosen.
    std::vector<RwInt32> requests;  // every request received, in order
    bool attachSucceeds = true;
    std::vector<std::string> subSystems = {"Fake adapter A", "Fake adapter B"};
    RwInt32 currentSubSystem = 0;
    std::vector<RwVideoMode> modes = {{640, 480, 32, 0, 60, 0}, {800, 600, 32, rwVIDEOMODEEXCLUSIVE, 60, 0}};
    RwInt32 currentMode = 0;
    RwInt32 textureMemory = 64 << 20;
    RwInt32 maxTextureSize = 2048;
    RwInt32 standardFunctionCalls = 0;  // calls of the driver's standard functions
    RwDevice record = {};

    FakeDevice()
    {
        record.gammaCorrection = 1.0f;
        // System is static because the record holds a plain function pointer, with no place for an
        // object.
        record.fpSystem = System;
        record.zBufferNear = 0.0f;
        record.zBufferFar = 1.0f;
    }
    ~FakeDevice()
    {
        // Only the installed device takes the driver away. If another was installed later, current
        // points to that one and its registration stays.
        if (current == this) {
            current = nullptr;
            RwEngineSetDriver(nullptr, nullptr);
        }
    }
    FakeDevice(const FakeDevice &) = delete;
    FakeDevice &operator=(const FakeDevice &) = delete;

    void Install()
    {
        current = this;
        RwEngineSetDriver(Attach, DeviceGet);
    }

    RwInt32 CountOf(RwInt32 request) const
    {
        return static_cast<RwInt32>(std::count(requests.begin(), requests.end(), request));
    }

private:
    inline static FakeDevice *current = nullptr;

    static RwBool Attach() { return current && current->attachSucceeds; }
    static RwDevice *DeviceGet() { return current ? &current->record : nullptr; }

    // One function fills every slot of the standards table, so the counter gives the total over
    // all of them, not which was called.
    static RwBool Standard(void *, void *, RwInt32)
    {
        ++current->standardFunctionCalls;
        return 1;
    }

    static RwBool System(RwInt32 request, void *out, void *inOut, RwInt32 in)
    {
        FakeDevice *const d = current;
        (void)inOut;
        d->requests.push_back(request);
        // Refusal comes before the switch, so a refused request changes no state and leaves out
        // unwritten.
        if (d->refused.count(request)) {
            return 0;
        }
        switch (request) {
        case rwDEVICESYSTEMREGISTER:
            *static_cast<RwDevice *>(out) = d->record;
            return 1;
        case rwDEVICESYSTEMSTANDARDS: {
            auto *const table = static_cast<RwStandardFunctions *>(out);
            // Here in is the number of table slots to fill, not an index as in the mode and
            // subsystem requests.
            for (RwInt32 i = 0; i < in; ++i) {
                table->fn[i] = Standard;
            }
            return 1;
        }
        case rwDEVICESYSTEMGETNUMMODES:
            *static_cast<RwInt32 *>(out) = static_cast<RwInt32>(d->modes.size());
            return 1;
        case rwDEVICESYSTEMGETMODEINFO:
            // Valid indices run from 0 to size - 1: with the two default modes, 0 and 1 are
            // answered and -1 and 2 fail.
            if (in < 0 || in >= static_cast<RwInt32>(d->modes.size())) {
                return 0;
            }
            *static_cast<RwVideoMode *>(out) = d->modes[in];
            return 1;
        case rwDEVICESYSTEMUSEMODE:
            if (in < 0 || in >= static_cast<RwInt32>(d->modes.size())) {
                return 0;
            }
            d->currentMode = in;
            return 1;
        case rwDEVICESYSTEMGETMODE:
            *static_cast<RwInt32 *>(out) = d->currentMode;
            return 1;
        case rwDEVICESYSTEMGETTEXMEMSIZE:
            *static_cast<RwInt32 *>(out) = d->textureMemory;
            return 1;
        case rwDEVICESYSTEMGETMAXTEXTURESIZE:
            *static_cast<RwInt32 *>(out) = d->maxTextureSize;
            return 1;
        case rwDEVICESYSTEMGETNUMSUBSYSTEMS:
            *static_cast<RwInt32 *>(out) = static_cast<RwInt32>(d->subSystems.size());
            return 1;
        case rwDEVICESYSTEMGETSUBSYSTEMINFO: {
            if (in < 0 || in >= static_cast<RwInt32>(d->subSystems.size())) {
                return 0;
            }
            auto *const info = static_cast<RwSubSystemInfo *>(out);
            std::strncpy(info->name, d->subSystems[in].c_str(), rwSUBSYSTEMNAMELENGTH - 1);
            // strncpy writes no terminator when the name fills the space it is given, so the last
            // byte is set by hand; longer names are cut.
            info->name[rwSUBSYSTEMNAMELENGTH - 1] = '\0';
            return 1;
        }
        case rwDEVICESYSTEMGETCURRENTSUBSYSTEM:
            *static_cast<RwInt32 *>(out) = d->currentSubSystem;
            return 1;
        case rwDEVICESYSTEMSETSUBSYSTEM:
            if (in < 0 || in >= static_cast<RwInt32>(d->subSystems.size())) {
                return 0;
            }
            d->currentSubSystem = in;
            return 1;
        case rwDEVICESYSTEMGETID:
            *static_cast<RwUInt16 *>(out) = 2;
            return 1;
        // These succeed without touching out or inOut, so the window handed over at open is never
        // looked at here.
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
};

// Brings the engine up with a fake device (init, open, start) and down again in the
// destructor; for benchmarks, fuzz targets and tests outside a fixture. Plug-ins are
// registered between init and open, where registerPlugins is given.
class StartedEngine {
public:
    explicit StartedEngine(RwUInt32 arenaSize = 1 << 20, bool (*registerPlugins)() = nullptr)
    {
        device.Install();
        static int window = 0;
        const RwEngineOpenParams params = {&window};
        // The chain stops at the first step that fails and leaves ok false, so callers must check
        // ok before using the engine.
        ok = RwEngineInit(nullptr, 0, arenaSize) && (!registerPlugins || registerPlugins()) && RwEngineOpen(&params) &&
             RwEngineStart();
    }
    ~StartedEngine()
    {
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSSTARTED) {
            RwEngineStop();
        }
        // The status is read afresh after the stop, so a started engine can go through both
        // stages, while one that only got as far as open is just closed.
        if (RWSRCGLOBAL(engineStatus) == rwENGINESTATUSOPENED) {
            RwEngineClose();
        }
        RwEngineTerm();
    }
    StartedEngine(const StartedEngine &) = delete;
    StartedEngine &operator=(const StartedEngine &) = delete;

    // As a member it is destroyed after the destructor's body, so the driver still answers while
    // the engine shuts down.
    FakeDevice device;
    bool ok = false;
};

}  // namespace engine_test
