// The texture module (core module 0x408): texture and dictionary records, the list of all
// dictionaries, the current dictionary, finding and reading textures by name, and the
// callbacks and options of the texture reads.
#include "engine/core/texture.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/freelist.h"
#include "engine/core/memory.h"
#include "engine/core/modules.h"
#include "engine/core/raster.h"
#include "engine/core/string_functions.h"

namespace {

constexpr RwUInt32 textureModuleId = 0x408;
constexpr RwUInt32 textureFreeListHint = 0x40006;
constexpr RwUInt32 textureHint = 0x30006;
constexpr RwUInt32 dictionaryFreeListHint = 0x40408;
constexpr RwUInt32 dictionaryHint = 0x30016;

// The module's block inside the engine instance, found through moduleOffset. ModuleOpen fills it,
// and the setters below change it for all later texture reads.
struct TextureModule {
    RwLinkList texDictList;
    RwFreeList *textureFreeList;
    RwFreeList *dictFreeList;
    RwTexDictionary *currentTexDict;
    RwTextureCallBackRead textureReadFunc;
    RwTextureCallBackFind textureFindFunc;
    RwBool haveTexMipmaps;
    RwBool generateTexMipmaps;
    RwTextureCallBackMipmapGeneration mipmapGenerationFunc;
    RwTextureCallBackMipmapName mipmapNameFunc;
};

// Stays -1 until ModuleOpen stores the real offset; Module() gives a usable pointer only after
// that.
RwInt32 moduleOffset = -1;
// The dictionary ModuleOpen creates. RwTexDictionaryDestroy nulls this when a caller destroys it
// early, so ModuleClose does not destroy it a second time.
RwTexDictionary *defaultDictionary = nullptr;
RwInt32 textureBlockSize = 128;
RwInt32 texturePreallocBlocks = 1;
RwInt32 dictBlockSize = 5;
RwInt32 dictPreallocBlocks = 1;
// Both registries exist before the engine starts, since plug-ins add their data to them first.
// ModuleOpen takes the freelist entry sizes from sizeOfStruct, so a plug-in added after that would
// have no room in the records.
RwPluginRegistry textureRegistry = RwPluginRegistryInitializer(sizeof(RwTexture));
RwPluginRegistry dictRegistry = RwPluginRegistryInitializer(sizeof(RwTexDictionary));

TextureModule *Module() { return rwEngineModuleData<TextureModule>(moduleOffset); }

// Compares addresses only and never reads through dict, so the argument need not point to a live
// dictionary.
bool DictionaryListed(const RwTexDictionary *dict)
{
    RwLinkList *const list = &Module()->texDictList;
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        if (rwLLLinkGetData(link, RwTexDictionary, lInInstance) == dict) {
            return true;
        }
    }
    return false;
}

// Brings the module up in dependency order: the offset first, because Module() needs it, then the
// list and both freelists, because creating the default dictionary allocates from one and links
// into the other. Null reports failure, with whatever was created released again.
void *ModuleOpen(void *instance, RwInt32 offset, RwInt32)
{
    moduleOffset = offset;
    TextureModule *const module = Module();
    std::memset(module, 0, sizeof(TextureModule));
    rwLinkListInitialize(&module->texDictList);
    // The entry size is the registry's, not sizeof(RwTexture), so that each record also holds the
    // plug-in data behind the struct.
    module->textureFreeList = RwFreeListCreateAndPreallocateSpace(textureRegistry.sizeOfStruct, textureBlockSize, 8,
                                                                  texturePreallocBlocks, nullptr, textureFreeListHint);
    module->dictFreeList = RwFreeListCreateAndPreallocateSpace(dictRegistry.sizeOfStruct, dictBlockSize, 8,
                                                               dictPreallocBlocks, nullptr, dictionaryFreeListHint);
    // Either freelist may have failed alone, so each is checked before it is destroyed.
    if (!module->textureFreeList || !module->dictFreeList) {
        if (module->textureFreeList) {
            RwFreeListDestroy(module->textureFreeList);
        }
        if (module->dictFreeList) {
            RwFreeListDestroy(module->dictFreeList);
        }
        return nullptr;
    }
    defaultDictionary = RwTexDictionaryCreate();
    if (!defaultDictionary) {
        RwFreeListDestroy(module->dictFreeList);
        RwFreeListDestroy(module->textureFreeList);
        return nullptr;
    }
    // With a current dictionary set from the start, textures read by name are collected there and
    // found again without the caller setting one up.
    module->currentTexDict = defaultDictionary;
    module->textureReadFunc = RwTextureReadDefault;
    module->textureFindFunc = RwTextureFindDefault;
    module->mipmapGenerationFunc = RwTextureRasterGenerateMipmapsDefault;
    module->mipmapNameFunc = RwTextureMipmapNameDefault;
    module->haveTexMipmaps = 0;
    module->generateTexMipmaps = 0;
    return instance;
}

