/*
 * Sorts the level's textures into slots by name, then turns the world positions of the announced
 * dots into places on the map picture. Each slot remembers the image renderer's index for its
 * texture, and a dot's texture type picks the slot in Draw. Commands set the screen rectangle and
 * the world bounds, from which DeriveBounds works out the extents and centres Draw uses. Tick
 * advances one blink cycle, shared by the blinking dots, and one fade, m_alpha, which dims map and
 * dots together.
 */
#include "ui/map/gui_map.h"

#include <strings.h>

#include "engine/core/texture.h"
#include "framework/binder/script_binder.h"
#include "framework/runtime/game_clocks.h"
#include "framework/entities/map_dot.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/image_renderer.h"

namespace {

// The position in this list is the slot number and so the texture type a dot carries; reordering
// the names would give dots the wrong pictures. The last entry, at kMapSlot, is only the beginning
// of a name.
const char *const kSlotNames[CGUIMap::kSlotCount] = {
    "gui_dot_levelchange.png", "gui_dot_enemy.png",         "gui_dot_jorv.png",
    "gui_dot_danger.png",      "gui_dot_levelcomplete.png", "gui_map_current_",
};
// The length of "gui_map_current_": a level's map image is named with that and its own ending.
constexpr size_t kPrefixLength = 16;

// A byte of an opacity in 0..255, truncated.
uint8_t AlphaByte(float value)
{
    // Written as a negated comparison so that NaN also ends here and never reaches the integer
    // conversion.
    if (!(value > 0.0f))
        return 0;
    if (value >= 255.0f)
        return 255;
    return static_cast<uint8_t>(static_cast<int>(value));
}

}  // namespace

// Only a named entity becomes a script global. The delegates connected here hold a pointer to this
// map, so the destructor has to remove each of them.
CGUIMap::CGUIMap(const AttributePacket &packet) : RWS::CAttributeHandler(packet)
{
    if (*GetInstanceName())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), GetInstanceName());
    ForEachPacketTexture(
        packet,
        [](void *map, RwTexture *texture, const char *name) { static_cast<CGUIMap *>(map)->TakeTexture(texture, name); },
        this);
    MapDotShownEvent.AddDelegate(this, &CGUIMap::OnDotShown, 0);
    MapDotHiddenEvent.AddDelegate(this, &CGUIMap::OnDotHidden, 0);
    Show(true);
}

CGUIMap::~CGUIMap()
{
    if (*GetInstanceName()) {
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(GetInstanceName(), this);
    }
    MapDotShownEvent.RemoveDelegate(this, &CGUIMap::OnDotShown);
    MapDotHiddenEvent.RemoveDelegate(this, &CGUIMap::OnDotHidden);
    Show(false);
    // The map picture is referenced twice, once by its slot and once by m_mapTexture, and each
    // reference is given back separately. The dot records belong to others, so their list is just
    // cleared.
    for (RwTexture *&texture : m_slotTextures) {
        if (texture)
            RwTextureDestroy(texture);
        texture = nullptr;
    }
    if (m_mapTexture)
        RwTextureDestroy(m_mapTexture);
    m_mapTexture = nullptr;
    m_slotImages.clear();
    m_dots.clear();
}

// The first slot that matches takes the texture and ends the search. A match on the prefix alone
// also makes the texture the map's picture.
void CGUIMap::TakeTexture(RwTexture *texture, const char *name)
{
    if (!texture || !name)
        return;
    const std::string upper = HudUpperCase(name);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const bool whole = strcasecmp(upper.c_str(), kSlotNames[slot]) == 0;
        if (!whole && strncasecmp(upper.c_str(), kSlotNames[slot], kPrefixLength) != 0)
            continue;
        // Each place the texture is kept holds a reference of its own.
        if (m_slotTextures[slot])
            RwTextureDestroy(m_slotTextures[slot]);
        m_slotTextures[slot] = RwTextureAddRef(texture);
        if (!whole) {
            if (m_mapTexture)
                RwTextureDestroy(m_mapTexture);
            m_mapTexture = RwTextureAddRef(texture);
        }
        // The index is looked up once, now, so the image renderer must already hold the image;
        // otherwise the slot stays without a picture. A failed lookup gives -1, which the mask
        // turns into 0xFFFF, the value of kNoImage.
        const CImageRenderer *const images = CImageRenderer::GetExisting();
        const int32_t image = images ? images->FindImage(upper.c_str()) : -1;
        m_slotImages[static_cast<uint16_t>(slot)] = static_cast<uint16_t>(image & 0xFFFF);
        return;
    }
}

