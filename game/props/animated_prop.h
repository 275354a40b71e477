// The animated prop: a decorative skinned clump whose clips scripts play: a script picks a
// clip (by the clip-name fields of the prop's script object), sets where in it to be and how
// fast to go. No collision, health or map dot.
#pragma once

#include "engine/core/bbox.h"
#include "game/flow/scripted_game_object.h"

#include <cstdint>

class CAnimController;
struct RpClump;

class CAnimatedProp : public CScriptedGameObject {
public:
    static const char *TypeName() { return "CAnimatedProp"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdAutoPlay = 0,     // u32: every resume restarts the first clip
        kCmdLightVolume = 1,  // u32: lit by the light volumes
        kCmdTransparent = 2,  // u32: into the transparent world at the next resume
    };

    explicit CAnimatedProp(const AttributePacket &packet);
    ~CAnimatedProp() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Update() override;
    void Resume() override;
    void Suspend() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override;
    void GetBoundingSphere(RwSphere &out) override;

    // Each does nothing on a prop without clips.
    void SetAnimPosition(float time);
    void SetAnimRate(float rate);
    void SetAnim(int32_t clip);

    RpClump *GetClump() const { return m_clump; }
    CAnimController *GetAnimController() const { return m_animController; }
    bool IsAutoPlay() const { return m_autoPlay; }
    bool IsLitByVolumes() const { return m_lightVolume; }
    bool IsTransparent() const { return m_transparent; }

private:
    CAnimController *m_animController = nullptr;
    RpClump *m_clump = nullptr;
    RwSphere m_sphereOffset = {{0.0f, 0.0f, 0.0f}, 0.0f};
    bool m_lightVolume = true;
    bool m_transparent = false;
    bool m_autoPlay = false;
};
