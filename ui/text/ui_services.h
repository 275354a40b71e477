// What the ui asks of the layers above it, as one record (see host/os/host_services.h).
#pragma once

#include "host/os/host_services.h"

#include <cstdint>

struct UiServices {
    // Whether a virtual key is down now, for the high-score screen's name entry; without an
    // answer the screen asks the desktop input manager's keyboard (what the game wants).
    bool (*highscoreKeyDown)(uint32_t virtualKey) = nullptr;

    ServiceMembers Members() const { return {{"highscoreKeyDown", highscoreKeyDown != nullptr, true}}; }
};

// The program's one record.
UiServices &GetUiServices();
