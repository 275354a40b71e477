/*
 * Plays a named sound entity for many owners at once. Attributes fill five variant slots; Play
 * picks one of them, looks its wave name up in DUVAudio and starts it on the channel of a new
 * instance, which m_instances keeps under the owner id. Later calls that move, re-pitch or stop
 * the sound find the instance by the same id. The map holds bare pointers that this class owns,
 * and DestroyInstance is the usual way out of it, through Stop, Update, a replay by the same owner
 * or the destructor.
 */
#include "audio/audio_object.h"

#include "audio/audio_script.h"
#include "audio/audio_system.h"
#include "audio/duv_audio.h"
#include "engine/core/random.h"
#include "framework/entities/class_factory.h"
#include "framework/runtime/runtime_configuration.h"

namespace {

bool SoundEnabled() { return CRuntimeConfiguration::GetInstance()->IsSoundEnabled(); }

uint32_t g_lastOwnerId = 0;

}  // namespace

uint32_t NewAudioOwnerId()
{
    // Wrapping past 0 would take four billion owners; 0 itself is never handed out.
    if (++g_lastOwnerId == 0)
        ++g_lastOwnerId;
    return g_lastOwnerId;
}

CAudioObject::CAudioObject(const AttributePacket &packet) : CAttributeHandler(packet)
{
    if (SoundEnabled())
        CAudioSystem::GetInstance()->RegisterObject(this);
}

CAudioObject::~CAudioObject()
{
    if (SoundEnabled()) {
        if (CAudioSystem *const system = CAudioSystem::GetExisting())
            system->UnregisterObject(this);
    }
    // Nothing else frees the instances. DestroyInstance erases the entry it is given, so begin()
    // moves on until the map is empty.
    while (!m_instances.empty())
        DestroyInstance(m_instances.begin());
}

void CAudioObject::OnFirstStreamProcessed()
{
    CAudioScript::Publish(this, GetScriptTypeName(), GetInstanceName());
    CAttributeHandler::OnFirstStreamProcessed();
}

void CAudioObject::OnDelete() { CAudioScript::Remove(GetInstanceName(), this); }

void CAudioObject::HandleAttributes(const AttributePacket &packet)
{
    CAttributeHandler::HandleAttributes(packet);
    if (!SoundEnabled())
        return;
    for (AttributeIterator it(packet, TypeName()); !it.IsFinished(); it.Next()) {
        const CAttributeCommand command = it.GetCommand();
        const uint32_t id = command.GetCommandId();
        // Ids 0 to 4 are the variant slots themselves, so the id serves as the index; a string
        // that cannot be read empties its slot.
        if (id < uint32_t(kVariants)) {
            const char *name = nullptr;
            SetVariant(int(id), command.ReadString(name) ? name : nullptr);
            continue;
        }
        switch (id) {
        case kCmdChoiceMode:
            command.ReadInt32(m_choiceMode);
            break;
        case kCmdValue6:
            command.ReadInt32(m_value6);
            break;
        case kCmdValue7:
            command.ReadFloat(m_value7);
            break;
        case kCmdValue8:
            command.ReadFloat(m_value8);
            break;
        case kCmdValue9:
            command.ReadFloat(m_value9);
            break;
        default:
            break;
        }
    }
}

void CAudioObject::SetVariant(int index, const char *name)
{
    if (!SoundEnabled() || index < 0 || index >= kVariants)
        return;
    // Names shorter than three characters count as absent.
    m_hasVariant[index] = name && std::char_traits<char>::length(name) >= kMinimumNameLength;
    m_variants[index] = m_hasVariant[index] ? name : "";
    // The list is rebuilt with the filled slots packed to the front: with only slots 1 and 3
    // filled it becomes 1, 3, -1, -1, -1 and the count is 2. ChooseVariant can then index it
    // without meeting gaps.
    m_variantCount = 0;
    for (int i = 0; i < kVariants; ++i) {
        m_variantList[i] = -1;
        if (m_hasVariant[i])
            m_variantList[m_variantCount++] = i;
    }
    for (int i = m_variantCount; i < kVariants; ++i)
        m_variantList[i] = -1;
    // Both cursors are positions in the packed list, whose entries may just have shifted, so the
    // play order starts over.
    m_lastRandom = -1;
    m_nextSequential = 0;
}

int CAudioObject::ChooseVariant()
{
    if (m_variantCount == 0)
        return -1;
    // Mode 0 plays in order, and so does mode 1 with fewer than three variants; other cases draw
    // at random. With the list 1, 3 the plays go 1, 3, 1.
    if (m_choiceMode == 0 || (m_choiceMode == 1 && m_variantCount < 3)) {
        if (m_nextSequential >= m_variantCount)
            m_nextSequential = 0;
        return m_variantList[m_nextSequential++];
    }
    // Random without repeating the last choice. With a single variant no draw can differ,
    // so that one plays again.
    if (m_variantCount == 1) {
        m_lastRandom = 0;
        return m_variantList[0];
    }
    int choice;
    // At least two variants remain here, so a draw that differs from the last one exists and the
    // loop can end. After position 2 of 3 only 0 or 1 is accepted; an m_lastRandom of -1 rules out
    // nothing.
    do
        choice = int(RwRandomNext() % uint32_t(m_variantCount));
    while (choice == m_lastRandom);
    m_lastRandom = choice;
    return m_variantList[choice];
}

