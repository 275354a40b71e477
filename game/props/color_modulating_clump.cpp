/*
 * Draws a cloned clump with its materials coloured by a value that fades between presets.
 * StartColorFade notes the start colour and time, Update works out the current colour from the
 * game clock, and RenderAtomic, installed on the clump's atomics, writes it into the materials
 * just before drawing. The callback receives nothing but an atomic, so a registry leads from its
 * clump back to the owner. The presets belong to all instances together: ReadAttributes on one
 * changes the colours the others fade to.
 */
#include "game/props/color_modulating_clump.h"

#include "engine/world/atomic.h"
#include "engine/world/clump.h"
#include "engine/world/geometry.h"
#include "engine/world/material.h"
#include "engine/world/world_objects.h"
#include "framework/levels/level_scene.h"
#include "framework/maths/frame_helpers.h"
#include "framework/runtime/game_clocks.h"
#include "game/props/props_common.h"

#include <cmath>
#include <map>

namespace {

// Shared by every clump. Each new clump puts them back to black, so that a board shows the
// colours its own level gives it and never those a board of an earlier level was given.
ColourRGB g_presets[CColorModulatingClump::kPresetCount];
// Keyed by the clone, not by the clump passed to the constructor. The pointers do not own;
// constructor and destructor keep the entries in step with the objects.
std::map<const RpClump *, CColorModulatingClump *> g_registry;

uint8_t Channel(float value)
{
    // Written as a negated test so that NaN also gives 0. The limits keep the cast in range, and
    // fractions are cut off: 254.9 becomes 254.
    if (!(value > 0.0f))
        return 0;
    return value >= 255.0f ? 255 : static_cast<uint8_t>(value);
}

}  // namespace

ColourRGB Vector3FromPackedRGB(uint32_t packed)
{
    // Channels stay on the 0 to 255 scale and the top byte is ignored: 0x00FF8000 gives 255, 128,
    // 0.
    return ColourRGB{static_cast<float>((packed >> 16) & 0xFF), static_cast<float>((packed >> 8) & 0xFF),
                     static_cast<float>(packed & 0xFF)};
}

const ColourRGB &CColorModulatingClump::GetPreset(uint32_t index)
{
    // Static because a reference is returned, which must outlive the call for an index out of
    // range as well.
    static const ColourRGB black;
    return index < kPresetCount ? g_presets[index] : black;
}

void CColorModulatingClump::SetPreset(uint32_t index, const ColourRGB &colour)
{
    if (index < kPresetCount)
        g_presets[index] = colour;
}

CColorModulatingClump *CColorModulatingClump::FindByClump(const RpClump *clump)
{
    const auto it = g_registry.find(clump);
    return it == g_registry.end() ? nullptr : it->second;
}

CColorModulatingClump::CColorModulatingClump(RpClump *clump)
{
    for (ColourRGB &preset : g_presets)
        preset = ColourRGB{};
    if (!clump)
        return;
    ReplaceClumpWithClone(m_clump, clump);
    if (!m_clump)
        return;
    // Registered before the callback is installed, so that the callback can find its owner from
    // the first draw.
    g_registry[m_clump] = this;
    InstallMaterialColourCallback(m_clump, RenderAtomic);
}

CColorModulatingClump::~CColorModulatingClump()
{
    if (!m_clump)
        return;
    // Erased while the pointer is still valid, so that no key is left for a clump that has been
    // destroyed.
    g_registry.erase(m_clump);
    RemoveFromWorld();
    RpClumpDestroy(m_clump);
    m_clump = nullptr;
}

void CColorModulatingClump::ReadAttributes(const AttributePacket &packet)
{
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        if (id == kCmdFadeTime) {
            float seconds = 0.0f;
            if (command.ReadFloat(seconds)) {
                const float ms = seconds * 1000.0f;
                // Seconds become milliseconds, so 1.5 gives 1500. Negative values and NaN give 0,
                // an immediate change. The cap is the largest float below 2^32; anything above
                // would not fit the integer.
                m_fadeTime = !(ms > 0.0f) ? 0u : ms >= 4294967040.0f ? 4294967040u : static_cast<uint32_t>(ms);
            }
        } else if (id >= kCmdFirstPreset && id <= kCmdLastPreset) {
            uint32_t packed = 0;
            if (command.ReadUInt32(packed))
                g_presets[id - kCmdFirstPreset] = Vector3FromPackedRGB(packed);
        }
    }
}

