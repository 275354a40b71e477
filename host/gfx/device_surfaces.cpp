// Device operations on whole surfaces: clears, fills, copies, render targets and read-back.
#include "host/gfx/device.h"

#include "host/gfx/format.h"
#include "host/gfx/renderer.h"
#include "host/os/window.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

namespace {

// Validates each request, works directly on surface memory and records most calls with their
// results. Draws may still be pending in the renderer, so code that touches pixels first calls
// FlushDrawing, except that Clear may hand its work to the renderer through KeepClear and
// ReadSurfaceInto may read band by band behind the draws. UpdateSurface, UpdateTexture,
// GetRenderTargetData and StretchRect check their arguments and then share CopyRect for the
// pixels. Code here that writes a surface calls MarkWritten on it afterwards. While lost_ is set,
// clears, fills and those four copies leave pixels alone yet still return OK for valid arguments.
Rect FullRect(const Surface *s) { return Rect{0, 0, int32_t(s->Desc().width), int32_t(s->Desc().height)}; }

// Rectangles are half-open, so on a 64x64 surface {0,0,64,64} passes and {0,0,65,64} fails. Empty
// and inverted rectangles fail too. Testing left >= 0 and left < right first makes right positive,
// which keeps the cast to unsigned from turning a negative edge into a huge one.
bool RectInside(const Rect &r, const Surface *s)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && uint32_t(r.right) <= s->Desc().width &&
           uint32_t(r.bottom) <= s->Desc().height;
}

// Rectangles that don't overlap give an inverted result, not a zero one: {0,0,10,10} with
// {20,0,30,10} gives {20,0,10,10}. Test the result with IsEmpty before using its width or height.
Rect Intersect(const Rect &a, const Rect &b)
{
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Compares with >= because Intersect can return a right edge left of the left edge, or a bottom
// above the top.
bool IsEmpty(const Rect &r) { return r.left >= r.right || r.top >= r.bottom; }

// Writes a raw pixel value into every pixel of a rectangle (within the surface); the caller
// marks the surface written.
void FillRows(Surface *s, const Rect &r, uint32_t value)
{
    const uint32_t bytes = GetFormatInfo(s->Desc().format).bitsPerPixel / 8;
    // A format under eight bits a pixel divides to zero bytes and is skipped, as is a surface
    // without storage. Clear repeats these conditions when it decides what to mark written, so the
    // two must stay in step.
    if (bytes == 0 || IsEmpty(r) || s->ByteSize() == 0)
        return;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        uint8_t *row = s->Bits() + size_t(y) * s->Pitch();
        // Four-byte pixels go through one FillWords call a row; other sizes are stored pixel by
        // pixel.
        if (bytes == 4) {
            FillWords(row + size_t(r.left) * 4, size_t(r.right - r.left), value);
        } else {
            for (int32_t x = r.left; x < r.right; ++x)
                StorePixel(row + size_t(x) * bytes, bytes, value);
        }
    }
}

// Clears the depth and stencil fields `flags` names in a rectangle (within the surface).
void ClearDepthRows(Surface *depth, const Rect &clipped, uint32_t flags, uint32_t depthValue, uint32_t stencil)
{
    const uint32_t format = depth->Desc().format;
    const uint32_t bytes = GetFormatInfo(format).bitsPerPixel / 8;
    // The 4-byte integer formats keep their fields in place, so the cleared word is the old
    // one's kept bits and the new fields: (old & keep) | set, a plain loop over words.
    const bool wordFormat = bytes == 4 && (format == FMT_D24S8 || format == FMT_D24X8 || format == FMT_D32);
    if (wordFormat) {
        // In the 24-bit formats the depth fills the upper 24 bits and the low byte is stencil or
        // unused. D24X8 gets no stencil bits, so its low byte is kept whatever the flags say.
        const uint32_t depthBits = format == FMT_D32 ? 0xFFFFFFFFu : 0xFFFFFF00u;
        const uint32_t stencilBits = format == FMT_D24S8 ? 0xFFu : 0u;
        const uint32_t set = PackDepthStencil(format, depthValue, stencil, 0);
        // Starts by keeping everything and drops each field being cleared. For D24S8 with only
        // CLEAR_ZBUFFER, keep ends as 0x000000FF, so an old word 0x12345607 cleared to the largest
        // depth becomes 0xFFFFFF07 with its stencil intact.
        uint32_t keep = 0xFFFFFFFFu;
        if (flags & CLEAR_ZBUFFER)
            keep &= ~depthBits;
        if (flags & CLEAR_STENCIL)
            keep &= ~stencilBits;
        // The packed word holds both fields, even one that isn't being cleared. Masking it stops
        // that field from being ORed into the bits kept from the old word.
        const uint32_t fresh = set & ~keep;
        for (int32_t y = clipped.top; y < clipped.bottom; ++y)
            ReplaceWordBits(depth->Bits() + size_t(y) * depth->Pitch() + size_t(clipped.left) * 4,
                            size_t(clipped.right - clipped.left), keep, fresh);
        return;
    }
    for (int32_t y = clipped.top; y < clipped.bottom; ++y) {
        uint8_t *row = depth->Bits() + size_t(y) * depth->Pitch();
        for (int32_t x = clipped.left; x < clipped.right; ++x) {
            uint8_t *p = row + size_t(x) * bytes;
            const uint32_t old = LoadPixel(p, bytes);
            // In the remaining formats a field that the flags leave out is unpacked from the old
            // pixel and packed again, so it survives the store.
            const uint32_t d = (flags & CLEAR_ZBUFFER) ? depthValue : UnpackDepth(format, old);
            const uint32_t s = (flags & CLEAR_STENCIL) ? stencil : UnpackStencil(format, old);
            StorePixel(p, bytes, PackDepthStencil(format, d, s, old));
        }
    }
}

}  // namespace

