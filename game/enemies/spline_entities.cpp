/*
 * Builds splines through placed nodes with a table of arc lengths, and separately loads and frees
 * engine splines that come as resources. A CSpline gathers its settings from a packet, finds its
 * nodes by name in the entity registry, copies their positions into an engine spline and measures
 * it. Distance queries turn a length into a parameter through that table and then ask the engine
 * spline. The nodes must therefore exist and have their transforms before the packet that triggers
 * the build; a node moved later changes nothing until the next build.
 */
#include "game/enemies/spline_entities.h"

#include "engine/core/chunk.h"
#include "engine/core/stream.h"
#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/levels/resource_chunk.h"
#include "framework/runtime/debug_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

CSplineResourceHandler g_splineResourceHandler;

float Distance(const RwV3d &a, const RwV3d &b)
{
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

CSplineResourceHandler &GetSplineResourceHandler() { return g_splineResourceHandler; }

CSplineNode::CSplineNode(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    // Until a transform arrives the node sits at the world's origin.
    RwMatrixSetIdentity(&m_matrix);
}

void CSplineNode::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        // Reading into a local keeps the old matrix when a read fails; with several transforms in
        // a packet the last good one stays.
        RwMatrix matrix;
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdSetTransform && it.GetCommand().ReadMatrix(matrix))
            m_matrix = matrix;
    }
}

void CSpline::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->LinkBase(type, CScriptedGameObject::ScriptTypeName());
    binder->AddMethod<CSpline>(type, &CSpline::ScriptGetLength, "GetLength");
}

CSpline::CSpline(const AttributePacket &packet) : CScriptedGameObject(packet) {}

CSpline::~CSpline() { DestroySpline(); }

void CSpline::HandleAttributes(const AttributePacket &packet)
{
    CScriptedGameObject::HandleAttributes(packet);
    // The build waits until all commands are read, so a packet that changes the name and both
    // numbers never looks for a mixture of old and new nodes.
    bool changed = false;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (command.GetCommandId()) {
        case kCmdBaseName: {
            const char *name = nullptr;
            if (command.ReadString(name)) {
                m_baseName = name;
                changed = true;
            }
            break;
        }
        case kCmdFirst:
            // The compound assignment does not short-circuit, so the number is read even when an
            // earlier command has already set the flag.
            changed |= command.ReadInt32(m_first);
            break;
        case kCmdLast:
            changed |= command.ReadInt32(m_last);
            break;
        case kCmdClosed: {
            uint32_t flag = 0;
            if (command.ReadUInt32(flag)) {
                m_closed = flag != 0;
                changed = true;
            }
            break;
        }
        default:
            break;
        }
    }
    if (changed)
        Build();
}

void CSpline::RegisterScriptInstance()
{
    // A spline without an instance name gets no script global.
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
}

void CSpline::DestroySpline()
{
    if (m_spline)
        RpSplineDestroy(m_spline);
    m_spline = nullptr;
    // The table keeps one zero entry, never none: GetLength reads its last entry unchecked, and a
    // table shorter than two makes GetParameterAtDistance answer 0.
    m_lengths.assign(1, 0.0f);
}

void CSpline::Build()
{
    DestroySpline();
    // Both ends count, so 0 to 10 gives 11 nodes. The 64-bit arithmetic here and in the loop keeps
    // extreme 32-bit numbers from overflowing. The count is stored before the nodes are looked up,
    // so it stays set even if the build fails.
    const int64_t count = int64_t(m_last) - int64_t(m_first) + 1;
    m_count = count > 0 ? int32_t(count) : 0;
    std::vector<RwV3d> points;
    // The nodes are looked up one by one: the first one missing ends the build, whatever the
    // numbers claim.
    for (int64_t i = m_first; i <= int64_t(m_last); ++i) {
        const std::string name = m_baseName + std::to_string(i);
        const auto *const node = dynamic_cast<const CSplineNode *>(EntityRegistry::FindByName(name.c_str()));
        if (!node) {
            GetDebugStream() << "spline '" << GetInstanceName() << "': no spline node '" << name
                             << "'; the spline is not built" << std::endl;
            return;
        }
        points.push_back(node->GetPosition());
    }
    const RwInt32 type = m_closed ? rpSPLINETYPECLOSEDLOOPBSPLINE : rpSPLINETYPEOPENLOOPBSPLINE;
    m_spline = points.empty() ? nullptr : RpSplineCreate(RwInt32(points.size()), type, points.data());
    if (!m_spline) {
        GetDebugStream() << "spline '" << GetInstanceName() << "': " << points.size() << " nodes make no "
                         << (m_closed ? "closed" : "open") << " spline" << std::endl;
        return;
    }
    const int32_t segments = m_count - 1;
    m_lengths.assign(size_t(m_count), 0.0f);
    float length = 0.0f;
    for (int32_t i = 1; i <= segments; ++i) {
        // Node i is taken to lie at parameter i / segments. With 11 nodes there are 10 segments,
        // so segment 3 starts at 0.2 and is sampled in steps of 1/640 up to about 0.298.
        const float start = float(i - 1) / float(segments);
        RwV3d p;
        RpSplineFindPosition(m_spline, rpSPLINEPATHSMOOTH, start, &p, nullptr);
        // The samples run from the segment's start to 63/64 of it.
        for (int j = 0; j < kSamplesPerSegment; ++j) {
            float u = start + float(j) / (float(segments) * float(kSamplesPerSegment));
            if (u > 1.0f)
                u = 1.0f;
            RwV3d q;
            RpSplineFindPosition(m_spline, rpSPLINEPATHSMOOTH, u, &q, nullptr);
            length += Distance(p, q);
            p = q;
        }
        // Entries are running totals, so each one is the length from the first node and the table
        // never falls, which the search by distance depends on.
        m_lengths[size_t(i)] = length;
    }
}

