// Resource handlers of the single-resource kind: each handles one type id, makes one object of
// type T from each resource's bytes and keeps the objects it made until they are unloaded.
#pragma once

#include "framework/levels/resource_handler.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

template <class T>
class CSingleResourceHandler : public RWS::CResourceHandler {
public:
    // The exact type id (case-sensitive).
    bool IsHandled(const char *type) override
    {
        const char *const id = GetTypeName();
        return type && id && std::strcmp(type, id) == 0;
    }
    // Null for an empty resource, a type not handled or an object that cannot be made.
    void *Load(const char *, const char *type, const char *, RwStream *stream, uint32_t size, uint32_t &extra) override
    {
        extra = 0;
        if (size == 0 || !IsHandled(type) || !stream)
            return nullptr;
        T *const object = Create(stream, size);
        if (object)
            m_loaded.push_back(object);
        return object;
    }
    // Only an object this handler made is destroyed (the last in the list takes its place).
    bool UnLoad(const char *type, void *resource) override
    {
        if (!IsHandled(type))
            return false;
        const auto it = std::find(m_loaded.begin(), m_loaded.end(), static_cast<T *>(resource));
        if (it == m_loaded.end())
            return false;
        T *const object = *it;
        *it = m_loaded.back();
        m_loaded.pop_back();
        Destroy(object);
        return true;
    }

    const std::vector<T *> &GetLoaded() const { return m_loaded; }

protected:
    virtual T *Create(RwStream *stream, uint32_t size) = 0;
    virtual void Destroy(T *object) = 0;
    virtual const char *GetTypeName() const = 0;

private:
    std::vector<T *> m_loaded;
};
