// Draw calls: primitive assembly, clipping, triangle set-up and rasterisation in bands of
// tiles, which worker threads may share.
#include "host/gfx/renderer.h"

#include "host/gfx/band_pipeline.h"
#include "host/gfx/device.h"
#include "host/gfx/format.h"
#include "host/gfx/pipeline.h"
#include "host/gfx/span_vector.h"
#include "host/gfx/vertex.h"
#include "host/gfx/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gfx {

// ---- Helpers ------------------------------------------------------------------------------

uint32_t VertexCountFor(uint32_t type, uint32_t n)
{
    switch (type) {
    case PT_POINTLIST:
        return n;
    case PT_LINELIST:
        return n * 2;
    case PT_LINESTRIP:
        return n == 0 ? 0 : n + 1;
    case PT_TRIANGLELIST:
        return n * 3;
    case PT_TRIANGLESTRIP:
    case PT_TRIANGLEFAN:
        return n == 0 ? 0 : n + 2;
    default:
        return 0;
    }
}

uint32_t FvfVertexSize(uint32_t fvf)
{
    uint32_t size = 0;
    switch (fvf & FVF_POSITION_MASK) {
    case FVF_XYZ:
        size = 12;
        break;
    case FVF_XYZRHW:
    case FVF_XYZW:
        size = 16;
        break;
    case FVF_XYZB1:
        size = 16;
        break;
    case FVF_XYZB2:
        size = 20;
        break;
    case FVF_XYZB3:
        size = 24;
        break;
    case FVF_XYZB4:
        size = 28;
        break;
    case FVF_XYZB5:
        size = 32;
        break;
    default:
        return 0;
    }
    if (fvf & FVF_NORMAL)
        size += 12;
    if (fvf & FVF_PSIZE)
        size += 4;
    if (fvf & FVF_DIFFUSE)
        size += 4;
    if (fvf & FVF_SPECULAR)
        size += 4;
    const uint32_t sets = (fvf & FVF_TEXCOUNT_MASK) >> FVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return 0;
    for (uint32_t i = 0; i < sets; ++i) {
        static const uint32_t kFloats[4] = {2, 3, 4, 1};
        size += 4 * kFloats[(fvf >> (16 + i * 2)) & 3];
    }
    return size;
}

void TriangleList::Stream(uint64_t *to) const
{
#if defined(__SSE2__)
    if ((reinterpret_cast<uintptr_t>(to) & 15) == 0) {
        for (size_t w = 0; w < stride_; w += 2)
            _mm_stream_si128(reinterpret_cast<__m128i *>(to + w),
                             _mm_load_si128(reinterpret_cast<const __m128i *>(staging_ + w)));
        return;
    }
#endif
    std::memcpy(to, staging_, stride_ * sizeof(uint64_t));
}

void TriangleList::Publish()
{
#if defined(__SSE2__)
    _mm_sfence();
#endif
}

namespace {

constexpr int64_t kSubPixel = 256;  // fixed-point steps per pixel
// Rows of one band, the unit of rasterisation work shared among threads. Rows are drawn
// independently of each other, so the split does not change the image. Taller bands would
// leave fewer triangles straddling two (each band walks its part of such a triangle), but
// the last band of a round then keeps the other threads waiting longer: with 32 rows, two
// threads slept and were woken several times a frame where with 16 they spin briefly.
constexpr int32_t kBandHeight = 16;
// Rows of a band in a large draw's pipeline (see BandPipeline, band_pipeline.h): the tallest of these that still
// gives every thread two bands of the target. Taller bands leave fewer small triangles crossing
// into a second band (which sorts and walks its part of them again): a triangle four rows tall
// crosses an edge once in 11 with 32 rows, once in 43 with 128. Two bands a thread leave the
// threads' blocks as even as shorter bands would, and one band to take from another thread
// when a thread's own are done.
constexpr int32_t kMaxPipelineBandHeight = 128;
constexpr int32_t kMinPipelineBandHeight = 32;
// Every band height is a power of two: the sorting into bands shifts rather than divides.
static_assert(std::has_single_bit(uint32_t(kBandHeight)) && std::has_single_bit(uint32_t(kMaxPipelineBandHeight)) &&
              std::has_single_bit(uint32_t(kMinPipelineBandHeight)));
// Triangles a chunk of set-up primitives takes before another is started.
constexpr size_t kChunkTriangles = 1024;
// Primitives one thread sets up at a time in a draw split among threads: at most, and at least
// (smaller draws are set up by the calling thread alone).
constexpr uint32_t kChunkPrimitives = 1024;
constexpr uint32_t kMinChunkPrimitives = 64;
// A batch is rasterised once it holds this many triangles (a few megabytes of set-up records,
// which stay in the processor's caches between set-up and rasterisation) or this many draws.
constexpr size_t kMaxPendingTriangles = 4096;
constexpr size_t kMaxPendingDraws = 1024;
// One thread rasterises a batch band by band where its triangles' bounding boxes cover the
// target at least this many times over (or it clears): the rows of a band then stay in the
// caches from the batch's first draw to its last. Batches of many small triangles go chunk by
// chunk, each chunk's records still in the caches from their set-up.
constexpr uint64_t kBandByBandCover = 2;
// A draw of more than one batch of primitives is set up and rasterised together (see
// BandPipeline): in ranges of this many primitives, this many ranges to a batch, set up at most
// this many batches ahead of the drawing.
constexpr uint32_t kPipelineRange = 512;
constexpr uint32_t kPipelineBatchRanges = 8;
constexpr uint32_t kPipelineAhead = 3;

int64_t Snap(float v)
{
    // floor, inline: the value is finite and far inside int64's range (callers check).
    const double d = double(v) * double(kSubPixel) + 0.5;
    const int64_t i = int64_t(d);
    return double(i) > d ? i - 1 : i;
}

int64_t CeilDiv(int64_t a, int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

namespace {

// Clips a polygon against one homogeneous plane given by its distance function.
template <class Distance>
uint32_t ClipPolygon(const ClipVertex *in, uint32_t count, ClipVertex *out, const std::vector<uint32_t> &attrs,
                     Distance distance)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ClipVertex &a = in[i];
        const ClipVertex &b = in[(i + 1) % count];
        const float da = distance(a), db = distance(b);
        if (da >= 0.0f)
            out[n++] = a;
        if ((da >= 0.0f) != (db >= 0.0f)) {
            const float t = da / (da - db);
            ClipVertex &v = out[n++];
            for (int k = 0; k < 4; ++k)
                v.pos[k] = a.pos[k] + (b.pos[k] - a.pos[k]) * t;
            for (uint32_t k : attrs)
                v.attr[k] = a.attr[k] + (b.attr[k] - a.attr[k]) * t;
        }
    }
    return n;
}

}  // namespace

// Everything one draw call needs while it runs.
// Set-up primitives of part of a draw, in drawing order.
struct Primitives {
    struct Line {
        ScreenVertex a, b;
    };
    TriangleList triangles;
    std::vector<Line> lines;
    std::vector<ScreenVertex> points;
    void Clear()
    {
        triangles.clear();
        lines.clear();
        points.clear();
    }
};

// Set-up primitives of part of one draw, in drawing order, with its triangles sorted by band
// of rows (bands counted from the target's top row).
struct Chunk {
    const DrawContext *context = nullptr;  // null for a clear
    const ClearRecord *clear = nullptr;     // a clear in the place of primitives
    Primitives primitives;
    int32_t bandHeight = kBandHeight;  // rows of a band
    uint32_t bands = 0;                // bands the chunk's draw may touch, from the top one
    std::vector<uint32_t> bandStart;   // bands + 1 offsets into byBand
    std::vector<uint32_t> byBand;      // triangle indices band after band, each in drawing order
    struct Reach {
        uint32_t first, last;  // bands a triangle's rows reach
    };
    std::vector<Reach> reach;  // the sorting's own, one per triangle
};

