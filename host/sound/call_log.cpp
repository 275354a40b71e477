/*
 * Keeps recorded calls in the order they were made and turns them into text. Add appends a call
 * only while the log is enabled; Count and Named scan the whole list for an exact name match, and
 * Dump joins the ToString line of every entry.
 */
#include "host/sound/call_log.h"

#include <cstdio>

namespace snd {

std::string SoundCall::ToString() const
{
    std::string s = name + "(";
    s += target;
    // The separator follows what was already written: nothing after the bracket, "; " after a
    // target, ", " after a number. Target "channel 3" with 1 and 2 gives "channel 3; 1, 2", and
    // without a target just "1, 2".
    const char *separator = target.empty() ? "" : "; ";
    for (const double value : values) {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "%s%g", separator, value);
        s += buffer;
        separator = ", ";
    }
    if (!text.empty())
        s += separator + ("\"" + text + "\"");
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, ") = %d", result);
    return s + buffer;
}

void SoundCallLog::Add(std::string_view name, std::string target, std::vector<double> values, std::string text,
                       int result)
{
    if (!m_enabled)
        return;
    m_calls.push_back(SoundCall{std::string(name), std::move(target), std::move(values), std::move(text), result});
}

size_t SoundCallLog::Count(std::string_view name) const
{
    size_t count = 0;
    for (const SoundCall &call : m_calls)
        count += call.name == name;
    return count;
}

std::vector<SoundCall> SoundCallLog::Named(std::string_view name) const
{
    std::vector<SoundCall> calls;
    for (const SoundCall &call : m_calls)
        if (call.name == name)
            calls.push_back(call);
    return calls;
}

std::string SoundCallLog::Dump() const
{
    std::string s;
    for (const SoundCall &call : m_calls)
        s += call.ToString() + "\n";
    return s;
}

}  // namespace snd
