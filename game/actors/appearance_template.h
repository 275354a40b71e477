// Actor appearance templates: level entities that hold one costume of an actor — the costume
// clump, its animation resources, optionally a clump shared rather than copied, and per-clip
// attributes read from ini text. Actors and enemies ask a template for a private animated copy.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "framework/entities/attribute_handler.h"
#include "framework/shared/object.h"

struct RpClump;
class CAnimatedClump;

class CActorAppearanceTemplate : public RWS::CAttributeHandler, public IObject {
public:
    static const char *TypeName() { return "CActorAppearanceTemplate"; }

    enum Command : uint32_t {
        kCmdClipAttributes = 0,  // text: ini sections named after clips, keys rate, endtype, movelength
    };

    struct ClipAttributes {
        float rate = 0.0f;
        float moveLength = 0.0f;
        int32_t endType = 1;  // 1 holds the end pose, 0 loops
    };

    explicit CActorAppearanceTemplate(const AttributePacket &packet);
    ~CActorAppearanceTemplate() override;
    CActorAppearanceTemplate(const CActorAppearanceTemplate &) = delete;
    CActorAppearanceTemplate &operator=(const CActorAppearanceTemplate &) = delete;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }

    // A private animated copy of the costume with every animation as a clip, in packet order;
    // owned by the caller. Null when the template has no clump.
    CAnimatedClump *CreateInstance() const;
    RpClump *GetSharedClump() const { return m_sharedClump; }
    RpClump *GetTemplateClump() const { return m_templateClump; }
    const std::vector<RwsGuid> &GetAnimationGuids() const { return m_animationGuids; }
    const std::map<std::string, ClipAttributes> &GetClipAttributes() const { return m_clipAttributes; }

    // Reads one clip attribute text: a section already known is skipped whole, so of two
    // sections of one name the one the parser yields first (the later in the text) wins.
    void ReadClipAttributes(const char *text);

private:
    void ReadResource(const RwsGuid &guid);

    RpClump *m_templateClump = nullptr;  // the registry's
    RpClump *m_sharedClump = nullptr;    // owned
    std::vector<RwsGuid> m_animationGuids;
    std::map<std::string, ClipAttributes> m_clipAttributes;
};
