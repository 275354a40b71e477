// The paths of a level: rail paths (*.railpath) with the Delaunay neighbours the tool works out
// itself, guide splines (*.spline) and navigation meshes (*.navmesh) with their triangles'
// neighbours; each becomes the resource the game reads. content/README.md describes the texts.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "content_text.h"

namespace content {

// point X Y / rail A B [oneway]
struct RailPathText {
    std::vector<std::array<float, 2>> points;
    std::vector<int> pointLines;
    // Rail edges from the first point to the second.
    std::vector<std::pair<uint32_t, uint32_t>> rails;
};

// [closed] / [name NAME] / point X Y Z
struct SplineText {
    bool closed = false;
    std::string name;
    std::vector<Vec3> points;
};

// vertex X Y / triangle A B C
struct NavigationMeshText {
    std::vector<std::array<float, 2>> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<int> triangleLines;
};

// Each parser returns false with "FILE:LINE: what is wrong" in error.
bool ParseRailPath(const std::string &text, const std::string &file, RailPathText *out, std::string *error);
bool ParseSpline(const std::string &text, const std::string &file, SplineText *out, std::string *error);
bool ParseNavigationMesh(const std::string &text, const std::string &file, NavigationMeshText *out,
                         std::string *error);

// The Delaunay neighbours of each point, in index order: every edge of every Delaunay
// triangulation of the points (where four or more points lie on one circle, all of them), and
// nothing else but for rounding, which only ever adds an edge. The points must be distinct.
std::vector<std::vector<uint32_t>> DelaunayNeighbours(const std::vector<std::array<float, 2>> &points);

// The resource bytes; false with the reason for what the format cannot hold (neighbour lists
// past 16-bit indices, more than 255 neighbours of one kind, two points at one place).
bool BuildRailPath(const RailPathText &path, const std::string &file, std::vector<uint8_t> *bytes, std::string *error);
// A spline chunk (0x0C); the engine must be started with its spline plug-in.
bool BuildSpline(const SplineText &spline, const std::string &file, std::vector<uint8_t> *bytes, std::string *error);
// Writes the spline of a built spline chunk to the file through the engine's spline file
// functions (a file system of the engine's on the file's folder, which the process works in
// meanwhile, so the folder may lie at any depth) and reads it back the same way; false, with the
// reason, when either fails or the spline read differs in name or points.
bool WriteSplineFile(const std::vector<uint8_t> &chunk, const std::filesystem::path &target, std::string *error);
bool BuildNavigationMesh(const NavigationMeshText &mesh, const std::string &file, std::vector<uint8_t> *bytes,
                         std::string *error);

}  // namespace content
