// The physics world's costs: one 0.02 s step with 1 and with 300 awake bodies (spheres and
// boxes tumbling in a walled pit, so that they keep touching and never sleep), and 10,000
// world rays straight down against the static collision mesh of the demo level.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "physics/collision_filter.h"
#include "physics/physics_world.h"
#include "physics/static_world_collision.h"

namespace {

// Times the physics world's step with moving bodies and its rays against a static mesh. Each
// benchmark creates the world, fills it, runs its timed loop and destroys the instance after its
// contents are gone. Bodies and shapes are reference counted: the maker drops its shape reference
// once the body holds the shape, but keeps its reference to the body until teardown. For the rays,
// MeshWriter gathers the described quads and boxes into a byte buffer, which CStaticWorldCollision
// then reads through a memory stream.
pkRigidBody *AddFixedBox(CPhysicsWorld *world, const pkVector4 &half, const pkVector4 &at)
{
    auto *const box = new pkBoxShape(half, 0.0f);
    pkRigidBodyCinfo info;
    info.shape = box;
    info.position = at;
    info.motionType = PK_MOTION_FIXED;
    info.collisionFilterInfo = kLayerStaticWorld;
    auto *const body = new pkRigidBody(info);
    box->RemoveReference();
    world->AddEntity(body);
    return body;
}

// Builds the pit and the pile, lets it settle, then times one world update per iteration. The
// bodies keep their state between iterations, so later steps carry on from the same pile.
void StepAwakeBodies(benchmark::State &state)
{
    const int count = int(state.range(0));
    CPhysicsWorld *const world = CPhysicsWorld::Create();
    std::vector<pkRigidBody *> bodies;
    // The half height of 1 around y = -1 puts the floor's top at y = 0.
    bodies.push_back(AddFixedBox(world, pkVector4(20, 1, 20), pkVector4(0, -1, 0)));
    for (int side = 0; side < 4; ++side) {
        // Sides 0 and 1 stand at x = 6 and -6, sides 2 and 3 at z = 6 and -6. With a half
        // thickness of 0.5 their inner faces lie at 5.5, leaving a pit 11 wide each way.
        const float x = side == 0 ? 6.0f : side == 1 ? -6.0f : 0.0f;
        const float z = side == 2 ? 6.0f : side == 3 ? -6.0f : 0.0f;
        const pkVector4 half = side < 2 ? pkVector4(0.5f, 20, 6) : pkVector4(6, 20, 0.5f);
        bodies.push_back(AddFixedBox(world, half, pkVector4(x, 0, z)));
    }
    for (int i = 0; i < count; ++i) {
        pkShape *const shape = i % 2 ? static_cast<pkShape *>(new pkSphereShape(0.4f))
                                     : static_cast<pkShape *>(new pkBoxShape(pkVector4(0.3f, 0.3f, 0.3f)));
        pkMassProperties mass;
        pkInertiaTensorComputer::ComputeShapeVolumeMassProperties(shape, 1.0f, mass);
        pkRigidBodyCinfo info;
        info.shape = shape;
        // Layers of ten by ten, one unit apart: i = 257 starts at (2.5, 3, 0.5). The spacing
        // exceeds the spheres' 0.8 diameter and the boxes' 0.6 side, so no two bodies start out
        // overlapping.
        info.position = pkVector4(float(i % 10) - 4.5f, 1.0f + float(i / 100) * 1.0f, float((i / 10) % 10) - 4.5f);
        info.inertiaTensor = mass.inertiaTensor;
        info.collisionFilterInfo = kLayerEnemy;
        // Without this a settled pile could fall asleep, and the steps would no longer measure
        // awake bodies.
        info.deactivatorType = PK_DEACTIVATOR_NEVER;
        auto *const body = new pkRigidBody(info);
        shape->RemoveReference();
        world->AddEntity(body);
        bodies.push_back(body);
    }
    // Let the pile form before measuring.
    for (int i = 0; i < 100; ++i)
        world->Update();
    for (auto _ : state)
        world->Update();
    // Counts the moving bodies only, not the floor and four walls.
    state.counters["bodies"] = double(count);
    // Each body leaves the world before its maker's reference is dropped, and all are gone before
    // the world is destroyed.
    for (pkRigidBody *body : bodies) {
        world->RemoveEntity(body);
        body->RemoveReference();
    }
    CPhysicsWorld::DestroyInstance();
}

BENCHMARK(StepAwakeBodies)->Arg(1)->Arg(300)->Unit(benchmark::kMicrosecond);

// The demo level's static collision mesh, made from its source description
// (content/demo/demo.world): every quad with its cells and every box, as one subpart each, in
// the static world resource's layout. The level stream holds its world geometry prepared for
// the device, without the vertex positions a mesh needs, so the description is read instead.
struct MeshWriter {
    // The whole resource in order: the subpart count, the subparts, then the tree code block.
    std::vector<uint8_t> bytes;
    int32_t subparts = 0;
    int32_t triangles = 0;

    // Appends the low byte first, whatever the host's order: 0x01020304 becomes 04 03 02 01.
    void Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    }
    // Layout: triangle count, 16-bit indices, vertex count, then three floats a vertex. Indices
    // count from the subpart's own first vertex, and both lists must hold multiples of three.
    void Subpart(const std::vector<float> &vertices, const std::vector<uint16_t> &indices)
    {
        Word(uint32_t(indices.size() / 3));
        for (const uint16_t i : indices) {
            bytes.push_back(uint8_t(i));
            bytes.push_back(uint8_t(i >> 8));
        }
        Word(uint32_t(vertices.size() / 3));
        for (const float f : vertices) {
            // Copies the float's bits rather than converting its value: 1.0f is written as the
            // word 0x3F800000.
            uint32_t w;
            std::memcpy(&w, &f, 4);
            Word(w);
        }
        ++subparts;
        triangles += int32_t(indices.size() / 3);
    }
};

