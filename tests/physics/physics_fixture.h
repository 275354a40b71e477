// A physics world as a level has it, stepped by running logic ticks, with helpers that make
// bodies and static meshes for the tests.
#pragma once

#include "engine/core/stream.h"
#include "framework/runtime/debug_stream.h"
#include "framework/shell/logic_manager.h"
#include "host/physics/kit_world.h"
#include "physics/collision_receiver.h"
#include "physics/physics_world.h"
#include "tests/support/debug_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PhysicsWorldFixture : ::testing::Test {
    CPhysicsWorld *world = nullptr;
    std::vector<pkRigidBody *> bodies;

    void SetUp() override
    {
        CLogicManager::Reset();
        CLogicManager::RegisterMessages();
        CLogicManager::Resume();
        world = CPhysicsWorld::Create();
    }
    void TearDown() override
    {
        for (pkRigidBody *body : bodies) {
            world->RemoveEntity(body);
            body->RemoveReference();
        }
        CPhysicsWorld::DestroyInstance();
        CLogicManager::UnRegisterMessages();
        CLogicManager::Reset();
    }

    // One running logic tick.
    static void Tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            CLogicManager::Poll();
    }

    pkRigidBody *AddBody(pkShape *shape, const pkVector4 &position, pkMotionType motion, uint32_t layer,
                         void *owner = nullptr)
    {
        pkRigidBodyCinfo info;
        info.shape = shape;
        info.position = position;
        info.motionType = motion;
        info.collisionFilterInfo = layer;
        auto *const body = new pkRigidBody(info);
        shape->RemoveReference();
        if (owner)
            body->AddProperty(0, owner);
        world->AddEntity(body);
        bodies.push_back(body);
        return body;
    }
};

// A receiver that records its calls in one shared log.
struct RecordingReceiver : ICollisionEventReceiver {
    RecordingReceiver(const char *name_, uint32_t layer_, std::vector<std::string> *log_)
        : name(name_), layer(layer_), log(log_)
    {}
    uint32_t GetCollisionLayer() override { return layer; }
    void OnCollision(ICollisionEventReceiver *other) override
    {
        log->push_back(name + " begin " + static_cast<RecordingReceiver *>(other)->name);
    }
    void OnSeparate(ICollisionEventReceiver *other) override
    {
        log->push_back(name + " end " + static_cast<RecordingReceiver *>(other)->name);
    }

    std::string name;
    uint32_t layer;
    std::vector<std::string> *log;
};

// Bytes of a static world collision resource: subparts of (indices, vertices), then the tree
// code block of four floats, a byte count and the bytes.
struct StaticMeshBytes {
    std::vector<uint8_t> bytes;

    void Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(w >> (8 * i)));
    }
    void Float(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    void Half(uint16_t h)
    {
        bytes.push_back(uint8_t(h));
        bytes.push_back(uint8_t(h >> 8));
    }
    void Subpart(const std::vector<uint16_t> &indices, const std::vector<float> &vertices)
    {
        Word(uint32_t(indices.size() / 3));
        for (uint16_t i : indices)
            Half(i);
        Word(uint32_t(vertices.size() / 3));
        for (float v : vertices)
            Float(v);
    }
    void TreeCode(uint32_t count)
    {
        for (int i = 0; i < 4; ++i)
            Float(0.0f);
        Word(count);
        for (uint32_t i = 0; i < count; ++i)
            bytes.push_back(uint8_t(i));
    }
    // A flat square of two triangles at height y, `half` wide each way, as one subpart.
    static StaticMeshBytes Floor(float y, float half)
    {
        StaticMeshBytes m;
        m.Word(1);
        m.Subpart({0, 1, 2, 0, 2, 3}, {-half, y, -half, -half, y, half, half, y, half, half, y, -half});
        m.TreeCode(8);
        return m;
    }
};

// A read stream over bytes, without an engine.
struct ByteStream {
    RwMemory memory;
    RwStream stream;
    explicit ByteStream(std::vector<uint8_t> &bytes)
    {
        memory = {bytes.data(), RwUInt32(bytes.size())};
        RwStreamInitialize(&stream, 0, rwSTREAMMEMORY, rwSTREAMREAD, &memory);
    }
};

using test_support::DebugCapture;
