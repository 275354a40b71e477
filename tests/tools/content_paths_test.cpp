// content-build's paths: rail paths with the Delaunay neighbours the tool works out (on random
// points the game's greedy walk over them always ends at the nearest point), guide splines as
// spline chunks, navigation meshes with their neighbours, and the mistakes it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/world/spline.h"
#include "framework/runtime/debug_stream.h"
#include "game/enemies/navigation_mesh.h"
#include "game/enemies/rail_path.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/test_paths.h"

namespace {

using testing_support::BinaryPath;
using testing_support::RunCommand;
using testing_support::ScratchDir;

// Builds path descriptions with content-build and loads the results with the code that reads them
// in the game: the rail path handler, the spline chunk reader and the navigation mesh. The
// neighbours the tool works out are judged by use, by walking over them and comparing with a plain
// search of all the points, and by small shapes whose neighbours are known beforehand. The fixture
// writes sources into a scratch folder, builds the folder as a whole and opens each result as a
// memory stream. A file that is not there reads as empty bytes.
std::vector<uint8_t> ReadAll(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class ContentPaths : public engine_test::EngineTest {
protected:
    // Splines are created and read through this plugin, so it is attached for all the tests here.
    void RegisterPlugins() override { ASSERT_TRUE(RpSplinePluginAttach()); }
    // Builds the folder's descriptions; the tool's output (empty when it succeeded).
    testing_support::CommandResult Build()
    {
        return RunCommand(BinaryPath("content-build").string() + " --source " + (dir / "src").string() + " --out " +
                          (dir / "out").string() + " 2>&1");
    }
    void Write(const std::string &name, const std::string &text)
    {
        std::filesystem::create_directories(dir / "src");
        std::ofstream(dir / "src" / name) << text;
    }
    // The built resource read through the stream the game hands its handlers.
    template <class Read>
    auto ReadBuilt(const std::string &name, Read read)
    {
        std::vector<uint8_t> bytes = ReadAll(dir / "out" / name);
        // Gives the vector storage even when the file is empty. It comes before data() is taken,
        // because reserving may move the bytes.
        bytes.reserve(bytes.size() + 1);
        RwMemory memory = {bytes.data(), RwUInt32(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        // Held in a variable so that the stream can be closed before returning. The result must
        // not point into the stream or the bytes, as both are gone afterwards.
        auto result = read(stream, RwUInt32(bytes.size()));
        RwStreamClose(stream, nullptr);
        return result;
    }
    ScratchDir dir;
};

TEST_F(ContentPaths, OnRandomPointsTheWalkOverTheToolsNeighboursFindsTheNearestPoint)
{
    // A fixed seed gives the same points and queries on every run, so a failure can be repeated.
    std::mt19937 random(20240521u);
    // Multiples of 1/64 from -1562.5 to 1562.5, which a float holds exactly.
    const auto coordinate = [&random] { return float(int(random() % 200001u) - 100000) / 64.0f; };
    std::vector<RwV2d> points;
    std::set<std::pair<float, float>> taken;
    std::string text = "# random points\n";
    while (points.size() < 400) {
        const RwV2d p = {coordinate(), coordinate()};
        // The tool refuses two points in one place, so a repeated pair is drawn again.
        if (!taken.insert({p.x, p.y}).second)
            continue;
        points.push_back(p);
        char line[96];
        // Nine significant digits are enough to get the same float back, so the tool works on the
        // very points the test keeps.
        std::snprintf(line, sizeof line, "point %.9g %.9g\n", double(p.x), double(p.y));
        text += line;
    }
    // Pairs the points up, 0-1, 2-3 and so on, which leaves point 0 with the single edge to 1 that
    // is checked below.
    for (size_t i = 0; i + 1 < points.size(); i += 2)
        text += "rail " + std::to_string(i) + " " + std::to_string(i + 1) + "\n";
    Write("random.railpath", text);
    const auto built = Build();
    ASSERT_EQ(built.status, 0) << built.output;

    CRailPathResourceHandler &handler = GetRailPathResourceHandler();
    void *const resource = ReadBuilt("random.rail", [&handler](RwStream *stream, RwUInt32 size) {
        uint32_t extra = 0;
        return handler.Load("random", CRailPathResourceHandler::kType, "", stream, size, extra);
    });
    ASSERT_NE(resource, nullptr);
    const CRailPath &path = *static_cast<CRailPath *>(resource);
    ASSERT_EQ(path.GetVertexCount(), points.size());
    EXPECT_EQ(path.GetEdgeCount(0), 1);
    EXPECT_EQ(path.GetEdge(0, 0), 1);
    // A planar triangulation has fewer than three edges per point.
    size_t delaunay = 0;
    // The sum meets each neighbour pair from both of its ends, so fewer than three edges a point
    // becomes fewer than six, or 2400 for these 400 points.
    for (int32_t v = 0; v < int32_t(points.size()); ++v)
        delaunay += size_t(path.GetDelaunayEdgeCount(v));
    EXPECT_LT(delaunay, 6 * points.size());
    // Squared distance orders the points as the true distance would, without a root.
    const auto distance = [&points](const RwV2d &p, size_t i) {
        const float dx = points[i].x - p.x, dy = points[i].y - p.y;
        return dx * dx + dy * dy;
    };
    for (int query = 0; query < 3000; ++query) {
        // The factor 1.2 puts some queries outside the square the points were drawn from, where
        // the walk has to end at its border.
        const RwV2d p = {coordinate() * 1.2f, coordinate() * 1.2f};
        size_t best = 0;
        for (size_t i = 1; i < points.size(); ++i)
            if (distance(p, i) < distance(p, best))
                best = i;
        // The walk may begin anywhere; a random start shows that the answer does not depend on it.
        const int32_t start = int32_t(random() % points.size());
        const int32_t found = path.FindNearestVertex(p.x, p.y, start);
        ASSERT_GE(found, 0);
        // Compares distances, not indices, because two points may be equally near and either is a
        // right answer.
        ASSERT_EQ(distance(p, size_t(found)), distance(p, best)) << p.x << " " << p.y << " from " << start;
    }
    // What the handler loaded goes back to the handler.
    handler.UnLoad(CRailPathResourceHandler::kType, resource);
}

TEST_F(ContentPaths, CocircularAndCollinearPointsGetEveryEdgeTheyMayHave)
{
    // A square: both diagonals; a row: only its neighbours in the row.
    Write("square.railpath", "point 0 0\npoint 4 0\npoint 4 4\npoint 0 4\nrail 0 1 oneway\n");
    // Points on one line form no triangle, yet they still need neighbours, or a walk could not
    // leave its start.
    Write("row.railpath", "point 0 0\npoint 1 0\npoint 2 0\npoint 3 0\n");
    const auto built = Build();
    ASSERT_EQ(built.status, 0) << built.output;
    for (const char *name : {"square.rail", "row.rail"}) {
        SCOPED_TRACE(name);
        CRailPathResourceHandler &handler = GetRailPathResourceHandler();
        void *const resource = ReadBuilt(name, [&handler](RwStream *stream, RwUInt32 size) {
            uint32_t extra = 0;
            return handler.Load(nullptr, CRailPathResourceHandler::kType, "", stream, size, extra);
        });
        ASSERT_NE(resource, nullptr);
        const CRailPath &path = *static_cast<CRailPath *>(resource);
        const bool square = std::string(name) == "square.rail";
        for (int32_t v = 0; v < 4; ++v) {
            // In the square each corner is joined to the other three; in the row the two ends have
            // one neighbour and the inner points two.
            const int32_t expected = square ? 3 : (v == 0 || v == 3 ? 1 : 2);
            EXPECT_EQ(path.GetDelaunayEdgeCount(v), expected) << v;
        }
        if (square) {
            // The rail 0 1 is marked oneway, so it is listed at point 0 and not at point 1.
            EXPECT_EQ(path.GetEdgeCount(0), 1);  // one way only
            EXPECT_EQ(path.GetEdgeCount(1), 0);
        }
        handler.UnLoad(CRailPathResourceHandler::kType, resource);
    }
}

TEST_F(ContentPaths, SplinesBecomeSplineChunksAndMeshesFindTheirNeighbours)
{
    // Three points are enough because the spline is closed; an open one needs four. The 'name'
    // line names the spline itself, while the built file keeps the name of its source.
    Write("track_ALT1.spline", "# a loop\nclosed\nname loop\npoint 0 0 0\npoint 10 0 0\npoint 10 0 10\n");
    Write("floor.navmesh", "vertex 0 0\nvertex 10 0\nvertex 10 10\nvertex 0 10\ntriangle 0 1 2\ntriangle 0 2 3\n");
    const auto built = Build();
    ASSERT_EQ(built.status, 0) << built.output;
    // Reading starts after the chunk's header, so the chunk is found first; null stands for a
    // chunk that was not found.
    RpSpline *const spline = ReadBuilt("track_ALT1.spl", [](RwStream *stream, RwUInt32) {
        return RwStreamFindChunk(stream, rwID_SPLINE, nullptr, nullptr) ? RpSplineStreamRead(stream) : nullptr;
    });
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(RpSplineGetNumControlPoints(spline), 3);
    EXPECT_EQ(spline->nSplineType, rpSPLINETYPECLOSEDLOOPBSPLINE);
    EXPECT_STREQ(RpSplineGetName(spline), "loop");
    RpSplineDestroy(spline);

    CNavigationMesh mesh;
    std::string problem;
    ASSERT_TRUE(ReadBuilt("floor.nav", [&](RwStream *stream, RwUInt32 size) { return mesh.Load(stream, size, problem); }))
        << problem;
    ASSERT_EQ(mesh.GetTriangleCount(), 2u);
    // Triangle 0's edge 2-0 (its third) is triangle 1's edge 0-2 (its first).
    EXPECT_EQ(mesh.GetTriangles()[0].neighbour[2], 1u);
    EXPECT_EQ(mesh.GetTriangles()[1].neighbour[0], 0u);
    // Edge 0-1 is the square's lower side and belongs to one triangle alone.
    EXPECT_EQ(mesh.GetTriangles()[0].neighbour[0], CNavigationMesh::kNoNeighbour);
}

TEST_F(ContentPaths, MistakesInPathDescriptionsAreRefusedWithTheirFileAndLine)
{
    struct Case {
        const char *file;
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"a.railpath", "point 0 0\npoint 1 1\nrail 0 5\n", "a.railpath:3: the rail names a point that is not there"},
        {"b.railpath", "point 0 0\npoint 1 1\npoint 0 0\n", "b.railpath:3: point 2 is where point 0 is"},
        {"c.railpath", "point 0\n", "c.railpath:1: 'point' takes two numbers"},
        {"d.spline", "point 0 0 0\npoint 1 0 0\npoint 2 0 0\n", "an open spline needs at least 4 points"},
        {"e.navmesh", "vertex 0 0\nvertex 1 0\ntriangle 0 1 2\n", "e.navmesh:3: the triangle names a vertex"},
        {"f.navmesh", "vertex 0 0\nvertex 1 0\nvertex 2 0\ntriangle 0 1 2\n", "f.navmesh:4: the triangle has no area"},
        {"g.navmesh",
         "vertex 0 0\nvertex 1 0\nvertex 0 1\nvertex 0 -1\nvertex 1 1\n"
         "triangle 0 1 2\ntriangle 1 0 3\ntriangle 0 1 4\n",
         "g.navmesh:8: the edge 0-1 belongs to more than two triangles"},
    };
    for (const Case &c : cases) {
        // The cases use different file names, so without this an earlier faulty file would stay in
        // the folder and be built along with the next.
        std::filesystem::remove_all(dir / "src");
        Write(c.file, c.text);
        const auto built = Build();
        EXPECT_NE(built.status, 0) << c.file;
        EXPECT_NE(built.output.find(c.message), std::string::npos) << built.output;
    }
}

}  // namespace
