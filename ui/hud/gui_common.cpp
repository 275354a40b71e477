/*
 * Helpers for drawing the HUD: they collect textures from attribute packets, report screen size
 * and cutscene mode, turn opacity into an alpha byte and draw a textured quad. GuiTexturesOf
 * builds on the packet walk of ForEachPacketTexture, and GuiDrawTexturedQuad on the states of
 * GuiQuadStates. Render states are held by scope objects, so they must stay alive until the
 * drawing call is done.
 */
#include "ui/hud/gui_common.h"

#include <cstdint>
#include <cstring>

#include "engine/core/device.h"
#include "engine/core/im2d.h"
#include "engine/core/texture.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/im2d_vertex.h"
#include "render/camera.h"
#include "ui/hud/image_renderer.h"

// Calls visit in packet order for each attached resource that the registry knows as a texture, and
// skips everything else silently. The context pointer is handed through untouched.
void ForEachPacketTexture(const AttributePacket &packet, void (*visit)(void *context, RwTexture *, const char *),
                          void *context)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const data = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        // The registry returns an untyped pointer, so this comparison is what makes the cast below
        // valid.
        if (data && type && std::strcmp(type, "wbID_Texture") == 0)
            visit(context, static_cast<RwTexture *>(data), name);
    }
}

std::vector<GuiTexture> GuiTexturesOf(const AttributePacket &packet)
{
    std::vector<GuiTexture> textures;
    // A lambda without captures converts to the plain function pointer wanted here, which is why
    // the vector travels through context.
    ForEachPacketTexture(
        packet,
        [](void *context, RwTexture *, const char *name) {
            const CImageRenderer *const images = CImageRenderer::GetExisting();
            // A missing renderer gives -1, which the mask turns into 65535; the texture still gets
            // its entry.
            const int32_t index = images ? images->FindImage(name) : -1;
            static_cast<std::vector<GuiTexture> *>(context)->push_back(
                {static_cast<uint16_t>(index & 0xFFFF), name ? name : ""});
        },
        &textures);
    return textures;
}

bool GuiCameraInCutScene()
{
    const CCamera *const camera = CCamera::GetExisting();
    // Without a camera the answer is false.
    return camera && camera->GetMode() == CAMERA_MODE_CUTSCENE;
}

float GuiScreenWidth() { return static_cast<float>(CImageRenderer::GetScreenWidth()); }

float GuiScreenHeight() { return static_cast<float>(CImageRenderer::GetScreenHeight()); }

// Rounds down: 0.5 gives 127.5 and so 127, where GuiRoundedAlphaByte gives 128.
uint8_t GuiAlphaByte(float opacity)
{
    const float scaled = opacity * 255.0f;
    // Written as a negation so that a value that is not a number also ends as 0 instead of
    // reaching the cast.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

uint8_t GuiRoundedAlphaByte(float opacity)
{
    // Adding a half before the cut rounds to the nearest step: 0.5 gives 128.
    const float scaled = opacity * 255.0f + 0.5f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

// The caller has to keep the returned scope in a variable while it draws, as the states last only
// as long as that object.
RwRenderStateScope GuiQuadStates()
{
    return RwRenderStateScope({
        {rwRENDERSTATEVERTEXALPHAENABLE, 1},
        {rwRENDERSTATEALPHATESTFUNCTION, 8},
        {rwRENDERSTATESRCBLEND, 5},
        {rwRENDERSTATEDESTBLEND, 6},
        {rwRENDERSTATEFOGENABLE, 0},
        {rwRENDERSTATEZWRITEENABLE, 0},
        {rwRENDERSTATEZTESTENABLE, 0},
        {rwRENDERSTATECULLMODE, rwCULLMODECULLNONE},
    });
}

void GuiDrawTexturedQuad(RwTexture *texture, float x, float y, float w, float h, float opacity)
{
    // Clamped both ways; each way is put back on its own, as the two may differ.
    const RwRenderStateScope textureStates({
        {rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(texture ? texture->raster : nullptr)},
        {rwRENDERSTATETEXTUREADDRESSU, 3},
        {rwRENDERSTATETEXTUREADDRESSV, 3},
        {rwRENDERSTATETEXTUREFILTER, 2},
    });
    // Both scopes live until the function returns, so the primitive is drawn under both sets of
    // states.
    const RwRenderStateScope quadStates = GuiQuadStates();
    const auto alpha = static_cast<uint8_t>(static_cast<int>(opacity * 255.0f));
    RwImmediate2DVertex quad[4];
    // The strip needs this zigzag order: top left, bottom left, top right, bottom right. Its two
    // triangles then share the diagonal and cover the rectangle; going round the corners instead
    // would not.
    SetIm2DVertex(&quad[0], x, y, 0.0f, 0.0f, 255, 255, 255, alpha);
    SetIm2DVertex(&quad[1], x, y + h, 0.0f, 1.0f, 255, 255, 255, alpha);
    SetIm2DVertex(&quad[2], x + w, y, 1.0f, 0.0f, 255, 255, 255, alpha);
    SetIm2DVertex(&quad[3], x + w, y + h, 1.0f, 1.0f, 255, 255, 255, alpha);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
}
