// Strips from a marked polygon graph: the builder covers every triangle exactly once (with its
// winding unless told otherwise) whatever the marking, the greedy marking, tunnelling, the
// default strip cost, and running out of memory anywhere inside.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/world/material.h"
#include "engine/world/mesh.h"
#include "engine/world/tristrip.h"
#include "world_fixture.h"

namespace {

using StripTriangle = std::array<RwUInt16, 3>;
using Strips = std::vector<std::vector<RwUInt32>>;

// The same triangle with the same winding, its smallest index first.
StripTriangle Canonical(StripTriangle t)
{
    std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
    return t;
}

StripTriangle Unwound(StripTriangle t)
{
    std::sort(t.begin(), t.end());
    return t;
}

bool Degenerate(const StripTriangle &t) { return t[0] == t[1] || t[1] == t[2] || t[0] == t[2]; }

// Every non-degenerate triangle the strip draws, with the winding it is drawn with (odd
// positions draw their first two indices the other way round); sorted.
std::vector<StripTriangle> Drawn(const std::vector<RwUInt16> &strip)
{
    std::vector<StripTriangle> drawn;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        StripTriangle t = {strip[i], strip[i + 1], strip[i + 2]};
        if (Degenerate(t)) {
            continue;
        }
        if (i % 2 == 1) {
            std::swap(t[0], t[1]);
        }
        drawn.push_back(Canonical(t));
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

std::vector<StripTriangle> Wound(std::vector<StripTriangle> triangles)
{
    std::vector<StripTriangle> kept;
    for (const StripTriangle &t : triangles) {
        if (!Degenerate(t)) {
            kept.push_back(Canonical(t));
        }
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

std::vector<StripTriangle> Unwound(std::vector<StripTriangle> triangles)
{
    for (StripTriangle &t : triangles) {
        t = Unwound(t);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// Whether the strip draws exactly these triangles, each once; with keepWinding, each with its
// own winding.
::testing::AssertionResult Covers(const std::vector<RwUInt16> &strip, const std::vector<StripTriangle> &triangles,
                                  bool keepWinding)
{
    const std::vector<StripTriangle> drawn = Drawn(strip);
    if (keepWinding ? drawn == Wound(triangles) : Unwound(drawn) == Unwound(Wound(triangles))) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "the strip of " << strip.size() << " indices draws " << drawn.size()
                                         << " triangles, not the " << Wound(triangles).size() << " given"
                                         << (keepWinding ? " with their winding" : "");
}

// A strip-shaped mesh: triangle i is (i, i + 1, i + 2), wound as a strip draws it.
std::vector<StripTriangle> StripMesh(RwUInt16 count)
{
    std::vector<StripTriangle> triangles;
    for (RwUInt16 i = 0; i < count; ++i) {
        const RwUInt16 a = i, b = static_cast<RwUInt16>(i + 1), c = static_cast<RwUInt16>(i + 2);
        triangles.push_back(i % 2 == 0 ? StripTriangle{a, b, c} : StripTriangle{b, a, c});
    }
    return triangles;
}

// Triangles (0, i, i + 1) around vertex 0.
std::vector<StripTriangle> Fan(RwUInt16 count)
{
    std::vector<StripTriangle> triangles;
    for (RwUInt16 i = 1; i <= count; ++i) {
        triangles.push_back({0, i, static_cast<RwUInt16>(i + 1)});
    }
    return triangles;
}

// A polygon graph made here, independently of the builder: an edge for every pair of triangles
// sharing two vertices.
class TestGraph {
public:
    explicit TestGraph(const std::vector<StripTriangle> &triangles) : polygons(triangles.size()), refs(triangles.size())
    {
        std::vector<std::pair<RwUInt32, RwUInt32>> pairs;
        for (size_t i = 0; i < triangles.size(); ++i) {
            polygons[i] = RpTriStripPolygon{{triangles[i][0], triangles[i][1], triangles[i][2]}, 0, nullptr, 0};
            for (size_t j = i + 1; j < triangles.size(); ++j) {
                int shared = 0;
                for (const RwUInt16 v : triangles[i]) {
                    shared += std::count(triangles[j].begin(), triangles[j].end(), v) > 0;
                }
                if (shared >= 2) {
                    pairs.emplace_back(static_cast<RwUInt32>(i), static_cast<RwUInt32>(j));
                }
            }
        }
        edges.resize(pairs.size());
        for (size_t e = 0; e < pairs.size(); ++e) {
            const auto [i, j] = pairs[e];
            const StripTriangle &t = triangles[i];
            int k = 0;
            while (std::count(triangles[j].begin(), triangles[j].end(), t[k]) == 0 ||
                   std::count(triangles[j].begin(), triangles[j].end(), t[(k + 1) % 3]) == 0) {
                ++k;
            }
            edges[e] = RpTriStripEdge{{&polygons[i], &polygons[j]}, {t[k], t[(k + 1) % 3]}, 0};
            refs[i].push_back(&edges[e]);
            refs[j].push_back(&edges[e]);
        }
        for (size_t i = 0; i < polygons.size(); ++i) {
            polygons[i].numEdges = static_cast<RwUInt32>(refs[i].size());
            polygons[i].edges = refs[i].data();
        }
        graph = RpTriStripPolygonGraph{static_cast<RwUInt32>(polygons.size()), polygons.data(),
                                       static_cast<RwUInt32>(edges.size()), edges.data()};
    }
    TestGraph(const TestGraph &) = delete;
    TestGraph &operator=(const TestGraph &) = delete;

    void Mark(RwUInt32 a, RwUInt32 b)
    {
        for (RpTriStripEdge &edge : edges) {
            if ((edge.polygon[0] == &polygons[a] && edge.polygon[1] == &polygons[b]) ||
                (edge.polygon[0] == &polygons[b] && edge.polygon[1] == &polygons[a])) {
                edge.strip = 1;
                return;
            }
        }
        ADD_FAILURE() << "no edge between " << a << " and " << b;
    }
    void MarkPath(const std::vector<RwUInt32> &path)
    {
        for (size_t i = 1; i < path.size(); ++i) {
            Mark(path[i - 1], path[i]);
        }
    }

    std::vector<RwBool> Flags() const
    {
        std::vector<RwBool> flags;
        for (const RpTriStripEdge &edge : edges) {
            flags.push_back(edge.strip);
        }
        return flags;
    }

    // The strips as polygon lists, each read from its smaller end; sorted. Fails the test when a
    // polygon has three strip edges or a strip is a ring.
    Strips StripsMarked() const
    {
        std::vector<std::vector<RwUInt32>> neighbours(polygons.size());
        for (const RpTriStripEdge &edge : edges) {
            if (edge.strip) {
                const RwUInt32 a = static_cast<RwUInt32>(edge.polygon[0] - polygons.data());
                const RwUInt32 b = static_cast<RwUInt32>(edge.polygon[1] - polygons.data());
                neighbours[a].push_back(b);
                neighbours[b].push_back(a);
            }
        }
        Strips strips;
        std::vector<bool> seen(polygons.size());
        for (RwUInt32 p = 0; p < polygons.size(); ++p) {
            EXPECT_LE(neighbours[p].size(), 2u) << "polygon " << p;
            if (seen[p] || neighbours[p].size() >= 2) {
                continue;
            }
            std::vector<RwUInt32> strip;
            for (RwUInt32 at = p, from = UINT32_MAX;;) {
                seen[at] = true;
                strip.push_back(at);
                const auto next = std::find_if(neighbours[at].begin(), neighbours[at].end(),
                                               [&](RwUInt32 q) { return q != from && !seen[q]; });
                if (next == neighbours[at].end()) {
                    break;
                }
                from = at;
                at = *next;
            }
            if (strip.back() < strip.front()) {
                std::reverse(strip.begin(), strip.end());
            }
            strips.push_back(strip);
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0) << "a strip is a ring";
        std::sort(strips.begin(), strips.end());
        return strips;
    }

    RpTriStripPolygonGraph graph;
    std::vector<RpTriStripPolygon> polygons;

private:
    std::vector<RpTriStripEdge> edges;
    std::vector<std::vector<RpTriStripEdge *>> refs;
};

// Counts the blocks handed out through the engine's memory functions while installed, and
// refuses allocation number failAt (counting from 0; negative: none).
class AllocationFailure {
public:
    explicit AllocationFailure(int failAt) : saved(*RwEngineGetMemoryFunctions())
    {
        inner = saved;
        fail = failAt;
        attempts = 0;
        live.clear();
        RwMemoryFunctions *const functions = RwEngineGetMemoryFunctions();
        functions->rwmalloc = Malloc;
        functions->rwfree = Free;
        functions->rwrealloc = Realloc;
        functions->rwcalloc = Calloc;
    }
    ~AllocationFailure() { *RwEngineGetMemoryFunctions() = saved; }
    AllocationFailure(const AllocationFailure &) = delete;
    AllocationFailure &operator=(const AllocationFailure &) = delete;

    static bool Refused() { return fail >= 0 && attempts > fail; }
    static size_t Live() { return live.size(); }

private:
    static bool Allow() { return attempts++ != fail; }
    static void *Keep(void *block)
    {
        if (block) {
            live.insert(block);
        }
        return block;
    }
    static void *Malloc(size_t size, RwUInt32 hint) { return Allow() ? Keep(inner.rwmalloc(size, hint)) : nullptr; }
    static void *Calloc(size_t count, size_t size, RwUInt32 hint)
    {
        return Allow() ? Keep(inner.rwcalloc(count, size, hint)) : nullptr;
    }
    static void *Realloc(void *block, size_t size, RwUInt32 hint)
    {
        if (!Allow()) {
            return nullptr;
        }
        void *const grown = inner.rwrealloc(block, size, hint);
        if (grown) {
            live.erase(block);
        }
        return Keep(grown);
    }
    static void Free(void *block)
    {
        live.erase(block);
        inner.rwfree(block);
    }

    RwMemoryFunctions saved;
    inline static RwMemoryFunctions inner = {};
    inline static int fail = -1;
    inline static int attempts = 0;
    inline static std::set<void *> live;
};

// Runs call (true on success, its result already given back) with each allocation refused in
// turn: every refusal must fail the call with out-of-memory posted and nothing left allocated.
template <typename Call>
void ExpectEveryAllocationFailureHandled(Call call)
{
    for (int failAt = 0; failAt < 10000; ++failAt) {
        AllocationFailure failure(failAt);
        const bool done = call();
        if (!AllocationFailure::Refused()) {
            EXPECT_TRUE(done);
            EXPECT_EQ(AllocationFailure::Live(), 0u);
            return;
        }
        EXPECT_FALSE(done) << "allocation " << failAt << " refused";
        EXPECT_ENGINE_ERROR(0, rwERRORNOMEMORY) << "allocation " << failAt << " refused";
        EXPECT_EQ(AllocationFailure::Live(), 0u) << "allocation " << failAt << " refused";
    }
    ADD_FAILURE() << "the call never got through";
}

RpTriStripPolygonGraph *GreedyThenTunnel(RpTriStripPolygonGraph *graph, void *tunnelData)
{
    return RpTriStripPolygonGraphGreedy(graph, nullptr) ? RpTriStripPolygonGraphTunnel(graph, tunnelData) : nullptr;
}

RpTriStripPolygonGraph *MarkNothing(RpTriStripPolygonGraph *graph, void *) { return graph; }

// Flags every edge: polygons get three strip edges and strips close into rings.
RpTriStripPolygonGraph *MarkEverything(RpTriStripPolygonGraph *graph, void *)
{
    for (RwUInt32 i = 0; i < graph->numEdges; ++i) {
        graph->edges[i].strip = 1;
    }
    return graph;
}

RpTriStripPolygonGraph *Fail(RpTriStripPolygonGraph *, void *) { return nullptr; }

RpTriStripTunnelData tunnelData = {1.0f, 8, nullptr, nullptr};

class MarkedTriStripTest : public world_test::WorldTest {
protected:
    void SetUp() override
    {
        WorldTest::SetUp();
        material = RpMaterialCreate();
    }
    void TearDown() override
    {
        RpMaterialDestroy(material);
        WorldTest::TearDown();
    }

    RpBuildMesh *BuildMesh(const std::vector<StripTriangle> &triangles, const std::vector<RpMaterial *> &materials = {})
    {
        RpBuildMesh *const buildMesh = RpBuildMeshCreate(static_cast<RwUInt32>(triangles.size()));
        for (size_t i = 0; i < triangles.size(); ++i) {
            RpMaterial *const m = materials.empty() ? material : materials[i];
            const RwUInt16 index = m == material ? 0 : 1;
            const StripTriangle &t = triangles[i];
            RpBuildMeshAddTriangle(buildMesh, m, t[0], t[1], t[2], index, 0, 0, 0);
        }
        return buildMesh;
    }

    // The strip the marked builder makes of triangles of one material.
    std::vector<RwUInt16> Strip(const std::vector<StripTriangle> &triangles, RpTriStripData *data)
    {
        RpBuildMesh *const buildMesh = BuildMesh(triangles);
        RpMeshHeader *const header = RpBuildMeshGenerateMarkedTriStrip(buildMesh, data);
        RpBuildMeshDestroy(buildMesh);
        EXPECT_NE(header, nullptr);
        if (!header) {
            return {};
        }
        EXPECT_EQ(header->flags, rpMESHHEADERTRISTRIP);
        EXPECT_EQ(header->serialNum, 0);
        EXPECT_EQ(header->numMeshes, 1);
        const RpMesh &mesh = rpMeshHeaderGetMeshes(header)[0];
        EXPECT_EQ(mesh.material, material);
        EXPECT_EQ(header->totalIndicesInMesh, mesh.numIndices);
        std::vector<RwUInt16> strip(mesh.indices, mesh.indices + mesh.numIndices);
        RpMeshHeaderDestroy(header);
        return strip;
    }

    RpMaterial *material = nullptr;
};

struct Marking {
    const char *name;
    RpTriStripMarkCallBack markCB;
    void *markData;
};

const Marking markings[] = {
    {"greedy", RpTriStripPolygonGraphGreedy, nullptr},
    {"greedy, then tunnelling", GreedyThenTunnel, &tunnelData},
    {"tunnelling alone", RpTriStripPolygonGraphTunnel, &tunnelData},
    {"nothing marked", MarkNothing, nullptr},
    {"everything marked", MarkEverything, nullptr},
};

struct Mesh {
    const char *name;
    std::vector<StripTriangle> triangles;
};

const Mesh meshes[] = {
    {"one triangle", {{0, 1, 2}}},
    {"two sharing an edge", {{0, 1, 2}, {2, 1, 3}}},
    {"two wound against each other", {{0, 1, 2}, {1, 2, 3}}},
    {"three isolated", {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}}},
    {"a fan of five", Fan(5)},
    {"a strip of nine", StripMesh(9)},
    {"a tetrahedron", {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}}},
    {"a closed fan", {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}}},
    {"three on one side, and repeats", {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}, {0, 1, 2}, {2, 1, 0}, {2, 1, 5}}},
};

TEST_F(MarkedTriStripTest, EveryMarkingCoversEveryTriangleOnceWithItsWinding)
{
    for (const Mesh &mesh : meshes) {
        for (const Marking &marking : markings) {
            for (const RwBool ignoreWinding : {0, 1}) {
                RpTriStripData data = {ignoreWinding, marking.markCB, marking.markData};
                EXPECT_TRUE(Covers(Strip(mesh.triangles, &data), mesh.triangles, !ignoreWinding))
                    << mesh.name << ", " << marking.name << (ignoreWinding ? ", winding ignored" : "");
            }
        }
    }
}

// Grids with random diagonals, triangles turned the other way, repeats and a third triangle on
// some sides, in two materials.
TEST_F(MarkedTriStripTest, RandomMeshesAreCoveredPerMaterial)
{
    RpMaterial *const other = RpMaterialCreate();
    std::mt19937 random(1234);
    for (int round = 0; round < 12; ++round) {
        const int w = 1 + static_cast<int>(random() % 9), h = 1 + static_cast<int>(random() % 9);
        auto vertex = [&](int x, int y) { return static_cast<RwUInt16>(y * (w + 1) + x); };
        std::vector<StripTriangle> triangles;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const RwUInt16 a = vertex(x, y), b = vertex(x + 1, y), c = vertex(x + 1, y + 1), d = vertex(x, y + 1);
                if (random() % 2) {
                    triangles.push_back({a, b, c});
                    triangles.push_back({a, c, d});
                } else {
                    triangles.push_back({a, b, d});
                    triangles.push_back({b, c, d});
                }
            }
        }
        RwUInt16 extra = vertex(w, h) + 1;
        for (StripTriangle &t : triangles) {
            if (random() % 5 == 0) {
                std::swap(t[0], t[1]);
            }
        }
        for (size_t i = 0, n = triangles.size(); i < n; ++i) {
            if (random() % 9 == 0) {
                triangles.push_back(triangles[i]);
            }
            if (random() % 9 == 0) {
                triangles.push_back({triangles[i][1], triangles[i][0], extra++});
            }
        }
        std::shuffle(triangles.begin(), triangles.end(), random);
        std::vector<RpMaterial *> materials;
        std::map<RpMaterial *, std::vector<StripTriangle>> byMaterial;
        for (const StripTriangle &t : triangles) {
            materials.push_back(random() % 3 ? material : other);
            byMaterial[materials.back()].push_back(t);
        }
        for (const Marking &marking : markings) {
            for (const RwBool ignoreWinding : {0, 1}) {
                RpTriStripData data = {ignoreWinding, marking.markCB, marking.markData};
                RpBuildMesh *const buildMesh = BuildMesh(triangles, materials);
                RpMeshHeader *const header = RpBuildMeshGenerateMarkedTriStrip(buildMesh, &data);
                RpBuildMeshDestroy(buildMesh);
                ASSERT_NE(header, nullptr);
                ASSERT_EQ(header->numMeshes, byMaterial.size());
                RwUInt32 total = 0;
                for (RwUInt32 m = 0; m < header->numMeshes; ++m) {
                    const RpMesh &mesh = rpMeshHeaderGetMeshes(header)[m];
                    const std::vector<RwUInt16> strip(mesh.indices, mesh.indices + mesh.numIndices);
                    EXPECT_TRUE(Covers(strip, byMaterial[mesh.material], !ignoreWinding))
                        << "round " << round << ", " << marking.name << (ignoreWinding ? ", winding ignored" : "");
                    total += mesh.numIndices;
                }
                EXPECT_EQ(header->totalIndicesInMesh, total);
                RpMeshHeaderDestroy(header);
            }
        }
    }
    RpMaterialDestroy(other);
}

