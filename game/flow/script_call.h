// Calls from the game's code into the game script. Every call is protected: an error never
// leaves the interpreter, the stack is back at its height afterwards, and the error is reported
// on the debug stream with its position and a traceback, so a faulty script costs the game
// its script's progress and nothing else.
#pragma once

#include "script/script.h"

#include <string>

// Calls the function that lies below nargs arguments on top of the stack. On success the
// results (nresults of them, SCR_MULTRET for all) take the function's place and true is
// returned; on failure function and arguments are gone, the error has been reported under
// the context ("EnterState", "handler", ...) and false is returned.
// When error is given it receives the error text as the script raised it (the report adds
// the traceback). A call stopped because a coroutine ran past the script budget is told to the
// scene manager (CSceneManager::OnScriptStopped) after the report.
bool ScriptProtectedCall(scr_State *L, int nargs, int nresults, const char *context, std::string *error = nullptr);

// Reports a script error on the debug stream: "script error (<context>): <message>".
void ScriptReportError(const char *context, const std::string &message);
