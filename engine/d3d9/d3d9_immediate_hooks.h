// Where the driver's later modules plug into the device: the immediate-mode 2-D and 3-D
// buffers (opened with the device, released and rebuilt around a reset) and the standard
// functions that the device's table takes from them (pixel conversion, image transfer,
// raster drawing and clearing, native texture chunks).
#pragma once

#include "engine/core/device.h"
#include "engine/core/types.h"

struct RwD3D9ImmediateHookSet {
    RwBool (*im2DOpen)();
    void (*im2DClose)();
    void (*im2DRelease)();
    void (*im3DRelease)();
    RwBool (*im3DRestore)();

    void Open() const;
    void Close() const;
    void Release() const;    // 2-D, then 3-D
    RwBool Restore() const;  // reopens 2-D, then restores 3-D
};

RwD3D9ImmediateHookSet &rwD3D9ImmediateHooks();

// Entries set here replace the device's own at the next standard-function request.
struct RwD3D9StandardHooks {
    RwStandardFunc fn[rwSTANDARDNUMOFSTANDARD];
};

RwD3D9StandardHooks &rwD3D9StandardHooks();