// ---- Render targets -----------------------------------------------------------------------

Result Device::SetRenderTarget(uint32_t index, Surface *surface)
{
    Result r = OK;
    // Slot 0 must hold a surface, while the other slots accept null to unbind. That is why the
    // viewport code below can read the surface without a null test.
    if (index >= caps_.numSimultaneousRTs || index >= kMaxRenderTargets || (index == 0 && surface == nullptr))
        r = ERR_INVALIDCALL;
    else if (surface != nullptr && (surface->Desc().usage & USAGE_RENDERTARGET) == 0)
        r = ERR_INVALIDCALL;
    if (r == OK) {
        // Pending draws finish on the target they were drawn for.
        if (state_.renderTargets[index] != surface)
            FlushDrawing();
        Bind(state_.renderTargets[index], surface);
        // Binding slot 0 resets the viewport and scissor to the whole surface, even when the same
        // surface is bound again. A caller that wants a smaller area must set it after this call.
        if (index == 0) {
            state_.viewport = Viewport{0, 0, surface->Desc().width, surface->Desc().height, 0.0f, 1.0f};
            state_.scissor = FullRect(surface);
        }
    }
    Record("SetRenderTarget", {index, reinterpret_cast<uintptr_t>(surface)}, r);
    return r;
}

// On success the caller owns the reference added here and must release it. An empty slot stores
// null in the output and returns ERR_NOTFOUND.
Result Device::GetRenderTarget(uint32_t index, Surface **surface)
{
    if (surface == nullptr || index >= kMaxRenderTargets)
        return ERR_INVALIDCALL;
    *surface = state_.renderTargets[index];
    if (*surface == nullptr)
        return ERR_NOTFOUND;
    (*surface)->AddRef();
    return OK;
}

// Null is accepted and unbinds the depth-stencil surface. Unlike SetRenderTarget, this leaves the
// viewport and scissor as they are.
Result Device::SetDepthStencilSurface(Surface *surface)
{
    const Result r = surface != nullptr && (surface->Desc().usage & USAGE_DEPTHSTENCIL) == 0 ? ERR_INVALIDCALL : OK;
    if (r == OK) {
        if (state_.depthStencil != surface)
            FlushDrawing();
        Bind(state_.depthStencil, surface);
    }
    Record("SetDepthStencilSurface", {reinterpret_cast<uintptr_t>(surface)}, r);
    return r;
}

// Follows the reference rule of GetRenderTarget: a found surface carries an added reference that
// the caller releases, and none bound gives null with ERR_NOTFOUND.
Result Device::GetDepthStencilSurface(Surface **surface)
{
    if (surface == nullptr)
        return ERR_INVALIDCALL;
    *surface = state_.depthStencil;
    if (*surface == nullptr)
        return ERR_NOTFOUND;
    (*surface)->AddRef();
    return OK;
}

// Scenes don't nest. A second call before EndScene fails and leaves the open scene open.
Result Device::BeginScene()
{
    const Result r = inScene_ ? ERR_INVALIDCALL : OK;
    if (r == OK)
        inScene_ = true;
    Record("BeginScene", {}, r);
    return r;
}

