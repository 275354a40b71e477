// The image path, the registry of image file formats, and reading and writing image files
// (and rasters made from them) through the formats' callbacks.
#include <cstring>

#include "engine/core/error.h"
#include "engine/core/filesystem.h"
#include "engine/core/freelist.h"
#include "engine/core/image_internal.h"
#include "engine/core/memory.h"
#include "engine/core/path_time.h"
#include "engine/core/raster.h"
#include "engine/core/string_functions.h"

namespace {

// Turns file names into images and rasters by trying a name behind the prefixes of the image path.
// WalkImagePath composes each candidate in the module's shared scratch buffer and hands it to a
// step: ReadStep loads the first file that exists and reads successfully, ExtensionStep probes for
// registered extensions. RwImageRead picks the format from the name's extension before it walks.
// The masked and raster readers build on it and own the image in between, destroying it when a
// later stage fails. The path and scratch buffers may move when they grow, so pointers into them
// are short-lived.
constexpr RwUInt32 formatHint = 0x30406;
constexpr RwUInt32 pathHint = 0x1040406;
constexpr RwUInt32 scratchHint = 0x1040018;
constexpr size_t readSpareRoom = 5;
// Equals rwIMAGEFORMATEXTENSIONSIZE, so the longest stored extension, terminator included, fits
// behind the name when ExtensionStep appends it.
constexpr size_t extensionSpareRoom = 20;
constexpr size_t maxExtensionCharacters = 18;

// The extension of a file name's last component, from its last dot; null when none.
const RwChar *FileExtension(const RwChar *name)
{
    // Each cut below narrows the search to the last component, so a dot in a directory name does
    // not count: "art.v2/wall" gives null, "art.v2/wall.bmp" gives ".bmp".
    const RwChar *component = name;
    if (const RwChar *colon = std::strrchr(component, ':')) {
        component = colon + 1;
    }
    if (const RwChar *slash = std::strrchr(component, '/')) {
        component = slash + 1;
    }
    if (const RwChar *backslash = std::strrchr(component, '\\')) {
        component = backslash + 1;
    }
    return std::strrchr(component, '.');
}

// Makes one of the module's buffers hold at least size bytes, keeping what it holds;
// false (error posted) when it cannot.
bool ReserveBuffer(RwChar **buffer, RwInt32 *bufferSize, size_t size, RwUInt32 hint)
{
    if (size <= static_cast<size_t>(*bufferSize)) {
        return true;
    }
    // The size is recorded in an RwInt32, which could not hold a larger value.
    if (size > INT32_MAX) {
        rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return false;
    }
    auto *const grown = static_cast<RwChar *>(RwRealloc(*buffer, size, hint));
    // The caller's pointer and size change only on success, so after a failure they still describe
    // the old buffer.
    if (!grown) {
        rwImagePostError(RwErrorMakeCode(rwERRORNOMEMORY, size));
        return false;
    }
    *buffer = grown;
    *bufferSize = static_cast<RwInt32>(size);
    return true;
}

bool ReserveScratch(RwImageModule *module, size_t size)
{
    return ReserveBuffer(&module->scratchMem, &module->scratchMemSize, size, scratchHint);
}

// One candidate name in the scratch buffer; returns false to end the walk.
typedef bool (*PathStep)(RwImageModule *module, size_t nameLength, void *data);

// Composes each candidate (prefix + name) in the scratch buffer, leaving spare bytes after
// it for the step, and hands it to the step until the step says stop or the path ends.
void WalkImagePath(const RwChar *name, size_t spare, PathStep step, void *data)
{
    RwImageModule *const module = rwImageModule();
    const size_t nameLength = std::strlen(name);
    // Drive-letter names and names from the root of the current drive stand alone; a name
    // beginning with '/' is looked for along the path like any other.
    if (RwPathIsAbsolute(name) || module->imagePath[0] == '\0') {
        if (ReserveScratch(module, nameLength + spare)) {
            // The terminator is copied too, so spare must be at least 1.
            std::memcpy(module->scratchMem, name, nameLength + 1);
            step(module, nameLength, data);
        }
        return;
    }
    // The path is indexed afresh at every prefix, as a step's callback may set a new one.
    size_t position = 0;
    // The piece after the last semicolon counts even when empty: path "tex/;" with name "a.bmp"
    // tries "tex/a.bmp", then "a.bmp".
    for (;;) {
        const RwChar *const prefix = module->imagePath + position;
        const RwChar *const end = std::strchr(prefix, ';');
        const size_t prefixLength = end ? size_t(end - prefix) : std::strlen(prefix);
        if (!ReserveScratch(module, prefixLength + nameLength + spare)) {
            return;
        }
        std::memcpy(module->scratchMem, prefix, prefixLength);
        std::memcpy(module->scratchMem + prefixLength, name, nameLength + 1);
        // By now end is only tested for null, never followed, since the step may have replaced the
        // path it pointed into.
        if (!step(module, prefixLength + nameLength, data) || !end) {
            return;
        }
        position += prefixLength + 1;
        // A step may have set a shorter path, leaving position beyond its terminator. A position
        // equal to the length is still valid: it is the empty last prefix.
        if (position >= std::strlen(module->imagePath) + 1) {
            return;
        }
    }
}

struct ReadWalk {
    RwImageCallBackRead read;
    RwImage *image;
};

bool ReadStep(RwImageModule *module, size_t, void *data)
{
    auto *const walk = static_cast<ReadWalk *>(data);
    // A missing file just moves the walk to the next prefix. So does a file its reader turns down,
    // so a later directory can still supply the picture.
    if (!RtFileSystemFileExists(module->scratchMem)) {
        return true;
    }
    // The reader receives the scratch buffer itself, so the name lasts only until another
    // candidate is composed there.
    walk->image = walk->read(module->scratchMem);
    return walk->image == nullptr;
}

struct ExtensionWalk {
    const RwChar *found;
};

bool ExtensionStep(RwImageModule *module, size_t nameLength, void *data)
{
    auto *const walk = static_cast<ExtensionWalk *>(data);
    // An earlier prefix outranks a newer format, because all formats are tried for one candidate
    // before the walk moves on.
    for (const RwImageFormat *format = module->imageFormats; format; format = format->nextFormat) {
        for (const RwChar *extension : {format->lowerCaseExtension, format->upperCaseExtension}) {
            // nameLength covers prefix and name, so each extension overwrites the one tried before
            // it.
            std::strcpy(module->scratchMem + nameLength, extension);
            if (RtFileSystemFileExists(module->scratchMem)) {
                // Points into the format record, not at a copy, so the result is usable only while
                // the format stays registered.
                walk->found = extension;
                return false;
            }
        }
    }
    return true;
}

const RwImageFormat *FindFormat(const RwChar *extension)
{
    // The extension is compared with its dot, and only in all-lower or all-upper case: ".bmp" and
    // ".BMP" match, ".Bmp" does not.
    for (const RwImageFormat *format = rwImageModule()->imageFormats; format; format = format->nextFormat) {
        if (std::strcmp(format->lowerCaseExtension, extension) == 0 ||
            std::strcmp(format->upperCaseExtension, extension) == 0) {
            return format;
        }
    }
    return nullptr;
}

// A raster of the format holding the image; the image is destroyed either way.
RwRaster *RasterFromImage(RwImage *image, RwInt32 width, RwInt32 height, RwInt32 depth, RwInt32 flags)
{
    // Callers must not touch the image after this call, whatever it returns; a failed create also
    // falls through to RwImageDestroy.
    RwRaster *raster = RwRasterCreate(width, height, depth, flags);
    if (raster && !RwRasterSetFromImage(raster, image)) {
        RwRasterDestroy(raster);
        raster = nullptr;
    }
    RwImageDestroy(image);
    return raster;
}

}  // namespace

