// The image module's data in the engine record, shared by the image source files.
#pragma once

#include "engine/core/image.h"

struct RwFreeList;

constexpr RwUInt32 rwIMAGEMODULEID = 0x406;
constexpr RwUInt32 rwIMAGEHINT = 0x30018;           // image records and pixel blocks
constexpr RwInt32 rwIMAGEFORMATEXTENSIONSIZE = 20;  // a dot, 18 characters, terminator
// The largest pixel block an image may have: well above any texture, well below what a
// 32-bit size or offset could express.
constexpr RwUInt64 rwIMAGEMAXPIXELBYTES = RwUInt64(1) << 30;

struct RwImageFormat {
    RwChar lowerCaseExtension[rwIMAGEFORMATEXTENSIONSIZE];
    RwChar upperCaseExtension[rwIMAGEFORMATEXTENSIONSIZE];
    RwImageCallBackRead imageRead;
    RwImageCallBackWrite imageWrite;
    RwImageFormat *nextFormat;
};

struct RwImageModule {
    RwFreeList *imageFreeList;
    RwChar *imagePath;
    RwInt32 imagePathSize;
    RwUInt8 gammaTable[256];
    RwUInt8 invGammaTable[256];
    RwReal gammaValue;
    RwChar *scratchMem;  // composed file names
    RwInt32 scratchMemSize;
    RwFreeList *formatFreeList;
    RwImageFormat *imageFormats;  // newest first
};

RwImageModule *rwImageModule();
const RwPluginRegistry *rwImageRegistry();

// Posts an error under the image module's reporting rules (common codes read back with id 0).
void rwImagePostError(RwInt32 code);
