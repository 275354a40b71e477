// The drawing half of the device: vertex fetch, transform, clipping, rasterisation in bands of
// rows and the per-pixel pipeline.
#pragma once

#include "host/gfx/device_state.h"
#include "host/gfx/gfx_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace gfx {

class Device;
class Object;
class Surface;
class WorkerPool;
struct Chunk;
struct ClipVertex;
struct DrawContext;
class PrimitiveSetup;
struct VertexCache;

struct VertexSource {
    const uint8_t *data = nullptr;
    size_t size = 0;  // bytes readable from data
    uint32_t stride = 0;
};

struct DrawCall {
    uint32_t type = PT_TRIANGLELIST;
    uint32_t primitiveCount = 0;
    VertexSource streams[kMaxStreams];
    const uint8_t *indices = nullptr;  // first index used; null for a non-indexed draw
    size_t indexBytes = 0;             // bytes readable from indices
    uint32_t indexSize = 2;
    int32_t baseVertex = 0;    // added to every index
    uint32_t firstVertex = 0;  // first vertex of a non-indexed draw
};

// A clear of rectangles of the colour targets (four bytes a pixel) and of a depth-stencil surface
// of whole 32-bit words, which a renderer that batches draws keeps among them (see
// Renderer::Clear).
struct ClearRecord {
    Surface *colour[kMaxRenderTargets] = {};
    uint32_t colourValue[kMaxRenderTargets] = {};  // each target's raw pixel
    Surface *depth = nullptr;
    uint32_t keep = 0, fresh = 0;  // each depth-stencil word becomes (old & keep) | fresh
    std::vector<Rect> rects;       // on every surface, within its bounds
};

// Draws are set up when they are made (vertices are read then, so vertex and index buffers
// are free to change afterwards) and their triangles kept, binned by bands of rows, until the
// batch is flushed; then every band is rasterised, draw after draw, on the workers. A draw
// larger than a batch is set up and rasterised at once, on every thread together. Until
// then the batch holds a binding reference on what its draws write and sample (targets,
// textures, pixel shaders), and the device flushes before anything reads or changes those.
class Renderer {
public:
    explicit Renderer(Device &device);
    ~Renderer();

    void Draw(const DrawCall &call);
    // Whether clears are kept among the pending draws: with raster threads each band of rows is
    // cleared by the thread that draws it, just before the draws that follow, which then find
    // those rows in that processor's caches. Otherwise the caller flushes and clears at once.
    bool KeepsClears() const;
    void Clear(ClearRecord record);
    // Rasterises every pending draw.
    void Flush();
    // The same, then calls fn(top, bottom) for bands of rows that cover [0, rows), like
    // ForEachBand: each band as soon as the pending draws of its rows are drawn, on the thread
    // that drew them, whose caches still hold those rows (reading back a frame just drawn).
    void FlushThen(uint32_t rows, const std::function<void(uint32_t, uint32_t)> &fn);
    bool Pending() const { return chunksUsed_ != 0 || inflightUsed_ != 0; }
    // Whether pending draws write or sample `object` (a surface or a texture; a texture's level
    // counts as its texture).
    bool Uses(const Object *object) const;
    void SetThreads(uint32_t threads);
    uint32_t Threads() const { return threads_; }
    // Calls fn(top, bottom) for bands of rows that cover [0, rows), shared among the raster
    // threads, for work on whole surfaces (clears, read-backs) whose rows are independent of
    // each other. No draw may be pending: flush first.
    void ForEachBand(uint32_t rows, const std::function<void(uint32_t, uint32_t)> &fn);

private:
    // A draw's primitives set up on this thread; in ranges on every thread at once; or, for a
    // draw larger than a batch, on every thread together with its rasterisation.
    void SetUpHere(const PrimitiveSetup &setup, const DrawContext &c);
    void SetUpInRanges(const PrimitiveSetup &setup, const DrawContext &c, uint32_t slots);
    void SetUpAlongsideRasterising(const PrimitiveSetup &setup, const DrawContext &c);
    // Finishes the pending draws when a texture about to be sampled is one they render into.
    void FinishWritesToSampledTextures(const DeviceState &st);
    Chunk &NewChunk(const DrawContext *context);
    // Empties a chunk for primitives of a draw with `context`.
    void PrepareChunk(Chunk &chunk, const DrawContext *context) const;
    void Hold(Object *object, bool written);
    // Both keep the pending draws' contexts and references. Kick hands the set-up chunks to
    // the workers and returns while they rasterise them (one thread: rasterises them);
    // RasterisePending finishes every chunk before it returns.
    void Kick();
    void WaitInFlight();
    // Starts rasterising the in-flight set, which covers `bands` bands, on every thread.
    void StartInFlight(uint32_t bands);
    struct BandWork {
        uint32_t rows;
        const std::function<void(uint32_t, uint32_t)> &fn;
    };
    void FlushThen(const BandWork *after);
    // After every band (and for the bands of `after` no chunk reaches), after's work.
    void RasterisePending(const BandWork *after = nullptr);
    // Whether one thread rasterises the pending chunks band by band (rather than each whole).
    bool BandByBand() const;
    // Makes the pending chunks the in-flight set (none may be in flight) without starting
    // them; the bands they cover.
    uint32_t HandOver();
    // Empties the in-flight set once it is rasterised.
    void ReleaseInFlight();

