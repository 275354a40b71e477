// The image renderer: the level's images by index (the textures its "CImageRenderer" entity
// names) and the queue of image draw requests. The queue is emptied at the start of every logic
// tick, running or paused, and drawn once per frame in the render singleton's additive pass, so
// whatever should stay on the screen is queued again every tick. One instance lives as long as
// the scene manager; each level's entity only loads and unloads its images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "ui/hud/transform2d.h"

struct RwCamera;
struct RwTexture;

struct ImageColour {
    uint8_t red, green, blue, alpha;
};

struct ImageRect {
    float x, y, w, h;
};

struct ImageRequest {
    int32_t image;  // -1: an untextured rectangle
    ImageRect source;       // texels
    ImageRect destination;  // pixels, origin top-left, y down
    ImageColour colour;
    CTransform2d destinationTransform;  // about the destination's centre
    CTransform2d sourceTransform;       // about the source's centre
};

class CImageRenderer : public CBehaviorSingleton<CImageRenderer, 20>, public IObject {
public:
    static const char *TypeName() { return "CImageRenderer"; }
    static const char *GetScriptTypeName() { return "CImageRenderer*"; }
    static void RegisterScript();

    ~CImageRenderer() override;

    // The one image renderer, made with the scene manager.
    using CBehaviorSingleton<CImageRenderer, 20>::Create;
    // The class factory's create function for a level's "CImageRenderer" entity: the one
    // renderer, marked as the level's, named from the packet's entity id and loading the
    // packet's images (null while a level holds it already).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void OnBehaviorAcquired(const AttributePacket &packet) override;
    void OnBehaviorReleased() override { UnloadImages(); }

    // Every "wbID_Texture" resource the packet's "CSystemCommands" command 0 names, in order.
    void LoadImages(const AttributePacket &packet);
    // Takes one reference of the texture; a name already known keeps its first index, but the
    // image still takes the next index.
    void AddImage(RwTexture *texture, const char *name);
    void UnloadImages();

    void RenderImage(int32_t index, const ImageRect &destination, ImageColour colour);
    void RenderSubImage(int32_t index, const ImageRect &source, const ImageRect &destination, ImageColour colour);
    void RenderTransformedImage(int32_t index, const ImageRect &destination, ImageColour colour,
                                const CTransform2d &transform);
    void RenderTransformedImageEx(int32_t index, const ImageRect &destination, ImageColour colour,
                                  const CTransform2d &destinationTransform, const CTransform2d &sourceTransform);
    void Clear() { m_queue.clear(); }

    // The index of the name, compared in upper case; -1 when no image has it.
    int32_t FindImage(const char *name) const;
    // Texels; 0 for an index that holds no image.
    int32_t GetImageWidth(int32_t index) const;
    int32_t GetImageHeight(int32_t index) const;
    size_t GetImageCount() const { return m_images.size(); }
    // The main camera's frame buffer in pixels; 0 without one.
    static int32_t GetScreenWidth();
    static int32_t GetScreenHeight();

    // Clear on the running and paused ticks (priority -100) and the drawing on the additive
    // render event (priority -1).
    void ConnectEvents(CEvent<RwCamera *> *additiveRender);
    void DisconnectEvents();
    void DrawQueuedImages(RwCamera *camera);

    const std::vector<ImageRequest> &GetQueue() const { return m_queue; }

private:
    friend class CSingleton<CImageRenderer, 20>;
    CImageRenderer();

    void OnTick() { Clear(); }
    // The texture of the index; null for -1 and for any index that holds no image.
    RwTexture *ImageAt(int32_t index) const;
    ImageRect WholeImage(int32_t index) const;
    void DrawRequest(const ImageRequest &request) const;

    CTransform2d m_ownTransform;
    std::vector<RwTexture *> m_images;
    std::map<std::string, int32_t> m_names;
    std::vector<ImageRequest> m_queue;
    CEvent<RwCamera *> *m_additiveRender = nullptr;
    bool m_ticksConnected = false;
};

// The name in upper case (ASCII), as image and HUD names are compared.
std::string HudUpperCase(const char *name);