Result Device::EndScene()
{
    // Pending draws stay pending: the frame's read-back at Present reads each band as soon as it
    // is drawn.
    const Result r = inScene_ ? OK : ERR_INVALIDCALL;
    // The result above has to be taken from the flag before it is cleared here.
    inScene_ = false;
    Record("EndScene", {}, r);
    return r;
}

// ---- Clearing and filling -----------------------------------------------------------------

bool Device::KeepClear(const std::vector<Rect> &pieces, uint32_t flags, uint32_t color, float z, uint32_t stencil)
{
    // A false return makes Clear do the work itself. Nothing reaches the renderer until the last
    // step, so each early return leaves no trace and Clear can safely start over.
    if (!renderer_->KeepsClears())
        return false;
    // Kept only where every surface cleared has four bytes a pixel (the depth-stencil surface
    // one of the word formats) and all have the same size: one list of rectangles fits them all.
    ClearRecord record;
    const Surface *first = nullptr;
    // The first surface tested sets the size that later ones must match. A surface without storage
    // fails the test, even as the first.
    auto fits = [&first](const Surface *s) {
        if (first == nullptr)
            first = s;
        return s->ByteSize() != 0 && s->Desc().width == first->Desc().width &&
               s->Desc().height == first->Desc().height;
    };
    if ((flags & CLEAR_TARGET) != 0)
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            Surface *const rt = state_.renderTargets[i];
            if (rt == nullptr)
                continue;
            const FormatInfo info = GetFormatInfo(rt->Desc().format);
            // One unsuitable target rejects the whole clear, because splitting it between the
            // renderer and Clear would break its order against pending draws.
            if (info.bitsPerPixel != 32 || info.blockBytes != 0 || !fits(rt))
                return false;
            record.colour[i] = rt;
            record.colourValue[i] = EncodePixel(rt->Desc().format, color);
        }
    // The depth surface needs no null test: Clear has already refused depth or stencil flags when
    // none is bound.
    if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) != 0) {
        Surface *const depth = state_.depthStencil;
        const uint32_t format = depth->Desc().format;
        if (!(format == FMT_D24S8 || format == FMT_D24X8 || format == FMT_D32) || !fits(depth))
            return false;
        // Scales in double because a float can't hold a 32-bit maximum: 4294967295 would round up
        // to 4294967296 and wrap to 0 in the cast. With a 24-bit maximum, z = 0.5 gives 8388607.5,
        // which rounds to 8388608.
        const uint32_t depthValue = uint32_t(std::llround(double(z) * DepthMax(format)));
        const uint32_t depthBits = format == FMT_D32 ? 0xFFFFFFFFu : 0xFFFFFF00u;
        const uint32_t stencilBits = format == FMT_D24S8 ? 0xFFu : 0u;
        // Builds the same keep and fresh masks as ClearDepthRows. Both paths must agree, or a
        // clear would give different pixels depending on which one took it.
        record.keep = 0xFFFFFFFFu;
        if (flags & CLEAR_ZBUFFER)
            record.keep &= ~depthBits;
        if (flags & CLEAR_STENCIL)
            record.keep &= ~stencilBits;
        record.fresh = PackDepthStencil(format, depthValue, stencil, 0) & ~record.keep;
        record.depth = depth;
    }
    // No surface was found to clear, for example when only CLEAR_TARGET is set and no target is
    // bound, so there is no size to clip against.
    if (first == nullptr)
        return false;
    // Pieces come from Intersect and can be empty or inverted, so each is clipped to the shared
    // surface size and dropped if nothing is left.
    for (const Rect &piece : pieces) {
        const Rect clipped = Intersect(piece, FullRect(first));
        if (!IsEmpty(clipped))
            record.rects.push_back(clipped);
    }
    renderer_->Clear(std::move(record));
    return true;
}

