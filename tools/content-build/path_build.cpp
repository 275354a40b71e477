/*
 * Turns text descriptions of rail paths, splines and navigation meshes into the bytes of their
 * files. Each kind has a parse, which checks the lines and the numbers they refer to, and a build,
 * which checks the shape as a whole and writes the bytes. The rail path and mesh builds index
 * points and vertices without checking again, so they need input that passed the parse. Those two
 * write their words one by one, while a spline is made and streamed by the engine; WriteSplineFile
 * then takes BuildSpline's bytes and saves them through the engine's file system.
 */
#include "path_build.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "engine/core/chunk.h"
#include "engine/core/filesystem.h"
#include "engine/core/memory.h"
#include "engine/core/stream.h"
#include "engine/world/spline.h"
#include "text_words.h"

namespace content {

namespace {

// What the rail path format can hold: 16-bit vertex and neighbour indices, 8-bit counts.
constexpr size_t kMostRailPathPoints = 65536;
constexpr size_t kMostNeighbours = 255;
// Limits where a point's part of the shared list begins, not how long the list gets: the last part
// may start at 65535 and run on.
constexpr size_t kMostNeighbourStart = 65535;
constexpr size_t kMostMeshVertices = 1u << 20;
// The root of a file system on the working folder: the folder named relatively.
constexpr const char *kWorkingFolderRoot = "./";

// Lowest byte first, whatever the machine's own order: 0x01020304 is written as 04 03 02 01.
void AppendWord(std::vector<uint8_t> *bytes, uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        bytes->push_back(uint8_t(word >> (8 * i)));
    }
}

// Writes the float's bit pattern, not its rounded value: 1.0 is 0x3F800000, so the bytes are 00 00
// 80 3F.
void AppendFloat(std::vector<uint8_t> *bytes, float value)
{
    uint32_t word;
    static_assert(sizeof word == sizeof value);
    std::memcpy(&word, &value, sizeof word);
    AppendWord(bytes, word);
}

// True only when exactly count numbers follow from words[first] to the end of the line. It sets no
// message; each caller names its own directive.
bool Numbers(const std::vector<std::string> &words, size_t first, float *out, size_t count)
{
    if (words.size() != first + count) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!Number(words[first + i], &out[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ParseRailPath(const std::string &text, const std::string &file, RailPathText *out, std::string *error)
{
    // Runs parallel to out->rails, one line number for each entry, so out has to come in without
    // rails.
    std::vector<int> railLines;
    const bool parsed = ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *problem) {
        if (w[0] == "point") {
            std::array<float, 2> p{};
            if (!Numbers(w, 1, p.data(), 2)) {
                *problem = "'point' takes two numbers: the world's x and z";
                return false;
            }
            // With 65536 points the highest index is 65535, the last that 16 bits hold.
            if (out->points.size() == kMostRailPathPoints) {
                *problem = "a rail path holds at most 65536 points";
                return false;
            }
            out->points.push_back(p);
            out->pointLines.push_back(line);
            return true;
        }
        if (w[0] == "rail") {
            uint32_t a = 0, b = 0;
            const bool oneway = w.size() == 4 && w[3] == "oneway";
            if ((w.size() != 3 && !oneway) || !Whole(w[1], 0, UINT32_MAX, &a) || !Whole(w[2], 0, UINT32_MAX, &b)) {
                *problem = "'rail' takes two point numbers and maybe 'oneway'";
                return false;
            }
            if (a == b) {
                *problem = "a rail joins two different points";
                return false;
            }
            out->rails.emplace_back(a, b);
            railLines.push_back(line);
            // Rails are stored by direction: 'rail 0 1' gives 0-1 and 1-0, and with 'oneway' only
            // 0-1. The line is recorded twice as well, to keep both lists in step.
            if (!oneway) {
                out->rails.emplace_back(b, a);
                railLines.push_back(line);
            }
            return true;
        }
        *problem = "unknown directive '" + w[0] + "'";
        return false;
    });
    if (!parsed) {
        return false;
    }
    // Only now are all points known, so a rail may stand above the points it joins.
    for (size_t i = 0; i < out->rails.size(); ++i) {
        const auto [a, b] = out->rails[i];
        if (a >= out->points.size() || b >= out->points.size()) {
            *error = Where(file, railLines[i]) + "the rail names a point that is not there (points count from 0)";
            return false;
        }
    }
    return true;
}

// Tests each pair of points against all the others, so the time can grow with the cube of their
// number; a pair is dropped at the first point that rules it out. The points must differ from one
// another, which BuildRailPath makes sure of before it calls. Each edge found goes into the lists
// of both its ends.
std::vector<std::vector<uint32_t>> DelaunayNeighbours(const std::vector<std::array<float, 2>> &points)
{
    using Real = long double;
    const size_t n = points.size();
    std::vector<std::vector<uint32_t>> neighbours(n);
    // An edge a-b is Delaunay when some circle through a and b holds no point inside. The
    // centres of those circles lie on the bisector, c(t) = (a + b) / 2 + t * perp(b - a); a point
    // k to the left of a-b is outside for t <= its bound and one to the right for t >= its
    // bound, so the edge is there when the largest right bound is not above the smallest left
    // one. The comparison allows for rounding in the edge's favour: an extra edge never misleads
    // the walk over the neighbours, a missing one could.
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            const Real ax = points[i][0], ay = points[i][1], bx = points[j][0], by = points[j][1];
            const Real dx = bx - ax, dy = by - ay;
            // The range of t still allowed, unlimited until points narrow it. If all other points
            // lie on one side, the other bound stays infinite and nothing rules the edge out, as
            // on the outer border.
            Real lo = -std::numeric_limits<Real>::infinity(), hi = std::numeric_limits<Real>::infinity();
            bool edge = true;
            for (size_t k = 0; k < n && edge; ++k) {
                if (k == i || k == j) {
                    continue;
                }
                const Real kx = points[k][0] - ax, ky = points[k][1] - ay;
                // Twice the signed area of a, b and k: above 0 when k is to the left of a-b, below
                // 0 to the right, and 0 on the line.
                const Real side = dx * ky - dy * kx;
                // The product (k - a) . (k - b): below 0 when k is inside the circle that has a-b
                // as its diameter, 0 on that circle and above 0 outside.
                const Real power = kx * (points[k][0] - bx) + ky * (points[k][1] - by);
                if (side == 0) {
                    // On the line: between a and b it is inside every such circle.
                    edge = power >= 0;
                    continue;
                }
                // The t at which the circle passes through k. For a = (0, 0), b = (2, 0) and k =
                // (1, 3), side is 6 and power 8, so t is 2/3: the centre is (1, 4/3) and lies 5/3
                // from all three.
                const Real bound = power / (2 * side);
                if (side > 0) {
                    hi = std::min(hi, bound);
                } else {
                    lo = std::max(lo, bound);
                }
                if (std::isfinite(lo) && std::isfinite(hi)) {
                    // With a = (0, 0) and b = (2, 0), points at (1, 0.5) and (1, -0.5) give hi =
                    // -0.375 and lo = 0.375, so there is no edge. The corners of a square give 0
                    // and 0 for either diagonal, so both are kept. The allowance grows with the
                    // bounds, since their rounding errors do too.
                    edge = lo - hi <= 1e-9L * (1 + std::fabs(lo) + std::fabs(hi));
                }
            }
            if (edge) {
                neighbours[i].push_back(uint32_t(j));
                neighbours[j].push_back(uint32_t(i));
            }
        }
    }
    for (auto &list : neighbours) {
        std::sort(list.begin(), list.end());
    }
    return neighbours;
}

