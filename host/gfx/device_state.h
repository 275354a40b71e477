// Everything the device holds between calls that drawing reads: states, transforms, bound
// resources and shader constants.
#pragma once

#include "host/gfx/gfx_types.h"

#include <array>
#include <cstdint>
#include <vector>

namespace gfx {

class BaseTexture;
class IndexBuffer;
class PixelShader;
class Surface;
class VertexBuffer;
class VertexDeclaration;
class VertexShader;

struct StreamBinding {
    VertexBuffer *buffer = nullptr;
    uint32_t offset = 0;
    uint32_t stride = 0;
    uint32_t frequency = 1;
};

constexpr uint32_t kMaxVertexShaderConstants = 256;
constexpr uint32_t kMaxPixelShaderConstants = 32;
constexpr uint32_t kMaxRenderTargets = 4;
constexpr uint32_t kMaxClipPlanes = 6;

struct DeviceState {
    uint32_t renderStates[kRenderStateCount] = {};
    uint32_t stageStates[kMaxTextureStages][kTextureStageStateCount] = {};
    uint32_t samplerStates[kMaxSamplers][kSamplerStateCount] = {};
    std::vector<Matrix> transforms;  // kTransformSlots entries
    Viewport viewport;
    Material material;
    std::vector<Light> lights;
    std::vector<uint8_t> lightEnabled;
    float clipPlanes[kMaxClipPlanes][4] = {};
    Rect scissor;
    BaseTexture *textures[kMaxSamplers] = {};
    StreamBinding streams[kMaxStreams];
    IndexBuffer *indices = nullptr;
    uint32_t fvf = 0;
    VertexDeclaration *declaration = nullptr;
    VertexShader *vertexShader = nullptr;
    PixelShader *pixelShader = nullptr;
    std::vector<std::array<float, 4>> vertexConstantsF;  // kMaxVertexShaderConstants
    int32_t vertexConstantsI[16][4] = {};
    uint8_t vertexConstantsB[16] = {};
    std::array<float, 4> pixelConstantsF[kMaxPixelShaderConstants] = {};
    Surface *renderTargets[kMaxRenderTargets] = {};
    Surface *depthStencil = nullptr;
    uint32_t currentPalette = 0xFFFF;
    bool softwareVertexProcessing = true;
};

// Float render states are stored as their bit patterns.
float StateFloat(uint32_t bits);
uint32_t FloatState(float value);

// The values a new or reset device starts with.
void SetDefaultStates(DeviceState *state, bool hasDepthBuffer);

Matrix IdentityMatrix();
Matrix Multiply(const Matrix &a, const Matrix &b);

}  // namespace gfx
