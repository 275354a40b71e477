// Processor detection and the floating-point set-up of the Direct3D 9 device: which
// instruction-set extensions the processor has, the maths kernels chosen from them, and the
// floating-point control words the device sets while it runs.
#pragma once

#include "engine/core/types.h"

// The feature tests (CPUID). 3DNow! does not exist on current processors and is reported
// absent.
RwUInt32 RwD3D9CPUSupportsMMX();
RwUInt32 RwD3D9CPUSupportsSSE();
RwUInt32 RwD3D9CPUSupportsSSE2();
RwUInt32 RwD3D9CPUSupports3DNow();

// Each flag 1 or 0.
struct RwD3D9CPUFeatures {
    RwUInt32 mmx;
    RwUInt32 sse;
    RwUInt32 sse2;
    RwUInt32 amd3DNow;
};

// x87 control word: single precision (precision control 00) with the six exception masks
// set. Force saves the word first; Restore loads the saved word.
void ForceSinglePrecisionFPU();
void SetSinglePrecisionFPU();
void RestoreFPUControlWord();
RwUInt16 rwD3D9FPUGetControlWord();
void rwD3D9FPUSetControlWord(RwUInt16 word);

// Flush-to-zero, bit 15 of the SSE control and status register.
constexpr RwUInt32 rwD3D9MXCSRFLUSHTOZERO = 0x8000;
RwUInt32 rwD3D9SSEGetControlStatus();
void rwD3D9SSESetFlushToZero(bool on);

// The device's calls, in the order the device makes them:
//  - device open: rwD3D9CPUDetect() runs the four tests (MMX, SSE, SSE2, 3DNow!) and keeps
//    the flags, which rwD3D9CPUGetFeatures() returns afterwards (skinning reads the SSE flag);
//  - finishing the start (request 17): rwD3D9CPUFinalizeStart() forces single precision,
//    turns flush-to-zero on with SSE and installs the kernels chosen from the flags;
//  - each camera begin update: SetSinglePrecisionFPU();
//  - device stop: rwD3D9CPUStop() restores the control word and turns flush-to-zero off.
const RwD3D9CPUFeatures *rwD3D9CPUDetect();
const RwD3D9CPUFeatures *rwD3D9CPUGetFeatures();
void rwD3D9CPUSetFeatures(const RwD3D9CPUFeatures *features);  // tests stand in other processors
RwBool rwD3D9CPUFinalizeStart();
void rwD3D9CPUStop();