const RwChar *RwImageSetPath(const RwChar *path)
{
    RwImageModule *const module = rwImageModule();
    const size_t size = std::strlen(path) + 1;
    // A path that is the current one fits its own buffer: the move below may overlap.
    if (!ReserveBuffer(&module->imagePath, &module->imagePathSize, size, pathHint)) {
        return nullptr;
    }
    std::memmove(module->imagePath, path, size);
    // Success returns the caller's own pointer, not the module's copy, which RwImageGetPath gives.
    return path;
}

const RwChar *RwImageGetPath() { return rwImageModule()->imagePath; }

void RwImageGetPathBuffer(RwChar **buffer, RwInt32 *size)
{
    RwImageModule *const module = rwImageModule();
    *buffer = module->imagePath;
    *size = module->imagePathSize;
}

RwBool RwImageRegisterImageFormat(const RwChar *imageFormat, RwImageCallBackRead imageRead,
                                  RwImageCallBackWrite imageWrite)
{
    RwImageModule *const module = rwImageModule();
    // The rest of each array is zero and strncpy fills at most 18 characters after the dot, so the
    // last byte remains a terminator. "Bmp" becomes ".bmp" and ".BMP"; a longer extension is cut
    // to 18 characters.
    RwChar lower[rwIMAGEFORMATEXTENSIONSIZE] = {'.'};
    RwChar upper[rwIMAGEFORMATEXTENSIONSIZE] = {'.'};
    std::strncpy(lower + 1, imageFormat, maxExtensionCharacters);
    std::strncpy(upper + 1, imageFormat, maxExtensionCharacters);
    RwStringToLower(lower + 1);
    RwStringToUpper(upper + 1);
    // A known extension is updated in place, and a null callback keeps the present one, so reader
    // and writer can be registered in separate calls.
    for (RwImageFormat *format = module->imageFormats; format; format = format->nextFormat) {
        if (std::strcmp(format->lowerCaseExtension, lower) == 0) {
            if (imageRead) {
                format->imageRead = imageRead;
            }
            if (imageWrite) {
                format->imageWrite = imageWrite;
            }
            return 1;
        }
    }
    auto *const format = static_cast<RwImageFormat *>(RwEngineFreeListAlloc(module->formatFreeList, formatHint));
    if (!format) {
        return 0;
    }
    std::memcpy(format->lowerCaseExtension, lower, sizeof(lower));
    std::memcpy(format->upperCaseExtension, upper, sizeof(upper));
    format->imageRead = imageRead;
    format->imageWrite = imageWrite;
    format->nextFormat = module->imageFormats;
    module->imageFormats = format;
    return 1;
}

