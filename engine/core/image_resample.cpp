// Area-averaging resampling of 32-bit images: every destination pixel is the mean of the
// source area it covers, with partly covered source pixels weighted by the part covered.
// Spans are in 16.16 fixed point.
#include "engine/core/error.h"
#include "engine/core/image_internal.h"

namespace {

struct Colour {
    RwReal r, g, b, a;
};

// Channels are averaged as reals from 0 to 1. A byte of 51 becomes 0.2 here and ToByte turns it
// back into 51.
constexpr RwReal byteToUnit = 1.0f / 255.0f;
constexpr RwReal fixedToUnit = 1.0f / 65536.0f;

// The clamp covers the upper side only, so x and y must not be negative and the image must have at
// least one pixel. Rows are found through the stride and not through width times four, so padded
// rows read correctly.
Colour PixelColour(const RwImage *image, RwInt64 x, RwInt64 y)
{
    // Spans never reach past the last pixel, but a clamp keeps any rounding inside.
    x = x < image->width ? x : image->width - 1;
    y = y < image->height ? y : image->height - 1;
    const RwRGBA &p = reinterpret_cast<const RwRGBA *>(image->cpPixels + y * image->stride)[x];
    return {p.red * byteToUnit, p.green * byteToUnit, p.blue * byteToUnit, p.alpha * byteToUnit};
}

void Accumulate(Colour &sum, const Colour &c, RwReal weight)
{
    sum.r += c.r * weight;
    sum.g += c.g * weight;
    sum.b += c.b * weight;
    sum.a += c.a * weight;
}

Colour Scaled(const Colour &c, RwReal factor) { return {c.r * factor, c.g * factor, c.b * factor, c.a * factor}; }

// Averages one source row over the 16.16 span x0 to x1. The first and last pixels count by the
// fraction covered, those between count fully, and the sum is divided by the span's length. For x0
// = 0 and x1 = 131071 the weights are 1 and 65535/65536, and the divisor is their sum.
Colour RowAverage(const RwImage *image, RwInt64 row, RwInt64 x0, RwInt64 x1)
{
    const RwInt64 first = x0 >> 16;
    const RwInt64 last = x1 >> 16;
    // A span within one pixel is that pixel's colour. This also catches x0 == x1, for which the
    // division below would be by zero.
    if (first == last) {
        return PixelColour(image, first, row);
    }
    Colour sum = {0, 0, 0, 0};
    Accumulate(sum, PixelColour(image, first, row), static_cast<RwReal>(((first + 1) << 16) - x0) * fixedToUnit);
    for (RwInt64 x = first + 1; x < last; ++x) {
        Accumulate(sum, PixelColour(image, x, row), 1.0f);
    }
    Accumulate(sum, PixelColour(image, last, row), static_cast<RwReal>(x1 - (last << 16)) * fixedToUnit);
    return Scaled(sum, 1.0f / (static_cast<RwReal>(x1 - x0) * fixedToUnit));
}

// Does for rows what RowAverage does for pixels: each row is first reduced to one colour, then the
// rows are weighted by the height covered. The result equals weighting each pixel by its covered
// area.
Colour AreaAverage(const RwImage *image, RwInt64 x0, RwInt64 x1, RwInt64 y0, RwInt64 y1)
{
    const RwInt64 first = y0 >> 16;
    const RwInt64 last = y1 >> 16;
    if (first == last) {
        return RowAverage(image, first, x0, x1);
    }
    Colour sum = {0, 0, 0, 0};
    Accumulate(sum, RowAverage(image, first, x0, x1), static_cast<RwReal>(((first + 1) << 16) - y0) * fixedToUnit);
    for (RwInt64 y = first + 1; y < last; ++y) {
        Accumulate(sum, RowAverage(image, y, x0, x1), 1.0f);
    }
    Accumulate(sum, RowAverage(image, last, x0, x1), static_cast<RwReal>(y1 - (last << 16)) * fixedToUnit);
    return Scaled(sum, 1.0f / (static_cast<RwReal>(y1 - y0) * fixedToUnit));
}

RwUInt8 ToByte(RwReal value)
{
    // Adding a half before the truncating cast rounds to nearest: 0.5 gives 128.0 and so 128.
    const RwReal scaled = value * 255.0f + 0.5f;
    // The negated test sends NaN to 0 along with negative values, so neither reaches the integer
    // cast.
    if (!(scaled >= 0.0f)) {
        return 0;
    }
    return scaled >= 255.0f ? 255 : static_cast<RwUInt8>(static_cast<RwInt32>(scaled));
}

}  // namespace

