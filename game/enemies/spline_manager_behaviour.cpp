/*
 * Fills the spline managers from a level packet and passes on its tuning values. The constructor
 * sorts the attached splines among the managers and then builds all the node graphs;
 * HandleAttributes changes only the settings of managers that exist; the destructor removes the
 * whole collection.
 */
#include "framework/levels/resource_registry.h"
#include "framework/runtime/debug_stream.h"
#include "game/enemies/spline_manager.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// Compares in upper case, so "_alt" counts too. A null name is treated as empty and leaves the
// spline to manager 0.
bool HoldsAlt(const char *name)
{
    std::string upper = name ? name : "";
    for (char &c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("_ALT") != std::string::npos;
}

}  // namespace

CSplineManagerBehaviour::CSplineManagerBehaviour(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetInstance();
    int nextAlternate = 1;
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwsGuid guid;
        if (it.GetCommandId() != RWS::CSystemCommands::kCmdAttachResource || !it.GetCommand().ReadGuid(guid))
            continue;
        const char *type = nullptr;
        const char *name = nullptr;
        void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
        // The 12 characters compared include the terminating null, so only exactly this type name
        // passes.
        if (!resource || !type || std::strncmp(type, "rwID_SPLINE", 12) != 0)
            continue;
        int index = 0;
        if (HoldsAlt(name)) {
            if (nextAlternate >= CSplineManagerCollection::kManagerCount) {
                GetDebugStream() << "spline managers: the alternative spline '" << name
                                 << "' is left out: three are taken already" << std::endl;
                continue;
            }
            // Packet order decides: the first three alternative splines get managers 1, 2 and 3.
            // All others go to manager 0, where the first added becomes the closed ring.
            index = nextAlternate++;
        }
        // The resource keeps its spline (it may outlive the level); the manager gets its own.
        if (RpSpline *const copy = RpSplineClone(static_cast<const RpSpline *>(resource)))
            managers->GetManager(index)->AddSpline(copy);
    }
    // Built once, after the last spline, because chain ends look for partners among all splines of
    // their manager.
    managers->BuildAllSamples();
}

CSplineManagerBehaviour::~CSplineManagerBehaviour()
{
    // The managers hold the level's splines and the frames they track: they go with the level.
    CSplineManagerCollection::DestroyInstance();
}

void CSplineManagerBehaviour::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    // GetExisting, so that handling attributes does not create a collection.
    CSplineManagerCollection *const managers = CSplineManagerCollection::GetExisting();
    if (!managers)
        return;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        float value = 0.0f;
        if (!it.GetCommand().ReadFloat(value))
            continue;
        switch (it.GetCommandId()) {
        case kCmdSearchDepth:
            managers->SetSearchDepth(TruncateToInt32(value));
            break;
        case kCmdBackSteps:
            managers->SetBackSteps(TruncateToInt32(value));
            break;
        case kCmdNearestLimit:
            managers->SetNearestLimit(value);
            break;
        default:
            break;
        }
    }
}
