// The start-up registration of the entity classes. Each library of game classes keeps one table
// of its classes and registers it before the program's entry: the class factory learns which
// entity classes a level stream may name and how to create them, the script binder which
// classes scripts can see and how to build their class tables. Every table registered is also
// listed here, so the whole set can be checked. At exit a table takes its factory entries out
// again; the script binder keeps its types.
#pragma once

#include "framework/binder/script_binder.h"
#include "framework/entities/class_factory.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct GameClassEntry {
    // The class name: the factory name, and with "*" appended the script type name.
    const char *className;
    // Null for a class levels do not name (bases, interfaces, objects reached through globals).
    ClassCreateFunction create;
    uint32_t objectSize;
    bool pooled;
    // Null for a class scripts do not see.
    ScriptBindFunction bind;
};

class CGameClassTable {
public:
    // Registers the entries with the factory and the binder, and lists them.
    static void Add(const GameClassEntry *entries, size_t count);
    // Takes the entries' factory entries out and unlists them.
    static void Remove(const GameClassEntry *entries, size_t count);
    static const std::vector<GameClassEntry> &GetEntries();
    // The listed entry of the class, or null.
    static const GameClassEntry *Find(const char *className);
    static std::string ScriptTypeNameOf(const char *className) { return std::string(className) + "*"; }
};

// One library's table, registered for the life of the static object that holds it.
class CGameClassTableRegistrar {
public:
    CGameClassTableRegistrar(const GameClassEntry *entries, size_t count) : m_entries(entries), m_count(count)
    {
        CGameClassTable::Add(entries, count);
    }
    ~CGameClassTableRegistrar() { CGameClassTable::Remove(m_entries, m_count); }
    CGameClassTableRegistrar(const CGameClassTableRegistrar &) = delete;
    CGameClassTableRegistrar &operator=(const CGameClassTableRegistrar &) = delete;

private:
    const GameClassEntry *m_entries;
    size_t m_count;
};