TEST_F(MarkedTriStripTest, SmallMeshesGiveTheShortestStrips)
{
    RpTriStripData keep = {0, RpTriStripPolygonGraphGreedy, nullptr};
    RpTriStripData ignore = {1, RpTriStripPolygonGraphGreedy, nullptr};
    EXPECT_EQ(Strip({{0, 1, 2}}, &keep), (std::vector<RwUInt16>{0, 1, 2}));
    EXPECT_EQ(Strip({{0, 1, 2}, {2, 1, 3}}, &keep), (std::vector<RwUInt16>{0, 1, 2, 3}));
    // Wound against each other they are still neighbours; keeping the winding costs two
    // repeated indices, ignoring it none.
    EXPECT_EQ(Strip({{0, 1, 2}, {1, 2, 3}}, &keep), (std::vector<RwUInt16>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(Strip({{0, 1, 2}, {1, 2, 3}}, &ignore), (std::vector<RwUInt16>{0, 1, 2, 3}));
    EXPECT_EQ(Strip(StripMesh(9), &keep).size(), 11u);
}

// A fan needs swaps: each adds one repeated index, placed so the winding holds.
TEST_F(MarkedTriStripTest, FanIsOneStripWithSwaps)
{
    RpTriStripData data = {0, GreedyThenTunnel, &tunnelData};
    EXPECT_EQ(Strip(Fan(5), &data), (std::vector<RwUInt16>{1, 2, 0, 3, 0, 4, 0, 5, 6}));
}

TEST_F(MarkedTriStripTest, TheBuilderFollowsTheMarking)
{
    RpTriStripData nothing = {0, MarkNothing, nullptr};
    // Unmarked, the two neighbours are separate strips joined by a repeated index: the second
    // begins with the first one's last index, at an odd position, so turned round.
    EXPECT_EQ(Strip({{0, 1, 2}, {2, 1, 3}}, &nothing), (std::vector<RwUInt16>{0, 1, 2, 2, 3, 1}));
    // Strips sharing no index are joined by repeating the last index and the next first one.
    EXPECT_EQ(Strip({{0, 1, 2}, {3, 4, 5}}, &nothing), (std::vector<RwUInt16>{0, 1, 2, 2, 3, 3, 5, 4}));
}

TEST_F(MarkedTriStripTest, NullDataIsGreedyMarkingKeepingTheWinding)
{
    const std::vector<StripTriangle> triangles = {{0, 1, 2}, {1, 2, 3}, {3, 2, 4}, {4, 5, 3}};
    RpTriStripData data = {0, RpTriStripPolygonGraphGreedy, nullptr};
    RpTriStripData nullMarking = {0, nullptr, nullptr};
    const std::vector<RwUInt16> expected = Strip(triangles, &data);
    EXPECT_TRUE(Covers(expected, triangles, true));
    EXPECT_EQ(Strip(triangles, nullptr), expected);
    EXPECT_EQ(Strip(triangles, &nullMarking), expected);
}

TEST_F(MarkedTriStripTest, DegenerateTrianglesAreDropped)
{
    RpTriStripData data = {0, RpTriStripPolygonGraphGreedy, nullptr};
    EXPECT_EQ(Strip({{0, 0, 1}, {0, 1, 2}, {2, 1, 2}, {5, 6, 5}}, &data), (std::vector<RwUInt16>{0, 1, 2}));

    RpBuildMesh *const buildMesh = BuildMesh({{0, 0, 1}, {3, 3, 3}});
    RpMeshHeader *const header = RpBuildMeshGenerateMarkedTriStrip(buildMesh, &data);
    RpBuildMeshDestroy(buildMesh);
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->numMeshes, 0);
    EXPECT_EQ(header->totalIndicesInMesh, 0u);
    RpMeshHeaderDestroy(header);
}

// Materials keep the shared order (translucent last), one strip each.
TEST_F(MarkedTriStripTest, OneStripPerMaterialInMaterialOrder)
{
    RpMaterial *const translucent = RpMaterialCreate();
    translucent->color.alpha = 100;
    RpBuildMesh *const buildMesh = RpBuildMeshCreate(3);
    RpBuildMeshAddTriangle(buildMesh, translucent, 0, 1, 2, 0, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 3, 4, 5, 1, 0, 0, 0);
    RpBuildMeshAddTriangle(buildMesh, material, 5, 4, 6, 1, 0, 0, 0);
    RpMeshHeader *const header = RpBuildMeshGenerateMarkedTriStrip(buildMesh, nullptr);
    RpBuildMeshDestroy(buildMesh);
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->numMeshes, 2);
    const RpMesh *const meshList = rpMeshHeaderGetMeshes(header);
    EXPECT_EQ(meshList[0].material, material);
    EXPECT_EQ(std::vector<RwUInt16>(meshList[0].indices, meshList[0].indices + meshList[0].numIndices),
              (std::vector<RwUInt16>{3, 4, 5, 6}));
    EXPECT_EQ(meshList[1].material, translucent);
    EXPECT_EQ(std::vector<RwUInt16>(meshList[1].indices, meshList[1].indices + meshList[1].numIndices),
              (std::vector<RwUInt16>{0, 1, 2}));
    EXPECT_EQ(header->totalIndicesInMesh, 7u);
    RpMeshHeaderDestroy(header);
    RpMaterialDestroy(translucent);
}

