// Collects what the framework writes to the process-wide debug stream during a test, and
// keeps it off standard error.
#pragma once

#include "framework/runtime/debug_stream.h"

#include <string>

namespace framework_test {

class DebugCapture {
public:
    DebugCapture()
    {
        Text().clear();
        GetDebugStream().GetBuffer()->RemoveOutput(OutputToDebugger);
        GetDebugStream().GetBuffer()->AddOutput(Collect);
    }
    ~DebugCapture()
    {
        GetDebugStream().GetBuffer()->RemoveOutput(Collect);
        GetDebugStream().GetBuffer()->AddOutput(OutputToDebugger);
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    const std::string &Get() const { return Text(); }
    void Clear() { Text().clear(); }

private:
    static std::string &Text()
    {
        static std::string text;
        return text;
    }
    static void Collect(const char *text) { Text() += text; }
};

}  // namespace framework_test
