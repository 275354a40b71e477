// Virtual file paths: an ordered list of (pattern, target) rules with a trailing "*" wildcard
// turns the game's fixed layout ("Streams/...", "Localiza/...") into the platform's paths.
#pragma once

#include "framework/runtime/runtime_configuration.h"
#include "framework/shared/object.h"
#include "framework/shared/singleton.h"

#include <filesystem>
#include <string>
#include <vector>

class CFilePathMapper : public CSingleton<CFilePathMapper, 20>, public IObject {
public:
    struct Rule {
        bool exactPattern;    // the pattern given did not end with "*"
        bool exactTarget;     // the target given did not end with "*"
        std::string pattern;  // lower case, without the "*"
        std::string target;   // case kept, without the "*"
    };

    ~CFilePathMapper() override = default;

    // Empties the list and adds the rules of the configuration's platform mode.
    void InstallRules();
    // The newest rule is tried first.
    void AddRule(const std::string &pattern, const std::string &target);
    // The mapped path, in the platform's backslash form.
    std::string MapPath(const std::string &path) const;

    const std::vector<Rule> &GetRules() const { return m_rules; }

private:
    friend class CSingleton<CFilePathMapper, 20>;
    CFilePathMapper() = default;

    PlatformMode CurrentPlatformMode() const;

    std::vector<Rule> m_rules;  // front is tried first
};

// Maps through the path mapper singleton (the path itself, slashes converted, without one).
std::string MapFilePath(const std::string &path);

// The levels whose streams a data folder holds ("Streams\NAME.RWS" under the path rules, the
// extension in any case): the names as the files spell them, sorted, without the persistent
// stream "GLOBAL", which is no level of its own. Without a path mapper the PC rules apply.
std::vector<std::string> FindLevelStreams(const std::filesystem::path &dataRoot);
// Whether the data folder holds the level's stream (the name matched in any case, as the
// game's file opens match it).
bool HasLevelStream(const std::filesystem::path &dataRoot, const std::string &level);
// Where the level's stream is looked for (the name matched in any case); empty for a name that
// can name no stream.
std::filesystem::path LevelStreamPath(const std::filesystem::path &dataRoot, const std::string &level);
