// Animated clumps: the one interface game code drives a skinned, hierarchically animated model
// through. Animations are played by small ids (the caller's animation ids) that a table maps
// onto the controller's clips; delta animations layer on the base one.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/entities/attribute_handler.h"
#include "game/actors/anim_controller.h"

struct RpClump;
struct RpWorld;
struct RwMatrix;

class IAnimatedClump {
public:
    virtual ~IAnimatedClump() = default;
    virtual void SetMatrix(const RwMatrix *matrix) = 0;
    virtual int Update() = 0;
    virtual bool MapAnimation(const char *clipName, int32_t id, int32_t endType, float rate) = 0;
    virtual bool HasClip(const char *clipName) = 0;
    virtual bool PlayAnimation(int32_t id, float time) = 0;
    virtual int32_t GetCurrentAnimation() = 0;
    virtual bool HasAnimation(int32_t id) = 0;
    virtual void SetCurrentAnimTime(float time) = 0;
    virtual void SetAnimTime(int32_t id, float time) = 0;
    virtual float GetCurrentAnimProgress() = 0;
    virtual float GetAnimProgress(int32_t id) = 0;
    virtual void AdvanceCurrentAnim(float step) = 0;
    virtual bool MakeDeltaAnimation(int32_t id, float time) = 0;
    virtual void StartDeltaAnim(int32_t id) = 0;
    virtual void StopDeltaAnim(int32_t id) = 0;
    virtual bool IsDeltaAnim(int32_t id) = 0;
    virtual bool IsCurrentAnimation(int32_t id) = 0;
    virtual bool IsInWorld() = 0;
    virtual void SetInWorld(bool inWorld) = 0;
    virtual void RemoveFromWorld() = 0;
    virtual void AddToWorld() = 0;
    virtual RwMatrix *GetBoneMatrix(int32_t nodeId) = 0;
    virtual RpClump *GetClump() = 0;
    virtual CAnimController *GetAnimController() = 0;
    virtual const CAnimController *GetAnimController() const = 0;
};

class CAnimatedClump : public IAnimatedClump {
public:
    // The fixed logic step every update advances by.
    static constexpr float kTickStep = 0.02f;

    // Takes the clump (destroyed with this object); its world is the scene's opaque world.
    explicit CAnimatedClump(RpClump *clump);
    ~CAnimatedClump() override;
    CAnimatedClump(const CAnimatedClump &) = delete;
    CAnimatedClump &operator=(const CAnimatedClump &) = delete;

    void SetMatrix(const RwMatrix *matrix) override;
    int Update() override;
    bool MapAnimation(const char *clipName, int32_t id, int32_t endType, float rate) override;
    bool HasClip(const char *clipName) override;
    bool PlayAnimation(int32_t id, float time) override;
    int32_t GetCurrentAnimation() override { return m_currentAnim; }
    bool HasAnimation(int32_t id) override { return ClipOf(id) >= 0; }
    void SetCurrentAnimTime(float time) override { SetAnimTime(m_currentAnim, time); }
    void SetAnimTime(int32_t id, float time) override;
    float GetCurrentAnimProgress() override { return GetAnimProgress(m_currentAnim); }
    float GetAnimProgress(int32_t id) override;
    void AdvanceCurrentAnim(float step) override;
    bool MakeDeltaAnimation(int32_t id, float time) override;
    void StartDeltaAnim(int32_t id) override;
    void StopDeltaAnim(int32_t id) override;
    bool IsDeltaAnim(int32_t id) override;
    bool IsCurrentAnimation(int32_t id) override;
    bool IsInWorld() override;
    void SetInWorld(bool inWorld) override;
    void RemoveFromWorld() override;
    void AddToWorld() override;
    RwMatrix *GetBoneMatrix(int32_t nodeId) override;
    RpClump *GetClump() override { return m_clump; }
    CAnimController *GetAnimController() override { return &m_controller; }
    const CAnimController *GetAnimController() const override { return &m_controller; }

    // Adds the animation resource of the GUID as the next clip.
    void AddAnimation(const RwsGuid &resource) { m_controller.AddClip(resource); }
    // The world AddToWorld puts the clump into (tests and owners without a scene set it).
    void SetWorld(RpWorld *world) { m_world = world; }
    size_t GetTableSize() const { return m_idToClip.size(); }
    // The clip the id maps to; -1 for an id outside the table or not mapped.
    int32_t ClipOf(int32_t id) const;

private:
    RpWorld *m_world;
    RpClump *m_clump;
    CAnimController m_controller;
    std::vector<int32_t> m_idToClip;
    int32_t m_currentAnim = 0;
};
