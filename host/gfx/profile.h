// Capability profiles of the software device: what an adapter reports and accepts.
#pragma once

#include "host/gfx/gfx_types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gfx {

enum class ProfileKind {
    Minimal,  // fixed function, 2 texture stages, no shaders, power-of-two textures
    Full,     // vertex shaders 2.0, pixel shaders 1.1, 4 stages, non-power-of-two conditional
};

struct Profile {
    std::string name;
    Caps caps;
    AdapterIdentifier identifier;
    // Formats accepted by the format check, per use.
    std::vector<uint32_t> textureFormats;
    std::vector<uint32_t> cubeTextureFormats;
    std::vector<uint32_t> renderTargetFormats;
    std::vector<uint32_t> depthFormats;
    std::vector<uint32_t> autoGenMipmapFormats;
    // Back-buffer formats accepted with an X8R8G8B8 display, besides the display format.
    std::vector<uint32_t> alphaBackBufferFormats;
    bool depthMustMatchColourDepth = false;  // 16-bit depth only with 16-bit colour, and so on
    std::vector<uint32_t> multiSampleTypes;  // maskable sample counts 2..16 accepted
    uint32_t nonMaskableQualityLevels = 0;   // 0: non-maskable multisampling refused
    uint64_t textureMemory = 0;              // bytes reported as available
};

Profile MakeProfile(ProfileKind kind);
// "minimal" or "full"; anything else gives false.
bool ProfileKindFromName(const std::string &name, ProfileKind *kind);

// A display mode list for one adapter: the same sizes in 16 and 32 bits at a few rates.
std::vector<DisplayMode> DefaultDisplayModes();

}  // namespace gfx
