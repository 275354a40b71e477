// Texture-coordinate animation of materials: "UVA" level resources bring UV animation
// dictionaries (each becomes the current one, so that models read after it bind to its
// animations), and a CUVAnimController entity advances the animations of one material of a
// model every running logic tick.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/levels/resource_handler.h"

#include <string>

struct RpMaterial;
struct RtDict;

class CUVAnimResourceHandler : public RWS::CResourceHandler {
public:
    bool IsHandled(const char *type) override;
    // The dictionary of the UV animation dictionary chunk that ends the resource's bytes; null
    // when there is none or it does not read whole (ReadUVAnimDictionary).
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;
};

// Reads a dictionary from the bytes of a "UVA" resource and makes it current; null, with the
// reason when asked, when there is none, it does not read, data follows it or its entry count
// leaves some of its chunk unread.
RtDict *ReadUVAnimDictionary(const void *bytes, size_t size, std::string *problem = nullptr);

class CUVAnimController : public RWS::CSystemCommands, public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CUVAnimController"; }
    // The commands of its attributes.
    enum Command : uint32_t {
        kCmdSpeed = 0,  // float
    };

    explicit CUVAnimController(const AttributePacket &packet);
    ~CUVAnimController() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    // One running logic tick: speed x 0.02 s of animation.
    void Tick();

    RpMaterial *GetMaterial() const { return m_material; }
    float GetSpeed() const { return m_speed; }

private:
    RpMaterial *m_material = nullptr;
    float m_speed = 1.0f;
};
