// The Direct3D 9 driver's device layer: the device record the engine copies, the request
// handler, device creation, start, stop and reset, lost-device recovery and the driver-wide
// device state every other module of the driver reads.
#pragma once

#include "engine/core/device.h"
#include "engine/core/types.h"
#include "engine/d3d9/cpu.h"
#include "host/gfx/adapter.h"
#include "host/gfx/device.h"
#include "host/gfx/gfx_types.h"

namespace os {
class Window;
}

// One entry of the video mode list.
struct RwD3D9VideoMode {
    RwUInt32 width;
    RwUInt32 height;
    RwUInt32 refreshRate;
    RwUInt32 format;
    RwUInt32 flags;  // bit 0: exclusive (full screen)
};

constexpr RwUInt32 rwD3D9VIDEOMODEEXCLUSIVE = 0x1;

struct RwD3D9CurrentVideoMode {
    RwUInt32 width;
    RwUInt32 height;
    RwUInt32 refreshRate;
    RwUInt32 format;
    RwUInt32 depth;  // bits per pixel of the format
    RwUInt32 flags;
    RwInt32 index;  // in the video mode list
};

typedef void (*RwD3D9DeviceCallback)();

// The driver-wide device state: one instance, shared by the driver's modules.
struct RwD3D9DeviceState {
    os::Window *window;
    gfx::Adapter *d3d;
    RwUInt32 adapter;
    gfx::Device *device;
    gfx::Surface *backBufferSurface;    // held without a reference
    gfx::Surface *depthStencilSurface;  // held without a reference
    bool started;
    bool inScene;
    gfx::Caps caps;

    // Display state.
    RwUInt32 desktopFormat;
    RwD3D9CurrentVideoMode currentMode;
    RwD3D9VideoMode *videoModes;
    RwInt32 numVideoModes;
    RwUInt32 displayModeCount;
    gfx::PresentParameters present;
    RwInt32 zBufferDepth;  // 32, 16, or 0 when no depth format was chosen
    bool zBufferHasStencil;
    RwUInt32 depthFormat;  // the format of the device's own depth surface

    // Multisampling.
    RwUInt32 maxMultiSamplingLevels;
    RwUInt32 selectedMultiSamplingLevels;
    RwUInt32 nonMaskableCount;  // non-maskable quality levels plus one
    RwUInt32 selectedMultiSamplingLevelsNonMask;

    RwUInt32 refreshRateLimit;
    bool multithreaded;
    bool softwareVertexProcessing;
    bool dialogBoxMode;

    RwD3D9CPUFeatures cpu;
    RwD3D9DeviceCallback releaseCallback;
    RwD3D9DeviceCallback restoreCallback;
};

extern RwD3D9DeviceState rwD3D9Device;

// The driver's device record, the request handler, and the installation of the driver as
// the engine's (before RwEngineInit).
RwDevice *RwD3D9DeviceGet();
RwBool RwD3D9DeviceSystem(RwInt32 request, void *out, void *inOut, RwInt32 in);
RwBool RwD3D9DriverAttach();
void RwD3D9Install();

// For the game and the other driver modules.
const gfx::Caps *RwD3D9GetCaps();
// Takes vertex declaration types out of the cached capabilities (a device whose vertex shaders
// cannot read them, the vertex-shader cache decides).
void RwD3D9RemoveDeclTypes(RwUInt32 mask);
gfx::Device *RwD3D9GetDevice();  // also forgets the input and target caches
RwBool RwD3D9DeviceHasDXTFormats();
void RwD3D9DeviceSetReleaseCallback(RwD3D9DeviceCallback callback);
RwD3D9DeviceCallback RwD3D9DeviceGetReleaseCallback();
void RwD3D9DeviceSetRestoreCallback(RwD3D9DeviceCallback callback);
RwD3D9DeviceCallback RwD3D9DeviceGetRestoreCallback();

// Around every Reset: release what the default pool holds, then rebuild it.
RwBool RwD3D9DeviceReleaseVideoMemory();
RwBool RwD3D9DeviceRestoreVideoMemory();
// Brings a lost device back when it can be reset; false while it stays lost.
RwBool RwD3D9DeviceRecover();

// The request steps, reachable for tests.
RwBool RwD3D9DeviceOpen(os::Window *window);
RwBool RwD3D9DeviceClose();
RwBool RwD3D9DeviceStart();
RwBool RwD3D9DeviceStop();
RwBool RwD3D9DeviceFinalizeStart();
RwBool RwD3D9DeviceGetStandards(RwStandardFunctions *table, RwInt32 count);

// The driver's error messages: the error module keeps only the code, so the driver keeps the
// text of the last message it posted (empty when none), for logs and tests.
void rwD3D9PostError(RwInt32 code, const char *message);
const char *RwD3D9GetLastErrorMessage();
void RwD3D9ClearLastErrorMessage();

// Engine-internal: the client size of a window (0 by 0 without one).
void rwD3D9WindowClientSize(os::Window *window, RwUInt32 *width, RwUInt32 *height);
RwUInt32 rwD3D9FormatDepth(RwUInt32 format);
