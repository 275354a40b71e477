// Root interface of every object that scripts can hold.
#pragma once

#include <atomic>
#include <cstdint>

class IObject {
public:
    IObject() noexcept = default;
    // A copy is a new object: it is not reachable from scripts until it is handed to them.
    IObject(const IObject &) noexcept {}
    IObject &operator=(const IObject &) noexcept { return *this; }
    virtual ~IObject()
    {
        if (m_scriptReachable)
            ForgetLiveObject(this);
    }

    // Script tables hold bare addresses and do not keep their objects alive, so an object
    // handed to scripts is listed as live until its destructor runs; a call through a table
    // whose object is gone asks the list and fails instead of touching freed memory.
    void MarkScriptReachable();
    bool IsScriptReachable() const { return m_scriptReachable; }
    // True for an object marked reachable and not yet destroyed. Scripts call methods of the
    // same few objects over and over: an object found live is remembered in a small table,
    // which its destructor clears, so a check of such an object is one compare.
    static bool IsLiveObject(const IObject *object)
    {
        return object &&
               (s_recentLive[RecentSlot(object)].load(std::memory_order_relaxed) == object || IsListedLive(object));
    }
private:
    static void ForgetLiveObject(const IObject *object);
    static bool IsListedLive(const IObject *object);

    static constexpr int kRecentLiveBits = 6;
    static unsigned RecentSlot(const IObject *object)
    {
        // Fibonacci hashing: addresses of objects of one size, a fixed stride apart, spread
        // over the slots.
        return unsigned(((reinterpret_cast<uintptr_t>(object) >> 4) * 0x9E3779B97F4A7C15ull) >> (64 - kRecentLiveBits));
    }
    // Only ever holds live objects (or null); atomic so that checks from several threads
    // (which only read the list) stay free of races.
    static inline std::atomic<const IObject *> s_recentLive[1u << kRecentLiveBits] = {};

    bool m_scriptReachable = false;
};
