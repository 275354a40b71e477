/*
 * Keeps settings as a tree of named groups, each owning its subgroups and values through two maps.
 * Calls that take a path go through Resolve, which walks to the group holding the last segment;
 * the final lookup there ignores case. The tree is filled by parsing text or by reading the tagged
 * binary form that Write produces. A subgroup's map key and m_name must stay equal, and its
 * m_parent must point at the owner, since Rename, Delete and GetPath depend on them.
 */
#include "platform/settings_group.h"

#include "host/os/path.h"
#include "host/os/whole_file.h"
#include "platform/aw_binary_buffer.h"
#include "platform/settings_parser.h"

#include <cstring>
#include <vector>

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// False when a segment is too long.
bool SplitPath(const CAWString &path, std::vector<CAWString> &segments)
{
    const std::string &text = path.str();
    size_t start = 0;
    // Empty segments are dropped, so "a//b/" gives a and b. The bound includes text.size() so that
    // an empty text ends after one pass.
    while (start <= text.size()) {
        size_t end = start;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        if (end - start > size_t(SettingsGroup::kMaxSegmentLength))
            return false;
        if (end > start)
            segments.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

}  // namespace

SettingsGroup::SettingsGroup(const SettingsGroup &other) : m_name(other.m_name) { CopyFrom(other); }

// Takes the other group's contents only: this group keeps its own name and its place in the tree.
SettingsGroup &SettingsGroup::operator=(const SettingsGroup &other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

SettingsGroup::~SettingsGroup() = default;

void SettingsGroup::CopyFrom(const SettingsGroup &other)
{
    if (this == &other)
        return;
    // The other group may sit inside this one: copy first, then replace.
    GroupMap groups;
    for (const auto &[name, group] : other.m_groups) {
        // The copy constructor calls CopyFrom again, so the whole subtree is duplicated; each
        // level then points its copies at their new parent.
        auto copy = std::make_unique<SettingsGroup>(*group);
        copy->m_parent = this;
        groups.emplace(name, std::move(copy));
    }
    ValueMap values = other.m_values;
    // This destroys the old subgroups, possibly including other itself, so other must not be read
    // from here on.
    m_groups = std::move(groups);
    m_values = std::move(values);
}

void SettingsGroup::Clear()
{
    m_groups.clear();
    m_values.clear();
}

// Refuses a name that a sibling already has in any case, but lets a group change the case of its
// own, as from "Audio" to "AUDIO". A root has no siblings and takes any name.
bool SettingsGroup::Rename(const CAWString &name)
{
    if (m_parent) {
        SettingsGroup *const other = m_parent->FindChild(name);
        if (other && other != this)
            return false;
        for (auto it = m_parent->m_groups.begin(); it != m_parent->m_groups.end(); ++it)
            if (it->second.get() == this) {
                // Ownership is taken out before the erase, which would otherwise delete this group
                // in the middle of its own method.
                std::unique_ptr<SettingsGroup> self = std::move(it->second);
                m_parent->m_groups.erase(it);
                m_parent->m_groups.emplace(name, std::move(self));
                break;
            }
    }
    m_name = name;
    return true;
}

// The root's name is left out: group b inside a under the root gives "a/b", and the root itself
// gives an empty path.
CAWString SettingsGroup::GetPath() const
{
    CAWString path;
    for (const SettingsGroup *group = this; group && group->m_parent; group = group->m_parent)
        path = path.IsEmpty() ? group->m_name : group->m_name + "/" + path;
    return path;
}

SettingsGroup *SettingsGroup::FindChild(const CAWString &name) const
{
    for (const auto &[key, group] : m_groups)
        if (key.CompareNoCase(name) == 0)
            return group.get();
    return nullptr;
}

const CAWVariant *SettingsGroup::FindOwnValue(const CAWString &name) const
{
    for (const auto &[key, value] : m_values)
        if (key.CompareNoCase(name) == 0)
            return &value;
    return nullptr;
}

// An existing child is returned as it is, with its first spelling kept. The pointer stays owned by
// the map and is good until the child is removed.
SettingsGroup *SettingsGroup::AddChild(const CAWString &name)
{
    if (SettingsGroup *const existing = FindChild(name))
        return existing;
    auto group = std::make_unique<SettingsGroup>();
    group->m_name = name;
    group->m_parent = this;
    SettingsGroup *const added = group.get();
    m_groups.emplace(name, std::move(group));
    return added;
}

// For "a/b/c" returns group b and sets last to "c". Over-long segments are refused before the
// walk, so a bad path creates no groups even with create set.
SettingsGroup *SettingsGroup::Resolve(const CAWString &path, bool create, CAWString &last) const
{
    std::vector<CAWString> segments;
    if (!SplitPath(path, segments))
        return nullptr;
    // A name without a separator is a name, the empty one too; a path of separators alone names
    // nothing.
    if (segments.empty()) {
        if (!path.IsEmpty())
            return nullptr;
        segments.emplace_back();
    }
    // The cast lets const lookups share this walk; only the non-const AddGroup and SetValue pass
    // create as true.
    SettingsGroup *group = const_cast<SettingsGroup *>(this);
    for (size_t i = 0; i + 1 < segments.size() && group; ++i)
        group = create ? group->AddChild(segments[i]) : group->FindChild(segments[i]);
    last = segments.back();
    return group;
}

SettingsGroup *SettingsGroup::FindGroup(const CAWString &nameOrPath) const
{
    CAWString last;
    SettingsGroup *const holder = Resolve(nameOrPath, false, last);
    return holder ? holder->FindChild(last) : nullptr;
}

SettingsGroup *SettingsGroup::AddGroup(const CAWString &nameOrPath)
{
    CAWString last;
    SettingsGroup *const holder = Resolve(nameOrPath, true, last);
    return holder ? holder->AddChild(last) : nullptr;
}

void SettingsGroup::RemoveGroup(const CAWString &nameOrPath)
{
    if (SettingsGroup *const group = FindGroup(nameOrPath))
        group->Delete();
}

void SettingsGroup::Delete()
{
    if (!m_parent)
        return;
    GroupMap &siblings = m_parent->m_groups;
    for (auto it = siblings.begin(); it != siblings.end(); ++it)
        if (it->second.get() == this) {
            siblings.erase(it);  // deletes this group: nothing may touch it afterwards
            return;
        }
}

const CAWVariant *SettingsGroup::FindValue(const CAWString &nameOrPath) const
{
    CAWString last;
    const SettingsGroup *const holder = Resolve(nameOrPath, false, last);
    return holder ? holder->FindOwnValue(last) : nullptr;
}

bool SettingsGroup::HasValue(const CAWString &nameOrPath) const { return FindValue(nameOrPath) != nullptr; }

// The default also answers when a group along the path is missing; no group is created by asking.
CAWVariant SettingsGroup::GetValue(const CAWString &nameOrPath, const CAWVariant &defaultValue) const
{
    const CAWVariant *const value = FindValue(nameOrPath);
    return value ? *value : defaultValue;
}

// Creates missing groups on the way. An existing value is replaced under its old spelling, so
// setting "volume" after "Volume" leaves one entry.
bool SettingsGroup::SetValue(const CAWString &nameOrPath, const CAWVariant &value)
{
    CAWString last;
    SettingsGroup *const holder = Resolve(nameOrPath, true, last);
    if (!holder)
        return false;
    for (auto &[key, stored] : holder->m_values)
        if (key.CompareNoCase(last) == 0) {
            stored = value;
            return true;
        }
    holder->m_values.emplace(last, value);
    return true;
}

// Groups stay in place even when their last value goes.
void SettingsGroup::RemoveValue(const CAWString &nameOrPath)
{
    CAWString last;
    SettingsGroup *const holder = Resolve(nameOrPath, false, last);
    if (!holder)
        return;
    for (auto it = holder->m_values.begin(); it != holder->m_values.end(); ++it)
        if (it->first.CompareNoCase(last) == 0) {
            holder->m_values.erase(it);
            return;
        }
}

bool SettingsGroup::Parse(const char *text, CAWString &error)
{
    const char *const start = text ? text : "";
    return Parse(start, start + std::strlen(start), error);
}

// The length comes from the buffer, so the text needs no ending zero.
bool SettingsGroup::ParseBuffer(const CAWBinaryBuffer &buffer, CAWString &error)
{
    const char *const start = reinterpret_cast<const char *>(buffer.GetBytes());
    return Parse(start, start + buffer.GetSize(), error);
}

// The old contents go before parsing starts, so a failed parse does not bring them back. The error
// text is set only on failure.
bool SettingsGroup::Parse(const char *start, const char *end, CAWString &error)
{
    Clear();
    SettingsParser parser(start, end);
    if (parser.Parse(*this))
        return true;
    error = parser.GetErrorText();
    return false;
}

// Layout: "g_", the zero-ended name, the subgroup count and subgroups, then the value count and
// values, each as "v_", zero-ended name and variant. Read expects exactly this order. A failure
// leaves what was already put in the sink.
bool SettingsGroup::Write(CAWByteSink &sink) const
{
    if (!sink.Put("g_", 2) || !sink.Put(m_name.c_str(), size_t(m_name.GetLength()) + 1))
        return false;
    if (!PutU32(sink, uint32_t(m_groups.size())))
        return false;
    for (const auto &[name, group] : m_groups)
        if (!group->Write(sink))
            return false;
    if (!PutU32(sink, uint32_t(m_values.size())))
        return false;
    for (const auto &[name, value] : m_values)
        if (!sink.Put("v_", 2) || !sink.Put(name.c_str(), size_t(name.GetLength()) + 1) || !value.Write(sink))
            return false;
    return true;
}

// Does not clear first: a subgroup or value name already present makes the read fail, and a failed
// read keeps what it had stored by then.
bool SettingsGroup::Read(CAWByteSource &source, int depth)
{
    char tag[2];
    if (!source.Get(tag, 2) || tag[0] != 'g' || tag[1] != '_' || !source.GetName(m_name))
        return false;
    uint32_t count = 0;
    // A subgroup takes at least its tag, a value its tag and type byte.
    if (!GetU32(source, count) || count > source.Remaining() / 3)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        // Limits the recursion, so a deeply nested stream fails here instead of exhausting the
        // stack.
        if (depth >= CAWVariant::kMaxNesting)
            return false;
        auto group = std::make_unique<SettingsGroup>();
        group->m_parent = this;
        const bool ok = group->Read(source, depth + 1);
        // The name is known only once the subgroup has been read, so duplicates are checked
        // afterwards.
        if (m_groups.count(group->m_name))
            return false;
        const CAWString name = group->m_name;
        // Stored even when its read failed, so the part read before the failure stays in the tree.
        m_groups.emplace(name, std::move(group));
        if (!ok)
            return false;
    }
    // Two tag bytes, the name's ending zero and a type byte make four: with 40 bytes left, a count
    // above 10 is refused before the loop.
    if (!GetU32(source, count) || count > source.Remaining() / 4)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        CAWString name;
        if (!source.Get(tag, 2) || tag[0] != 'v' || tag[1] != '_' || !source.GetName(name) || m_values.count(name))
            return false;
        CAWVariant &value = m_values[name];
        if (!value.Read(source, depth + 1))
            return false;
    }
    return true;
}

bool SettingsGroup::WriteTo(std::FILE *file) const
{
    CAWFileSink sink(file);
    return Write(sink);
}

bool SettingsGroup::WriteTo(CAWBinaryBuffer &buffer) const
{
    CAWBufferSink sink(buffer);
    return Write(sink);
}

bool SettingsGroup::ReadFrom(std::FILE *file)
{
    CAWFileSource source(file);
    return Read(source, 0);
}

bool SettingsGroup::ReadFrom(CAWBinaryBuffer &buffer)
{
    CAWBufferSource source(buffer);
    return Read(source, 0);
}

// Clearing comes before any check, so a null path or a file that can't be opened leaves the group
// empty rather than with old settings.
bool SettingsGroup::LoadFromFile(const char *path)
{
    Clear();
    if (!path)
        return false;
    // Never waits for a FIFO or a device under the name.
    std::FILE *const file = OsOpenRegularFileStream(OsResolvePath(path));
    if (!file)
        return false;
    const bool ok = ReadFrom(file);
    std::fclose(file);
    return ok;
}
