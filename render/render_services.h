// What the render layer asks of the layers above it, as one interface: the game's start-up
// installs its implementation before the first level, and takes it back at the end.
#pragma once

#include <cstdint>

class IRenderServices {
public:
    virtual ~IRenderServices() = default;
    // The language whose soundtracks a video plays (0 is the first).
    virtual int32_t CurrentLanguage() const = 0;
};

// The installed services, borrowed; null before start-up installs them and after it ends.
void SetRenderServices(const IRenderServices *services);
const IRenderServices *GetRenderServices();
