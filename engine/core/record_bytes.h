// Fields of stored records that a reader or writer lays out byte by byte in memory around
// one stream transfer: little-endian 16- and 32-bit words, 4-byte reals and vectors of three reals,
// the same on every processor.
#pragma once

#include <bit>

#include "engine/core/types.h"
#include "engine/core/vector.h"

inline RwUInt16 rwRecordGetUInt16(const RwUInt8 *bytes) { return static_cast<RwUInt16>(bytes[0] | bytes[1] << 8); }

inline void rwRecordPutUInt16(RwUInt8 *bytes, RwUInt16 value)
{
    bytes[0] = static_cast<RwUInt8>(value);
    bytes[1] = static_cast<RwUInt8>(value >> 8);
}

inline RwUInt32 rwRecordGetUInt32(const RwUInt8 *bytes)
{
    return static_cast<RwUInt32>(bytes[0]) | static_cast<RwUInt32>(bytes[1]) << 8 |
           static_cast<RwUInt32>(bytes[2]) << 16 | static_cast<RwUInt32>(bytes[3]) << 24;
}

inline void rwRecordPutUInt32(RwUInt8 *bytes, RwUInt32 value)
{
    bytes[0] = static_cast<RwUInt8>(value);
    bytes[1] = static_cast<RwUInt8>(value >> 8);
    bytes[2] = static_cast<RwUInt8>(value >> 16);
    bytes[3] = static_cast<RwUInt8>(value >> 24);
}

inline RwReal rwRecordGetReal(const RwUInt8 *bytes) { return std::bit_cast<RwReal>(rwRecordGetUInt32(bytes)); }

inline void rwRecordPutReal(RwUInt8 *bytes, RwReal value) { rwRecordPutUInt32(bytes, std::bit_cast<RwUInt32>(value)); }

inline RwV3d rwRecordGetV3d(const RwUInt8 *bytes)
{
    return RwV3d{rwRecordGetReal(bytes), rwRecordGetReal(bytes + 4), rwRecordGetReal(bytes + 8)};
}

inline void rwRecordPutV3d(RwUInt8 *bytes, const RwV3d &v)
{
    rwRecordPutReal(bytes, v.x);
    rwRecordPutReal(bytes + 4, v.y);
    rwRecordPutReal(bytes + 8, v.z);
}