Result Device::Clear(uint32_t count, const ClearRect *rects, uint32_t flags, uint32_t color, float z, uint32_t stencil)
{
    Result r = OK;
    Surface *depth = state_.depthStencil;
    // The order matters: the stencil test reads the depth surface's format only after the branch
    // before it has ruled out null. Flags may use only the low three bits, and at least one is
    // needed. The range test on z is written as a negated "inside", so NaN is refused too; z is
    // not checked unless CLEAR_ZBUFFER is set.
    if ((count > 0 && rects == nullptr) || (flags & ~uint32_t(7)) != 0 || flags == 0)
        r = ERR_INVALIDCALL;
    else if ((flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) != 0 && depth == nullptr)
        r = ERR_INVALIDCALL;
    else if ((flags & CLEAR_STENCIL) != 0 && !GetFormatInfo(depth->Desc().format).stencil)
        r = ERR_INVALIDCALL;
    else if ((flags & CLEAR_ZBUFFER) != 0 && !(z >= 0.0f && z <= 1.0f))
        r = ERR_INVALIDCALL;
    Record("Clear", {count, flags, color, FloatState(z), stencil}, r);
    // Invalid arguments and a lost device both end here with pending draws finished. A valid clear
    // on a lost device returns OK and writes nothing.
    if (r != OK || lost_) {
        FlushDrawing();
        return r;
    }

    const Viewport &vp = state_.viewport;
    Rect area{int32_t(vp.x), int32_t(vp.y), int32_t(vp.x + vp.width), int32_t(vp.y + vp.height)};
    // The scissor narrows the clear only while its test is enabled; the viewport limits it always.
    if (state_.renderStates[RS_SCISSORTESTENABLE] != 0)
        area = Intersect(area, state_.scissor);
    std::vector<Rect> pieces;
    // No rectangles means the whole area. Otherwise each is cut to the area, so with a viewport of
    // {0,0,100,100} a rectangle {50,50,200,80} clears {50,50,100,80}. Pieces may overlap or come
    // out empty.
    if (count == 0) {
        pieces.push_back(area);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            pieces.push_back(Intersect(area, Rect{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}));
    }
    // Tried before FlushDrawing, since a clear the renderer accepts needs no flush of the draws
    // already pending.
    if (KeepClear(pieces, flags, color, z, stencil))
        return OK;
    FlushDrawing();
    // The raster threads share the rows, each band clearing its part of every piece (a pixel
    // cleared twice ends as one cleared once).
    const bool target = (flags & CLEAR_TARGET) != 0, depthStencil = (flags & (CLEAR_ZBUFFER | CLEAR_STENCIL)) != 0;
    // For a stencil-only clear this value is computed but has no effect, because ClearDepthRows
    // uses it only under CLEAR_ZBUFFER.
    const uint32_t depthValue =
        depthStencil ? uint32_t(std::llround(double(z) * DepthMax(depth->Desc().format))) : 0;
    // Starting at zero keeps the count from going negative when pieces are empty or inverted. It
    // is the lowest bottom edge of the pieces, not a surface height, so the bands still clip to
    // each surface.
    int32_t rows = 0;
    for (const Rect &piece : pieces)
        rows = std::max(rows, piece.bottom);
    renderer_->ForEachBand(uint32_t(rows), [&](uint32_t top, uint32_t bottom) {
        for (const Rect &piece : pieces) {
            // Cutting each piece to the band's rows keeps threads off each other's pixels: a piece
            // covering rows 10 to 50 in a band covering 32 to 64 leaves rows 32 to 50.
            const Rect part = Intersect(piece, Rect{piece.left, int32_t(top), piece.right, int32_t(bottom)});
            // Each target is clipped to its own size and encodes the colour in its own format, so
            // targets of different sizes and formats work on this path.
            if (target)
                for (Surface *rt : state_.renderTargets)
                    if (rt != nullptr)
                        FillRows(rt, Intersect(part, FullRect(rt)), EncodePixel(rt->Desc().format, color));
            if (depthStencil) {
                const Rect clipped = Intersect(part, FullRect(depth));
                if (!IsEmpty(clipped))
                    ClearDepthRows(depth, clipped, flags, depthValue, stencil);
            }
        }
    });
    // What the clear wrote changes version.
    for (const Rect &piece : pieces) {
        // Marking happens here, after the bands, instead of in FillRows, which runs on several
        // threads. The conditions repeat those under which FillRows skips its work, so a surface
        // that was not touched keeps its version.
        if (target)
            for (Surface *rt : state_.renderTargets)
                if (rt != nullptr && GetFormatInfo(rt->Desc().format).bitsPerPixel / 8 != 0 && rt->ByteSize() != 0 &&
                    !IsEmpty(Intersect(piece, FullRect(rt))))
                    rt->MarkWritten();
        if (depthStencil && !IsEmpty(Intersect(piece, FullRect(depth))))
            depth->MarkWritten();
    }
    return OK;
}

