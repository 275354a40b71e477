// The scene the render step shows until the game's scenes draw themselves: the three worlds a
// level's contents go into (opaque, transparent, additive), two lights (an ambient one and a
// sun), a level loaded into them through the chunk dispatcher, and a fixed viewpoint for the
// main camera.
#pragma once

#include <filesystem>
#include <string>

class LoadProgressStream;
struct RpLight;
struct RpWorld;
struct RwCamera;
struct RwFrame;

class CDemoScene {
public:
    // Opens the level "Streams\NAME.RWS" (through the path rules, under the working folder)
    // and loads it. False, with nothing kept, when the stream cannot be opened.
    bool Load(const std::string &levelName);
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
    // Whether the level's stream was read without a refused chunk.
    bool LoadedCleanly() const { return clean_; }
    // One frame of the worlds through the camera from the fixed viewpoint; false when nothing
    // is loaded or nothing could be drawn into the camera.
    bool Render(RwCamera *camera);
    // The same frame of any three worlds (the game's scene registers its own); false when
    // there is no opaque world or nothing could be drawn into the camera.
    static bool RenderWorlds(RwCamera *camera, RpWorld *opaque, RpWorld *transparent, RpWorld *additive);

    RpWorld *World() const { return world_; }

private:
    bool MakeWorlds();

    RpWorld *world_ = nullptr;
    RpWorld *transparent_ = nullptr;
    RpWorld *additive_ = nullptr;
    RpLight *ambient_ = nullptr;
    RpLight *sun_ = nullptr;
    RwFrame *sunFrame_ = nullptr;
    bool clean_ = false;
};

// The level the game shows when no other is asked for.
constexpr const char *kDemoLevel = "DEMO";
// Where the demo's fixed camera stands and what it looks at.
constexpr float kDemoEye[3] = {0.0f, 7.0f, -20.0f};
constexpr float kDemoTarget[3] = {0.0f, 1.0f, 2.0f};
