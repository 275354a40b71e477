// World sectors of a native world keep their vertices only in their device instance: the world
// chunk carries each sector's instance as its native-data entry, and reading it back builds the
// instance again. The entry's bytes against its layout, a round trip that draws the same
// picture and writes the same bytes, and the refusal of cut or foreign entries. Also what the
// drawing paths do with a native object that has no instance, or a light or atomic without a
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"
#include "engine/d3d9/d3d9_state_cache.h"
#include "engine/world/all_in_one.h"
#include "engine/world/d3d9_light.h"
#include "engine/world/d3d9_vs_render.h"
#include "engine/world/instance.h"
#include "engine/world/world_objects.h"
#include "engine/world/native_data.h"
#include "render_fixture.h"
#include "tests/support/engine_fixture.h"
#include "world_fixture.h"

namespace world_test {
namespace {

uint32_t U32(const std::vector<RwUInt8> &bytes, size_t at)
{
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

void Put32(std::vector<RwUInt8> &bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// The bytes with the 32-bit field at `at` (or the 16-bit one) set to the value.
std::vector<RwUInt8> WithValue(std::vector<RwUInt8> bytes, size_t at, uint32_t value, bool sixteenBits)
{
    if (sixteenBits) {
        bytes[at] = static_cast<RwUInt8>(value);
        bytes[at + 1] = static_cast<RwUInt8>(value >> 8);
    } else {
        Put32(bytes, at, value);
    }
    return bytes;
}

// Offsets in a sector's entry: the struct header, then the platform and S, then the image.
constexpr size_t kPlatform = rwCHUNKHEADERSIZE;
constexpr size_t kImage = rwCHUNKHEADERSIZE + 8;
constexpr size_t kFirstMesh = kImage + 64;

// The entry with the fields that say where its vertices lie in the shared vertex pool (each
// stream's byte offset and each mesh's base vertex index) zeroed: a read places them anew.
std::vector<RwUInt8> WithoutPoolPlaces(std::vector<RwUInt8> bytes)
{
    const uint32_t meshes = U32(bytes, kImage + 4);
    const uint32_t vertices = U32(bytes, kImage + 60);
    Put32(bytes, kImage + 16 + 4, 0);
    Put32(bytes, kImage + 32 + 4, 0);
    for (uint32_t m = 0; m < meshes; ++m) {
        Put32(bytes, kFirstMesh + 36 * m + 20, 0);
    }
    size_t at = kFirstMesh + 36 * meshes;
    at += 4 + 8 * U32(bytes, at);       // E and the elements
    at += 2 * U32(bytes, kImage + 56);  // the indices
    for (int stream = 0; stream < 2; ++stream) {
        const bool buffer = U32(bytes, at) != 0;
        const uint32_t stride = U32(bytes, at + 8);
        Put32(bytes, at + 4, 0);
        at += 16 + (buffer ? size_t{stride} * vertices : 0);
    }
    EXPECT_EQ(at, bytes.size());
    return bytes;
}

class SectorNativeTest : public RenderTest {
protected:
    void SetUp() override
    {
        RenderTest::SetUp();
        PlaceCamera({0, 0, -5});
        checks = MakeTexture("checks", 4, 4, [](int x, int y) {
            return (x + y) % 2 ? RwRGBA{240, 200, 40, 255} : RwRGBA{30, 60, 200, 255};
        });
        dictionary = RwTexDictionaryCreate();
        RwTexDictionaryAddTexture(dictionary, RwTextureAddRef(checks));
    }
    void TearDown() override
    {
        for (RpWorld *world : worlds) {
            if (RwCameraGetWorld(camera) == world) {
                RpWorldRemoveCamera(world, camera);
            }
            RpWorldDestroy(world);
        }
        RwTexDictionaryDestroy(dictionary);
        RenderTest::TearDown();
    }

    // A quad of a sector facing the camera: x from x0 to x0 + 2, y from -1.5 to 1.5, at z = 0;
    // its two triangles take material slot `slot`.
    static RpWorldSector *QuadSector(const RpWorld *world, RwReal x0, RwUInt16 slot, RwUInt8 red)
    {
        RpWorldSector *const sector = rpWorldSectorCreate(world, 4, 2);
        const RwV3d corners[4] = {{x0, 1.5f, 0}, {x0 + 2, 1.5f, 0}, {x0, -1.5f, 0}, {x0 + 2, -1.5f, 0}};
        for (int i = 0; i < 4; ++i) {
            sector->vertices[i] = corners[i];
            sector->preLitLum[i] = RwRGBA{red, static_cast<RwUInt8>(60 * i), 200, 255};
            sector->texCoords[0][i] = RwTexCoords{static_cast<RwReal>(i % 2), static_cast<RwReal>(i / 2)};
        }
        sector->triangles[0] = RpTriangle{{0, 1, 2}, slot};
        sector->triangles[1] = RpTriangle{{1, 3, 2}, slot};
        sector->tightBoundingBox = RwBBox{{x0 + 2, 1.5f, 0}, {x0, -1.5f, 0}};
        return sector;
    }

    // A prelit, textured world of two sectors split at x = 0: the left quad of the checked
    // material, the right one of a plain material. The checked material fills slots 0 and 2.
    RpWorld *TwoQuadWorld()
    {
        RwBBox box = {{20, 20, 20}, {-20, -20, -20}};
        RpWorld *const world = RpWorldCreate(&box);
        world->flags = rpWORLDPOSITIONS | rpWORLDPRELIT | rpWORLDTEXTURED;
        world->numTexCoordSets = 1;
        RpMaterial *const checked = RpMaterialCreate();
        RpMaterialSetTexture(checked, checks);
        RpMaterial *const plain = RpMaterialCreate();
        for (RpMaterial *m : {checked, plain, checked}) {
            RpMaterialListAppendMaterial(&world->matList, m);
        }
        RpMaterialDestroy(checked);
        RpMaterialDestroy(plain);
        RpWorldSector *const left = QuadSector(world, -2.0f, 0, 250);
        RpWorldSector *const right = QuadSector(world, 0.0f, 1, 90);
        RpPlaneSector *const plane =
            rpPlaneSectorCreate(0, 0.0f, 0.0f, reinterpret_cast<RpSector *>(left), reinterpret_cast<RpSector *>(right));
        EXPECT_NE(rpWorldSetTree(world, reinterpret_cast<RpSector *>(plane)), nullptr);
        worlds.push_back(world);
        return world;
    }

    // The same world with its sectors instanced: native, the vertices only in the instances.
    RpWorld *NativeWorld()
    {
        RpWorld *const world = TwoQuadWorld();
        Enter(world);
        Begin();
        RpWorldInstance(world);
        End();
        EXPECT_EQ(world->flags & rpWORLDNATIVE, rpWORLDNATIVE);
        return world;
    }

    void Enter(RpWorld *world)
    {
        if (RpWorld *const in = RwCameraGetWorld(camera)) {
            RpWorldRemoveCamera(in, camera);
        }
        RpWorldAddCamera(world, camera);
    }

    gfx::Image Picture(RpWorld *world)
    {
        Enter(world);
        Begin({0, 0, 0, 255});
        RpWorldRender(world);
        return End();
    }

    static std::vector<RwUInt8> Entry(const RpWorldSector *sector)
    {
        return engine_test::WrittenBytes(
            [sector](RwStream *stream) { EXPECT_NE(RpD3D9WorldSectorNativeWrite(stream, sector), nullptr); });
    }

    static RpWorldSector *ReadEntry(std::vector<RwUInt8> bytes, RpWorldSector *sector)
    {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RpWorldSector *const read = RpD3D9WorldSectorNativeRead(stream, sector);
        RwStreamClose(stream, nullptr);
        return read;
    }

    // The bytes behind a caller's stream functions, which post no error when they run dry and
    // cannot tell how much is left: whatever error a read then leaves is the reader's own.
    struct Source {
        const std::vector<RwUInt8> *bytes;
        size_t at;
    };
    static RwUInt32 SourceRead(void *data, void *buffer, RwUInt32 length)
    {
        auto *const source = static_cast<Source *>(data);
        const size_t n = std::min<size_t>(length, source->bytes->size() - source->at);
        std::memcpy(buffer, source->bytes->data() + source->at, n);
        source->at += n;
        return static_cast<RwUInt32>(n);
    }
    static RwBool SourceSkip(void *data, RwUInt32 offset)
    {
        auto *const source = static_cast<Source *>(data);
        if (offset > source->bytes->size() - source->at) {
            return 0;
        }
        source->at += offset;
        return 1;
    }
    static RwBool SourceClose(void *) { return 1; }

    static RpWorldSector *ReadEntryThroughCallerStream(const std::vector<RwUInt8> &bytes, RpWorldSector *sector)
    {
        Source source = {&bytes, 0};
        RwStreamCustom custom = {SourceClose, SourceRead, nullptr, SourceSkip, &source};
        RwStream *const stream = RwStreamOpen(rwSTREAMCUSTOM, rwSTREAMREAD, &custom);
        if (!stream) {
            ADD_FAILURE() << "no stream";
            return nullptr;
        }
        RpWorldSector *const read = RpD3D9WorldSectorNativeRead(stream, sector);
        RwStreamClose(stream, nullptr);
        return read;
    }

    RwTexture *checks = nullptr;
    RwTexDictionary *dictionary = nullptr;
    std::vector<RpWorld *> worlds;
};

TEST_F(SectorNativeTest, AWorldReadBackFromItsNativeEntriesDrawsTheSamePicture)
{
    const gfx::Image plain = Picture(TwoQuadWorld());
    float lx, ly, rx, ry;
    Project({-1, 0, 0}, &lx, &ly);
    Project({1, 0, 0}, &rx, &ry);
    const uint32_t left = plain.At(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly)) & 0xFFFFFF;
    const uint32_t right = plain.At(static_cast<uint32_t>(rx), static_cast<uint32_t>(ry)) & 0xFFFFFF;
    EXPECT_NE(left, 0u);  // both quads are drawn, differently
    EXPECT_NE(right, 0u);
    EXPECT_NE(left, right);

    RpWorld *const native = NativeWorld();
    EXPECT_EQ(Picture(native).pixels, plain.pixels);
    std::vector<std::vector<RwUInt8>> entries;
    for (const RpWorldSector *sector : WorldSectors(native)) {
        entries.push_back(WithoutPoolPlaces(Entry(sector)));
    }
    const std::vector<RwUInt8> bytes = engine_test::WrittenBytes(
        [native](RwStream *stream) { EXPECT_NE(RpWorldStreamWrite(native, stream), nullptr); });
    EXPECT_EQ(bytes.size(), RpWorldStreamGetSize(native) + rwCHUNKHEADERSIZE);

    RwTexDictionarySetCurrent(dictionary);
    RpWorld *const read = ReadBody(bytes, [](RwStream *stream) { return RpWorldStreamRead(stream); });
    RwTexDictionarySetCurrent(nullptr);
    ASSERT_NE(read, nullptr);
    worlds.push_back(read);
    EXPECT_EQ(read->flags & rpWORLDNATIVE, rpWORLDNATIVE);
    const std::vector<RpWorldSector *> sectors = WorldSectors(read);
    ASSERT_EQ(sectors.size(), 2u);
    for (const RpWorldSector *sector : sectors) {
        EXPECT_EQ(sector->vertices, nullptr);  // only the instance holds them
        EXPECT_NE(sector->repEntry, nullptr);
    }
    EXPECT_EQ(Picture(read).pixels, plain.pixels);
    // Each sector's entry again as it was written.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(WithoutPoolPlaces(Entry(sectors[i])), entries[i]) << i;
    }
}

TEST_F(SectorNativeTest, TheEntryHoldsTheInstanceWithMaterialsAsIndices)
{
    RpWorld *const world = NativeWorld();
    const std::vector<RpWorldSector *> sectors = WorldSectors(world);
    ASSERT_EQ(sectors.size(), 2u);
    // The checked material is found in its last slot, 2; the plain one in slot 1.
    const RwUInt32 slots[2] = {2, 1};
    for (size_t s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        RpWorldSector *const sector = sectors[s];
        const RpD3D9InstanceHeader *const instance = rpD3D9InstanceOf(sector->repEntry);
        RpMaterial *const material = rpD3D9InstanceMeshes(const_cast<RpD3D9InstanceHeader *>(instance))[0].material;
        const std::vector<RwUInt8> bytes = Entry(sector);
        ASSERT_EQ(bytes.size(), static_cast<size_t>(RpD3D9WorldSectorNativeSize(sector)));
        EXPECT_EQ(U32(bytes, 0), static_cast<uint32_t>(rwID_STRUCT));
        EXPECT_EQ(U32(bytes, 4), bytes.size() - rwCHUNKHEADERSIZE);
        EXPECT_EQ(U32(bytes, 8), kStamp);
        EXPECT_EQ(U32(bytes, kPlatform), 9u);
        EXPECT_EQ(U32(bytes, kPlatform + 4), 64u + 36u);  // one mesh
        EXPECT_EQ(U32(bytes, kImage + 4), 1u);            // mesh count
        EXPECT_EQ(U32(bytes, kImage + 60), 4u);           // vertex count
        EXPECT_EQ(U32(bytes, kFirstMesh + 8), slots[s]);
        // Writing leaves the instance's material as it was.
        EXPECT_EQ(rpD3D9InstanceMeshes(const_cast<RpD3D9InstanceHeader *>(instance))[0].material, material);
        EXPECT_EQ(world->matList.materials[slots[s]], material);

        // Read back into the sector: a new instance that writes the same bytes.
        ASSERT_EQ(ReadEntry(bytes, sector), sector);
        ASSERT_NE(sector->repEntry, nullptr);
        EXPECT_EQ(rpD3D9InstanceMeshes(rpD3D9InstanceOf(sector->repEntry))[0].material, material);
        EXPECT_EQ(WithoutPoolPlaces(Entry(sector)), WithoutPoolPlaces(bytes));
    }
}

// A cut entry and another platform's entry give null without an error of the reader's own; only a
// version past the library's is reported (by the chunk finder).
TEST_F(SectorNativeTest, CutOrForeignEntriesAreRefusedWithoutAnErrorOfTheirOwn)
{
    RpWorld *const world = NativeWorld();
    RpWorldSector *const sector = WorldSectors(world)[0];
    const std::vector<RwUInt8> whole = Entry(sector);
    const size_t elements = kFirstMesh + 36;  // E, then the elements
    const RwUInt32 e = U32(whole, elements);
    const size_t indices = elements + 4 + 8 * e;
    const size_t stream0 = indices + 2 * U32(whole, kImage + 56);  // after the total index count's indices
    ASSERT_EQ(U32(whole, kImage + 56), 6u);                        // two triangles
    ASSERT_EQ(engine_test::TakeError().errorCode, rwERRORNOERROR);
    const struct {
        const char *what;
        size_t keep;
    } cuts[] = {
        {"the header alone", rwCHUNKHEADERSIZE},     {"the platform alone", kPlatform + 4},
        {"inside the image", kImage + 30},           {"inside the mesh record", kFirstMesh + 20},
        {"inside the elements", elements + 4 + 8},   {"inside the indices", indices + 4},
        {"inside stream 0's record", stream0 + 8},   {"inside stream 0's vertices", stream0 + 16 + 10},
        {"the last byte missing", whole.size() - 1},
    };
    for (const auto &cut : cuts) {
        SCOPED_TRACE(cut.what);
        ASSERT_LT(cut.keep, whole.size());
        // The stream ends early, under a header that promises the whole entry.
        std::vector<RwUInt8> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.keep));
        EXPECT_EQ(ReadEntryThroughCallerStream(bytes, sector), nullptr);
        EXPECT_NO_ENGINE_ERROR();
        // The header says the entry ends there.
        Put32(bytes, 4, static_cast<uint32_t>(cut.keep - rwCHUNKHEADERSIZE));
        EXPECT_EQ(ReadEntryThroughCallerStream(bytes, sector), nullptr);
        EXPECT_NO_ENGINE_ERROR();
        EXPECT_EQ(ReadEntry(bytes, sector), nullptr);  // a memory stream's end alike
        EXPECT_NO_ENGINE_ERROR();
    }
    // Cut inside the struct header: the chunk finder fails, and its error is the only one.
    const std::vector<RwUInt8> stub(whole.begin(), whole.begin() + 6);
    RwMemory memory = {const_cast<RwUInt8 *>(stub.data()), static_cast<RwUInt32>(stub.size())};
    RwStream *const finder = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    ASSERT_NE(finder, nullptr);
    EXPECT_FALSE(RwStreamFindChunk(finder, rwID_STRUCT, nullptr, nullptr));
    RwStreamClose(finder, nullptr);
    const RwError finderError = engine_test::TakeError();
    EXPECT_EQ(ReadEntry(stub, sector), nullptr);
    const RwError readError = engine_test::TakeError();
    EXPECT_EQ(readError.pluginID, finderError.pluginID);
    EXPECT_EQ(readError.errorCode, finderError.errorCode);
    // Another platform's entry is refused.
    std::vector<RwUInt8> foreign = whole;
    Put32(foreign, kPlatform, 8);
    EXPECT_EQ(ReadEntry(foreign, sector), nullptr);
    EXPECT_NO_ENGINE_ERROR();
    // So is one stamped with a version past the library's.
    std::vector<RwUInt8> later = whole;
    Put32(later, 8, RwChunkLibraryStamp(0x38000, 55));
    EXPECT_EQ(ReadEntry(later, sector), nullptr);
    EXPECT_EQ(engine_test::TakeError().errorCode, rwERRORBADVERSION);
    // The whole entry still reads, through either stream.
    EXPECT_EQ(ReadEntryThroughCallerStream(whole, sector), sector);
    EXPECT_EQ(ReadEntry(whole, sector), sector);
    EXPECT_EQ(WithoutPoolPlaces(Entry(sector)), WithoutPoolPlaces(whole));
}

