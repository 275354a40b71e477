// Splines in a level. Engine splines come as resources of type "rwID_SPLINE" (a spline chunk),
// which the spline managers take copies of. CSplineNode is a placed control point, an entity
// that only carries its transform. CSpline is a script-visible spline through a numbered row of
// nodes (the base name followed by the number: "Path3", "Path4", ...) with a table of the arc
// length at each node, so that points can be found by distance along it.
#pragma once

#include "engine/core/matrix.h"
#include "engine/world/spline.h"
#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/levels/resource_handler.h"
#include "game/flow/scripted_game_object.h"

#include <cstdint>
#include <string>
#include <vector>

class CSplineNode : public RWS::CSystemCommands, public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSplineNode"; }

    explicit CSplineNode(const AttributePacket &packet);

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The transform of the "CSystemCommands" section becomes the node's matrix.
    void HandleAttributes(const AttributePacket &packet) override;

    RwV3d GetPosition() const { return m_matrix.pos; }
    void GetMatrix(RwMatrix &out) const { out = m_matrix; }

private:
    RwMatrix m_matrix;
};

class CSpline : public CScriptedGameObject, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSpline"; }
    static const char *GetScriptTypeName() { return "CSpline*"; }
    static void BindScript();

    enum Command : uint32_t {
        kCmdBaseName = 0,  // text: the prefix of the node names
        kCmdFirst = 1,     // i32: the number of the first node (default 0)
        kCmdLast = 2,      // i32: the number of the last node (default 10)
        kCmdClosed = 3,    // u32 flag
    };
    // Samples of the curve per segment in the length table.
    static constexpr int kSamplesPerSegment = 64;

    explicit CSpline(const AttributePacket &packet);
    ~CSpline() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The scripted object's sections, then this class's; a packet that carries any of them
    // builds the spline again.
    void HandleAttributes(const AttributePacket &packet) override;
    void RegisterScriptInstance() override;
    void GetPosition3d(RwV3d &out) override { out = {0.0f, 0.0f, 0.0f}; }

    // The whole length: the table's last entry.
    float GetLength() const { return m_lengths.back(); }
    // 0..1 along the spline at the distance, which is clamped to the spline.
    float GetParameterAtDistance(float distance) const;
    // Identity and zero without an engine spline.
    void GetPointAtDistance(float distance, RwV3d &point, RwV3d *tangent) const;
    void GetMatrixAtParameter(RwMatrix &out, float parameter) const;
    void GetMatrixAtDistance(RwMatrix &out, float distance) const
    {
        GetMatrixAtParameter(out, GetParameterAtDistance(distance));
    }

    const std::string &GetBaseName() const { return m_baseName; }
    int32_t GetFirst() const { return m_first; }
    int32_t GetLast() const { return m_last; }
    bool IsClosed() const { return m_closed; }
    int32_t GetCount() const { return m_count; }
    const RpSpline *GetSpline() const { return m_spline; }
    const std::vector<float> &GetLengthTable() const { return m_lengths; }

    // Script methods.
    float ScriptGetLength() { return GetLength(); }

private:
    // From the nodes; a node that is missing leaves the spline unbuilt (with a debug line).
    void Build();
    void DestroySpline();

    std::string m_baseName;
    int32_t m_first = 0;
    int32_t m_last = 10;
    bool m_closed = false;
    int32_t m_count = 11;
    RpSpline *m_spline = nullptr;
    std::vector<float> m_lengths = {0.0f};
};

// The handler of "rwID_SPLINE" resources: each load reads the first spline chunk of the
// resource. The spline stays the resource's: the managers take copies, so an unload frees it.
class CSplineResourceHandler final : public RWS::CResourceHandler {
public:
    static constexpr const char *kType = "rwID_SPLINE";

    bool IsHandled(const char *type) override;
    void *Load(const char *name, const char *type, const char *arguments, RwStream *stream, uint32_t size,
               uint32_t &extra) override;
    bool UnLoad(const char *type, void *resource) override;

private:
    std::vector<RpSpline *> m_loaded;
};

// The program's one handler (constructed before the program's entry).
CSplineResourceHandler &GetSplineResourceHandler();
