/*
 * Turns a level entity's packet into a costume and stamps out animated copies of it. The
 * constructor first resolves the attached resources through the registry, sorting them by type and
 * name into a template clump, a shared clump and a list of animation GUIDs, then parses the clip
 * attribute texts into a map. CreateInstance clones the template clump and adds the collected
 * animations to the copy. The template clump is borrowed from the registry, while the shared one
 * is a clone that lives as long as this object.
 */
#include "game/actors/appearance_template.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "engine/world/clump.h"
#include "framework/levels/resource_registry.h"
#include "framework/maths/clump_helpers.h"
#include "game/actors/animated_clump.h"
#include "platform/ini_file.h"

namespace {

// Null text gives an empty string, so a resource without a name matches none of the name tags. The
// lambda takes unsigned char because toupper is undefined for negative char values.
std::string Upper(const char *text)
{
    std::string upper = text ? text : "";
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

std::string Lower(const char *text)
{
    std::string lower = text ? text : "";
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

}  // namespace

CActorAppearanceTemplate::CActorAppearanceTemplate(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    for (AttributeIterator it(packet, RWS::CSystemCommands::TypeName()); !it.IsFinished(); ++it) {
        RwsGuid guid;
        if (it.GetCommandId() == RWS::CSystemCommands::kCmdAttachResource && it.GetCommand().ReadGuid(guid))
            ReadResource(guid);
    }
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        if (it.GetCommandId() != kCmdClipAttributes)
            continue;
        const char *text = nullptr;
        if (it.GetCommand().ReadString(text))
            ReadClipAttributes(text);
    }
}

CActorAppearanceTemplate::~CActorAppearanceTemplate()
{
    // Pointers handed out by GetSharedClump end here; the template clump is left alone because the
    // registry holds it.
    if (m_sharedClump)
        RpClumpDestroy(m_sharedClump);
}

void CActorAppearanceTemplate::ReadResource(const RwsGuid &guid)
{
    const char *type = nullptr;
    const char *name = nullptr;
    void *const resource = ResourceRegistry::FindByGuid(guid, &type, nullptr, &name);
    if (!resource || !type)
        return;
    const std::string upper = Upper(name);
    const bool clump = std::strcmp(type, "rwID_CLUMP") == 0;
    // The tag may stand anywhere in the name and in any case, so "Hat_NoInstance" matches. A
    // tagged clump becomes the shared one; a tagged animation is dropped.
    if (upper.find("NOINSTANCE") != std::string::npos) {
        // Collision hulls and deadly volumes are for other objects of the costume.
        if (upper.find("COLLANIHULL") != std::string::npos || upper.find("FATALITY") != std::string::npos || !clump)
            return;
        // A later tagged clump replaces the earlier one, whose clone is owned here and would
        // otherwise leak.
        if (m_sharedClump)
            RpClumpDestroy(m_sharedClump);
        m_sharedClump = RpClumpClone(static_cast<RpClump *>(resource));
    } else if (clump) {
        m_templateClump = static_cast<RpClump *>(resource);
    } else if (std::strcmp(type, "rwID_HANIMANIMATION") == 0) {
        m_animationGuids.push_back(guid);
    }
}

void CActorAppearanceTemplate::ReadClipAttributes(const char *text)
{
    if (!text)
        return;
    const CIniFile ini(text);
    for (CIniFile::SectionIterator s = ini.GetFirstSection(); !s.IsEnd(); s.Next()) {
        const char *const clip = s.Get()->GetName();
        if (!clip || m_clipAttributes.count(clip))
            continue;
        // The lookup creates the entry with its defaults, so a section with no known keys still
        // appears in the map, with rate 0 and the end pose held.
        ClipAttributes &attributes = m_clipAttributes[clip];
        for (CIniFile::KeyIterator k = s.Get()->GetFirstKey(); !k.IsEnd(); k.Next()) {
            const std::string key = Lower(k.Get()->GetName());
            const char *const value = k.Get()->GetValue() ? k.Get()->GetValue() : "";
            if (key == "rate") {
                attributes.rate = std::strtof(value, nullptr);
            } else if (key == "movelength") {
                attributes.moveLength = std::strtof(value, nullptr);
            } else if (key == "endtype") {
                // Any other word leaves the end type as it was, which is hold unless an earlier
                // key set it to loop.
                const std::string end = Lower(value);
                if (end == "hold")
                    attributes.endType = 1;
                else if (end == "loop")
                    attributes.endType = 0;
            }
        }
    }
}

CAnimatedClump *CActorAppearanceTemplate::CreateInstance() const
{
    if (!m_templateClump)
        return nullptr;
    // A failed clone also gives null, so callers can get null even when the template has a clump.
    RpClump *const copy = RpClumpClone(m_templateClump);
    if (!copy)
        return nullptr;
    // Animated poses reach beyond the rest pose's spheres: keep them from being culled.
    RpClumpForAllAtomics(copy, EnlargeAtomicBoundingSphere, nullptr);
    ApplyLightVolumeToClump(copy, true);
    auto *const instance = new CAnimatedClump(copy);
    for (const RwsGuid &guid : m_animationGuids)
        instance->AddAnimation(guid);
    return instance;
}
