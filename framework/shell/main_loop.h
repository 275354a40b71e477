// The frame: elapsed real time becomes fixed 20 ms logic ticks (at most 10 a frame, the rest
// of a backlog dropped), then one render step. Also the framework's start and stop and the
// render step's messages and events.
//
// The frame's state (the main window and camera, the render and system switches, the loop's
// time) belongs to one run of the engine: the engine start makes it and the framework's stop
// deletes it, so each start begins with rendering on, no camera and the time not yet taken.
#pragma once

#include "framework/entities/messages.h"
#include "framework/shared/event.h"

#include <cstdint>

struct RwCamera;
class IShellWindow;

namespace MainLoop {
void Poll();
// Ticks run by the last Poll (the frame-rate figures and tests read it).
int GetTicksLastPoll();
// The time up to which logic ticks have run; the first Poll starts from the current time.
uint32_t GetLoopTimestamp();
// While Poll runs a logic tick: true, with the moment (on GetMillisecondTime's clock) up to which
// that tick stands, its time slot's end. False outside a tick of the loop (a tick a test or a
// modal box drives by itself).
bool GetRunningTickMoment(uint32_t *moment);
void ResetTimestamp();
}  // namespace MainLoop

void RenderFrame();
// The frame drawn instead of the render step while a load holds the logic (and by the shell
// while a level stream is read): LoadingRenderEvent with the main camera, then the raster shown.
void RenderLoadingFrame();
// The loading frame of a frame whose logic a load holds. Where repeating is on (a headless
// run: nobody watches, and each frame must only come out as it would have), a held frame like
// the last one drawn, in the same hold and on the same camera raster, with no other frame
// drawn since, shows that drawing again instead of drawing it anew. Repeating is part of the
// frame's state: off again after the framework's stop.
void RenderHeldLoadingFrame();
void SetHeldLoadingFramesRepeated(bool repeated);
void SetRenderEnabled(bool enabled);
bool IsRenderEnabled();

RwCamera *GetMainCamera();
void SetMainCamera(RwCamera *camera);

// The window the render step shows the camera raster in.
void SetMainWindow(IShellWindow *window);
IShellWindow *GetMainWindow();

void StartSystem(int width, int height, int cameraDepth);
void StopSystem();
// Set by the start-system chunk, cleared by the stop-system chunk.
bool IsSystemStarted();

// The workspace link's state for the connection screen (design_mode.cpp keeps it).
const char *GetConnectionStatusText();

// 1 while the workspace has the directors camera on (chunk 1800), else 0; only design mode
// looks at it. A framework stop sets it back to 0.
void SetDirectorsCameraFlag(int flag);
int GetDirectorsCameraFlag();

extern CEvent<RwCamera *> CameraRenderEvent;
extern CEvent<RwCamera *> DirectorsCameraRenderEvent;
extern CEvent<CVoid> FrameEndEvent;
// Raised after the camera rasters were rebuilt for a new window size.
extern CEvent<CVoid> ResizeCameraRastersEvent;
// Draws the loading frame on the main camera (RenderLoadingFrame).
extern CEvent<RwCamera *> LoadingRenderEvent;

extern MessageId iMsgStartSystem;
extern MessageId iMsgStopSystem;
extern MessageId iMsgPreDoRender;
extern MessageId iMsgPreShowRaster;
extern MessageId iMsg_SetEnableDirectorsCamera;
extern MessageId iMsg_SetDisableDirectorsCamera;
extern MessageId iMsgRequestCurrentCameraMatrix;
extern MessageId iMsgResizeCameraRasters;