RwImage *RwImageRead(const RwChar *imageName)
{
    if (!imageName) {
        rwImagePostError(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    const RwChar *const extension = FileExtension(imageName);
    if (!extension) {
        return nullptr;
    }
    const RwImageFormat *const format = FindFormat(extension);
    // An unregistered extension or a format without a reader gives null with no error posted here,
    // unlike a null name.
    if (!format || !format->imageRead) {
        return nullptr;
    }
    ReadWalk walk = {format->imageRead, nullptr};
    WalkImagePath(imageName, readSpareRoom, ReadStep, &walk);
    return walk.image;
}

RwImage *RwImageReadMasked(const RwChar *imageName, const RwChar *maskname)
{
    RwImage *const image = RwImageRead(imageName);
    // Without a mask name the plain image is the result. With one, a mask that cannot be read or
    // applied fails the whole call.
    if (!image || !maskname || maskname[0] == '\0') {
        return image;
    }
    RwImage *const mask = RwImageRead(maskname);
    if (mask) {
        RwImageMakeMask(mask);
        if (RwImageApplyMask(image, mask)) {
            RwImageDestroy(mask);
            return image;
        }
        RwImageDestroy(mask);
    }
    RwImageDestroy(image);
    return nullptr;
}

RwImage *RwImageWrite(RwImage *image, const RwChar *imageName)
{
    const RwChar *const extension = imageName ? std::strrchr(imageName, '.') : nullptr;
    const RwImageFormat *const format = extension ? FindFormat(extension) : nullptr;
    if (!format || !format->imageWrite) {
        return nullptr;
    }
    // The name goes to the writer as given; the image path is used for reading only.
    return format->imageWrite(image, imageName);
}

const RwChar *RwImageFindFileExtension(const RwChar *imageName)
{
    ExtensionWalk walk = {nullptr};
    WalkImagePath(imageName, extensionSpareRoom, ExtensionStep, &walk);
    return walk.found;
}

RwRaster *RwRasterRead(const RwChar *filename)
{
    RwImage *image = RwImageRead(filename);
    if (!image) {
        return nullptr;
    }
    RwInt32 width, height, depth, flags;
    if (!RwImageFindRasterFormat(image, rwRASTERTYPENORMAL, &width, &height, &depth, &flags)) {
        RwImageDestroy(image);
        return nullptr;
    }
    // Saved now because the image is replaced or destroyed below, while RwRasterSetImageSize still
    // needs the picture's size before resampling.
    const RwInt32 pictureWidth = image->width, pictureHeight = image->height;
    if (width != image->width || height != image->height) {
        RwImage *const resampled = RwImageCreateResample(image, width, height);
        RwImageDestroy(image);
        if (!resampled) {
            return nullptr;
        }
        image = resampled;
    }
    RwRaster *const raster = RasterFromImage(image, width, height, depth, flags);
    return raster ? RwRasterSetImageSize(raster, pictureWidth, pictureHeight) : nullptr;
}

RwRaster *RwRasterReadMaskedRaster(const RwChar *filename, const RwChar *maskname)
{
    RwImage *const image = RwImageReadMasked(filename, maskname);
    if (!image) {
        return nullptr;
    }
    // Width and height are read before RasterFromImage destroys the image. Unlike RwRasterRead,
    // this looks up no raster format and does not resample; it passes 0 for depth and flags.
    return RasterFromImage(image, image->width, image->height, 0, 0);
}
