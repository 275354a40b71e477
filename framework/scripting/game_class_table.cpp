/*
 * Feeds tables of classes to the factory and the binder, and keeps a copy of each named entry in
 * one searchable list. The copies hold the name as a bare pointer, so the text must live as long
 * as its entry is listed.
 */
#include "framework/scripting/game_class_table.h"

#include <cstring>

namespace {

// Constructed on first use: tables of other libraries may register before this file's
// statics are made.
std::vector<GameClassEntry> &Entries()
{
    // When a static registrar's constructor is the first to reach this list, the list is finished
    // before the registrar and so destroyed after it, which keeps it usable in the registrar's
    // destructor.
    static std::vector<GameClassEntry> entries;
    return entries;
}

}  // namespace

void CGameClassTable::Add(const GameClassEntry *entries, size_t count)
{
    if (!entries)
        return;
    for (size_t i = 0; i < count; ++i) {
        const GameClassEntry &entry = entries[i];
        // A null name skips one entry and does not end the table.
        if (!entry.className)
            continue;
        if (entry.create)
            ClassFactory::Register(entry.className, entry.create, entry.objectSize, entry.pooled);
        if (entry.bind)
            CScriptBinder::GetInstance()->RegisterType(ScriptTypeNameOf(entry.className), entry.bind);
        Entries().push_back(entry);
    }
}

void CGameClassTable::Remove(const GameClassEntry *entries, size_t count)
{
    if (!entries)
        return;
    for (size_t i = 0; i < count; ++i) {
        const GameClassEntry &entry = entries[i];
        if (!entry.className)
            continue;
        if (entry.create)
            ClassFactory::Unregister(entry.className, entry.create);
        std::vector<GameClassEntry> &listed = Entries();
        for (auto it = listed.begin(); it != listed.end(); ++it) {
            // Names are compared by address here, unlike in Find, so removal needs the same
            // pointer that was added. One copy goes per entry, and the break leaves the loop
            // before the erased iterator is used again.
            if (it->className == entry.className && it->create == entry.create && it->bind == entry.bind) {
                listed.erase(it);
                break;
            }
        }
    }
}

const std::vector<GameClassEntry> &CGameClassTable::GetEntries() { return Entries(); }

const GameClassEntry *CGameClassTable::Find(const char *className)
{
    if (!className)
        return nullptr;
    // The first match in order of registration wins. The result points into the vector, so a later
    // Add or Remove may invalidate it.
    for (const GameClassEntry &entry : Entries())
        if (std::strcmp(entry.className, className) == 0)
            return &entry;
    return nullptr;
}
