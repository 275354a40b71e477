// What the input and settings ask of the layers above them, as one record (see
// host/os/host_services.h).
#pragma once

#include "host/os/host_services.h"

#include <cstdint>
#include <functional>

struct PlatformServices {
    // The scene's focus id, on whose behalf the scripts' "IsButtonDown" asks: the scene answers
    // it (a negative id while it holds no focus).
    std::function<int32_t()> sceneFocus;

    ServiceMembers Members() const { return {{"sceneFocus", bool(sceneFocus), false}}; }
};

// The program's one record.
PlatformServices &GetPlatformServices();
