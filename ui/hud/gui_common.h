// What the GUI behaviours share: the textures their creation packet names, as image renderer
// ids, and the camera test that keeps them off the screen during cut-scenes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/entities/attribute_packet.h"

struct GuiTexture {
    uint16_t id;       // the image renderer's index of the same name, cut to 16 bits (65535: none)
    std::string name;  // the resource's name
};

// Every "wbID_Texture" resource of the packet's "CSystemCommands" command 0, in packet order.
std::vector<GuiTexture> GuiTexturesOf(const AttributePacket &packet);

// True while the game camera is in its cut-scene mode.
bool GuiCameraInCutScene();

// The image renderer's screen size as floats (0 without a main camera).
float GuiScreenWidth();
float GuiScreenHeight();

// The byte of an opacity: truncated, and kept within 0..255.
uint8_t GuiAlphaByte(float opacity);
// The same rounded to the nearest byte.
uint8_t GuiRoundedAlphaByte(float opacity);
