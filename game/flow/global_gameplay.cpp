/*
 * Holds a fixed table of level records and opens it to the scripts. BindScript registers the
 * getters and the level constants on the class table. HandleAttributes fills the records from an
 * entity's packet, and OnFirstStreamProcessed publishes the object under the instance's name. The
 * script getters look a level up through Record, which turns a bad number into null, and the
 * destructor withdraws the published name.
 */
#include "game/flow/global_gameplay.h"

#include "framework/binder/script_binder.h"

namespace {

// The position is the value scripts get, so the order must match the Level enum: CITY01 stands at
// index 3 and is bound as 3.
constexpr const char *kLevelConstants[CGlobalGameplay::kLevelCount] = {
    "EGYPT01", "EGYPT02", "EGYPT03", "CITY01", "CITY02", "CITY03", "SPACE01", "SPACE02", "SPACE03", "BOSSLEVEL",
};

}  // namespace

CGlobalGameplay::CGlobalGameplay()
{
    for (SLevelRecord &record : m_levels)
        record.highscoreNames.fill(kDefaultHighscoreName);
}

CGlobalGameplay::~CGlobalGameplay() { Unpublish(); }

void CGlobalGameplay::BindScript()
{
    CScriptBinder *const binder = CScriptBinder::GetInstance();
    const char *const type = GetScriptTypeName();
    using G = CGlobalGameplay;
    binder->CreateClassTable(type);
    binder->AddMethod<G>(type, &G::GetParTime, "GetParTime");
    binder->AddMethod<G>(type, &G::GetHighscoreName, "GetHighscoreName");
    // Scripts call this one by a plural name, unlike the C++ method.
    binder->AddMethod<G>(type, &G::GetHighscoreValue, "GetHighscoreValues");
    binder->AddMethod<G>(type, &G::GetPointsNeeded, "GetPointsNeeded");
    binder->AddMethod<G>(type, &G::GetPointsAwarded, "GetPointsAwarded");
    for (size_t level = 0; level < kLevelCount; ++level)
        binder->AddConstant(type, float(level), kLevelConstants[level]);
}

void CGlobalGameplay::HandleAttributes(const AttributePacket &packet)
{
    // Only fields with a command in the packet change; the others keep what an earlier packet set.
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); ++it) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        uint32_t value = 0;
        // Ids 0 to 29 pass, which keeps id / 3 inside the table; a value that can't be read leaves
        // its field alone.
        if (id >= 3 * kLevelCount || !command.ReadUInt32(value))
            continue;
        // Id 14 gives record 4 (CITY02) and remainder 2, its points awarded.
        SLevelRecord &record = m_levels[id / 3];
        switch (id % 3) {
        case 0:
            record.parTime = value;
            break;
        case 1:
            record.pointsNeeded = value;
            break;
        default:
            record.pointsAwarded = value;
            break;
        }
    }
}

void CGlobalGameplay::OnFirstStreamProcessed()
{
    // A level naming the entity differently adds a global: the earlier name stays published
    // (calls through it fail once the object has gone); the destructor removes the last one.
    m_publishedName = GetInstanceName();
    if (!m_publishedName.empty())
        CScriptBinder::GetInstance()->SetGlobal(this, GetScriptTypeName(), m_publishedName.c_str());
}

void CGlobalGameplay::Unpublish()
{
    if (m_publishedName.empty())
        return;
    // The binder may already be gone here; the name is cleared either way.
    if (CScriptBinder *const binder = CScriptBinder::GetExisting())
        binder->RemoveGlobal(m_publishedName.c_str(), this);
    m_publishedName.clear();
}

const CGlobalGameplay::SLevelRecord *CGlobalGameplay::Record(int32_t level) const
{
    // Level 9 gives the last record; 10 and -1 give null.
    return level >= 0 && size_t(level) < kLevelCount ? &m_levels[size_t(level)] : nullptr;
}

uint32_t CGlobalGameplay::GetParTime(int32_t level) const
{
    const SLevelRecord *const record = Record(level);
    return record ? record->parTime : 0;
}

std::string CGlobalGameplay::GetHighscoreName(int32_t level, int32_t index) const
{
    const SLevelRecord *const record = Record(level);
    return record && IsPlace(index) ? record->highscoreNames[size_t(index)] : std::string();
}

int32_t CGlobalGameplay::GetHighscoreValue(int32_t level, int32_t index) const
{
    const SLevelRecord *const record = Record(level);
    // An invalid place reads the same as an untouched score, 0.
    return record && IsPlace(index) ? record->highscoreValues[size_t(index)] : 0;
}

uint32_t CGlobalGameplay::GetPointsNeeded(int32_t level) const
{
    const SLevelRecord *const record = Record(level);
    return record ? record->pointsNeeded : 0;
}

uint32_t CGlobalGameplay::GetPointsAwarded(int32_t level) const
{
    const SLevelRecord *const record = Record(level);
    return record ? record->pointsAwarded : 0;
}