TEST_F(MarkedTriStripTest, TheMethodCanBeTheMarkedBuilder)
{
    RpTriStripData data = {0, GreedyThenTunnel, &tunnelData};
    RpMeshSetTriStripMethod(RpBuildMeshGenerateMarkedTriStrip, &data);
    RpBuildMesh *const buildMesh = BuildMesh(Fan(5));
    RpMeshHeader *const header = RpBuildMeshCreateMeshHeader(buildMesh, rpMESHHEADERTRISTRIP);
    RpMeshSetTriStripMethod(nullptr, nullptr);
    ASSERT_NE(header, nullptr);
    const RpMesh &mesh = rpMeshHeaderGetMeshes(header)[0];
    EXPECT_EQ(std::vector<RwUInt16>(mesh.indices, mesh.indices + mesh.numIndices),
              (std::vector<RwUInt16>{1, 2, 0, 3, 0, 4, 0, 5, 6}));
    RpMeshHeaderDestroy(header);
}

TEST_F(MarkedTriStripTest, AFailedMarkingFailsTheBuildAndGivesEverythingBack)
{
    RpBuildMesh *const buildMesh = BuildMesh(StripMesh(6));
    RpTriStripData data = {0, Fail, nullptr};
    {
        AllocationFailure counting(-1);
        EXPECT_EQ(RpBuildMeshGenerateMarkedTriStrip(buildMesh, &data), nullptr);
        EXPECT_EQ(AllocationFailure::Live(), 0u);
    }
    RpBuildMeshDestroy(buildMesh);
}

