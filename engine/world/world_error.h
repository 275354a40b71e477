// Errors of the world library: its own codes are posted under plug-in id 2; common codes (bit
// 31 set) are read back with plug-in id 0 whoever posts them.
#pragma once

#include "engine/core/error.h"
#include "engine/core/types.h"

constexpr RwInt32 rpWORLDERRORPLUGINID = 2;

constexpr RwInt32 rpERRORCLUMPNOTINWORLD = 4;  // a clump taken out of a world it is not in
constexpr RwInt32 rpERRORATOMICNOFRAME = 5;    // an atomic without a frame cannot be cloned
constexpr RwInt32 rpERRORTOOMANYVERTICES = 6;  // a geometry holds at most 65535 vertices

inline void rpWorldErrorPost(RwInt32 code)
{
    const RwError error = {rpWORLDERRORPLUGINID, code};
    RwErrorSet(&error);
}
