// The level prop of the demo levels, until the game's own prop classes exist: a copy of its
// model clump in the scene's opaque world, placed and shown by its "CSystemCommands" section.
#pragma once

#include "framework/entities/attribute_handler.h"

struct RpClump;

class CDemoProp : public RWS::CAttributeHandler, public RWS::CSystemCommands {
public:
    static const char *TypeName() { return "CDemoProp"; }

    explicit CDemoProp(const AttributePacket &packet);
    ~CDemoProp() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;

    RpClump *GetClump() const { return m_clump; }

    // Makes the class creatable by name (the demo scene registers it while it holds a level).
    static void Register();
    static void Unregister();

private:
    RpClump *m_clump = nullptr;
};
