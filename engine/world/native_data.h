// The native-data extension entry (plug-in 0x510) of geometries and world sectors: a native
// owner (its vertices and indices held only by its Direct3D 9 instance) writes its instance
// data, declaration, indices and vertex streams into its extension chunk, and reading the entry
// builds the instance again with new device buffers. Everything read is bounded and checked
// against the owner: mesh count, vertex count, strides, element offsets, index ranges and
// material indices. Handle fields of the file are written as 1 (present) or 0 (absent) and
// become native pointers in memory.
#pragma once

#include "engine/core/types.h"

struct RwStream;
struct RpGeometry;
struct RpWorldSector;

constexpr RwUInt32 rpNATIVEDATAPLATFORMD3D9 = 9;

RwInt32 RpD3D9GeometryNativeSize(const RpGeometry *geometry);
RwStream *RpD3D9GeometryNativeWrite(RwStream *stream, const RpGeometry *geometry);
RpGeometry *RpD3D9GeometryNativeRead(RwStream *stream, RpGeometry *geometry);
RwInt32 RpD3D9WorldSectorNativeSize(const RpWorldSector *sector);
RwStream *RpD3D9WorldSectorNativeWrite(RwStream *stream, const RpWorldSector *sector);
RpWorldSector *RpD3D9WorldSectorNativeRead(RwStream *stream, RpWorldSector *sector);

// Engine-internal: registers the entry on geometries and world sectors.
RwBool rpNativeDataRegister();
