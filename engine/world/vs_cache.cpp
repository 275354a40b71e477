// The vertex-shader cache: 256 entries sorted by key, a last-hit entry for the common case of
// the same key twice, and eviction of the least recently used entry when full. Generation
// assembles the generator's text with the platform's assembler.
#include <cstring>

#include "engine/core/engine.h"
#include "engine/d3d9/d3d9_device.h"
#include "engine/d3d9/d3d9_vertex.h"
#include "engine/world/d3d9_vertex_shader.h"
#include "host/gfx/shader_asm.h"

namespace {

// Slots below entryCount hold distinct keys in ascending order; the binary search and the
// insertion in RpD3D9GetVertexShader both rest on that.
constexpr RwUInt32 cacheSize = 256;

// Moved with memmove when slots shift, so it must stay trivially copyable. A null shader records a
// key whose generation failed, which keeps later requests from generating it again.
struct Entry {
    RwUInt32 key;
    RwUInt32 lastUsed;
    gfx::VertexShader *shader;
    RpD3D9VertexShaderLayout layout;
};

Entry entries[cacheSize];
RwUInt32 entryCount = 0;
Entry *lastHit = &entries[0];

RwUInt32 level = rpD3D9VSLEVELNONE;
RwUInt32 maxConstants = 0;
bool wFog = false;

// Slot 0 gets a key of all ones because lastHit points there and is compared without a look at
// entryCount; zeroed storage would answer for key 0. No shader is deleted here, so the flush does
// that first.
void Empty()
{
    std::memset(&entries[0], 0xFF, sizeof entries[0]);
    entries[0].shader = nullptr;
    entryCount = 0;
    lastHit = &entries[0];
}

RwUInt32 CurrentFrame() { return rwEngineInstance ? RWSRCGLOBAL(renderFrame) : 0; }

}  // namespace

RwUInt32 RpD3D9VertexShaderGetLevel() { return level; }
RwUInt32 RpD3D9VertexShaderGetMaxConstants() { return maxConstants; }
RwBool RpD3D9VertexShaderGetWFog() { return wFog ? 1 : 0; }

// Entries already cached stay, so a flush is needed before their keys are generated under the new
// values.
void rpD3D9VertexShaderSetCapabilities(RwUInt32 newLevel, RwUInt32 newMaxConstants, RwBool newWFog)
{
    level = newLevel;
    maxConstants = newMaxConstants > 256 ? 256 : newMaxConstants;
    wFog = newWFog != 0;
}

void RpD3D9VertexShaderCacheOpen()
{
    Empty();
    level = rpD3D9VSLEVELNONE;
    maxConstants = 0;
    const gfx::Caps *const caps = RwD3D9GetCaps();
    if (!caps) {
        return;
    }
    wFog = (caps->rasterCaps & gfx::PRASTERCAPS_WFOG) != 0;
    // The low word holds major and minor version in one byte each, so vs_1_1 reads as 0x101.
    const RwUInt32 version = caps->vertexShaderVersion & 0xFFFF;
    if (version >= 0x300) {
        level = 25;
    } else if (version >= 0x200) {
        // Level 25 selects vs_2_x text, which a 2.0 device gets here only if it reports dynamic
        // flow control; 20 selects plain vs_2_0.
        level = caps->vs20Caps.dynamicFlowControlDepth >= 1 ? 25 : 20;
    } else if (version >= 0x100) {
        level = 10;
        // vs_1_1 hardware reads no normalised byte or short elements.
        RwD3D9RemoveDeclTypes(gfx::DTCAPS_UBYTE4N | gfx::DTCAPS_SHORT2N | gfx::DTCAPS_SHORT4N | gfx::DTCAPS_USHORT2N |
                              gfx::DTCAPS_USHORT4N);
    } else {
        return;
    }
    maxConstants = caps->maxVertexShaderConst > 256 ? 256 : caps->maxVertexShaderConst;
}

void RpD3D9VertexShaderCacheFlush()
{
    for (RwUInt32 i = 0; i < entryCount; ++i) {
        if (entries[i].shader) {
            RwD3D9DeleteVertexShader(entries[i].shader);
        }
    }
    Empty();
}

// Must add up the same blocks as AllocateRegisters: five fixed registers, two per directional
// light, and for point and spot lights one shared register per group of four besides their own.
// One directional and five point lights give 5 + 2 + 2 + 10 = 19. Bones are left out, so room for
// them has to come in through reserved.
RwUInt32 RpD3D9VertexShaderKeyGetConstantCount(const RwUInt32 *keyPointer)
{
    const RwUInt32 key = *keyPointer;
    const RwUInt32 nd = rpD3D9VSKeyGet(key, rpVSKEYDIRECTIONAL, 4);
    const RwUInt32 np = rpD3D9VSKeyGet(key, rpVSKEYPOINT, 4);
    const RwUInt32 ns = rpD3D9VSKeyGet(key, rpVSKEYSPOT, 4);
    RwUInt32 count = 5 + 2 * nd;
    if (np > 0) {
        count += ((np + 3) >> 2) + 2 * np;
    }
    if (ns > 0) {
        count += ((ns + 3) >> 2) + 4 * ns;
    }
    count += rpD3D9VSKeyGet(key, rpVSKEYMODULATE, 1);
    // Counted even with W fog, where AllocateRegisters assigns no register, so the total may be
    // one too high.
    count += rpD3D9VSKeyGet(key, rpVSKEYFOG, 2) != 0 ? 1 : 0;
    count += RpD3D9VertexShaderEffectRegisterCount(rpD3D9VSKeyGet(key, rpVSKEYEFFECT, 6));
    count += rpD3D9VSKeyGet(key, rpVSKEYMORPH, 1);
    return count;
}