namespace {

void ToScreen(const DrawContext &c, const ClipVertex &v, bool pretransformed, const Viewport &vp, ScreenVertex *out)
{
    ScreenVertex &s = *out;
    if (pretransformed) {
        s.x = v.pos[0];
        s.y = v.pos[1];
        s.z = v.pos[2];
        // A reciprocal w of zero or less would make every attribute vanish; take 1.
        s.rhw = v.pos[3] > 0.0f && v.pos[3] < 1e30f ? v.pos[3] : 1.0f;
    } else {
        const float rhw = 1.0f / v.pos[3];
        s.x = float(vp.x) + (1.0f + v.pos[0] * rhw) * float(vp.width) * 0.5f;
        s.y = float(vp.y) + (1.0f - v.pos[1] * rhw) * float(vp.height) * 0.5f;
        s.z = vp.minZ + v.pos[2] * rhw * (vp.maxZ - vp.minZ);
        s.rhw = rhw;
    }
    for (uint32_t k : c.activeAttrs)
        s.attr[k] = v.attr[k] * s.rhw;
}

ScreenVertex ToScreen(const DrawContext &c, const ClipVertex &v, bool pretransformed, const Viewport &vp)
{
    ScreenVertex s;
    ToScreen(c, v, pretransformed, vp, &s);
    return s;
}

bool Finite(float v) { return v == v && v > -1e30f && v < 1e30f; }

// The pixel a coordinate rounds to; far outside any target for coordinates that are not finite.
int32_t PixelOf(float v)
{
    if (!(v > -1e6f && v < 1e6f))
        return INT32_MIN / 2;
    return int32_t(std::floor(v + 0.5f));
}

// Sets up a screen triangle; false when it covers nothing or is culled.
bool SetupTriangle(const DrawContext &c, const ScreenVertex *v0, const ScreenVertex *v1, const ScreenVertex *v2,
                   const float *flat, TriangleSetup *t)
{
    const ScreenVertex *v[3] = {v0, v1, v2};
    for (const ScreenVertex *p : v)
        if (!Finite(p->x) || !Finite(p->y) || std::fabs(p->x) > 1e6f || std::fabs(p->y) > 1e6f)
            return false;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = Snap(v[i]->x);
        y[i] = Snap(v[i]->y);
    }
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0)
        return false;
    const bool clockwise = area > 0;  // on screen, with y pointing down
    if ((c.cullMode == CULL_CW && clockwise) || (c.cullMode == CULL_CCW && !clockwise))
        return false;
    if (!clockwise) {
        std::swap(v[1], v[2]);
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
        area = -area;
    }
    t->frontFacing = clockwise;
    for (int i = 0; i < 3; ++i) {
        t->x[i] = int32_t(x[i]);
        t->y[i] = int32_t(y[i]);
        const int j = (i + 1) % 3;
        const int64_t dx = x[j] - x[i], dy = y[j] - y[i];
        t->bias[i] = (dy < 0 || (dy == 0 && dx > 0)) ? 0 : -1;
    }
    const int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    t->minX = int32_t(std::max<int64_t>(CeilDiv(minX, kSubPixel), c.clipLeft));
    t->maxX = int32_t(std::min<int64_t>(FloorDiv(maxX, kSubPixel), c.clipRight - 1));
    t->minY = int32_t(std::max<int64_t>(CeilDiv(minY, kSubPixel), c.clipTop));
    t->maxY = int32_t(std::min<int64_t>(FloorDiv(maxY, kSubPixel), c.clipBottom - 1));
    if (t->minX > t->maxX || t->minY > t->maxY)
        return false;

    const float ax = float(x[1] - x[0]) / kSubPixel, ay = float(y[1] - y[0]) / kSubPixel;
    const float bx = float(x[2] - x[0]) / kSubPixel, by = float(y[2] - y[0]) / kSubPixel;
    const float det = ax * by - bx * ay;
    auto plane = [&](float f0, float f1, float f2) {
        const float d1 = f1 - f0, d2 = f2 - f0;
        return Plane{f0, (d1 * by - d2 * ay) / det, (d2 * ax - d1 * bx) / det};
    };
    t->z = plane(v[0]->z, v[1]->z, v[2]->z);
    t->q = plane(v[0]->rhw, v[1]->rhw, v[2]->rhw);
    Plane *planes = t->Planes();
    for (uint32_t k : c.activeAttrs)
        *planes++ = plane(v[0]->attr[k], v[1]->attr[k], v[2]->attr[k]);
    if (!c.gouraud)
        std::memcpy(planes, flat, 8 * sizeof(float));
    return true;
}

// floor(a / b) for b > 0, without a division: an estimate through b's reciprocal, then corrected
// to the exact quotient. Edge values stay below 2^60, so neither the estimate nor q * b overflow,
// and the estimate is off by a few at most.
inline int64_t FloorQuotient(int64_t a, int64_t b, double inverse)
{
    int64_t q = int64_t(double(a) * inverse);
    while (q * b > a)
        --q;
    while ((q + 1) * b <= a)
        ++q;
    return q;
}

// Calls row(y, xStart, xEnd) for each row of a triangle inside the rows [top, bottom) that it
// covers, with the row's first and last covered pixels, from the top row down.
template <class Row>
[[gnu::always_inline]] inline void CoveredRows(const TriangleSetup &t, int32_t top, int32_t bottom, Row &&row)
{
    const int32_t y0 = std::max(t.minY, top), y1 = std::min(t.maxY, bottom - 1);
    if (y0 > y1)
        return;
    // Edge a->b: E(p) = (bx - ax) * (py - ay) - (by - ay) * (px - ax), at the row's first
    // pixel (minX); it grows by `step` per pixel along a row and by `down` per row.
    int64_t e[3], step[3], down[3];
    double inverse[3];  // 1 / |step|, for the quotients
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int64_t ex = int64_t(t.x[j]) - t.x[i], ey = int64_t(t.y[j]) - t.y[i];
        e[i] = ex * (int64_t(y0) * kSubPixel - t.y[i]) - ey * (int64_t(t.minX) * kSubPixel - t.x[i]) + t.bias[i];
        step[i] = -ey * kSubPixel;
        down[i] = ex * kSubPixel;
        inverse[i] = step[i] != 0 ? 1.0 / double(step[i] < 0 ? -step[i] : step[i]) : 0.0;
    }
    for (int32_t y = y0; y <= y1; ++y, e[0] += down[0], e[1] += down[1], e[2] += down[2]) {
        // Skip to the first covered pixel of the row and stop after the last one.
        int32_t xStart = t.minX, xEnd = t.maxX;
        for (int i = 0; i < 3; ++i) {
            if (step[i] > 0 && e[i] < 0) {
                // ceil(-e / step) pixels to the first one inside.
                const int64_t n = -FloorQuotient(e[i], step[i], inverse[i]);
                xStart = std::max<int64_t>(xStart, t.minX + n);
            } else if (step[i] < 0) {
                if (e[i] < 0) {
                    xEnd = xStart - 1;
                    break;
                }
                const int64_t n = FloorQuotient(e[i], -step[i], inverse[i]);
                xEnd = int32_t(std::min<int64_t>(xEnd, t.minX + n));
            } else if (step[i] == 0 && e[i] < 0) {
                xEnd = xStart - 1;
                break;
            }
        }
        if (xStart <= xEnd)
            row(y, xStart, xEnd);
    }
}

// Rasterises one triangle inside the rows [top, bottom).
void RasterTriangle(const DrawContext &c, const TriangleSetup &t, int32_t top, int32_t bottom)
{
    float attr[ATTR_COUNT];
    float derivatives[kMaxTextureStages * 4];
    if (!c.simple) {
        std::fill(std::begin(attr), std::end(attr), 0.0f);
        std::fill(std::begin(derivatives), std::end(derivatives), 0.0f);
    }
    const bool anyTexture = c.stageCount > 0;
    Fragment f;
    f.attr = attr;
    f.dudx = derivatives;
    f.frontFacing = t.frontFacing;
    // Rows for the span shader, handed over a few at a time.
    SpanRow rows[kBandHeight];
    uint32_t rowCount = 0;
    CoveredRows(t, top, bottom, [&](int32_t y, int32_t xStart, int32_t xEnd) {
        if (c.simple) {
            rows[rowCount++] = {y, xStart, xEnd};
            if (rowCount == kBandHeight) {
                c.rows(c, t, rows, rowCount);
                rowCount = 0;
            }
            return;
        }
        const float fy = float(y) - t.OriginY();
        for (int32_t x = xStart; x <= xEnd; ++x) {
            const float fx = float(x) - t.OriginX();
            const float z = t.z.At(fx, fy);
            if (c.earlyDepth && !DepthPasses(c, x, y, z))
                continue;
            const float q = t.q.At(fx, fy);
            const float w = 1.0f / q;
            const Plane *planes = t.Planes();
            for (uint32_t k : c.activeAttrs)
                attr[k] = (planes++)->At(fx, fy) * w;
            if (!c.gouraud) {
                std::memcpy(attr + ATTR_DIFFUSE, t.FlatColour(c), 4 * sizeof(float));
                std::memcpy(attr + ATTR_SPECULAR, t.FlatColour(c) + 4, 4 * sizeof(float));
            }
            if (anyTexture) {
                for (uint32_t s = 0; s < c.stageCount; ++s) {
                    if (!c.stages[s].usesTexture || !c.samplers[s].bound)
                        continue;
                    const uint32_t u = ATTR_TEX0 + s * 4, v = u + 1;
                    float *d = derivatives + s * 4;
                    const Plane &pu = t.Attr(c, u), &pv = t.Attr(c, v);
                    d[0] = (pu.dx - attr[u] * t.q.dx) * w;
                    d[1] = (pv.dx - attr[v] * t.q.dx) * w;
                    d[2] = (pu.dy - attr[u] * t.q.dy) * w;
                    d[3] = (pv.dy - attr[v] * t.q.dy) * w;
                }
            }
            f.x = x;
            f.y = y;
            f.z = z;
            f.w = w;
            ShadeFragment(c, f);
        }
    });
    if (rowCount > 0)
        c.rows(c, t, rows, rowCount);
}

