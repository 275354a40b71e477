// The world device module: the Direct3D 9 half of the world library. Instancing usage flags on
// geometries and world sectors (extension 0x50F), the re-instance list of geometries whose
// instance has a dynamic vertex stream (instanced in full again after a lost device is reset),
// and the default atomic and world-sector pipelines, each one all-in-one node.
#pragma once

#include "engine/core/types.h"

struct RpGeometry;
struct RpWorldSector;

constexpr RwUInt32 rwID_WORLDDEVICEMODULE = 0x50F;

// Usage flags: a set bit marks a vertex element the application changes at run time, which
// instancing then keeps in the dynamic stream. The low twelve bits are the geometry lock bits.
enum RpD3D9UsageFlag : RwUInt32 {
    rpD3D9USAGEPOSITIONS = 0x002,
    rpD3D9USAGENORMALS = 0x004,
    rpD3D9USAGEPRELIGHT = 0x008,
    rpD3D9USAGETEXCOORDS = 0xFF0,  // 0x010 << set
    rpD3D9USAGEDYNAMICMASK = 0xFFF,
    rpD3D9USAGETANGENT = 0x10000,
};

// Attachment (before the engine opens): the light extension, then the usage-flag extensions;
// the device's restore callback is chained in either way.
RwBool RpWorldDeviceAttach();
RwBool RpWorldDevicePluginAttach();

RpGeometry *RpD3D9GeometrySetUsageFlags(RpGeometry *geometry, RwUInt32 flags);
RwUInt32 RpD3D9GeometryGetUsageFlags(const RpGeometry *geometry);
RpWorldSector *RpD3D9WorldSectorSetUsageFlags(RpWorldSector *sector, RwUInt32 flags);
RwUInt32 RpD3D9WorldSectorGetUsageFlags(const RpWorldSector *sector);

// The re-instance list. A geometry stands at most once in it; a node that cannot be had is
// simply not added (the geometry is then not instanced in full after a reset).
void RpD3D9ReinstanceListAdd(RpGeometry *geometry);
void RpD3D9ReinstanceListRemove(RpGeometry *geometry);
void RpD3D9ReinstanceListDestroy();
// Installed as the device's restore callback: calls the one it replaced, then marks every
// listed geometry for a full re-instance.
void RpWorldDeviceRestoreCallback();

// The default pipelines, built when the world module opens and destroyed when it closes.
RwBool RpWorldDeviceAtomicPipelineCreate();
RwBool RpWorldDeviceSectorPipelineCreate();
void RpWorldDeviceSectorPipelineDestroy();
void RpWorldDeviceAtomicPipelineDestroy();

// Inspection for tests: the listed geometries, head first.
RwInt32 rpD3D9ReinstanceListCount();
RpGeometry *rpD3D9ReinstanceListGet(RwInt32 index);
