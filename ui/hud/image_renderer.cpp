// Loading the level's images, queueing requests and drawing them.
#include "ui/hud/image_renderer.h"

#include <cctype>
#include <cstring>

#include "engine/core/camera.h"
#include "engine/core/im2d.h"
#include "engine/core/raster.h"
#include "engine/core/render_state_scope.h"
#include "engine/core/texture.h"
#include "engine/core/vector.h"
#include "framework/maths/im2d_vertex.h"
#include "framework/shell/logic_manager.h"
#include "framework/shell/main_loop.h"
#include "framework/binder/script_binder.h"
#include "framework/binder/script_readers.h"
#include "ui/hud/gui_common.h"
#include "ui/hud/hud_script.h"

namespace {

constexpr const char *kGlobal = "CImageRenderer";

// The matrix that applies the transform about the rectangle's centre.
void AboutCentre(const CTransform2d &transform, const ImageRect &rect, RwMatrix &out)
{
    // Each step is applied after those before it: the centre moves to the origin, the transform
    // acts there, and the centre moves back. For a rectangle at 100, 50 of size 40 by 20 the
    // centre is 120, 60; the first corner becomes -20, -10, a doubling transform makes it -40,
    // -20, and it lands at 80, 40. Without the two moves the image would swing about the screen's
    // origin.
    RwMatrixSetIdentity(&out);
    const RwV3d centre = {rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f, 0.0f};
    const RwV3d back = {-centre.x, -centre.y, 0.0f};
    RwMatrixTranslate(&out, &back, rwCOMBINEPOSTCONCAT);
    RwMatrix matrix;
    transform.GetMatrix(matrix);
    RwMatrixTransform(&out, &matrix, rwCOMBINEPOSTCONCAT);
    RwMatrixTranslate(&out, &centre, rwCOMBINEPOSTCONCAT);
}

// The corners in drawing order: top-left, bottom-left, top-right, bottom-right.
void Corners(const ImageRect &r, const CTransform2d &transform, RwV3d out[4])
{
    // A triangle strip needs this zigzag: the two triangles share the edge from bottom-left to
    // top-right. DrawRequest's inset table follows the same order, so the two must change
    // together.
    const RwV3d in[4] = {
        {r.x, r.y, 0.0f}, {r.x, r.y + r.h, 0.0f}, {r.x + r.w, r.y, 0.0f}, {r.x + r.w, r.y + r.h, 0.0f}};
    RwMatrix matrix;
    AboutCentre(transform, r, matrix);
    RwV3dTransformPoints(out, in, 4, &matrix);
}

}  // namespace