TEST_F(MarkedTriStripTest, EveryAllocationFailureInTheBuilderIsReported)
{
    std::vector<StripTriangle> triangles = Fan(5);
    triangles.push_back({20, 21, 22});
    RpMaterial *const other = RpMaterialCreate();
    std::vector<RpMaterial *> materials(triangles.size(), material);
    materials.back() = other;
    RpBuildMesh *const buildMesh = BuildMesh(triangles, materials);
    for (const Marking &marking : markings) {
        RpTriStripData data = {0, marking.markCB, marking.markData};
        ExpectEveryAllocationFailureHandled([&] {
            RpMeshHeader *const header = RpBuildMeshGenerateMarkedTriStrip(buildMesh, &data);
            RpMeshHeaderDestroy(header);
            return header != nullptr;
        });
    }
    RpBuildMeshDestroy(buildMesh);
    RpMaterialDestroy(other);
}

TEST_F(MarkedTriStripTest, GreedyMarkingRunsAStripShapedMeshAsOneStrip)
{
    TestGraph graph(StripMesh(8));
    ASSERT_EQ(RpTriStripPolygonGraphGreedy(&graph.graph, nullptr), &graph.graph);
    EXPECT_EQ(graph.StripsMarked(), (Strips{{0, 1, 2, 3, 4, 5, 6, 7}}));
}