Result Device::ColorFill(Surface *surface, const Rect *rect, uint32_t color)
{
    FlushDrawing();
    Result r = OK;
    // Accepts only default-pool surfaces that are not depth-stencil and whose format EncodePixel
    // can write. A given rectangle must lie inside the surface and is refused, not clipped, when
    // it doesn't.
    if (surface == nullptr || surface->GetPool() != POOL_DEFAULT || (surface->Desc().usage & USAGE_DEPTHSTENCIL) != 0 ||
        !GetFormatInfo(surface->Desc().format).encodable)
        r = ERR_INVALIDCALL;
    else if (rect != nullptr && !RectInside(*rect, surface))
        r = ERR_INVALIDCALL;
    const Rect area = rect ? *rect : FullRect(surface);
    if (r == OK && !lost_ && !IsEmpty(area) && surface->ByteSize() != 0 &&
        GetFormatInfo(surface->Desc().format).bitsPerPixel / 8 != 0) {
        FillRows(surface, area, EncodePixel(surface->Desc().format, color));
        surface->MarkWritten();
    }
    Record("ColorFill", {reinterpret_cast<uintptr_t>(surface), color}, r);
    return r;
}

// ---- Copies -------------------------------------------------------------------------------

// Copies a rectangle between surfaces, converting the format and scaling with a point or
// linear filter when the rectangles differ in size.
Result Device::CopyRect(Surface *source, const Rect &sr, Surface *dest, const Rect &dr, uint32_t filter)
{
    // Callers must pass rectangles that lie within both surfaces, as nothing here clips them. The
    // flush covers pending draws that write the source or still use the destination.
    FlushDrawing();
    const uint32_t sf = source->Desc().format, df = dest->Desc().format;
    const FormatInfo si = GetFormatInfo(sf), di = GetFormatInfo(df);
    const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    // Equal formats and sizes copy raw bytes, which also serves depth and other formats that the
    // converting path below refuses.
    if (sf == df && sw == dw && sh == dh) {
        if (si.blockBytes != 0) {
            // Block formats store 4x4 pixel blocks, so both origins must fall on a block edge.
            // ORing the four coordinates tests them together: 8, 4, 0 and 12 leave the low two
            // bits clear, while a single 6 sets one.
            if (((sr.left | sr.top | dr.left | dr.top) & 3) != 0)
                return ERR_INVALIDCALL;
            // Rows here are rows of blocks. An origin of (8,4) starts at block column 2 of block
            // row 1. Limiting the length to the destination pitch keeps a copy from running into
            // the next block row.
            const uint32_t rowBytes = RowPitch(sf, uint32_t(sw));
            for (uint32_t by = 0; by < RowCount(sf, uint32_t(sh)); ++by)
                std::memcpy(
                    dest->Bits() + size_t(dr.top / 4 + by) * dest->Pitch() + size_t(dr.left / 4) * si.blockBytes,
                    source->Bits() + size_t(sr.top / 4 + by) * source->Pitch() + size_t(sr.left / 4) * si.blockBytes,
                    std::min<size_t>(rowBytes, dest->Pitch()));
        } else {
            const uint32_t bytes = si.bitsPerPixel / 8;
            for (int32_t y = 0; y < sh; ++y)
                std::memcpy(dest->Bits() + size_t(dr.top + y) * dest->Pitch() + size_t(dr.left) * bytes,
                            source->Bits() + size_t(sr.top + y) * source->Pitch() + size_t(sr.left) * bytes,
                            size_t(sw) * bytes);
        }
        dest->MarkWritten();
        return OK;
    }
    // Past this point pixels are decoded to 32-bit colours and encoded again, so the source must
    // decode, the destination must encode and neither may be a depth format.
    if (!si.decodable || !di.encodable || si.depth || di.depth)
        return ERR_INVALIDCALL;
    const auto *palette = Palette(state_.currentPalette);
    const uint32_t *pixels =
        source->Decoded(palette ? palette->data() : nullptr, PaletteVersion(state_.currentPalette));
    // Decoded pixels are packed with no padding, so their row stride is the width in pixels and
    // not the surface's Pitch in bytes.
    const uint32_t pitch = source->Desc().width;
    const uint32_t bytes = di.bitsPerPixel / 8;
    for (int32_t y = 0; y < dh; ++y) {
        uint8_t *row = dest->Bits() + size_t(dr.top + y) * dest->Pitch();
        for (int32_t x = 0; x < dw; ++x) {
            uint32_t c;
            // Linear filtering applies only when the size changes. A pure format conversion takes
            // the other branch and keeps each pixel exact.
            if (filter == TEXF_LINEAR && (sw != dw || sh != dh)) {
                // Maps the centre of a destination pixel into the source. Stretching 2 pixels to
                // 4, x = 1 gives 1.5 * 2 / 4 - 0.5 = 0.25, a quarter of the way from pixel 0 to
                // pixel 1. At x = 0 the result is -0.25, which the max lifts to 0.
                const float fx = std::max(0.0f, (float(x) + 0.5f) * float(sw) / float(dw) - 0.5f);
                const float fy = std::max(0.0f, (float(y) + 0.5f) * float(sh) / float(dh) - 0.5f);
                // Neighbours are clamped to the source rectangle, not the surface, so pixels just
                // outside it never bleed in. In the 2 to 4 stretch, x = 3 gives 1.25, and both
                // neighbours become pixel 1.
                const int32_t x0 = std::min(int32_t(fx), sw - 1), y0 = std::min(int32_t(fy), sh - 1);
                const int32_t x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
                const float ax = fx - float(x0), ay = fy - float(y0);
                const uint32_t *s0 = pixels + size_t(sr.top + y0) * pitch + sr.left;
                const uint32_t *s1 = pixels + size_t(sr.top + y1) * pitch + sr.left;
                c = 0;
                // Blends the four 8-bit channels one at a time. Each result lies between its
                // inputs, so it stays within 0 to 255 and can't spill into the next channel.
                for (int shift = 0; shift < 32; shift += 8) {
                    auto ch = [shift](uint32_t p) { return float((p >> shift) & 255); };
                    const float top = ch(s0[x0]) + (ch(s0[x1]) - ch(s0[x0])) * ax;
                    const float bottom = ch(s1[x0]) + (ch(s1[x1]) - ch(s1[x0])) * ax;
                    c |= uint32_t(std::lround(top + (bottom - top) * ay)) << shift;
                }
            } else {
                // Takes the nearest source pixel by rounding down: 2 pixels stretched to 4 are
                // read as 0, 0, 1, 1. The 64-bit product keeps x * sw from overflowing on large
                // surfaces.
                const int32_t sx = int32_t(int64_t(x) * sw / dw), sy = int32_t(int64_t(y) * sh / dh);
                c = pixels[size_t(sr.top + sy) * pitch + sr.left + sx];
            }
            StorePixel(row + size_t(dr.left + x) * bytes, bytes, EncodePixel(df, c));
        }
    }
    dest->MarkWritten();
    return OK;
}