void CGUIMap::HandleAttributes(const AttributePacket &packet)
{
    RWS::CAttributeHandler::HandleAttributes(packet);
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = it.GetCommandId();
        // These two carry integers, so they are taken out before the float read below.
        if (id == kCmdStored6 || id == kCmdStored7) {
            int32_t word = 0;
            if (command.ReadInt32(word))
                (id == kCmdStored6 ? m_stored6 : m_stored7) = word;
            continue;
        }
        float value = 0.0f;
        // A value that can't be read leaves its field as it was.
        if (!command.ReadFloat(value))
            continue;
        switch (id) {
        case kCmdMapX: m_mapX = value; break;
        case kCmdMapY: m_mapY = value; break;
        case kCmdMapWidth: m_mapWidth = value; break;
        case kCmdMapHeight: m_mapHeight = value; break;
        case kCmdDotWidth: m_dotWidth = value; break;
        case kCmdDotHeight: m_dotHeight = value; break;
        // The bounds are derived again after each edge, so the four edges may arrive in any order
        // and a packet may change just one.
        case kCmdLeftX: m_leftX = value; DeriveBounds(); break;
        case kCmdTopZ: m_topZ = value; DeriveBounds(); break;
        case kCmdRightX: m_rightX = value; DeriveBounds(); break;
        case kCmdBottomZ: m_bottomZ = value; DeriveBounds(); break;
        default: break;
        }
    }
}

// Extents are signed, left minus right and top minus bottom. Left 200 and right 100 give extent
// 100 and centre 150; swapping the edges gives -100, and the sign turns the direction in Draw
// round with it.
void CGUIMap::DeriveBounds()
{
    m_extentX = m_leftX - m_rightX;
    m_extentZ = m_topZ - m_bottomZ;
    m_centreX = (m_leftX + m_rightX) * 0.5f;
    m_centreZ = (m_topZ + m_bottomZ) * 0.5f;
}

// Each record is kept once, so a repeated announcement doesn't draw its dot twice and a single
// removal is enough. Draw reads through the pointer, so a record must be withdrawn before it is
// freed.
void CGUIMap::OnDotShown(SMissionIndicatorData *dot)
{
    if (!dot)
        return;
    for (const SMissionIndicatorData *known : m_dots) {
        if (known == dot)
            return;
    }
    m_dots.push_back(dot);
}

void CGUIMap::OnDotHidden(SMissionIndicatorData *dot)
{
    for (auto it = m_dots.begin(); it != m_dots.end(); ++it) {
        if (*it == dot) {
            m_dots.erase(it);
            return;
        }
    }
}

// Dots are still added and withdrawn while the map is hidden, since their delegates don't depend
// on this. The blink and the fade stand still, as only Tick advances them.
void CGUIMap::Show(bool show) { GuiShowTick(this, &CGUIMap::Tick, m_shown, show); }

// The duration is in seconds, and the fade starts from the present alpha, even in the middle of
// another one. From 1 to 0 in 2 seconds makes 100 ticks with a step of -0.01.
void CGUIMap::SetLinearAnimationTargetAlpha(float duration, float target)
{
    m_animationDuration = duration;
    m_animationElapsed = 0.0f;
    m_animationTarget = target;
    m_animating = true;
    // One step per 20-millisecond tick; a fade of no length reaches its target on the next tick.
    m_animationStep = duration > 0.0f ? (target - m_alpha) / (duration * 50.0f) : 0.0f;
}

// Blink and fade go on during a cut scene; only the drawing is left out, so a fade still ends on
// time.
void CGUIMap::Tick()
{
    Blink();
    Animate();
    if (!GuiCameraInCutScene())
        Draw();
}