// Around one vertex a strip without swaps takes three triangles: the polygon with fewest
// neighbours found last (the fan's end) starts the longest such strip.
TEST_F(MarkedTriStripTest, GreedyMarkingDoesNotSwap)
{
    TestGraph graph(Fan(5));
    graph.Mark(0, 1);  // what the graph held before is cleared
    graph.Mark(1, 2);
    ASSERT_EQ(RpTriStripPolygonGraphGreedy(&graph.graph, nullptr), &graph.graph);
    EXPECT_EQ(graph.StripsMarked(), (Strips{{0, 1}, {2, 3, 4}}));
}

// Polygon 0 has one neighbour, 1, which has two more, 2 and 3, on its other sides; 0, 2 and 3
// each have one neighbour, and 3 is the bucket's head (found last). From 3 both directions across
// its one shared side cover three polygons: the first direction tried wins.
TEST_F(MarkedTriStripTest, GreedyMarkingKeepsTheFirstOfEqualDirections)
{
    TestGraph graph({{1, 0, 5}, {0, 1, 2}, {0, 2, 4}, {2, 1, 3}});
    ASSERT_EQ(RpTriStripPolygonGraphGreedy(&graph.graph, nullptr), &graph.graph);
    EXPECT_EQ(graph.StripsMarked(), (Strips{{0, 1, 3}, {2}}));
}

