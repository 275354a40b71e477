// Level descriptions (*.level): the resources and entities of one level stream, one directive a
// line, '#' to the end of a line a comment. content/README.md describes every directive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/entities/attribute_packet.h"

namespace content {

struct LevelResource {
    enum class Kind { Textures, World, Clump, Text, File, Waves, RailPath, Spline, NavigationMesh, Animation, Particles, Collision, Texture, LightVolume,
                      UVAnimation, Maestro } kind = Kind::Textures;
    std::string name;    // the source's stem (textures, world, clump, waves, paths), the resource name otherwise
    std::string source;  // text: the file of the folder to embed; animation: the clip's name; texture: its path
    std::string type;    // file: the resource type; text: "TEXT" or "SCRIPT"
    std::string path;    // file: the path the game opens
    RwsGuid guid;
    bool locked = false;
    int line = 0;
};

// One attribute command of an entity's packet.
struct LevelAttribute {
    enum class Kind { UInt32, Floats, Text, Guid } kind = Kind::UInt32;
    std::string section;
    uint32_t command = 0;
    uint32_t number = 0;
    std::vector<float> floats;
    std::string text;
    RwsGuid guid;
};

struct LevelEntity {
    std::string className;
    RwsGuid guid;
    std::string name;  // empty: none
    bool persistent = false;
    uint32_t instances = 1;
    std::vector<RwsGuid> models;
    float position[3] = {0, 0, 0};
    std::vector<std::pair<char, float>> turns;  // axis and degrees, applied in order
    float scale[3] = {1, 1, 1};                 // the axes' lengths, before the turns
    bool hidden = false;
    std::vector<LevelAttribute> attributes;
    int line = 0;
};

// The level's directives in file order.
struct LevelItem {
    enum class Kind { Resource, Names, Entity, Message } kind = Kind::Resource;
    size_t index = 0;  // into resources or entities
    std::string name;  // names: the list's resource name; message: the message
    RwsGuid guid;      // names: the list's GUID
};

struct LevelText {
    std::string name;  // the stream is NAME.RWS
    std::vector<LevelResource> resources;
    std::vector<LevelEntity> entities;
    std::vector<LevelItem> items;
};

// False with "FILE:LINE: what is wrong" in error.
bool ParseLevel(const std::string &text, const std::string &file, LevelText *out, std::string *error);

}  // namespace content
