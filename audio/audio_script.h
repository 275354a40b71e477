// The audio's script classes: "CAudioSystem*" (the global "CAudioSystem"), "CSpeakManager*"
// (the global "CSpeakManager"), "CAudioObject*" (no methods; each object is a global named by
// its instance name) and "CAudioEntity*" (its position; each entity a global of its name).
#pragma once

class CAudioScript {
public:
    static void BindAudioSystem();
    static void BindSpeakManager();
    static void BindAudioObject();
    static void BindAudioEntity();

    // Publishes an object under a global name when a script state exists, and takes it away.
    static void Publish(class IObject *object, const char *typeName, const char *name);
    static void Remove(const char *name);
    // The same for the object that published it: a name another object has taken since stays.
    static void Remove(const char *name, const class IObject *holder);
};