void ShadeAt(const DrawContext &c, int32_t x, int32_t y, const ScreenVertex &a, const ScreenVertex &b, float t,
             int32_t top, int32_t bottom)
{
    if (x < c.clipLeft || x >= c.clipRight || y < c.clipTop || y >= c.clipBottom || y < top || y >= bottom)
        return;
    float attr[ATTR_COUNT] = {};
    float derivatives[kMaxTextureStages * 4] = {};
    const float q = a.rhw + (b.rhw - a.rhw) * t;
    const float w = q != 0.0f ? 1.0f / q : 0.0f;
    for (uint32_t k : c.activeAttrs)
        attr[k] = (a.attr[k] + (b.attr[k] - a.attr[k]) * t) * w;
    Fragment f;
    f.x = x;
    f.y = y;
    f.z = a.z + (b.z - a.z) * t;
    f.w = w;
    f.frontFacing = true;
    f.attr = attr;
    f.dudx = derivatives;
    ShadeFragment(c, f);
}

// Lines step along their major axis, one pixel per step, the last pixel included.
void RasterLine(const DrawContext &c, const ScreenVertex &a, const ScreenVertex &b, int32_t top, int32_t bottom)
{
    if (!Finite(a.x) || !Finite(a.y) || !Finite(b.x) || !Finite(b.y) || std::fabs(a.x) > 1e6f ||
        std::fabs(a.y) > 1e6f || std::fabs(b.x) > 1e6f || std::fabs(b.y) > 1e6f)
        return;
    const float dx = b.x - a.x, dy = b.y - a.y;
    const int32_t steps = int32_t(std::max(std::fabs(dx), std::fabs(dy)) + 0.5f);
    if (steps == 0) {
        ShadeAt(c, PixelOf(a.x), PixelOf(a.y), a, b, 0.0f, top, bottom);
        return;
    }
    for (int32_t i = 0; i <= steps; ++i) {
        const float t = float(i) / float(steps);
        ShadeAt(c, PixelOf(a.x + dx * t), PixelOf(a.y + dy * t), a, b, t, top, bottom);
    }
}

}  // namespace

namespace {

// Fetches the vertex indices of primitive i.
bool PrimitiveIndices(const DrawCall &call, uint32_t i, uint32_t out[3], uint32_t *count)
{
    uint32_t positions[3];
    switch (call.type) {
    case PT_POINTLIST:
        *count = 1;
        positions[0] = i;
        break;
    case PT_LINELIST:
        *count = 2;
        positions[0] = 2 * i;
        positions[1] = 2 * i + 1;
        break;
    case PT_LINESTRIP:
        *count = 2;
        positions[0] = i;
        positions[1] = i + 1;
        break;
    case PT_TRIANGLELIST:
        *count = 3;
        positions[0] = 3 * i;
        positions[1] = 3 * i + 1;
        positions[2] = 3 * i + 2;
        break;
    case PT_TRIANGLESTRIP:
        *count = 3;
        // Odd triangles of a strip swap two vertices to keep the winding.
        positions[0] = i;
        positions[1] = (i & 1) ? i + 2 : i + 1;
        positions[2] = (i & 1) ? i + 1 : i + 2;
        break;
    case PT_TRIANGLEFAN:
        *count = 3;
        positions[0] = 0;
        positions[1] = i + 1;
        positions[2] = i + 2;
        break;
    default:
        return false;
    }
    for (uint32_t k = 0; k < *count; ++k) {
        if (call.indices == nullptr) {
            out[k] = call.firstVertex + positions[k];
            continue;
        }
        const size_t at = size_t(positions[k]) * call.indexSize;
        if (at + call.indexSize > call.indexBytes)
            return false;
        uint32_t index;
        if (call.indexSize == 4) {
            std::memcpy(&index, call.indices + at, 4);
        } else {
            uint16_t small;
            std::memcpy(&small, call.indices + at, 2);
            index = small;
        }
        out[k] = uint32_t(int64_t(index) + call.baseVertex);
    }
    return true;
}

std::atomic<bool> gBatching{true};

// Applies a clear to its rows within [top, bottom).
void ClearRows(const ClearRecord &clear, int32_t top, int32_t bottom)
{
    for (const Rect &r : clear.rects) {
        const int32_t y0 = std::max(r.top, top), y1 = std::min(r.bottom, bottom);
        const size_t width = size_t(r.right - r.left);
        for (int32_t y = y0; y < y1; ++y) {
            for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
                if (Surface *const colour = clear.colour[i])
                    FillWords(colour->Bits() + size_t(y) * colour->Pitch() + size_t(r.left) * 4, width,
                              clear.colourValue[i]);
            if (clear.depth == nullptr)
                continue;
            uint8_t *const row = clear.depth->Bits() + size_t(y) * clear.depth->Pitch() + size_t(r.left) * 4;
            if (clear.keep == 0)
                FillWords(row, width, clear.fresh);
            else
                ReplaceWordBits(row, width, clear.keep, clear.fresh);
        }
    }
}

// Sorts a closed chunk's triangles by band: a counting sort keeps each band in drawing order.
// Only done with workers (one thread rasterises chunks whole); the thread count changes only
// between batches.
void BinChunk(Chunk &chunk, int32_t bandHeight = kBandHeight)
{
    const DrawContext &c = *chunk.context;
    const uint32_t bands = uint32_t((std::max(c.clipBottom, 0) + bandHeight - 1) / bandHeight);
    chunk.bandHeight = bandHeight;
    chunk.bands = bands;
    chunk.bandStart.assign(bands + 1, 0);
    const TriangleList &triangles = chunk.primitives.triangles;
    TriangleList::Publish();
    const uint32_t count = uint32_t(triangles.size());
    if (count == 0 || bands == 0)
        return;
    // Each triangle's first and last band, worked out once for both passes (in locals, which
    // the counts written meanwhile cannot change).
    chunk.reach.resize(count);
    Chunk::Reach *reach = chunk.reach.data();
    uint32_t *start = chunk.bandStart.data();
    // Band heights are powers of two: a shift, not a division, per row.
    assert(std::has_single_bit(uint32_t(bandHeight)));
    const int shift = std::countr_zero(uint32_t(bandHeight));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t first = uint32_t(std::max(triangles.FirstRow(i), 0)) >> shift;
        const uint32_t last = std::min(bands - 1, uint32_t(std::max(triangles.LastRow(i), 0)) >> shift);
        reach[i] = {first, last};
        for (uint32_t b = first; b <= last; ++b)
            ++start[b + 1];
    }
    for (uint32_t b = 0; b < bands; ++b)
        start[b + 1] += start[b];
    chunk.byBand.resize(start[bands]);
    uint32_t *byBand = chunk.byBand.data();
    // start[b] serves as band b's write position, ending at the start of band b + 1 ...
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t b = reach[i].first; b <= reach[i].last; ++b)
            byBand[start[b]++] = i;
    // ... so moving every entry up one restores the starts.
    for (uint32_t b = bands; b > 0; --b)
        start[b] = start[b - 1];
    start[0] = 0;
}

// Fetching the next set-up records while rasterising hides the misses: a few ahead for one
// thread's own records, more for a band's, which come from memory (streamed by the thread that
// set them up).
constexpr uint32_t kPrefetchAhead = 2;
constexpr uint32_t kBandPrefetchAhead = 6;
inline void Prefetch(const TriangleSetup &t, size_t bytes)
{
    // Every line the record touches, the last one too where it starts part-way into a line.
    const uintptr_t first = reinterpret_cast<uintptr_t>(&t) & ~uintptr_t(63);
    const uintptr_t last = reinterpret_cast<uintptr_t>(&t) + bytes - 1;
    for (uintptr_t line = first; line <= last; line += 64)
        __builtin_prefetch(reinterpret_cast<const void *>(line));
}

// Fetches record `k` of band `band` in a chunk's sorted list, if there is one.
inline void PrefetchBandRecord(const Chunk &chunk, uint32_t band, uint32_t k)
{
    if (band >= chunk.bands || chunk.clear != nullptr)
        return;
    const uint32_t at = chunk.bandStart[band] + k;
    if (at < chunk.bandStart[band + 1])
        Prefetch(chunk.primitives.triangles[chunk.byBand[at]], chunk.primitives.triangles.RecordBytes());
}

