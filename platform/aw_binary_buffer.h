// A growable byte buffer shared by reference, with a typed little-endian writer and reader.
// Reading past the end raises CAWException; a buffer over borrowed bytes is read-only.
#pragma once

#include "platform/aw_reference_object.h"
#include "platform/aw_string.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CAWVariant;

class CAWBinaryBufferData : public CAWReferenceObject {
public:
    static constexpr int32_t kGrowthStep = 1024;

    CAWBinaryBufferData() = default;
    // length bytes in use (zeroed), room for 1024 more.
    explicit CAWBinaryBufferData(int32_t length);
    // With borrow the bytes stay the caller's: never freed, never written.
    CAWBinaryBufferData(const void *source, int32_t length, bool borrow);

    // Room for n more bytes; false when the size would pass what a 32-bit size holds.
    bool Reserve(int32_t n);
    bool Append(const void *source, int32_t n);
    // Copies n bytes from the position; CAWException when they are not all there.
    void GetData(void *destination, int32_t position, int32_t n) const;
    const uint8_t *GetBytes() const { return m_data; }
    int32_t GetSize() const { return m_size; }
    bool IsBorrowed() const { return m_borrowed; }

protected:
    ~CAWBinaryBufferData() override;

private:
    uint8_t *m_data = nullptr;
    bool m_borrowed = false;
    int32_t m_size = 0;
    int32_t m_capacity = 0;
    int32_t m_growth = kGrowthStep;
};

// The text of every read past the end.
extern const char *const kAWBufferExceedsContent;

class CAWBinaryBuffer {
public:
    // ReadString reads at most this many bytes, the terminator included.
    static constexpr int32_t kMaxStringBytes = 1024;

    CAWBinaryBuffer();
    CAWBinaryBuffer(const void *source, int32_t length, bool borrow);
    // Shares the data (one more reference): reads from 0, counts its size as written.
    explicit CAWBinaryBuffer(CAWBinaryBufferData *data);
    ~CAWBinaryBuffer();
    CAWBinaryBuffer(const CAWBinaryBuffer &) = delete;
    CAWBinaryBuffer &operator=(const CAWBinaryBuffer &) = delete;

    // The whole file (a Windows or a real path); false when it does not open, cannot be read
    // whole or holds more than a 32-bit size allows. Positions restart at 0.
    bool LoadFromFile(const char *path);
    bool SaveToFile(const char *path) const;
    void Clear();

    const uint8_t *GetBytes() const { return m_data->GetBytes(); }
    int32_t GetSize() const { return m_data->GetSize(); }
    int32_t GetRemaining() const { return m_data->GetSize() - m_readPosition; }
    int32_t GetReadPosition() const { return m_readPosition; }
    int32_t GetWrittenCount() const { return m_written; }
    CAWBinaryBufferData *GetData() const { return m_data; }

    // Writers: false, and nothing written, for borrowed bytes.
    bool Write(const void *source, int32_t n);
    bool WriteString(const char *text);  // with its terminator
    bool WriteByte(uint8_t value);
    bool WriteShort(int16_t value);
    bool WriteInt(int32_t value);
    bool WriteDWord(uint32_t value);
    bool WriteFloat(float value);
    bool WriteInt64(int64_t value);
    // The variant's encoding, after its 32-bit length.
    bool WriteVariant(const CAWVariant &variant);
    // The text in the ANSI code page ('?' for what it lacks), with its terminator.
    bool WriteWideString(const std::u16string &text);

    // Readers: CAWException when fewer bytes remain than needed; nothing is consumed then.
    uint8_t ReadByte();
    uint16_t ReadWord();
    int32_t ReadInt();
    uint32_t ReadDWord();
    int64_t ReadInt64();
    float ReadFloat();
    void Read(void *destination, int32_t n);
    // Up to and including a zero byte, which must come within kMaxStringBytes bytes.
    CAWString ReadString();
    // The next n bytes as the target's new data; its positions restart at 0.
    void ReadBuffer(CAWBinaryBuffer &target, int32_t n);
    // A 32-bit length, then a variant decoded from that many bytes. False when they do not hold
    // a well-formed variant (the bytes are consumed all the same).
    bool ReadVariant(CAWVariant &variant);

    uint8_t PeekByte() const;
    uint16_t PeekWord() const;
    int32_t PeekInt() const;
    uint32_t PeekDWord() const;
    float PeekFloat() const;

    // The first position at which the text's bytes occur, -1 when nowhere (or for "").
    int32_t Find(const char *text) const;

private:
    void Peek(void *destination, int32_t n) const;
    void Reset(CAWBinaryBufferData *data);

    CAWBinaryBufferData *m_data;
    int32_t m_readPosition = 0;
    int32_t m_written = 0;
};
