// Deadly zones. A fatality object is a set of trigger phantoms shaped like the atomics of a
// model: the player's vehicle touching one dies with the death cause of the zone's type, or,
// for type 0, the zone starts its script instead. Hazards own their zones (doors that crush,
// electric fields, moving machinery); the fatality behaviour places a zone of its own in a level.
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "game/flow/scripted_game_object.h"
#include "physics/collision_receiver.h"

#include <cstdint>
#include <string>
#include <vector>

class CAnimController;
class CScript;
class pkShapePhantom;
struct RpClump;

// The player's vehicle as hazards see it. The vehicle the player drives implements it; a zone
// finds it on the receiver that touched it.
class IObstacleCollider {
public:
    virtual ~IObstacleCollider() = default;
    // Puts the vehicle back at the current respawn point.
    virtual void RespawnAtCurrentPoint() = 0;
    // Whether the vehicle's shield is up now: deadly zones and hazards spare it.
    virtual bool IsShielded() = 0;
};

// The death cause (DEATH_CAUSE_*) of a zone type; -1 for type 0, which starts a script instead.
int FatalityTypeToDeathCause(uint32_t type);

class CFatalityObject : public ICollisionEventReceiver {
public:
    static const char *TypeName() { return "CFatalityObject"; }
    static constexpr uint32_t kCollisionLayer = 14;
    static constexpr uint32_t kDefaultType = 3;
    // Bones that move the phantoms of an animated zone: phantom i follows node 2500 + i.
    static constexpr int32_t kFirstBoneId = 2500;

    enum Command : uint32_t {
        kCmdIgnoreProtection = 0,  // u32: nonzero kills even a protected vehicle
        kCmdType = 1,              // u32: the fatality type
        kCmdMainName = 2,          // text: the script's main function
    };

    // Phantoms for the clump's atomics (a null clump makes none); disabled, armed, type 3.
    CFatalityObject(RpClump *clump, const char *name);
    ~CFatalityObject() override;
    CFatalityObject(const CFatalityObject &) = delete;
    CFatalityObject &operator=(const CFatalityObject &) = delete;

    uint32_t GetCollisionLayer() override { return kCollisionLayer; }
    void OnCollision(ICollisionEventReceiver *other) override;
    void OnSeparate(ICollisionEventReceiver *other) override;
    virtual const char *GetClassName() const { return TypeName(); }
    virtual void ReadAttributes(const AttributePacket &packet);
    // Hands the phantoms' current overlaps to the physics world's collision handler.
    virtual void ReportOverlaps();

    // Appends one phantom per atomic frame group of the clump.
    void CreatePhantoms(RpClump *clump);
    void Enable();
    void Disable();
    // Both move the phantoms only while the zone is enabled.
    void SetTransform(const RwMatrix &matrix);
    void SetTransformsFromBones(const CAnimController *controller);
    void StartScript();
    // Resumes a started script of an enabled zone once and answers what the resume answered:
    // false when nothing ran, the coroutine failed or it had already finished.
    bool ResumeScript();

    bool IsEnabled() const { return m_enabled; }
    bool IsTriggered() const { return m_triggered; }
    bool IsScriptStarted() const { return m_scriptStarted; }
    bool IgnoresProtection() const { return m_ignoreProtection; }
    uint32_t GetType() const { return m_type; }
    const std::string &GetName() const { return m_name; }
    const std::string &GetScriptFileName() const { return m_scriptFileName; }
    const std::string &GetMainName() const { return m_mainName; }
    CScript *GetScript() const { return m_script; }
    const std::vector<pkShapePhantom *> &GetPhantoms() const { return m_phantoms; }

private:
    std::vector<pkShapePhantom *> m_phantoms;
    bool m_triggered = false;
    bool m_enabled = false;
    std::string m_name;
    CScript *m_script = nullptr;
    bool m_scriptStarted = false;
    std::string m_scriptFileName;
    std::string m_mainName;
    bool m_ignoreProtection = false;
    uint32_t m_type = kDefaultType;
};

// The level entity of a stand-alone zone: its model resource named with "fatality" (any case)
// becomes the zone, placed at the entity's transform; it never suspends itself.
class CFatalityObjectBehavior : public CScriptedGameObject {
public:
    static const char *TypeName() { return "CFatalityObjectBehavior"; }
    static void BindScript();

    explicit CFatalityObjectBehavior(const AttributePacket &packet);
    ~CFatalityObjectBehavior() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void Update() override;
    void Resume() override;
    void Suspend() override;
    bool IsSuspended() override { return false; }
    void OnPrePhysicsStep() override;
    void OnPostPhysicsStep() override {}
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = m_placement.pos; }

    CFatalityObject *GetFatalityObject() const { return m_fatality; }

private:
    CFatalityObject *m_fatality = nullptr;
};
