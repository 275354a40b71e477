// UV animation (plug-in 0x135): animations of the animation toolkit whose keyframes are 2-D
// texture transforms, one track per node, each node feeding one of a material's two texture-
// coordinate channels. A material plays up to eight of them and rebuilds its two texture-
// coordinate matrices from them; animations live in dictionaries of the "UVAnim" schema, and
// materials read afterwards find theirs by name in the current one.
#pragma once

#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/world/anim.h"
#include "engine/world/dict_schema.h"

struct RpMaterial;

constexpr RwUInt32 rwID_UVANIMPLUGIN = 0x135;
constexpr RwInt32 rpUVANIMLINEARKEYFRAMETYPEID = 0x1C0;
constexpr RwInt32 rpUVANIMPARAMKEYFRAMETYPEID = 0x1C1;
constexpr RwInt32 rpUVANIMMAXSLOTS = 8;         // interpolators per material
constexpr RwInt32 rpUVANIMNUMNODECHANNELS = 8;  // nodes whose channel an animation records
constexpr RwInt32 rpUVANIMNAMELENGTH = 32;      // at most 31 characters and the terminator

// right.x, right.y, up.x, up.y, translation x, translation y of a 2-D transform.
struct RpUVAnimLinearKeyFrameData {
    RwReal uv[6];
};

// Angle in radians, scale u, scale v, skew, translation x, translation y.
struct RpUVAnimParamKeyFrameData {
    RwReal theta;
    RwReal s0;
    RwReal s1;
    RwReal skew;
    RwReal x;
    RwReal y;
};

union RpUVAnimKeyFrameData {
    RpUVAnimLinearKeyFrameData linear;
    RpUVAnimParamKeyFrameData param;
};

struct RpUVAnimKeyFrame {
    RpUVAnimKeyFrame *prevFrame;
    RwReal time;
    RpUVAnimKeyFrameData data;
};

struct RpUVAnimInterpFrame {
    RpUVAnimKeyFrame *keyFrame1;
    RpUVAnimKeyFrame *keyFrame2;
    RpUVAnimKeyFrameData data;
};

// The custom data of a UV animation.
struct RpUVAnimCustomData {
    RwChar name[rpUVANIMNAMELENGTH];
    RwInt32 nodeToUVChannelMap[rpUVANIMNUMNODECHANNELS];  // 0 base texture, 1 second texture
    RwInt32 refCount;
};

typedef RtAnimAnimation RpUVAnim;

// Hands a material's two texture-coordinate matrices (either may be null) to whoever draws
// them; installed by the material effects.
typedef RpMaterial *(*RpUVAnimUVTransformCallBack)(RpMaterial *material, RwMatrix *channel0, RwMatrix *channel1);

// The plug-in.
RwBool RpUVAnimPluginAttach();
void RpUVAnimSetFreeListCreateParams(RwInt32 blockSize, RwInt32 numBlocksToPrealloc);
RtDictType *RpUVAnimGetDictSchema();
void RpUVAnimSetUVTransformCallBack(RpUVAnimUVTransformCallBack callBack);

// Animations. scheme 0 is linear, 1 parameterised; the keyframes are the caller's to fill.
RpUVAnim *RpUVAnimCreate(const RwChar *name, RwUInt32 numNodes, RwUInt32 numFrames, RwReal duration,
                         const RwUInt32 *nodeIndexToUVChannelMap, RwInt32 scheme);
RpUVAnim *RpUVAnimAddRef(RpUVAnim *animation);
RwBool RpUVAnimDestroy(RpUVAnim *animation);  // drops a reference
const RwChar *RpUVAnimGetName(const RpUVAnim *animation);
// Whether the animation plays one of the two UV schemes (and so has their custom data).
RwBool RpUVAnimIsUVAnim(const RtAnimAnimation *animation);

// Materials.
RpMaterial *RpUVAnimMaterialSetAnim(RpMaterial *material, RpUVAnim *animation, RwUInt32 slot);
RtAnimInterpolator *RpUVAnimMaterialGetInterpolator(RpMaterial *material, RwUInt32 slot);
RpMaterial *RpUVAnimMaterialSetInterpolator(RpMaterial *material, RtAnimInterpolator *interpolator, RwUInt32 slot);
RpMaterial *RpUVAnimMaterialSetCurrentTime(RpMaterial *material, RwReal time);
RpMaterial *RpUVAnimMaterialAddAnimTime(RpMaterial *material, RwReal time);
RpMaterial *RpUVAnimMaterialSubAnimTime(RpMaterial *material, RwReal time);
RwBool RpUVAnimMaterialHasAnims(RpMaterial *material);
RpMaterial *RpUVAnimMaterialApplyInterpolators(RpMaterial *material);
// The two texture-coordinate matrices as the last application left them (null: unused channel).
RwMatrix *RpUVAnimMaterialGetUVTransformMatrix(RpMaterial *material, RwInt32 channel);

// Scheme callbacks.
void RpUVAnimLinearKeyFrameApply(void *matrix, void *interpFrame);
void RpUVAnimLinearKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *customData);
void RpUVAnimLinearKeyFrameBlend(void *out, void *in1, void *in2, RwReal weight);
void RpUVAnimLinearKeyFrameAdd(void *out, void *in1, void *in2);
void RpUVAnimLinearKeyFrameMulRecip(void *keyFrame, void *pose);
void RpUVAnimParamKeyFrameApply(void *matrix, void *interpFrame);
void RpUVAnimParamKeyFrameInterpolate(void *out, void *keyFrame1, void *keyFrame2, RwReal time, void *customData);
void RpUVAnimParamKeyFrameBlend(void *out, void *in1, void *in2, RwReal weight);
void RpUVAnimParamKeyFrameAdd(void *out, void *in1, void *in2);
void RpUVAnimParamKeyFrameMulRecip(void *keyFrame, void *pose);
RtAnimAnimation *RpUVAnimKeyFrameStreamRead(RwStream *stream, RtAnimAnimation *animation);
RwBool RpUVAnimKeyFrameStreamWrite(const RtAnimAnimation *animation, RwStream *stream);
RwInt32 RpUVAnimKeyFrameStreamGetSize(const RtAnimAnimation *animation);

// Engine-internal: the material extension's registration; its readers' placeholder animation.
RwBool rpUVAnimMaterialRegister();
RpUVAnim *rpUVAnimCreatePlaceholder(const RwChar *name);
