// The texture chunk (type 6: filtering and addressing, name, mask name, plug-in data) and
// the texture dictionary chunk (type 0x16: native driver textures, chunk type 0x15).
#include <cstring>

#include "engine/core/chunk.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"

namespace {

// Saves and loads textures in two forms: as names with a filter word, which reading resolves
// through RwTextureRead, and as whole dictionaries whose texture data the driver reads and writes
// through standard calls. The size functions must agree with the writers byte for byte, because
// sizes go into chunk headers ahead of the data. The readers start by looking for the struct
// chunk, so the header of the chunk around it must already have been consumed. Reading a single
// texture borrows the global mipmapping settings and puts them back.
constexpr RwUInt32 autoMipmapClearBit = 0x10000;  // the raster's levels are not built by the driver
constexpr RwUInt32 readNameBufferSize = 128;
constexpr RwUInt32 maxDictionaryTextures = 65535;

// The 4-byte payload of a struct chunk; a longer payload's rest is skipped.
bool ReadStructWord(RwStream *stream, RwUInt32 *word, RwUInt32 *structLength)
{
    RwUInt32 length = 0;
    if (!RwStreamFindChunk(stream, rwID_STRUCT, &length, nullptr)) {
        return false;
    }
    if (length < 4) {
        rwErrorPost(RwErrorMakeCode(rwERRORREADSHORT, length));
        return false;
    }
    if (!RwStreamReadInt32(stream, reinterpret_cast<RwInt32 *>(word), 4)) {
        return false;
    }
    if (length > 4 && !RwStreamSkip(stream, length - 4)) {
        return false;
    }
    if (structLength) {
        *structLength = length;
    }
    return true;
}

// The low 16 bits are the filter and the addressing. With a raster whose levels the driver does
// not build, 0x1106 becomes 0x11106; a texture without a raster leaves the extra bit clear.
RwUInt32 TextureWord(const RwTexture *texture)
{
    RwUInt32 word = texture->filterAddressing & 0xFFFF;
    if (texture->raster && !(RwRasterGetFormat(texture->raster) & rwRASTERFORMATAUTOMIPMAP)) {
        word |= autoMipmapClearBit;
    }
    return word;
}

// A size of zero or less counts as a failure, and then the output is not written.
bool NativeSize(const RwTexture *texture, RwUInt32 *size)
{
    RwInt32 native = 0;
    if (!rwStandardFunctionCall(rwSTANDARDNATIVETEXTUREGETSIZE, &native, const_cast<RwTexture *>(texture), 0) ||
        native <= 0) {
        return false;
    }
    *size = static_cast<RwUInt32>(native);
    return true;
}

RwInt32 CountTextures(const RwTexDictionary *dict) { return RwTexDictionaryCountTextures(dict); }

}  // namespace

// Leaves out the texture chunk's own header. The struct, the two strings and the plug-in data each
// sit behind a 12-byte header: with two 8-byte strings and no plug-in data the size is 12 + 4 + 20
// + 20 + 12 = 68.
RwUInt32 RwTextureStreamGetSize(const RwTexture *texture)
{
    return 12 + 4 + 12 + RwStringStreamGetSize(texture->name) + 12 + RwStringStreamGetSize(texture->mask) + 12 +
           static_cast<RwUInt32>(RwPluginRegistryGetSize(rwTextureRegistry(), texture));
}

