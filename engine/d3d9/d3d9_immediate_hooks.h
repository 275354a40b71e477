// Where the immediate-mode 2-D and 3-D modules plug into the device: their buffers are
// opened with the device and released and rebuilt around a reset.
#pragma once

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
