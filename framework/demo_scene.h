// The built-in demo world the render step shows until the game's levels draw themselves: the
// texture dictionary, world and crate the content build wrote under the data root, two lights
// (an ambient one and a sun), and a fixed viewpoint for the main camera.
#pragma once

#include <filesystem>

struct RpClump;
struct RpLight;
struct RpWorld;
struct RwCamera;
struct RwFrame;
struct RwTexDictionary;

class CDemoScene {
public:
    // The files under the data root: "demo/demo.txd", "demo/demo.bsp", "demo/crate.dff".
    // False, with nothing kept, when any is missing or refused by its reader.
    bool Load(const std::filesystem::path &dataRoot);
    void Unload(RwCamera *camera);
    bool IsLoaded() const { return world_ != nullptr; }
    // One frame of the world and the crate through the camera from the fixed viewpoint; false
    // when nothing is loaded or nothing could be drawn into the camera.
    bool Render(RwCamera *camera);

    RpWorld *World() const { return world_; }

private:
    RwTexDictionary *dictionary_ = nullptr;
    RpWorld *world_ = nullptr;
    RpClump *crate_ = nullptr;
    RpLight *ambient_ = nullptr;
    RpLight *sun_ = nullptr;
    RwFrame *sunFrame_ = nullptr;
};

// Where the demo's fixed camera stands and what it looks at, and where the crate sits.
constexpr float kDemoEye[3] = {0.0f, 7.0f, -20.0f};
constexpr float kDemoTarget[3] = {0.0f, 1.0f, 2.0f};
constexpr float kDemoCrate[3] = {0.0f, 1.0f, 0.0f};