// Gives up spot lights first, then point, then directional, then fog, until the key fits. The
// result is true whenever the key did not fit at the start, even if nothing could be taken away.
RwBool RpD3D9VertexShaderKeyFit(RwUInt32 *key, RwUInt32 reserved, RwUInt32 maxConstants)
{
    bool reduced = false;
    // Recounted on each pass because the saving varies: going from five point lights to four frees
    // three registers, from four to three only two.
    while (RpD3D9VertexShaderKeyGetConstantCount(key) + reserved > maxConstants) {
        reduced = true;
        const RwUInt32 fields[3] = {rpVSKEYSPOT, rpVSKEYPOINT, rpVSKEYDIRECTIONAL};
        bool removed = false;
        for (RwUInt32 field : fields) {
            const RwUInt32 n = rpD3D9VSKeyGet(*key, field, 4);
            if (n > 0) {
                rpD3D9VSKeySet(key, field, 4, n - 1);
                removed = true;
                break;
            }
        }
        if (!removed && rpD3D9VSKeyGet(*key, rpVSKEYFOG, 2) != 0) {
            rpD3D9VSKeySet(key, rpVSKEYFOG, 2, 0);
            removed = true;
        }
        if (!removed) {
            break;
        }
    }
    return reduced ? 1 : 0;
}

gfx::VertexShader *RpD3D9GenerateVertexShader(const RwUInt32 *key, RpD3D9VertexShaderLayout *layout)
{
    if (level != 10 && level != 20 && level != 25) {
        return nullptr;
    }
    RwUInt32 length = 0;
    const char *const source = RpD3D9VertexShaderGenerateText(key, layout, &length);
    if (!source) {
        return nullptr;
    }
    gfx::ShaderBuffer *buffer = nullptr;
    if (gfx::Failed(
            gfx::AssembleShader(source, length, nullptr, nullptr, gfx::SHADER_SKIPOPTIMIZATION, &buffer, nullptr))) {
        return nullptr;
    }
    gfx::VertexShader *shader = nullptr;
    if (!RwD3D9CreateVertexShader(static_cast<const RwUInt32 *>(buffer->GetBufferPointer()), &shader)) {
        shader = nullptr;
    }
    buffer->Release();
    return shader;
}

gfx::VertexShader *RpD3D9GetVertexShader(const RwUInt32 *keyPointer, RpD3D9VertexShaderLayout *layout)
{
    const RwUInt32 key = *keyPointer;
    const RwUInt32 frame = CurrentFrame();
    if (lastHit->key == key) {
        lastHit->lastUsed = frame;
        *layout = lastHit->layout;
        return lastHit->shader;
    }
    // Ends at the first slot whose key is not below the wanted one, which is also where a new
    // entry belongs.
    RwUInt32 low = 0, high = entryCount;
    while (low < high) {
        const RwUInt32 mid = (low + high) / 2;
        if (entries[mid].key < key) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    if (low < entryCount && entries[low].key == key) {
        entries[low].lastUsed = frame;
        *layout = entries[low].layout;
        lastHit = &entries[low];
        return entries[low].shader;
    }
    RpD3D9VertexShaderLayout generated;
    std::memset(&generated, 0xFF, sizeof generated);
    gfx::VertexShader *const shader = RpD3D9GenerateVertexShader(keyPointer, &generated);
    RwUInt32 at = low;
    if (entryCount == cacheSize) {
        // The least recently used entry goes; among equals the lowest position.
        RwUInt32 victim = 0;
        for (RwUInt32 i = 1; i < entryCount; ++i) {
            if (entries[i].lastUsed < entries[victim].lastUsed) {
                victim = i;
            }
        }
        if (entries[victim].shader) {
            RwD3D9DeleteVertexShader(entries[victim].shader);
        }
        std::memmove(&entries[victim], &entries[victim + 1], (entryCount - victim - 1) * sizeof(Entry));
        --entryCount;
        // Closing the gap moved the later slots down by one: with the victim at 3, an insertion
        // point of 10 becomes 9.
        if (victim < at) {
            --at;
        }
    }
    std::memmove(&entries[at + 1], &entries[at], (entryCount - at) * sizeof(Entry));
    entries[at] = Entry{key, frame, shader, generated};
    ++entryCount;
    // Must be set again here, since the moves above may have put another entry under the old
    // pointer.
    lastHit = &entries[at];
    *layout = generated;
    return shader;
}

gfx::VertexShader *RpD3D9VertexShaderGetCallback(const RwUInt32 *key, RpD3D9VertexShaderLayout *layout)
{
    return RpD3D9GetVertexShader(key, layout);
}

RwUInt32 rpD3D9VertexShaderCacheCount() { return entryCount; }
RwUInt32 rpD3D9VertexShaderCacheKey(RwUInt32 index) { return index < entryCount ? entries[index].key : 0xFFFFFFFFu; }
