/*
 * The base the rest of the kit stands on: rotation arithmetic, reference counting, replaceable
 * global services, aligned memory and a stopwatch. The services sit in slots behind one lock, each
 * slot holding a reference to its object; memory and errors fall back to built-in defaults, while
 * the console and the stream factory are null until Init or the program installs them. Aligned
 * blocks carry a reference to the memory that made them, so they can be freed after that memory
 * has been replaced or Quit has run.
 */
#include "host/physics/kit_base.h"

#include "host/physics/kit_archive.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

float pkVector4::Length3() const { return std::sqrt(LengthSquared3()); }

pkQuaternion pkQuaternion::FromAxisAngle(const pkVector4 &axis, float angle)
{
    // The axis has to be of unit length, or the quaternion is not. A quarter turn about z gives
    // (0, 0, 0.707, 0.707).
    const float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

pkQuaternion pkQuaternion::operator*(const pkQuaternion &o) const
{
    // The Hamilton product, whose order matters: a * b turns by b first, then by a. The result is
    // not normalised, so long chains of products drift from unit length.
    return {w * o.x + x * o.w + y * o.z - z * o.y, w * o.y - x * o.z + y * o.w + z * o.x,
            w * o.z + x * o.y - y * o.x + z * o.w, w * o.w - x * o.x - y * o.y - z * o.z};
}

pkVector4 pkQuaternion::Rotate(const pkVector4 &v) const
{
    // v + 2w (q x v) + 2 q x (q x v)
    const pkVector4 q(x, y, z);
    // Holds for unit quaternions only. For a quarter turn about z and v = (1, 0, 0), t is (0,
    // 1.414, 0), t * w adds (0, 1, 0) and the last cross product adds (-1, 0, 0), which gives (0,
    // 1, 0).
    const pkVector4 t = q.Cross(v) * 2.0f;
    return v + t * w + q.Cross(t);
}

void pkQuaternion::Normalize()
{
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    // NaN passes the first test, so the second is needed; it also catches squares that overflowed
    // to infinity.
    if (length <= 0.0f || !std::isfinite(length)) {
        *this = Identity();
        return;
    }
    x /= length;
    y /= length;
    z /= length;
    w /= length;
}

pkRotation pkRotation::FromQuaternion(const pkQuaternion &q)
{
    pkRotation r;
    // Each column is where the quaternion takes that axis.
    r.column[0] = q.Rotate({1, 0, 0});
    r.column[1] = q.Rotate({0, 1, 0});
    r.column[2] = q.Rotate({0, 0, 1});
    return r;
}

pkQuaternion pkRotation::ToQuaternion() const
{
    // m[row][col] = column[col] component row.
    const float m00 = column[0].x, m10 = column[0].y, m20 = column[0].z;
    const float m01 = column[1].x, m11 = column[1].y, m21 = column[1].z;
    const float m02 = column[2].x, m12 = column[2].y, m22 = column[2].z;
    pkQuaternion q;
    // For a rotation the trace is 4w² - 1, so a positive one means |w| is above one half.
    // Otherwise the largest diagonal element picks the largest of x, y and z. Either way s is four
    // times the chosen component and about 2 or more, which keeps the divisions away from zero. A
    // half turn about x has the diagonal 1, -1, -1: the trace is -1, s is 4 and the result is (1,
    // 0, 0, 0).
    const float trace = m00 + m11 + m22;
    if (trace > 0.0f) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    // Takes out the error of a matrix that is not quite orthonormal.
    q.Normalize();
    return q;
}

void pkReferencedObject::RemoveReference() const
{
    // fetch_sub returns the count before the step, so 1 means this was the last reference. The
    // acquire and release ordering lets the deleting thread see what other threads wrote before
    // they let go.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

namespace {

// The plain heap: what the kit uses until a program installs its own memory.
class pkHeapMemory final : public pkMemory {
public:
    // malloc(0) may return null; asking for at least one byte leaves null to mean failure.
    void *Allocate(size_t size, int) override { return std::malloc(size ? size : 1); }
    void Deallocate(void *address) override { std::free(address); }
    void *AlignedAllocate(size_t alignment, size_t size, int) override
    {
        // posix_memalign refuses alignments smaller than a pointer. Its blocks are released with
        // plain free.
        if (alignment < sizeof(void *))
            alignment = sizeof(void *);
        void *block = nullptr;
        return posix_memalign(&block, alignment, size ? size : 1) == 0 ? block : nullptr;
    }
    void AlignedDeallocate(void *address) override { std::free(address); }
    void *AllocateChunk(size_t size, int) override { return std::malloc(size ? size : 1); }
    void DeallocateChunk(void *address, size_t, int) override { std::free(address); }
};

// Guards the four service slots below. It is not recursive, so nothing that runs under it may call
// a GetInstance.
std::mutex g_singletonLock;
pkMemory *g_memory = nullptr;
pkError *g_error = nullptr;
pkConsole *g_console = nullptr;
pkStreambufFactory *g_factory = nullptr;
std::atomic<long> g_liveBlocks{0};
bool g_initialized = false;

pkMemory &HeapMemory()
{
    // Never released: blocks made before any program memory was installed keep a reference.
    static pkHeapMemory *const heap = new pkHeapMemory();
    return *heap;
}

class pkDefaultError final : public pkError {
public:
    void Message(Kind kind, int id, const char *description, const char *file, int line) override
    {
        // Indexed by kind, so the order has to follow the enumerators of Kind.
        static const char *const kinds[] = {"report", "warning", "assert", "error"};
        std::fprintf(stderr, "physics kit %s 0x%x: %s", kinds[kind], unsigned(id), description ? description : "");
        if (file)
            std::fprintf(stderr, " (%s:%d)", file, line);
        std::fputc('\n', stderr);
    }
    bool IsEnabled(int) override { return true; }
};

pkError &DefaultError()
{
    static pkDefaultError *const error = new pkDefaultError();
    return *error;
}

template <class T>
void Replace(T *&slot, T *object)
{
    std::lock_guard<std::mutex> guard(g_singletonLock);
    // The new reference comes before the old one is dropped, so installing the object already in
    // the slot cannot destroy it. The previous object's destructor may run here with the lock
    // held.
    if (object)
        object->AddReference();
    T *const previous = slot;
    slot = object;
    if (previous)
        previous->RemoveReference();
}

constexpr size_t kBlockPrefix = 16;  // the owning memory and the distance to the block's start

}  // namespace

pkMemory &pkMemory::GetInstance()
{
    // The lock covers only the lookup. The result carries no reference of its own, so a caller
    // relies on the memory staying installed while it is used.
    std::lock_guard<std::mutex> guard(g_singletonLock);
    return g_memory ? *g_memory : HeapMemory();
}

void pkMemory::ReplaceInstance(pkMemory *memory) { Replace(g_memory, memory); }

void *pkMemory::KitAlignedAllocate(size_t size, size_t alignment)
{
    if (alignment < kBlockPrefix)
        alignment = kBlockPrefix;
    // Only powers of two pass: 24 & 23 is 16, so 24 is refused. The size test keeps size + prefix
    // from wrapping.
    if ((alignment & (alignment - 1)) != 0 || size > SIZE_MAX - 2 * alignment)
        return nullptr;
    pkMemory *memory;
    {
        std::lock_guard<std::mutex> guard(g_singletonLock);
        memory = g_memory ? g_memory : &HeapMemory();
        // Taken under the lock, so a replacement cannot destroy the memory in between. The block
        // keeps this reference until it is freed.
        memory->AddReference();
    }
    const size_t prefix = alignment;  // a multiple of 16 that keeps the user block aligned
    auto *const raw = static_cast<uint8_t *>(memory->AlignedAllocate(alignment, size + prefix, PK_MEMORY_CLASS_BASE));
    if (!raw) {
        memory->RemoveReference();
        return nullptr;
    }
    // For 100 bytes aligned to 64, 164 are allocated and the user block starts at raw + 64, with
    // the owner stored at raw + 48 and the prefix at raw + 56.
    uint8_t *const user = raw + prefix;
    std::memcpy(user - 16, &memory, sizeof memory);
    std::memcpy(user - 8, &prefix, sizeof prefix);
    g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
    return user;
}

void pkMemory::KitAlignedFree(void *address)
{
    if (!address)
        return;
    // The address must come from KitAlignedAllocate, since the owner and the prefix are read from
    // just before it.
    auto *const user = static_cast<uint8_t *>(address);
    pkMemory *memory = nullptr;
    size_t prefix = 0;
    std::memcpy(&memory, user - 16, sizeof memory);
    std::memcpy(&prefix, user - 8, sizeof prefix);
    // The block goes back before the reference does, as dropping that reference may delete the
    // memory.
    memory->AlignedDeallocate(user - prefix);
    memory->RemoveReference();
    g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
}

long pkMemory::GetLiveBlockCount() { return g_liveBlocks.load(std::memory_order_relaxed); }

pkError &pkError::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_singletonLock);
    return g_error ? *g_error : DefaultError();
}

