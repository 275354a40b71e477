// A game object's mini-map marker. A dot draws nothing: it owns one record (or one per "part"
// of its owner) and announces each record through two global events when it becomes visible on
// the map and when it stops being visible. The mini-map keeps the announced pointers and reads
// them every tick, so a record stays at one address while announced (the part records live in
// a std::map, whose nodes do not move).
#pragma once

#include "engine/core/matrix.h"
#include "framework/entities/attribute_packet.h"
#include "framework/shared/event.h"

#include <cstdint>
#include <map>

struct SMissionIndicatorData {
    RwV3d position = {0.0f, 0.0f, 0.0f};
    // The kind of dot: 0 level change, 1 enemy, 2 player character, 3 danger, 4 level complete.
    int32_t textureType = 0;
    bool blinking = false;
};

// Raised with a record when it becomes visible on the map, and when it stops being visible (or
// is about to go).
extern CEvent<SMissionIndicatorData *> MapDotShownEvent;
extern CEvent<SMissionIndicatorData *> MapDotHiddenEvent;

class CMapDot {
public:
    static const char *TypeName() { return "CMapDot"; }
    enum Command : uint32_t {
        kCmdTextureType = 0,  // i32: the type of the dot and of every part dot
        kCmdShow = 1,         // i32: shown on the map when nonzero
        kCmdParts = 2,        // text: part indices separated by commas
    };

    // A hidden dot of type 0; the packet is read by HandleAttributes.
    explicit CMapDot(const AttributePacket &packet);
    // A shown dot is hidden first.
    virtual ~CMapDot();
    CMapDot(const CMapDot &) = delete;
    CMapDot &operator=(const CMapDot &) = delete;

    virtual const char *GetClassName() const { return TypeName(); }
    // Hides the dot, reads the "CMapDot" section, then shows it when the section (or, without
    // a show command, the old state) asks for it.
    virtual void HandleAttributes(const AttributePacket &packet);

    // Shows or hides the dot; no event when the state does not change. Hiding clears blinking.
    void SetEnabled(bool show);
    bool IsEnabled() const { return m_enabled; }
    // The owner resumed (true) or suspended (false): an enabled dot is hidden and shown again
    // (not blinking), so the map re-reads it.
    void Refresh(bool ownerActive);
    // A shown dot is hidden and shown again, so the map re-reads a record whose owner has just
    // got its name and parts (after the owner's first stream).
    void Reannounce();
    void SetBlinking(bool blinking);
    void SetTextureType(int32_t type);
    // The dot's own position; part dots keep theirs.
    void SetPosition(const RwV3d &position);
    // The dot's own position, and each part dot's from the world matrix of the owner's bone of
    // the part's node id. A part whose bone the controller does not find keeps its position.
    template <class AnimController>
    void UpdatePosition(const RwV3d &position, const AnimController &controller);

    const SMissionIndicatorData &GetData() const { return m_data; }
    const std::map<uint16_t, SMissionIndicatorData> &GetParts() const { return m_parts; }
    bool IsOwnerActive() const { return m_ownerActive; }

private:
    void RaiseForEachRecord(CEvent<SMissionIndicatorData *> &event);
    void Hide();

    bool m_enabled = false;
    bool m_ownerActive = false;
    SMissionIndicatorData m_data;
    std::map<uint16_t, SMissionIndicatorData> m_parts;
};

template <class AnimController>
void CMapDot::UpdatePosition(const RwV3d &position, const AnimController &controller)
{
    m_data.position = position;
    for (auto &[index, part] : m_parts) {
        if (const RwMatrix *const bone = controller.GetBoneMatrix(int32_t(index)))
            part.position = bone->pos;
    }
}
