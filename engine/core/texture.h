// Textures and texture dictionaries. A texture names a raster and says how it is sampled;
// a dictionary is a named collection of textures. Textures are found by name in the
// dictionaries (only in the current one when one is set) or read from image files along
// the image path, with their mip levels; the texture chunk (type 6) and the dictionary
// chunk (type 0x16, native driver textures) are written and read here.
#pragma once

#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/plugin.h"
#include "engine/core/types.h"

struct RwRaster;
struct RwStream;
struct RwTexDictionary;

constexpr RwInt32 rwTEXTUREBASENAMELENGTH = 32;  // 31 characters and the terminator

struct RwTexture {
    RwRaster *raster;  // first, so a texture reads as a pointer to its raster
    RwTexDictionary *dict;
    RwLLLink lInDictionary;
    RwChar name[rwTEXTUREBASENAMELENGTH];
    RwChar mask[rwTEXTUREBASENAMELENGTH];
    RwUInt32 filterAddressing;  // bits 0-7 filter, 8-11 U addressing, 12-15 V addressing
    RwInt32 refCount;
    // texture plug-in data follows
};

struct RwTexDictionary {
    RwObjectHeader object;  // type rwTEXDICTIONARY
    RwLinkList texturesInDict;
    RwLLLink lInInstance;  // in the engine's list of dictionaries
    // dictionary plug-in data follows
};

constexpr RwUInt8 rwTEXDICTIONARY = 6;

enum RwTextureFilterMode : RwInt32 {
    rwTEXTUREFILTERNAFILTERMODE = 0,
    rwTEXTUREFILTERNEAREST = 1,
    rwTEXTUREFILTERLINEAR = 2,
    rwTEXTUREFILTERMIPNEAREST = 3,
    rwTEXTUREFILTERMIPLINEAR = 4,
    rwTEXTUREFILTERLINEARMIPNEAREST = 5,
    rwTEXTUREFILTERLINEARMIPLINEAR = 6,
};

enum RwTextureAddressMode : RwInt32 {
    rwTEXTUREADDRESSNATEXTUREADDRESS = 0,
    rwTEXTUREADDRESSWRAP = 1,
    rwTEXTUREADDRESSMIRROR = 2,
    rwTEXTUREADDRESSCLAMP = 3,
    rwTEXTUREADDRESSBORDER = 4,
};

typedef RwTexture *(*RwTextureCallBackRead)(const RwChar *name, const RwChar *maskName);
typedef RwTexture *(*RwTextureCallBackFind)(const RwChar *name);
typedef RwTexture *(*RwTextureCallBack)(RwTexture *texture, void *data);
typedef RwTexDictionary *(*RwTexDictionaryCallBack)(RwTexDictionary *dict, void *data);
typedef RwRaster *(*RwTextureCallBackMipmapGeneration)(RwRaster *raster, RwImage *image);
typedef RwBool (*RwTextureCallBackMipmapName)(RwChar *name, RwChar *maskName, RwUInt8 mipLevel, RwInt32 format);

// Filter and addressing.
inline RwTextureFilterMode RwTextureGetFilterMode(const RwTexture *t)
{
    return static_cast<RwTextureFilterMode>(t->filterAddressing & 0xFF);
}
inline RwTextureAddressMode RwTextureGetAddressingU(const RwTexture *t)
{
    return static_cast<RwTextureAddressMode>((t->filterAddressing >> 8) & 0x0F);
}
inline RwTextureAddressMode RwTextureGetAddressingV(const RwTexture *t)
{
    return static_cast<RwTextureAddressMode>((t->filterAddressing >> 12) & 0x0F);
}
RwTexture *RwTextureSetFilterMode(RwTexture *texture, RwTextureFilterMode filtering);
RwTexture *RwTextureSetAddressing(RwTexture *texture, RwTextureAddressMode addressing);
RwTexture *RwTextureSetAddressingU(RwTexture *texture, RwTextureAddressMode addressing);
RwTexture *RwTextureSetAddressingV(RwTexture *texture, RwTextureAddressMode addressing);
inline RwRaster *RwTextureGetRaster(const RwTexture *t) { return t->raster; }
inline const RwChar *RwTextureGetName(const RwTexture *t) { return t->name; }
inline const RwChar *RwTextureGetMaskName(const RwTexture *t) { return t->mask; }
inline RwTexDictionary *RwTextureGetDictionary(const RwTexture *t) { return t->dict; }

// Textures.
RwTexture *RwTextureCreate(RwRaster *raster);
RwBool RwTextureDestroy(RwTexture *texture);
RwTexture *RwTextureAddRef(RwTexture *texture);
RwTexture *RwTextureSetName(RwTexture *texture, const RwChar *name);
RwTexture *RwTextureSetMaskName(RwTexture *texture, const RwChar *maskName);
RwTexture *RwTextureSetRaster(RwTexture *texture, RwRaster *raster);
RwTexture *RwTextureRead(const RwChar *name, const RwChar *maskName);
RwBool RwTextureGenerateMipmapName(RwChar *name, RwChar *maskName, RwUInt8 mipLevel, RwInt32 format);
RwBool RwTextureRasterGenerateMipmaps(RwRaster *raster, RwImage *image);