// Rasterises a chunk's primitives inside rows [top, bottom) of band `band`. The records are
// fetched ahead through the band's list and on into the same band of `next`, the chunk drawn
// after this one; `first` says no earlier chunk fetched this one's first records.
void RasteriseBand(const Chunk &chunk, uint32_t band, const Chunk *next, bool first)
{
    if (chunk.clear != nullptr) {
        const int32_t top = int32_t(band) * chunk.bandHeight;
        ClearRows(*chunk.clear, top, top + chunk.bandHeight);
        if (next != nullptr)
            for (uint32_t k = 0; k < kBandPrefetchAhead; ++k)
                PrefetchBandRecord(*next, band, k);
        return;
    }
    const DrawContext &c = *chunk.context;
    const int32_t top = int32_t(band) * chunk.bandHeight, bottom = top + chunk.bandHeight;
    if (band >= chunk.bands || bottom <= c.clipTop) {
        if (next != nullptr)
            for (uint32_t k = 0; k < kBandPrefetchAhead; ++k)
                PrefetchBandRecord(*next, band, k);
        return;
    }
    const Primitives &p = chunk.primitives;
    const uint32_t start = chunk.bandStart[band], end = chunk.bandStart[band + 1];
    if (first)
        for (uint32_t i = start; i < end && i < start + kBandPrefetchAhead; ++i)
            Prefetch(p.triangles[chunk.byBand[i]], p.triangles.RecordBytes());
    for (uint32_t i = start; i < end; ++i) {
        const uint32_t ahead = i + kBandPrefetchAhead;
        if (ahead < end)
            Prefetch(p.triangles[chunk.byBand[ahead]], p.triangles.RecordBytes());
        else if (next != nullptr)
            PrefetchBandRecord(*next, band, ahead - end);
        RasterTriangle(c, p.triangles[chunk.byBand[i]], top, bottom);
    }
    for (const Primitives::Line &l : p.lines)
        RasterLine(c, l.a, l.b, top, bottom);
    for (const ScreenVertex &v : p.points)
        ShadeAt(c, PixelOf(v.x), PixelOf(v.y), v, v, 0.0f, top, bottom);
}

// ---- The depth pre-pass ----------------------------------------------------------------------
// A level's frame is a sky drawn first over the whole screen, layers blended over it, then the
// opaque scene, much of it over the sky: shading the pixels the scene then covers is much of a
// frame's work. A run of consecutive draws is therefore drawn band by band in two passes. Its
// owners are draws that write a whole pixel independent of what was there (no blending, every
// channel written, no alpha test, no stencil, no pixel shader) where their depth test passes:
// at each pixel the last owner fragment to pass leaves its colour, and nothing drawn before it
// shows. Its passengers are draws that write no depth and no stencil (blended, alpha-tested and
// the like); they never change which fragments pass.
// The first pass runs the owners' depth tests and depth writes, in drawing order, exactly as their
// own shaders do, and stores in a buffer of the band the number of the last owner triangle to pass
// at each pixel (triangles are numbered in drawing order, passengers included), whatever the
// ties (under LESS a later equal depth fails, under LESSEQUAL it passes) and whatever each draw's
// own depth function, viewport or scissor. The second pass draws every triangle in order again:
// an owner only at the pixels it owns, with the depth test left out (the depth is final there);
// a passenger only at the pixels no later owner took, with its own depth test: there the depth
// was already final when it was drawn (any owner that passed after it would own the pixel). The
// image and the depth are the same bytes as without the pre-pass.

std::atomic<bool> gDepthPrepass{true};
std::atomic<uint64_t> gPrepassBands{0};

// The eight-pixel shaders' depth: 24 bits above 8 others, which the first pass takes.
bool Depth24(const DrawContext &c)
{
    return c.depthBits != nullptr && c.depthBytes == 4 && c.depthMax < 0x80000000u &&
           (c.depthFormat == FMT_D24S8 || c.depthFormat == FMT_D24FS8 || c.depthFormat == FMT_D24X8);
}

// Whether a draw can take part in a pre-pass at all: triangles through the span shaders, onto a
// 32-bit target, depth absent or 24-bit.
bool PrepassShaded(const DrawContext &c)
{
    return gDepthPrepass.load(std::memory_order_relaxed) && ActiveVectorPath() == VectorPath::Avx2 && c.simple &&
           c.rows != nullptr && c.pixelShader == nullptr && c.fillMode == FILL_SOLID && !c.stencil &&
           c.colourBytes == 4 && (c.colourFormat == FMT_A8R8G8B8 || c.colourFormat == FMT_X8R8G8B8) &&
           (!c.depthTest || Depth24(c));
}

bool PrepassOwner(const DrawContext &c)
{
    return PrepassShaded(c) && c.depthTest && (c.depthFunc == CMP_LESS || c.depthFunc == CMP_LESSEQUAL) &&
           !c.blend && !c.alphaTest && c.writeMask == 0xF;
}

bool PrepassPassenger(const DrawContext &c) { return PrepassShaded(c) && !(c.depthTest && c.depthWrite); }

// A chunk of triangles alone of a draw that takes part.
bool PrepassChunk(const Chunk &chunk)
{
    return chunk.clear == nullptr && (chunk.context->shadeOnly != nullptr || chunk.context->prepassPassenger) &&
           chunk.primitives.lines.empty() && chunk.primitives.points.empty();
}

// Each thread's buffer of the numbers of the triangles that own a band's pixels. Numbers go up
// from run to run, so what earlier runs left in it is below every number of the current run: the
// buffer need not be cleared between runs.
struct PrepassOwners {
    std::vector<uint32_t> ids;
    uint32_t next = 1;  // every number stored so far is below it
};
thread_local PrepassOwners tOwners;

// The triangles of band `band` of a chunk, none where the chunk's draw leaves the band alone.
inline std::pair<uint32_t, uint32_t> BandTriangles(const Chunk &chunk, uint32_t band)
{
    const int32_t bottom = int32_t(band + 1) * chunk.bandHeight;
    if (band >= chunk.bands || bottom <= chunk.context->clipTop)
        return {0, 0};
    return {chunk.bandStart[band], chunk.bandStart[band + 1]};
}

// Calls span(from, to) for the runs of pixels [x0, x1] of a row of ids that a triangle shades:
// those equal to id (Own) or below it.
template <bool Own, class Span>
[[gnu::always_inline]] inline void ShadedRuns(const uint32_t *row, int32_t x0, int32_t x1, uint32_t id, Span &&span)
{
    int32_t from = -1;  // the start of the run being followed
    int32_t x = x0;
#if defined(__SSE2__)
    // Four ids at a time; unsigned order through the flipped sign bit.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i key = Own ? _mm_set1_epi32(int(id)) : _mm_xor_si128(_mm_set1_epi32(int(id)), flip);
    auto hits = [&](int32_t at) {
        const __m128i ids = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + at));
        const __m128i hit = Own ? _mm_cmpeq_epi32(ids, key) : _mm_cmplt_epi32(_mm_xor_si128(ids, flip), key);
        return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(hit)));
    };
    // The group of ids starting at `at`, its hits in mask (all: every id of the group a hit).
    // Most groups are wholly in a run or wholly out of one; in the others each run's ends are
    // found by scanning the bits.
    auto group = [&](int32_t at, uint32_t mask, uint32_t all) {
        if (mask == all) {
            if (from < 0)
                from = at;
            return;
        }
        if (mask == 0) {
            if (from >= 0) {
                span(from, at - 1);
                from = -1;
            }
            return;
        }
        for (int k = 0;;) {
            // The next pixel that starts a run, or that ends the one being followed.
            const uint32_t rest = (from < 0 ? mask : ~mask & all) >> k;
            if (rest == 0)
                break;
            k += std::countr_zero(rest);
            if (from < 0) {
                from = at + k;
            } else {
                span(from, at + k - 1);
                from = -1;
            }
        }
    };
    // Sixteen at a time while they last, then four.
    for (; x + 15 <= x1; x += 16)
        group(x, hits(x) | hits(x + 4) << 4 | hits(x + 8) << 8 | hits(x + 12) << 12, 0xFFFF);
    for (; x + 3 <= x1; x += 4)
        group(x, hits(x), 0xF);
#endif
    for (; x <= x1; ++x) {
        if (Own ? row[x] == id : row[x] < id) {
            if (from < 0)
                from = x;
        } else if (from >= 0) {
            span(from, x - 1);
            from = -1;
        }
    }
    if (from >= 0)
        span(from, x1);
}

