// Error records: functions report failure by their result and post an RwError beside it.
// One error stays pending until read; later ones are dropped (the first error wins).
// Errors are recorded from RwEngineStart until RwEngineClose completes.
#pragma once

#include "engine/core/types.h"

struct RwError {
    RwInt32 pluginID;   // 1 core modules, a plug-in's id for its own codes, 0 common codes
    RwInt32 errorCode;  // bit 31 set: a common code shared by all modules
};

constexpr RwInt32 rwERRORCOMMONBIT = static_cast<RwInt32>(0x80000000u);

// Common codes (bit 31 set); read back with plug-in id 0.
constexpr RwInt32 rwERRORNOERROR = static_cast<RwInt32>(0x80000000u);
constexpr RwInt32 rwERRORBADENGINESTATE = static_cast<RwInt32>(0x80000001u);
constexpr RwInt32 rwERRORFILEOPEN = static_cast<RwInt32>(0x80000002u);
constexpr RwInt32 rwERRORBADARGUMENT = static_cast<RwInt32>(0x80000003u);
constexpr RwInt32 rwERRORBADVERSION = static_cast<RwInt32>(0x80000004u);
constexpr RwInt32 rwERRORIMAGEDEPTH = static_cast<RwInt32>(0x80000008u);
constexpr RwInt32 rwERRORIMAGEDEPTHUNHANDLED = static_cast<RwInt32>(0x80000009u);
constexpr RwInt32 rwERRORIMAGESIZE = static_cast<RwInt32>(0x8000000Au);
constexpr RwInt32 rwERRORPIXELDEPTH = static_cast<RwInt32>(0x8000000Cu);
constexpr RwInt32 rwERRORRASTERFORMAT = static_cast<RwInt32>(0x8000000Du);
constexpr RwInt32 rwERRORLOCK = static_cast<RwInt32>(0x8000000Eu);
constexpr RwInt32 rwERRORDICTIONARYWRITE = static_cast<RwInt32>(0x8000000Fu);
constexpr RwInt32 rwERRORUNLOCK = static_cast<RwInt32>(0x80000011u);
constexpr RwInt32 rwERRORNOMEMORY = static_cast<RwInt32>(0x80000013u);
constexpr RwInt32 rwERRORNULLPOINTER = static_cast<RwInt32>(0x80000016u);
constexpr RwInt32 rwERRORPLUGINREGISTER = static_cast<RwInt32>(0x80000017u);
constexpr RwInt32 rwERRORENGINENOTSTARTED = static_cast<RwInt32>(0x80000018u);
constexpr RwInt32 rwERRORREADSHORT = static_cast<RwInt32>(0x8000001Au);
constexpr RwInt32 rwERRORWRITE = static_cast<RwInt32>(0x8000001Cu);
constexpr RwInt32 rwERRORNAMETOOLONG = static_cast<RwInt32>(0x8000001Eu);

// Codes of the core modules (plug-in id 1, bit 31 clear).
constexpr RwInt32 rwCOREPLUGINID = 1;
constexpr RwInt32 rwERRORDRIVER = 2;
constexpr RwInt32 rwERRORENDOFSTREAM = 5;
constexpr RwInt32 rwERRORRESOURCEARENA = 12;
constexpr RwInt32 rwERRORSTREAMACCESS = 13;
constexpr RwInt32 rwERRORSTREAMTYPE = 14;
constexpr RwInt32 rwERRORTEXTURENOTFOUND = 22;
constexpr RwInt32 rwERRORDEVICEREQUEST = 24;
constexpr RwInt32 rwERRORZEROLENGTHVECTOR = 25;

// Returns the code; the details (a size, a file name, a request number) document the
// posting site and are not stored.
RwInt32 RwErrorMakeCode(RwInt32 code, ...);

// Posts the record unless an error is pending; returns its argument.
const RwError *RwErrorSet(const RwError *error);

// Copies the pending error into the record, clears it, returns the record.
RwError *RwErrorGet(RwError *error);

// Posts a code of the core modules (or a common code) from the engine's own modules.
inline void rwErrorPost(RwInt32 code)
{
    const RwError error = {rwCOREPLUGINID, code};
    RwErrorSet(&error);
}

// Engine-internal: the error module's registration, and the engine's notice that the
// record holding the pending error is gone.
RwInt32 rwErrorModuleRegister();
void rwErrorEngineRecordDiscarded();