void CColorModulatingClump::StartColorFade(uint32_t preset)
{
    if (preset >= kPresetCount)
        return;
    m_previousPreset = m_targetPreset;
    m_fadeStart = GetGameClockMs();
    m_targetPreset = preset;
    // The fade runs from the colour shown, also when it interrupts another fade.
    m_fadeFrom = m_current;
    const ColourRGB &to = g_presets[preset];
    m_delta = ColourRGB{to.r - m_current.r, to.g - m_current.g, to.b - m_current.b};
    m_fading = true;
    // Without a fade time the colour changes at once and does not wait for the next Update.
    if (m_fadeTime == 0) {
        m_current = to;
        m_fading = false;
    }
}

void CColorModulatingClump::SetColorPreset(int32_t state)
{
    // The argument is a state, not a preset number: state 0 shows preset 4 and state 1 preset 0.
    // Other values leave a running fade untouched.
    switch (state) {
    case 0:
        StartColorFade(4);
        break;
    case 1:
        StartColorFade(0);
        break;
    case 2:
        StartColorFade(2);
        break;
    default:
        break;
    }
}

void CColorModulatingClump::Update()
{
    if (!m_fading)
        return;
    // Unsigned subtraction stays right when the clock wraps: a start of 4294967290 and a clock of
    // 10 give 16.
    const uint32_t elapsed = GetGameClockMs() - m_fadeStart;
    if (m_fadeTime == 0 || m_fadeTime < elapsed) {
        m_fading = false;
        // Ends exactly on the preset, free of rounding. A preset changed during the fade shows up
        // here, since m_delta was fixed at the start.
        m_current = g_presets[m_targetPreset];
        return;
    }
    // The test above has ruled out a zero divisor. Going from 100 to 200 in 2000 ms, 500 ms give t
    // = 0.25 and a channel of 125.
    const float t = static_cast<float>(elapsed) / static_cast<float>(m_fadeTime);
    m_current = ColourRGB{m_fadeFrom.r + m_delta.r * t, m_fadeFrom.g + m_delta.g * t, m_fadeFrom.b + m_delta.b * t};
}

void CColorModulatingClump::AddToWorld()
{
    RpWorld *const world = GetLevelSceneWorld();
    if (m_clump && world && !RpClumpGetWorld(m_clump))
        RpWorldAddClump(world, m_clump);
}

void CColorModulatingClump::RemoveFromWorld()
{
    if (!m_clump)
        return;
    // Does nothing for a clump in no world, so the destructor can call it at any time.
    if (RpWorld *const world = RpClumpGetWorld(m_clump))
        RpWorldRemoveClump(world, m_clump);
}

RpAtomic *CColorModulatingClump::RenderAtomic(RpAtomic *atomic)
{
    CColorModulatingClump *const owner = FindByClump(RpAtomicGetClump(atomic));
    RpGeometry *const geometry = RpAtomicGetGeometry(atomic);
    // An atomic that left its clump, or a clump no longer registered, draws as it is.
    if (!owner || !geometry)
        return RenderPropAtomic(atomic);
    RpGeometryLock(geometry, rpGEOMETRYLOCKPRELIGHT);
    for (RwInt32 i = 0; i < RpGeometryGetNumMaterials(geometry); ++i) {
        // A pending colour is taken over at drawing time, without a fade, so presets read up to
        // then count. Clearing the flag makes this happen once; after that m_current follows the
        // fades.
        if (owner->m_colourPending) {
            owner->m_current = g_presets[owner->m_targetPreset];
            owner->m_colourPending = false;
        }
        // Without this flag RenderWare leaves the material colour out of the drawing. Alpha is not
        // touched below.
        geometry->flags |= rpGEOMETRYMODULATEMATERIALCOLOR;
        RpMaterial *const material = RpGeometryGetMaterial(geometry, i);
        material->color.red = Channel(owner->m_current.r);
        material->color.green = Channel(owner->m_current.g);
        material->color.blue = Channel(owner->m_current.b);
    }
    RpGeometryUnlock(geometry);
    return RenderPropAtomic(atomic);
}