// Band `band` of chunks [0, count) of one run, in the two passes.
template <class ChunkAt>
void RasteriseBandWithPrepass(const ChunkAt &chunkAt, size_t count, uint32_t band)
{
    const Chunk &head = chunkAt(0);
    const int32_t top = int32_t(band) * head.bandHeight, bottom = top + head.bandHeight;
    const size_t pitch = head.context->colourPitch / 4;
    uint64_t triangles = 0;
    for (size_t i = 0; i < count; ++i) {
        const auto [start, end] = BandTriangles(chunkAt(i), band);
        triangles += end - start;
    }
    PrepassOwners &owners = tOwners;
    if (owners.ids.size() < size_t(head.bandHeight) * pitch)
        owners.ids.resize(size_t(head.bandHeight) * pitch, 0u);
    if (triangles >= uint64_t(UINT32_MAX - owners.next)) {
        std::fill(owners.ids.begin(), owners.ids.end(), 0u);
        owners.next = 1;
    }
    uint32_t *const ids = owners.ids.data();
    const uint32_t first = owners.next;
    SpanRow rows[kBandHeight];
    uint32_t id = first;
    for (size_t i = 0; i < count; ++i) {
        const Chunk &chunk = chunkAt(i);
        const DrawContext &c = *chunk.context;
        const auto [start, end] = BandTriangles(chunk, band);
        if (c.shadeOnly == nullptr) {
            id += end - start;
            continue;
        }
        const TriangleList &list = chunk.primitives.triangles;
        for (uint32_t k = start; k < end; ++k, ++id) {
            if (k + kBandPrefetchAhead < end)
                Prefetch(list[chunk.byBand[k + kBandPrefetchAhead]], list.RecordBytes());
            const TriangleSetup &t = list[chunk.byBand[k]];
            uint32_t n = 0;
            CoveredRows(t, top, bottom, [&](int32_t y, int32_t x0, int32_t x1) {
                rows[n++] = {y, x0, x1};
                if (n == kBandHeight) {
                    DepthPrepassRowsAvx2(c, t, rows, n, ids, pitch, top, id);
                    n = 0;
                }
            });
            if (n > 0)
                DepthPrepassRowsAvx2(c, t, rows, n, ids, pitch, top, id);
        }
    }
    // Each triangle shaded where it shows, in runs of a row.
    constexpr uint32_t kSpans = 64;
    SpanRow spans[kSpans];
    id = first;
    for (size_t i = 0; i < count; ++i) {
        const Chunk &chunk = chunkAt(i);
        const bool owner = chunk.context->shadeOnly != nullptr;
        const DrawContext &s = owner ? *chunk.context->shadeOnly : *chunk.context;
        const TriangleList &list = chunk.primitives.triangles;
        const auto [start, end] = BandTriangles(chunk, band);
        for (uint32_t k = start; k < end; ++k, ++id) {
            const TriangleSetup &t = list[chunk.byBand[k]];
            uint32_t n = 0;
            auto rowRuns = [&](int32_t y, int32_t x0, int32_t x1) {
                auto span = [&](int32_t from, int32_t to) {
                    spans[n++] = {y, from, to};
                    if (n == kSpans) {
                        s.rows(s, t, spans, n);
                        n = 0;
                    }
                };
                const uint32_t *row = ids + size_t(y - top) * pitch;
                if (owner)
                    ShadedRuns<true>(row, x0, x1, id, span);
                else
                    ShadedRuns<false>(row, x0, x1, id, span);
            };
            CoveredRows(t, top, bottom, rowRuns);
            if (n > 0)
                s.rows(s, t, spans, n);
        }
    }
    owners.next = id;
    gPrepassBands.fetch_add(1, std::memory_order_relaxed);
}

// The chunks of a run from `first` on, as far as `end`: the same colour target and depth, bands
// of the same height. Passengers after the run's last owner are left out (no owner hides what
// they draw). Answers the run's end, or `first` where there is no run worth the pre-pass in the
// band; then *plain says how many chunks from `first` on to draw without looking for a run again:
// where the chunks that could join it hold no owner, no run starts among them either.
template <class ChunkAt>
size_t RunEnd(const ChunkAt &chunkAt, size_t first, size_t end, uint32_t band, size_t *plain)
{
    const Chunk &head = chunkAt(first);
    const DrawContext *depthOf = nullptr;
    size_t last = first;  // after the last owner
    size_t j = first;
    uint32_t triangles = 0, ownerTriangles = 0, shownTriangles = 0;
    for (; j < end; ++j) {
        const Chunk &chunk = chunkAt(j);
        if (!PrepassChunk(chunk))
            break;
        const DrawContext &c = *chunk.context;
        if (c.colourBits != head.context->colourBits || c.colourPitch != head.context->colourPitch ||
            chunk.bandHeight != head.bandHeight)
            break;
        if (c.depthTest) {
            if (depthOf == nullptr)
                depthOf = &c;
            else if (c.depthBits != depthOf->depthBits || c.depthPitch != depthOf->depthPitch)
                break;
        }
        const auto [from, to] = BandTriangles(chunk, band);
        triangles += to - from;
        if (c.shadeOnly != nullptr) {
            ownerTriangles += to - from;
            last = j + 1;
            shownTriangles = triangles;
        }
    }
    if (ownerTriangles > 0 && shownTriangles > 1)
        return last;
    *plain = last == first ? std::max<size_t>(j - first, 1) : 1;
    return first;
}

// Rasterises band `band` of chunks [0, count) (chunkAt(i) the i-th) in drawing order, runs of
// them through the pre-pass.
template <class ChunkAt>
void RasteriseBandOf(const ChunkAt &chunkAt, size_t count, uint32_t band)
{
    bool fetched = false;  // whether the chunk's first records were fetched ahead
    for (size_t i = 0; i < count;) {
        size_t plain = 0;
        const size_t end = RunEnd(chunkAt, i, count, band, &plain);
        if (end > i) {
            RasteriseBandWithPrepass([&](size_t k) -> const Chunk & { return chunkAt(i + k); }, end - i, band);
            i = end;
            fetched = false;
            continue;
        }
        for (const size_t stop = i + plain; i < stop; ++i) {
            RasteriseBand(chunkAt(i), band, i + 1 < count ? &chunkAt(i + 1) : nullptr, !fetched);
            fetched = true;
        }
    }
}

// Rasterises band `band` of chunks [0, count) in drawing order.
void RasteriseBand(const std::vector<std::unique_ptr<Chunk>> &chunks, size_t count, uint32_t band)
{
    RasteriseBandOf([&](size_t i) -> const Chunk & { return *chunks[i]; }, count, band);
}

void RasteriseBand(const Chunk *const *chunks, size_t count, uint32_t band)
{
    RasteriseBandOf([&](size_t i) -> const Chunk & { return *chunks[i]; }, count, band);
}

// The object whose references count for `object`: a texture for its level surfaces.
const Object *OwnerOf(const Object *object)
{
    if (const auto *surface = dynamic_cast<const Surface *>(object))
        if (surface->GetContainer() != nullptr)
            return surface->GetContainer();
    return object;
}

}  // namespace

void SetDrawBatchingEnabled(bool enabled) { gBatching.store(enabled); }

void SetDepthPrepassEnabled(bool enabled) { gDepthPrepass.store(enabled); }

uint64_t DepthPrepassBands() { return gPrepassBands.load(); }



// Processed vertices, remembered by index in a small direct-mapped cache; one per range of
// primitives being set up at once. Entries of earlier ranges are told apart by their stamp.
// A draw without indices reuses only the vertices of the last few primitives (strips and fans),
// so it takes the first few slots alone: they stay in the processor's nearest cache, where
// cycling through all of them would push out what the set-up writes.
struct VertexCache {
    static constexpr uint32_t kSize = 1024;
    static constexpr uint32_t kUnindexedSize = 64;
    std::vector<ClipVertex> vertices = std::vector<ClipVertex>(kSize);
    uint32_t indices[kSize] = {};
    uint32_t stamps[kSize] = {};
    uint32_t stamp = 0;
    uint32_t mask = kSize - 1;
    void Reset(bool indexed)
    {
        mask = (indexed ? kSize : kUnindexedSize) - 1;
        if (++stamp == 0) {
            std::fill(std::begin(stamps), std::end(stamps), 0u);
            stamp = 1;
        }
    }
};

// Hands out numbered pieces of work (the bands of a batch, the primitive ranges of a round of
// set-up) to the threads of a run. Each thread owns a block of neighbouring pieces, the same
// block run after run, so what the pieces write (rows of the target, set-up records, vertex
// caches) stays in its processor's caches; a thread done with its block takes what is left of
// the others', so a thread that is late (or busy setting up draws) holds up no one. Every band is
// drawn by one thread, its chunks in drawing order, so the image does not depend on which thread
// drew it.
struct Renderer::WorkQueue {
    struct alignas(64) Block {
        std::atomic<uint32_t> next{0};
        uint32_t end = 0;
    };
    std::unique_ptr<Block[]> blocks;
    uint32_t capacity = 0;
    uint32_t owners = 0;

    // Splits pieces [0, count) among `threads` owners; no thread may be taking any meanwhile.
    void Reset(uint32_t count, uint32_t threads)
    {
        if (threads > capacity) {
            blocks = std::make_unique<Block[]>(threads);
            capacity = threads;
        }
        owners = threads;
        for (uint32_t q = 0; q < threads; ++q) {
            blocks[q].next.store(uint32_t(uint64_t(count) * q / threads), std::memory_order_relaxed);
            blocks[q].end = uint32_t(uint64_t(count) * (q + 1) / threads);
        }
    }

