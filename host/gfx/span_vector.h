// The vector instruction sets the span shaders may use. The build targets baseline x86-64
// (SSE2); the eight-pixel AVX2 shaders live in a translation unit of their own, compiled for
// AVX2, and are picked at run time only where the processor has it. Every path writes the same
// bytes as the general per-pixel path.
#pragma once

#include "host/gfx/pipeline.h"

namespace gfx {

enum class VectorPath {
    General,  // no span shaders: every pixel through the general path
    Sse2,     // span shaders of four pixels at a time
    Avx2,     // eight pixels at a time where that pays, the four-pixel shaders elsewhere
};

// The path draws take. Unless forced, the first call reads BRONTAVAX_GFX_VECTOR ("general",
// "sse2" or "avx2"; unknown names and paths the processor lacks are ignored, with a note on
// standard error) and otherwise takes the widest path the processor has.
VectorPath ActiveVectorPath();
// Forces a path for the draws set up from now on; false, and nothing changed, where the
// processor lacks it.
bool SetVectorPath(VectorPath path);
bool VectorPathSupported(VectorPath path);
const char *VectorPathName(VectorPath path);

// The AVX2 span shader for a draw that qualifies for spans, or null where the eight-pixel rows
// do not cover its state (the four-pixel shaders take it then). Call only where the processor
// has AVX2.
SpanShader ChooseSpanShaderAvx2(const DrawContext &context);
// The same shader's many-row form.
RowsShader ChooseRowsShaderAvx2(const DrawContext &context);

// The first pass of a depth pre-pass (see the renderer) over rows of one triangle of a draw whose
// depth is 24 bits above 8 others: the depth test exactly as the draw's shaders make it; where it
// passes, the depth written if the draw writes depth, and `id` stored in the band's buffer of ids
// (at ids + (y - top) * idPitch + x). Call only where the processor has AVX2.
void DepthPrepassRowsAvx2(const DrawContext &context, const TriangleSetup &triangle, const SpanRow *rows,
                          uint32_t count, uint32_t *ids, size_t idPitch, int32_t top, uint32_t id);

}  // namespace gfx