void CAudioObject::StartInstance(CAudioObjectInstance &instance, const RwV3d *position)
{
    if (!CAudioSystem::GetExisting())
        return;
    const int variant = ChooseVariant();
    if (variant < 0)
        return;
    if (instance.m_hasWave) {
        instance.m_channel.Stop();
        instance.m_hasWave = false;
    }
    instance.m_currentWave = m_variants[variant];
    instance.m_hasWave = true;
    DUVAudio *const audio = DUVAudio::GetExisting();
    if (!audio)
        return;
    const int index = audio->FindSoundIndex(instance.m_currentWave.c_str());
    if (index < 0)
        return;
    audio->PlaySoundByIndex(index, instance.m_channel);
    if (position) {
        instance.m_channel.SetWorldRelative();
        instance.m_channel.Set3DPosition(position);
    } else {
        instance.m_channel.SetHeadRelative();
    }
}

void CAudioObject::DestroyInstance(std::map<uint32_t, CAudioObjectInstance *>::iterator it)
{
    // The pointer is taken out first because erasing invalidates the iterator.
    CAudioObjectInstance *const instance = it->second;
    m_instances.erase(it);
    instance->m_channel.Stop();
    delete instance;
}

bool CAudioObject::Play(uint32_t owner, const RwV3d *position)
{
    if (!SoundEnabled())
        return false;
    // A non-zero owner has at most one instance, so its earlier sound is stopped before the new
    // one starts; owner 0 skips this and meets the replacement below.
    if (owner != 0) {
        const auto it = m_instances.find(owner);
        if (it != m_instances.end())
            DestroyInstance(it);
    }
    // The instance is kept even when no wave could be started, so a result of true means that
    // sound is enabled, not that something is heard.
    CAudioObjectInstance *const instance = new CAudioObjectInstance(owner, this);
    StartInstance(*instance, position);
    // An entry of owner 0 is replaced without stopping what it played: that handle is let go
    // (its channel forgotten) rather than stopped by its destruction.
    auto it = m_instances.find(owner);
    if (it != m_instances.end()) {
        it->second->m_channel.Assign(nullptr, -1, 0);
        delete it->second;
        it->second = instance;
    } else {
        m_instances.emplace(owner, instance);
    }
    return true;
}

void CAudioObject::Stop(uint32_t owner)
{
    if (owner == 0)
        return;
    const auto it = m_instances.find(owner);
    if (it != m_instances.end())
        DestroyInstance(it);
}

bool CAudioObject::IsPlaying(uint32_t owner)
{
    CAudioObjectInstance *const instance = GetInstance(owner);
    return instance ? instance->m_channel.IsPlaying() : true;
}

CAudioObjectInstance *CAudioObject::GetInstance(uint32_t owner) const
{
    // An entry of owner 0 cannot be reached through here, so volume, position, velocity and pitch
    // calls for it do nothing.
    if (owner == 0)
        return nullptr;
    const auto it = m_instances.find(owner);
    return it == m_instances.end() ? nullptr : it->second;
}

void CAudioObject::SetVolume(uint32_t owner, float volume)
{
    CAudioObjectInstance *const instance = GetInstance(owner);
    if (!instance)
        return;
    // Stored even while the audio system is disabled, when the channel gets 0 instead, so the
    // wanted volume is not lost.
    instance->m_volume = volume;
    CAudioSystem *const system = CAudioSystem::GetExisting();
    if (instance->m_hasWave && system)
        instance->m_channel.SetVolume(system->IsEnabled() ? volume : 0.0f);
}

void CAudioObject::SetPosition(uint32_t owner, const RwV3d *position)
{
    CAudioObjectInstance *const instance = GetInstance(owner);
    if (!instance || !instance->m_hasWave)
        return;
    // A null position puts the sound where the listener is at the time of this call.
    if (!position) {
        CAudioSystem *const system = CAudioSystem::GetExisting();
        if (!system)
            return;
        position = system->GetListenerPosition();
    }
    instance->m_channel.Set3DPosition(position);
}

void CAudioObject::SetVelocity(uint32_t owner, const RwV3d *velocity)
{
    CAudioObjectInstance *const instance = GetInstance(owner);
    if (instance && instance->m_hasWave)
        instance->m_channel.SetVelocity(velocity);
}

void CAudioObject::SetFrequencyScale(uint32_t owner, float scale)
{
    CAudioObjectInstance *const instance = GetInstance(owner);
    if (!instance)
        return;
    instance->m_frequency = scale * 22050.0f;
    if (instance->m_hasWave)
        instance->m_channel.SetFrequencyScale(scale);
}

void CAudioObject::Update()
{
    for (auto it = m_instances.begin(); it != m_instances.end(); ++it) {
        if (it->second->m_channel.GetChannel() && !it->second->m_channel.IsPlaying()) {
            // Destroying the instance invalidates the iterator, so the walk has to end here; other
            // ended sounds wait for later calls.
            DestroyInstance(it);
            return;
        }
    }
}

void CAudioObject::Register()
{
    ClassFactory::Register(TypeName(), CreateEntityOf<CAudioObject>, sizeof(CAudioObject), true);
}

void CAudioObject::Unregister() { ClassFactory::Unregister(TypeName(), CreateEntityOf<CAudioObject>); }
