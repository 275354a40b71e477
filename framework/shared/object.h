// Root interface of every object that scripts can hold.
#pragma once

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
    // True for an object marked reachable and not yet destroyed.
    static bool IsLiveObject(const IObject *object);
    // Told of every reachable object as it is destroyed (the class binder forgets the globals
    // it published for it); null for none.
    using GoneHook = void (*)(const IObject *object);
    static void SetGoneHook(GoneHook hook);

private:
    static void ForgetLiveObject(const IObject *object);

    bool m_scriptReachable = false;
};