Result Device::UpdateSurface(Surface *source, const Rect *sourceRect, Surface *dest, const Point *destPoint)
{
    FlushDrawing();
    Result r = OK;
    Rect sr, dr;
    // Uploads from system memory to the default pool. Formats must match and the destination
    // rectangle is built at the source's size, so CopyRect always takes its raw copy path.
    if (source == nullptr || dest == nullptr || source->GetPool() != POOL_SYSTEMMEM ||
        dest->GetPool() != POOL_DEFAULT || source->Desc().format != dest->Desc().format ||
        IsDepthFormat(source->Desc().format) || source->IsLocked() || dest->IsLocked())
        r = ERR_INVALIDCALL;
    if (r == OK) {
        sr = sourceRect ? *sourceRect : FullRect(source);
        const Point p = destPoint ? *destPoint : Point{0, 0};
        dr = Rect{p.x, p.y, p.x + (sr.right - sr.left), p.y + (sr.bottom - sr.top)};
        if (!RectInside(sr, source) || !RectInside(dr, dest))
            r = ERR_INVALIDCALL;
    }
    // CopyRect can still refuse the copy, when a block format's rectangle is not aligned to four
    // pixels, and that result is the one recorded and returned.
    if (r == OK && !lost_)
        r = CopyRect(source, sr, dest, dr, TEXF_NONE);
    Record("UpdateSurface", {reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(dest)}, r);
    return r;
}

Result Device::UpdateTexture(BaseTexture *source, BaseTexture *dest)
{
    FlushDrawing();
    Result r = OK;
    if (source == nullptr || dest == nullptr || source->GetPool() != POOL_SYSTEMMEM ||
        dest->GetPool() != POOL_DEFAULT || source->GetType() != dest->GetType() || source->Format() != dest->Format() ||
        source->StoredLevels() < dest->GetLevelCount())
        r = ERR_INVALIDCALL;
    if (r == OK && !lost_) {
        // Source levels line up with destination levels of the same size.
        const uint32_t skip = source->StoredLevels() - dest->StoredLevels();
        // Stops at the first failure; levels copied before it stay changed.
        for (uint32_t f = 0; f < dest->FaceCount() && r == OK; ++f)
            for (uint32_t l = 0; l < dest->GetLevelCount() && r == OK; ++l) {
                // A source with more stored levels skips its largest ones: 64, 32, 16 against 32,
                // 16 starts at source level 1. When the source has fewer stored levels the
                // unsigned skip has wrapped, so the condition replaces it with 0.
                Surface *s = source->Level(f, l + (source->StoredLevels() > dest->StoredLevels() ? skip : 0));
                Surface *d = dest->Level(f, l);
                if (s == nullptr || s->Desc().width != d->Desc().width || s->Desc().height != d->Desc().height)
                    r = ERR_INVALIDCALL;
                else
                    r = CopyRect(s, FullRect(s), d, FullRect(d), TEXF_NONE);
            }
        // Runs after every face is copied, so the generated levels are made from the new contents.
        if (r == OK && (dest->Usage() & USAGE_AUTOGENMIPMAP) != 0)
            dest->GenerateMipSubLevels();
    }
    Record("UpdateTexture", {reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(dest)}, r);
    return r;
}

