#include "engine/d3d9/cpu.h"

#include "engine/d3d9/kernel.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <xmmintrin.h>
#define RW_D3D9_X86 1
#endif

namespace {

RwD3D9CPUFeatures cpuFeatures = {0, 0, 0, 0};
RwUInt32 savedControlWord = 0;

constexpr RwUInt32 extendedLeafBase = 0x80000000u;

// The standard leaf alone serves the MMX and SSE tests (skinning asks for SSE at each blend).
RwD3D9CPUID ReadCPUID(bool extended)
{
    RwD3D9CPUID cpuid = {0, 0, 0, 0};
#if defined(RW_D3D9_X86)
    // __get_cpuid_max toggles bit 21 of the flags register where the instruction may be
    // missing (32-bit builds) and answers 0 without it.
    if (__get_cpuid_max(0, nullptr) == 0) {
        return cpuid;
    }
    cpuid.present = 1;
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(1, eax, ebx, ecx, edx);
    cpuid.standardEdx = edx;
    if (extended) {
        __cpuid(extendedLeafBase, eax, ebx, ecx, edx);
        cpuid.highestExtendedLeaf = eax;
        if (cpuid.highestExtendedLeaf > extendedLeafBase) {
            __cpuid(extendedLeafBase + 1, eax, ebx, ecx, edx);
            cpuid.extendedEdx = edx;
        }
    }
#else
    (void)extended;
#endif
    return cpuid;
}

RwD3D9CPUFeatures StandardFeatures()
{
    const RwD3D9CPUID cpuid = ReadCPUID(false);
    return rwD3D9CPUFeaturesFromCPUID(&cpuid);
}

// Precision control is bits 8 and 9; the exception masks bits 0 to 5.
RwUInt16 SinglePrecisionMasked(RwUInt16 word) { return static_cast<RwUInt16>((word & 0xFCFFu) | 0x3Fu); }

}  // namespace

RwD3D9CPUID rwD3D9CPUIDRead() { return ReadCPUID(true); }

RwD3D9CPUFeatures rwD3D9CPUFeaturesFromCPUID(const RwD3D9CPUID *cpuid)
{
    RwD3D9CPUFeatures features = {0, 0, 0, 0};
    if (!cpuid->present) {
        return features;
    }
    const RwUInt32 edx = cpuid->standardEdx;
    features.mmx = (edx >> 23) & 1u;
    features.sse = ((edx >> 25) | (edx >> 26)) & 1u;
    features.sse2 = (edx >> 26) & 1u;
    features.amd3DNow = cpuid->highestExtendedLeaf > extendedLeafBase ? (cpuid->extendedEdx >> 31) & 1u : 0u;
    return features;
}

RwUInt32 RwD3D9CPUSupportsMMX() { return StandardFeatures().mmx; }

RwUInt32 RwD3D9CPUSupportsSSE() { return StandardFeatures().sse; }

RwUInt32 RwD3D9CPUSupportsSSE2() { return StandardFeatures().sse2; }

// Where the bit is set the paired-store kernels are chosen; they are SSE code like the
// scalar-store ones and give the same results.
RwUInt32 RwD3D9CPUSupports3DNow()
{
    const RwD3D9CPUID cpuid = rwD3D9CPUIDRead();
    return rwD3D9CPUFeaturesFromCPUID(&cpuid).amd3DNow;
}

// On x86-64 the engine's float arithmetic runs in SSE registers, which the x87 precision
// control does not touch: these calls keep the device's documented floating-point state
// (and affect only x87 code such as long double), they change no maths result here.
RwUInt16 rwD3D9FPUGetControlWord()
{
#if defined(RW_D3D9_X86)
    RwUInt16 word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
#else
    return 0;
#endif
}

void rwD3D9FPUSetControlWord(RwUInt16 word)
{
#if defined(RW_D3D9_X86)
    __asm__ __volatile__("fldcw %0" : : "m"(word));
#else
    (void)word;
#endif
}

void ForceSinglePrecisionFPU()
{
    const RwUInt16 word = rwD3D9FPUGetControlWord();
    savedControlWord = word;
    rwD3D9FPUSetControlWord(SinglePrecisionMasked(word));
}

void SetSinglePrecisionFPU() { rwD3D9FPUSetControlWord(SinglePrecisionMasked(rwD3D9FPUGetControlWord())); }

void RestoreFPUControlWord() { rwD3D9FPUSetControlWord(static_cast<RwUInt16>(savedControlWord)); }

RwUInt32 rwD3D9SSEGetControlStatus()
{
#if defined(RW_D3D9_X86)
    return _mm_getcsr();
#else
    return 0;
#endif
}

void rwD3D9SSESetFlushToZero(bool on)
{
#if defined(RW_D3D9_X86)
    const RwUInt32 csr = _mm_getcsr();
    _mm_setcsr(on ? (csr | rwD3D9MXCSRFLUSHTOZERO) : (csr & ~rwD3D9MXCSRFLUSHTOZERO));
#else
    (void)on;
#endif
}

const RwD3D9CPUFeatures *rwD3D9CPUDetect()
{
    cpuFeatures.mmx = RwD3D9CPUSupportsMMX();
    cpuFeatures.sse = RwD3D9CPUSupportsSSE();
    cpuFeatures.sse2 = RwD3D9CPUSupportsSSE2();
    cpuFeatures.amd3DNow = RwD3D9CPUSupports3DNow();
    return &cpuFeatures;
}

const RwD3D9CPUFeatures *rwD3D9CPUGetFeatures() { return &cpuFeatures; }

void rwD3D9CPUSetFeatures(const RwD3D9CPUFeatures *features) { cpuFeatures = *features; }

RwBool rwD3D9CPUFinalizeStart()
{
    ForceSinglePrecisionFPU();
    if (cpuFeatures.sse) {
        rwD3D9SSESetFlushToZero(true);
    }
    return rwD3D9KernelSetInstall(rwD3D9KernelSetChoose(&cpuFeatures));
}

void rwD3D9CPUStop()
{
    RestoreFPUControlWord();
    if (cpuFeatures.sse) {
        rwD3D9SSESetFlushToZero(false);
    }
}
