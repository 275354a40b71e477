// The device record of the driver, the standard-function table and the device requests
// the engine sends. The driver lives in a higher library: it installs itself with
// RwEngineSetDriver before RwEngineInit, so the core never depends on it.
#pragma once

#include "engine/core/types.h"

struct RwImmediate2DVertex;

// Engine render states reached through the device record's set and get entries.
enum RwRenderState : RwInt32 {
    rwRENDERSTATENARENDERSTATE = 0,
    rwRENDERSTATETEXTURERASTER = 1,
    rwRENDERSTATETEXTUREADDRESS = 2,
    rwRENDERSTATETEXTUREADDRESSU = 3,
    rwRENDERSTATETEXTUREADDRESSV = 4,
    rwRENDERSTATETEXTUREPERSPECTIVE = 5,
    rwRENDERSTATEZTESTENABLE = 6,
    rwRENDERSTATESHADEMODE = 7,
    rwRENDERSTATEZWRITEENABLE = 8,
    rwRENDERSTATETEXTUREFILTER = 9,
    rwRENDERSTATESRCBLEND = 10,
    rwRENDERSTATEDESTBLEND = 11,
    rwRENDERSTATEVERTEXALPHAENABLE = 12,
    rwRENDERSTATEBORDERCOLOR = 13,
    rwRENDERSTATEFOGENABLE = 14,
    rwRENDERSTATEFOGCOLOR = 15,
    rwRENDERSTATEFOGTYPE = 16,
    rwRENDERSTATEFOGDENSITY = 17,
    rwRENDERSTATECULLMODE = 20,
    rwRENDERSTATESTENCILENABLE = 21,
    rwRENDERSTATESTENCILFAIL = 22,
    rwRENDERSTATESTENCILZFAIL = 23,
    rwRENDERSTATESTENCILPASS = 24,
    rwRENDERSTATESTENCILFUNCTION = 25,
    rwRENDERSTATESTENCILFUNCTIONREF = 26,
    rwRENDERSTATESTENCILFUNCTIONMASK = 27,
    rwRENDERSTATESTENCILFUNCTIONWRITEMASK = 28,
    rwRENDERSTATEALPHATESTFUNCTION = 29,
    rwRENDERSTATEALPHATESTFUNCTIONREF = 30,
};

enum RwPrimitiveType : RwInt32 {
    rwPRIMTYPENAPRIMTYPE = 0,
    rwPRIMTYPELINELIST = 1,
    rwPRIMTYPEPOLYLINE = 2,
    rwPRIMTYPETRILIST = 3,
    rwPRIMTYPETRISTRIP = 4,
    rwPRIMTYPETRIFAN = 5,
    rwPRIMTYPEPOINTLIST = 6,
};

// Device request: request number, output, input, integer; nonzero on success.
typedef RwBool (*RwSystemFunc)(RwInt32 request, void *out, void *inOut, RwInt32 in);
typedef RwBool (*RwRenderStateSetFunction)(RwRenderState state, void *value);
typedef RwBool (*RwRenderStateGetFunction)(RwRenderState state, void *value);
typedef RwBool (*RwIm2DRenderLineFunction)(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1,
                                           RwInt32 vert2);
typedef RwBool (*RwIm2DRenderTriangleFunction)(RwImmediate2DVertex *vertices, RwInt32 numVertices, RwInt32 vert1,
                                               RwInt32 vert2, RwInt32 vert3);
typedef RwBool (*RwIm2DRenderPrimitiveFunction)(RwPrimitiveType primType, RwImmediate2DVertex *vertices,
                                                RwInt32 numVertices);
typedef RwBool (*RwIm2DRenderIndexedPrimitiveFunction)(RwPrimitiveType primType, RwImmediate2DVertex *vertices,
                                                       RwInt32 numVertices, RwUInt16 *indices, RwInt32 numIndices);

struct RwDevice {
    RwReal gammaCorrection;
    RwSystemFunc fpSystem;
    RwReal zBufferNear;
    RwReal zBufferFar;
    RwRenderStateSetFunction fpRenderStateSet;
    RwRenderStateGetFunction fpRenderStateGet;
    RwIm2DRenderLineFunction fpIm2DRenderLine;
    RwIm2DRenderTriangleFunction fpIm2DRenderTriangle;
    RwIm2DRenderPrimitiveFunction fpIm2DRenderPrimitive;
    RwIm2DRenderIndexedPrimitiveFunction fpIm2DRenderIndexedPrimitive;
    // Immediate-mode 3-D entries: the driver supplies none and leaves them null.
    void *fpIm3DRenderLine;
    void *fpIm3DRenderTriangle;
    void *fpIm3DRenderPrimitive;
    void *fpIm3DRenderIndexedPrimitive;
};