// The default callbacks, for callers that chain to them.
RwTexture *RwTextureFindDefault(const RwChar *name);
RwTexture *RwTextureReadDefault(const RwChar *name, const RwChar *maskName);
// The two roads of the default read: one level from the image files, or every mip level
// (built by the driver when automatic mipmapping is on, else each read from its own files).
RwTexture *RwTextureReadPlain(const RwChar *name, const RwChar *maskName);
RwTexture *RwTextureReadMipmapped(const RwChar *name, const RwChar *maskName);
RwBool RwTextureMipmapNameDefault(RwChar *name, RwChar *maskName, RwUInt8 mipLevel, RwInt32 format);
RwRaster *RwTextureRasterGenerateMipmapsDefault(RwRaster *raster, RwImage *image);

// Callbacks and reading options.
RwBool RwTextureSetFindCallback(RwTextureCallBackFind callBack);
RwTextureCallBackFind RwTextureGetFindCallback();
RwBool RwTextureSetReadCallback(RwTextureCallBackRead callBack);
RwTextureCallBackRead RwTextureGetReadCallback();
RwBool RwTextureSetMipmapping(RwBool enable);
RwBool RwTextureGetMipmapping();
RwBool RwTextureSetAutoMipmapping(RwBool enable);
RwBool RwTextureGetAutoMipmapping();
RwBool RwTextureSetMipmappingAndAuto(RwBool enable);
RwBool RwTextureSetMipmapGenerationCallback(RwTextureCallBackMipmapGeneration callBack);
RwTextureCallBackMipmapGeneration RwTextureGetMipmapGenerationCallback();
RwBool RwTextureSetMipmapNameCallback(RwTextureCallBackMipmapName callBack);
RwTextureCallBackMipmapName RwTextureGetMipmapNameCallback();

// Images prepared for rasters (the file road of the texture reads).
RwImage *RwImageReadForRaster(const RwChar *maskName, const RwChar *name, RwInt32 rasterFlags, RwInt32 *width,
                              RwInt32 *height, RwInt32 *depth, RwInt32 *format);
RwImage *RwImagePalettize(RwImage *image, RwInt32 depth);
RwBool RwImagePalettizeShared(RwImage **images, RwInt32 count, RwRGBA *palette, const RwImage *keep, RwInt32 depth);

// Dictionaries.
RwTexDictionary *RwTexDictionaryCreate();
RwBool RwTexDictionaryDestroy(RwTexDictionary *dict);
RwTexture *RwTexDictionaryAddTexture(RwTexDictionary *dict, RwTexture *texture);
RwTexture *RwTexDictionaryRemoveTexture(RwTexture *texture);
RwTexture *RwTexDictionaryFindNamedTexture(RwTexDictionary *dict, const RwChar *name);
const RwTexDictionary *RwTexDictionaryForAllTextures(const RwTexDictionary *dict, RwTextureCallBack callBack,
                                                     void *data);
RwBool RwTexDictionaryForAllTexDictionaries(RwTexDictionaryCallBack callBack, void *data);
RwTexDictionary *RwTexDictionarySetCurrent(RwTexDictionary *dict);
RwTexDictionary *RwTexDictionaryGetCurrent();
RwInt32 RwTexDictionaryCountTextures(const RwTexDictionary *dict);

// Chunks. The readers start after their chunk's header.
RwUInt32 RwTextureStreamGetSize(const RwTexture *texture);
const RwTexture *RwTextureStreamWrite(const RwTexture *texture, RwStream *stream);
RwTexture *RwTextureStreamRead(RwStream *stream);
struct RwTextureChunkInfo {
    RwInt32 filtering;
    RwInt32 addressingU;
    RwInt32 addressingV;
};
RwTextureChunkInfo *RwTextureChunkInfoRead(RwStream *stream, RwTextureChunkInfo *textureChunkInfo, RwInt32 *bytesRead);
RwUInt32 RwTexDictionaryStreamGetSize(const RwTexDictionary *dict);
const RwTexDictionary *RwTexDictionaryStreamWrite(const RwTexDictionary *dict, RwStream *stream);
RwTexDictionary *RwTexDictionaryStreamRead(RwStream *stream);

// Plug-ins, registered before the engine opens.
RwInt32 RwTextureRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID);
RwInt32 RwTextureRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                      RwPluginDataChunkWriteCallBack writeCB,
                                      RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwTextureSetStreamAlwaysCallback(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwBool RwTextureValidatePlugins();
RwInt32 RwTexDictionaryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                      RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB);
RwInt32 RwTexDictionaryGetPluginOffset(RwUInt32 pluginID);
RwInt32 RwTexDictionaryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                            RwPluginDataChunkWriteCallBack writeCB,
                                            RwPluginDataChunkGetSizeCallBack getSizeCB);
RwInt32 RwTexDictionarySetStreamAlwaysCallback(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB);
RwBool RwTexDictionaryValidatePlugins();

// Before RwEngineStart: entries per block and blocks preallocated of the texture (128, 1)
// and dictionary (5, 1) freelists.
void RwTextureSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
void RwTexDictionarySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);

// Engine-internal: copies a name into a buffer of bufferSize bytes; a name that does not fit
// with its terminator posts the name-too-long error and is cut.
void rwTextureCopyName(RwChar *buffer, const RwChar *name, size_t bufferSize);

// Engine-internal: the plug-in registries, for readers outside the module.
const RwPluginRegistry *rwTextureRegistry();
const RwPluginRegistry *rwTexDictionaryRegistry();