    // Calls fn(piece) for pieces until none is left: the calling thread's own block first.
    template <class Fn>
    void Drain(Fn &&fn)
    {
        if (owners == 0)
            return;
        const uint32_t self = WorkerPool::ThreadIndex() % owners;
        for (uint32_t k = 0; k < owners; ++k) {
            Block &block = blocks[(self + k) % owners];
            while (block.next.load(std::memory_order_relaxed) < block.end) {
                const uint32_t piece = block.next.fetch_add(1, std::memory_order_relaxed);
                if (piece >= block.end)
                    break;
                fn(piece);
            }
        }
    }
};

Renderer::Renderer(Device &device)
    : device_(device), bandQueue_(std::make_unique<WorkQueue>()), rangeQueue_(std::make_unique<WorkQueue>())
{
    inflightWork_ = [this](uint32_t) {
        bandQueue_->Drain([this](uint32_t band) { RasteriseBand(inflightChunks_, inflightUsed_, band); });
    };
}

Renderer::~Renderer() { Flush(); }

void Renderer::SetThreads(uint32_t threads)
{
    threads = std::clamp<uint32_t>(threads, 1, 64);
    if (threads == threads_)
        return;
    Flush();
    pool_.reset();
    threads_ = threads;
    if (threads_ > 1)
        pool_ = std::make_unique<WorkerPool>(threads_ - 1);
}

void Renderer::ForEachBand(uint32_t rows, const std::function<void(uint32_t, uint32_t)> &fn)
{
    assert(!Pending());
    // Bands of whole surfaces: enough rows that a band is worth handing over, few enough that
    // the threads' shares come out even.
    constexpr uint32_t kRows = 32;
    const uint32_t bands = (rows + kRows - 1) / kRows;
    if (pool_ == nullptr || bands < 2) {
        if (rows > 0)
            fn(0, rows);
        return;
    }
    bandQueue_->Reset(bands, threads_);
    auto work = [&](uint32_t) {
        bandQueue_->Drain([&](uint32_t band) { fn(band * kRows, std::min(rows, (band + 1) * kRows)); });
    };
    pool_->Run(threads_, work);
}

bool Renderer::Uses(const Object *object) const
{
    const Object *owner = OwnerOf(object);
    return std::find(held_.begin(), held_.end(), owner) != held_.end();
}

void Renderer::Hold(Object *object, bool written)
{
    if (object == nullptr)
        return;
    Object *owner = const_cast<Object *>(OwnerOf(object));
    if (std::find(held_.begin(), held_.end(), owner) == held_.end()) {
        owner->BindRef();
        held_.push_back(owner);
    }
    if (written && std::find(written_.begin(), written_.end(), owner) == written_.end())
        written_.push_back(owner);
}

Chunk &Renderer::NewChunk(const DrawContext *context)
{
    if (chunksUsed_ == chunks_.size())
        chunks_.push_back(std::make_unique<Chunk>());
    Chunk &chunk = *chunks_[chunksUsed_++];
    PrepareChunk(chunk, context);
    return chunk;
}

void Renderer::PrepareChunk(Chunk &chunk, const DrawContext *context) const
{
    chunk.context = context;
    chunk.clear = nullptr;
    chunk.primitives.Clear();
    // With workers, other threads rasterise most of the records, a while later when draws are
    // batched (when each draw is rasterised as soon as it is set up, they find the records
    // sooner in the setting-up thread's caches than in memory).
    chunk.primitives.triangles.Reset(uint32_t(context->activeAttrs.size()), !context->gouraud,
                                     pool_ != nullptr && gBatching.load(std::memory_order_relaxed));
    chunk.bands = 0;
}

void Renderer::Kick()
{
    if (pool_ == nullptr) {
        RasterisePending();
        return;
    }
    // Batches are rasterised in drawing order: the one before first.
    WaitInFlight();
    if (chunksUsed_ == 0)
        return;
    StartInFlight(HandOver());
}

void Renderer::StartInFlight(uint32_t bands)
{
    bandQueue_->Reset(bands, threads_);
    pool_->Start(threads_, inflightWork_);
}

uint32_t Renderer::HandOver()
{
    uint32_t bands = 0;
    for (size_t i = 0; i < chunksUsed_; ++i)
        bands = std::max(bands, chunks_[i]->bands);
    chunks_.swap(inflightChunks_);
    inflightUsed_ = chunksUsed_;
    chunksUsed_ = 0;
    pendingTriangles_ = 0;
    return bands;
}

void Renderer::WaitInFlight()
{
    if (inflightUsed_ == 0)
        return;
    pool_->Wait();
    ReleaseInFlight();
}

void Renderer::ReleaseInFlight()
{
    for (size_t i = 0; i < inflightUsed_; ++i)
        inflightChunks_[i]->primitives.Clear();
    inflightUsed_ = 0;
}

void Renderer::RasterisePending(const BandWork *after)
{
    WaitInFlight();
    if (chunksUsed_ == 0) {
        if (after != nullptr)
            ForEachBand(after->rows, after->fn);
        return;
    }
    // The bands of rows a following band's work covers, from the top one.
    const uint32_t afterBands = after != nullptr ? (after->rows + kBandHeight - 1) / kBandHeight : 0;
    auto bandDone = [after](uint32_t band) {
        if (after != nullptr && band * kBandHeight < after->rows)
            after->fn(band * kBandHeight, std::min(after->rows, (band + 1) * uint32_t(kBandHeight)));
    };
    if (pool_ == nullptr && BandByBand()) {
        // One thread, draws covering the target several times over: band after band, each band
        // taking the chunks in drawing order, so that its rows stay in the caches through all of
        // them.
        uint32_t bands = afterBands;
        for (size_t i = 0; i < chunksUsed_; ++i) {
            if (chunks_[i]->context != nullptr)
                BinChunk(*chunks_[i]);
            bands = std::max(bands, chunks_[i]->bands);
        }
        for (uint32_t band = 0; band < bands; ++band) {
            RasteriseBand(chunks_, chunksUsed_, band);
            bandDone(band);
        }
    } else if (pool_ == nullptr) {
        // One thread: each chunk whole, in drawing order.
        for (size_t i = 0; i < chunksUsed_; ++i) {
            const Chunk &chunk = *chunks_[i];
            if (chunk.clear != nullptr) {
                ClearRows(*chunk.clear, 0, INT32_MAX);
                continue;
            }
            const DrawContext &c = *chunk.context;
            const TriangleList &triangles = chunk.primitives.triangles;
            for (size_t t = 0; t < triangles.size(); ++t) {
                if (t + kPrefetchAhead < triangles.size())
                    Prefetch(triangles[t + kPrefetchAhead], triangles.RecordBytes());
                RasterTriangle(c, triangles[t], c.clipTop, c.clipBottom);
            }
            for (const Primitives::Line &l : chunk.primitives.lines)
                RasterLine(c, l.a, l.b, c.clipTop, c.clipBottom);
            for (const ScreenVertex &v : chunk.primitives.points)
                ShadeAt(c, PixelOf(v.x), PixelOf(v.y), v, v, 0.0f, c.clipTop, c.clipBottom);
        }
        for (uint32_t band = 0; band < afterBands; ++band)
            bandDone(band);
    } else {
        // Each band takes the chunks in drawing order; bands touch disjoint pixels. The chunks
        // stay where they are (handing them over would spread the batches' sizes over both sets
        // of chunks, whose buffers would then keep growing for longer).
        uint32_t bands = afterBands;
        for (size_t i = 0; i < chunksUsed_; ++i)
            bands = std::max(bands, chunks_[i]->bands);
        bandQueue_->Reset(bands, threads_);
        auto work = [&](uint32_t) {
            bandQueue_->Drain([&](uint32_t band) {
                RasteriseBand(chunks_, chunksUsed_, band);
                bandDone(band);
            });
        };
        pool_->Run(threads_, work);
    }
    for (size_t i = 0; i < chunksUsed_; ++i)
        chunks_[i]->primitives.Clear();
    chunksUsed_ = 0;
    pendingTriangles_ = 0;
}

void Renderer::Flush() { FlushThen(nullptr); }

void Renderer::FlushThen(uint32_t rows, const std::function<void(uint32_t, uint32_t)> &fn)
{
    const BandWork after{rows, fn};
    FlushThen(&after);
}

void Renderer::FlushThen(const BandWork *after)
{
    RasterisePending(after);
    contexts_.clear();
    shadeContexts_.clear();
    clears_.clear();
    written_.clear();
    // Releasing the last binding reference may delete an object the caller already released.
    std::vector<Object *> held;
    held.swap(held_);
    for (Object *object : held)
        object->BindRelease();
}

bool Renderer::KeepsClears() const { return gBatching.load(std::memory_order_relaxed); }

bool Renderer::BandByBand() const
{
    // Chunks of clears always count as covering their target: a clear is the first thing drawn
    // over a frame's rows.
    uint64_t area = 0, target = 0;
    for (size_t i = 0; i < chunksUsed_; ++i) {
        const Chunk &chunk = *chunks_[i];
        if (chunk.clear != nullptr)
            return true;
        const DrawContext &c = *chunk.context;
        area += chunk.primitives.triangles.Area();
        target = std::max(target, uint64_t(c.clipRight - c.clipLeft) * uint64_t(c.clipBottom - c.clipTop));
    }
    return area >= kBandByBandCover * target;
}