void pkError::ReplaceInstance(pkError *error) { Replace(g_error, error); }

void pkError::Report(Kind kind, int id, const char *description)
{
    // The lock is released again before Message runs, so a handler may use the services itself.
    // The null file makes the default handler leave out the place.
    pkError &error = GetInstance();
    if (error.IsEnabled(id))
        error.Message(kind, id, description, nullptr, 0);
}

void pkConsole::Print(const char *text)
{
    if (text)
        std::fputs(text, stdout);
}

pkConsole *pkConsole::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_singletonLock);
    return g_console;
}

void pkConsole::ReplaceInstance(pkConsole *console) { Replace(g_console, console); }

pkStreamReader *pkStreambufFactory::OpenReader(const char *path) { return pkFileStreamReader::Open(path); }

pkStreambufFactory *pkStreambufFactory::GetInstance()
{
    std::lock_guard<std::mutex> guard(g_singletonLock);
    return g_factory;
}

void pkStreambufFactory::ReplaceInstance(pkStreambufFactory *factory) { Replace(g_factory, factory); }

namespace pkBaseSystem {

bool IsInitialized() { return g_initialized; }
// Sets the flag without building anything; after true, Init returns at once.
void MarkInitialized(bool initialized) { g_initialized = initialized; }

void Init()
{
    if (g_initialized)
        return;
    // Services the program installed beforehand are kept; only empty slots get defaults.
    if (!pkStreambufFactory::GetInstance()) {
        pkStreambufFactory *const factory = new pkStreambufFactory();
        pkStreambufFactory::ReplaceInstance(factory);
        // The slot holds its own reference now, so the creator's is dropped and the slot alone
        // keeps the factory alive.
        factory->RemoveReference();
    }
    if (!pkConsole::GetInstance()) {
        pkConsole *const console = new pkConsole();
        pkConsole::ReplaceInstance(console);
        console->RemoveReference();
    }
    InitSingletons();
    g_initialized = true;
}

void Quit()
{
    if (!g_initialized)
        return;
    // The singletons go while the services are still installed, and the memory is released last of
    // all.
    QuitSingletons();
    pkError::ReplaceInstance(nullptr);
    pkConsole::ReplaceInstance(nullptr);
    pkStreambufFactory::ReplaceInstance(nullptr);
    pkMemory::ReplaceInstance(nullptr);
    g_initialized = false;
}

void InitSingletons() {}
void QuitSingletons() {}

}  // namespace pkBaseSystem

uint64_t pkStopwatch::GetTickCounter()
{
    // The steady clock does not jump when the system time is set, so differences never go
    // negative. The ticks are nanoseconds, which GetTicksPerSecond has to match.
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

uint64_t pkStopwatch::GetTicksPerSecond() { return 1000000000u; }

void pkStopwatch::Start()
{
    if (m_running)
        return;
    m_started = GetTickCounter();
    m_running = true;
}

void pkStopwatch::Stop()
{
    if (!m_running)
        return;
    // Spans add up over several starts: 2 ms and then 3 ms give 5 ms, without the pause between.
    m_accumulated += GetTickCounter() - m_started;
    m_running = false;
}

void pkStopwatch::Reset()
{
    // Also stops a running watch and drops its open span; Start is needed to measure again.
    m_accumulated = 0;
    m_running = false;
}

// Counts the open span of a running watch without stopping it.
uint64_t pkStopwatch::GetElapsedTicks() const { return m_accumulated + (m_running ? GetTickCounter() - m_started : 0); }

float pkStopwatch::GetElapsedSeconds() const { return float(double(GetElapsedTicks()) / double(GetTicksPerSecond())); }
