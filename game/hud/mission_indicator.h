// A mission indicator: a level object that only marks a place on the mini-map with its map dot
// and, when the level names one, shows a particle effect there. The dot stands where the
// object's transform puts it and stays there.
#pragma once

#include "game/flow/scripted_game_object.h"
#include "framework/entities/map_dot.h"

class IParticleEmitter;

class CMissionIndicator : public CScriptedGameObject {
public:
    static const char *TypeName() { return "CMissionIndicator"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdEffect = 0,  // text: the particle effect shown at the indicator
    };

    explicit CMissionIndicator(const AttributePacket &packet);
    ~CMissionIndicator() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Resume() override;
    void Suspend() override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_placement.pos; }

    const CMapDot &GetMapDot() const { return m_mapDot; }
    CMapDot &GetMapDot() { return m_mapDot; }
    IParticleEmitter *GetEffect() const { return m_effect; }
    bool IsIndicatorActive() const { return m_indicatorActive; }

private:
    void ReleaseEffect();

    CMapDot m_mapDot;
    IParticleEmitter *m_effect = nullptr;
    bool m_indicatorActive = false;
};
