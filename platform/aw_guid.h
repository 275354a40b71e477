// A GUID value: 16 bytes in the Windows layout (a 32-bit, two 16-bit fields little-endian, then
// eight bytes), all zero by default, written as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include "platform/aw_string.h"

#include <cstdint>

class CAWGUID {
public:
    CAWGUID() = default;
    CAWGUID(const CAWGUID &other) = default;
    CAWGUID &operator=(const CAWGUID &other) = default;

    bool operator==(const CAWGUID &other) const;
    bool operator!=(const CAWGUID &other) const { return !(*this == other); }
    bool IsZero() const;

    // A new random GUID (version 4), made under the GUID lock; CAWException when the system has
    // no random source.
    void Create();
    // 38 characters, upper case, with braces.
    CAWString ToString() const;
    // "{" + 36 characters + "}" in either case; characters after the 38th are ignored, the
    // braces are not checked. A shorter or malformed text raises CAWException
    // "CAWGUID::CAWGUID(): Invalid GUID string" and leaves the GUID as it was.
    void FromString(const char *text);

    const uint8_t *GetBytes() const { return m_bytes; }
    void SetBytes(const uint8_t bytes[16]);

private:
    uint8_t m_bytes[16] = {};
};
