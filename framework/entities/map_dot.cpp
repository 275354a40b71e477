/*
 * Announces a dot's records through the shown and hidden events, with m_enabled telling whether
 * they are out at present. Receivers get pointers into the dot, so the set of records may change
 * only while the dot is hidden. HandleAttributes therefore hides first, edits the records and
 * shows them last, and the destructor hides a dot that is still shown.
 */
#include "framework/entities/map_dot.h"

#include <cctype>
#include <string>

CEvent<SMissionIndicatorData *> MapDotShownEvent;
CEvent<SMissionIndicatorData *> MapDotHiddenEvent;

CMapDot::CMapDot(const AttributePacket &) { SetBlinking(false); }

CMapDot::~CMapDot()
{
    if (m_enabled)
        Hide();
}

void CMapDot::RaiseForEachRecord(CEvent<SMissionIndicatorData *> &event)
{
    // The dot's own record is raised only when there are no parts; with three parts there are
    // three events and none for m_data.
    if (m_parts.empty()) {
        event.Raise(&m_data);
        return;
    }
    for (auto &[index, part] : m_parts)
        event.Raise(&part);
}

void CMapDot::Hide()
{
    // Cleared before the event, so listeners see the record no longer blinking.
    SetBlinking(false);
    RaiseForEachRecord(MapDotHiddenEvent);
    m_enabled = false;
}

void CMapDot::SetEnabled(bool show)
{
    if (m_enabled && !show) {
        Hide();
    } else if (!m_enabled && show) {
        RaiseForEachRecord(MapDotShownEvent);
        m_enabled = true;
    }
}

void CMapDot::Refresh(bool ownerActive)
{
    // Saved because Hide clears m_enabled. A hidden dot only takes the new owner state and raises
    // nothing.
    const bool wasEnabled = m_enabled;
    if (m_enabled)
        Hide();
    m_ownerActive = ownerActive;
    m_enabled = false;
    SetEnabled(wasEnabled);
}

void CMapDot::Reannounce()
{
    const bool shown = m_enabled;
    SetEnabled(false);
    SetEnabled(shown);
}

void CMapDot::SetBlinking(bool blinking)
{
    m_data.blinking = blinking;
    for (auto &[index, part] : m_parts)
        part.blinking = blinking;
}

void CMapDot::SetTextureType(int32_t type)
{
    m_data.textureType = type;
    for (auto &[index, part] : m_parts)
        part.textureType = type;
}

void CMapDot::SetPosition(const RwV3d &position) { m_data.position = position; }

void CMapDot::HandleAttributes(const AttributePacket &packet)
{
    bool wanted = m_enabled;
    // The old part records must be withdrawn before a parts command destroys them.
    if (m_enabled)
        Hide();
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        switch (it.GetCommandId()) {
        case kCmdTextureType: {
            int32_t type = 0;
            if (command.ReadInt32(type))
                SetTextureType(type);
            break;
        }
        case kCmdShow: {
            int32_t show = 0;
            if (command.ReadInt32(show))
                wanted = show != 0;
            break;
        }
        case kCmdParts: {
            const char *text = nullptr;
            if (!command.ReadString(text))
                break;
            // A new list replaces the old one; an empty text leaves no parts, and the dot's own
            // record is used again.
            m_parts.clear();
            // Blanks around the list are not part of it; an empty index between two commas is
            // skipped, and one of blanks only reads as 0.
            std::string list = text;
            while (!list.empty() && list.front() == ' ')
                list.erase(list.begin());
            while (!list.empty() && list.back() == ' ')
                list.pop_back();
            size_t start = 0;
            // The last token ends at size(), which puts start at size() + 1 and ends the loop. "3,
            // 7,,12" gives parts 3, 7 and 12.
            while (start <= list.size()) {
                size_t end = list.find(',', start);
                if (end == std::string::npos)
                    end = list.size();
                const std::string token = list.substr(start, end - start);
                if (!token.empty()) {
                    // Digits after optional white space, kept in 16 bits; no digits read as 0.
                    size_t at = 0;
                    while (at < token.size() && std::isspace(static_cast<unsigned char>(token[at])))
                        ++at;
                    uint32_t value = 0;
                    // Masking at each digit gives the value modulo 65536: 70000 becomes 4464.
                    // Reading stops at the first other character, so "12a" is 12.
                    for (; at < token.size() && token[at] >= '0' && token[at] <= '9'; ++at)
                        value = (value * 10 + uint32_t(token[at] - '0')) & 0xFFFFu;
                    SMissionIndicatorData part;
                    part.position = m_data.position;
                    // A texture command later in the packet still reaches this part through
                    // SetTextureType.
                    part.textureType = m_data.textureType;
                    // A repeated index overwrites the earlier record, so it yields one dot.
                    m_parts[uint16_t(value)] = part;
                }
                start = end + 1;
            }
            break;
        }
        default:
            break;
        }
    }
    // Shown only after the whole section is read, so the event carries finished records whatever
    // the order of the commands.
    if (wanted)
        SetEnabled(true);
}
