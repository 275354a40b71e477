/*
 * Keeps an in-memory list of calls in the order they were made, which tests count, filter or print
 * as text.
 */
#include "host/gfx/call_log.h"

#include <cstdio>

namespace gfx {

// Arguments print as unsigned decimals and the result as a signed one, so a failure code shows as
// negative.
std::string CallRecord::ToString() const
{
    std::string s(name);
    s += '(';
    for (uint32_t i = 0; i < argCount; ++i) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, i == 0 ? "%llu" : ", %llu", static_cast<unsigned long long>(args[i]));
        s += buffer;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, ") = %d", result);
    s += buffer;
    return s;
}

void CallLog::Add(std::string_view name, std::initializer_list<uint64_t> args, int32_t result)
{
    if (!enabled_)
        return;
    CallRecord r;
    // The record keeps a view, not a copy, so the name's text must outlive the log, as a string
    // literal does.
    r.name = name;
    for (uint64_t a : args) {
        // A record has room for six arguments; further ones are dropped.
        if (r.argCount == 6)
            break;
        r.args[r.argCount++] = a;
    }
    r.result = result;
    records_.push_back(r);
}

size_t CallLog::Count(std::string_view name) const
{
    size_t n = 0;
    for (const CallRecord &r : records_)
        n += r.name == name;
    return n;
}

size_t CallLog::Count(std::string_view name, std::initializer_list<uint64_t> args) const
{
    size_t n = 0;
    for (const CallRecord &r : records_) {
        if (r.name != name)
            continue;
        bool same = true;
        uint32_t i = 0;
        for (uint64_t a : args) {
            // Arg gives 0 past the recorded arguments, so {1, 0} also matches a call recorded with
            // just 1.
            if (r.Arg(i++) != a) {
                same = false;
                break;
            }
        }
        n += same;
    }
    return n;
}

std::vector<CallRecord> CallLog::Named(std::string_view name) const
{
    std::vector<CallRecord> out;
    for (const CallRecord &r : records_)
        if (r.name == name)
            out.push_back(r);
    return out;
}

std::string CallLog::Dump() const
{
    std::string s;
    for (const CallRecord &r : records_) {
        s += r.ToString();
        s += '\n';
    }
    return s;
}

}  // namespace gfx