Result Device::GetRenderTargetData(Surface *renderTarget, Surface *dest)
{
    FlushDrawing();
    Result r = OK;
    // Format and size must match exactly and the target can't be multisampled, so the copy to
    // system memory is a plain one without conversion or scaling.
    if (renderTarget == nullptr || dest == nullptr || (renderTarget->Desc().usage & USAGE_RENDERTARGET) == 0 ||
        dest->GetPool() != POOL_SYSTEMMEM || renderTarget->Desc().format != dest->Desc().format ||
        renderTarget->Desc().width != dest->Desc().width || renderTarget->Desc().height != dest->Desc().height ||
        renderTarget->Desc().multiSampleType != MULTISAMPLE_NONE)
        r = ERR_INVALIDCALL;
    if (r == OK && !lost_)
        r = CopyRect(renderTarget, FullRect(renderTarget), dest, FullRect(dest), TEXF_NONE);
    Record("GetRenderTargetData", {reinterpret_cast<uintptr_t>(renderTarget), reinterpret_cast<uintptr_t>(dest)}, r);
    return r;
}

Result Device::GetFrontBufferData(uint32_t swapChain, Surface *dest)
{
    FlushDrawing();
    Result r = OK;
    // Reads the kept image of the last present, not a surface. The destination must therefore have
    // that image's size and 32-bit layout. The lost state is not consulted, because this image
    // stays in ordinary memory.
    if (swapChain != 0 || dest == nullptr || dest->Desc().format != FMT_A8R8G8B8 || dest->GetPool() != POOL_SYSTEMMEM ||
        dest->Desc().width != lastPresented_.width || dest->Desc().height != lastPresented_.height)
        r = ERR_INVALIDCALL;
    if (r == OK) {
        // Copies row by row because the kept image is packed by width while the destination
        // advances by its pitch, which may be larger.
        for (uint32_t y = 0; y < lastPresented_.height; ++y)
            std::memcpy(dest->Bits() + size_t(y) * dest->Pitch(),
                        lastPresented_.pixels.data() + size_t(y) * lastPresented_.width,
                        size_t(lastPresented_.width) * 4);
        dest->MarkWritten();
    }
    Record("GetFrontBufferData", {swapChain, reinterpret_cast<uintptr_t>(dest)}, r);
    return r;
}

Result Device::StretchRect(Surface *source, const Rect *sourceRect, Surface *dest, const Rect *destRect,
                           uint32_t filter)
{
    FlushDrawing();
    Result r = OK;
    if (source == nullptr || dest == nullptr || source == dest || source->GetPool() != POOL_DEFAULT ||
        dest->GetPool() != POOL_DEFAULT || (filter != TEXF_NONE && filter != TEXF_POINT && filter != TEXF_LINEAR))
        r = ERR_INVALIDCALL;
    else if (IsDepthFormat(source->Desc().format) || IsDepthFormat(dest->Desc().format)) {
        // Depth surfaces are copied only whole, between equal sizes and formats. That leads
        // CopyRect to its raw copy, as its converting path refuses depth. For colour, the
        // destination must be a render target, and a source inside a texture that isn't one needs
        // the device capability.
        if (source->Desc().format != dest->Desc().format || sourceRect != nullptr || destRect != nullptr ||
            source->Desc().width != dest->Desc().width || source->Desc().height != dest->Desc().height)
            r = ERR_INVALIDCALL;
    } else if ((dest->Desc().usage & USAGE_RENDERTARGET) == 0 ||
               (source->GetContainer() != nullptr && (source->Desc().usage & USAGE_RENDERTARGET) == 0 &&
                (caps_.devCaps2 & DEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES) == 0))
        r = ERR_INVALIDCALL;
    const Rect sr = sourceRect ? *sourceRect : FullRect(source);
    const Rect dr = destRect ? *destRect : FullRect(dest);
    if (r == OK && (!RectInside(sr, source) || !RectInside(dr, dest)))
        r = ERR_INVALIDCALL;
    if (r == OK && !lost_)
        r = CopyRect(source, sr, dest, dr, filter);
    Record("StretchRect", {reinterpret_cast<uintptr_t>(source), reinterpret_cast<uintptr_t>(dest), filter}, r);
    return r;
}