TEST_F(MarkedTriStripTest, TunnellingJoinsStripsEndToEnd)
{
    TestGraph graph(Fan(5));
    graph.MarkPath({0, 1});
    graph.MarkPath({2, 3, 4});
    RpTriStripTunnelData data = {1.0f, 1, nullptr, nullptr};
    ASSERT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &data), &graph.graph);
    EXPECT_EQ(graph.StripsMarked(), (Strips{{0, 1, 2, 3, 4}}));

    // From no marking at all, joining strips end to end alone strips a chain.
    TestGraph chain(StripMesh(7));
    ASSERT_EQ(RpTriStripPolygonGraphTunnel(&chain.graph, &data), &chain.graph);
    EXPECT_EQ(chain.StripsMarked(), (Strips{{0, 1, 2, 3, 4, 5, 6}}));
}

// Joining the two ends of one strip would close it into a ring: around a closed fan one edge
// stays unmarked.
TEST_F(MarkedTriStripTest, TunnellingClosesNoRing)
{
    TestGraph graph({{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1}});
    RpTriStripTunnelData data = {1.0f, 1, nullptr, nullptr};
    ASSERT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &data), &graph.graph);
    const Strips strips = graph.StripsMarked();
    ASSERT_EQ(strips.size(), 1u);
    EXPECT_EQ(strips[0].size(), 5u);
}