RwImage *RwImageResample(RwImage *dstImage, const RwImage *srcImage)
{
    if (dstImage->depth != 32 || srcImage->depth != 32) {
        rwImagePostError(RwErrorMakeCode(rwERRORIMAGEDEPTHUNHANDLED, srcImage->depth, dstImage->depth));
        return nullptr;
    }
    if (!dstImage->cpPixels || !srcImage->cpPixels) {
        rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    // The averaging works on the stored values as they are, so a gamma corrected source gives a
    // gamma corrected result. The flag is only added here, and this happens even when the sizes
    // below leave nothing to draw.
    if (srcImage->flags & rwIMAGEGAMMACORRECTED) {
        dstImage->flags |= rwIMAGEGAMMACORRECTED;
    }
    // An empty image is a success with no pixels written. Leaving here also keeps the divisions
    // below from having a zero divisor.
    if (dstImage->width <= 0 || dstImage->height <= 0 || srcImage->width <= 0 || srcImage->height <= 0) {
        return dstImage;
    }
    // The step is the exact integer part of the ratio in 16.16, so the last span ends
    // inside the source.
    const RwInt64 stepX = (RwInt64(srcImage->width) << 16) / dstImage->width;
    const RwInt64 stepY = (RwInt64(srcImage->height) << 16) / dstImage->height;
    for (RwInt32 j = 0; j < dstImage->height; ++j) {
        const RwInt64 y0 = j * stepY;
        // The span ends one unit short of the next one. Halving 4 rows gives a step of 131072 and
        // a first span of 0 to 131071, which touches rows 0 and 1; ending at 131072 would bring in
        // row 2 with weight 0.
        const RwInt64 y1 = y0 + (stepY > 0 ? stepY - 1 : 0);
        auto *const row = reinterpret_cast<RwRGBA *>(dstImage->cpPixels + RwInt64(j) * dstImage->stride);
        for (RwInt32 i = 0; i < dstImage->width; ++i) {
            const RwInt64 x0 = i * stepX;
            const RwInt64 x1 = x0 + (stepX > 0 ? stepX - 1 : 0);
            const Colour c = AreaAverage(srcImage, x0, x1, y0, y1);
            row[i] = {ToByte(c.r), ToByte(c.g), ToByte(c.b), ToByte(c.a)};
        }
    }
    return dstImage;
}

// Returns a new 32-bit image that the caller must destroy, or null with everything made here
// released. The source is not changed.
RwImage *RwImageCreateResample(const RwImage *srcImage, RwInt32 width, RwInt32 height)
{
    RwImage *const result = RwImageCreate(width, height, 32);
    if (!result) {
        return nullptr;
    }
    if (!RwImageAllocatePixels(result)) {
        RwImageDestroy(result);
        return nullptr;
    }
    const RwImage *source = srcImage;
    RwImage *temporary = nullptr;
    // RwImageResample takes 32-bit images only, so any other depth goes through a temporary 32-bit
    // copy of the same size. The checks run in order and stop at the first failure, and the
    // temporary may itself be null at that point.
    if (srcImage->depth != 32) {
        temporary = RwImageCreate(srcImage->width, srcImage->height, 32);
        if (!temporary || !RwImageAllocatePixels(temporary) || !RwImageCopy(temporary, srcImage)) {
            if (temporary) {
                RwImageDestroy(temporary);
            }
            RwImageDestroy(result);
            return nullptr;
        }
        source = temporary;
    }
    const bool ok = RwImageResample(result, source) != nullptr;
    // The temporary is needed only while resampling, so it goes before the outcome is looked at
    // and both outcomes release it.
    if (temporary) {
        RwImageDestroy(temporary);
    }
    if (!ok) {
        RwImageDestroy(result);
        return nullptr;
    }
    return result;
}
