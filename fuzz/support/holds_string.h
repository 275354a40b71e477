// Whether a variant or a settings group holds a string value anywhere in it: string values are
// read but their write fails, so a target that writes back what it read expects the failure then.
#pragma once

#include "platform/aw_variant.h"
#include "platform/settings_group.h"

inline bool HoldsString(const SettingsGroup &group);

inline bool HoldsString(const CAWVariant &variant)
{
    switch (variant.GetType()) {
    case CAWVariant::String:
        return true;
    case CAWVariant::List:
        for (const CAWVariant &element : *variant.GetList())
            if (HoldsString(element))
                return true;
        return false;
    case CAWVariant::Group:
        return HoldsString(*variant.GetGroup());
    default:
        return false;
    }
}

inline bool HoldsString(const SettingsGroup &group)
{
    for (const auto &[name, value] : group.GetValues())
        if (HoldsString(value))
            return true;
    for (const auto &[name, child] : group.GetGroups())
        if (HoldsString(*child))
            return true;
    return false;
}
