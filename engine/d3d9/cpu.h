// Processor detection and the floating-point set-up of the Direct3D 9 device: which
// instruction-set extensions the processor has, the maths kernels chosen from them, and the
// floating-point control words the device sets while it runs.
#pragma once

#include "engine/core/types.h"

// The feature tests (CPUID), each 1 or 0: MMX is leaf 1 EDX bit 23, SSE bit 25 or 26, SSE2
// bit 26; 3DNow! is leaf 0x80000001 EDX bit 31, on processors whose highest extended leaf
// (leaf 0x80000000) lies above 0x80000000. Without the CPUID instruction every test answers 0.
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

// What the tests read from the processor: whether it answers CPUID (bit 21 of the flags
// register can be toggled, and leaf 1 exists), EDX of leaf 1, EAX of leaf 0x80000000 (the
// highest extended leaf) and EDX of leaf 0x80000001 (read only when that leaf exists).
struct RwD3D9CPUID {
    RwBool present;
    RwUInt32 standardEdx;
    RwUInt32 highestExtendedLeaf;
    RwUInt32 extendedEdx;
};
RwD3D9CPUID rwD3D9CPUIDRead();
// The four flags of a processor that answers so; tests stand in processors this one is not.
RwD3D9CPUFeatures rwD3D9CPUFeaturesFromCPUID(const RwD3D9CPUID *cpuid);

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
