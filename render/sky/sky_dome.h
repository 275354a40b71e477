// The sky: up to four layers of clump atomics drawn around the camera just inside twice the far
// clip distance, each tilted, turning slowly about the vertical and veiled with the level's fog
// colour; the last layer is added on top unveiled. After the layers the sky-objects event lets
// other entities (the thunder's sky flash) draw against the sky.
#pragma once

#include "engine/core/types.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

struct RpAtomic;
struct RpClump;
struct RwCamera;
struct RwFrame;
struct Rt2dBrush;
struct Rt2dPath;

class CSkyDome : public RWS::CSystemCommands, public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSkyDome"; }
    static constexpr int kMaxLayers = 4;
    // The commands of its attributes. After the layer count come the layers' fields, four a
    // layer: LayerCommand gives a field's command.
    enum Command : uint32_t {
        kCmdColours = 0,     // 0..2: three colours of three floats each
        kCmdLayerCount = 3,  // i32
        kCmdLayers = 4,      // 4 on: the fields of layer 0, 1, ..., each a float
    };
    enum LayerField : uint32_t {
        kLayerVeil = 0,
        kLayerHeading = 1,
        kLayerHeadingSpeed = 2,
        kLayerTilt = 3,
        kLayerFieldCount = 4,
    };
    // The command that sets a field of a layer.
    static constexpr uint32_t LayerCommand(int layer, LayerField field)
    {
        return kCmdLayers + uint32_t(layer) * kLayerFieldCount + field;
    }

    explicit CSkyDome(const AttributePacket &packet);
    ~CSkyDome() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // One running logic tick: the layers turn.
    void Tick();
    void Render(RwCamera *camera);

    int32_t GetLayerCount() const { return m_layerCount; }
    // Layers made from the packet's clump resources (at most four).
    int GetLayerResources() const { return int(m_layerFrames.size()); }
    float GetVeil(int layer) const { return m_veil[size_t(layer)]; }
    float GetHeading(int layer) const { return m_heading[size_t(layer)]; }
    float GetTilt(int layer) const { return m_tilt[size_t(layer)]; }
    const float *GetColour(int index) const { return m_colours[size_t(index)].data(); }

    // What one atomic of the last Render was drawn with, in drawing order.
    struct Pass {
        int layer;
        bool additive;
        uint8_t veilAlpha;  // 0 when no veil was drawn
        float fogDistance;
        float farClip;
    };
    const std::vector<Pass> &GetLastPasses() const { return m_passes; }

private:
    void AddLayer(RpClump *source);

    std::array<std::array<float, 3>, 3> m_colours;
    RpClump *m_clump = nullptr;
    int32_t m_layerCount = 3;
    std::array<float, kMaxLayers> m_veil = {0.5f, 0.5f, 0.5f, 0.5f};
    std::array<float, kMaxLayers> m_heading = {};
    std::array<float, kMaxLayers> m_headingSpeed = {};
    std::array<float, kMaxLayers> m_tilt = {};
    Rt2dBrush *m_brush = nullptr;
    Rt2dPath *m_path = nullptr;
    // The layer frames in the order the layers were added, and every atomic with its layer.
    std::vector<RwFrame *> m_layerFrames;
    std::vector<std::pair<RpAtomic *, RwFrame *>> m_atomics;
    std::vector<Pass> m_passes;
};

// Fills the camera's whole visible area with one colour through the 2-D toolkit (nothing when
// the toolkit is closed or the alpha is 0), on a layer well inside the camera's clip planes,
// from whichever side its path winds (the toolkit fills without face culling).
void FillScreen(RwCamera *camera, Rt2dBrush *brush, Rt2dPath *path, RwRGBA colour);
// The depth of FillScreen's layer for a camera's clip distances: twice the near distance, or
// half-way to the far plane where that is nearer; the toolkit's own layer depth for clip
// distances that leave no room.
float FillDepth(float nearClip, float farClip, float layerDepth);
