// Random numbers: the process-wide Mersenne twister that effects, audio and enemies draw
// from, and the per-engine additive generator attached as an engine plug-in.
#pragma once

#include "engine/core/types.h"

constexpr RwUInt32 rwID_RANDOMPLUGIN = 0x10C;

// The next number of the MT19937 generator. It seeds itself with 4357 on first use and is
// never reseeded, so every run draws the same sequence.
RwUInt32 RwRandomNext();
// Engine-internal, for tests: the generator as at program start, never seeded.
void rwRandomNextRestart();

// Registers the per-engine generator; between init and open. 1 on success.
RwBool RwRandomPluginAttach();

// The per-engine generator (additive, degree 31, separation 3), engine-internal: seeding
// draws 310 numbers and drops them; results are 31-bit. Both do nothing (0) while no engine
// record carrying the plug-in is started.
void RwRandomEngineSeed(RwUInt32 seed);
RwUInt32 RwRandomEngineNext();