TEST_F(MarkedTriStripTest, TunnellingWithoutLengthDoesNothing)
{
    TestGraph graph(Fan(5));
    graph.MarkPath({0, 1});
    graph.MarkPath({2, 3, 4});
    RpTriStripTunnelData data = {1.0f, 0, nullptr, nullptr};
    ASSERT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &data), &graph.graph);
    EXPECT_EQ(graph.StripsMarked(), (Strips{{0, 1}, {2, 3, 4}}));
}

// Two triangles m1 = 2 and m2 = 3 with two ears each (x = 0 and u = 1 on m1, v = 4 and y = 5 on
// m2), stripped u m1 m2 v, and a separate pair 6, 7. No two strip ends are neighbours across
// different strips, so only the path x -> m1 => m2 -> y (three edges) joins x and y into the
// others: u m1 x and v m2 y. Joining the pair first gives the activity that lets the search go
// on to longer paths; the search stops below the length limit.
TEST_F(MarkedTriStripTest, TunnellingFlipsAnAlternatingPathOfThree)
{
    const std::vector<StripTriangle> ears = {{1, 0, 5}, {0, 2, 4}, {0, 1, 2}, {2, 1, 3}, {3, 1, 6}, {2, 3, 7}};
    const std::vector<StripTriangle> pair = {{20, 21, 22}, {22, 21, 23}};
    const struct {
        const char *name;
        bool withPair;
        RwReal quality;
        RwUInt32 lengthLimit;
        Strips expected;
    } cases[] = {
        {"paths of up to three edges", true, 1.0f, 4, {{0, 2, 1}, {4, 3, 5}, {6, 7}}},
        {"paths of up to two edges", true, 1.0f, 3, {{1, 2, 3, 4}, {0}, {5}, {6, 7}}},
        // Without the pair the first scan flips nothing: activity 0 ends the search, unless the
        // quality asks for no more than activity >= 0.
        {"no activity", false, 1.0f, 4, {{1, 2, 3, 4}, {0}, {5}}},
        {"no activity, quality 100", false, 100.0f, 4, {{0, 2, 1}, {4, 3, 5}}},
    };
    for (const auto &c : cases) {
        std::vector<StripTriangle> triangles = ears;
        if (c.withPair) {
            triangles.insert(triangles.end(), pair.begin(), pair.end());
        }
        TestGraph graph(triangles);
        graph.MarkPath({1, 2, 3, 4});
        RpTriStripTunnelData data = {c.quality, c.lengthLimit, nullptr, nullptr};
        ASSERT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &data), &graph.graph);
        Strips expected = c.expected;
        for (auto &strip : expected) {
            if (strip.back() < strip.front()) {
                std::reverse(strip.begin(), strip.end());
            }
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(graph.StripsMarked(), expected) << c.name;
    }
}

// A fan of four f1..f4 (0..3) stripped with its swap, and z (4) beside f2: moving f1 off the
// strip and z on (a path of two edges) keeps three strips but loses the swap.
TEST_F(MarkedTriStripTest, TunnellingFlipsAnEvenPathThatLowersTheCost)
{
    std::vector<StripTriangle> triangles = Fan(4);
    triangles.push_back({3, 2, 10});
    triangles.push_back({20, 21, 22});
    triangles.push_back({22, 21, 23});
    TestGraph graph(triangles);
    graph.MarkPath({0, 1, 2, 3});
    RpTriStripTunnelData data = {1.0f, 3, nullptr, nullptr};
    ASSERT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &data), &graph.graph);
    EXPECT_EQ(graph.StripsMarked(), (Strips{{0}, {3, 2, 1, 4}, {5, 6}}));
}

