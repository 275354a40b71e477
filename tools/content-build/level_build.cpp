/*
 * Turns a parsed level and the content already built for it into the bytes of one level stream.
 * BuildLevel first checks that the models entities use are resources of the level, then walks the
 * level's items in order and hands each to a single LevelStreamWriter, so the stream keeps the
 * order of the items. Resources are found by name among the built content and written under the
 * type string of their kind, with a world's occluders added as it is encoded. Entities become
 * attribute packets that carry their matrix.
 */
#include "level_build.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <set>
#include <string_view>

#include "engine/core/matrix.h"
#include "framework/levels/entity_name_list_resource.h"
#include "framework/levels/level_stream_writer.h"

namespace content {

namespace {

// Embedded text files larger than this are not what a level carries.
constexpr std::uintmax_t kLargestText = 16u << 20;

std::string Where(const std::string &file, int line) { return file + ":" + std::to_string(line) + ": "; }

// Builds the matrix in the order scale, turns, position. Each later step is concatenated after the
// ones before, so the scale acts along the entity's own axes and the position is neither scaled
// nor turned. With scale 2, a half turn about z and position (10, 0, 0), the point (1, 0, 0) goes
// to (2, 0, 0), then (-2, 0, 0), then (8, 0, 0).
RwMatrix EntityMatrix(const LevelEntity &entity)
{
    RwMatrix matrix;
    RwMatrixSetIdentity(&matrix);
    const RwV3d scale = {entity.scale[0], entity.scale[1], entity.scale[2]};
    RwMatrixScale(&matrix, &scale, rwCOMBINEREPLACE);
    // The turns apply in the order they are listed; swapping two about different axes generally
    // gives another orientation.
    for (const auto &[axis, degrees] : entity.turns) {
        const RwV3d around = {axis == 'x' ? 1.0f : 0.0f, axis == 'y' ? 1.0f : 0.0f, axis == 'z' ? 1.0f : 0.0f};
        RwMatrixRotate(&matrix, &around, degrees, rwCOMBINEPOSTCONCAT);
    }
    const RwV3d position = {entity.position[0], entity.position[1], entity.position[2]};
    RwMatrixTranslate(&matrix, &position, rwCOMBINEPOSTCONCAT);
    return matrix;
}

// Packs one entity: its class and GUID, then commands grouped under section names, each command
// going to the section named last. The system commands come before the entity's own attributes.
std::vector<uint8_t> EntityPacket(const LevelEntity &entity)
{
    AttributePacketWriter packet(entity.className.c_str());
    packet.InstanceId(entity.guid);
    // The count is written only when it is above one; 0 and 1 both leave the section out.
    if (entity.instances > 1) {
        packet.Section("CAttributeHandler").CommandUInt32(1, entity.instances);
    }
    packet.Section("CSystemCommands");
    // Each model is a command 0 of its own, in the order listed; an entity without models writes
    // none.
    for (const RwsGuid &model : entity.models) {
        packet.CommandGuid(0, model);
    }
    packet.CommandMatrix(1, EntityMatrix(entity));
    if (entity.hidden) {
        packet.CommandUInt32(4, 1);
    }
    // The section is named anew for each attribute, even when it is the same as the one before, so
    // attributes keep their order and need not be grouped.
    for (const LevelAttribute &a : entity.attributes) {
        packet.Section(a.section.c_str());
        // The kind tells which field of the attribute holds the value and how it is encoded. A new
        // kind needs a case here, or its section would be opened with no command in it.
        switch (a.kind) {
        case LevelAttribute::Kind::UInt32:
            packet.CommandUInt32(a.command, a.number);
            break;
        case LevelAttribute::Kind::Floats:
            packet.CommandFloats(a.command, a.floats.data(), a.floats.size());
            break;
        case LevelAttribute::Kind::Text:
            packet.CommandString(a.command, a.text.c_str());
            break;
        case LevelAttribute::Kind::Guid:
            packet.CommandGuid(a.command, a.guid);
            break;
        }
    }
    return packet.Finish();
}

// The world's occluders as a chain of occluder nodes, one a polygon: each node's plane is its
// polygon's, with the polygon wound as the occlusion tree takes it from the side its corners
// turn counter-clockwise for (positive-facing) and reversed for the other side (negative-facing);
// the next node is its positive child.
void AddOccluders(const std::vector<std::vector<Vec3>> &occluders, WorldGeometryStream &stream)
{
    // A bounding sphere about the average of the corners, reaching to the farthest of them; it
    // holds every corner but need not be the smallest such sphere. The corners (0, 0, 0), (4, 0,
    // 0), (4, 4, 0) and (0, 4, 0) give the centre (2, 2, 0) and a radius of about 2.83. The range
    // must not be empty, since the sum is divided by the count.
    auto sphere = [](std::vector<Vec3>::const_iterator from, std::vector<Vec3>::const_iterator to, float *out) {
        Vec3 centre;
        float count = 0;
        for (auto it = from; it != to; ++it, ++count) {
            centre.x += it->x;
            centre.y += it->y;
            centre.z += it->z;
        }
        centre = {centre.x / count, centre.y / count, centre.z / count};
        float radius = 0;
        for (auto it = from; it != to; ++it) {
            const float dx = it->x - centre.x, dy = it->y - centre.y, dz = it->z - centre.z;
            radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        out[0] = centre.x;
        out[1] = centre.y;
        out[2] = centre.z;
        out[3] = radius;
    };
    for (size_t k = 0; k < occluders.size(); ++k) {
        const std::vector<Vec3> &p = occluders[k];
        // The normal is the cross product of the first two edges, so a polygon needs at least
        // three corners and the first three must not lie on one line. Corners (0, 0, 0), (4, 0, 0)
        // and (4, 4, 0) give (0, 0, 16), which is scaled to (0, 0, 1).
        const Vec3 a = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
        const Vec3 b = {p[2].x - p[1].x, p[2].y - p[1].y, p[2].z - p[1].z};
        Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // Skipping the division for a zero length keeps NaNs out of the node.
        if (length > 0)
            n = {n.x / length, n.y / length, n.z / length};
        OccluderNodeRecord node;
        node.normal[0] = n.x;
        node.normal[1] = n.y;
        node.normal[2] = n.z;
        // The plane is the set of points whose dot product with the normal equals this distance;
        // any corner would do, as the polygon is flat.
        node.distance = n.x * p[0].x + n.y * p[0].y + n.z * p[0].z;
        // One polygon for each side of the plane, which are the two windings written below.
        node.positiveCount = node.negativeCount = 1;
        sphere(p.begin(), p.end(), node.polygonSphere);
        // The subtree of node k is itself and all the nodes after it, since the nodes form a
        // chain. With three occluders node 0 covers all three, while for node 2 both spheres are
        // the same.
        std::vector<Vec3> rest;
        for (size_t j = k; j < occluders.size(); ++j)
            rest.insert(rest.end(), occluders[j].begin(), occluders[j].end());
        sphere(rest.begin(), rest.end(), node.subtreeSphere);
        // Set for all but the last node, which ends the chain.
        node.positiveChild = k + 1 < occluders.size();
        stream.nodes.push_back(node);
        // The corners go in as given for the positive side, then backwards for the negative side:
        // p0 p1 p2 p3, then p3 p2 p1 p0.
        for (const Vec3 &v : p)
            stream.vertices.insert(stream.vertices.end(), {v.x, v.y, v.z});
        for (auto it = p.rbegin(); it != p.rend(); ++it)
            stream.vertices.insert(stream.vertices.end(), {it->x, it->y, it->z});
        // Two equal counts, one for each run of vertices just added and in the same order. The
        // counts are what divides the flat vertex list into polygons, so both lists must grow
        // together.
        stream.polygons.push_back(uint32_t(p.size()));
        stream.polygons.push_back(uint32_t(p.size()));
    }
}

bool ReadFile(const std::filesystem::path &path, std::vector<uint8_t> *bytes)
{
    std::error_code error;
    // The error code overloads report trouble without throwing. When the size cannot be read,
    // file_size returns the largest possible value, so that case is refused by the same comparison
    // as a file that is too large.
    if (!std::filesystem::is_regular_file(path, error) || std::filesystem::file_size(path, error) > kLargestText) {
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Writes one resource to the stream. The kind decides which map of the built content is searched
// and which type string goes into the header; a name that is not found fails with the source file
// it should have come from. Nothing is written for a resource that fails.
bool Resource(const LevelResource &r, const BuiltContent &built, const std::filesystem::path &folder,
              const std::string &file, LevelStreamWriter &writer, std::string *error)
{
    LevelResourceHeader header;
    // The name serves both as the key into the built content and as the resource's name in the
    // stream; only animations replace it below.
    header.name = r.name;
    header.guid = r.guid;
    header.lock = r.locked;
    switch (r.kind) {
    case LevelResource::Kind::Textures: {
        const auto found = built.dictionaries.find(r.name);
        if (found == built.dictionaries.end()) {
            *error = Where(file, r.line) + "no texture dictionary '" + r.name + "' (from " + r.name + ".tex)";
            return false;
        }
        header.type = "rwID_PITEXDICTIONARY";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::Clump: {
        // A clump is named by its source (NAME.clump) or by the model file it is written to
        // (NAME.dff), as the game's classes that find models by name know them.
        auto found = built.clumps.find(r.name);
        // The exact name is tried first and the suffix dropped only if that fails: "crate.dff"
        // falls back to the clump "crate". The header still carries the name as the level gives
        // it. The size test is strict, so ".dff" alone is never cut down to an empty name.
        constexpr std::string_view kModelFile = ".dff";
        if (found == built.clumps.end() && r.name.size() > kModelFile.size() &&
            r.name.compare(r.name.size() - kModelFile.size(), kModelFile.size(), kModelFile) == 0)
            found = built.clumps.find(r.name.substr(0, r.name.size() - kModelFile.size()));
        if (found == built.clumps.end()) {
            *error = Where(file, r.line) + "no clump '" + r.name + "' (from " + r.name + ".clump)";
            return false;
        }
        header.type = "rwID_CLUMP";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::World: {
        const auto found = built.worlds.find(r.name);
        if (found == built.worlds.end()) {
            *error = Where(file, r.line) + "no world '" + r.name + "' (from " + r.name + ".world)";
            return false;
        }
        // World geometry is encoded here from its parts, unlike the other built kinds, whose
        // finished bytes are embedded as they are. The atomics all go into the first list.
        WorldGeometryStream stream;
        stream.atomics[0] = found->second.atomics;
        stream.boxes = found->second.boxes;
        AddOccluders(found->second.occluders, stream);
        header.type = "wbID_WORLDGEOMETRY";
        writer.EmbeddedResource(header, EncodeWorldGeometry(stream));
        return true;
    }
    case LevelResource::Kind::Collision: {
        // Collision has a map of its own but is keyed by the same world name, so a level can carry
        // both the geometry and the collision of one world.
        const auto found = built.collisions.find(r.name);
        if (found == built.collisions.end()) {
            *error = Where(file, r.line) + "no world '" + r.name + "' for collision (from " + r.name + ".world)";
            return false;
        }
        header.type = "wbID_STATICWORLDCOLLISION";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::Waves: {
        const auto found = built.waves.find(r.name);
        if (found == built.waves.end()) {
            *error = Where(file, r.line) + "no wave dictionary '" + r.name + "' (from " + r.name + ".sounds)";
            return false;
        }
        header.type = "qelID_WAVEDICT";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::LightVolume: {
        const auto found = built.lightVolumes.find(r.name);
        if (found == built.lightVolumes.end()) {
            *error = Where(file, r.line) + "no light volume '" + r.name + "' (from " + r.name + ".lightvolume)";
            return false;
        }
        header.type = "LVO";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::UVAnimation: {
        const auto found = built.uvAnimations.find(r.name);
        if (found == built.uvAnimations.end()) {
            *error = Where(file, r.line) + "no UV animation dictionary '" + r.name + "' (from " + r.name + ".uvanim)";
            return false;
        }
        header.type = "UVA";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::Maestro: {
        const auto found = built.maestros.find(r.name);
        if (found == built.maestros.end()) {
            *error = Where(file, r.line) + "no maestro '" + r.name + "' (from " + r.name + ".maestro)";
            return false;
        }
        header.type = "rwID_2DMAESTRO";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::Particles: {
        const auto found = built.particleBanks.find(r.name);
        if (found == built.particleBanks.end()) {
            *error = Where(file, r.line) + "no particle bank '" + r.name + "' (from " + r.name + ".particles)";
            return false;
        }
        header.type = "qelID_PARTICLEBANK";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::RailPath:
    case LevelResource::Kind::Spline:
    case LevelResource::Kind::NavigationMesh: {
        // Built from the folder's NAME.railpath, NAME.spline or NAME.navmesh.
        const bool rail = r.kind == LevelResource::Kind::RailPath, spline = r.kind == LevelResource::Kind::Spline;
        // The three kinds differ only in their map, source suffix and type string. The navigation
        // mesh is the last alternative of each choice, so a further kind sharing this case must be
        // added to all of them.
        const auto &from = rail ? built.railPaths : spline ? built.splines : built.meshes;
        const char *const source = rail ? ".railpath" : spline ? ".spline" : ".navmesh";
        const auto found = from.find(r.name);
        if (found == from.end()) {
            *error = Where(file, r.line) + "no " + (rail ? "rail path" : spline ? "spline" : "navigation mesh") +
                     " '" + r.name + "' (from " + r.name + source + ")";
            return false;
        }
        header.type = rail ? "qelID_RAILPATH" : spline ? "rwID_SPLINE" : "wbID_NAVIGATIONMESH";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::Animation: {
        // Clips are keyed by character and clip together, so two characters may each have a clip
        // of the same name. A name of "hero" with the source "walk" looks up "hero/walk" and is
        // written as "walk.anm".
        const auto found = built.animations.find(r.name + "/" + r.source);
        if (found == built.animations.end()) {
            *error = Where(file, r.line) + "no animation '" + r.source + "' (from " + r.name + ".character)";
            return false;
        }
        // The controller finds clips by their resource names, which end in ".anm".
        header.name = r.source + ".anm";
        header.type = "rwID_HANIMANIMATION";
        writer.EmbeddedResource(header, found->second);
        return true;
    }
    case LevelResource::Kind::Text: {
        std::vector<uint8_t> bytes;
        // The source is a path relative to the folder given to BuildLevel, read at this point and
        // not taken from the built content.
        if (!ReadFile(folder / r.source, &bytes)) {
            *error = Where(file, r.line) + "cannot read the text file '" + r.source + "'";
            return false;
        }
        // A text resource may name its own type; without one it is plain "TEXT".
        header.type = r.type.empty() ? "TEXT" : r.type;
        writer.EmbeddedResource(header, bytes);
        return true;
    }
    case LevelResource::Kind::Texture:
        header.type = r.type;
        // The payload is the characters of the source string itself, without a terminating zero;
        // nothing is looked up or read.
        writer.EmbeddedResource(header, std::vector<uint8_t>(r.source.begin(), r.source.end()));
        return true;
    // Only the header goes into the stream, with the path in place of embedded data.
    case LevelResource::Kind::File:
        header.type = r.type;
        header.path = r.path;
        writer.FileResource(header);
        return true;
    }
    // Each case above returns by itself, so control gets here only for a kind that has no case.
    return false;
}

}  // namespace

// Writes bytes only on success; after a failure it is left as it was and error holds the reason.
// The folder is where text resources are read from, and file is used only in messages.
bool BuildLevel(const LevelText &level, const BuiltContent &built, const std::filesystem::path &folder,
                const std::string &file, std::vector<uint8_t> *bytes, std::string *error)
{
    // The GUIDs are held in text form, so that the set can order them as plain strings.
    std::set<std::string> resources;
    for (const LevelResource &r : level.resources) {
        resources.insert(FormatGuidText(r.guid));
    }
    // Done before anything is written. A model counts as known wherever its resource stands in the
    // level, so this does not check that the resource comes before the entity in the stream.
    for (const LevelEntity &e : level.entities) {
        for (const RwsGuid &model : e.models) {
            if (!resources.count(FormatGuidText(model))) {
                *error = Where(file, e.line) + "the model " + FormatGuidText(model) + " is no resource of the level";
                return false;
            }
        }
    }
    LevelStreamWriter writer;
    // An item's index points into the resources or the entities according to its kind, while name
    // lists and messages use the item's own fields.
    for (const LevelItem &item : level.items) {
        switch (item.kind) {
        case LevelItem::Kind::Resource:
            if (!Resource(level.resources[item.index], built, folder, file, writer, error)) {
                return false;
            }
            break;
        // The list takes in every named entity of the level, including those whose items come
        // later; entities without a name are left out.
        case LevelItem::Kind::Names: {
            std::vector<std::pair<RwsGuid, std::string>> names;
            for (const LevelEntity &e : level.entities) {
                if (!e.name.empty()) {
                    names.emplace_back(e.guid, e.name);
                }
            }
            writer.EntityNameList(item.name, item.guid, names);
            break;
        }
        case LevelItem::Kind::Entity: {
            const LevelEntity &e = level.entities[item.index];
            writer.CreateEntity(EntityPacket(e), e.persistent);
            break;
        }
        case LevelItem::Kind::Message:
            writer.Message(item.name);
            break;
        }
    }
    *bytes = writer.Bytes();
    return true;
}

}  // namespace content
