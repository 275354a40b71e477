/*
 * Joins the save image to the game script: registers the class and its manager slot, publishes the
 * entity as a script global and hands the script's polls on to the save manager. SetScriptString
 * puts text into m_image, a finished PollSave writes that image to disk, and a finished PollLoad
 * overwrites it for GetScriptString to read. Each poll stores its result in m_status and returns
 * true once that is no longer "in progress". The script therefore repeats a poll until it is true
 * and then asks PollReturnedError how it ended.
 */
#include "game/flow/save_game_data.h"

#include "framework/binder/script_binder.h"
#include "framework/entities/entity_registry.h"
#include "framework/runtime/runtime_configuration.h"
#include "game/flow/game_manager.h"
#include "game/flow/save_game_manager.h"
#include "game/objects/game_classes.h"

#include <iterator>
#include <stdexcept>

namespace {

const GameClassEntry kSaveGameClasses[] = {
    {"CSaveGameData", CSaveGameData::CreateFromPacket, sizeof(CSaveGameData), false, CSaveGameData::BindScript},
};
// The registrar gets the table and its length, so another class needs only another row.
const CGameClassTableRegistrar g_classes(kSaveGameClasses, std::size(kSaveGameClasses));

// The save data is one of the game-wide managers: made with the scene manager in the game's
// order, and deleted once its levels (which may hold the data as an entity) are gone.
[[maybe_unused]] const bool g_slot = [] {
    SetGameManagerSlot(GameManager::SaveGameData, SingletonSlot<CSaveGameData>());
    return true;
}();

}  // namespace

size_t LinkSaveGameClasses() { return std::size(kSaveGameClasses); }

CSaveGameData::CSaveGameData()
{
    // Without a configuration the stamp is empty, as in the save manager's own version lookup; the
    // two must agree, or a save written from this image would be refused when loaded.
    const CRuntimeConfiguration *const config = CRuntimeConfiguration::GetExisting();
    SaveImageReset(m_image, config ? config->GetVersionString() : "");
}

CSaveGameData::~CSaveGameData()
{
    // An empty name means nothing was published. The binder may not exist at this point, so it is
    // only looked up.
    if (!m_publishedName.empty())
        if (CScriptBinder *const binder = CScriptBinder::GetExisting())
            binder->RemoveGlobal(m_publishedName.c_str(), this);
}

const char *CSaveGameData::WhyScriptsCannotReach()
{
    const CSaveGameData *const data = GetExisting();
    // The checks run from the broadest cause to the narrowest, and each returned text continues a
    // sentence about the level.
    if (!data || !data->IsInUse())
        return "it holds no entity of class CSaveGameData";
    // An entity without a name fails here too, because m_publishedName is then still empty.
    if (data->m_publishedName != kScriptName)
        return "its entity of the save data does not publish it as 'SaveGameData'";
    // Another entity of that name (one that publishes no global, or that published it first) is
    // what the lookups by name may find in its place.
    if (!IsReachedByScripts() || EntityRegistry::CountNamed(kScriptName) > 1)
        return "another of its entities takes the name 'SaveGameData'";
    return nullptr;
}

bool CSaveGameData::IsReachedByScripts()
{
    const CSaveGameData *const data = GetExisting();
    const CScriptBinder *const binder = CScriptBinder::GetExisting();
    // The class has two bases, so its IObject part may lie at another address than the object; the
    // cast compares that part.
    return data && binder && binder->FindRememberedGlobal(kScriptName) == static_cast<const IObject *>(data);
}

void CSaveGameData::OnFirstStreamProcessed()
{
    CAttributeHandler::OnFirstStreamProcessed();
    const char *const name = GetInstanceName();
    if (!name || !*name)
        return;
    CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), name);
    // The name is kept as a copy because the destructor needs it to remove the global.
    m_publishedName = name;
}

void CSaveGameData::SetScriptString(std::string text)
{
    if (!SaveImageSetText(m_image, text))
        throw std::length_error("the save text has " + std::to_string(text.size()) + " characters; at most " +
                                std::to_string(kSaveTextMax) + " fit");
}

std::string CSaveGameData::GetScriptString() const { return SaveImageGetText(m_image); }

bool CSaveGameData::PollSave(bool flag)
{
    CSaveGameManager *const manager = CSaveGameManager::GetExisting();
    // A missing manager counts as a failure, which ends the script's wait. With an idle manager
    // the first poll only reports progress and the second one writes the file.
    m_status = manager ? manager->PollSave(flag) : kSavePollFailed;
    return m_status != kSavePollInProgress;
}

bool CSaveGameData::PollLoad()
{
    CSaveGameManager *const manager = CSaveGameManager::GetExisting();
    // A file refused as damaged or of another version gives "in progress" once, after the player
    // is told, and fails at the next poll.
    m_status = manager ? manager->PollLoad() : kSavePollFailed;
    return m_status != kSavePollInProgress;
}

bool CSaveGameData::PollBootupCheck()
{
    CSaveGameManager *const manager = CSaveGameManager::GetExisting();
    // Unlike the other two polls, a missing manager here means done, so PollReturnedError answers
    // false.
    m_status = manager ? manager->PollBootupCheck() : kSavePollDone;
    return m_status != kSavePollInProgress;
}

void CSaveGameData::RefuseLoadedSave()
{
    if (CSaveGameManager *const manager = CSaveGameManager::GetExisting())
        manager->RefuseLoadedSave();
}

bool CSaveGameData::SaveGameExistsOnCard() const
{
    const CSaveGameManager *const manager = CSaveGameManager::GetExisting();
    return manager && manager->SaveGameExists();
}

void CSaveGameData::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using S = CSaveGameData;
    // The type text must be the one OnFirstStreamProcessed passes to SetGlobal, since it ties the
    // published object to these methods.
    binder->CreateClassTable(type);
    binder->AddMethod<S>(type, &S::SetScriptString, "SetScriptString");
    binder->AddMethod<S>(type, &S::GetScriptString, "GetScriptString");
    binder->AddMethod<S>(type, &S::PollSave, "PollSave");
    binder->AddMethod<S>(type, &S::PollLoad, "PollLoad");
    binder->AddMethod<S>(type, &S::PollBootupCheck, "PollBootupCheck");
    binder->AddMethod<S>(type, &S::PollReturnedError, "PollReturnedError");
    binder->AddMethod<S>(type, &S::IsMemoryCardInserted, "IsMemoryCardInserted");
    binder->AddMethod<S>(type, &S::SaveGameExistsOnCard, "SaveGameExistsOnCard");
    binder->AddMethod<S>(type, &S::DisableSaveOnBlankCard, "DisableSaveOnBlankCard");
    binder->AddMethod<S>(type, &S::PromptToEnableAutosaveFeature, "PromptToEnableAutosaveFeature");
    binder->AddMethod<S>(type, &S::EnableAutosave, "EnableAutosave");
    binder->AddMethod<S>(type, &S::RefuseLoadedSave, "RefuseLoadedSave");
}
