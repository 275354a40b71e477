// A demo level loaded without the game's scene: the three worlds a level's contents go into
// (opaque, transparent, additive), which light nothing themselves, and a level read into
// them through the chunk dispatcher. The tools, benchmarks and tests that read built demo levels
// use it; while it holds a level the render step shows its worlds as the level scene's.
#pragma once

#include "framework/levels/level_scene.h"

#include <filesystem>

class LoadProgressStream;
struct RpWorld;
struct RwCamera;

class CDemoScene {
public:
    // Loads the level stream file at a path of the host (tools and benchmarks, which run no
    // engine file systems); false when it cannot be read.
    bool LoadFile(const std::filesystem::path &path);
    // Loads a level from a stream the caller opened (and closes). False, with nothing kept,
    // when the chunk dispatcher is not running.
    bool LoadStream(LoadProgressStream &stream);
    // Deletes the level's entities and unloads its resources (the scene's worlds go with them,
    // so locked and persistent ones too), then the worlds.
    void Unload(RwCamera *camera);
    bool IsLoaded() const { return world_ != nullptr; }
    // Whether the level's stream was read without a refused chunk or a resource that did not load.
    bool LoadedCleanly() const { return clean_; }
    // One frame of the worlds through the camera, opaque, then transparent, then additive, on
    // the clear colour of the demo's sky; a camera that is in no world yet is first put at a
    // fixed viewpoint above the start, looking along +z. False when nothing is loaded or nothing
    // could be drawn into the camera.
    bool Render(RwCamera *camera);

    RpWorld *World() const { return world_; }

private:
    bool MakeWorlds();

    RpWorld *world_ = nullptr;
    RpWorld *transparent_ = nullptr;
    RpWorld *additive_ = nullptr;
    bool clean_ = false;
    CLevelWorlds shown_;  // the worlds as the scene shown while a level is loaded
};
