// A tagged value of one of fourteen types, with a compact little-endian encoding: a type byte,
// then the value's bytes. Strings, GUIDs, lists and settings groups are owned; copies are deep.
#pragma once

#include "platform/aw_guid.h"
#include "platform/aw_stream.h"
#include "platform/aw_string.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

class CAWBinaryBuffer;
class SettingsGroup;

class CAWVariant {
public:
    enum Type : uint32_t {
        Invalid = 0,
        String = 1,
        Int = 2,
        DWord = 3,
        Short = 4,
        Word = 5,
        Byte = 6,
        Char = 7,
        Bool = 8,
        DWordLong = 9,
        Float = 10,
        Double = 11,
        GUID = 12,
        List = 13,
        Group = 14,
    };
    using VariantList = std::vector<CAWVariant>;

    // Lists and groups nest at most this deep in a decoded value; deeper ones fail to decode.
    static constexpr int kMaxNesting = 256;

    CAWVariant() = default;
    CAWVariant(const char *text) { SetString(text); }
    CAWVariant(const CAWString &text) { SetString(text); }
    CAWVariant(int32_t value) { SetInt(value); }
    CAWVariant(uint32_t value) { SetDWord(value); }
    CAWVariant(int16_t value) { SetShort(value); }
    CAWVariant(uint16_t value) { SetWord(value); }
    CAWVariant(uint8_t value) { SetByte(value); }
    CAWVariant(int8_t value) { SetChar(value); }
    CAWVariant(bool value) { SetBool(value); }
    CAWVariant(uint64_t value) { SetDWordLong(value); }
    CAWVariant(float value) { SetFloat(value); }
    CAWVariant(double value) { SetDouble(value); }
    CAWVariant(const CAWGUID &value) { SetGUID(value); }
    CAWVariant(const VariantList &value) { SetList(value); }
    CAWVariant(const SettingsGroup &value) { SetGroup(value); }
    CAWVariant(const CAWVariant &other) { Assign(other); }
    CAWVariant &operator=(const CAWVariant &other);
    ~CAWVariant();

    void Clear();
    void Assign(const CAWVariant &other);

    void SetString(const char *text);
    void SetString(const CAWString &text);
    void SetInt(int32_t value);
    void SetDWord(uint32_t value);
    void SetShort(int16_t value);
    void SetWord(uint16_t value);
    void SetByte(uint8_t value);
    void SetChar(int8_t value);
    void SetBool(bool value);
    void SetDWordLong(uint64_t value);
    void SetFloat(float value);
    void SetDouble(double value);
    void SetGUID(const CAWGUID &value);
    void SetList(const VariantList &value);
    void SetGroup(const SettingsGroup &value);

    uint32_t GetType() const { return m_type; }
    // The table's name; "<Invalid>" for any other number.
    const char *GetTypeName() const;
    static const char *GetTypeName(uint32_t type);

    // A number getter of another type reads the stored number's bytes (the low ones first); for
    // a string, GUID, list or group those bytes are 0.
    int32_t GetInt() const { return int32_t(m_raw); }
    uint32_t GetDWord() const { return uint32_t(m_raw); }
    int16_t GetShort() const { return int16_t(m_raw); }
    uint16_t GetWord() const { return uint16_t(m_raw); }
    uint8_t GetByte() const { return uint8_t(m_raw); }
    int8_t GetChar() const { return int8_t(m_raw); }
    bool GetBool() const { return uint8_t(m_raw) != 0; }
    uint64_t GetDWordLong() const { return m_raw; }
    float GetFloat() const;
    double GetDouble() const;
    // Of another type: an empty string, a zero GUID, no list, no group.
    const CAWString &GetString() const;
    const char *GetText() const { return GetString().c_str(); }
    const CAWGUID &GetGUID() const;
    const VariantList *GetList() const { return m_list.get(); }
    VariantList *GetList() { return m_list.get(); }
    const SettingsGroup *GetGroup() const { return m_group.get(); }
    SettingsGroup *GetGroup() { return m_group.get(); }

    // A String value (alone, in a list or in a group) is not encoded: its type byte is written,
    // nothing after it, and the write fails.
    bool WriteTo(std::FILE *file) const;
    bool WriteTo(CAWBinaryBuffer &buffer) const;
    // False for an unknown type, a count or length beyond the bytes left, nesting deeper than
    // kMaxNesting, a group whose tags do not match, or a short file. The variant keeps what was
    // read before the failure. A buffer read past its end raises CAWException.
    bool ReadFrom(std::FILE *file);
    bool ReadFrom(CAWBinaryBuffer &buffer);

    bool Write(CAWByteSink &sink) const;
    bool Read(CAWByteSource &source, int depth);

private:
    uint32_t m_type = Invalid;
    uint64_t m_raw = 0;  // numbers, little-endian in the low bytes
    std::unique_ptr<CAWString> m_string;
    std::unique_ptr<CAWGUID> m_guid;
    std::unique_ptr<VariantList> m_list;
    struct GroupDeleter {
        void operator()(SettingsGroup *group) const;
    };
    std::unique_ptr<SettingsGroup, GroupDeleter> m_group;
};
