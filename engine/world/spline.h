// Splines (engine plug-in 0x102): smooth 3-D curves through a list of user points, open or
// closed, stored as the control points of a uniform cubic B-spline that passes through every
// user point and evaluated from basis tables the module builds when it opens; the spline chunk
// (type 0xC) holds the name, the type and the user points.
#pragma once

#include "engine/core/frame.h"
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"

struct RwStream;

constexpr RwUInt32 rwID_SPLINEPLUGIN = 0x102;
constexpr RwUInt8 rpSPLINETYPE = 12;  // object header type

enum RpSplineType : RwInt32 {
    rpSPLINETYPEOPENLOOPBSPLINE = 1,
    rpSPLINETYPECLOSEDLOOPBSPLINE = 2,
};

enum RpSplinePath : RwInt32 {
    rpSPLINEPATHSMOOTH = 10,    // the parameter as given
    rpSPLINEPATHNICEENDS = 11,  // eases in and out
};

constexpr RwInt32 rpSPLINEERRORBADTYPE = 1;  // a type not 1 or 2, a mode not 10 or 11
constexpr RwInt32 rpSPLINEERRORTABLES = 3;   // the module could not build its tables
constexpr RwInt32 rpSPLINENAMELENGTH = 32;

struct RpSpline {
    RwObjectHeader object;
    RwInt32 numCtrlPoints;  // stored points: user points + 2 (open) or + 3 (closed)
    RwInt32 nSplineType;
    RwV3d *ctrlPoints;  // the user points
    RwChar caName[rpSPLINENAMELENGTH];
    RwV3d *vPts;  // the stored control points, in the same allocation as the record
};

RwBool RpSplinePluginAttach();

// An open spline needs at least 4 points, a closed one at least 3.
RpSpline *RpSplineCreate(RwInt32 numCtrlPoints, RwInt32 type, const RwV3d *ctrlPoints);
RwBool RpSplineDestroy(RpSpline *spline);
// The clone has the same points, type, control points and name.
RpSpline *RpSplineClone(const RpSpline *spline);
RwInt32 RpSplineGetNumControlPoints(const RpSpline *spline);
RwV3d *RpSplineGetControlPoint(const RpSpline *spline, RwInt32 index, RwV3d *point);
RpSpline *RpSplineSetControlPoint(RpSpline *spline, RwInt32 index, const RwV3d *point);
inline const RwChar *RpSplineGetName(const RpSpline *spline) { return spline->caName; }
RpSpline *RpSplineSetName(RpSpline *spline, const RwChar *name);  // cut to 31 characters

// Evaluation. An open spline's parameter is taken by magnitude and clamped to 1; a closed
// spline wraps (1.25 is 0.25). A parameter that is NaN or infinite is taken as 0, the start.
RwV3d *RpSplineFindPosition(const RpSpline *spline, RwInt32 path, RwReal where, RwV3d *position, RwV3d *tangent);
RwReal RpSplineFindMatrix(const RpSpline *spline, RwInt32 path, RwReal where, const RwV3d *up, RwMatrix *matrix);

// The spline chunk. The reader is called just past the chunk's header.
RwUInt32 RpSplineStreamGetSize(const RpSpline *spline);
const RpSpline *RpSplineStreamWrite(const RpSpline *spline, RwStream *stream);
RpSpline *RpSplineStreamRead(RwStream *stream);
RpSpline *RpSplineRead(const RwChar *path);
const RpSpline *RpSplineWrite(const RpSpline *spline, const RwChar *path);

// Engine-internal: posts a code of the spline module.
void rpSplineErrorPost(RwInt32 code);
