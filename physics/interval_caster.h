// Questions to the physics world that are not contacts of one's own body: interval casters
// that repeat a ray or sphere test only every so often and hand out the cached answer in
// between, the body-pair collectors that take the kit's answers to overlap and penetration
// queries, and the trigger phantom.
#pragma once

#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"

#include <cstdint>

class CTovrandelCollisionHandler;

struct CasterResult {
    uint32_t hit = 0;
    float position[3] = {0, 0, 0};  // the hit body's or phantom's origin
    const pkWorldObject *collidable = nullptr;
    const pkRigidBody *body = nullptr;
    const pkShapePhantom *phantom = nullptr;
    ICollisionEventReceiver *owner = nullptr;
};

class CIntervalCasterBase {
public:
    CIntervalCasterBase();
    virtual ~CIntervalCasterBase();
    CIntervalCasterBase(const CIntervalCasterBase &) = delete;
    CIntervalCasterBase &operator=(const CIntervalCasterBase &) = delete;

    // Once per logic tick: casts when the interval has passed, else hands out the last answer.
    virtual void Cast(const pkVector4 &from, const pkVector4 &to, CasterResult &out);
    // Restarts the accumulated time at a random phase of the new interval.
    virtual void SetInterval(float seconds);
    virtual void SetCollisionLayer(uint32_t layer) { m_layer = layer; }
    virtual const pkWorldObject *DoCast(const pkVector4 &from, const pkVector4 &to, uint32_t layer) = 0;

    uint32_t GetCollisionLayer() const { return m_layer; }
    float GetInterval() const { return m_interval; }
    float GetAccumulatedTime() const { return m_accumulated; }
    void SetAccumulatedTime(float seconds) { m_accumulated = seconds; }

    // A cached answer is handed out until the next cast is due, but what it names may leave the
    // world (and be freed) before then. The physics world calls these, so that every caster
    // drops an answer naming a body or phantom that has left it (hit 0, as a cast that found
    // nothing) and every answer when the world itself goes; an owner that is destroyed is
    // taken out of the answers that name it.
    static void ForgetCollidable(const pkWorldObject *object);
    static void ForgetAllAnswers();
    static void ForgetOwner(const ICollisionEventReceiver *owner);

private:
    void DropAnswer();

    uint32_t m_layer = 1;
    float m_interval = 0.3f;
    float m_accumulated = 0.0f;
    CasterResult m_cached;
    // Every living caster, so that the world can reach their answers.
    CIntervalCasterBase *m_previousCaster = nullptr;
    CIntervalCasterBase *m_nextCaster = nullptr;
    static CIntervalCasterBase *s_firstCaster;
};

class CIntervalRaycaster final : public CIntervalCasterBase {
public:
    const pkWorldObject *DoCast(const pkVector4 &from, const pkVector4 &to, uint32_t layer) override;
};

// A sphere test at the start point (not a sweep) through a phantom of its own.
class CIntervalSphereCaster final : public CIntervalCasterBase {
public:
    explicit CIntervalSphereCaster(float radius);
    ~CIntervalSphereCaster() override;
    void SetRadius(float radius);
    const pkWorldObject *DoCast(const pkVector4 &from, const pkVector4 &to, uint32_t layer) override;
    const pkShapePhantom *GetPhantom() const { return m_phantom; }

private:
    void MakePhantom(float radius);
    void DropPhantom();
    pkShapePhantom *m_phantom = nullptr;
};

// Stops at the first collidable met by its own collidable.
class CCollisionCollector final : public pkCdBodyPairCollector {
public:
    CCollisionCollector(CTovrandelCollisionHandler *receiver, const pkWorldObject *own)
        : m_receiver(receiver), m_own(own)
    {}
    void AddCdBodyPair(const pkCdBody &a, const pkCdBody &b) override;
    const pkWorldObject *GetFound() const { return m_found; }

private:
    CTovrandelCollisionHandler *m_receiver;  // kept, not used
    const pkWorldObject *m_own;
    const pkWorldObject *m_found = nullptr;
};

// Hands every overlap of two owned collidables to the collision handler; counts every pair.
class CPhantomCollisionCollector final : public pkCdBodyPairCollector {
public:
    explicit CPhantomCollisionCollector(CTovrandelCollisionHandler *receiver) : m_receiver(receiver) {}
    void AddCdBodyPair(const pkCdBody &a, const pkCdBody &b) override;
    uint32_t GetPairCount() const { return m_pairs; }

private:
    CTovrandelCollisionHandler *m_receiver;
    uint32_t m_pairs = 0;
};

// Found: whether any pair was met.
class CBoolCollisionCollector final : public pkCdBodyPairCollector {
public:
    void AddCdBodyPair(const pkCdBody &, const pkCdBody &) override
    {
        m_found = true;
        SetEarlyOut();
    }
    bool IsFound() const { return m_found; }

private:
    bool m_found = false;
};

// Found: whether a pair met an object carrying property key 1.
class CPlayerShipCollector final : public pkCdBodyPairCollector {
public:
    void AddCdBodyPair(const pkCdBody &a, const pkCdBody &b) override;
    bool IsFound() const { return m_found; }

private:
    bool m_found = false;
};

// Runs the phantom's penetration query with a player-ship collector.
bool IsPlayerShipInPhantom(const pkShapePhantom *phantom);

// A trigger phantom: the caching shape phantom on layer 14.
class CShapePhantom {
public:
    // Takes a reference to the shape; the phantom is not in any world.
    CShapePhantom(const pkShape *shape, const pkTransform &transform);
    ~CShapePhantom();
    CShapePhantom(const CShapePhantom &) = delete;
    CShapePhantom &operator=(const CShapePhantom &) = delete;
    pkShapePhantom *Get() const { return m_phantom; }

private:
    pkShapePhantom *m_phantom;
};
