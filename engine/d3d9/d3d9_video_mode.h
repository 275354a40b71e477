// The display side of the Direct3D 9 device: the video mode list, refresh-rate limit,
// multisampling levels, the present parameters, and switching a running device to another
// video mode or multisampling level.
#pragma once

#include "engine/core/types.h"
#include "engine/d3d9/d3d9_device.h"

RwBool RwD3D9VideoModesEnumerate();
void rwD3D9VideoModesFree();
void RwD3D9ComputeMultiSampleLimits();
void RwD3D9CalculatePresentParameters(RwUInt32 modeFlags, const RwD3D9VideoMode *mode, RwUInt32 adapterFormat);
void RwD3D9EngineSetRefreshRate(RwUInt32 refreshRate);
RwUInt32 RwD3D9EngineGetRefreshRateLimit();
RwUInt32 RwD3D9GetMaxMultiSampleLevel();
void RwD3D9SetMultiSampleLevel(RwUInt32 level);
RwBool RwD3D9SwitchMultiSampleLevel(RwUInt32 level);
RwBool RwD3D9SwitchVideoMode(RwInt32 modeIndex);
void RwD3D9SetMultiThreadedDevice(RwBool enable);
void RwD3D9ForceSoftwareVertexProcessing(RwBool enable);
void RwD3D9SetDialogBoxMode(RwBool enable);

// Engine raster format of a display format (0 for formats without one).
RwInt32 rwD3D9DisplayFormatRasterFormat(RwUInt32 format);
// Makes entry i of the list the current mode (request 7 and the switch).
void rwD3D9UseVideoMode(RwInt32 index);
