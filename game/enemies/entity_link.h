// A partner entity found by instance name and kept. Entities are deleted by the framework, not
// by those that keep them (a level change, a design workspace deleting one entity), so a kept
// partner is looked for again among the live handlers of its name before each use and counts
// as absent once it has gone.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/entity_registry.h"

#include <string>

class CEntityLink {
public:
    CEntityLink() = default;

    // The newest live handler of the name that is a T; an empty link when there is none.
    template <class T>
    static CEntityLink Find(const std::string &name)
    {
        CEntityLink link;
        if (RWS::CAttributeHandler *const handler = EntityRegistry::FindByName(name.c_str())) {
            if (dynamic_cast<T *>(handler)) {
                link.m_name = name;
                link.m_handler = handler;
            }
        }
        return link;
    }

    // The partner as a T while it lives; null once it has gone or for an empty link.
    template <class T>
    T *Get() const
    {
        if (!m_handler)
            return nullptr;
        // Only handlers that live are compared with the kept address, and only a live one is
        // touched.
        for (RWS::CAttributeHandler *h = EntityRegistry::FindByName(m_name.c_str()); h; h = h->GetNextWithSameName())
            if (h == m_handler)
                return dynamic_cast<T *>(h);
        return nullptr;
    }

    bool IsSet() const { return m_handler != nullptr; }
    const std::string &GetName() const { return m_name; }
    void Reset()
    {
        m_name.clear();
        m_handler = nullptr;
    }

private:
    std::string m_name;
    RWS::CAttributeHandler *m_handler = nullptr;
};