const RwTexture *RwTextureStreamWrite(const RwTexture *texture, RwStream *stream)
{
    const RwUInt32 word = TextureWord(texture);
    // The calls run in this order and the first failure stops the rest, but what was already
    // written stays in the stream.
    if (!RwStreamWriteChunkHeader(stream, rwID_TEXTURE, RwTextureStreamGetSize(texture), rwLIBRARYVERSION,
                                  rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, 4, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteInt32(stream, reinterpret_cast<const RwInt32 *>(&word), 4) ||
        !RwStringStreamWrite(texture->name, stream) || !RwStringStreamWrite(texture->mask, stream) ||
        !RwPluginRegistryWriteDataChunks(rwTextureRegistry(), stream, texture)) {
        return nullptr;
    }
    return texture;
}

RwTexture *RwTextureStreamRead(RwStream *stream)
{
    RwUInt32 word = 0;
    if (!ReadStructWord(stream, &word, nullptr)) {
        return nullptr;
    }
    // Bits 8 to 11 hold the U addressing and bits 12 to 15 the V addressing. A word without a V
    // value takes the U value: 0x0106 becomes 0x1106.
    if ((word & 0xF000) == 0) {
        word |= (word & 0x0F00) << 4;
    }
    const RwBool savedMipmapping = RwTextureGetMipmapping();
    const RwBool savedAuto = RwTextureGetAutoMipmapping();
    const RwUInt32 filter = word & 0xFF;
    // The read follows the global settings, so they are matched to the stored filter: filters in
    // this range use mip levels, the others turn both settings off.
    if (filter >= rwTEXTUREFILTERMIPNEAREST && filter <= rwTEXTUREFILTERLINEARMIPLINEAR) {
        RwTextureSetMipmapping(1);
        RwTextureSetAutoMipmapping((word & autoMipmapClearBit) ? 0 : 1);
    } else {
        RwTextureSetMipmapping(0);
        RwTextureSetAutoMipmapping(0);
    }
    // Must run before each return below, or this texture's settings would stay in force for later
    // reads.
    auto restore = [&]() {
        RwTextureSetMipmapping(savedMipmapping);
        RwTextureSetAutoMipmapping(savedAuto);
    };
    RwChar name[readNameBufferSize];
    RwChar mask[readNameBufferSize];
    if (!RwStringStreamRead(name, stream, readNameBufferSize) ||
        !RwStringStreamRead(mask, stream, readNameBufferSize)) {
        restore();
        return nullptr;
    }
    RwTexture *const texture = RwTextureRead(name, mask);
    if (!texture) {
        // Moves the stream past this texture's plug-in data, so a caller can still go on to what
        // follows.
        RwPluginRegistrySkipDataChunks(rwTextureRegistry(), stream);
        restore();
        return nullptr;
    }
    restore();
    // With a count of 1 this call holds the only reference, so the stored filter and plug-in data
    // can be applied. Otherwise the texture is in use elsewhere: its state is left alone and the
    // stream just moves past the data.
    if (texture->refCount == 1) {
        texture->filterAddressing = word & 0xFFFF;
        if (!RwPluginRegistryReadDataChunks(rwTextureRegistry(), stream, texture)) {
            RwTextureDestroy(texture);
            return nullptr;
        }
    } else if (!RwPluginRegistrySkipDataChunks(rwTextureRegistry(), stream)) {
        RwTextureDestroy(texture);
        return nullptr;
    }
    return texture;
}

// Reports the fields as stored: a zero V value is not filled in from U as RwTextureStreamRead
// does. bytesRead may be null, and on failure no output is written.
RwTextureChunkInfo *RwTextureChunkInfoRead(RwStream *stream, RwTextureChunkInfo *textureChunkInfo, RwInt32 *bytesRead)
{
    RwUInt32 word = 0;
    RwUInt32 length = 0;
    if (!ReadStructWord(stream, &word, &length)) {
        return nullptr;
    }
    textureChunkInfo->filtering = static_cast<RwInt32>(word & 0xFF);
    textureChunkInfo->addressingU = static_cast<RwInt32>((word >> 8) & 0x0F);
    textureChunkInfo->addressingV = static_cast<RwInt32>((word >> 12) & 0x0F);
    if (bytesRead) {
        *bytesRead = static_cast<RwInt32>(length + rwCHUNKHEADERSIZE);
    }
    return textureChunkInfo;
}

// Returns 0 on failure, which cannot be mistaken for a size: even an empty dictionary needs 16 +
// 12 = 28 bytes.
RwUInt32 RwTexDictionaryStreamGetSize(const RwTexDictionary *dict)
{
    // The 16 is the struct header and its 4 bytes. Summing in 64 bits lets the final test notice a
    // total that does not fit in 32.
    RwUInt64 size = 16;
    auto *const list = const_cast<RwLinkList *>(&dict->texturesInDict);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        const RwTexture *const texture = rwLLLinkGetData(link, RwTexture, lInDictionary);
        RwUInt32 native = 0;
        if (!NativeSize(texture, &native)) {
            return 0;
        }
        // A texture with 1000 native bytes and no plug-in data adds 12 + 1000 + 12 = 1024.
        size += 12 + RwUInt64(native) + 12 + RwUInt64(RwPluginRegistryGetSize(rwTextureRegistry(), texture));
    }
    size += 12 + RwUInt64(RwPluginRegistryGetSize(rwTexDictionaryRegistry(), dict));
    return size > UINT32_MAX ? 0 : static_cast<RwUInt32>(size);
}