bool BuildRailPath(const RailPathText &path, const std::string &file, std::vector<uint8_t> *bytes, std::string *error)
{
    const size_t n = path.points.size();
    // Finds points with exactly equal coordinates; the one seen first stays in the map, so the
    // message can name both.
    std::map<std::array<float, 2>, size_t> seen;
    for (size_t i = 0; i < n; ++i) {
        const auto [it, fresh] = seen.emplace(path.points[i], i);
        if (!fresh) {
            *error = Where(file, path.pointLines[i]) + "point " + std::to_string(i) + " is where point " +
                     std::to_string(it->second) + " is";
            return false;
        }
    }
    std::vector<std::vector<uint32_t>> rails(n);
    std::set<std::pair<uint32_t, uint32_t>> given;
    for (const auto &rail : path.rails) {
        // A rail given twice counts once. 'rail 0 1' followed by 'rail 1 0' yields each direction
        // twice, and the repeats would otherwise fill up the neighbour counts.
        if (given.insert(rail).second) {
            rails[rail.first].push_back(rail.second);
        }
    }
    const std::vector<std::vector<uint32_t>> delaunay = DelaunayNeighbours(path.points);
    bytes->clear();
    AppendWord(bytes, uint32_t(n));
    std::vector<uint32_t> list;
    // Each point takes five words: x, z, the number of rails, the number of Delaunay neighbours,
    // and where its part of the list begins. The rails come first in that part, so the Delaunay
    // neighbours begin at start + rails. If point 0 has 1 rail and 2 Delaunay neighbours, point 1
    // starts at 3. A failure in this loop can leave bytes partly written.
    for (size_t i = 0; i < n; ++i) {
        if (rails[i].size() > kMostNeighbours || delaunay[i].size() > kMostNeighbours) {
            *error = Where(file, path.pointLines[i]) + "point " + std::to_string(i) + " has more than " +
                     std::to_string(kMostNeighbours) + " rail or Delaunay neighbours";
            return false;
        }
        if (list.size() > kMostNeighbourStart) {
            *error = Where(file, path.pointLines[i]) + "the neighbour list grows past what 16-bit indices reach";
            return false;
        }
        AppendFloat(bytes, path.points[i][0]);
        AppendFloat(bytes, path.points[i][1]);
        AppendWord(bytes, uint32_t(rails[i].size()));
        AppendWord(bytes, uint32_t(delaunay[i].size()));
        AppendWord(bytes, uint32_t(list.size()));
        list.insert(list.end(), rails[i].begin(), rails[i].end());
        list.insert(list.end(), delaunay[i].begin(), delaunay[i].end());
    }
    // The list follows all the points, because its length is known only once each has added its
    // part.
    AppendWord(bytes, uint32_t(list.size()));
    for (const uint32_t v : list) {
        AppendWord(bytes, v);
    }
    return true;
}

