// The HUD panel: the framed panel that hangs from the top edge of the screen while characters
// talk. A column of tile textures from above the screen down to an adjustable height, a bottom
// tile, the speaking character's picture inside it and a flickering noise overlay over that.
// One instance lives as long as the scene manager; a level's "CHUD" entity hands it its
// textures, and scripts (the global "CHUD") show, hide, move it and pick the picture. It draws
// with immediate 2-D quads in the render singleton's additive pass, before the images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/object.h"

struct RwCamera;
struct RwTexture;

class CHUD : public CBehaviorSingleton<CHUD, 20>, public IObject {
public:
    static const char *TypeName() { return "CHUD"; }
    static const char *GetScriptTypeName() { return "CHUD*"; }
    static void BindScript();
    // The inset of the picture from the panel's edges, in pixels of a 512-pixel-high screen.
    static constexpr float kInset = 18.0f;
    // The panel's reference line is held within this many pixels of the screen's top edge: a
    // height from a script is any number, and the tiles above it are counted one by one.
    static constexpr int32_t kHeightLimit = 8192;

    ~CHUD() override;

    // The one panel, made with the scene manager.
    using CBehaviorSingleton<CHUD, 20>::Create;
    // The class factory's create function for a level's "CHUD" entity: the one panel, marked as
    // the level's, named from the packet's entity id and handed the packet's textures (null
    // while a level holds it already).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void OnBehaviorAcquired(const AttributePacket &packet) override { Activate(packet); }
    void OnBehaviorReleased() override { Deactivate(); }

    // Takes the packet's textures: "TILEBOTTOM", "TILE", "DEFAULTCHAR", any name holding
    // "NOISE", and every other as a picture by its upper-case name.
    void Activate(const AttributePacket &packet);
    // Gives every texture back; height, noise, picture name and visibility stay.
    void Deactivate();
    void TakeTexture(RwTexture *texture, const char *name);

    void Render(RwCamera *camera);
    // The picture Render draws: the named image, else the default one.
    RwTexture *GetDisplayImage() const;

    // Script methods.
    void Show();
    void Hide();
    void SetNoiseLevel(float level);
    void SetDisplayImage(std::string name) { m_displayImageName = std::move(name); }
    // The height held within +-kHeightLimit.
    void SetHeight(int height);
    float GetHeight() const;
    float GetBottomHeight() const;
    float GetDisplayImageHeight() const;
    float GetMargin() const;
    float GetWidth() const;
    bool IsRunning() const { return m_running; }

    float GetNoiseLevel() const { return m_noiseLevel; }
    uint32_t GetNoiseFrame() const { return m_noiseFrame; }

private:
    friend class CSingleton<CHUD, 20>;
    CHUD();

    void RenderNoise(RwCamera *camera, int32_t x, int32_t y);
    void DrawTexturedQuad(RwTexture *texture, float x, float y, float w, float h, float opacity) const;

    std::string m_displayImageName;
    RwTexture *m_tileBottom = nullptr;
    RwTexture *m_tile = nullptr;
    RwTexture *m_defaultImage = nullptr;
    std::vector<RwTexture *> m_noise;
    std::map<std::string, RwTexture *> m_images;
    int32_t m_height = 0;
    float m_noiseLevel = 0.0f;
    uint32_t m_noiseFrame = 0;
    bool m_running = false;
    bool m_subscribed = false;
};
