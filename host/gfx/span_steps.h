// The steps the span shaders of span.cpp (four pixels at a time, baseline) and span_avx2.cpp
// (eight, AVX2) take alike: which stage a draw runs, which blend it has, and what is fixed for a
// whole triangle. Only those two files' translation units include this (span_avx2.cpp through its
// own headers). span_avx2.cpp is compiled for AVX2, so
// everything here lives in each including file's own namespace: no copy built for AVX2 can
// reach the baseline files.
#pragma once

#include "host/gfx/pipeline.h"
#include "host/gfx/pixel_math.h"

#include <cmath>
#include <cstdint>

namespace gfx {

namespace {

// Select or modulate, on the diffuse, current or texture colour: what the span shaders run of
// one stage without the general stage code.
inline bool PlainOp(uint32_t op) { return op == TOP_SELECTARG1 || op == TOP_SELECTARG2 || op == TOP_MODULATE; }
inline bool PlainArg(uint32_t arg) { return arg == TA_DIFFUSE || arg == TA_CURRENT || arg == TA_TEXTURE; }

// One stage of plain operations on plain arguments, writing the current colour, reading no cube map.
inline bool OnePlainStage(const DrawContext &c)
{
    const StageSetup &s = c.stages[0];
    return c.stageCount == 1 && PlainOp(s.colourOp) && PlainOp(s.alphaOp) && PlainArg(s.colourArg1) &&
           PlainArg(s.colourArg2) && PlainArg(s.alphaArg1) && PlainArg(s.alphaArg2) && s.resultArg == TA_CURRENT &&
           !c.samplers[0].cube;
}

// The texture times the diffuse (or current) colour, in either order: multiplication commutes
// exactly, so the arguments' order does not matter.
inline bool Modulates(uint32_t op, uint32_t a1, uint32_t a2)
{
    const bool diffuse1 = a1 == TA_DIFFUSE || a1 == TA_CURRENT, diffuse2 = a2 == TA_DIFFUSE || a2 == TA_CURRENT;
    return op == TOP_MODULATE && ((a1 == TA_TEXTURE && diffuse2) || (diffuse1 && a2 == TA_TEXTURE));
}

// The diffuse (or current) colour selected.
inline bool SelectsDiffuse(uint32_t op, uint32_t a1, uint32_t a2)
{
    const uint32_t chosen = op == TOP_SELECTARG1 ? a1 : op == TOP_SELECTARG2 ? a2 : TA_TEXTURE;
    return chosen == TA_DIFFUSE || chosen == TA_CURRENT;
}

// A plain stage whose colour and alpha both modulate the texture by the diffuse colour.
inline bool ModulatesTexture(const StageSetup &s)
{
    return Modulates(s.colourOp, s.colourArg1, s.colourArg2) && Modulates(s.alphaOp, s.alphaArg1, s.alphaArg2);
}

// A plain stage whose colour and alpha both select the diffuse colour (it reads no texel).
inline bool SelectsDiffuseColour(const StageSetup &s)
{
    return SelectsDiffuse(s.colourOp, s.colourArg1, s.colourArg2) &&
           SelectsDiffuse(s.alphaOp, s.alphaArg1, s.alphaArg2);
}

// The blend of the source over the destination by its alpha, the commonest.
inline bool SourceAlphaOver(const DrawContext &c)
{
    return c.srcBlend == BLEND_SRCALPHA && c.destBlend == BLEND_INVSRCALPHA && c.blendOp == BLENDOP_ADD &&
           !c.separateAlpha;
}

inline bool Bilinear(uint32_t filter) { return filter == TEXF_LINEAR || filter == TEXF_ANISOTROPIC; }

inline bool Finite(const Plane &p) { return std::isfinite(p.v0) && std::isfinite(p.dx) && std::isfinite(p.dy); }

// 1/w is constant when its plane is flat; v0 + 0 * fx + 0 * fy is v0 itself for finite, non-zero
// v0 (a zero could change sign). True, and w, then.
inline bool ConstantW(const TriangleSetup &t, float *w)
{
    if (!(t.q.dx == 0.0f && t.q.dy == 0.0f && std::isfinite(t.q.v0) && t.q.v0 != 0.0f))
        return false;
    *w = 1.0f / t.q.v0;
    return true;
}

// Without perspective the derivatives, and so the levels, are the same at every pixel with finite
// coordinates (the coordinate terms are multiplied by zero and only their squares count); with
// finite planes this is what the per-pixel formula gives.
inline LevelChoice ConstantLevels(const SamplerSetup &sampler, const TriangleSetup &t, const Plane &pu, const Plane &pv,
                                  float w)
{
    const float derivatives[4] = {(pu.dx - 0.0f * t.q.dx) * w, (pv.dx - 0.0f * t.q.dx) * w, (pu.dy - 0.0f * t.q.dy) * w,
                                  (pv.dy - 0.0f * t.q.dy) * w};
    return ChooseLevels(sampler, LodFromDerivatives(sampler, derivatives));
}

}  // namespace

}  // namespace gfx
