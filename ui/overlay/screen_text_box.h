// The screen text box: the framed panel behind the full-text screens. A field of background
// tiles centred on the screen, edge strips along its four sides and four corner pieces, the
// top-left one showing the icon of the kind of screen. It is a level entity with its own
// textures (one per piece, by name); scripts show and hide it, size it in tiles and choose its
// icon. It draws in the render singleton's additive pass before the images and texts of the
// same pass, so the screens' texts stand on it. The screens find it as "ScreenTextBox" and
// centre their titles in its text area.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"

struct RwCamera;
struct RwTexture;

class CScreenTextBox : public RWS::CAttributeHandler, public IObject, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CScreenTextBox"; }
    static const char *GetScriptTypeName() { return "CScreenTextBox*"; }
    static void BindScript();
    // The name the screens find the box by.
    static constexpr const char *kEntityName = "ScreenTextBox";

    enum Command : uint32_t {
        kCmdColumns = 0,  // u32
        kCmdRows = 1,     // u32
        kCmdRows2 = 2,    // u32, the same field
    };
    enum Piece : int32_t {
        kPieceSideBottom = 0,
        kPieceSideTop,
        kPieceSideLeft,
        kPieceSideRight,
        kPieceBackgroundTile,
        kPieceTopLeftStats,
        kPieceTopLeftBriefing,
        kPieceTopLeftHiscore,
        kPieceTopRight,
        kPieceBottomRight,
        kPieceBottomLeft,
        kPieceCount,
    };
    enum Icon : int32_t { ICON_STATISTICS = 0, ICON_BRIEFING = 1, ICON_HIGHSCORE = 2 };
    // Draws before the image renderer (-1) and the text renderer (0) of the same pass.
    static constexpr int kRenderPriority = -2;
    // A field wider or higher than this many tiles is drawn this wide: the sizes come from
    // scripts and level data, and each tile is a draw call.
    static constexpr uint32_t kMaxTiles = 64;

    // The texture name of a piece ("SIDEBOTTOM.PNG" ...); null outside the pieces.
    static const char *PieceName(int32_t piece);

    explicit CScreenTextBox(const AttributePacket &packet);
    // Unsubscribes, releases its textures and withdraws its script object.
    ~CScreenTextBox() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // The textures the packet's resources name (each taken once), then the section's commands.
    void HandleAttributes(const AttributePacket &packet) override;

    void Show();
    void Hide();
    void SetSize(uint32_t columns, uint32_t rows);
    void SetIcon(int32_t icon) { m_icon = icon; }
    // The panel over the camera's frame buffer.
    void Draw(RwCamera *camera);

    // The title band of the screens: its width and left edge by the current font size.
    static int32_t GetTextAreaWidth();
    static int32_t GetTextAreaX();

    uint32_t GetColumns() const { return m_columns; }
    uint32_t GetRows() const { return m_rows; }
    int32_t GetIcon() const { return m_icon; }
    bool IsShown() const { return m_renderEvent != nullptr; }
    RwTexture *GetPieceTexture(int32_t piece) const;
    float GetPieceWidth(int32_t piece) const;
    float GetPieceHeight(int32_t piece) const;
    // A texture of the entity that is no piece, by its upper-case name; null when absent.
    RwTexture *FindOtherTexture(const std::string &name) const;

private:
    void TakeTexture(RwTexture *texture, const char *name);
    // The piece at (x, y) at its own size and the given opacity; a piece the entity lacks is
    // skipped.
    void DrawQuad(int32_t piece, float x, float y, float alpha = 1.0f) const;

    uint32_t m_columns = 4;
    uint32_t m_rows = 2;
    std::array<RwTexture *, kPieceCount> m_textures{};
    std::array<float, kPieceCount> m_widths{};
    std::array<float, kPieceCount> m_heights{};
    std::map<std::string, RwTexture *> m_otherTextures;
    // No top-left corner until a script chooses the icon.
    int32_t m_icon = -1;
    CEvent<RwCamera *> *m_renderEvent = nullptr;
    bool m_published = false;
};
