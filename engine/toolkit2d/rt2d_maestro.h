// Maestros: an animated 2-D presentation. A maestro holds a scene, animations each bound to an
// object of that scene (entry 0 to the scene itself), named string labels, message lists that
// animations post when they enter a frame, and buttons whose pointer transitions post message
// lists. Messages start, stop and reposition animations, run further message lists and carry
// pointer input. The 2-D animation toolkit is open while maestros live.
#pragma once

#include "engine/core/growable_array.h"
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/toolkit2d/rt2d_anim.h"
#include "engine/toolkit2d/rt2d_path.h"

struct RwStream;
struct Rt2dObject;
struct Rt2dMaestro;

enum Rt2dMessageType : RwInt32 {
    rt2dMESSAGETYPENULL = 0,  // ends a message list
    rt2dMESSAGETYPEPLAY = 1,
    rt2dMESSAGETYPESTOP = 2,
    rt2dMESSAGETYPENEXTFRAME = 3,
    rt2dMESSAGETYPEPREVFRAME = 4,
    rt2dMESSAGETYPEGOTOFRAME = 5,
    rt2dMESSAGETYPEGOTOLABEL = 6,
    rt2dMESSAGETYPEPOSTLIST = 8,
    rt2dMESSAGETYPEPOINTERMOVE = 10,
    rt2dMESSAGETYPEPOINTERBUTTON = 11,
    rt2dMESSAGETYPERETARGET = 12,  // changes the target of the messages after it; never queued
    rt2dMESSAGETYPEKEY = 13,
    rt2dMESSAGETYPES = 17,
};

// The label type that names a frame.
constexpr RwInt32 rt2dLABELTYPEFRAME = 2;

struct Rt2dMessage {
    RwInt32 type;
    RwInt32 target;  // -1 the current animation entry, else a string label whose value is the entry
    RwInt32 data1;
    RwInt32 data2;
};

struct Rt2dStringLabel {
    RwInt32 type;
    RwInt32 name;   // offset into the string pool, -1 for none
    RwInt32 value;  // an animation entry, or a keyframe for frame labels
};

constexpr RwInt32 rt2dBUTTONSLOTS = 32;
// Button flags: bit 0 active; bits 1-3 the state objects present (up, down, over, the button
// object's children 1, 2, 3 in that order of presence; child 0 a scene of pick regions);
// bits 4 and up the transitions that post a message list.
constexpr RwUInt32 rt2dBUTTONACTIVE = 0x1;
constexpr RwUInt32 rt2dBUTTONHASUP = 0x2;
constexpr RwUInt32 rt2dBUTTONHASDOWN = 0x4;
constexpr RwUInt32 rt2dBUTTONHASOVER = 0x8;
constexpr RwUInt32 rt2dBUTTONTRANSITIONS = ~0xFu;
// Button state bits.
constexpr RwUInt32 rt2dBUTTONOVER = 0x1;
constexpr RwUInt32 rt2dBUTTONPRESSED = 0x2;

struct Rt2dButton {
    RwInt32 keyCode;
    RwInt32 objectIndex;  // among the children of its entry's object
    RwUInt32 flags;
    RwUInt32 state;
    RwInt32 slots[rt2dBUTTONSLOTS];  // message lists, one per enabled transition bit, -1 none
};

struct Rt2dFrameEntry {
    RwInt32 label;  // a frame label naming the frame, -1 none
    RwInt32 value;
    RwGrowableArray *buttons;  // of RwInt32 button indices active in this frame
    RwInt32 messageList;       // posted when the frame is entered, -1 none
};

struct Rt2dFrameTable {
    RwGrowableArray *entries;  // of Rt2dFrameEntry, one per keyframe
    RwUInt32 flags;
};

// Animation entry flags.
constexpr RwUInt32 rt2dENTRYSTOPPED = 0x1;
constexpr RwUInt32 rt2dENTRYFRAMEMESSAGESDUE = 0x2;

struct Rt2dAnimationEntry {
    RwUInt32 flags;
    Rt2dAnim anim;
    Rt2dAnimProps props;  // the children of the entry's object
    Rt2dFrameTable *frames;
    RwInt32 parent;  // -1 none
    RwInt32 child;   // the object's index among the parent entry's object's children, -1 none
    Rt2dObject *object;  // the object the entry is bound to, or none
};

struct Rt2dMessageQueue {
    Rt2dMessage *buffer;
    RwInt32 read;
    RwInt32 count;
    RwInt32 capacity;
};

struct Rt2dButtonTransition {
    RwUInt32 mask;
    RwInt32 up, down, over;  // visibility of the state objects
};