// A driver operation: target object, second object or value, integer; a boolean.
typedef RwBool (*RwStandardFunc)(void *pOut, void *pInOut, RwInt32 nIn);

constexpr RwInt32 rwSTANDARDNUMOFSTANDARD = 29;

enum RwStandardFunctionId : RwInt32 {
    rwSTANDARDNASTANDARD = 0,
    rwSTANDARDCAMERABEGINUPDATE = 1,
    rwSTANDARDRGBTOPIXEL = 2,
    rwSTANDARDPIXELTORGB = 3,
    rwSTANDARDRASTERCREATE = 4,
    rwSTANDARDRASTERDESTROY = 5,
    rwSTANDARDIMAGEGETRASTER = 6,
    rwSTANDARDRASTERSETIMAGE = 7,
    rwSTANDARDTEXTURESETRASTER = 8,
    rwSTANDARDIMAGEFINDRASTERFORMAT = 9,
    rwSTANDARDCAMERAENDUPDATE = 10,
    rwSTANDARDSETRASTERCONTEXT = 11,
    rwSTANDARDRASTERSUBRASTER = 12,
    rwSTANDARDRASTERCLEARRECT = 13,
    rwSTANDARDRASTERCLEAR = 14,
    rwSTANDARDRASTERLOCK = 15,
    rwSTANDARDRASTERUNLOCK = 16,
    rwSTANDARDRASTERRENDER = 17,
    rwSTANDARDRASTERRENDERSCALED = 18,
    rwSTANDARDRASTERRENDERFAST = 19,
    rwSTANDARDRASTERSHOWRASTER = 20,
    rwSTANDARDCAMERACLEAR = 21,
    rwSTANDARDHINTRENDERF2B = 22,
    rwSTANDARDRASTERLOCKPALETTE = 23,
    rwSTANDARDRASTERUNLOCKPALETTE = 24,
    rwSTANDARDNATIVETEXTUREGETSIZE = 25,
    rwSTANDARDNATIVETEXTUREREAD = 26,
    rwSTANDARDNATIVETEXTUREWRITE = 27,
    rwSTANDARDRASTERGETMIPLEVELS = 28,
};

struct RwStandardFunctions {
    RwStandardFunc fn[rwSTANDARDNUMOFSTANDARD];
};

// Device requests.
enum RwDeviceRequest : RwInt32 {
    rwDEVICESYSTEMOPEN = 0,
    rwDEVICESYSTEMCLOSE = 1,
    rwDEVICESYSTEMSTART = 2,
    rwDEVICESYSTEMSTOP = 3,
    rwDEVICESYSTEMREGISTER = 4,
    rwDEVICESYSTEMGETNUMMODES = 5,
    rwDEVICESYSTEMGETMODEINFO = 6,
    rwDEVICESYSTEMUSEMODE = 7,
    rwDEVICESYSTEMFOCUS = 8,
    rwDEVICESYSTEMGETMODE = 10,
    rwDEVICESYSTEMSTANDARDS = 11,
    rwDEVICESYSTEMGETTEXMEMSIZE = 12,
    rwDEVICESYSTEMGETNUMSUBSYSTEMS = 13,
    rwDEVICESYSTEMGETSUBSYSTEMINFO = 14,
    rwDEVICESYSTEMGETCURRENTSUBSYSTEM = 15,
    rwDEVICESYSTEMSETSUBSYSTEM = 16,
    rwDEVICESYSTEMFINALIZESTART = 17,
    rwDEVICESYSTEMINITIATESTOP = 18,
    rwDEVICESYSTEMGETMAXTEXTURESIZE = 19,
    rwDEVICESYSTEMGETID = 22,
};

struct RwEngineOpenParams {
    void *displayID;  // the window the device renders into
};

struct RwVideoMode {
    RwInt32 width;
    RwInt32 height;
    RwInt32 depth;
    RwInt32 flags;  // bit 0: exclusive full screen
    RwInt32 refRate;
    RwInt32 format;
};

constexpr RwInt32 rwVIDEOMODEEXCLUSIVE = 0x1;
constexpr RwInt32 rwSUBSYSTEMNAMELENGTH = 80;

struct RwSubSystemInfo {
    RwChar name[rwSUBSYSTEMNAMELENGTH];
};

// Sends one request through the device record; answers the sub-system requests itself
// when the device refuses them, and posts error 24 for any other refusal.
RwBool RwDeviceSystemRequest(RwDevice *device, RwInt32 request, void *out, void *inOut, RwInt32 in);

// The driver's hooks: attach runs at the end of RwEngineInit (it registers the driver's
// plug-ins); device-get returns the driver's device record at RwEngineOpen.
typedef RwBool (*RwDriverAttachFunction)();
typedef RwDevice *(*RwDriverDeviceGetFunction)();
void RwEngineSetDriver(RwDriverAttachFunction attach, RwDriverDeviceGetFunction deviceGet);
