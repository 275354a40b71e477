// Engine object routines the game shares: showing and hiding a clump's atomics, walking a
// clump's skins, and moving the contents of one world into another.
#pragma once

struct RpClump;
struct RpSkin;
struct RpWorld;

// Sets (visible) or clears (hidden) the render flag of every atomic of the clump.
void SetClumpVisible(RpClump *clump, bool visible);

// Called with each skin; returning null stops the walk.
using SkinCallBack = RpSkin *(*)(RpSkin *skin, void *data);
// Calls the callback for each atomic whose geometry has a skin, in the clump's atomic order.
void ForAllSkinnedAtomics(RpClump *clump, SkinCallBack callback, void *data);

// Takes every clump, every light and every atomic tied to a sector of the source out of it and
// adds them to the target. Nothing when both are the same world.
void MoveWorldContents(RpWorld *source, RpWorld *target);
