/*
 * Tints models by where they stand on a colour grid laid over the x-z plane. Loading a resource
 * fills the single CLightVolume and installs a manager, through which clumps have their atomics'
 * render callback switched. On each draw that callback samples the grid, writes the colour into
 * the geometry's materials and passes the atomic on to the occlusion renderer. Grid and manager
 * come and go together, with g_owner marking the resource they belong to.
 */
#include "render/effects/light_volume.h"

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/stream.h"
#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "framework/maths/clump_helpers.h"
#include "framework/runtime/debug_stream.h"
#include "render/occlusion_system.h"

#include <cmath>
#include <cstring>

namespace {

constexpr char kType[] = "LVO";
// Three floats for origin x, origin z and cell size, one word kept unread, then the column and row
// counts: six fields of 4 bytes.
constexpr size_t kHeaderSize = 24;

CLightVolumeResourceHandler g_handler;

// What the registry keeps for each loaded "LVO" resource: only the latest one owns the grid, so
// unloading an earlier, replaced one leaves the current grid alone.
struct LoadedVolume {};
// Null while no grid is loaded. Only the address matters: each record is a separate allocation, so
// comparing pointers tells resources apart.
LoadedVolume *g_owner = nullptr;

// Builds the little-endian value byte by byte, so neither the data's alignment nor the host's byte
// order matters.
uint32_t Word(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

float Real(const uint8_t *p)
{
    const uint32_t bits = Word(p);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

RpAtomic *SwitchAtomic(RpAtomic *atomic, void *data)
{
    // Points at the enable parameter of SetClumpLightVolumeRendering, which outlives the walk.
    const bool enable = *static_cast<const bool *>(data);
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    if (!geometry || RpGeometryGetNumMaterials(geometry) == 0)
        return atomic;
    // The callback works through material colours, which affect the drawing only while modulation
    // is on.
    geometry->flags |= rpGEOMETRYMODULATEMATERIALCOLOR | rpGEOMETRYPRELIT | rpGEOMETRYLIGHT;
    atomic->renderCallBack = enable ? LightVolumeRenderAtomic : RpAtomicDefaultRenderCallBack;
    return atomic;
}

// How the game's objects reach the light volume: while a grid is loaded, the clumps they hand
// over are switched to (or back from) light-volume drawing.
class LightVolumeManager : public ILightVolumeManager {
public:
    void SetUpClump(RpClump *clump, bool lit) override { SetClumpLightVolumeRendering(clump, lit); }
};
LightVolumeManager g_manager;

// Installs the manager with an owner and withdraws it without one, but only if it is still this
// one, so a manager set by other code stays. The old record is not deleted here; UnLoad does that.
void SetOwner(LoadedVolume *owner)
{
    g_owner = owner;
    if (owner)
        SetLightVolumeManager(&g_manager);
    else if (GetLightVolumeManager() == &g_manager)
        SetLightVolumeManager(nullptr);
}

}  // namespace

// Adds nothing to the caller's class count; the reference itself is what links this code and its
// static handler in.
size_t LinkLightVolume() { return 0; }

bool CLightVolume::Read(const uint8_t *bytes, size_t size)
{
    // Emptied first, so a failed read leaves a grid of no columns, for which Sample gives white.
    m_columns = m_rows = 0;
    m_red.clear();
    m_green.clear();
    m_blue.clear();
    if (!bytes || size < kHeaderSize)
        return false;
    const int32_t columns = int32_t(Word(bytes + 16)), rows = int32_t(Word(bytes + 20));
    if (columns < 0 || rows < 0)
        return false;
    // The three planes are the rest of the data, to the byte.
    const uint64_t plane = uint64_t(uint32_t(columns)) * uint32_t(rows);
    // A 4 by 3 grid has 12 bytes per plane and needs exactly 60 in all. In 64 bits even the
    // largest counts cannot overflow, so the sum cannot wrap round to match a short buffer.
    if (3 * plane != size - kHeaderSize)
        return false;
    m_originX = Real(bytes);
    m_originZ = Real(bytes + 4);
    m_cellSize = Real(bytes + 8);
    m_unused = Word(bytes + 12);
    const uint8_t *const planes = bytes + kHeaderSize;
    // Whole planes follow one another, red, green, then blue, each stored row by row.
    m_red.assign(planes, planes + plane);
    m_green.assign(planes + plane, planes + 2 * plane);
    m_blue.assign(planes + 2 * plane, planes + 3 * plane);
    m_columns = columns;
    m_rows = rows;
    return true;
}

CLightVolume::Rgb CLightVolume::Sample(float x, float z) const
{
    const Rgb white = {255, 255, 255};
    // World position in cells from the origin. A cell size of 0 gives infinity or NaN, which the
    // range check below turns into white.
    const float fx = (x - m_originX) / m_cellSize, fz = (z - m_originZ) / m_cellSize;
    // Outside what an integer column or row can name (and NaN) is off the grid.
    if (!(std::fabs(fx) < 2.0e9f) || !(std::fabs(fz) < 2.0e9f))
        return white;
    // Floor, not truncation: a point just before the grid's first row or column is off the grid
    // rather than weighted as if it stood inside the first cell.
    const int64_t c = int64_t(std::floor(fx)), r = int64_t(std::floor(fz));
    // Blending needs the next column and row as well, so with 4 columns the last usable c is 2,
    // and a point at 3.0 is already off the grid.
    if (c < 0 || c + 1 >= m_columns || r < 0 || r + 1 >= m_rows)
        return white;
    const float s = fx - std::floor(fx), t = fz - std::floor(fz);
    // With 4 columns, column 1 of row 2 is index 9; its neighbours are 10 in the same row, and 13
    // and 14 in the next.
    const size_t i00 = size_t(r) * size_t(m_columns) + size_t(c), i01 = i00 + 1, i10 = i00 + size_t(m_columns),
                 i11 = i10 + 1;
    auto mix = [&](const std::vector<uint8_t> &p) {
        // Bilinear weights that sum to 1: s 0.25 and t 0.5 give 0.375, 0.125, 0.375 and 0.125.
        const float v = float(p[i00]) * (1.0f - s) * (1.0f - t) + float(p[i01]) * s * (1.0f - t) +
                        float(p[i10]) * (1.0f - s) * t + float(p[i11]) * s * t;
        // Rounding could carry the sum just past 255, which does not fit the byte.
        return uint8_t(v < 255.0f ? v : 255.0f);
    };
    return {mix(m_red), mix(m_green), mix(m_blue)};
}

bool CLightVolumeResourceHandler::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

void *CLightVolumeResourceHandler::Load(const char *name, const char *type, const char *, RwStream *stream,
                                        uint32_t size, uint32_t &)
{
    if (!IsHandled(type))
        return nullptr;
    std::vector<uint8_t> bytes(size);
    // Checked before the current grid is touched, so a short read leaves that one in use.
    if (!stream || RwStreamRead(stream, bytes.data(), size) != size) {
        GetDebugStream() << "LVO resource " << (name ? name : "") << ": ends early" << std::endl;
        return nullptr;
    }
    // One light volume at a time: a second grid replaces the first.
    CLightVolume::DestroyInstance();
    SetOwner(nullptr);
    CLightVolume *const volume = CLightVolume::Create();
    // By now the previous grid is gone, so bad data leaves no light volume at all.
    if (!volume->Read(bytes.data(), bytes.size())) {
        GetDebugStream() << "LVO resource " << (name ? name : "") << ": grid sizes do not match its bytes"
                         << std::endl;
        CLightVolume::DestroyInstance();
        return nullptr;
    }
    // Made only after a successful read. The registry gets this pointer and hands it back to
    // UnLoad.
    SetOwner(new LoadedVolume);
    return g_owner;
}

bool CLightVolumeResourceHandler::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    LoadedVolume *const loaded = static_cast<LoadedVolume *>(resource);
    // If A was loaded and then B, unloading A only frees its record, while unloading B also
    // removes the grid.
    if (loaded && loaded == g_owner) {
        CLightVolume::DestroyInstance();
        SetOwner(nullptr);
    }
    delete loaded;
    return true;
}

void SetClumpLightVolumeRendering(RpClump *clump, bool enable)
{
    if (!clump || !RpClumpGetFrame(clump))
        return;
    RpClumpForAllAtomics(clump, SwitchAtomic, &enable);
}

RpAtomic *LightVolumeRenderAtomic(RpAtomic *atomic)
{
    const CLightVolume *const volume = CLightVolume::GetExisting();
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    // Atomics stay switched after the grid is unloaded, so they must still draw without one.
    if (!volume || !geometry)
        return RpAtomicDefaultRenderCallBack(atomic);
    RwV3d at = {0.0f, 0.0f, 0.0f};
    RpClump *const clump = RpAtomicGetClump(atomic);
    // The clump's frame is preferred, so all atomics of a model take one colour even when their
    // own frames lie in different cells.
    if (RwFrame *const frame = clump ? RpClumpGetFrame(clump) : RpAtomicGetFrame(atomic))
        at = RwFrameGetWorldMatrix(frame)->pos;
    const CLightVolume::Rgb sample = volume->Sample(at.x, at.z);
    for (RwInt32 i = 0; i < RpGeometryGetNumMaterials(geometry); ++i) {
        RpMaterial *const material = RpGeometryGetMaterial(geometry, i);
        if (!material)
            continue;
        // Maps 0 to 128, 100 to 178 and 255 to 255, so the grid darkens a material to about half
        // at most and white leaves full brightness. Alpha is kept. The colour is rewritten before
        // each draw, which lets clumps that share a geometry differ.
        material->color.red = uint8_t(sample.red / 2 + 128);
        material->color.green = uint8_t(sample.green / 2 + 128);
        material->color.blue = uint8_t(sample.blue / 2 + 128);
    }
    return OcclusionRenderAtomic(atomic);
}