bool ParseSpline(const std::string &text, const std::string &file, SplineText *out, std::string *error)
{
    return ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int, std::string *problem) {
        if (w[0] == "closed") {
            out->closed = true;
            // The comma expression sets the message and yields false, so surplus words fail the
            // line.
            return w.size() == 1 || (*problem = "'closed' takes nothing", false);
        }
        if (w[0] == "name") {
            // The name's length has to stay below rpSPLINENAMELENGTH, which leaves room for the
            // closing zero.
            if (w.size() != 2 || w[1].size() >= size_t(rpSPLINENAMELENGTH)) {
                *problem = "'name' takes one name of at most 31 characters";
                return false;
            }
            out->name = w[1];
            return true;
        }
        if (w[0] == "point") {
            float p[3];
            if (!Numbers(w, 1, p, 3)) {
                *problem = "'point' takes three numbers";
                return false;
            }
            out->points.push_back(Vec3{p[0], p[1], p[2]});
            return true;
        }
        *problem = "unknown directive '" + w[0] + "'";
        return false;
    });
}

bool BuildSpline(const SplineText &spline, const std::string &file, std::vector<uint8_t> *bytes, std::string *error)
{
    // Checked ahead of RpSplineCreate, so that too few points get a message with the number
    // needed.
    const size_t fewest = spline.closed ? 3 : 4;
    if (spline.points.size() < fewest) {
        *error = file + ": " + (spline.closed ? "a closed" : "an open") + " spline needs at least " +
                 std::to_string(fewest) + " points";
        return false;
    }
    std::vector<RwV3d> points;
    for (const Vec3 &p : spline.points) {
        points.push_back(RwV3d{p.x, p.y, p.z});
    }
    RpSpline *const made = RpSplineCreate(RwInt32(points.size()),
                                          spline.closed ? rpSPLINETYPECLOSEDLOOPBSPLINE : rpSPLINETYPEOPENLOOPBSPLINE,
                                          points.data());
    if (!made) {
        *error = file + ": the engine makes no spline of these points";
        return false;
    }
    RpSplineSetName(made, spline.name.c_str());
    // A memory stream opened for writing without a block of its own lets the engine allocate one
    // and grow it as needed.
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMWRITE, nullptr);
    const bool written = stream && RpSplineStreamWrite(made, stream);
    RwMemory memory = {nullptr, 0};
    if (stream) {
        // Closing hands over the block with its final length, so it must come before the copy. The
        // block then belongs to the caller, who frees it with RwFree.
        RwStreamClose(stream, &memory);
    }
    RpSplineDestroy(made);
    bytes->assign(memory.start, memory.start + memory.length);
    RwFree(memory.start);
    // Looked at only after the stream, the spline and the block are released, so a failed write
    // takes the same way out.
    if (!written) {
        *error = file + ": the spline could not be written";
        return false;
    }
    return true;
}