typedef Rt2dMessage *(*Rt2dMessageHandlerCallBack)(Rt2dMaestro *maestro, Rt2dMessage *message);
typedef RwUInt32 (*Rt2dMessageStreamGetSizeCallBack)(Rt2dMaestro *maestro, Rt2dMessage *message);
typedef Rt2dMessage *(*Rt2dMessageStreamReadCallBack)(Rt2dMaestro *maestro, Rt2dMessage *message, RwStream *stream);
typedef Rt2dMessage *(*Rt2dMessageStreamWriteCallBack)(Rt2dMaestro *maestro, Rt2dMessage *message, RwStream *stream);

constexpr RwUInt32 rt2dMAESTROLOCKED = 0x1;
constexpr RwUInt32 rt2dMAESTROPROCESSING = 0x2;

struct Rt2dMaestro {
    RwUInt32 flags;
    RwInt32 storedWord;  // kept in the stream, not otherwise used
    RwGrowableArray *animations;    // of Rt2dAnimationEntry
    RwGrowableArray *labels;        // of Rt2dStringLabel
    RwGrowableArray *buttons;       // of Rt2dButton
    RwGrowableArray *messages;      // of Rt2dMessage: every message list, one after another
    RwGrowableArray *messageLists;  // of RwInt32: where each list starts in the messages
    RwGrowableArray *stringPool;    // of bytes: the labels' names, each with its zero
    Rt2dMessageQueue *queue;
    Rt2dObject *scene;
    Rt2dMessageHandlerCallBack handler;
    RwV2d pointer;  // in 2-D units
    RwInt32 pointerState;  // 1 while the pointer button is down
    RwReal pixelHeight, pixelWidth, aspect;
    RwInt32 currentEntry;  // the entry being handled, -1 outside
    Rt2dBBox bbox;
    Rt2dButtonTransition transitions[16];
};

// Maestros.
Rt2dMaestro *Rt2dMaestroCreate();
Rt2dMaestro *Rt2dMaestroInit(Rt2dMaestro *maestro);
RwBool Rt2dMaestroDestroy(Rt2dMaestro *maestro);
Rt2dMaestro *Rt2dMaestroSetBBox(Rt2dMaestro *maestro, const Rt2dBBox *box);
const Rt2dBBox *Rt2dMaestroGetBBox(const Rt2dMaestro *maestro);
// The maestro takes the scene (destroying any it had).
Rt2dMaestro *Rt2dMaestroSetScene(Rt2dMaestro *maestro, Rt2dObject *scene);
Rt2dObject *Rt2dMaestroGetScene(const Rt2dMaestro *maestro);
Rt2dMaestro *Rt2dMaestroRender(Rt2dMaestro *maestro);
// A new entry bound to the object at (parent, child), with copies of the animation and the
// frame table (which may be null).
Rt2dMaestro *Rt2dMaestroAddAnimation(Rt2dMaestro *maestro, RwInt32 parent, RwInt32 child, Rt2dAnim *anim,
                                     const Rt2dFrameTable *frames);
RwInt32 Rt2dMaestroGetAnimationCount(const Rt2dMaestro *maestro);
Rt2dAnim *Rt2dMaestroGetAnimation(const Rt2dMaestro *maestro, RwInt32 entry);
Rt2dAnimProps *Rt2dMaestroGetPropList(const Rt2dMaestro *maestro, RwInt32 entry);
// The maestro's scene for entry 0, else the child of the parent entry's object.
Rt2dObject *Rt2dMaestroGetAnimationObject(const Rt2dMaestro *maestro, RwInt32 entry);
Rt2dMaestro *Rt2dMaestroLock(Rt2dMaestro *maestro);
Rt2dMaestro *Rt2dMaestroUnlock(Rt2dMaestro *maestro);
Rt2dMaestro *Rt2dMaestroAddDeltaTime(Rt2dMaestro *maestro, RwReal deltaTime);

// Frame tables.
Rt2dFrameTable *Rt2dFrameTableCreate();
RwBool Rt2dFrameTableDestroy(Rt2dFrameTable *frames);
// Appends a frame entry; the table copies the button indices.
Rt2dFrameTable *Rt2dFrameTableAddFrame(Rt2dFrameTable *frames, RwInt32 label, RwInt32 value, const RwInt32 *buttons,
                                       RwInt32 buttonCount, RwInt32 messageList);
RwInt32 Rt2dFrameTableGetFrameCount(const Rt2dFrameTable *frames);
Rt2dFrameEntry *Rt2dFrameTableGetFrame(const Rt2dFrameTable *frames, RwInt32 index);