// The default dictionary goes first, because destroying it returns its textures and its own record
// to the freelists that are destroyed next.
void *ModuleClose(void *instance, RwInt32, RwInt32)
{
    TextureModule *const module = Module();
    if (defaultDictionary && DictionaryListed(defaultDictionary)) {
        RwTexDictionaryDestroy(defaultDictionary);
    }
    defaultDictionary = nullptr;
    RwFreeListDestroy(module->dictFreeList);
    RwFreeListDestroy(module->textureFreeList);
    module->dictFreeList = nullptr;
    module->textureFreeList = nullptr;
    return instance;
}

}  // namespace

RwInt32 rwTextureModuleRegister()
{
    return RwEngineRegisterPlugin(sizeof(TextureModule), textureModuleId, ModuleOpen, ModuleClose);
}

// Null is copied as an empty name, and bufferSize must be at least 1. With 32 bytes, a
// 31-character name fits whole; a 40-character one posts the error, copies 31 characters and puts
// the terminator in buffer[31].
void rwTextureCopyName(RwChar *buffer, const RwChar *name, size_t bufferSize)
{
    const RwChar *const source = name ? name : "";
    const size_t length = std::strlen(source);
    if (length >= bufferSize) {
        rwErrorPost(RwErrorMakeCode(rwERRORNAMETOOLONG, source, bufferSize, bufferSize - 1, source[bufferSize - 1]));
    }
    const size_t copied = length < bufferSize ? length : bufferSize - 1;
    std::memcpy(buffer, source, copied);
    buffer[copied] = '\0';
}

const RwPluginRegistry *rwTextureRegistry() { return &textureRegistry; }

const RwPluginRegistry *rwTexDictionaryRegistry() { return &dictRegistry; }

// The new texture starts with one reference, the caller's, and belongs to no dictionary. It keeps
// the raster pointer as given, and the last RwTextureDestroy destroys that raster. A null raster
// is allowed.
RwTexture *RwTextureCreate(RwRaster *raster)
{
    auto *const texture = static_cast<RwTexture *>(RwEngineFreeListAlloc(Module()->textureFreeList, textureHint));
    if (!texture) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RwTexture)));
        return nullptr;
    }
    texture->raster = raster;
    texture->dict = nullptr;
    rwLLLinkInitialize(&texture->lInDictionary);
    texture->name[0] = '\0';
    texture->mask[0] = '\0';
    // Wrap in both directions with nearest filtering: (1 << 12) | (1 << 8) | 1 = 0x1101.
    texture->filterAddressing = (rwTEXTUREADDRESSWRAP << 12) | (rwTEXTUREADDRESSWRAP << 8) | rwTEXTUREFILTERNEAREST;
    texture->refCount = 1;
    // Plug-in constructors run last, so they see a texture whose own fields are all set.
    RwPluginRegistryInitObject(&textureRegistry, texture);
    return texture;
}

