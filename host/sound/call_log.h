// The record of calls made on a sound system, its channels, groups and sounds, for tests to
// read: which call, on what ("channel 3", "group SOUND", "sound step"), with which numbers and
// text, and its result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace snd {

struct SoundCall {
    std::string name;            // "Channel::setVolume"
    std::string target;          // what it was called on; "" for the system
    std::vector<double> values;  // numeric arguments in call order
    std::string text;            // a path or name argument
    int result = 0;

    std::string ToString() const;  // "Channel::setVolume(channel 3; 0.5) = 0"
};

class SoundCallLog {
public:
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsEnabled() const { return m_enabled; }

    void Add(std::string_view name, std::string target, std::vector<double> values, std::string text, int result);
    void Clear() { m_calls.clear(); }

    const std::vector<SoundCall> &Calls() const { return m_calls; }
    size_t Count(std::string_view name) const;
    std::vector<SoundCall> Named(std::string_view name) const;
    std::string Dump() const;  // one line per call

private:
    std::vector<SoundCall> m_calls;
    bool m_enabled = true;
};

}  // namespace snd
