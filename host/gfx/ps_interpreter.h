// The pixel-shader interpreter for ps_1_1 to ps_1_3: texture addressing instructions, then
// arithmetic on registers holding values in [-1, 1], as the device reports for its
// PixelShader1xMaxValue. The result is r0.
#pragma once

#include "host/gfx/shader_bytecode.h"

#include <cstdint>

namespace gfx {

struct PixelShaderInput {
    const float *diffuse;         // v0
    const float *specular;        // v1
    const float *texCoords;       // four floats a set, sets 0..3
    const float (*constants)[4];  // c0..c7
    // Per stage: the bump-mapping matrix 00, 01, 10, 11, then luminance scale and offset.
    const float (*bumpEnv)[6];
    // Samples the texture of a stage at coordinates (s, t, r) into out (0..1).
    void (*sample)(const void *context, uint32_t stage, const float coord[3], float out[4]);
    const void *context;
};

// Runs the program for one pixel. False when texkill discards it; otherwise colour holds r0
// clamped to 0..1.
bool RunPixelShader(const ShaderProgram &program, const PixelShaderInput &input, float colour[4]);

}  // namespace gfx