void Renderer::Clear(ClearRecord record)
{
    int32_t bottom = 0;
    for (const Rect &r : record.rects)
        bottom = std::max(bottom, r.bottom);
    if (bottom <= 0)
        return;
    for (Surface *colour : record.colour)
        if (colour != nullptr) {
            Hold(colour, true);
            colour->MarkWritten();
        }
    if (record.depth != nullptr) {
        Hold(record.depth, true);
        record.depth->MarkWritten();
    }
    clears_.push_back(std::make_unique<ClearRecord>(std::move(record)));
    if (chunksUsed_ == chunks_.size())
        chunks_.push_back(std::make_unique<Chunk>());
    Chunk &chunk = *chunks_[chunksUsed_++];
    chunk.context = nullptr;
    chunk.clear = clears_.back().get();
    chunk.primitives.Clear();
    chunk.bandHeight = kBandHeight;
    chunk.bands = uint32_t((bottom + kBandHeight - 1) / kBandHeight);
    chunk.bandStart.clear();
    chunk.byBand.clear();
    if (contexts_.size() + clears_.size() >= kMaxPendingDraws)
        Flush();
}

// Sets up the primitives of one draw: fetches and transforms (or shades) its vertices through a
// vertex cache, clips them and maps them to the screen. It reads only the draw's fixed records,
// so several threads may each take a range of primitives, each with a cache of its own.
class PrimitiveSetup {
public:
    PrimitiveSetup(const DrawContext &context, const DrawCall &call, const Viewport &viewport,
                   const ShaderVertexSetup *shaded, VertexSetup vertexSetup)
        : c_(context), call_(call), vp_(viewport), shaded_(shaded), vs_(std::move(vertexSetup)),
          k_(std::max(1.0f, 16384.0f / float(std::max<uint32_t>(1, std::max(viewport.width, viewport.height))))),
          flat_(!context.gouraud)
    {
    }

    uint32_t Count() const { return call_.primitiveCount; }
    bool Indexed() const { return call_.indices != nullptr; }

    // Sets up primitive i into `out`; false where the primitives run out.
    bool Primitive(uint32_t i, VertexCache &cache, Primitives &out) const
    {
        uint32_t indices[3], count = 0;
        if (!PrimitiveIndices(call_, i, indices, &count))
            return false;
        if (count == 1)
            Point(indices[0], cache, out);
        else if (count == 2)
            Line(indices, cache, out);
        else
            Triangle(indices, cache, out);
        return true;
    }

private:
    const ClipVertex &Vertex(VertexCache &vc, uint32_t index) const
    {
        const size_t slot = index & vc.mask;
        if (vc.stamps[slot] != vc.stamp || vc.indices[slot] != index) {
            if (shaded_ != nullptr)
                ProcessShaderVertex(*shaded_, call_, index, &vc.vertices[slot]);
            else
                ProcessVertex(vs_, call_, index, &vc.vertices[slot]);
            vc.indices[slot] = index;
            vc.stamps[slot] = vc.stamp;
        }
        return vc.vertices[slot];
    }

    void Point(uint32_t index, VertexCache &cache, Primitives &out) const
    {
        const ClipVertex v = Vertex(cache, index);
        if (!vs_.pretransformed && (v.pos[2] < 0.0f || v.pos[2] > v.pos[3] || v.pos[3] <= 0.0f))
            return;
        out.points.push_back(ToScreen(c_, v, vs_.pretransformed, vp_));
    }

    void Line(const uint32_t indices[2], VertexCache &cache, Primitives &out) const
    {
        ClipVertex in[2] = {Vertex(cache, indices[0]), Vertex(cache, indices[1])};
        if (!vs_.pretransformed) {
            // Lines are clipped against the near and far planes only.
            for (int plane = 0; plane < 2; ++plane) {
                auto d = [plane](const ClipVertex &v) { return plane == 0 ? v.pos[2] : v.pos[3] - v.pos[2]; };
                const float da = d(in[0]), db = d(in[1]);
                if (da < 0.0f && db < 0.0f)
                    return;
                if (da < 0.0f || db < 0.0f) {
                    const float t = da / (da - db);
                    ClipVertex &m = da < 0.0f ? in[0] : in[1];
                    const ClipVertex &o0 = in[0], &o1 = in[1];
                    ClipVertex r;
                    for (int q = 0; q < 4; ++q)
                        r.pos[q] = o0.pos[q] + (o1.pos[q] - o0.pos[q]) * t;
                    for (uint32_t at : c_.activeAttrs)
                        r.attr[at] = o0.attr[at] + (o1.attr[at] - o0.attr[at]) * t;
                    m = r;
                }
            }
        }
        out.lines.push_back({ToScreen(c_, in[0], vs_.pretransformed, vp_), ToScreen(c_, in[1], vs_.pretransformed, vp_)});
    }

    // The outcode of a vertex against the view volume (widened by k across), and 64 where its w
    // is too small to divide by.
    uint32_t Outcode(const float *p) const
    {
        uint32_t code = 0;
        if (p[2] < 0.0f)
            code |= 1;
        if (p[2] > p[3])
            code |= 2;
        if (p[0] < -k_ * p[3])
            code |= 4;
        if (p[0] > k_ * p[3])
            code |= 8;
        if (p[1] < -k_ * p[3])
            code |= 16;
        if (p[1] > k_ * p[3])
            code |= 32;
        if (!(p[3] > 1e-20f))
            code |= 64;
        return code;
    }

    // Clips the polygon of n vertices in `a` (with `b` as room to work in) against every plane of
    // the view volume; the clipped polygon, or null where less than a triangle is left.
    const ClipVertex *Clip(ClipVertex *a, ClipVertex *b, uint32_t *n) const
    {
        ClipVertex *src = a, *dst = b;
        const float k = k_;
        auto clip = [&](auto distance) {
            if (*n >= 3) {
                *n = ClipPolygon(src, *n, dst, c_.activeAttrs, distance);
                std::swap(src, dst);
            }
        };
        clip([](const ClipVertex &v) { return v.pos[2]; });
        clip([](const ClipVertex &v) { return v.pos[3] - v.pos[2]; });
        clip([k](const ClipVertex &v) { return v.pos[0] + k * v.pos[3]; });
        clip([k](const ClipVertex &v) { return k * v.pos[3] - v.pos[0]; });
        clip([k](const ClipVertex &v) { return v.pos[1] + k * v.pos[3]; });
        clip([k](const ClipVertex &v) { return k * v.pos[3] - v.pos[1]; });
        clip([](const ClipVertex &v) { return v.pos[3] - 1e-20f; });
        return *n >= 3 ? src : nullptr;
    }

    void Triangle(const uint32_t indices[3], VertexCache &cache, Primitives &out) const
    {
        uint32_t n = 3;
        float flatColour[8];
        ScreenVertex screen[16];
        if (vs_.pretransformed) {
            // Straight from the cache, each vertex mapped before the next is fetched (which may
            // take the same cache slot).
            for (uint32_t v = 0; v < 3; ++v) {
                const ClipVertex &processed = Vertex(cache, indices[v]);
                if (v == 0 && flat_)
                    std::memcpy(flatColour, processed.attr + ATTR_DIFFUSE, 8 * sizeof(float));
                ToScreen(c_, processed, true, vp_, &screen[v]);
            }
        } else {
            ClipVertex polygonA[16], polygonB[16];
            polygonA[0] = Vertex(cache, indices[0]);
            polygonA[1] = Vertex(cache, indices[1]);
            polygonA[2] = Vertex(cache, indices[2]);
            std::memcpy(flatColour, polygonA[0].attr + ATTR_DIFFUSE, 8 * sizeof(float));
            // Outcodes first: most triangles need no clipping.
            uint32_t orCode = 0, andCode = 0x7F;
            for (uint32_t v = 0; v < 3; ++v) {
                const uint32_t code = Outcode(polygonA[v].pos);
                orCode |= code;
                andCode &= code;
            }
            if (andCode != 0)
                return;
            const ClipVertex *poly = orCode != 0 ? Clip(polygonA, polygonB, &n) : polygonA;
            if (poly == nullptr)
                return;
            for (uint32_t v = 0; v < n; ++v)
                ToScreen(c_, poly[v], false, vp_, &screen[v]);
        }
        if (c_.fillMode == FILL_WIREFRAME || c_.fillMode == FILL_POINT) {
            for (uint32_t v = 0; v < n; ++v) {
                if (c_.fillMode == FILL_POINT)
                    out.points.push_back(screen[v]);
                else
                    out.lines.push_back({screen[v], screen[(v + 1) % n]});
            }
            return;
        }
        for (uint32_t v = 1; v + 1 < n; ++v)
            if (SetupTriangle(c_, &screen[0], &screen[v], &screen[v + 1], flat_ ? flatColour : nullptr,
                              out.triangles.Next()))
                out.triangles.Commit();
    }

