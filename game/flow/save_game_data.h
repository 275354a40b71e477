// The save data: the one save image of the game and the script's save interface. The game
// script composes and parses its own save text; this object keeps it in the image, stamped with
// the program's version text, and lets the script poll the save manager's save, load and
// start-up check. The scene manager makes the single instance with the game-wide managers; a
// level entity of its class takes it and publishes it to the script under its instance name.
#pragma once

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/object.h"
#include "game/flow/save_game_image.h"

#include <cstddef>
#include <cstdint>
#include <string>

// Results of the polls, as the script reads them through PollReturnedError.
constexpr uint32_t kSavePollInProgress = 0;
constexpr uint32_t kSavePollDone = 1;
constexpr uint32_t kSavePollFailed = 2;

class CSaveGameData : public CBehaviorSingleton<CSaveGameData, 20>, public IObject {
public:
    static const char *TypeName() { return "CSaveGameData"; }
    static const char *GetScriptTypeName() { return "CSaveGameData*"; }
    static void BindScript();
    // The script global the game's scripts reach the save data by, and whether an entity of
    // the loaded streams has taken the save data but not published it under that name (it has
    // no name, or another): the scripts could never save through it.
    static constexpr const char *kScriptName = "SaveGameData";
    static bool IsTakenButUnreachable();

    ~CSaveGameData() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void OnFirstStreamProcessed() override;
    void OnBehaviorAcquired(const AttributePacket &) override {}
    void OnBehaviorReleased() override {}

    // The script's interface. SetScriptString refuses a text longer than the image holds with
    // a script error (the image keeps the text it had).
    void SetScriptString(std::string text);
    std::string GetScriptString() const;
    bool PollSave(bool flag);
    bool PollLoad();
    bool PollBootupCheck();
    // The script found the text the last load gave it is not progress as the game writes it: the
    // save manager refuses the file as a damaged one (CSaveGameManager::RefuseLoadedSave).
    void RefuseLoadedSave();
    // 3 is a failure too, though none of the save manager's polls gives it.
    bool PollReturnedError() const { return m_status == kSavePollFailed || m_status == 3; }
    bool IsMemoryCardInserted() const { return true; }
    bool SaveGameExistsOnCard() const;
    void DisableSaveOnBlankCard() {}
    bool PromptToEnableAutosaveFeature() { return true; }
    void EnableAutosave(bool) {}

    // The image the save manager writes, and overwrites whole when a load succeeds.
    SaveGameImage &GetImage() { return m_image; }
    const SaveGameImage &GetImage() const { return m_image; }
    uint32_t GetStatus() const { return m_status; }

private:
    friend class CSingleton<CSaveGameData, 20>;
    CSaveGameData();

    SaveGameImage m_image;
    uint32_t m_status = kSavePollInProgress;
    std::string m_publishedName;
};

// Names the save data's class table and its part in the scene manager (and so links them in).
size_t LinkSaveGameClasses();