// Reads the spline back from the chunk, writes it with the engine's file calls from inside the
// target's folder, then reads the file again to compare. The working folder belongs to the whole
// process, so nothing else may use relative paths during the call.
bool WriteSplineFile(const std::vector<uint8_t> &chunk, const std::filesystem::path &target, std::string *error)
{
    // The spline of the chunk (its header first), as a level's loader reads it.
    std::vector<uint8_t> copy = chunk;
    // RwMemory takes a pointer to bytes that may be changed, hence the copy of the const chunk. It
    // has to outlive the stream.
    RwMemory memory = {copy.data(), RwUInt32(copy.size())};
    RpSpline *spline = nullptr;
    if (RwStream *const in = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory)) {
        // Moves the stream past the chunk's header, to where RpSplineStreamRead expects it.
        if (RwStreamFindChunk(in, rwID_SPLINE, nullptr, nullptr)) {
            spline = RpSplineStreamRead(in);
        }
        RwStreamClose(in, nullptr);
    }
    if (!spline) {
        *error = target.string() + ": the built spline does not read back";
        return false;
    }
    // The engine's own file system, for this file alone, on the target's folder named as the game
    // names its data folder: as the working folder, entered for the write and the read back. The
    // engine's full names (root and path, at most 255 characters) then hold the file's name
    // alone, and the folder may lie at any depth the system's paths allow.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const std::string name = target.filename().string();
    std::error_code workError;
    // Remembered before the folder changes; without a way back the folder is not entered at all.
    const std::filesystem::path before = std::filesystem::current_path(workError);
    if (!workError) {
        std::filesystem::current_path(folder, workError);
    }
    if (workError) {
        RpSplineDestroy(spline);
        *error = target.string() + ": the spline file could not be written: cannot work in its folder (" +
                 workError.message() + ")";
        return false;
    }
    bool written = false, same = false;
    if (RtFileSystemManagerOpen(-1)) {
        RtFileSystem *const fs = RtWinFileSystemCreate(1, kWorkingFolderRoot, "unc");
        if (fs && RtFileSystemRegister(fs)) {
            RtFileSystemManagerSetDefault(fs);
            // Just the file's name, which the default file system resolves from its root, the
            // folder entered above. A relative target would no longer lead to the right place
            // here.
            written = RpSplineWrite(spline, name.c_str()) != nullptr;
            if (RpSpline *const read = written ? RpSplineRead(name.c_str()) : nullptr) {
                // Compares the name and the number of control points, not their positions.
                same = std::strcmp(RpSplineGetName(read), RpSplineGetName(spline)) == 0 &&
                       RpSplineGetNumControlPoints(read) == RpSplineGetNumControlPoints(spline);
                RpSplineDestroy(read);
            }
        }
        // Also reached when the file system could not be made or registered, so the manager does
        // not stay open for the next spline.
        RtFileSystemManagerClose();
    }
    RpSplineDestroy(spline);
    // Comes before the result is looked at, so a failed write returns to the old folder as well.
    std::filesystem::current_path(before, workError);
    if (workError) {
        // The build's other paths may be relative to the folder it was started in.
        *error =
            target.string() + ": cannot return to the folder the build was started in (" + workError.message() + ")";
        return false;
    }
    if (!written || !same) {
        *error = target.string() + (written ? ": the spline file does not read back as written"
                                            : ": the spline file could not be written");
        return false;
    }
    return true;
}

