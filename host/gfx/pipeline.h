// Internal records of the drawing pipeline, shared by vertex processing, rasterisation and the
// pixel stage. One DrawContext is built per draw call and only read while rasterising, so
// tiles can be worked on by several threads at once.
#pragma once

#include "host/gfx/device_state.h"
#include "host/gfx/gfx_types.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace gfx {

class Device;
class Surface;
struct ShaderProgram;

// Interpolated attributes of a vertex, in this order.
enum : uint32_t {
    ATTR_DIFFUSE = 0,   // r, g, b, a in 0..1
    ATTR_SPECULAR = 4,  // r, g, b, a
    ATTR_TEX0 = 8,      // four floats per texture set, 8 sets
    ATTR_FOG = 40,      // vertex fog factor: 1 unfogged, 0 all fog
    ATTR_COUNT = 41,
};

// A vertex after vertex processing: clip-space position, or screen position and 1/w for
// pre-transformed vertices.
struct ClipVertex {
    float pos[4];
    float attr[ATTR_COUNT];
};

// A vertex after the perspective divide and the viewport: screen x, y, depth z and 1/w, with
// attributes multiplied by 1/w for perspective-correct interpolation.
struct ScreenVertex {
    float x, y, z, rhw;
    float attr[ATTR_COUNT];
};

// Plane of one interpolated value over the screen: v(x, y) = v0 + dx * (x - x0) + dy * (y - y0).
struct Plane {
    float v0, dx, dy;
    float At(float fx, float fy) const { return v0 + dx * fx + dy * fy; }
};

struct DrawContext;
struct SpanRow;

// A set-up triangle. The planes of the draw's attributes (each times 1/w) follow the record in
// memory, one per entry of the draw's activeAttrs and in that order, and after them, for a
// flat-shaded draw, the first vertex's colours; so a record holds only what the draw needs:
// records are written by one thread and read by another, and their size is what that costs.
// TriangleList stores them.
struct TriangleSetup {
    // Fixed-point (8 fractional bits) vertex positions and the edge functions' data. Set-up
    // takes only vertices within a million pixels of the origin, so positions fit 32 bits; the
    // edge functions are worked out in 64.
    int32_t x[3], y[3];
    int32_t minX, minY, maxX, maxY;  // pixel bounds, inclusive
    Plane z, q;                      // depth and 1/w
    int8_t bias[3];                  // 0 for top-left edges, -1 otherwise
    bool frontFacing;

    // Vertex 0 in pixels: planes are relative to it.
    float OriginX() const { return float(x[0]) * (1.0f / 256.0f); }
    float OriginY() const { return float(y[0]) * (1.0f / 256.0f); }
    // The attribute planes, in the order of the draw's activeAttrs; the four diffuse ones first.
    const Plane *Planes() const { return reinterpret_cast<const Plane *>(this + 1); }
    Plane *Planes() { return reinterpret_cast<Plane *>(this + 1); }
    // The plane of attribute `k` (an ATTR_ index) for draw `c`. An attribute the draw does not
    // interpolate gives the diffuse red plane: a set value, never used for the image.
    const Plane &Attr(const DrawContext &c, uint32_t k) const;
    // Diffuse and specular of the first vertex (8 floats) for a flat-shaded draw `c`; zeros,
    // never used for the image, for a Gouraud-shaded one.
    const float *FlatColour(const DrawContext &c) const;
};
static_assert(sizeof(TriangleSetup) % alignof(Plane) == 0, "planes follow the record");

// Storage that starts on a cache line: records of whole 64-byte units then fill whole lines,
// so writing one past the caches, or fetching it, moves no line that another record shares.
template <class T>
struct LineAllocator {
    using value_type = T;
    LineAllocator() = default;
    template <class U>
    LineAllocator(const LineAllocator<U> &)
    {
    }
    T *allocate(size_t n) { return static_cast<T *>(::operator new(n * sizeof(T), std::align_val_t(64))); }
    void deallocate(T *p, size_t) { ::operator delete(p, std::align_val_t(64)); }
    friend bool operator==(const LineAllocator &, const LineAllocator &) { return true; }
};

