// The resource registry: what the resource handlers loaded, by GUID, name and type, with a
// lock count that keeps a resource across level changes. Level streams load resources with
// chunks 1813 (from a file) and 1814 (embedded), and unload one by GUID with 1807.
#pragma once

#include "framework/entities/attribute_packet.h"

#include <cstddef>
#include <cstdint>
#include <functional>

struct RwStream;

// A resource header text may take this many bytes, terminator included.
constexpr uint32_t kResourceTextCapacity = 256;

// What becomes of a resource whose bytes were read but which its handler finds of no use as it
// is (a script that does not compile). For a level it did not load: the handler releases it, and
// nothing is recorded. The design workspace's is kept as it was sent, the reason told (over the
// link): the designer mends it and sends it again while the game goes on.
enum class UnusableResource { NotLoaded, Kept };

class ResourceRegistry {
public:
    // Loads through the first handler claiming the type; the object is recorded (unlocked)
    // when the handler returns one that it finds usable (the reason it is not is told on the
    // debug stream).
    static void *Load(const char *name, const RwsGuid &guid, const char *type, const char *arguments, RwStream *stream,
                      uint32_t size, UnusableResource unusable = UnusableResource::NotLoaded);
    // Opens the file through the engine's file systems and loads from it.
    static void *LoadFromFile(const char *name, const RwsGuid &guid, const char *type, const char *path,
                              const char *arguments, UnusableResource unusable = UnusableResource::NotLoaded);
    // Loads from size bytes of the stream with the argument text "".
    static void *LoadEmbedded(const char *name, const RwsGuid &guid, const char *type, RwStream *stream, uint32_t size,
                              UnusableResource unusable = UnusableResource::NotLoaded);

    // Each out pointer may be null; type and name stay valid while the resource is loaded
    // (null when the resource has none).
    static void *FindByGuid(const RwsGuid &guid, const char **type = nullptr, uint32_t *extra = nullptr,
                            const char **name = nullptr);
    // A null or empty name finds nothing; names compare byte for byte.
    static void *FindByName(const char *name, RwsGuid *guid = nullptr, const char **type = nullptr,
                            uint32_t *extra = nullptr);

    static void Lock(void *resource);
    static void Unlock(void *resource);
    static uint32_t GetLockCount(void *resource);

    // Unloads the first record of the object unless it is locked or its handler refuses;
    // the object when it was unloaded, else null.
    static void *Unload(void *resource);
    // True when no record stayed.
    static bool UnloadUnlocked();
    static bool UnloadAll();

    static size_t Count();
    // Calls visit for every record, newest first, with its name and type ("" for none), object,
    // extra word and GUID; visit must not load or unload anything.
    static void ForEach(const std::function<void(const char *name, const char *type, void *object, uint32_t extra,
                                                 const RwsGuid &guid)> &visit);
};

// 1807, 1813 and 1814 with the stream handler.
void RegisterResourceChunks();
void UnregisterResourceChunks();
