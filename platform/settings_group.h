// A tree of named groups holding named variant values: what a settings file parses into, with a
// compact binary encoding. Both maps are ordered by byte comparison of the names and iterate in
// that order; lookups by name ignore letter case and take the first match in map order.
//
// Wherever a group or value is named, a name holding "/" or "\" is a path, looked up one group
// at a time from the group asked; for a value path the last segment names the value. Empty
// segments are skipped; a segment longer than kMaxSegmentLength makes the path refer to nothing.
#pragma once

#include "platform/aw_stream.h"
#include "platform/aw_string.h"
#include "platform/aw_variant.h"

#include <cstdio>
#include <map>
#include <memory>

class CAWBinaryBuffer;

class SettingsGroup {
public:
    using GroupMap = std::map<CAWString, std::unique_ptr<SettingsGroup>>;
    using ValueMap = std::map<CAWString, CAWVariant>;

    static constexpr int kMaxSegmentLength = 1023;

    SettingsGroup() = default;
    SettingsGroup(const SettingsGroup &other);
    SettingsGroup &operator=(const SettingsGroup &other);
    ~SettingsGroup();

    // Clears this group, then copies the other's subgroups (with this group as their parent) and
    // values. The name and the parent stay.
    void CopyFrom(const SettingsGroup &other);
    void Clear();

    const CAWString &GetName() const { return m_name; }
    SettingsGroup *GetParent() const { return m_parent; }
    // False when a sibling already has the name (ignoring case).
    bool Rename(const CAWString &name);
    CAWString GetPath() const;

    SettingsGroup *FindGroup(const CAWString &nameOrPath) const;
    // The existing group, or a new one (with the missing groups of the path); null for a path
    // that names nothing.
    SettingsGroup *AddGroup(const CAWString &nameOrPath);
    void RemoveGroup(const CAWString &nameOrPath);
    // Removes this group from its parent and deletes it; nothing for a root.
    void Delete();

    bool HasValue(const CAWString &nameOrPath) const;
    CAWVariant GetValue(const CAWString &nameOrPath, const CAWVariant &defaultValue = CAWVariant()) const;
    const CAWVariant *FindValue(const CAWString &nameOrPath) const;
    // Creates the groups of a path, then replaces or inserts the value; false when the path
    // names nothing.
    bool SetValue(const CAWString &nameOrPath, const CAWVariant &value);
    void RemoveValue(const CAWString &nameOrPath);

    const GroupMap &GetGroups() const { return m_groups; }
    const ValueMap &GetValues() const { return m_values; }

    // Clears the group and fills it from the settings text; false with "message at line N" in
    // error. What was added before an error stays.
    bool Parse(const char *text, CAWString &error);
    bool ParseBuffer(const CAWBinaryBuffer &buffer, CAWString &error);
    bool Parse(const char *start, const char *end, CAWString &error);

    bool WriteTo(std::FILE *file) const;
    bool WriteTo(CAWBinaryBuffer &buffer) const;
    // False when a tag does not match, a name repeats, a count runs past the bytes left or the
    // groups nest too deep; what was read stays. A buffer read past its end raises CAWException.
    bool ReadFrom(std::FILE *file);
    bool ReadFrom(CAWBinaryBuffer &buffer);
    // Clears the group and reads the encoding from the file (a Windows or a real path).
    bool LoadFromFile(const char *path);

    bool Write(CAWByteSink &sink) const;
    bool Read(CAWByteSource &source, int depth);

    // The subgroup or value of this group itself (no path) by name, ignoring case.
    SettingsGroup *FindChild(const CAWString &name) const;
    const CAWVariant *FindOwnValue(const CAWString &name) const;

private:
    // The group holding the last segment of the path and that segment; null when the path names
    // nothing (or, without create, a group on the way is missing).
    SettingsGroup *Resolve(const CAWString &path, bool create, CAWString &last) const;
    SettingsGroup *AddChild(const CAWString &name);

    CAWString m_name;
    SettingsGroup *m_parent = nullptr;
    GroupMap m_groups;
    ValueMap m_values;
};