std::string HudUpperCase(const char *name)
{
    // A null name counts as empty. The cast to unsigned char below matters because toupper is
    // undefined for the negative values a plain char may hold.
    std::string upper = name ? name : "";
    for (char &c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

CImageRenderer::CImageRenderer() { hud_script::Publish(this, GetScriptTypeName(), kGlobal); }

RWS::CAttributeHandler *CImageRenderer::Create(const AttributePacket &packet) { return CreateFromPacket(packet); }

CImageRenderer::~CImageRenderer()
{
    // Events are disconnected first, so that no tick or draw can reach the renderer once its
    // images are gone.
    DisconnectEvents();
    UnloadImages();
    hud_script::RemoveGlobal(kGlobal);
}

void CImageRenderer::OnBehaviorAcquired(const AttributePacket &packet) { LoadImages(packet); }

void CImageRenderer::LoadImages(const AttributePacket &packet)
{
    // The callback has no captures, so the renderer travels as the context pointer and is cast
    // back inside.
    ForEachPacketTexture(
        packet,
        [](void *renderer, RwTexture *texture, const char *name) {
            static_cast<CImageRenderer *>(renderer)->AddImage(texture, name);
        },
        this);
}

void CImageRenderer::AddImage(RwTexture *texture, const char *name)
{
    // A null texture takes no index, so the following images move up.
    if (!texture)
        return;
    ++texture->refCount;
    // The size before the push is the new image's index, so this line must come first. For a
    // repeated name the earlier entry stays: after "a", "b" and "A", the name "A" finds 0, while
    // the third image is still held and can be reached only as index 2.
    m_names.emplace(HudUpperCase(name), static_cast<int32_t>(m_images.size()));
    m_images.push_back(texture);
}

void CImageRenderer::UnloadImages()
{
    // Gives back the one reference AddImage took for each entry; an image listed under a repeated
    // name has its own reference.
    for (RwTexture *texture : m_images)
        RwTextureDestroy(texture);
    m_images.clear();
    m_names.clear();
    // Queued requests hold indices, not textures, so any left over would pick out the next level's
    // images by number.
    m_queue.clear();
}

RwTexture *CImageRenderer::ImageAt(int32_t index) const
{
    // The sign is tested before the cast, which would turn -1 into a huge index.
    if (index < 0 || static_cast<size_t>(index) >= m_images.size())
        return nullptr;
    return m_images[static_cast<size_t>(index)];
}

int32_t CImageRenderer::FindImage(const char *name) const
{
    // The -1 for an unknown name may be passed on as an index: ImageAt gives null for it, the
    // sizes read 0, and a draw uses no texture.
    const auto found = m_names.find(HudUpperCase(name));
    return found == m_names.end() ? -1 : found->second;
}

int32_t CImageRenderer::GetImageWidth(int32_t index) const
{
    const RwTexture *const texture = ImageAt(index);
    return texture && texture->raster ? RwRasterGetImageWidth(texture->raster) : 0;
}

int32_t CImageRenderer::GetImageHeight(int32_t index) const
{
    const RwTexture *const texture = ImageAt(index);
    return texture && texture->raster ? RwRasterGetImageHeight(texture->raster) : 0;
}

int32_t CImageRenderer::GetScreenWidth()
{
    // The size is read from the main camera's raster at each call, so it follows a change of
    // resolution; without a camera or raster it is 0.
    const RwCamera *const camera = GetMainCamera();
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    return raster ? RwRasterGetWidth(raster) : 0;
}

int32_t CImageRenderer::GetScreenHeight()
{
    const RwCamera *const camera = GetMainCamera();
    const RwRaster *const raster = camera ? RwCameraGetRaster(camera) : nullptr;
    return raster ? RwRasterGetHeight(raster) : 0;
}

ImageRect CImageRenderer::WholeImage(int32_t index) const
{
    return ImageRect{0.0f, 0.0f, static_cast<float>(GetImageWidth(index)), static_cast<float>(GetImageHeight(index))};
}

void CImageRenderer::RenderImage(int32_t index, const ImageRect &destination, ImageColour colour)
{
    // The source rectangle is measured now, not when drawn, and is empty for an index that holds
    // no image. The renderer's own transform fills both transform places.
    m_queue.push_back({index, WholeImage(index), destination, colour, m_ownTransform, m_ownTransform});
}

void CImageRenderer::RenderSubImage(int32_t index, const ImageRect &source, const ImageRect &destination,
                                    ImageColour colour)
{
    m_queue.push_back({index, source, destination, colour, m_ownTransform, m_ownTransform});
}

void CImageRenderer::RenderTransformedImage(int32_t index, const ImageRect &destination, ImageColour colour,
                                            const CTransform2d &transform)
{
    m_queue.push_back({index, WholeImage(index), destination, colour, transform, m_ownTransform});
}

void CImageRenderer::RenderTransformedImageEx(int32_t index, const ImageRect &destination, ImageColour colour,
                                              const CTransform2d &destinationTransform,
                                              const CTransform2d &sourceTransform)
{
    // The first transform turns the rectangle on the screen, the second turns the area read from
    // the image, each about its own centre.
    m_queue.push_back({index, WholeImage(index), destination, colour, destinationTransform, sourceTransform});
}

void CImageRenderer::ConnectEvents(CEvent<RwCamera *> *additiveRender)
{
    // Lets go of any earlier scene's events first, so connecting again never leaves a delegate
    // registered twice.
    DisconnectEvents();
    RunningTickEvent.AddDelegate(this, &CImageRenderer::OnTick, -100, "CImageRenderer::Clear");
    PausedTickEvent.AddDelegate(this, &CImageRenderer::OnTick, -100, "CImageRenderer::Clear");
    m_ticksConnected = true;
    // Remembered because the delegate must later be removed from this same event. The event has to
    // outlive the connection, so DisconnectEvents must run before its owner goes. Null connects
    // the ticks alone.
    m_additiveRender = additiveRender;
    if (m_additiveRender)
        m_additiveRender->AddDelegate(this, &CImageRenderer::DrawQueuedImages, -1, "CImageRenderer::Render");
}

void CImageRenderer::DisconnectEvents()
{
    // The ticks and the render event are tracked apart, as a connection may have been made without
    // the latter; a repeated call finds both cleared and does nothing.
    if (m_ticksConnected) {
        RunningTickEvent.RemoveDelegate(this, &CImageRenderer::OnTick);
        PausedTickEvent.RemoveDelegate(this, &CImageRenderer::OnTick);
        m_ticksConnected = false;
    }
    if (m_additiveRender) {
        m_additiveRender->RemoveDelegate(this, &CImageRenderer::DrawQueuedImages);
        m_additiveRender = nullptr;
    }
}

void CImageRenderer::DrawRequest(const ImageRequest &request) const
{
    // An index that holds no image (a stale one after a level change included) draws as -1 does.
    const RwTexture *const texture = ImageAt(request.image);
    RwRaster *const raster = texture ? texture->raster : nullptr;
    // Source rectangles are in the picture's pixels, whatever size the device gave its raster.
    const float w = raster ? static_cast<float>(RwRasterGetImageWidth(raster)) : 1.0f;
    // Without a raster both sizes are 1, which keeps the divisions below defined, and the quad is
    // drawn in its plain colour.
    const float h = raster ? static_cast<float>(RwRasterGetImageHeight(raster)) : 1.0f;
    // Holds the raster for this one quad, so the draw call must stay within this scope.
    const RwRenderStateScope states({{rwRENDERSTATETEXTURERASTER, reinterpret_cast<uintptr_t>(raster)}});
    RwV3d screen[4];
    RwV3d source[4];
    // The same corner routine serves both rectangles, so corner i on the screen always pairs with
    // corner i in the image, however either is turned.
    Corners(request.destination, request.destinationTransform, screen);
    Corners(request.source, request.sourceTransform, source);
    // Half a texel inside each edge, so that texel centres land on pixel centres.
    static constexpr float kInset[4][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    const ImageColour &c = request.colour;
    RwImmediate2DVertex quad[4];
    for (int i = 0; i < 4; ++i) {
        // For a whole 64-pixel-wide image u runs from 0.5 / 64 = 0.0078125 to 63.5 / 64 =
        // 0.9921875. The inset is added after the source transform, so it keeps its direction when
        // the source is turned.
        SetIm2DVertex(&quad[i], screen[i].x, screen[i].y, (source[i].x + kInset[i][0]) / w,
                      (source[i].y + kInset[i][1]) / h, c.red, c.green, c.blue, c.alpha);
    }
    RwIm2DRenderPrimitive(rwPRIMTYPETRISTRIP, quad, 4);
}

void CImageRenderer::DrawQueuedImages(RwCamera *)
{
    // Wrapped both ways; each way is put back on its own, as the two may differ.
    const RwRenderStateScope textureStates({
        {rwRENDERSTATETEXTUREFILTER, 2},
        {rwRENDERSTATETEXTUREADDRESSU, 1},
        {rwRENDERSTATETEXTUREADDRESSV, 1},
        {rwRENDERSTATETEXTUREPERSPECTIVE, 0},
        {rwRENDERSTATESHADEMODE, 1},
    });
    // Declared after the texture states, so it is undone before them when the function returns.
    const RwRenderStateScope quadStates = GuiQuadStates();
    // Requests are drawn in the order they were queued. The queue is left as it is, so another
    // render before it is emptied draws the same images again.
    for (const ImageRequest &request : m_queue)
        DrawRequest(request);
}

// The script class: with the method syntax argument 1 is the renderer's table, so a call's
// own arguments start at 2.
namespace {

// Looks the renderer up without making one, so each function below must allow for null: the
// queries then answer -1 or 0 and the draw calls do nothing.
CImageRenderer *Renderer() { return CImageRenderer::GetExisting(); }

int ScriptFindImage(scr_State *L)
{
    // A name that cannot be read gives -1, the same answer as an unknown one.
    const char *const name = ScriptReadString(L, 2);
    CImageRenderer *const renderer = Renderer();
    scr_pushnumber(L, renderer && name ? renderer->FindImage(name) : -1);
    // The return value is the number of results left on the stack for the script.
    return 1;
}

int ScriptRenderImage(scr_State *L)
{
    // A colour argument that is not a table reads as opaque white, which leaves the image's own
    // colours unchanged.
    if (CImageRenderer *const renderer = Renderer())
        renderer->RenderImage(ScriptReadInt(L, 2), hud_script::ReadRect(L, 3), hud_script::ReadColour(L, 4));
    return 0;
}

int ScriptRenderSubImage(scr_State *L)
{
    if (CImageRenderer *const renderer = Renderer()) {
        // The source rectangle comes before the destination, and the colour moves to argument 5.
        renderer->RenderSubImage(ScriptReadInt(L, 2), hud_script::ReadRect(L, 3), hud_script::ReadRect(L, 4),
                                 hud_script::ReadColour(L, 5));
    }
    return 0;
}

int ScriptRenderTransformedImage(scr_State *L)
{
    CImageRenderer *const renderer = Renderer();
    if (!renderer)
        return 0;
    // Anything but a live transform leaves the image as it is.
    const CTransform2d *const given = ScriptReadTransform2dArg(L, 5);
    // The transform is read from argument 5, after the colour, and applies to the destination
    // only.
    renderer->RenderTransformedImage(ScriptReadInt(L, 2), hud_script::ReadRect(L, 3), hud_script::ReadColour(L, 4),
                                     given ? *given : CTransform2d());
    return 0;
}

int ScriptGetImageWidth(scr_State *L)
{
    CImageRenderer *const renderer = Renderer();
    scr_pushnumber(L, renderer ? renderer->GetImageWidth(ScriptReadInt(L, 2)) : 0);
    return 1;
}

int ScriptGetImageHeight(scr_State *L)
{
    CImageRenderer *const renderer = Renderer();
    scr_pushnumber(L, renderer ? renderer->GetImageHeight(ScriptReadInt(L, 2)) : 0);
    return 1;
}

int ScriptGetScreenWidth(scr_State *L)
{
    // Needs no renderer, since the size comes from the main camera.
    scr_pushnumber(L, CImageRenderer::GetScreenWidth());
    return 1;
}

int ScriptGetScreenHeight(scr_State *L)
{
    scr_pushnumber(L, CImageRenderer::GetScreenHeight());
    return 1;
}

const CScriptTypeRegistration g_rendererType(CImageRenderer::GetScriptTypeName(), CImageRenderer::RegisterScript);

}  // namespace

void CImageRenderer::RegisterScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    // The class table is made before anything is added to it.
    binder->CreateClassTable(type);
    binder->AddMethod<CImageRenderer>(type, &CImageRenderer::Clear, "Clear");
    // These are added as raw stack functions because they read rectangle, colour and transform
    // arguments themselves; Clear takes none and is bound as a plain method.
    binder->AddFunction(type, ScriptFindImage, "FindImage");
    binder->AddFunction(type, ScriptRenderImage, "RenderImage");
    binder->AddFunction(type, ScriptRenderSubImage, "RenderSubImage");
    binder->AddFunction(type, ScriptRenderTransformedImage, "RenderTransformedImage");
    binder->AddFunction(type, ScriptGetImageWidth, "GetImageWidth");
    binder->AddFunction(type, ScriptGetImageHeight, "GetImageHeight");
    binder->AddFunction(type, ScriptGetScreenWidth, "GetScreenWidth");
    binder->AddFunction(type, ScriptGetScreenHeight, "GetScreenHeight");
}