    Device &device_;
    uint32_t threads_ = 1;
    std::unique_ptr<WorkerPool> pool_;
    std::vector<std::unique_ptr<DrawContext>> contexts_;  // of the pending draws
    std::vector<std::unique_ptr<DrawContext>> shadeContexts_;  // their shadeOnly contexts
    std::vector<std::unique_ptr<ClearRecord>> clears_;    // the pending clears
    std::vector<std::unique_ptr<Chunk>> chunks_;          // first chunksUsed_ pending, in drawing order
    size_t chunksUsed_ = 0;
    size_t pendingTriangles_ = 0;
    // Chunks the workers are rasterising while more draws are set up.
    std::vector<std::unique_ptr<Chunk>> inflightChunks_;
    size_t inflightUsed_ = 0;
    // Rasterises the in-flight set on the calling thread, band after band, as a job of a run
    // with one job for each thread; bandQueue_ hands out the bands, rangeQueue_ the primitive
    // ranges of a large draw's round of set-up.
    std::function<void(uint32_t)> inflightWork_;
    struct WorkQueue;
    std::unique_ptr<WorkQueue> bandQueue_;
    std::unique_ptr<WorkQueue> rangeQueue_;
    std::vector<Object *> held_;           // each held once, with a binding reference
    std::vector<const Object *> written_;  // of those, the ones pending draws write
    std::vector<std::unique_ptr<VertexCache>> caches_;
    // The chunks a large draw's ranges are set up into, taken in turn (see BandPipeline).
    std::vector<std::unique_ptr<Chunk>> ring_;
};

// Draws are batched unless this is turned off (tests compare the two); when off, each draw is
// rasterised before it returns.
void SetDrawBatchingEnabled(bool enabled);

// Runs of depth-tested opaque draws, and the draws that write no depth among them, are drawn with
// a depth pre-pass (see renderer.cpp) unless this is turned off (tests compare the two); it
// applies to draws made from then on.
void SetDepthPrepassEnabled(bool enabled);
// Bands of rows drawn with a depth pre-pass so far, on every thread: tests check their scenes
// take it.
uint64_t DepthPrepassBands();

// Vertex count a primitive type needs for a primitive count.
uint32_t VertexCountFor(uint32_t type, uint32_t primitiveCount);
// Bytes of one vertex of an FVF code; 0 for a code without a position.
uint32_t FvfVertexSize(uint32_t fvf);

}  // namespace gfx
