// Names of the animation plug-ins' chunk types and extension data for the chunk-tree walker.
#pragma once

// Marks the UV animation dictionary (0x2B) a container and names the extension data of
// hierarchies (0x11E), UV animations (0x135) and user data (0x11F).
void RpAnimationRegisterChunkTypes();
