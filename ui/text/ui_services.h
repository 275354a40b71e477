// What the ui asks of the layers above it, as one record (see host/os/host_services.h).
#pragma once

#include "host/os/host_services.h"

#include <cstdint>
#include <vector>

struct TextRequest;

struct UiServices {
    // Whether a virtual key is down now, for the high-score screen's name entry; without an
    // answer the screen asks the desktop input manager's keyboard (what the game wants).
    bool (*highscoreKeyDown)(uint32_t virtualKey) = nullptr;

    // Told of the texts each time the text renderer draws a batch of them, after they are drawn
    // (--trace-texts prints them); without an answer nobody is told.
    void (*textsDrawn)(const std::vector<TextRequest> &requests) = nullptr;

    ServiceMembers Members() const
    {
        return {{"highscoreKeyDown", highscoreKeyDown != nullptr, true}, {"textsDrawn", textsDrawn != nullptr, true}};
    }
};

// The program's one record.
UiServices &GetUiServices();