void CGUIMap::Blink()
{
    const uint32_t now = GetGameClockMs();
    if (m_blinkStart + m_blinkPeriod < now)
        m_blinkStart = now;
    // A clock that went back (a new level) gives a negative age, which reads as opaque.
    const int64_t age = int64_t(now) - int64_t(m_blinkStart);
    // Falls from opaque to clear over the period, then starts again: at an age of 250 of 1000 ms
    // the alpha is 255 - 63 = 192, and at 1000 it is 0.
    const int64_t alpha = m_blinkPeriod ? 255 - age * 255 / int64_t(m_blinkPeriod) : 255;
    m_blinkAlpha = alpha > 255 || alpha < 0 ? 255 : static_cast<uint8_t>(alpha);
}

void CGUIMap::Animate()
{
    if (!m_animating)
        return;
    m_animationElapsed += 0.02f;
    m_alpha += m_animationStep;
    // The target is set outright at the end, which removes the rounding error the steps have added
    // up.
    if (!(m_animationElapsed < m_animationDuration)) {
        m_alpha = m_animationTarget;
        m_animating = false;
    }
}

// The slot is cut to 16 bits for the lookup, so 65536 would read as slot 0; callers check the
// range themselves.
uint16_t CGUIMap::GetSlotImage(int slot) const
{
    const auto found = m_slotImages.find(static_cast<uint16_t>(slot));
    return found == m_slotImages.end() ? kNoImage : found->second;
}

RwTexture *CGUIMap::GetSlotTexture(int slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_slotTextures[size_t(slot)] : nullptr;
}

void CGUIMap::Draw() const
{
    CImageRenderer *const images = CImageRenderer::GetExisting();
    if (!images)
        return;
    const float w = GuiScreenWidth() * m_mapWidth;
    const float h = GuiScreenHeight() * m_mapHeight;
    const ImageRect rect = {GuiScreenWidth() * m_mapX, GuiScreenHeight() * m_mapY, w, h};
    // A slot without a picture the image renderer holds draws nothing rather than another picture.
    const uint16_t background = GetSlotImage(kMapSlot);
    if (background != kNoImage)
        images->RenderImage(background, rect, {255, 255, 255, GuiAlphaByte(m_alpha)});
    // Bounds of no width or depth place no dot anywhere.
    if (m_extentX == 0.0f || m_extentZ == 0.0f)
        return;
    // The map's centre in pixels, on the same scale as the dot positions below. The division is
    // why extents of zero have returned already.
    const float bx = w * m_centreX / m_extentX;
    const float bz = h * m_centreZ / m_extentZ;
    for (const SMissionIndicatorData *dot : m_dots) {
        const uint16_t image = GetSlotImage(dot->textureType);
        if (dot->textureType < 0 || dot->textureType >= kSlotCount || image == kNoImage)
            continue;
        const float a = dot->blinking ? float(m_blinkAlpha) : 255.0f;
        // Each dot starts as the whole map rectangle, is shrunk about its centre to dot size and
        // then moved from there. With bounds 50 and -50 and a map 320 pixels wide, a dot at x = 50
        // moves by -160 to the left edge, and one at x = 0 stays in the middle.
        CTransform2d transform;
        transform.SetRotation(0.0f);
        transform.SetScale(m_dotWidth * 0.75f, m_dotHeight);
        transform.SetTranslation(bx - dot->position.x / m_extentX * w, bz - dot->position.z / m_extentZ * h);
        // The blink alpha is already 0..255, so the fade just multiplies it: 192 at a fade of 0.5
        // gives 96.
        images->RenderTransformedImage(image, rect, {255, 255, 255, AlphaByte(a * m_alpha)}, transform);
    }
}

// Scripts reach these methods through the global that the constructor sets under the entity's
// instance name.
void CGUIMap::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    binder->CreateClassTable(type);
    binder->AddMethod<CGUIMap>(type, &CGUIMap::Show, "Show");
    binder->AddMethod<CGUIMap>(type, &CGUIMap::SetLinearAnimationTargetAlpha, "SetLinearAnimationTargetAlpha");
}