// Set-up triangles of one draw, each record followed by its planes, in one growing buffer.
// Records another thread will rasterise may be streamed: each is made in a staging record and
// written out past this thread's caches, so neither writing it (its memory last held by the
// threads that read the records before) nor reading it (from another processor's cache) waits
// on the other processor; the rows each covers are kept aside for the sorting into bands.
class TriangleList {
public:
    // Empties the list for a draw interpolating `planes` attributes, flat-shaded or not.
    void Reset(uint32_t planes, bool flat, bool streamed = false)
    {
        count_ = 0;
        stride_ = (sizeof(TriangleSetup) + planes * sizeof(Plane) + (flat ? kFlatBytes : 0) + sizeof(uint64_t) - 1) /
                  sizeof(uint64_t);
        streamed_ = streamed;
        if (streamed_)
            stride_ = (stride_ + 1) & ~size_t(1);  // whole 16-byte units
        rows_.clear();
        area_ = 0;
    }
    bool Streamed() const { return streamed_; }
    // Pixels the records' bounding boxes cover, together.
    uint64_t Area() const { return area_; }
    // Rows [first, last] triangle i covers.
    int32_t FirstRow(size_t i) const { return streamed_ ? rows_[2 * i] : (*this)[i].minY; }
    int32_t LastRow(size_t i) const { return streamed_ ? rows_[2 * i + 1] : (*this)[i].maxY; }
    void clear()
    {
        count_ = 0;
        area_ = 0;
    }
    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    size_t RecordBytes() const { return stride_ * sizeof(uint64_t); }
    const TriangleSetup &operator[](size_t i) const
    {
        return *reinterpret_cast<const TriangleSetup *>(words_.data() + i * stride_);
    }
    // Room for the next record; it joins the list when Commit is called.
    TriangleSetup *Next()
    {
        const size_t needed = (count_ + 1) * stride_;
        if (needed > words_.size())
            words_.resize(std::max(needed, 2 * words_.size()));
        if (streamed_)
            return staged_ = new (staging_) TriangleSetup;
        return new (words_.data() + count_ * stride_) TriangleSetup;
    }
    void Commit()
    {
        const TriangleSetup &t = streamed_ ? *staged_ : (*this)[count_];
        area_ += uint64_t(t.maxX - t.minX + 1) * uint64_t(t.maxY - t.minY + 1);
        if (streamed_) {
            rows_.push_back(staged_->minY);
            rows_.push_back(staged_->maxY);
            Stream(words_.data() + count_ * stride_);
        }
        ++count_;
    }
    // Makes the streamed records visible to other threads; the writing thread calls it before
    // it hands them over.
    static void Publish();

private:
    void Stream(uint64_t *to) const;
    static constexpr size_t kMaxStride = (sizeof(TriangleSetup) + ATTR_COUNT * sizeof(Plane) + 32 + 15) / 16 * 2;
    alignas(16) uint64_t staging_[kMaxStride];
    TriangleSetup *staged_ = nullptr;  // the record in staging_
    std::vector<int32_t> rows_;
    bool streamed_ = false;
    static constexpr size_t kFlatBytes = 8 * sizeof(float);
    std::vector<uint64_t, LineAllocator<uint64_t>> words_;
    size_t stride_ = (sizeof(TriangleSetup) + ATTR_COUNT * sizeof(Plane) + kFlatBytes + 7) / 8;
    size_t count_ = 0;
    uint64_t area_ = 0;
};

struct SamplerSetup {
    bool bound = false;
    bool cube = false;
    uint32_t levelCount = 0;
    const uint32_t *levels[6][16] = {};  // decoded 0xAARRGGBB texels per face and level
    uint32_t width[16] = {}, height[16] = {};
    uint32_t addressU = TADDRESS_WRAP, addressV = TADDRESS_WRAP, addressW = TADDRESS_WRAP;
    uint32_t border = 0;
    uint32_t magFilter = TEXF_POINT, minFilter = TEXF_POINT, mipFilter = TEXF_NONE;
    float lodBias = 0.0f;
    uint32_t maxMipLevel = 0;
};

