// The scene: one loaded level. It owns the three render worlds the level's geometry and
// objects go into and the per-level managers that must be fresh for every level (game_manager.h:
// the script manager, camera, physics world, render singleton, on-screen texts, input manager,
// conversation panel and video behaviour), holds the input focus the level's player reads with,
// and loads a level stream and unloads the level's entities and resources again.
// The level's name and death height come from its `CSceneBehavior` entity.
//
// The scene makes the level's render singleton and game camera and deletes them with the level;
// once the level's camera entity has taken the camera, the camera draws every frame through the
// render singleton (the text renderer draws the queued texts in its additive pass). A level
// without a camera entity is finished by the scene instead: the additive pass over the shell's
// picture, then the 3-D listener. The audio system is published to the scripts meanwhile.
#pragma once

#include "framework/entities/attribute_handler.h"
#include "framework/entities/linear_allocation_policy.h"
#include "framework/levels/level_scene.h"
#include "framework/shared/event.h"
#include "framework/shared/singleton.h"

#include <string>

class CInputManagerBase;
class CWbRender;
struct RpWorld;
struct RwCamera;

// While it holds a level the scene is the one shown (ShowLevelScene): the level streams fill its
// worlds and the level's objects go into them; it gives itself to its render singleton, which
// draws them. A level whose stream is missing is shown empty; one that is not entered is not
// shown.
class CScene : public CSingleton<CScene, 7>, public ILevelScene {
public:
    ~CScene() override;

    // Reads the level's stream while the audio object "Loading" (where the audio system has
    // one) plays, and stops the sound once the stream is read. True when the whole stream was
    // read. A level without a stream leaves the scene empty, and shown. A stream that is there
    // but could not be read whole, or that holds a resource that did not load, leaves nothing of
    // the level behind (IsStreamUnreadable), and the scene is no longer shown.
    virtual bool Load(const char *levelName);
    // The last Load found the level's stream but could not read it whole, or load all of it.
    bool IsStreamUnreadable() const { return m_streamUnreadable; }
    virtual void UnLoad();
    // The scene is no longer shown: no level contents go into its worlds and the render
    // singleton draws none of them (a level that is not entered).
    void Hide();

    RpWorld *GetWorld() const override { return m_world; }
    RpWorld *GetTransparentWorld() const override { return m_transparentWorld; }
    RpWorld *GetAdditiveWorld() const override { return m_additiveWorld; }
    int GetInputContext() const { return m_inputFocus; }
    float GetDeathHeight() const { return m_deathHeight; }
    void SetDeathHeight(float height) { m_deathHeight = height; }
    // Null when the level has set none.
    const char *GetName() const { return m_hasName ? m_name.c_str() : nullptr; }
    void SetName(const char *name);

    // The render singleton's additive event: raised once per rendered frame inside a camera
    // update, after the level's worlds.
    CEvent<RwCamera *> &GetRenderAdditiveEvent();

private:
    friend class CSingleton<CScene, 7>;
    CScene();

    std::string m_name;
    bool m_hasName = false;
    RpWorld *m_world = nullptr;
    RpWorld *m_transparentWorld = nullptr;
    RpWorld *m_additiveWorld = nullptr;
    int m_inputFocus = -1;
    // The manager the focus was taken from (the scene's own, or one a test made before it).
    CInputManagerBase *m_inputManager = nullptr;
    float m_deathHeight = -50.0f;
    CWbRender *m_render = nullptr;
    bool m_streamUnreadable = false;
};

// What became of a level stream.
enum class LevelStreamRead {
    Read,        // every chunk of it was read
    Missing,     // there is no such file (or no dispatcher runs)
    Unreadable,  // the file is there, but it could not be opened, is empty, did not read whole, or
                 // holds a resource that did not load
};

// The file a level's stream is read from, as the file systems name it.
std::string LevelStreamFile(const char *levelName);

// Opens "Streams\" + name + ".RWS" through the path rules and feeds it to the chunk dispatcher
// with progress reporting. A stream that is there but unreadable is named on the debug stream
// (one the file systems could not open, they name themselves); what the chunks before a break
// made stays for the caller to unload. A stream read whole that does not make a whole level is
// unreadable too, and named why: a resource that did not load, a name that reaches nothing or is
// not its to give, an entity's resource reference that reaches nothing, a scripted entity without
// a name, and for a level (not GLOBAL) a level left without a name or a name its scripts read
// that nothing gives.
LevelStreamRead ReadLevelStream(const char *levelName);
// True when the stream was read whole.
bool LoadLevelStream(const char *levelName);

// The level-settings entity: command 0 the level's name, command 1 its death height. Read while
// no scene exists (the "GLOBAL" stream), it changes nothing.
class CSceneBehavior : public RWS::CAttributeHandler, public RWS::LinearAllocationPolicy {
public:
    static const char *TypeName() { return "CSceneBehavior"; }
    explicit CSceneBehavior(const AttributePacket &packet);
    const char *GetTypeName() const override { return TypeName(); }
    const char *GetClassName() const override { return TypeName(); }
    void HandleAttributes(const AttributePacket &packet) override;
};