// Drops one reference; only the last one tears the texture down. With refCount 2, the first call
// leaves 1 and returns, and the second frees the record.
RwBool RwTextureDestroy(RwTexture *texture)
{
    if (--texture->refCount > 0) {
        return 1;
    }
    // Destructors may look the texture up; it counts as alive while they run.
    texture->refCount = 1;
    RwPluginRegistryDeInitObject(&textureRegistry, texture);
    // Unlinking must come before the record is freed, or the dictionary's list would run through
    // freed memory.
    RwTexDictionaryRemoveTexture(texture);
    if (texture->raster) {
        RwRasterDestroy(texture->raster);
        texture->raster = nullptr;
    }
    texture->refCount = 0;
    RwEngineFreeListFree(Module()->textureFreeList, texture);
    return 1;
}

RwTexture *RwTextureAddRef(RwTexture *texture)
{
    ++texture->refCount;
    return texture;
}

RwTexture *RwTextureSetName(RwTexture *texture, const RwChar *name)
{
    rwTextureCopyName(texture->name, name, rwTEXTUREBASENAMELENGTH);
    return texture;
}

RwTexture *RwTextureSetMaskName(RwTexture *texture, const RwChar *maskName)
{
    rwTextureCopyName(texture->mask, maskName, rwTEXTUREBASENAMELENGTH);
    return texture;
}

// Null only clears the pointer and leaves the old raster to whoever holds it. A real raster goes
// through the driver's standard function, and null is returned when that refuses it.
RwTexture *RwTextureSetRaster(RwTexture *texture, RwRaster *raster)
{
    if (!raster) {
        texture->raster = nullptr;
        return texture;
    }
    return rwStandardFunctionCall(rwSTANDARDTEXTURESETRASTER, texture, raster, 0) ? texture : nullptr;
}

RwTexture *RwTextureSetFilterMode(RwTexture *texture, RwTextureFilterMode filtering)
{
    texture->filterAddressing = (texture->filterAddressing & ~0xFFu) | (static_cast<RwUInt32>(filtering) & 0xFF);
    return texture;
}

// Sets U and V together. The mode is masked to four bits so it cannot spill into a neighbouring
// field: clamp (3) turns 0x1101 into 0x3301, while U alone would give 0x1301 and V alone 0x3101.
RwTexture *RwTextureSetAddressing(RwTexture *texture, RwTextureAddressMode addressing)
{
    const RwUInt32 mode = static_cast<RwUInt32>(addressing) & 0x0F;
    texture->filterAddressing = (texture->filterAddressing & ~0xFF00u) | (mode << 8) | (mode << 12);
    return texture;
}

RwTexture *RwTextureSetAddressingU(RwTexture *texture, RwTextureAddressMode addressing)
{
    texture->filterAddressing =
        (texture->filterAddressing & ~0x0F00u) | ((static_cast<RwUInt32>(addressing) & 0x0F) << 8);
    return texture;
}

RwTexture *RwTextureSetAddressingV(RwTexture *texture, RwTextureAddressMode addressing)
{
    texture->filterAddressing =
        (texture->filterAddressing & ~0xF000u) | ((static_cast<RwUInt32>(addressing) & 0x0F) << 12);
    return texture;
}

// Asks the find callback first and the read callback only when nothing is found, so a name already
// loaded is shared, not read twice. The caller gets a reference to release with RwTextureDestroy
// in either case.
RwTexture *RwTextureRead(const RwChar *name, const RwChar *maskName)
{
    TextureModule *const module = Module();
    if (!name) {
        rwErrorPost(RwErrorMakeCode(rwERRORNULLPOINTER));
        return nullptr;
    }
    if (module->textureFindFunc) {
        // A hit is decided by the name alone; maskName plays no part. The find callback adds no
        // reference itself, so it is added here.
        if (RwTexture *const found = module->textureFindFunc(name)) {
            ++found->refCount;
            return found;
        }
    }
    RwTexture *const texture = module->textureReadFunc ? module->textureReadFunc(name, maskName) : nullptr;
    if (!texture) {
        rwErrorPost(RwErrorMakeCode(rwERRORTEXTURENOTFOUND, name, maskName ? maskName : "(null)"));
        return nullptr;
    }
    // Adding takes no further reference: with the default callbacks, a first read leaves refCount
    // at 1 and a second read of the same name raises it to 2. Without a current dictionary the
    // texture stays in none, and the default find will not see it later.
    if (module->currentTexDict) {
        RwTexDictionaryAddTexture(module->currentTexDict, texture);
    }
    return texture;
}