    const DrawContext &c_;
    const DrawCall &call_;
    const Viewport &vp_;
    const ShaderVertexSetup *shaded_;  // null for the fixed-function transform
    const VertexSetup vs_;
    const float k_;  // how far past the viewport the guard band reaches, in viewport sizes
    const bool flat_;
};

void Renderer::FinishWritesToSampledTextures(const DeviceState &st)
{
    // A texture pending draws render into is finished before it is sampled (or its automatic
    // mip-maps are rebuilt from it).
    for (BaseTexture *texture : st.textures)
        if (texture != nullptr && std::find(written_.begin(), written_.end(), texture) != written_.end()) {
            Flush();
            return;
        }
}

void Renderer::Draw(const DrawCall &call)
{
    const DeviceState &st = device_.State();
    FinishWritesToSampledTextures(st);
    auto context = std::make_unique<DrawContext>();
    if (!BuildDrawContext(device_, st, device_.DeviceCaps(), context.get()))
        return;
    // A vertex shader replaces transform, lighting and texture-coordinate processing.
    ShaderVertexSetup shaderSetup;
    VertexSetup vs;
    const bool shaded = st.vertexShader != nullptr;
    if (shaded) {
        shaderSetup = MakeShaderVertexSetup(st, st.vertexShader->Program(), st.pixelShader != nullptr);
    } else {
        vs = MakeVertexSetup(st, context->stageCount);
        if (vs.elements.empty())
            return;
    }
    if (PrepassOwner(*context)) {
        auto shade = std::make_unique<DrawContext>(*context);
        shade->depthTest = false;
        shade->depthWrite = false;
        shade->earlyDepth = false;
        shade->simple = QualifiesForSpans(*shade);
        if (shade->simple) {
            shade->span = ChooseSpanShader(*shade);
            shade->rows = ChooseRowsShader(*shade);
            context->shadeOnly = shade.get();
            shadeContexts_.push_back(std::move(shade));
        }
    } else {
        context->prepassPassenger = PrepassPassenger(*context);
    }
    const DrawContext &c = *context;
    contexts_.push_back(std::move(context));
    Hold(c.colour, true);
    Hold(c.depth, true);
    for (BaseTexture *texture : st.textures)
        Hold(texture, false);
    if (c.pixelShader != nullptr)
        Hold(st.pixelShader, false);

    const PrimitiveSetup setup(c, call, st.viewport, shaded ? &shaderSetup : nullptr, std::move(vs));
    const uint32_t slots = pool_ != nullptr ? threads_ * 2 : 1;
    while (caches_.size() < slots)
        caches_.push_back(std::make_unique<VertexCache>());
    if (pool_ == nullptr || setup.Count() < 2 * kMinChunkPrimitives)
        SetUpHere(setup, c);
    else if (setup.Count() <= kPipelineRange * kPipelineBatchRanges)
        SetUpInRanges(setup, c, slots);
    else
        SetUpAlongsideRasterising(setup, c);
    // Versions move on now: anything that reads these surfaces flushes first.
    if (c.colour != nullptr)
        c.colour->MarkWritten();
    if (c.depth != nullptr)
        c.depth->MarkWritten();
    if (!gBatching.load() || contexts_.size() >= kMaxPendingDraws)
        Flush();
    else if (pendingTriangles_ >= kMaxPendingTriangles)
        Kick();
}

void Renderer::SetUpHere(const PrimitiveSetup &setup, const DrawContext &c)
{
    VertexCache &cache = *caches_[0];
    cache.Reset(setup.Indexed());
    Chunk *chunk = &NewChunk(&c);
    for (uint32_t i = 0; i < setup.Count(); ++i) {
        if (!setup.Primitive(i, cache, chunk->primitives))
            break;
        if (chunk->primitives.triangles.size() >= kChunkTriangles) {
            if (pool_ != nullptr)
                BinChunk(*chunk);
            pendingTriangles_ += chunk->primitives.triangles.size();
            if (pendingTriangles_ >= kMaxPendingTriangles)
                Kick();
            chunk = &NewChunk(&c);
        }
    }
    if (pool_ != nullptr)
        BinChunk(*chunk);
    pendingTriangles_ += chunk->primitives.triangles.size();
}

void Renderer::SetUpInRanges(const PrimitiveSetup &setup, const DrawContext &c, uint32_t slots)
{
    // The workers set up primitive ranges at once, each range with its own vertex cache; a
    // vertex is the same whichever cache processed it, so the image does not depend on the
    // split. Ranges join the batch in drawing order. The workers are needed for the set-up: a
    // batch they are drawing comes first.
    WaitInFlight();
    const uint32_t primitives = setup.Count();
    const uint32_t per = std::clamp<uint32_t>((primitives + slots - 1) / slots, kMinChunkPrimitives, kChunkPrimitives);
    const size_t base = chunksUsed_;
    std::vector<uint8_t> ended(slots);
    for (uint32_t s = 0; s < slots; ++s)
        NewChunk(&c);
    auto range = [&](uint32_t s) {
        Chunk &chunk = *chunks_[base + s];
        VertexCache &cache = *caches_[s];
        cache.Reset(setup.Indexed());
        ended[s] = 0;
        const uint32_t begin = uint32_t(std::min<uint64_t>(primitives, uint64_t(s) * per));
        const uint32_t end = std::min(primitives, begin + per);
        for (uint32_t i = begin; i < end; ++i)
            if (!setup.Primitive(i, cache, chunk.primitives)) {
                ended[s] = 1;
                break;
            }
        BinChunk(chunk);
    };
    // One job for each thread, each taking its own ranges before others'.
    rangeQueue_->Reset(slots, threads_);
    auto setUp = [&](uint32_t) { rangeQueue_->Drain(range); };
    pool_->Run(threads_, setUp);
    // Where the primitives ran out, the ranges after that one are dropped.
    uint32_t used = slots;
    for (uint32_t s = 0; s < slots; ++s)
        if (ended[s]) {
            used = s + 1;
            break;
        }
    for (uint32_t s = used; s < slots; ++s)
        chunks_[base + s]->primitives.Clear();
    chunksUsed_ = base + used;
    for (uint32_t s = 0; s < used; ++s)
        pendingTriangles_ += chunks_[base + s]->primitives.triangles.size();
}

void Renderer::SetUpAlongsideRasterising(const PrimitiveSetup &setup, const DrawContext &c)
{
    // The pending draws are drawn first; then this one's set-up and rasterisation go on together
    // on every thread (see BandPipeline). Where the primitives run out (the index data ends),
    // every later primitive is out too, so later ranges come out empty.
    RasterisePending();
    const uint32_t primitives = setup.Count();
    const uint32_t ranges = uint32_t((uint64_t(primitives) + kPipelineRange - 1) / kPipelineRange);
    auto bandsOf = [&](int32_t height) { return uint32_t((std::max(c.clipBottom, 0) + height - 1) / height); };
    int32_t bandHeight = kMaxPipelineBandHeight;
    while (bandHeight > kMinPipelineBandHeight && bandsOf(bandHeight) < 2 * threads_)
        bandHeight /= 2;
    const uint32_t bands = bandsOf(bandHeight);
    BandPipeline pipeline(ranges, kPipelineBatchRanges, bands, threads_, kPipelineAhead);
    const uint32_t ringSize = kPipelineBatchRanges * kPipelineAhead;
    while (ring_.size() < ringSize)
        ring_.push_back(std::make_unique<Chunk>());
    // Every range's chunk in drawing order; a range reuses the chunk of the range `ringSize`
    // before it.
    std::vector<const Chunk *> order(ranges);
    for (uint32_t r = 0; r < ranges; ++r)
        order[r] = ring_[r % ringSize].get();
    auto batchStart = [&](uint32_t batch) { return std::min<size_t>(size_t(batch) * kPipelineBatchRanges, ranges); };
    auto setUp = [&](uint32_t r) {
        Chunk &chunk = *ring_[r % ringSize];
        PrepareChunk(chunk, &c);
        VertexCache &cache = *caches_[WorkerPool::ThreadIndex() % caches_.size()];
        cache.Reset(setup.Indexed());
        const uint32_t begin = r * kPipelineRange;
        const uint32_t end = uint32_t(std::min<uint64_t>(primitives, uint64_t(begin) + kPipelineRange));
        for (uint32_t i = begin; i < end; ++i)
            if (!setup.Primitive(i, cache, chunk.primitives))
                break;
        BinChunk(chunk, bandHeight);
    };
    auto drawBand = [&](uint32_t band, uint32_t from, uint32_t to) {
        const size_t first = batchStart(from);
        RasteriseBand(order.data() + first, batchStart(to) - first, band);
    };
    auto work = [&](uint32_t) { pipeline.Work(setUp, drawBand); };
    pool_->Run(threads_, work);
    for (uint32_t r = 0; r < ringSize; ++r)
        ring_[r]->primitives.Clear();
}

}  // namespace gfx
