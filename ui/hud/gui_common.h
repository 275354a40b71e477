// What the GUI behaviours share: the textures their creation packet names, as image renderer
// ids, and the camera test that keeps them off the screen during cut-scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/render_state_scope.h"
#include "framework/entities/attribute_packet.h"

struct GuiTexture {
    uint16_t id;       // the image renderer's index of the same name, cut to 16 bits (65535: none)
    std::string name;  // the resource's name
};

struct RwTexture;

// Calls visit(texture, resource name) for every "wbID_Texture" resource of the packet's
// "CSystemCommands" command 0, in packet order; resources missing or of another type are skipped.
void ForEachPacketTexture(const AttributePacket &packet, void (*visit)(void *context, RwTexture *, const char *),
                          void *context);
// Every such texture as its image renderer id and resource name.
std::vector<GuiTexture> GuiTexturesOf(const AttributePacket &packet);

// Subscribes the owner's per-tick member to the running-tick event at priority 0, or takes it
// off, when show differs from shown; shown then takes the value.
template <class Owner>
void GuiShowTick(Owner *owner, void (Owner::*tick)(), bool &shown, bool show);

// True while the game camera is in its cut-scene mode.
bool GuiCameraInCutScene();

// The states the 2-D overlays' quads share while the scope lives: blended by the vertices' alpha
// with no alpha test, unfogged, over everything without depth, from either side.
RwRenderStateScope GuiQuadStates();

// One textured quad of the 2-D overlays, blended by its alpha over what is drawn, with no depth,
// fog or culling and linear filtering, its texture clamped; the render states it sets are put
// back as they were.
void GuiDrawTexturedQuad(RwTexture *texture, float x, float y, float w, float h, float opacity);

// The image renderer's screen size as floats (0 without a main camera).
float GuiScreenWidth();
float GuiScreenHeight();

// The byte of an opacity: truncated, and kept within 0..255.
uint8_t GuiAlphaByte(float opacity);
// The same rounded to the nearest byte.
uint8_t GuiRoundedAlphaByte(float opacity);

#include "framework/shell/logic_manager.h"

template <class Owner>
void GuiShowTick(Owner *owner, void (Owner::*tick)(), bool &shown, bool show)
{
    if (show == shown)
        return;
    if (show)
        RunningTickEvent.AddDelegate(owner, tick, 0, "UnknownName");
    else
        RunningTickEvent.RemoveDelegate(owner, tick);
    shown = show;
}