// ---- Read-back ----------------------------------------------------------------------------

Image Device::ReadSurface(Surface *surface)
{
    Image image;
    ReadSurfaceInto(surface, image);
    return image;
}

// Returns true only when the rows were also presented to the window, which tells the caller
// whether presenting is still to be done. The image is filled either way, unless there is nothing
// to read.
bool Device::ReadSurfaceInto(Surface *surface, Image &image, WindowHandle window)
{
    if (surface == nullptr || surface->ByteSize() == 0) {
        FlushDrawing();
        image = Image();
        return false;
    }
    const SurfaceDesc &d = surface->Desc();
    image.width = d.width;
    image.height = d.height;
    // Every pixel is written below: a kept buffer of the same size needs no clearing.
    image.pixels.resize(size_t(d.width) * d.height);
    const FormatInfo info = GetFormatInfo(d.format);
    // These formats are read in full below without the band callback, so all pending draws must be
    // finished first. The others leave the waiting to FlushThen.
    if (info.depth || info.blockBytes != 0 || d.format == FMT_P8 || d.format == FMT_A8P8)
        FlushDrawing();
    if (info.depth) {
        // Depth as grey: the top eight bits of the depth value.
        const uint32_t bytes = info.bitsPerPixel / 8;
        const uint32_t max = DepthMax(d.format);
        for (uint32_t y = 0; y < d.height; ++y)
            for (uint32_t x = 0; x < d.width; ++x) {
                const uint32_t v =
                    UnpackDepth(d.format, LoadPixel(surface->Bits() + size_t(y) * surface->Pitch() + x * bytes, bytes));
                // The product needs 64 bits for 32-bit depth. A 24-bit depth of 0x800000 gives
                // 127, and multiplying by 0x010101 repeats it in red, green and blue: 0xFF7F7F7F.
                // The guard avoids dividing by a zero maximum.
                const uint32_t g = uint32_t(uint64_t(v) * 255 / (max ? max : 1));
                image.pixels[size_t(y) * d.width + x] = 0xFF000000u | g * 0x010101u;
            }
        return false;
    }
    // Block and palette formats are decoded as a whole surface, and the packed result is copied
    // out in one run.
    if (info.blockBytes != 0 || d.format == FMT_P8 || d.format == FMT_A8P8) {
        const auto *palette = Palette(state_.currentPalette);
        const uint32_t *pixels =
            surface->Decoded(palette ? palette->data() : nullptr, PaletteVersion(state_.currentPalette));
        std::copy_n(pixels, image.pixels.size(), image.pixels.begin());
        return false;
    }
    // The raster threads share the rows, each band read as soon as the pending draws have drawn
    // it (and copied on into a memory window while it is still in that processor's caches).
    const bool toWindow = window != nullptr && !window->HasSdlWindow();
    // Each band writes only its own rows of the image, so threads don't collide. DecodeRow gets no
    // palette because palette formats have already returned. The rows go to the window after they
    // are decoded, since it reads them from the image.
    renderer_->FlushThen(d.height, [&](uint32_t top, uint32_t bottom) {
        for (uint32_t y = top; y < bottom; ++y)
            DecodeRow(d.format, surface->Bits() + size_t(y) * surface->Pitch(), 0, d.width,
                      image.pixels.data() + size_t(y) * d.width, nullptr);
        if (toWindow)
            window->PresentRows(image.pixels.data(), int(d.width), int(d.height), int(d.width * 4), int(top),
                                int(bottom));
    });
    return toWindow;
}

Image Device::ReadBackBuffer(uint32_t swapChain)
{
    // Reading a surface finishes the pending draws.
    if (swapChain == 0)
        return ReadSurface(implicitSwapChain_->BackBuffer());
    // Number 0 is the implicit chain and extra chains count from 1, so 2 reads swapChains_[1]. A
    // number past the end still finishes pending draws and returns an empty image.
    if (swapChain <= swapChains_.size())
        return ReadSurface(swapChains_[swapChain - 1]->BackBuffer());
    FlushDrawing();
    return Image();
}

}  // namespace gfx
