// The record of calls made on an adapter and its devices, for tests to read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace gfx {

struct CallRecord {
    std::string_view name;  // the method name, e.g. "SetRenderState"
    uint64_t args[6] = {};  // integer arguments, pointers and float bits as given
    uint32_t argCount = 0;
    int32_t result = 0;  // the call's result code (0 when it has none)

    uint64_t Arg(uint32_t i) const { return i < argCount ? args[i] : 0; }
    std::string ToString() const;  // "SetRenderState(7, 1) = 0"
};

class CallLog {
public:
    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }

    void Add(std::string_view name, std::initializer_list<uint64_t> args, int32_t result = 0);
    void Clear() { records_.clear(); }

    const std::vector<CallRecord> &Records() const { return records_; }
    size_t Size() const { return records_.size(); }
    size_t Count(std::string_view name) const;
    // Calls of one name whose leading arguments equal `args`.
    size_t Count(std::string_view name, std::initializer_list<uint64_t> args) const;
    std::vector<CallRecord> Named(std::string_view name) const;
    std::string Dump() const;  // one line per call

private:
    std::vector<CallRecord> records_;
    bool enabled_ = true;
};

}  // namespace gfx