// A current dictionary limits the search to itself, even when another holds the name. Only with
// none set are all dictionaries searched, in list order, and the first match wins.
RwTexture *RwTextureFindDefault(const RwChar *name)
{
    TextureModule *const module = Module();
    if (module->currentTexDict) {
        return RwTexDictionaryFindNamedTexture(module->currentTexDict, name);
    }
    RwLinkList *const list = &module->texDictList;
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        if (RwTexture *const found =
                RwTexDictionaryFindNamedTexture(rwLLLinkGetData(link, RwTexDictionary, lInInstance), name)) {
            return found;
        }
    }
    return nullptr;
}

// Returns 0 when no name callback is set. The callback edits both names in place, so the buffers
// need room for what it appends.
RwBool RwTextureGenerateMipmapName(RwChar *name, RwChar *maskName, RwUInt8 mipLevel, RwInt32 format)
{
    const RwTextureCallBackMipmapName callBack = Module()->mipmapNameFunc;
    return callBack ? callBack(name, maskName, mipLevel, format) : 0;
}

RwBool RwTextureRasterGenerateMipmaps(RwRaster *raster, RwImage *image)
{
    const RwTextureCallBackMipmapGeneration callBack = Module()->mipmapGenerationFunc;
    return callBack && callBack(raster, image) != nullptr;
}

// Appends 'm' and one hexadecimal digit, so "sky" at level 10 becomes "skyma". Level 0 and levels
// above 15 leave the names as they are and still return 1. Both buffers need two spare characters.
RwBool RwTextureMipmapNameDefault(RwChar *name, RwChar *maskName, RwUInt8 mipLevel, RwInt32)
{
    if (mipLevel < 1 || mipLevel > 15) {
        return 1;
    }
    static const RwChar digits[] = "0123456789abcdef";
    const RwChar suffix[3] = {'m', digits[mipLevel], '\0'};
    std::strcat(name, suffix);
    // An empty mask name means there is no mask, and must stay empty at every level.
    if (maskName && maskName[0] != '\0') {
        std::strcat(maskName, suffix);
    }
    return 1;
}

// Null is accepted: RwTextureRead then skips the search and goes straight to the read callback.
RwBool RwTextureSetFindCallback(RwTextureCallBackFind callBack)
{
    Module()->textureFindFunc = callBack;
    return 1;
}

RwTextureCallBackFind RwTextureGetFindCallback() { return Module()->textureFindFunc; }

// With null here, RwTextureRead can return only textures the find callback supplies; any other
// name ends in the not-found error.
RwBool RwTextureSetReadCallback(RwTextureCallBackRead callBack)
{
    Module()->textureReadFunc = callBack;
    return 1;
}

RwTextureCallBackRead RwTextureGetReadCallback() { return Module()->textureReadFunc; }

RwBool RwTextureSetMipmapping(RwBool enable)
{
    Module()->haveTexMipmaps = enable;
    return 1;
}

RwBool RwTextureGetMipmapping() { return Module()->haveTexMipmaps; }

RwBool RwTextureSetAutoMipmapping(RwBool enable)
{
    Module()->generateTexMipmaps = enable;
    return 1;
}

RwBool RwTextureGetAutoMipmapping() { return Module()->generateTexMipmaps; }

RwBool RwTextureSetMipmappingAndAuto(RwBool enable)
{
    Module()->haveTexMipmaps = enable;
    Module()->generateTexMipmaps = enable;
    return 1;
}

RwBool RwTextureSetMipmapGenerationCallback(RwTextureCallBackMipmapGeneration callBack)
{
    Module()->mipmapGenerationFunc = callBack;
    return 1;
}

RwTextureCallBackMipmapGeneration RwTextureGetMipmapGenerationCallback() { return Module()->mipmapGenerationFunc; }