// Splits the quad into a grid of cells by cells, two triangles each; 2 cells give 9 vertices and 8
// triangles. The corners in c go round the quad, three floats each.
void AddQuad(MeshWriter &writer, const float c[12], int cells)
{
    std::vector<float> vertices;
    std::vector<uint16_t> indices;
    const auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    for (int i = 0; i <= cells; ++i)
        for (int j = 0; j <= cells; ++j) {
            const float u = float(i) / float(cells), v = float(j) / float(cells);
            for (int k = 0; k < 3; ++k)  // bilinear over corners 0, 1, 2, 3
                vertices.push_back(lerp(lerp(c[k], c[3 + k], v), lerp(c[9 + k], c[6 + k], v), u));
        }
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            // Vertices run row by row, cells + 1 to a row. With cells = 2, i = 1 and j = 0, a, b,
            // d, e are 3, 4, 6, 7, giving triangles 3 4 7 and 3 7 6.
            const uint16_t a = uint16_t(i * (cells + 1) + j), b = uint16_t(a + 1), d = uint16_t(a + cells + 1),
                           e = uint16_t(d + 1);
            indices.insert(indices.end(), {a, b, e, a, e, d});
        }
    writer.Subpart(vertices, indices);
}

void AddBox(MeshWriter &writer, const float b[6])
{
    std::vector<float> vertices;
    // The bits of i choose between the two opposite corners in b, bit 0 for x, bit 1 for y and bit
    // 2 for z: vertex 5 is (b[3], b[1], b[5]).
    for (int i = 0; i < 8; ++i)
        vertices.insert(vertices.end(), {i & 1 ? b[3] : b[0], i & 2 ? b[4] : b[1], i & 4 ? b[5] : b[2]});
    // Two triangles a side, in the order low z, high z, low y, high y, low x, high x. The winding
    // is the same on all six, so a changed row must keep its order.
    writer.Subpart(vertices, {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                              2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3});
}

// Takes one shape per line and passes over lines of other kinds. A file that cannot be opened
// yields no subparts and so answers false.
bool ReadDemoWorld(MeshWriter &writer)
{
    std::ifstream in(std::string(BRONTAVAX_SOURCE_DIR) + "/content/demo/demo.world");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, material;
        words >> kind >> material;
        if (kind == "quad") {
            float c[12];
            for (float &f : c)
                words >> f;
            std::string key;
            int cells = 1;
            // The words after the corners are optional; other keys are skipped and a quad without
            // cells stays whole.
            while (words >> key)
                if (key == "cells")
                    words >> cells;
            // The upper limit also keeps AddQuad's indices within 16 bits: 100 cells need 101 *
            // 101 = 10201 vertices.
            if (words.bad() || cells < 1 || cells > 100)
                return false;
            AddQuad(writer, c, cells);
        } else if (kind == "box") {
            float b[6];
            for (float &f : b)
                words >> f;
            AddBox(writer, b);
        }
    }
    return writer.subparts > 0;
}

void CastRaysAtTheDemoLevel(benchmark::State &state)
{
    MeshWriter writer;
    writer.Word(0);  // the subpart count, filled in below
    if (!ReadDemoWorld(writer)) {
        state.SkipWithError("the demo world's description cannot be read");
        return;
    }
    // Only now is the count known; it replaces the zero word written first.
    std::memcpy(writer.bytes.data(), &writer.subparts, 4);
    for (int i = 0; i < 5; ++i)
        writer.Word(0);  // the tree code block: four floats and no bytes

    CPhysicsWorld *const world = CPhysicsWorld::Create();
    // The stream reads straight from the writer's buffer, so nothing may be appended from here on.
    RwMemory memory = {writer.bytes.data(), RwUInt32(writer.bytes.size())};
    RwStream stream;
    RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    {
        // The inner scope ends the level's collision before the world it belongs to is destroyed.
        CStaticWorldCollision level(&stream, uint32_t(writer.bytes.size()));
        const pkAabb box = world->GetStaticWorldBox();
        int hits = 0;
        for (auto _ : state) {
            // Reset each time, so that the counter tells the hits of one pass and not a running
            // sum.
            hits = 0;
            for (int i = 0; i < 10000; ++i) {
                // A 100 by 100 grid with its outer rays on the box's edges: i = 250 gives u =
                // 50/99 and v = 2/99.
                const float u = float(i % 100) / 99.0f, v = float(i / 100) / 99.0f;
                const float x = box.min.x + (box.max.x - box.min.x) * u;
                const float z = box.min.z + (box.max.z - box.min.z) * v;
                // Starting 10 above the box and ending 10 below it makes each ray cross the mesh's
                // full height.
                hits += world->CastWorldRay(pkVector4(x, box.max.y + 10, z), pkVector4(x, box.min.y - 10, z)) ? 1 : 0;
            }
            benchmark::DoNotOptimize(hits);
        }
        state.counters["triangles"] = double(writer.triangles);
        state.counters["hits_of_10000"] = double(hits);
    }
    CPhysicsWorld::DestroyInstance();
}

BENCHMARK(CastRaysAtTheDemoLevel)->Unit(benchmark::kMillisecond);

}  // namespace