const RwTexDictionary *RwTexDictionaryStreamWrite(const RwTexDictionary *dict, RwStream *stream)
{
    // Worked out before anything is written, so a texture whose size cannot be found leaves the
    // stream untouched.
    const RwUInt32 size = RwTexDictionaryStreamGetSize(dict);
    if (size == 0) {
        return nullptr;
    }
    const RwInt32 count = CountTextures(dict);
    if (count > static_cast<RwInt32>(maxDictionaryTextures)) {
        return nullptr;  // the chunk's count holds 16 bits
    }
    RwUInt16 deviceId = 0;
    RwDeviceSystemRequest(&RWSRCGLOBAL(dOpenDevice), rwDEVICESYSTEMGETID, &deviceId, nullptr, 0);
    // A count over 32767 turns negative but keeps its 16 bits: 40000 is stored as -25536, and the
    // reader's 0xFFFF mask gives 40000 again.
    const RwInt16 fields[2] = {static_cast<RwInt16>(count), static_cast<RwInt16>(deviceId & 0xFF)};
    if (!RwStreamWriteChunkHeader(stream, rwID_TEXDICTIONARY, size, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteChunkHeader(stream, rwID_STRUCT, 4, rwLIBRARYVERSION, rwLIBRARYBUILD) ||
        !RwStreamWriteInt16(stream, fields, sizeof(fields))) {
        return nullptr;
    }
    auto *const list = const_cast<RwLinkList *>(&dict->texturesInDict);
    for (RwLLLink *link = rwLinkListGetFirstLLLink(list); link != rwLinkListGetTerminator(list); link = link->next) {
        RwTexture *const texture = rwLLLinkGetData(link, RwTexture, lInDictionary);
        RwUInt32 native = 0;
        if (!NativeSize(texture, &native)) {
            return nullptr;
        }
        const RwUInt32 extension = static_cast<RwUInt32>(RwPluginRegistryGetSize(rwTextureRegistry(), texture));
        // The length covers the driver's data and the plug-in chunk with its header, but not this
        // header itself.
        if (!RwStreamWriteChunkHeader(stream, rwID_TEXTURENATIVE, native + 12 + extension, rwLIBRARYVERSION,
                                      rwLIBRARYBUILD) ||
            !rwStandardFunctionCall(rwSTANDARDNATIVETEXTUREWRITE, stream, texture, 0) ||
            !RwPluginRegistryWriteDataChunks(rwTextureRegistry(), stream, texture)) {
            return nullptr;
        }
    }
    if (!RwPluginRegistryWriteDataChunks(rwTexDictionaryRegistry(), stream, dict)) {
        return nullptr;
    }
    return dict;
}

RwTexDictionary *RwTexDictionaryStreamRead(RwStream *stream)
{
    RwUInt32 word = 0;
    if (!ReadStructWord(stream, &word, nullptr)) {
        return nullptr;
    }
    const RwUInt32 count = word & 0xFFFF;
    const RwUInt32 storedId = (word >> 16) & 0xFFFF;
    RwUInt16 deviceId = 0;
    RwDeviceSystemRequest(&RWSRCGLOBAL(dOpenDevice), rwDEVICESYSTEMGETID, &deviceId, nullptr, 0);
    // A zero id on either side skips the comparison. A mismatch is refused before a dictionary is
    // created.
    if (deviceId != 0 && storedId != 0 && deviceId != storedId) {
        return nullptr;
    }
    RwTexDictionary *const dict = RwTexDictionaryCreate();
    if (!dict) {
        return nullptr;
    }
    for (RwUInt32 i = 0; i < count; ++i) {
        RwUInt32 length = 0;
        RwTexture *texture = nullptr;
        if (!RwStreamFindChunk(stream, rwID_TEXTURENATIVE, &length, nullptr) ||
            !rwStandardFunctionCall(rwSTANDARDNATIVETEXTUREREAD, stream, &texture, static_cast<RwInt32>(length)) ||
            !texture) {
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
        // The dictionary takes the texture before its plug-in data is read, so a failure from here
        // on has just the dictionary to destroy.
        RwTexDictionaryAddTexture(dict, texture);
        if (!RwPluginRegistryReadDataChunks(rwTextureRegistry(), stream, texture)) {
            RwTexDictionaryDestroy(dict);
            return nullptr;
        }
    }
    if (!RwPluginRegistryReadDataChunks(rwTexDictionaryRegistry(), stream, dict)) {
        RwTexDictionaryDestroy(dict);
        return nullptr;
    }
    return dict;
}
