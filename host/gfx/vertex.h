// Vertex fetch through declarations and FVF codes, and fixed-function vertex processing:
// transform, lighting, texture-coordinate generation and texture transforms.
#pragma once

#include "host/gfx/device_state.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/renderer.h"
#include "host/gfx/vs_interpreter.h"

#include <memory>

#include <cstdint>
#include <vector>

namespace gfx {

struct InputElement {
    uint32_t stream, offset, type, usage, usageIndex;
};

// Fog factor for a distance: 1 leaves the colour, 0 is all fog colour.
float FogFactor(uint32_t mode, float distance, float start, float end, float density);

// The element list an FVF code stands for; empty for a code without a position.
std::vector<InputElement> ElementsFromFvf(uint32_t fvf);

struct VertexSetup {
    std::vector<InputElement> elements;
    bool pretransformed = false;
    Matrix worldView;
    Matrix worldViewProjection;
    Matrix normalMatrix;  // for normals: the inverse transpose of world-view's 3x3 part
    bool lighting = false;
    bool normalize = false;
    bool specularOut = false;           // specular colour is used later
    uint32_t fogVertexMode = FOG_NONE;  // per-vertex fog factor, or the specular alpha when none
    bool rangeFog = false;
    float fogStart = 0.0f, fogEnd = 1.0f, fogDensity = 1.0f;
    uint32_t stageCount = 0;
    uint32_t texCoordIndex[kMaxTextureStages] = {};
    uint32_t transformFlags[kMaxTextureStages] = {};
    Matrix textureMatrix[kMaxTextureStages];
    const DeviceState *state = nullptr;
    std::vector<Light> activeLights;  // in camera space

    // Pre-transformed vertices without generated texture coordinates are only copied: each
    // element is decoded straight into its place in the output vertex (a float offset into
    // ClipVertex's pos then attr), in element order, so a later element of the same usage wins.
    struct Fetch {
        uint32_t stream, offset, type, size, dest;
    };
    static constexpr uint32_t kToPosition = ATTR_COUNT;
    bool copyOnly = false;
    std::vector<Fetch> fetches;
};

VertexSetup MakeVertexSetup(const DeviceState &state, uint32_t stageCount);

// Fetches vertex `index` from the streams and processes it. Reads outside a stream give zero.
// Sets the position, both colours, the fog factor and the coordinates of stages up to the
// setup's stage count (the general path also zeroes the rest; pre-transformed vertices leave it).
void ProcessVertex(const VertexSetup &setup, const DrawCall &call, uint32_t index, ClipVertex *out);

// Vertex processing through a vertex shader: each declared input register is fetched from
// the element of the same usage and index, the program runs, and its outputs become the
// clip-space vertex. Texture-coordinate attribute slot s takes oT(coordSet[s]).
struct ShaderVertexSetup {
    const ShaderProgram *program = nullptr;
    std::vector<InputElement> elements;
    std::vector<std::pair<uint32_t, uint32_t>> inputs;  // (element, input register)
    std::unique_ptr<VsConstantSet> constants;
    uint32_t coordSet[kMaxTextureStages] = {};
};

ShaderVertexSetup MakeShaderVertexSetup(const DeviceState &state, const ShaderProgram &program, bool pixelShader);
void ProcessShaderVertex(const ShaderVertexSetup &setup, const DrawCall &call, uint32_t index, ClipVertex *out);

}  // namespace gfx