// An entry whose values do not fit its sector (a material past the world's list, vertices or
// indices past the sector's counts) is refused with the bad-argument error, and the sector keeps
// no instance that would draw from outside its buffers.
TEST_F(SectorNativeTest, EntryValuesPastTheSectorsCountsAreRefusedWithAnError)
{
    RpWorld *const world = NativeWorld();
    RpWorldSector *const sector = WorldSectors(world)[0];
    const std::vector<RwUInt8> whole = Entry(sector);
    const uint32_t materials = static_cast<uint32_t>(world->matList.numMaterials);
    ASSERT_EQ(U32(whole, kImage + 4), 1u);   // one mesh
    ASSERT_EQ(U32(whole, kImage + 60), 4u);  // four vertices
    ASSERT_EQ(U32(whole, kImage + 56), 6u);  // six indices
    const size_t indices = kFirstMesh + 36 + 4 + 8 * U32(whole, kFirstMesh + 36);
    ASSERT_EQ(engine_test::TakeError().errorCode, rwERRORNOERROR);
    const struct {
        const char *what;
        size_t at;
        uint32_t value;
    } rows[] = {
        {"a material just past the world's list", kFirstMesh + 8, materials},
        {"a material far past the world's list", kFirstMesh + 8, 0x7FFFFFFFu},
        {"a negative material below none", kFirstMesh + 8, static_cast<uint32_t>(-2)},
        {"more vertices than the sector's", kImage + 60, 5},
        {"a mesh's vertices past the sector's", kFirstMesh + 4, 1},
        {"a mesh's indices past the instance's", kFirstMesh + 28, 1},
        {"more primitives than the indices make", kFirstMesh + 32, 3},
        {"an index past the mesh's vertices", indices, 4},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        const std::vector<RwUInt8> bytes = WithValue(whole, row.at, row.value, row.at == indices);  // an index: 16 bits
        EXPECT_EQ(ReadEntry(bytes, sector), nullptr);
        EXPECT_EQ(sector->repEntry, nullptr);
        EXPECT_EQ(engine_test::TakeError().errorCode, static_cast<RwInt32>(rwERRORBADARGUMENT));
    }
    // The entry as written still reads.
    EXPECT_EQ(ReadEntry(whole, sector), sector);
    EXPECT_NO_ENGINE_ERROR();
}

