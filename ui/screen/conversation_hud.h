// The conversation HUD: the subtitles of in-game conversations in the HUD panel. A script names
// the speaker (the panel's picture), opens the panel with room for some lines and prints
// localised texts one after another, each optionally spoken; a text stays until its speech
// ends, its show time runs out or the player confirms. The panel slides 25 pixels a frame to
// its height. While it is open the conversation holds an input focus, so that the confirm
// action reaches it and not the game. One instance lives with the scene manager; a level's
// "CConversationHUD" entity is handed that instance, and scripts see the global
// "CConversationHUD".
#pragma once

#include "audio/audio_system.h"
#include <cstdint>
#include <string>

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/event.h"
#include "framework/shared/object.h"
#include "ui/text/wide_text.h"

class CAudioObject;
class CInputManagerBase;
struct RwCamera;

class CConversationHUD : public CBehaviorSingleton<CConversationHUD, 20>, public IObject {
public:
    static const char *TypeName() { return "CConversationHUD"; }
    static const char *GetScriptTypeName() { return "CConversationHUD*"; }
    static void BindScript();
    static constexpr float kSlideStep = 25.0f;
    static constexpr float kDefaultShowTime = 4.0f;
    // Room above and below the lines: the panel's target is the lines, half the bottom tile and this.
    static constexpr float kPanelExtra = 60.0f;
    static constexpr int32_t kSpeechPriority = 5;

    ~CConversationHUD() override;

    // The one conversation, made with the scene manager.
    using CBehaviorSingleton<CConversationHUD, 20>::Create;
    // The class factory's create function for a level's "CConversationHUD" entity: the one
    // conversation, marked as the level's and named from the packet's entity id (null while a
    // level holds it already).
    static RWS::CAttributeHandler *Create(const AttributePacket &packet);

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    // A level taking or dropping the entity changes nothing: the panel goes on as it is.
    void OnBehaviorAcquired(const AttributePacket &) override {}
    void OnBehaviorReleased() override {}

    void PrintTextById(int32_t textId, std::string speechName);
    void PrintFormattedTextById(int32_t textId, const TextArgs &args, std::string speechName);
    // The text, printed from now; the named speech is played when it exists.
    void SetText(const WideText &text, std::string speechName);
    // Whether the text is still printing. Reads (and clears) the confirm action: a confirmed
    // text stops printing for good.
    bool IsPrinting();
    // Opens the panel for that many lines (0: as Hide).
    void Show(int32_t lines);
    // The panel slides shut and closes by itself.
    void Hide();
    bool IsShown() const { return m_fullyShown; }
    void SetNoiseLevel(float level);
    void SetShowTime(float seconds) { m_showTime = seconds; }
    void SetPauseAdvance(bool waitForConfirm) { m_waitForConfirm = waitForConfirm; }
    void SetCurrentCharacter(std::string name) { m_currentCharacter = std::move(name); }
    void SetPaused();
    void SetRunning();
    bool IsKeyTrigged(int32_t action);

    // Takes the drawing, the input focus and the HUD panel.
    void Activate();
    // Gives them back.
    void Deactivate();
    // One drawn frame: the slide and the lines.
    void Render(RwCamera *camera);

    float GetPanelHeight() const { return m_panelHeight; }
    float GetNoiseLevel() const { return m_noiseLevel; }
    int32_t GetFocusId() const { return m_focusId; }
    int32_t GetLines() const { return m_lines; }
    const WideText &GetText() const { return m_text; }
    const std::string &GetSpeechName() const { return m_speechName; }
    bool IsSubscribed() const { return m_renderEvent != nullptr; }

private:
    friend class CSingleton<CConversationHUD, 20>;
    CConversationHUD();

    void DrawText();

    std::string m_currentCharacter;
    WideText m_text;
    std::string m_speechName;
    uint32_t m_startMs = 0;
    bool m_fullyShown = false;
    float m_panelHeight = 0.0f;
    int32_t m_lines = 0;
    float m_slideStep = kSlideStep;
    float m_showTime = kDefaultShowTime;
    bool m_waitForConfirm = false;
    float m_noiseLevel = 0.5f;
    int32_t m_focusId = -1;
    // The input manager the focus was taken from.
    CInputManagerBase *m_focusOwner = nullptr;
    CHeldAudioObject m_skipSound{"MenuSelect"};
    uint32_t m_skipOwner = 0;
    // Confirmed: the text prints no more until a new one is set.
    bool m_skipped = false;
    CEvent<RwCamera *> *m_renderEvent = nullptr;
};
