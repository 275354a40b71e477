// Vertices per second through the vertex-shader interpreter for a typical lit key (two
// directional lights and a point light, normals, one texture set, material colour, linear
// fog on a W-fog device: the text the generator writes at vs_2_0), beside the device's
// fixed-function vertex processing of the same vertices with the same lights and fog.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/world/d3d9_vertex_shader.h"
#include "host/gfx/device_state.h"
#include "host/gfx/shader_asm.h"
#include "host/gfx/vertex.h"

using namespace gfx;

namespace {

// Must describe Vertex exactly: three floats of position, three of normal and two of texture
// coordinates, 32 bytes in this order.
constexpr uint32_t kFvf = FVF_XYZ | FVF_NORMAL | FVF_TEX1;
constexpr uint32_t kVertices = 4096;

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

// Everything both benchmarks read. The draw call holds a raw pointer into vertices, so the vector
// must not grow once the stream is set, and a copied Scene would still point at the first one's
// vertices.
struct Scene {
    DeviceState state;
    std::vector<Vertex> vertices;
    DrawCall call;

    Scene()
    {
        // The tables get their size first, because the lines below write into them by index.
        state.transforms.assign(kTransformSlots, IdentityMatrix());
        state.vertexConstantsF.assign(kMaxVertexShaderConstants, {0, 0, 0, 0});
        SetDefaultStates(&state, true);
        state.fvf = kFvf;
        // Pushes the unit sphere five units along view z, so its depths run from 4 to 6, inside
        // the fog range of 3 to 9 set below.
        state.transforms[TS_VIEW].m[3][2] = 5.0f;
        Matrix &p = state.transforms[TS_PROJECTION];
        // Makes w equal to view z. With the identity's 1 left in m[2][2], depth becomes (z - 0.5)
        // / z, which is 0 at z = 0.5 and 0.9 at z = 5.
        p.m[2][3] = 1.0f;
        p.m[3][3] = 0.0f;
        p.m[3][2] = -0.5f;
        for (uint32_t i = 0; i < kVertices; ++i) {
            const float a = float(i) * 0.01f, b = float(i) * 0.037f;
            // A point on the unit sphere: the squares sum to sin²a + cos²a = 1, so the same three
            // numbers serve as position and as a normal that is already unit length.
            const float n[3] = {std::sin(a) * std::cos(b), std::cos(a), std::sin(a) * std::sin(b)};
            vertices.push_back({n[0], n[1], n[2], n[0], n[1], n[2], a, b});
        }
        call.streams[0] = VertexSource{reinterpret_cast<const uint8_t *>(vertices.data()),
                                       vertices.size() * sizeof(Vertex), sizeof(Vertex)};
        // Fixed function: the same lights and linear fog.
        state.renderStates[RS_LIGHTING] = 1;
        state.renderStates[RS_FOGENABLE] = 1;
        state.renderStates[RS_FOGVERTEXMODE] = FOG_LINEAR;
        // Render states are integer slots, so float values are stored by their bits through
        // FloatState; a plain assignment would convert 3.0 to the integer 3. Linear fog leaves (9
        // - z) / 6 of the colour, about 0.67 at z = 5.
        state.renderStates[RS_FOGSTART] = FloatState(3.0f);
        state.renderStates[RS_FOGEND] = FloatState(9.0f);
        state.material.diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
        state.material.ambient = {0.9f, 0.8f, 0.7f, 1.0f};
        Light sun;
        sun.type = LIGHT_DIRECTIONAL;
        sun.diffuse = {0.8f, 0.7f, 0.6f, 1};
        sun.direction = {0.5f, -0.5f, 0.7f};
        // Copied from sun to keep its type and colour; only the direction differs. The shader
        // constants c5 to c8 repeat both lights and must be changed with them.
        Light fill = sun;
        fill.direction = {-0.6f, 0.2f, 0.3f};
        Light lamp;
        lamp.type = LIGHT_POINT;
        lamp.diffuse = {0.2f, 0.4f, 0.8f, 1};
        lamp.position = {1.5f, 1, -1.5f};
        lamp.range = 4.0f;
        lamp.attenuation0 = 1.0f;
        // With the constant term the divisor is 1 + 5/16 · d²: 1 at the lamp, 2.25 at distance 2
        // and 6 at the range of 4.
        lamp.attenuation2 = 5.0f / 16.0f;
        // The two lists run in parallel, so a light added to one needs its flag in the other.
        state.lights = {sun, fill, lamp};
        state.lightEnabled = {1, 1, 1};
        // Shader constants in the generator's layout.
        const float constants[][4] = {
            {1, 0, 0, 0},           {0, 1, 0, 0},          {0, 0, 0.5f, 1},       {0, 0, 1, 0},  // c0-c3
            {0.2f, 0.2f, 0.2f, 1},                                                               // c4 ambient
            {0.5f, -0.5f, 0.7f, 0}, {0.8f, 0.7f, 0.6f, 0},                                       // c5-c6
            {-0.6f, 0.2f, 0.3f, 0}, {0.8f, 0.7f, 0.6f, 0},                                       // c7-c8
            {0.25f, 0, 0, 0},       {1.5f, 1, -1.5f, 0},   {0.2f, 0.4f, 0.8f, 0},                // c9-c11 point group
            {0.9f, 0.8f, 0.7f, 1},                                                               // c12 material colour
        };
        // Row i fills register ci with its four floats; registers past the table keep the zeros
        // assigned above.
        for (size_t i = 0; i < sizeof constants / sizeof constants[0]; ++i)
            std::memcpy(state.vertexConstantsF[i].data(), constants[i], 16);
    }
};

void FixedFunctionVertices(benchmark::State &bench)
{
    Scene scene;
    // Built once outside the timed loop, so the figure covers the work per vertex and not the
    // preparation of the state.
    const VertexSetup setup = MakeVertexSetup(scene.state, 1);
    ClipVertex out;
    for (auto _ : bench) {
        for (uint32_t i = 0; i < kVertices; ++i) {
            ProcessVertex(setup, scene.call, i, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * kVertices);
}
BENCHMARK(FixedFunctionVertices);

void ShaderVertices(benchmark::State &bench)
{
    Scene scene;
    rpD3D9VertexShaderSetCapabilities(20, 256, 1);
    // Starts at zero so that fields not set below hold zero. The last argument of each call is the
    // field's value, here matching the scene's two directional lights and one point light.
    RwUInt32 key = 0;
    rpD3D9VSKeySet(&key, rpVSKEYDIRECTIONAL, 4, 2);
    rpD3D9VSKeySet(&key, rpVSKEYPOINT, 4, 1);
    rpD3D9VSKeySet(&key, rpVSKEYTEXCOORDS, 4, 1);
    rpD3D9VSKeySet(&key, rpVSKEYNORMALS, 1, 1);
    rpD3D9VSKeySet(&key, rpVSKEYMODULATE, 1, 1);
    rpD3D9VSKeySet(&key, rpVSKEYFOG, 2, 1);
    RpD3D9VertexShaderLayout layout;
    RwUInt32 length = 0;
    const char *text = RpD3D9VertexShaderGenerateText(&key, &layout, &length);
    std::vector<uint32_t> tokens;
    std::string error;
    ShaderProgram program;
    // Text becomes tokens and tokens become the program. The short circuit stops at the first step
    // that fails, so no later step sees missing input.
    if (!text || !AssembleShaderText(text, length, &tokens, &error) ||
        !DecodeShader(tokens.data(), tokens.size(), &program, &error)) {
        bench.SkipWithError(error.c_str());
        return;
    }
    // Reported beside the rate because the interpreter's time per vertex depends on how many
    // instructions it runs.
    bench.counters["instructions"] = double(program.code.size());
    const ShaderVertexSetup setup = MakeShaderVertexSetup(scene.state, program, false);
    ClipVertex out;
    for (auto _ : bench) {
        for (uint32_t i = 0; i < kVertices; ++i) {
            // Takes the same draw call and indices as the fixed-function loop, so the two
            // items-per-second figures count the same vertices.
            ProcessShaderVertex(setup, scene.call, i, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * kVertices);
}
BENCHMARK(ShaderVertices);

}  // namespace
