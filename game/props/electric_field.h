// The electric field: glowing clumps that flash on and off at random intervals in the scene's
// additive world, and a deadly volume from the entity's "_collhull" clump that kills the
// player's board on contact. The flashing is the clump flicker's: on periods start at full
// strength and fade, off periods are invisible, and the strength is written as the alpha of
// the clump's material colours just before each atomic draws.
#pragma once

#include "engine/core/bbox.h"
#include "game/flow/scripted_game_object.h"

#include <cstdint>
#include <vector>

class CFatalityObject;
struct RpAtomic;
struct RpClump;

class CClumpFlicker {
public:
    static constexpr uint32_t kDefaultOnMin = 50;
    static constexpr uint32_t kDefaultOnMax = 500;
    static constexpr uint32_t kDefaultOffMin = 500;
    static constexpr uint32_t kDefaultOffMax = 2000;

    // Keeps a clone of the clump (none for a null clump), registered for the render callback.
    explicit CClumpFlicker(RpClump *clump);
    ~CClumpFlicker();
    CClumpFlicker(const CClumpFlicker &) = delete;
    CClumpFlicker &operator=(const CClumpFlicker &) = delete;

    void AddToWorld();
    void RemoveFromWorld();
    void SetOffMin(uint32_t ms) { m_offMin = ms; }
    void SetOffMax(uint32_t ms) { m_offMax = ms; }
    void SetOnMin(uint32_t ms) { m_onMin = ms; }
    void SetOnMax(uint32_t ms) { m_onMax = ms; }
    // Advances the periods by the game clock and answers the strength, 0 to 254.
    int GetAlpha();
    // Unregisters and destroys the clone.
    void Release();

    RpClump *GetClump() const { return m_clump; }
    uint32_t GetOnMin() const { return m_onMin; }
    uint32_t GetOnMax() const { return m_onMax; }
    uint32_t GetOffMin() const { return m_offMin; }
    uint32_t GetOffMax() const { return m_offMax; }
    float GetFadeStep() const { return m_fadeStep; }
    bool IsOn() const { return m_isOn; }
    uint32_t GetOnDuration() const { return m_onDuration; }
    uint32_t GetOffDuration() const { return m_offDuration; }

    static CClumpFlicker *FindByClump(const RpClump *clump);
    static RpAtomic *RenderAtomic(RpAtomic *atomic);

private:
    RpClump *m_clump = nullptr;
    uint32_t m_onMin = kDefaultOnMin;
    uint32_t m_onMax = kDefaultOnMax;
    uint32_t m_offMin = kDefaultOffMin;
    uint32_t m_offMax = kDefaultOffMax;
    float m_alpha = 255.0f;
    float m_fadeStep = 0.0f;
    uint32_t m_onStart = 0;
    uint32_t m_offStart = 0;
    uint32_t m_offDuration = 0;
    bool m_isOn = false;
    uint32_t m_onDuration = 0;
};

class CElectricField : public CScriptedGameObject {
public:
    static const char *TypeName() { return "CElectricField"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdOffMin = 0,  // float seconds
        kCmdOffMax = 1,
        kCmdOnMin = 2,
        kCmdOnMax = 3,
    };

    explicit CElectricField(const AttributePacket &packet);
    ~CElectricField() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Update() override;
    void Resume() override;
    void Suspend() override;
    void OnPrePhysicsStep() override;
    void OnPostPhysicsStep() override {}
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_placement.pos; }
    void GetBoundingSphere(RwSphere &out) override;

    const std::vector<CClumpFlicker *> &GetFlickers() const { return m_flickers; }
    CFatalityObject *GetFatalityObject() const { return m_fatality; }

private:
    std::vector<CClumpFlicker *> m_flickers;
    RwSphere m_sphereOffset = {{0.0f, 0.0f, 0.0f}, 0.0f};
    CFatalityObject *m_fatality = nullptr;
};
