/*
 * Takes a wave dictionary from a resource stream into the wave table. Load checks and reads the
 * bytes, then LoadFromMemory parses them, checks that the new names fit and hands the waves to
 * DUVAudio one by one. Success is a fixed token rather than a pointer to data, so nothing may
 * dereference or free it.
 */
#include "audio/audio_resource.h"

#include "audio/duv_audio.h"
#include "audio/wave_dictionary.h"
#include "engine/core/stream.h"
#include "framework/runtime/debug_stream.h"
#include "framework/runtime/runtime_configuration.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace RWS {

bool CAudioResource::IsHandled(const char *type) { return type && std::strcmp(type, kType) == 0; }

void *CAudioResource::Load(const char *name, const char *type, const char *, RwStream *stream, uint32_t size,
                           uint32_t &)
{
    if (size == 0)
        return nullptr;
    // With sound off the resource still counts as loaded, and its bytes are left unread in the
    // stream.
    if (!CRuntimeConfiguration::GetInstance()->IsSoundEnabled())
        return LoadedToken();
    // The remaining bytes are checked before the buffer is sized, so a size larger than the rest
    // of the stream is refused without allocating for it.
    if (!IsHandled(type) || !stream || RwStreamBytesRemaining(stream) < size)
        return nullptr;
    std::vector<uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    if (RwStreamRead(stream, bytes.data(), size) != size)
        return nullptr;
    return LoadFromMemory(name, bytes.data(), bytes.size());
}

void *CAudioResource::LoadFromMemory(const char *name, const uint8_t *data, size_t size)
{
    if (size == 0)
        return nullptr;
    if (!CRuntimeConfiguration::GetInstance()->IsSoundEnabled())
        return LoadedToken();
    std::vector<WaveRecord> records;
    std::string error;
    if (!ParseWaveDictionary(data, size, records, error)) {
        GetDebugStream() << "Wave dictionary " << (name ? name : "") << ": " << error.c_str() << "\n";
        return nullptr;
    }
    DUVAudio *const audio = DUVAudio::GetExisting();
    // Only names the table lacks take entries: a dictionary loaded again (its level loaded
    // again) needs none.
    std::vector<std::string> names;
    for (const WaveRecord &record : records)
        names.push_back(record.name);
    const int fresh = audio && audio->IsEnabled() ? audio->CountNewWaveNames(names) : 0;
    // Checked before the first AddWave, so that a dictionary too large for the table adds nothing.
    // If 7 of 10 different names are already in the table, only 3 need room; filling the table
    // exactly is allowed.
    if (audio && audio->IsEnabled() && audio->GetWaveCount() + fresh > DUVAudio::kWaveCapacity) {
        GetDebugStream() << "Wave dictionary " << (name ? name : "") << ": " << unsigned(fresh)
                         << " new waves do not fit the wave table (" << audio->GetWaveCount() << " of "
                         << DUVAudio::kWaveCapacity << " in use)\n";
        return nullptr;
    }
    for (const WaveRecord &record : records) {
        if (record.name.size() > size_t(DUVAudio::kWaveNameLength))
            GetDebugStream() << "Wave dictionary " << (name ? name : "") << ": wave name \"" << record.name.c_str()
                             << "\" is kept to its first " << DUVAudio::kWaveNameLength << " characters\n";
        if (audio)
            audio->AddWave(record.name.c_str(), record.data, record.size, record.loop);
    }
    return LoadedToken();
}

bool CAudioResource::UnLoad(const char *, void *) { return true; }

}  // namespace RWS
