// The script manager and entity scripts. A game object that carries a script runs its main
// function as a coroutine: the object's script object table (the global named by its instance
// name) holds the coroutine in its field `co`, and the object resumes it once a logic tick.
// The manager installs the functions of that protocol (the prelude), which entity scripts use
// (`Sleep`, `ChangeScript`), and runs a full collection after every logic tick.
#pragma once

#include "framework/shared/singleton.h"

#include <string>

class AttributePacket;

class CScriptManager : public CSingleton<CScriptManager, 0> {
public:
    ~CScriptManager() override;

    class CScript *CreateScript(const char *objectName, const char *mainName, const char *text, const char *chunkName);
    // The text of the loaded resource of that name (empty when none is loaded).
    class CScript *CreateScriptFromFile(const char *objectName, const char *mainName, const char *fileName);

    // The post-tick delegate: one full collection.
    void CollectGarbage();

private:
    friend class CSingleton<CScriptManager, 0>;
    CScriptManager();
};

class CScript {
public:
    // Runs the text's chunk (it defines the script's functions) and checks the main name.
    CScript(const char *objectName, const char *mainName, const char *text, size_t size, const char *chunkName);
    virtual ~CScript() = default;
    CScript(const CScript &) = delete;
    CScript &operator=(const CScript &) = delete;

    void CreateCoroutine();
    void DestroyCoroutine();
    // Resumes the object's coroutine once: true when it ran and neither failed nor had already
    // finished (nor was missing).
    bool Resume();
    // Whether the object's coroutine exists and has neither returned nor failed.
    bool HasLiveCoroutine() const;

    const std::string &GetObjectName() const { return m_objectName; }
    const std::string &GetMainName() const { return m_mainName; }

private:
    // Calls the prelude's function. Its answer, which the resume leaves in its first upvalue
    // ("resumed"), as a truth value: false when the call failed or the function keeps none.
    bool CallPrelude(const char *function, bool withObject);

    std::string m_objectName;
    std::string m_mainName;
};

// The name of the first "SCRIPT" resource the packet's "CSystemCommands" section names (later
// ones are ignored); empty when it names none that is loaded.
std::string FirstScriptResourceName(const AttributePacket &packet);

// DestroyCoroutine, then deletes the script; null does nothing.
void DestroyScript(CScript *script);

// The prelude's text, compiled under the chunk name "inside cpp-source".
extern const char *const kScriptPrelude;
