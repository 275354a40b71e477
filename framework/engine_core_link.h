// The engine start-up's calls on the engine core, and a stand-in display device that the core
// opens until the engine's Direct3D 9 driver exists.
#pragma once

#include "framework/engine_startup.h"

// The call table that runs the engine core's life cycle (init, open, modes, start, stop,
// close, term). The parts the engine does not have yet (file systems, animation toolkit,
// world plug-ins) succeed without doing anything.
const EngineLink &GetEngineCoreLink();

// Makes the stand-in device the engine's driver; the driver, when it exists, installs itself
// instead.
void InstallStandInDisplayDevice();
