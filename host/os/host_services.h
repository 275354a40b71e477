// What start-up connects between the layers: every layer that must ask something of a layer
// above it (or of one of its own pieces that comes and goes) declares one record of services,
// and the pieces that answer fill its members. Each record lists its members by name, so that a
// test of the game's start-up proves every member the game relies on is filled; a member that
// may stay empty says so there.
#pragma once

#include <functional>
#include <vector>

struct ServiceMember {
    const char *name;
    bool set;
    // Left empty by design: the layer has its own answer, or nothing in the game asks for it.
    bool optional;
};
using ServiceMembers = std::vector<ServiceMember>;

// What the host's input asks of its active backend (the desktop's devices or an input script).
struct HostServices {
    // Whether the window (an SDL_Window, or null for a surface in memory) holds the keyboard
    // focus; the active backend installs its answer and empties it when it stops.
    std::function<bool(const void *window)> inputFocus;

    ServiceMembers Members() const { return {{"inputFocus", bool(inputFocus), false}}; }
};

// The program's one record.
HostServices &GetHostServices();