float CSpline::GetParameterAtDistance(float distance) const
{
    const size_t count = m_lengths.size();
    if (count < 2)
        return 0.0f;
    const float total = m_lengths.back();
    // Clamping would let a NaN through, and it would end up in the parameter, so it counts as
    // distance 0.
    const float h = std::isnan(distance) ? 0.0f : std::clamp(distance, 0.0f, total);
    size_t lo = 0, hi = count - 1, mid = 0;
    // The table rises, so the search closes in; the bound only guards against a table that
    // rounding made flat.
    for (size_t steps = 0; steps <= count; ++steps) {
        // Looks for the segment whose two ends enclose h. With lengths 0, 4, 10 and h = 7, the
        // first middle is entry 1, and 7 lies between 4 and 10, so the search stops there.
        mid = (lo + hi) / 2;
        if (h < m_lengths[mid])
            hi = mid;
        else if (mid + 1 < count && h > m_lengths[mid + 1])
            lo = mid + 1;
        else
            break;
    }
    // Keeps the read of entry mid + 1 below inside the table.
    if (mid + 1 >= count)
        return 1.0f;
    const float span = m_lengths[mid + 1] - m_lengths[mid];
    // Two nodes at one place make a segment of no length: its start stands for all of it.
    const float fraction = span > 0.0f ? (h - m_lengths[mid]) / span : 0.0f;
    // Segments have equal shares of the parameter whatever their lengths. In the example the
    // fraction is (7 - 4) / 6 = 0.5, and (0.5 + 1) / 2 gives 0.75.
    return (fraction + float(mid)) / float(count - 1);
}

void CSpline::GetPointAtDistance(float distance, RwV3d &point, RwV3d *tangent) const
{
    point = {0.0f, 0.0f, 0.0f};
    if (tangent)
        *tangent = {0.0f, 0.0f, 0.0f};
    if (m_spline)
        RpSplineFindPosition(m_spline, rpSPLINEPATHSMOOTH, GetParameterAtDistance(distance), &point, tangent);
}

void CSpline::GetMatrixAtParameter(RwMatrix &out, float parameter) const
{
    RwMatrixSetIdentity(&out);
    // The parameter goes to the engine unclamped; GetMatrixAtDistance passes one already within 0
    // to 1.
    if (m_spline)
        RpSplineFindMatrix(m_spline, rpSPLINEPATHSMOOTH, parameter, nullptr, &out);
}

// Twelve characters include the terminator, so longer type names with this beginning are refused.
bool CSplineResourceHandler::IsHandled(const char *type) { return type && std::strncmp(type, kType, 12) == 0; }

void *CSplineResourceHandler::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                                   uint32_t &extra)
{
    extra = 0;
    if (!IsHandled(type) || !stream || size == 0)
        return nullptr;
    // The spline chunk ends the data, and its point count accounts for every byte of it.
    CResourceChunk chunk;
    std::string problem;
    RpSpline *spline = nullptr;
    if (chunk.Find(stream, rwID_SPLINE, problem)) {
        spline = RpSplineStreamRead(stream);
        // A spline that was read but fails the end check is destroyed here, since nothing else
        // holds it yet.
        if (!spline)
            problem = "the engine refused its spline";
        else if (!chunk.End(stream, problem)) {
            RpSplineDestroy(spline);
            spline = nullptr;
        }
    }
    if (!spline) {
        GetDebugStream() << "spline resource '" << (name ? name : "") << "' holds no spline: " << problem << std::endl;
        return nullptr;
    }
    // The list records which splines this handler owns; UnLoad frees only pointers found in it.
    m_loaded.push_back(spline);
    return spline;
}

bool CSplineResourceHandler::UnLoad(const char *type, void *resource)
{
    if (!IsHandled(type))
        return false;
    const auto found = std::find(m_loaded.begin(), m_loaded.end(), static_cast<RpSpline *>(resource));
    // A pointer not in the list, such as null or one already unloaded, is answered as done without
    // freeing anything; false is kept for a foreign type.
    if (found == m_loaded.end())
        return true;
    // The last entry then fills the gap, so the list's order is not kept, and nothing here relies
    // on it.
    RpSplineDestroy(*found);
    *found = m_loaded.back();
    m_loaded.pop_back();
    return true;
}