// A native geometry's entry is read by the same reader: values that do not fit the geometry
// (its vertex and mesh counts, the material of each of its meshes) or the device (primitive
// type, vertex elements, strides) are refused with the bad-argument error, as is an entry for
// a geometry that is not native.
TEST_F(SectorNativeTest, AGeometrysEntryWhoseValuesDoNotFitItIsRefusedWithAnError)
{
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    SphereMesh(1.0f, 6, 8, &vertices, &triangles);
    for (size_t t = 0; t < triangles.size(); ++t) {
        triangles[t].material = t < triangles.size() / 2 ? 0 : 1;
    }
    RpMaterial *const first = RpMaterialCreate();
    RpMaterial *const second = RpMaterialCreate();
    RpGeometry *const made = MakeGeometry(vertices, triangles, {first, second}, rpGEOMETRYPRELIT);
    // Its twin keeps its own arrays: the same vertices, meshes and materials, not native.
    RpGeometry *const twin = MakeGeometry(vertices, triangles, {first, second}, rpGEOMETRYPRELIT);
    RpMaterialDestroy(first);
    RpMaterialDestroy(second);
    RpClump *const clump = MakeClump(made, {0, 0, 0});
    RpGeometryDestroy(made);
    ASSERT_TRUE(RpAtomicInstance(FirstAtomic(clump)));
    RpGeometry *const geometry = FirstAtomic(clump)->geometry;
    const std::vector<RwUInt8> whole = engine_test::WrittenBytes(
        [geometry](RwStream *stream) { EXPECT_NE(RpD3D9GeometryNativeWrite(stream, geometry), nullptr); });
    auto read = [](std::vector<RwUInt8> bytes, RpGeometry *owner) {
        RwMemory memory = {bytes.data(), static_cast<RwUInt32>(bytes.size())};
        RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
        RpGeometry *const result = RpD3D9GeometryNativeRead(stream, owner);
        RwStreamClose(stream, nullptr);
        return result;
    };
    const uint32_t meshes = U32(whole, kImage + 4);
    ASSERT_EQ(meshes, 2u);
    const uint32_t numVertices = U32(whole, kImage + 60);
    ASSERT_EQ(numVertices, static_cast<uint32_t>(geometry->numVertices));
    const size_t elements = kFirstMesh + 36 * meshes;
    const size_t stream0 = elements + 4 + 8 * U32(whole, elements) + 2 * U32(whole, kImage + 56);
    ASSERT_EQ(engine_test::TakeError().errorCode, rwERRORNOERROR);
    const struct {
        const char *what;
        size_t at;
        uint32_t value;
    } rows[] = {
        {"a primitive type past the six", kImage + 12, 7},
        {"one vertex more than the geometry's", kImage + 60, numVertices + 1},
        {"no vertices", kImage + 60, 0},
        {"one mesh fewer than the geometry's", kPlatform + 4, 64 + 36},
        {"the second mesh's material on the first", kFirstMesh + 8, U32(whole, kFirstMesh + 36 + 8)},
        {"a single element (the end alone)", elements, 1},
        {"an element of stream 2", elements + 4, 2},
        {"a stride of 0", stream0 + 8, 0},
        {"a stride past 1024", stream0 + 8, 0x401},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The first element's stream is a 16-bit field.
        const std::vector<RwUInt8> bytes = WithValue(whole, row.at, row.value, row.at == elements + 4);
        EXPECT_EQ(read(bytes, geometry), nullptr);
        EXPECT_EQ(engine_test::TakeError().errorCode, static_cast<RwInt32>(rwERRORBADARGUMENT));
    }
    // A geometry that keeps its own arrays takes no entry.
    EXPECT_EQ(read(whole, twin), nullptr);
    EXPECT_EQ(engine_test::TakeError().errorCode, static_cast<RwInt32>(rwERRORBADARGUMENT));
    EXPECT_EQ(twin->repEntry, nullptr);
    RpGeometryDestroy(twin);
    // The entry as written still reads.
    EXPECT_EQ(read(whole, geometry), geometry);
    EXPECT_NO_ENGINE_ERROR();
    RpClumpDestroy(clump);
}

