// Collects what is written to the framework's process-wide debug stream while it lives, and
// keeps it off standard error (for test programs that see the framework's headers).
#pragma once

#include "framework/runtime/debug_stream.h"

#include <string>

namespace test_support {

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
        GetDebugStream().flush();
        GetDebugStream().GetBuffer()->RemoveOutput(Collect);
        GetDebugStream().GetBuffer()->AddOutput(OutputToDebugger);
    }
    DebugCapture(const DebugCapture &) = delete;
    DebugCapture &operator=(const DebugCapture &) = delete;

    // What was written so far, the stream's buffer flushed first.
    const std::string &Get() const
    {
        GetDebugStream().flush();
        return Text();
    }
    void Clear()
    {
        GetDebugStream().flush();
        Text().clear();
    }

private:
    static std::string &Text()
    {
        static std::string text;
        return text;
    }
    static void Collect(const char *text) { Text() += text; }
};

}  // namespace test_support
