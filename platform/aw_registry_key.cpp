/*
 * Reads and writes typed values through one registry key at a time. Open, OpenOrCreate and Create
 * fail until a key already held is closed. Reads pass through Query, which wants the exact type,
 * so a value of another type looks the same as a missing one. Setters and DeleteValue need an open
 * key that is not marked read-only.
 */
#include "platform/aw_registry_key.h"

#include <cstring>

bool CAWRegistryKey::Open(const char *subKey, bool readOnly, OsRegHive root)
{
    if (m_key.open || !subKey)
        return false;
    if (!OsRegOpenKey(root, subKey, m_key))
        return false;
    // The flag is kept on this side only: OsRegOpenKey is not told of it, and the writing methods
    // test it.
    m_readOnly = readOnly;
    return true;
}

bool CAWRegistryKey::OpenOrCreate(OsRegHive root, const char *subKey, bool create, bool readOnly)
{
    if (m_key.open || !subKey)
        return false;
    if (!create)
        return Open(subKey, readOnly, root);
    // The readOnly argument has no effect on this path, as Create leaves the key writable.
    return Create(subKey, root);
}

bool CAWRegistryKey::Create(const char *subKey, OsRegHive root)
{
    if (m_key.open || !subKey)
        return false;
    OsRegKey existing;
    // Probed before creation, because afterwards the key exists in both cases and the disposition
    // could not be told.
    const bool existed = OsRegOpenKey(root, subKey, existing);
    OsRegCloseKey(existing);
    if (!OsRegCreateKey(root, subKey, m_key))
        return false;
    m_readOnly = false;
    m_disposition = existed ? kOpenedExistingKey : kCreatedNewKey;
    return true;
}

void CAWRegistryKey::Close()
{
    if (m_key.open)
        OsRegCloseKey(m_key);
    m_key = OsRegKey{};
}

bool CAWRegistryKey::Query(const char *name, uint32_t type, OsRegValue &value) const
{
    // The tests run left to right, so a closed key or a null name does not reach OsRegQueryValue.
    return m_key.open && name && OsRegQueryValue(m_key, name, value) && value.type == type;
}

bool CAWRegistryKey::IsDWordValue(const char *name) const
{
    OsRegValue value;
    return Query(name, OS_REG_DWORD, value) && value.data.size() == 4;
}

bool CAWRegistryKey::IsStringValue(const char *name) const
{
    OsRegValue value;
    return Query(name, OS_REG_SZ, value);
}

bool CAWRegistryKey::IsBinaryValue(const char *name) const
{
    OsRegValue value;
    return Query(name, OS_REG_BINARY, value);
}

uint32_t CAWRegistryKey::GetDWordValue(const char *name) const
{
    OsRegValue value;
    if (!Query(name, OS_REG_DWORD, value) || value.data.size() != 4)
        return 0;
    // The lowest byte is stored first: 00 04 00 00 gives 1024. Widening to unsigned before the
    // shift keeps a top byte of 0x80 or more out of a sign bit.
    return uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
           uint32_t(value.data[3]) << 24;
}

CAWString CAWRegistryKey::GetStringValue(const char *name) const
{
    OsRegValue value;
    // A text that is too long reads as empty, not cut short, although IsStringValue still returns
    // true for it.
    if (!Query(name, OS_REG_SZ, value) || value.data.size() > kStringBufferSize)
        return CAWString();
    const char *const bytes = reinterpret_cast<const char *>(value.data.data());
    // Ends at the first zero byte or at the end of the data, so a value stored without a
    // terminator is not read past its end.
    return CAWString(bytes, strnlen(bytes, value.data.size()));
}

// The size is the buffer's room on entry and the value's length on success; a failure leaves it
// unchanged. A null buffer will do only for an empty value.
bool CAWRegistryKey::GetBinaryValue(const char *name, void *buffer, uint32_t &size) const
{
    OsRegValue value;
    if (!Query(name, OS_REG_BINARY, value) || value.data.size() > size || (!buffer && !value.data.empty()))
        return false;
    if (!value.data.empty())
        std::memcpy(buffer, value.data.data(), value.data.size());
    size = uint32_t(value.data.size());
    return true;
}

bool CAWRegistryKey::SetDWordValue(const char *name, uint32_t value)
{
    return m_key.open && !m_readOnly && name && OsRegSetDword(m_key, name, value);
}

bool CAWRegistryKey::SetStringValue(const char *name, const char *text)
{
    return m_key.open && !m_readOnly && name && text && OsRegSetString(m_key, name, text);
}

bool CAWRegistryKey::SetBinaryValue(const char *name, const void *bytes, uint32_t length)
{
    // Null bytes are accepted with length 0, which stores an empty value.
    if (!m_key.open || m_readOnly || !name || (!bytes && length))
        return false;
    OsRegValue value;
    value.type = OS_REG_BINARY;
    value.data.assign(static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + length);
    return OsRegSetValue(m_key, name, value);
}

bool CAWRegistryKey::DeleteValue(const char *name)
{
    return m_key.open && !m_readOnly && name && OsRegDeleteValue(m_key, name);
}

bool CAWRegistryKey::DeleteKeyIfEmpty(const char *subKey, OsRegHive root)
{
    if (m_key.open || !subKey)
        return false;
    OsRegKey key;
    if (!OsRegOpenKey(root, subKey, key))
        return false;
    uint32_t subKeys = 0;
    uint32_t values = 0;
    // A failed query counts as not empty, so the key is kept when its contents are unknown. A
    // single value or subkey is enough to keep it.
    const bool empty = OsRegQueryKeyInfo(key, subKeys, values) && subKeys == 0 && values == 0;
    // The handle is closed on both outcomes, and before the key is deleted.
    OsRegCloseKey(key);
    return empty && OsRegDeleteKey(root, subKey);
}
