// Single instances created on first use (or explicitly) and deleted at shut-down.
#pragma once

#include "framework/shared/memory_category.h"

template <class T, int N>
class CSingleton {
public:
    virtual ~CSingleton() = default;

    // Creates the instance under memory category N; an existing one is kept.
    static T *Create()
    {
        if (!s_instance) {
            const MemoryCategoryScope scope(N);
            s_instance = new T();
        }
        return s_instance;
    }
    // The instance, created first when it does not exist yet.
    static T *GetInstance() { return s_instance ? s_instance : Create(); }
    // The instance or null; never creates.
    static T *GetExisting() { return s_instance; }
    static void DestroyInstance()
    {
        T *const instance = s_instance;
        s_instance = nullptr;
        delete instance;
    }

protected:
    CSingleton() = default;

private:
    static inline T *s_instance = nullptr;
};
