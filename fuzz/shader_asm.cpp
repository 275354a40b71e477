// Arbitrary text to the shader assembler (vertex and pixel models alike); what assembles runs
// on a few vertices or pixels through the interpreters and is drawn through the device. The
// same bytes also go to the byte-code decoder as tokens. Nothing may read outside its
// registers, loop without end or crash, whatever the program.
#include "host/gfx/shader_asm.h"
#include "host/gfx/adapter.h"
#include "host/gfx/device.h"
#include "host/gfx/ps_interpreter.h"
#include "host/gfx/vs_interpreter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace gfx;

namespace {

// Holds the one device, texture and vertex layout that the inputs share, with shader constants
// picked to be awkward. The entry function keeps it in a static, so it is built on the first call
// and its device state carries over from input to input. A program reaches it by two routes,
// assembled from text or decoded from raw tokens. RunProgram then interprets it directly, taking
// vertex constants from the device state, and Draw sends the same tokens through shader creation
// and a real draw call.
struct Fixture {
    Adapter *adapter = nullptr;
    Device *device = nullptr;
    Texture *texture = nullptr;
    VertexDeclaration *declaration = nullptr;

    Fixture()
    {
        AdapterConfig config;
        config.profile = MakeProfile(ProfileKind::Full);
        adapter = Adapter::Create(kSdkVersion, config);
        PresentParameters pp;
        pp.windowed = true;
        pp.backBufferWidth = 16;
        pp.backBufferHeight = 16;
        pp.backBufferFormat = FMT_X8R8G8B8;
        pp.swapEffect = SWAPEFFECT_DISCARD;
        adapter->CreateDevice(0, DEVTYPE_HAL, nullptr, CREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device);
        device->Log().SetEnabled(false);
        device->CreateTexture(4, 4, 0, 0, FMT_A8R8G8B8, POOL_MANAGED, &texture);
        const VertexElement elements[] = {{0, 0, DECLTYPE_FLOAT4, DECLMETHOD_DEFAULT, DECLUSAGE_POSITION, 0},
                                          {0, 16, DECLTYPE_FLOAT4, DECLMETHOD_DEFAULT, DECLUSAGE_NORMAL, 0},
                                          {0, 32, DECLTYPE_FLOAT2, DECLMETHOD_DEFAULT, DECLUSAGE_TEXCOORD, 0},
                                          {0, 40, DECLTYPE_D3DCOLOR, DECLMETHOD_DEFAULT, DECLUSAGE_COLOR, 0},
                                          kDeclEnd};
        device->CreateVertexDeclaration(elements, &declaration);
        const float values[] = {0.0f, 1.0f, -1.0f, 0.5f, 2.0f, 1e30f, -1e-30f, NAN, INFINITY, 255.0f, -300.0f, 3.0f};
        for (uint32_t i = 0; i < 256; ++i) {
            float c[4];
            // The steps 7 and 3 mix the twelve values over registers and components. Register 1
            // takes entries 7, 10, 1 and 4, which are NAN, -300, 1 and 2.
            for (uint32_t k = 0; k < 4; ++k)
                c[k] = values[(i * 7 + k * 3) % (sizeof values / sizeof values[0])];
            device->SetVertexShaderConstantF(i, c, 1);
            if (i < 8)
                device->SetPixelShaderConstantF(i, c, 1);
        }
        const int32_t ints[4] = {3, -2, 1, 0};
        const int32_t bools[2] = {1, 0};
        for (uint32_t i = 0; i < 16; ++i) {
            device->SetVertexShaderConstantI(i, ints, 1);
            // Even registers hold true and odd ones false, so a program can meet both outcomes of
            // a boolean test.
            device->SetVertexShaderConstantB(i, &bools[i & 1], 1);
        }
    }
};

// The member offsets 0, 16, 32 and 40 must match the elements declared in Fixture, and the size is
// the stride given to the draw call.
struct ShaderVertex {
    float position[4];
    float normal[4];
    float uv[2];
    uint32_t colour;
};

// Takes the place of a texture lookup: it returns the coordinates themselves and puts the stage
// number in the fourth component, so no texture is needed.
void SampleCoordinates(const void *, uint32_t stage, const float coord[3], float out[4])
{
    out[0] = coord[0];
    out[1] = coord[1];
    out[2] = coord[2];
    out[3] = float(stage);
}

// The results are not compared with anything; the run itself is the test, for crashes, endless
// loops and stray accesses.
void RunProgram(const ShaderProgram &program, const DeviceState &state)
{
    if (program.pixel) {
        float diffuse[4] = {0.5f, 1, 0, 1}, specular[4] = {1, 0, 0.25f, 0};
        float coords[16] = {0.5f, -0.25f, 2, 1, -1, 1e20f, NAN, 0, 0, 0, 0, 1, 3, 3, 3, 3};
        float constants[8][4] = {};
        const float bump[4][6] = {{1, 0, 0, 1, 1, 0}, {0, 1, 1, 0, 2, -1}, {1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 1, 1}};
        // Constants the program defines itself replace the zeros. The mask keeps the index inside
        // the eight rows, so index 9 would land in row 1.
        for (const ShaderProgram::FloatDef &d : program.floatDefs)
            std::memcpy(constants[d.index & 7], d.value, 16);
        PixelShaderInput in{diffuse, specular, coords, constants, bump, SampleCoordinates, nullptr};
        float colour[4];
        RunPixelShader(program, in, colour);
        return;
    }
    auto constants = std::make_unique<VsConstantSet>();
    PrepareVsConstants(program, state, constants.get());
    float inputs[16][4];
    for (int vertex = 0; vertex < 3; ++vertex) {
        // Gives whole numbers from -5 to 5 that differ between vertices: for vertex 1, register 2,
        // component 3 the sum is 16, 16 % 11 is 5, and the input is 0.
        for (int r = 0; r < 16; ++r)
            for (int k = 0; k < 4; ++k)
                inputs[r][k] = float((r * 4 + k + vertex * 5) % 11) - 5.0f;
        VsOutput out;
        RunVertexShader(program, *constants, inputs, &out);
    }
}

// Binds one shader for a single triangle and leaves the other kind unset. A shader the device
// refuses returns before anything is bound.
void Draw(Fixture &f, const std::vector<uint32_t> &tokens, bool pixel)
{
    Device &d = *f.device;
    VertexShader *vs = nullptr;
    PixelShader *ps = nullptr;
    if (pixel) {
        if (d.CreatePixelShader(tokens.data(), &ps) != OK)
            return;
        d.SetPixelShader(ps);
    } else {
        if (d.CreateVertexShader(tokens.data(), &vs) != OK)
            return;
        d.SetVertexShader(vs);
    }
    d.SetVertexDeclaration(f.declaration);
    d.SetTexture(0, f.texture);
    d.SetTexture(1, f.texture);
    // Without culling, the triangle's winding cannot keep it from being drawn.
    d.SetRenderState(RS_CULLMODE, CULL_NONE);
    d.SetRenderState(RS_FOGENABLE, 1);
    const ShaderVertex triangle[3] = {{{-1, -1, 0.5f, 1}, {0, 0, -1, 0}, {0, 0}, 0xFF0000FFu},
                                      {{0, 1, 0.5f, 1}, {0, 1, 0, 0}, {0.5f, 1}, 0x8000FF00u},
                                      {{1, -1, 0.5f, 1}, {1, 0, 0, 0}, {1, 0}, 0x40FF0000u}};
    d.BeginScene();
    d.DrawPrimitiveUP(PT_TRIANGLELIST, 1, triangle, sizeof(ShaderVertex));
    d.EndScene();
    // Both bindings are cleared before the release, so the next input does not draw with this
    // shader on the shared device.
    d.SetVertexShader(nullptr);
    d.SetPixelShader(nullptr);
    if (vs)
        vs->Release();
    if (ps)
        ps->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Fixture fixture;
    // The size limit bounds the work spent on one input.
    if (fixture.device == nullptr || size > 16384)
        return 0;
    std::vector<uint32_t> tokens;
    std::string error;
    if (AssembleShaderText(reinterpret_cast<const char *>(data), size, &tokens, &error)) {
        ShaderProgram program;
        if (!DecodeShader(tokens.data(), tokens.size(), &program, &error))
            __builtin_trap();  // the assembler checks what it writes with the decoder
        RunProgram(program, fixture.device->State());
        Draw(fixture, tokens, program.pixel);
    } else if (error.rfind("line ", 0) != 0) {
        __builtin_trap();  // every error names its line
    }
    // The bytes as a token stream.
    if (size >= 8) {
        // Only whole tokens are taken, so 10 bytes give 2 tokens and the last 2 bytes are dropped.
        // The copy also avoids reading words from an address that may be unaligned.
        std::vector<uint32_t> raw(size / 4);
        std::memcpy(raw.data(), data, raw.size() * 4);
        ShaderProgram program;
        if (DecodeShader(raw.data(), raw.size(), &program, &error)) {
            RunProgram(program, fixture.device->State());
            // Shader creation gets a pointer without a length, so only a stream that contains the
            // end token may be passed on.
            if (std::find(raw.begin(), raw.end(), kShaderEnd) != raw.end())
                Draw(fixture, raw, program.pixel);
        }
    }
    return 0;
}
