// A registry key of the settings store (host/os/registry.h): opened or created under a root,
// its values read and written by type. The key must be closed explicitly; destroying the object
// does not close it. Every value operation fails, or reports the value missing, while no key is
// open.
#pragma once

#include "host/os/registry.h"
#include "platform/aw_string.h"

#include <cstdint>

// The roots, as the callers name them.
constexpr OsRegHive HKEY_CURRENT_USER_ROOT = OsRegHive::CurrentUser;
constexpr OsRegHive HKEY_LOCAL_MACHINE_ROOT = OsRegHive::LocalMachine;

class CAWRegistryKey {
public:
    // A string value is read into a buffer of this many bytes, its terminator included.
    static constexpr size_t kStringBufferSize = 256;
    // What key creation reports.
    enum : uint32_t { kCreatedNewKey = 1, kOpenedExistingKey = 2 };

    CAWRegistryKey() = default;
    ~CAWRegistryKey() = default;

    bool Open(const char *subKey, bool readOnly, OsRegHive root);
    bool OpenOrCreate(OsRegHive root, const char *subKey, bool create, bool readOnly);
    bool Create(const char *subKey, OsRegHive root);
    void Close();
    bool IsOpen() const { return m_key.open; }

    bool IsDWordValue(const char *name) const;
    bool IsStringValue(const char *name) const;
    bool IsBinaryValue(const char *name) const;

    // 0 when absent or of another type.
    uint32_t GetDWordValue(const char *name) const;
    // Empty when absent, of another type or longer than the buffer.
    CAWString GetStringValue(const char *name) const;
    void GetStringValue(CAWString &text, const char *name) const { text = GetStringValue(name); }
    // At most size bytes; size becomes the value's length. False when absent, of another type or
    // longer than the buffer.
    bool GetBinaryValue(const char *name, void *buffer, uint32_t &size) const;

    bool SetDWordValue(const char *name, uint32_t value);
    bool SetStringValue(const char *name, const char *text);
    bool SetBinaryValue(const char *name, const void *bytes, uint32_t length);
    // False when no key is open, it was opened read-only or it has no value of that name.
    bool DeleteValue(const char *name);

    // Fails while this object has a key open. Deletes the sub-key only when it has neither a
    // sub-key nor a value; true when it was deleted.
    bool DeleteKeyIfEmpty(const char *subKey, OsRegHive root);

    const OsRegKey &GetHandle() const { return m_key; }
    uint32_t GetDisposition() const { return m_disposition; }

private:
    bool Query(const char *name, uint32_t type, OsRegValue &value) const;

    OsRegKey m_key;
    bool m_readOnly = false;
    uint32_t m_disposition = 0;
};