TEST_F(SectorNativeTest, ASectorOfAWorldThatIsNotNativeHasNoEntry)
{
    RpWorld *const world = TwoQuadWorld();
    Picture(world);  // instanced for drawing, but its arrays stay the sector's own
    RpWorldSector *const sector = WorldSectors(world)[0];
    ASSERT_NE(sector->repEntry, nullptr);
    EXPECT_EQ(RpD3D9WorldSectorNativeSize(sector), 0);
    EXPECT_TRUE(Entry(sector).empty());
}

int objectsDrawn = 0;
int meshesDrawn = 0;
void CountObjectDrawn(RwResourceEntry *, void *, RwUInt8, RwUInt32) { ++objectsDrawn; }
RwBool CountMeshDrawn(RpD3D9InstanceHeader *, RpD3D9MeshInstance *, const RwUInt32 *, const RpD3D9VertexShaderLayout *)
{
    ++meshesDrawn;
    return 1;
}

// A light or an atomic without a frame stands at the origin, unturned: a light shines along +z
// and an atomic is drawn with the identity world matrix; a local light without a frame is left
// out of fixed-function atomic lighting. A native geometry or a native world's sector without
// instance data has nothing to draw and is passed over, on both drawing paths.
TEST_F(SectorNativeTest, FramelessObjectsStandAtTheOriginAndNativeOnesWithoutInstancesAreNotDrawn)
{
    RpWorld *const world = TwoQuadWorld();
    Enter(world);
    const std::vector<BuildVertex> quad = {{{-1, -1, 0}, {0, 0, -1}, {255, 255, 255, 255}, {0, 0}},
                                           {{-1, 1, 0}, {0, 0, -1}, {255, 255, 255, 255}, {0, 1}},
                                           {{1, 1, 0}, {0, 0, -1}, {255, 255, 255, 255}, {1, 1}},
                                           {{1, -1, 0}, {0, 0, -1}, {255, 255, 255, 255}, {1, 0}}};
    RpMaterial *const material = RpMaterialCreate();
    RpGeometry *const geometry =
        MakeGeometry(quad, {{0, 1, 2, 0}, {0, 2, 3, 0}}, {material}, rpGEOMETRYNORMALS | rpGEOMETRYLIGHT);
    RpMaterialDestroy(material);
    RpAtomic *const frameless = RpAtomicCreate();
    RpAtomicSetGeometry(frameless, geometry, 0);
    RpClump *const placed = MakeClump(geometry, {0, 0, 0});
    RpWorldAddClump(world, placed);
    RpGeometryDestroy(geometry);

    RpD3D9AllInOneNodeData fixed = {RpD3D9AtomicInstanceCallback, RpD3D9AtomicReinstanceCallback,
                                    RpD3D9AtomicLightingCallback, CountObjectDrawn};
    RpD3D9AllInOneNodeData fixedSector = {RpD3D9WorldSectorInstanceCallback, nullptr,
                                          RpD3D9WorldSectorLightingCallback, CountObjectDrawn};
    RpD3D9VertexShaderNodeData shaded = {RpD3D9AtomicInstanceCallback,        RpD3D9VertexShaderKeyBuild,
                                         RpD3D9VertexShaderLightingCallback,  RpD3D9VertexShaderGetShaderCallback,
                                         CountMeshDrawn,                      RpD3D9VertexShaderEndCallback};
    RpD3D9VertexShaderNodeData shadedSector = shaded;
    shadedSector.instanceCallback = RpD3D9WorldSectorInstanceCallback;
    // Runs a node body with the private data on the object; the objects and meshes it drew.
    auto run = [](RxNodeBodyFn body, void *data, void *object) {
        RxPipelineNode node = {};
        node.privateData = data;
        const RxPipelineNodeParam params = {object, nullptr};
        objectsDrawn = meshesDrawn = 0;
        EXPECT_TRUE(body(&node, &params));
        return objectsDrawn + meshesDrawn;
    };
    auto light = [](RwInt32 type) {
        RpLight *const l = RpLightCreate(type);
        RpLightSetRadius(l, 10.0f);
        return l;
    };
    auto expectLight = [this](RpLight *l, gfx::Vector3 position, gfx::Vector3 direction) {
        gfx::Light record;
        Device()->GetLight(static_cast<uint32_t>(RpD3D9LightGetIndex(l)), &record);
        EXPECT_EQ(record.position.x, position.x);
        EXPECT_EQ(record.position.y, position.y);
        EXPECT_EQ(record.position.z, position.z);
        EXPECT_EQ(record.direction.x, direction.x);
        EXPECT_EQ(record.direction.y, direction.y);
        EXPECT_EQ(record.direction.z, direction.z);
    };
    const gfx::Vector3 origin = {0, 0, 0}, forward = {0, 0, 1}, none = {0, 0, 0};

    const struct {
        const char *what;
        std::function<void()> check;
    } rows[] = {
        {"a light without a frame stands at the origin and shines along +z",
         [&] {
             const struct {
                 RwInt32 type;
                 RwBool (*set)(RpLight *);
                 gfx::Vector3 direction;
             } lights[] = {{rpLIGHTDIRECTIONAL, RpD3D9LightSetDirectional, forward},
                           {rpLIGHTPOINT, RpD3D9LightSetLocal, none},
                           {rpLIGHTSPOT, RpD3D9LightSetLocal, forward}};
             for (const auto &kind : lights) {
                 RpLight *const l = light(kind.type);
                 EXPECT_TRUE(kind.set(l)) << kind.type;
                 expectLight(l, origin, kind.direction);
                 RpD3D9LightsApply(1);
                 RpLightDestroy(l);
             }
         }},
        {"a frameless directional light of the world gives the shaders +z",
         [&] {
             RpLight *const l = light(rpLIGHTDIRECTIONAL);
             RpWorldAddLight(world, l);
             Begin();
             RpD3D9VertexShaderSetWorldMatrix(nullptr);
             float constants[16][4] = {};
             RwUInt32 key = 0;
             RpD3D9VertexShaderSetLights(frameless, 1, constants, &key);
             End();
             EXPECT_EQ(rpD3D9VSKeyGet(key, rpVSKEYDIRECTIONAL, 4), 1u);
             EXPECT_EQ(std::vector<float>(constants[1], constants[1] + 4), (std::vector<float>{0, 0, 1, 0}));
             RpWorldRemoveLight(world, l);
             RpLightDestroy(l);
         }},
        {"a local light that lost its frame stands at the origin for the shaders and is left out of fixed-function "
         "lighting",
         [&] {
             RpLight *const l = light(rpLIGHTPOINT);
             RwFrame *const frame = RwFrameCreate();
             const RwV3d before = {0, 0, -1};
             RwFrameTranslate(frame, &before, rwCOMBINEREPLACE);
             RpLightSetFrame(l, frame);
             RpWorldAddLight(world, l);
             Begin();  // ties the light and the clump to the sectors they reach
             End();
             RpLightSetFrame(l, nullptr);
             RwFrameDestroy(frame);
             RpAtomic *const atomic = FirstAtomic(placed);
             Begin();
             RpD3D9VertexShaderSetWorldMatrix(nullptr);
             float constants[16][4] = {};
             RwUInt32 key = 0;
             RpD3D9VertexShaderSetLights(atomic, 1, constants, &key);
             RpD3D9AtomicLightingCallback(atomic);
             End();
             ASSERT_EQ(rpD3D9VSKeyGet(key, rpVSKEYPOINT, 4), 1u);
             EXPECT_EQ(std::vector<float>(constants[2], constants[2] + 4), (std::vector<float>{0, 0, 0, 0}));
             EXPECT_EQ(RpD3D9LightGetIndex(l), -1);
             RpWorldRemoveLight(world, l);
             RpLightDestroy(l);
         }},
        {"an atomic without a frame is drawn with the identity world matrix, normals left as they are",
         [&] {
             Begin();
             RwMatrix moved;
             RwMatrixSetIdentity(&moved);
             const RwV3d twice = {2, 2, 2};
             RwMatrixScale(&moved, &twice, rwCOMBINEREPLACE);
             RwD3D9SetTransformWorld(&moved);
             EXPECT_EQ(run(RpD3D9AtomicAllInOneNodeBody, &fixed, frameless), 1);
             gfx::Matrix world = {};
             RwD3D9GetTransform(gfx::TS_WORLD, &world);
             RwUInt32 normalise = 1;
             RwD3D9GetRenderState(gfx::RS_NORMALIZENORMALS, &normalise);
             End();
             for (int r = 0; r < 4; ++r) {
                 for (int c = 0; c < 4; ++c) {
                     EXPECT_EQ(world.m[r][c], r == c ? 1.0f : 0.0f) << r << c;
                 }
             }
             EXPECT_EQ(normalise, 0u);
         }},
        {"an atomic without a frame is drawn through the shaders",
         [&] {
             Begin();
             EXPECT_EQ(run(RpD3D9VertexShaderAtomicNodeBody, &shaded, frameless), 1);
             End();
         }},
        {"a native geometry without instance data is not drawn, on either path",
         [&] {
             RpGeometry *const g = frameless->geometry;
             RwResourceEntry *const held = g->repEntry;
             g->repEntry = nullptr;
             g->flags |= rpGEOMETRYNATIVE;
             Begin();
             EXPECT_EQ(run(RpD3D9AtomicAllInOneNodeBody, &fixed, frameless), 0);
             EXPECT_EQ(run(RpD3D9VertexShaderAtomicNodeBody, &shaded, frameless), 0);
             End();
             g->flags &= ~rpGEOMETRYNATIVE;
             g->repEntry = held;
         }},
        {"a native world's sector without instance data is not drawn, on either path",
         [&] {
             world->flags |= rpWORLDNATIVE;
             RpWorldSector *const sector = WorldSectors(world).front();
             ASSERT_EQ(sector->repEntry, nullptr);
             Begin();
             EXPECT_EQ(run(RpD3D9WorldSectorAllInOneNodeBody, &fixedSector, sector), 0);
             EXPECT_EQ(run(RpD3D9VertexShaderWorldSectorNodeBody, &shadedSector, sector), 0);
             End();
             world->flags &= ~rpWORLDNATIVE;
         }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        row.check();
    }
    RpAtomicDestroy(frameless);
    RpWorldRemoveClump(world, placed);
    RpClumpDestroy(placed);
}

}  // namespace
}  // namespace world_test
