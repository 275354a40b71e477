// The vertex-shader interpreter: runs a decoded vs_1_1, vs_2_0 or vs_2_x program on one
// vertex in single-precision floats, as the fixed-function path computes (no fused
// multiply-add). Reads outside the constant file and relative addresses out of range give
// zero; loops and calls are bounded, so every program ends.
#pragma once

#include "host/gfx/device_state.h"
#include "host/gfx/shader_bytecode.h"

#include <cstdint>

namespace gfx {

// The constants one draw runs with: the device's, with the program's own definitions over them.
struct VsConstantSet {
    float f[kMaxVertexShaderConstants][4];
    int32_t i[16][4];
    bool b[16];
};
void PrepareVsConstants(const ShaderProgram &program, const DeviceState &state, VsConstantSet *out);

struct VsOutput {
    float position[4];
    float colour[2][4];  // oD0 and oD1, saturated
    float texCoord[8][4];
    float fog;  // oFog, 1 when the program does not write it
    float pointSize;
};

// Most instructions one vertex may execute; a program that loops longer stops there.
constexpr uint32_t kMaxVsInstructionsExecuted = 65535;

// Runs the program; `inputs` are the sixteen input registers v0..v15.
void RunVertexShader(const ShaderProgram &program, const VsConstantSet &constants, const float (*inputs)[4],
                     VsOutput *out);

}  // namespace gfx