TEST_F(MarkedTriStripTest, TunnellingRefusesAnUnsoundMarking)
{
    const std::vector<StripTriangle> tetrahedron = {{0, 1, 2}, {0, 3, 1}, {1, 3, 2}, {0, 2, 3}};
    const std::vector<std::vector<RwUInt32>> markings = {
        {0, 1, 2, 0},  // a ring
        {1, 0, 2},     // with 0 - 3 below: three strip edges on polygon 0
    };
    for (size_t i = 0; i < markings.size(); ++i) {
        TestGraph graph(tetrahedron);
        graph.MarkPath(markings[i]);
        if (i == 1) {
            graph.Mark(0, 3);
        }
        const std::vector<RwBool> before = graph.Flags();
        EXPECT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &tunnelData), nullptr) << i;
        EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT) << i;
        EXPECT_EQ(graph.Flags(), before) << i;
    }
    TestGraph graph(tetrahedron);
    EXPECT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

TEST_F(MarkedTriStripTest, MarkingFunctionsRefuseGraphsPointingOutside)
{
    TestGraph graph(Fan(3));
    RpTriStripPolygon stray = graph.polygons[0];
    RpTriStripEdge *const edge = graph.polygons[0].edges[0];
    RpTriStripPolygon *const saved = edge->polygon[1];
    edge->polygon[1] = &stray;
    EXPECT_EQ(RpTriStripPolygonGraphGreedy(&graph.graph, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    EXPECT_EQ(RpTriStripPolygonGraphTunnel(&graph.graph, &tunnelData), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORBADARGUMENT);
    edge->polygon[1] = saved;
    EXPECT_EQ(RpTriStripPolygonGraphGreedy(nullptr, nullptr), nullptr);
    EXPECT_ENGINE_ERROR(0, rwERRORNULLPOINTER);
}

TEST_F(MarkedTriStripTest, EveryAllocationFailureInTheMarkingFunctionsIsReported)
{
    ExpectEveryAllocationFailureHandled([] {
        TestGraph graph(Fan(6));
        return RpTriStripPolygonGraphGreedy(&graph.graph, nullptr) != nullptr;
    });
    ExpectEveryAllocationFailureHandled([] {
        TestGraph graph(Fan(6));
        graph.MarkPath({0, 1});
        const std::vector<RwBool> before = graph.Flags();
        RpTriStripPolygonGraph *const result = RpTriStripPolygonGraphTunnel(&graph.graph, &tunnelData);
        if (!result) {
            EXPECT_EQ(graph.Flags(), before);
        }
        return result != nullptr;
    });
}

// Before b: a, then f1..f4 around vertex 0, then c; b, a and c lead in and out without a swap.
std::vector<StripTriangle> FanInTheMiddle()
{
    return {{9, 1, 8}, {2, 1, 9}, {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {5, 4, 7}};
}

TEST_F(MarkedTriStripTest, DefaultCostCountsSwapsAndTheirPlace)
{
    const struct {
        const char *name;
        std::vector<StripTriangle> strip;
        RwUInt32 cost;
    } cases[] = {
        {"one polygon", {{0, 1, 2}}, 40000},
        {"three around one vertex", Fan(3), 40000},
        {"five without a swap", StripMesh(5), 40000},
        {"a fan of four: one swap, in the first window", Fan(4), 50001},
        {"a fan of five: two swaps", Fan(5), 60001},
        {"a fan of six: three swaps", Fan(6), 70001},
        {"one swap in the third of four windows", FanInTheMiddle(), 50002},
    };
    for (const auto &c : cases) {
        TestGraph graph(c.strip);
        std::vector<RwUInt32> path(c.strip.size());
        for (RwUInt32 i = 0; i < path.size(); ++i) {
            path[i] = i;
        }
        graph.MarkPath(path);
        EXPECT_EQ(RpTriStripDefaultCost(&graph.polygons.front(), 7, nullptr), c.cost) << c.name;
        EXPECT_EQ(RpTriStripDefaultCost(&graph.polygons.back(), 8, nullptr), c.cost) << c.name << ", other end";
    }
}

TEST_F(MarkedTriStripTest, DefaultCostStampsTheWholeStripOnly)
{
    TestGraph graph(StripMesh(6));
    graph.MarkPath({0, 1, 2});
    graph.MarkPath({3, 4, 5});
    RpTriStripDefaultCost(&graph.polygons[2], 5, nullptr);
    std::vector<RwUInt32> stamps;
    for (const RpTriStripPolygon &polygon : graph.polygons) {
        stamps.push_back(polygon.visitStamp);
    }
    EXPECT_EQ(stamps, (std::vector<RwUInt32>{5, 5, 5, 0, 0, 0}));
}

}  // namespace
