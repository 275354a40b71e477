// Light volumes: a colour grid laid over the ground plane ("LVO" level resource) that tells what
// light a model receives where it stands. Clumps switched to light-volume rendering get their
// material colours from the grid at the clump's position, brightened into the upper half of the
// range, each time one of their atomics is drawn.
#pragma once

#include "framework/levels/resource_handler.h"
#include "framework/shared/singleton.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct RpAtomic;
struct RpClump;

class CLightVolume : public CSingleton<CLightVolume, 20> {
public:
    // Reads the grid from the resource's bytes: origin x, origin z, cell size, an unused word,
    // columns and rows (signed), then the red, green and blue planes of columns x rows bytes.
    // False (and the grid left empty) when the sizes do not match the bytes.
    bool Read(const uint8_t *bytes, size_t size);

    struct Rgb {
        uint8_t red, green, blue;
    };
    // The grid's colour at the ground point, bilinear between the four surrounding samples;
    // white off the grid (and on its last column or row).
    Rgb Sample(float x, float z) const;

    int32_t GetColumns() const { return m_columns; }
    int32_t GetRows() const { return m_rows; }

private:
    friend class CSingleton<CLightVolume, 20>;
    CLightVolume() = default;

    float m_originX = 0.0f, m_originZ = 0.0f, m_cellSize = 1.0f;
    uint32_t m_unused = 0;
    int32_t m_columns = 0, m_rows = 0;
    std::vector<uint8_t> m_red, m_green, m_blue;
};

class CLightVolumeResourceHandler : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    // Replaces a loaded light volume (the old grid goes first).
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
};

// Keeps the "LVO" resource handler in the program (returns 0).
size_t LinkLightVolume();

// Switches the clump's atomics (those with materials) to the light-volume render callback, or
// back to the engine's default.
void SetClumpLightVolumeRendering(RpClump *clump, bool enable);
// The atomic render callback: grid colour into every material (alpha kept), then drawn through
// the occlusion test; drawn plainly while no light volume is loaded.
RpAtomic *LightVolumeRenderAtomic(RpAtomic *atomic);