RwBool RwTextureSetMipmapNameCallback(RwTextureCallBackMipmapName callBack)
{
    Module()->mipmapNameFunc = callBack;
    return 1;
}

RwTextureCallBackMipmapName RwTextureGetMipmapNameCallback() { return Module()->mipmapNameFunc; }

RwTexDictionary *RwTexDictionaryCreate()
{
    TextureModule *const module = Module();
    auto *const dict = static_cast<RwTexDictionary *>(RwEngineFreeListAlloc(module->dictFreeList, dictionaryHint));
    if (!dict) {
        rwErrorPost(RwErrorMakeCode(rwERRORNOMEMORY, sizeof(RwTexDictionary)));
        return nullptr;
    }
    dict->object = {rwTEXDICTIONARY, 0, 0, 0, nullptr};
    rwLinkListInitialize(&dict->texturesInDict);
    // Linked before the plug-in constructors run, so they can already reach the dictionary through
    // the engine's list.
    rwLinkListAddLLLink(&module->texDictList, &dict->lInInstance);
    RwPluginRegistryInitObject(&dictRegistry, dict);
    return dict;
}

// Drops one reference from each texture inside, then frees the record. Textures with other
// references survive outside any dictionary.
RwBool RwTexDictionaryDestroy(RwTexDictionary *dict)
{
    TextureModule *const module = Module();
    // Destroying the current dictionary leaves none current, not another one: default finds then
    // search all dictionaries, and newly read textures are no longer collected.
    if (module->currentTexDict == dict) {
        module->currentTexDict = nullptr;
    }
    // Each texture leaves the dictionary before its reference is dropped, so one that
    // others still hold keeps no pointer into the freed dictionary.
    while (!rwLinkListEmpty(&dict->texturesInDict)) {
        RwTexture *const texture =
            rwLLLinkGetData(rwLinkListGetFirstLLLink(&dict->texturesInDict), RwTexture, lInDictionary);
        RwTexDictionaryRemoveTexture(texture);
        RwTextureDestroy(texture);
    }
    // Plug-in destructors see a dictionary that is already empty but still in the engine's list.
    RwPluginRegistryDeInitObject(&dictRegistry, dict);
    rwLLLinkRemove(&dict->lInInstance);
    if (dict == defaultDictionary) {
        defaultDictionary = nullptr;
    }
    RwEngineFreeListFree(module->dictFreeList, dict);
    return 1;
}

// A texture is in at most one dictionary, as it has a single link, so it leaves its old one first.
// The reference count is unchanged: the dictionary takes over a reference the caller had.
RwTexture *RwTexDictionaryAddTexture(RwTexDictionary *dict, RwTexture *texture)
{
    RwTexDictionaryRemoveTexture(texture);
    texture->dict = dict;
    rwLinkListAddLLLink(&dict->texturesInDict, &texture->lInDictionary);
    return texture;
}

RwTexture *RwTexDictionaryRemoveTexture(RwTexture *texture)
{
    // A non-null dict is the mark that the link is in a list; unlinking without it would follow
    // pointers that were never set. Calling this twice is therefore harmless.
    if (texture->dict) {
        rwLLLinkRemove(&texture->lInDictionary);
        texture->dict = nullptr;
    }
    return texture;
}

// Returns the first match in list order without adding a reference, so a caller that keeps the
// texture must call RwTextureAddRef.
RwTexture *RwTexDictionaryFindNamedTexture(RwTexDictionary *dict, const RwChar *name)
{
    if (!name) {
        return nullptr;
    }
    RwLinkList *const list = &dict->texturesInDict;
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        RwTexture *const texture = rwLLLinkGetData(link, RwTexture, lInDictionary);
        // ASCII letters compare without case; every other byte exactly.
        if (RwStringCompareIgnoringCase(texture->name, name) == 0) {
            return texture;
        }
    }
    return nullptr;
}