struct StageSetup {
    uint32_t colourOp, colourArg0, colourArg1, colourArg2;
    uint32_t alphaOp, alphaArg0, alphaArg1, alphaArg2;
    uint32_t resultArg;
    uint32_t texCoordSet;    // attribute set read by this stage's sampler
    uint32_t texCoordCount;  // 2 for plain textures, 3 for cube maps
    bool usesTexture;
    float constant[4];
};

// Everything a pixel needs, fixed for one draw call.
struct DrawContext {
    // Target.
    Surface *colour = nullptr;
    uint32_t colourFormat = FMT_UNKNOWN;
    uint8_t *colourBits = nullptr;
    uint32_t colourPitch = 0;
    uint32_t colourBytes = 0;
    Surface *depth = nullptr;
    uint32_t depthFormat = FMT_UNKNOWN;
    uint8_t *depthBits = nullptr;
    uint32_t depthPitch = 0;
    uint32_t depthBytes = 0;
    uint32_t depthMax = 0;
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;  // viewport, scissor, target

    // Vertex side.
    std::vector<uint32_t> activeAttrs;  // indices into the attribute arrays, the diffuse four first
    uint8_t attrSlot[ATTR_COUNT] = {};  // each attribute's place in activeAttrs; 0 when not active
    bool gouraud = true;
    uint32_t cullMode = CULL_CCW;
    uint32_t fillMode = FILL_SOLID;

    // Pixel side.
    uint32_t stageCount = 0;
    StageSetup stages[kMaxTextureStages];
    SamplerSetup samplers[kMaxTextureStages];
    bool usesTemp = false;
    float textureFactor[4] = {1, 1, 1, 1};
    bool specularAdd = false;
    uint32_t fog = 0;  // 0 none, 1 the interpolated vertex factor, 2 per-pixel (table) fog
    uint32_t fogTableMode = FOG_NONE;
    bool fogUsesW = false;  // table fog on eye depth (w) rather than device depth (z)
    float fogColour[3] = {0, 0, 0};
    float fogStart = 0.0f, fogEnd = 1.0f, fogDensity = 1.0f;
    bool alphaTest = false;
    uint32_t alphaFunc = CMP_ALWAYS;
    uint32_t alphaRef = 0;
    bool depthTest = false;
    bool depthWrite = false;
    uint32_t depthFunc = CMP_LESSEQUAL;
    bool stencil = false;
    uint32_t stencilFunc = CMP_ALWAYS, stencilRef = 0, stencilMask = 0xFFFFFFFF, stencilWriteMask = 0xFFFFFFFF;
    uint32_t stencilFail = STENCILOP_KEEP, stencilZFail = STENCILOP_KEEP, stencilPass = STENCILOP_KEEP;
    uint32_t ccwStencilFunc = CMP_ALWAYS;
    uint32_t ccwStencilFail = STENCILOP_KEEP, ccwStencilZFail = STENCILOP_KEEP, ccwStencilPass = STENCILOP_KEEP;
    bool twoSidedStencil = false;
    bool blend = false;
    uint32_t srcBlend = BLEND_ONE, destBlend = BLEND_ZERO, blendOp = BLENDOP_ADD;
    bool separateAlpha = false;
    uint32_t srcBlendAlpha = BLEND_ONE, destBlendAlpha = BLEND_ZERO, blendOpAlpha = BLENDOP_ADD;
    float blendFactor[4] = {1, 1, 1, 1};
    uint32_t writeMask = 0xF;  // bit 0 red, 1 green, 2 blue, 3 alpha
    bool earlyDepth = false;   // depth test may run before shading
    bool anyOutput = true;     // something is written at all
    bool simple = false;       // spans may take the fast path (ShadeSpan)
    // The span shader for this draw's state, when `simple`; chosen once per draw.
    void (*span)(const DrawContext &, const TriangleSetup &, int32_t y, int32_t x0, int32_t x1) = nullptr;
    // The same shader for many rows of a triangle at once.
    void (*rows)(const DrawContext &, const TriangleSetup &, const SpanRow *rows, uint32_t count) = nullptr;

