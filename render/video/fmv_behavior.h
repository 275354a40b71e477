// Full-motion video: one clip at a time, opened from "Video/NAME.bik", its pictures copied into a
// 640x448 raster that is stretched over the main camera as a full-screen quad, paced by the
// clip's frame rate, with two sound tracks (the common track 0 and the current language's track
// language + 1) whose volume follows the audio system's largest group gain. Scripts play clips
// through the behaviour singleton `CFMVBehavior`, made with every scene; the player may skip
// with the menu-accept action.
#pragma once

#include "framework/entities/behavior_singleton.h"
#include "framework/shared/object.h"
#include "host/video/video_player.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RwRaster;

constexpr int32_t kFmvRasterWidth = 640;
constexpr int32_t kFmvRasterHeight = 448;

// Answers whether the viewer asked to skip; asked once every frame step.
using FmvSkipTest = std::function<bool()>;

// The tracks asked for at open: track 0 and the language's track.
std::vector<uint32_t> FmvSoundTracks(int32_t language);
// Integer part of gain x 32768 (a negative gain counts as silence).
int32_t FmvVolumeOfGain(float gain);

// Opens the clip at the (already mapped) path, closing any clip still open first; true when the
// clip and its raster were made. Language and gain are read from the localisation manager and
// the audio system (0 and full volume without them).
bool FmvOpen(const std::string &path, FmvSkipTest skip);
bool FmvOpenWith(const std::string &path, FmvSkipTest skip, int32_t language, float gain,
                 video::Player::Clock clock = nullptr);
// Why the last open made no clip ("" after one that did).
const std::string &FmvOpenError();
// One frame step: decodes the current frame and shows it; false once the clip is over (its last
// frame is decoded but not shown), skipped or unreadable.
bool FmvFrameStep();
// True while the next frame is not yet due; false with no clip open, and always false while
// clips are not paced by real time.
bool FmvWait();
// Whether clips wait for their frames to fall due (on by default). A headless run turns it off:
// no one watches, its clock is the game's steps rather than the wall, and the clip's sound is
// mixed frame by frame, so the clip gives the same frames and sound without the wait.
void FmvSetRealTimePacing(bool paced);
bool FmvIsPacedByRealTime();
// Destroys the raster and closes the clip, each if present.
void FmvClose();

// The window's activation: the volume from the current group gains, and silence.
void FmvApplyVolume();
void FmvApplyVolumeOfGain(float gain);
void FmvMute();

bool FmvIsOpen();
// The open clip and its raster (null when closed).
const video::Player *FmvGetPlayer();
RwRaster *FmvGetRaster();
// Whether the last frame step reached the raster.
bool FmvWasCopied();
// Frame steps that showed a picture since the clip was opened.
uint32_t FmvGetFramesShown();

// The skip test of scripts' videos: polls the input devices at once and reads the scene's
// menu-accept trigger.
bool FmvSceneSkipTest();

class CFMVBehavior : public CBehaviorSingleton<CFMVBehavior, 13>, public IObject {
public:
    static const char *TypeName() { return "CFMVBehavior"; }
    static const char *GetScriptTypeName() { return "CFMVBehavior*"; }
    static void BindScript();
    // "Video/" + name + ".bik", mapped to the platform's path.
    static std::string VideoPath(const std::string &name);

    ~CFMVBehavior() override;

    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
    void OnBehaviorAcquired(const AttributePacket &packet) override;
    void OnBehaviorReleased() override;

    void PlayStream(std::string name);
    bool PrepareStream(std::string name);
    bool GetNextFrame();
    bool DoWaitStream();
    void EndStream();

    const std::string &GetPath() const { return m_path; }
    bool GetOption() const { return m_option; }

private:
    friend class CSingleton<CFMVBehavior, 13>;
    CFMVBehavior() = default;
    bool Open(const std::string &name);

    std::string m_path;
    bool m_option = false;
    bool m_globalPublished = false;
};