const RwTexDictionary *RwTexDictionaryForAllTextures(const RwTexDictionary *dict, RwTextureCallBack callBack,
                                                     void *data)
{
    auto *const list = const_cast<RwLinkList *>(&dict->texturesInDict);
    RwLLLink *link = rwLinkListGetFirstLLLink(list);
    while (link != rwLinkListGetTerminator(list)) {
        // The next link is saved before the call, so the callback may remove or destroy the
        // texture it is given, but not the one after it.
        RwLLLink *const next = link->next;
        if (!callBack(rwLLLinkGetData(link, RwTexture, lInDictionary), data)) {
            break;
        }
        link = next;
    }
    return dict;
}

// Visits dictionaries until a callback returns null; the result is 1 even when the walk stops
// early. The callback may destroy the dictionary it receives, since the next link is already
// saved.
RwBool RwTexDictionaryForAllTexDictionaries(RwTexDictionaryCallBack callBack, void *data)
{
    RwLinkList *const list = &Module()->texDictList;
    RwLLLink *link = rwLinkListGetFirstLLLink(list);
    while (link != rwLinkListGetTerminator(list)) {
        RwLLLink *const next = link->next;
        if (!callBack(rwLLLinkGetData(link, RwTexDictionary, lInInstance), data)) {
            break;
        }
        link = next;
    }
    return 1;
}

// Null is allowed and widens default finds to all dictionaries. No ownership passes: the
// dictionary still has to be destroyed by its holder.
RwTexDictionary *RwTexDictionarySetCurrent(RwTexDictionary *dict)
{
    Module()->currentTexDict = dict;
    return dict;
}

RwTexDictionary *RwTexDictionaryGetCurrent() { return Module()->currentTexDict; }

// No count is stored, so every call walks the whole list.
RwInt32 RwTexDictionaryCountTextures(const RwTexDictionary *dict)
{
    RwInt32 count = 0;
    auto *const list = const_cast<RwLinkList *>(&dict->texturesInDict);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        ++count;
    }
    return count;
}

RwInt32 RwTextureRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&textureRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwTextureGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&textureRegistry, pluginID);
}

RwInt32 RwTextureRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                      RwPluginDataChunkWriteCallBack writeCB,
                                      RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&textureRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwTextureSetStreamAlwaysCallback(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&textureRegistry, pluginID, alwaysCB);
}

RwBool RwTextureValidatePlugins() { return 1; }

RwInt32 RwTexDictionaryRegisterPlugin(RwInt32 size, RwUInt32 pluginID, RwPluginObjectConstructor constructCB,
                                      RwPluginObjectDestructor destructCB, RwPluginObjectCopy copyCB)
{
    return RwPluginRegistryAddPlugin(&dictRegistry, size, pluginID, constructCB, destructCB, copyCB);
}

RwInt32 RwTexDictionaryGetPluginOffset(RwUInt32 pluginID)
{
    return RwPluginRegistryGetPluginOffset(&dictRegistry, pluginID);
}

RwInt32 RwTexDictionaryRegisterPluginStream(RwUInt32 pluginID, RwPluginDataChunkReadCallBack readCB,
                                            RwPluginDataChunkWriteCallBack writeCB,
                                            RwPluginDataChunkGetSizeCallBack getSizeCB)
{
    return RwPluginRegistryRegisterStream(&dictRegistry, pluginID, readCB, writeCB, getSizeCB);
}

RwInt32 RwTexDictionarySetStreamAlwaysCallback(RwUInt32 pluginID, RwPluginDataChunkAlwaysCallBack alwaysCB)
{
    return RwPluginRegistryRegisterStreamAlways(&dictRegistry, pluginID, alwaysCB);
}

RwBool RwTexDictionaryValidatePlugins() { return 1; }

// ModuleOpen reads these values when it creates the freelist; a later call changes nothing until
// the module is opened again.
void RwTextureSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    textureBlockSize = blockSize;
    texturePreallocBlocks = numBlocksToPrealloc;
}

void RwTexDictionarySetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc)
{
    dictBlockSize = blockSize;
    dictPreallocBlocks = numBlocksToPrealloc;
}