bool ParseNavigationMesh(const std::string &text, const std::string &file, NavigationMeshText *out,
                         std::string *error)
{
    const bool parsed = ForEachLine(text, file, error, [&](const std::vector<std::string> &w, int line, std::string *problem) {
        if (w[0] == "vertex") {
            std::array<float, 2> p{};
            if (!Numbers(w, 1, p.data(), 2)) {
                *problem = "'vertex' takes two numbers: the world's x and z";
                return false;
            }
            if (out->vertices.size() == kMostMeshVertices) {
                *problem = "a navigation mesh holds at most 1048576 vertices here";
                return false;
            }
            out->vertices.push_back(p);
            return true;
        }
        if (w[0] == "triangle") {
            std::array<uint32_t, 3> t{};
            if (w.size() != 4 || !Whole(w[1], 0, UINT32_MAX - 1, &t[0]) || !Whole(w[2], 0, UINT32_MAX - 1, &t[1]) ||
                !Whole(w[3], 0, UINT32_MAX - 1, &t[2])) {
                *problem = "'triangle' takes three vertex numbers";
                return false;
            }
            out->triangles.push_back(t);
            out->triangleLines.push_back(line);
            return true;
        }
        *problem = "unknown directive '" + w[0] + "'";
        return false;
    });
    if (!parsed) {
        return false;
    }
    // Left until all lines are read, so triangles may stand above their vertices.
    // BuildNavigationMesh relies on it when it looks up corners.
    for (size_t i = 0; i < out->triangles.size(); ++i) {
        for (const uint32_t corner : out->triangles[i]) {
            if (corner >= out->vertices.size()) {
                *error = Where(file, out->triangleLines[i]) + "the triangle names a vertex that is not there "
                                                              "(vertices count from 0)";
                return false;
            }
        }
    }
    return true;
}

bool BuildNavigationMesh(const NavigationMeshText &mesh, const std::string &file, std::vector<uint8_t> *bytes,
                         std::string *error)
{
    const size_t t = mesh.triangles.size();
    // Three entries for each triangle, one for each side; 0xFFFFFFFF stays where no other triangle
    // shares the side.
    std::vector<std::array<uint32_t, 3>> neighbour(t, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu});
    // Each edge, both ways round, with the triangles and corners it belongs to.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<size_t, int>>> edges;
    for (size_t i = 0; i < t; ++i) {
        const auto &c = mesh.triangles[i];
        const auto &p0 = mesh.vertices[c[0]], &p1 = mesh.vertices[c[1]], &p2 = mesh.vertices[c[2]];
        // Twice the signed area, in double to keep small differences: (0, 0), (2, 0), (0, 2) gives
        // 4, and the other way round -4. Either winding is accepted. A corner named twice gives 0
        // and is refused here.
        const double area = (double(p1[0]) - p0[0]) * (double(p2[1]) - p0[1]) - (double(p1[1]) - p0[1]) * (double(p2[0]) - p0[0]);
        if (area == 0.0) {
            *error = Where(file, mesh.triangleLines[i]) + "the triangle has no area";
            return false;
        }
        for (int k = 0; k < 3; ++k) {
            // Side k runs from corner k to the next one, and side 2 back to corner 0. The smaller
            // number goes first in the key, so two triangles meet there whichever way each runs
            // along the edge.
            const uint32_t a = c[size_t(k)], b = c[size_t((k + 1) % 3)];
            edges[{std::min(a, b), std::max(a, b)}].emplace_back(i, k);
        }
    }
    for (const auto &[edge, sharing] : edges) {
        if (sharing.size() > 2) {
            *error = Where(file, mesh.triangleLines[sharing[2].first]) + "the edge " + std::to_string(edge.first) +
                     "-" + std::to_string(edge.second) + " belongs to more than two triangles";
            return false;
        }
        if (sharing.size() == 2) {
            // Each triangle gets the other's number at the side they share. With triangles 0 1 2
            // and 2 1 3 the edge 1-2 is side 1 of the first and side 0 of the second, so
            // neighbour[0][1] is 1 and neighbour[1][0] is 0.
            neighbour[sharing[0].first][size_t(sharing[0].second)] = uint32_t(sharing[1].first);
            neighbour[sharing[1].first][size_t(sharing[1].second)] = uint32_t(sharing[0].first);
        }
    }
    bytes->clear();
    AppendWord(bytes, uint32_t(mesh.vertices.size()));
    AppendWord(bytes, uint32_t(t));
    // Without triangles the output is the two counts alone, 8 bytes.
    if (t == 0) {
        return true;
    }
    for (const auto &v : mesh.vertices) {
        AppendFloat(bytes, v[0]);
        AppendFloat(bytes, v[1]);
    }
    // Six words a triangle: three corners, then the neighbours across sides 0, 1 and 2. A single
    // triangle with its three vertices makes 8 + 24 + 24 = 56 bytes.
    for (size_t i = 0; i < t; ++i) {
        for (const uint32_t corner : mesh.triangles[i]) {
            AppendWord(bytes, corner);
        }
        for (const uint32_t other : neighbour[i]) {
            AppendWord(bytes, other);
        }
    }
    return true;
}

}  // namespace content
