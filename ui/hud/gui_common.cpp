#include "ui/hud/gui_common.h"

#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/core/device.h"
#include "engine/core/im2d.h"
#include "engine/core/texture.h"
#include "framework/entities/attribute_handler.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/im2d_vertex.h"
#include "render/camera.h"
#include "ui/hud/image_renderer.h"

void ForEachPacketTexture(const AttributePacket &packet, void (*visit)(void *context, RwTexture *, const char *),
                          void *context)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); it.Next()) {
        RwsGuid guid;
        if (it.GetCommandId() != RWS::CSystemCommands::CMD_AttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const data = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        if (data && type && std::strcmp(type, "wbID_Texture") == 0)
            visit(context, static_cast<RwTexture *>(data), name);
    }
}

std::vector<GuiTexture> GuiTexturesOf(const AttributePacket &packet)
{
    std::vector<GuiTexture> textures;
    ForEachPacketTexture(
        packet,
        [](void *context, RwTexture *, const char *name) {
            const CImageRenderer *const images = CImageRenderer::GetExisting();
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
    return camera && camera->GetMode() == CAMERA_MODE_CUTSCENE;
}

float GuiScreenWidth() { return static_cast<float>(CImageRenderer::GetScreenWidth()); }

float GuiScreenHeight() { return static_cast<float>(CImageRenderer::GetScreenHeight()); }

uint8_t GuiAlphaByte(float opacity)
{
    const float scaled = opacity * 255.0f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

uint8_t GuiRoundedAlphaByte(float opacity)
{
    const float scaled = opacity * 255.0f + 0.5f;
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(scaled));
}

namespace {

void *StateValue(uintptr_t value) { return reinterpret_cast<void *>(value); }

}  // namespace

void GuiDrawTexturedQuad(RwTexture *texture, float x, float y, float w, float h, float opacity)
{
    struct Saved {
        RwRenderState state;
        void *value;
    };
    Saved saved[] = {
        {rwRENDERSTATETEXTURERASTER, texture ? texture->raster : nullptr},
        {rwRENDERSTATETEXTUREADDRESS, StateValue(3)},
        {rwRENDERSTATEVERTEXALPHAENABLE, StateValue(1)},
        {rwRENDERSTATEALPHATESTFUNCTION, StateValue(8)},
        {rwRENDERSTATESRCBLEND, StateValue(5)},
        {rwRENDERSTATEDESTBLEND, StateValue(6)},
        {rwRENDERSTATEFOGENABLE, StateValue(0)},
        {rwRENDERSTATEZWRITEENABLE, StateValue(0)},
        {rwRENDERSTATEZTESTENABLE, StateValue(0)},
        {rwRENDERSTATECULLMODE, StateValue(1)},
        {rwRENDERSTATETEXTUREFILTER, StateValue(2)},
    };
    void *previous[std::size(saved)] = {};
    for (size_t i = 0; i < std::size(saved); ++i) {
        RwRenderStateGet(saved[i].state, &previous[i]);
        RwRenderStateSet(saved[i].state, saved[i].value);
    }
    const auto alpha = static_cast<uint8_t>(static_cast<int>(opacity * 255.0f));
    RwImmediate2DVertex quad[4];
    SetIm2DVertex(&quad[0], x, y, 0.0f, 0.0f, 255, 255, 255, alpha);
    SetIm2DVertex(&quad[1], x, y + h, 0.0f, 1.0f, 255, 255, 255, alpha);
    SetIm2DVertex(&quad[2], x + w, y, 1.0f, 0.0f, 255, 255, 255, alpha);
    SetIm2DVertex(&quad[3], x + w, y + h, 1.0f, 1.0f, 255, 255, 255, alpha);
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
    // Alpha test, vertex alpha, address, raster, blends, fog, z write, z test, cull, filter.
    static constexpr size_t kRestoreOrder[] = {3, 2, 1, 0, 4, 5, 6, 7, 8, 9, 10};
    for (size_t i : kRestoreOrder)
        RwRenderStateSet(saved[i].state, previous[i]);
}