    // The same draw without its depth test, for the shading pass of a depth pre-pass (see the
    // renderer), where the draw's pixels pass by the depth test alone and overwrite what was
    // there; null otherwise.
    const DrawContext *shadeOnly = nullptr;
    // A draw that writes neither depth nor stencil, shaded in a pre-pass's run only where no later
    // draw of the run overwrites the pixel.
    bool prepassPassenger = false;

    // A pixel shader, when one is bound, in place of the stages.
    const ShaderProgram *pixelShader = nullptr;
    float pixelConstants[8][4] = {};
    float bumpEnv[4][6] = {};
};

inline const Plane &TriangleSetup::Attr(const DrawContext &c, uint32_t k) const { return Planes()[c.attrSlot[k]]; }
inline const float *TriangleSetup::FlatColour(const DrawContext &c) const
{
    static constexpr float kNone[8] = {};
    return c.gouraud ? kNone : reinterpret_cast<const float *>(Planes() + c.activeAttrs.size());
}

// A pixel being shaded: its attributes after perspective correction, and the screen-space
// derivatives of texture coordinates for mip-map selection.
struct Fragment {
    int32_t x, y;
    float z;
    float w;  // eye depth, for table fog
    bool frontFacing;
    const float *attr;  // ATTR_COUNT values
    const float *dudx;  // per texture set: du/dx, dv/dx, du/dy, dv/dy (4 floats each)
};

// Whether a draw's configuration is one the span fast path handles exactly like the general
// path: a 32-bit target written whole, no stencil, one plain stage (any stages the eight-pixel
// shaders take). Never on the general vector path, which tests force to compare with.
// Builds a draw's context from the device's state; false when the draw can draw nothing.
bool BuildDrawContext(Device &device, const DeviceState &state, const Caps &caps, DrawContext *context);
bool QualifiesForSpans(const DrawContext &context);
// Shades pixels [x0, x1] of row y of a triangle on the fast path.
void ShadeSpan(const DrawContext &context, const TriangleSetup &triangle, int32_t y, int32_t x0, int32_t x1);

// A span shader: shades pixels [x0, x1] of row y of a triangle.
using SpanShader = void (*)(const DrawContext &, const TriangleSetup &, int32_t y, int32_t x0, int32_t x1);
// The span shader specialised for a draw's state (one that qualifies for spans); ShadeSpan when
// the specialised shaders are turned off.
SpanShader ChooseSpanShader(const DrawContext &context);
// A row of a triangle to shade: pixels [x0, x1] of row y.
struct SpanRow {
    int32_t y, x0, x1;
};
// Shades rows of one triangle, the same as the span shader row by row, with what depends only
// on the draw and the triangle worked out once.
using RowsShader = void (*)(const DrawContext &, const TriangleSetup &, const SpanRow *rows, uint32_t count);
// The rows form of ChooseSpanShader's choice: the shader's own, or one calling the span shader
// row after row.
RowsShader ChooseRowsShader(const DrawContext &context);
// Tests turn the specialised span shaders off to compare them with ShadeSpan.
void SetSpecialisedSpansEnabled(bool enabled);

// Shades and writes one fragment; lives in pixel.cpp.
void ShadeFragment(const DrawContext &context, const Fragment &fragment);
// Depth test alone, for the early test.
bool DepthPasses(const DrawContext &context, int32_t x, int32_t y, float z);

// Samples a texture; (s, t, r) are texture coordinates, lod the level of detail before bias.
void SampleTexture(const SamplerSetup &sampler, float s, float t, float r, float lod, float out[4]);
// The same, the texel as 0xAARRGGBB.
uint32_t SampleTexel(const SamplerSetup &sampler, float s, float t, float r, float lod);

}  // namespace gfx
