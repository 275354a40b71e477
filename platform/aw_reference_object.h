// A reference-counted object: one reference after construction; the last Release deletes it.
#pragma once

#include <cstdint>

class CAWReferenceObject {
public:
    CAWReferenceObject() = default;
    CAWReferenceObject(const CAWReferenceObject &) = delete;
    CAWReferenceObject &operator=(const CAWReferenceObject &) = delete;

    void AddRef() { ++m_refCount; }
    void Release()
    {
        if (--m_refCount == 0)
            delete this;
    }
    int32_t GetRefCount() const { return m_refCount; }

protected:
    virtual ~CAWReferenceObject() = default;

private:
    int32_t m_refCount = 1;
};