// Messages.
void Rt2dMessageSetQueueSize(RwInt32 size);  // read when a maestro is created; 64 by default
// Appends a message list (its messages up to the first of type 0, which is added when missing);
// the result is the list's index, -1 on failure.
RwInt32 Rt2dMaestroAddMessageList(Rt2dMaestro *maestro, const Rt2dMessage *messages, RwInt32 count);
Rt2dMaestro *Rt2dMaestroPostMessageList(Rt2dMaestro *maestro, RwInt32 list);
Rt2dMaestro *Rt2dMaestroPostMessages(Rt2dMaestro *maestro, const Rt2dMessage *messages, RwInt32 count);
Rt2dMaestro *Rt2dMaestroProcessMessages(Rt2dMaestro *maestro);
RwInt32 Rt2dMaestroGetQueuedMessageCount(const Rt2dMaestro *maestro);
Rt2dMaestro *Rt2dMaestroSetMessageHandler(Rt2dMaestro *maestro, Rt2dMessageHandlerCallBack handler);
Rt2dMessageHandlerCallBack Rt2dMaestroGetMessageHandler(const Rt2dMaestro *maestro);
Rt2dMessage *Rt2dMaestroDefaultMessageHandler(Rt2dMaestro *maestro, Rt2dMessage *message);
// Payload callbacks per message type (null restores the default, which has no payload).
RwBool Rt2dMessageSetSizeCallBack(RwInt32 type, Rt2dMessageStreamGetSizeCallBack callBack);
RwBool Rt2dMessageSetReadCallBack(RwInt32 type, Rt2dMessageStreamReadCallBack callBack);
RwBool Rt2dMessageSetWriteCallBack(RwInt32 type, Rt2dMessageStreamWriteCallBack callBack);
void Rt2dMessageSetStreamCallBacks();

// String labels: exact, case-sensitive names.
RwInt32 Rt2dStringLabelAdd(Rt2dMaestro *maestro, RwInt32 type, const RwChar *name, RwInt32 value);
RwInt32 Rt2dStringLabelFind(const Rt2dMaestro *maestro, RwInt32 type, const RwChar *name);
Rt2dStringLabel *Rt2dStringLabelGetByIndex(const Rt2dMaestro *maestro, RwInt32 index);
const RwChar *Rt2dStringLabelGetName(const Rt2dMaestro *maestro, const Rt2dStringLabel *label);

// Buttons; the result is the button's index, -1 on failure.
RwInt32 Rt2dButtonAdd(Rt2dMaestro *maestro, RwInt32 keyCode, RwInt32 objectIndex, RwUInt32 flags,
                      const RwInt32 slots[rt2dBUTTONSLOTS]);
Rt2dButton *Rt2dButtonGetByIndex(const Rt2dMaestro *maestro, RwInt32 index);

// The maestro chunk (type 0x1B1). The reader takes the body after the chunk header and makes a
// maestro when none is given; its size counts the chunk's own header.
RwUInt32 Rt2dMaestroStreamGetSize(Rt2dMaestro *maestro);
Rt2dMaestro *Rt2dMaestroStreamWrite(Rt2dMaestro *maestro, RwStream *stream);
Rt2dMaestro *Rt2dMaestroStreamRead(Rt2dMaestro *maestro, RwStream *stream);

// Toolkit-internal.
Rt2dMessageQueue *rt2dMessageQueueCreate();  // of the size Rt2dMessageSetQueueSize set
void rt2dMessageQueueDestroy(Rt2dMessageQueue *queue);
Rt2dAnimationEntry *rt2dMaestroEntry(const Rt2dMaestro *maestro, RwInt32 index);
// The buttons of every entry's current frame, for the stored pointer position (over) or for a
// pointer button state (press).
void rt2dMaestroUpdateButtonsOver(Rt2dMaestro *maestro);
void rt2dMaestroUpdateButtonsPress(Rt2dMaestro *maestro, RwInt32 state);
// The entry's frame-entry for its current keyframe, or null.
Rt2dFrameEntry *rt2dMaestroCurrentFrame(const Rt2dMaestro *maestro, RwInt32 entry);
// Shows the up object of every button listed in the entry's frames and hides the others.
void rt2dMaestroResetButtons(Rt2dMaestro *maestro, RwInt32 entry);
Rt2dMessageStreamGetSizeCallBack rt2dMessageSizeCallBack(RwInt32 type);
Rt2dMessageStreamReadCallBack rt2dMessageReadCallBack(RwInt32 type);
Rt2dMessageStreamWriteCallBack rt2dMessageWriteCallBack(RwInt32 type);
// Binds the entry to its object and its prop list to the object's children (after the scene
// was set, locked or unlocked); parents are bound before their children.
bool rt2dMaestroBindEntry(Rt2dMaestro *maestro, RwInt32 entry);
