// The 2-D toolkit with the world library attached (shapes compile into world geometry) and the
// 2-D animation toolkit open, and helpers for building paths and shapes and for reading a
// chunk back from written bytes.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_brush.h"
#include "engine/toolkit2d/rt2d_object.h"
#include "engine/toolkit2d/rt2d_path.h"
#include "engine/toolkit2d/rt2d_shape.h"
#include "engine/world/world_attach.h"
#include "tests/engine/toolkit2d/toolkit_fixture.h"

namespace toolkit_test {

class ObjectTest : public ToolkitTest {
protected:
    void RegisterPlugins() override { ASSERT_TRUE(RpWorldPluginAttach()); }
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(Rt2dAnimOpen());
    }
    void TearDown() override
    {
        Rt2dAnimClose();
        ToolkitTest::TearDown();
    }

    // A locked path through the points, closed when asked.
    static Rt2dPath *Polygon(const std::vector<RwV2d> &points, bool closed = true)
    {
        Rt2dPath *const path = Rt2dPathCreate();
        Rt2dPathMoveto(path, points[0].x, points[0].y);
        for (size_t i = 1; i < points.size(); ++i) {
            Rt2dPathLineto(path, points[i].x, points[i].y);
        }
        if (closed) {
            Rt2dPathClosepath(path);
        }
        return path;
    }
    static Rt2dPath *Rect(RwReal x, RwReal y, RwReal w, RwReal h)
    {
        Rt2dPath *const path = Rt2dPathCreate();
        Rt2dPathRect(path, x, y, w, h);
        return path;
    }
    static Rt2dBrush *Brush(RwUInt8 r, RwUInt8 g, RwUInt8 b, RwUInt8 a)
    {
        Rt2dBrush *const brush = Rt2dBrushCreate();
        const RwRGBA c = {r, g, b, a};
        Rt2dBrushSetRGBA(brush, &c, &c, &c, &c);
        return brush;
    }
    // A shape (not compiled) that fills a rectangle with one colour.
    static Rt2dObject *FilledShape(RwReal x, RwReal y, RwReal w, RwReal h, RwUInt8 red)
    {
        Rt2dObject *const shape = Rt2dShapeCreate();
        Rt2dBrush *const brush = Brush(red, 0, 0, 255);
        Rt2dShapeAddNode(shape, 1, Rect(x, y, w, h), brush);
        Rt2dBrushDestroy(brush);
        return shape;
    }
    // The red byte of the first vertex of each drawn batch, in drawing order.
    static std::vector<RwUInt32> BatchReds()
    {
        std::vector<RwUInt32> reds;
        for (const Batch &batch : Batches()) {
            reds.push_back(batch.vertices.empty() ? 0u : (batch.vertices[0].color >> 16) & 0xFF);
        }
        return reds;
    }
};

// Finds the chunk of the given type in the bytes and reads its body with read(stream).
template <typename Read>
auto ReadChunk(const std::vector<RwUInt8> &bytes, RwUInt32 type, Read read) -> decltype(read(nullptr))
{
    RwMemory memory = {const_cast<RwUInt8 *>(bytes.data()), static_cast<RwUInt32>(bytes.size())};
    RwStream *const stream = RwStreamOpen(rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    decltype(read(nullptr)) result{};
    if (stream && RwStreamFindChunk(stream, type, nullptr, nullptr)) {
        result = read(stream);
    }
    if (stream) {
        RwStreamClose(stream, nullptr);
    }
    return result;
}

// The bytes as little-endian 32-bit words, for counting chunk headers.
inline size_t CountWord(const std::vector<RwUInt8> &bytes, RwUInt32 word)
{
    size_t n = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const RwUInt32 w = RwUInt32(bytes[i]) | RwUInt32(bytes[i + 1]) << 8 | RwUInt32(bytes[i + 2]) << 16 |
                           RwUInt32(bytes[i + 3]) << 24;
        n += w == word ? 1 : 0;
    }
    return n;
}

}  // namespace toolkit_test
