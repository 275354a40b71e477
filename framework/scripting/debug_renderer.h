// CDebugRenderer: an entity a level can hold to let scripts draw debug spheres and lines, in
// 3-D or on the ground plane from 2-D points. It publishes itself to scripts under its
// instance name and forwards every call to the installed debug-draw target.
#pragma once

#include "framework/binder/script_binder.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/object.h"

class CDebugRenderer : public RWS::CAttributeHandler,
                       public RWS::CSystemCommands,
                       public RWS::LinearAllocationPolicy,
                       public IObject {
public:
    // Name getters.
    static const char *TypeName() { return "CDebugRenderer"; }
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    // Script type names.
    static const char *GetScriptTypeName() { return "CDebugRenderer*"; }

    // Binding: the class table with "Sphere3d", "Sphere2d", "Line3d" and "Line2d".
    static void BindScript();

    // Methods. A 2-D point (x, y) is the ground point (x, 1.0, y); the last argument of each
    // is accepted and ignored. Everything is drawn white, 5 wide, for 100 ms.
    static constexpr uint32_t kColour = 0xFFFFFFFF;
    static constexpr int kWidth = 5;
    static constexpr int kDurationMs = 100;
    static constexpr float kGroundHeight = 1.0f;
    void Sphere3d(ScriptVector3 centre, float radius, float unused);
    void Sphere2d(ScriptVector2 centre, float radius, float unused);
    void Line3d(ScriptVector3 from, ScriptVector3 to, float unused);
    void Line2d(ScriptVector2 from, ScriptVector2 to, float unused);
    // The packet holds nothing for this class: it is ignored, base sections included.
    void HandleAttributes(const AttributePacket &) override {}

    // Create function (class factory): publishes the object as the script global named by
    // its instance name.
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);
    explicit CDebugRenderer(const AttributePacket &packet);

    // Destructor: the global goes first.
    ~CDebugRenderer() override;
};
