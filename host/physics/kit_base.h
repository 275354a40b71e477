// The physics kit's base: vectors, quaternions and transforms as the kit passes them, reference
// counted kit objects, the kit's memory interface (every allocation of the simulation goes
// through the installed instance), its error reporter, console and stream-buffer factory
// singletons, the base system's start and stop, and the stopwatch on the kit's tick counter.
//
// The kit stands in for the physics kit the game was written against; it runs on Bullet, whose
// headers only the kit's own sources include.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Four floats, 16-byte aligned; the fourth is 0 for directions and positions unless stated.
struct alignas(16) pkVector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    pkVector4() = default;
    constexpr pkVector4(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}

    float Dot3(const pkVector4 &o) const { return x * o.x + y * o.y + z * o.z; }
    float LengthSquared3() const { return Dot3(*this); }
    float Length3() const;
    pkVector4 operator+(const pkVector4 &o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    pkVector4 operator-(const pkVector4 &o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    pkVector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    pkVector4 Cross(const pkVector4 &o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x, 0.0f};
    }
};

// A unit rotation quaternion (x, y, z, w); identity (0, 0, 0, 1).
struct alignas(16) pkQuaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;

    static pkQuaternion Identity() { return {}; }
    // The rotation of `angle` radians about the unit axis.
    static pkQuaternion FromAxisAngle(const pkVector4 &axis, float angle);
    pkQuaternion operator*(const pkQuaternion &o) const;
    pkQuaternion Conjugate() const { return {-x, -y, -z, w}; }
    pkVector4 Rotate(const pkVector4 &v) const;
    void Normalize();
};

// A rotation matrix in three columns (the kit's rotation form).
struct pkRotation {
    pkVector4 column[3];

    static pkRotation FromQuaternion(const pkQuaternion &q);
    pkQuaternion ToQuaternion() const;
};

struct pkTransform {
    pkVector4 translation;
    pkQuaternion rotation;

    static pkTransform Identity() { return {}; }
    pkVector4 TransformPoint(const pkVector4 &p) const { return rotation.Rotate(p) + translation; }
};

struct pkAabb {
    pkVector4 min;
    pkVector4 max;
};

// Kit objects with a reference count: made with one reference, freed when the last goes.
class pkReferencedObject {
public:
    pkReferencedObject() = default;
    pkReferencedObject(const pkReferencedObject &) = delete;
    pkReferencedObject &operator=(const pkReferencedObject &) = delete;

    void AddReference() const { m_references.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the object when this was the last reference.
    void RemoveReference() const;
    int GetReferenceCount() const { return m_references.load(std::memory_order_relaxed); }

protected:
    virtual ~pkReferencedObject() = default;

private:
    mutable std::atomic<int> m_references{1};
};

// The memory interface every simulation allocation goes through. Blocks remember the instance
// that made them (the kit keeps a reference to it for each block), so replacing the instance
// never frees a block through the wrong one. Operations in the kit's slot order.
class pkMemory : public pkReferencedObject {
public:
    virtual void *Allocate(size_t size, int memoryClass) = 0;
    virtual void Deallocate(void *address) = 0;
    virtual void *AlignedAllocate(size_t alignment, size_t size, int memoryClass) = 0;
    virtual void AlignedDeallocate(void *address) = 0;
    virtual void *AllocateChunk(size_t size, int memoryClass) = 0;
    virtual void DeallocateChunk(void *address, size_t size, int memoryClass) = 0;
    virtual void PreAllocateRuntimeBlock(size_t) {}
    virtual void ProvideRuntimeBlock(void *, size_t) {}

    // The instance in use, never null (the kit's plain heap when none was installed).
    static pkMemory &GetInstance();
    // Installs `memory` (the kit takes a reference; null goes back to the plain heap) and
    // releases the previous instance.
    static void ReplaceInstance(pkMemory *memory);

    // Allocations through the instance in use: the simulation's own and the kit's objects'.
    static void *KitAlignedAllocate(size_t size, size_t alignment);
    static void KitAlignedFree(void *address);
    // Blocks handed out by the kit and not yet freed.
    static long GetLiveBlockCount();
};

// The memory class numbers the kit passes; they mean nothing to the allocator.
enum pkMemoryClass : int { PK_MEMORY_CLASS_BASE = 0, PK_MEMORY_CLASS_SIMULATION = 1, PK_MEMORY_CLASS_COLLISION = 2 };

// Where the kit's diagnostics go. The default instance writes them to standard error.
class pkError : public pkReferencedObject {
public:
    enum Kind { MESSAGE_REPORT, MESSAGE_WARNING, MESSAGE_ASSERT, MESSAGE_ERROR };

    virtual void Message(Kind kind, int id, const char *description, const char *file, int line) = 0;
    virtual bool IsEnabled(int id) = 0;
    virtual void SectionBegin(int, const char *) {}
    virtual void SectionEnd() {}

    // Never null.
    static pkError &GetInstance();
    // Installs `error` (the kit takes a reference; null: the default) and releases the previous one.
    static void ReplaceInstance(pkError *error);
    // How the kit reports: through the instance when the id is enabled.
    static void Report(Kind kind, int id, const char *description);
};

// The kit's console: text output for its own reports. The default writes to standard output.
class pkConsole : public pkReferencedObject {
public:
    virtual void Print(const char *text);

    static pkConsole *GetInstance();
    static void ReplaceInstance(pkConsole *console);
};

class pkStreamReader;

// Opens kit streams by file name.
class pkStreambufFactory : public pkReferencedObject {
public:
    // A reader of the file, with one reference for the caller; null when it cannot be opened.
    virtual pkStreamReader *OpenReader(const char *path);

    static pkStreambufFactory *GetInstance();
    static void ReplaceInstance(pkStreambufFactory *factory);
};

// The kit's base system. A program that installs its own singletons marks the system as
// initialised itself; Init and Quit then return at once.
namespace pkBaseSystem {
bool IsInitialized();
void MarkInitialized(bool initialized);
// Installs the default singletons the program has not installed, then marks the system.
void Init();
// Releases the singletons and clears the mark; nothing when the system is not marked.
void Quit();
// The remaining singletons the kit keeps (nothing beyond the four above in this kit).
void InitSingletons();
void QuitSingletons();
}  // namespace pkBaseSystem

// The kit's stopwatch on its 64-bit tick counter.
class pkStopwatch {
public:
    static uint64_t GetTickCounter();
    static uint64_t GetTicksPerSecond();

    void Start();
    void Stop();
    void Reset();
    bool IsRunning() const { return m_running; }
    uint64_t GetElapsedTicks() const;
    float GetElapsedSeconds() const;

private:
    uint64_t m_started = 0;
    uint64_t m_accumulated = 0;
    bool m_running = false;
};
