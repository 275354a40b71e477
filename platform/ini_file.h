// An ini text held in memory: "[section]" lines and "key=value" lines, parsed into sections and
// keys that callers walk with iterators. Both lists come out in the reverse of the text's order
// (each new entry is put first); duplicates are all kept; names compare case-sensitively.
//
// The parse goes line by line. A key line's "=" is searched from the line's start through the
// rest of the text, so a line without one (a comment, say) takes the following lines up to the
// next "=" into its key's name, and the line holding that "=" then makes a key of its own as
// well. Names and values are trimmed of blanks, then of one pair of enclosing double quotes.
#pragma once

#include <cstddef>

class CIniFile {
public:
    class CSectionKey {
    public:
        CSectionKey(char *name, char *value) : m_name(name), m_value(value) {}
        virtual ~CSectionKey();
        CSectionKey(const CSectionKey &) = delete;
        CSectionKey &operator=(const CSectionKey &) = delete;
        const char *GetName() const { return m_name; }
        const char *GetValue() const { return m_value; }

    private:
        friend class CIniFile;
        char *m_name;
        char *m_value;
        CSectionKey *m_next = nullptr;
    };

    class KeyIterator {
    public:
        explicit KeyIterator(const CSectionKey *key) : m_key(key) {}
        bool IsEnd() const { return m_key == nullptr; }
        void Next() { m_key = m_key ? m_key->m_next : nullptr; }
        const CSectionKey *Get() const { return m_key; }

    private:
        const CSectionKey *m_key;
    };

    class CSection {
    public:
        explicit CSection(char *name) : m_name(name) {}
        ~CSection();
        CSection(const CSection &) = delete;
        CSection &operator=(const CSection &) = delete;
        const char *GetName() const { return m_name; }
        KeyIterator GetFirstKey() const { return KeyIterator(m_firstKey); }
        const CSectionKey *FindKey(const char *name) const;
        const char *GetValue(const char *keyName, const char *defaultValue) const;

    private:
        friend class CIniFile;
        char *m_name;
        CSectionKey *m_firstKey = nullptr;
        CSection *m_next = nullptr;
    };

    class SectionIterator {
    public:
        explicit SectionIterator(const CSection *section) : m_section(section) {}
        bool IsEnd() const { return m_section == nullptr; }
        void Next() { m_section = m_section ? m_section->m_next : nullptr; }
        const CSection *Get() const { return m_section; }

    private:
        const CSection *m_section;
    };

    // Joined key names (those reaching over line ends) stop being made once they add up to this
    // many bytes; later such lines are skipped. Ordinary documents never come near it, and a
    // hostile one cannot make the parse cost the square of its length.
    static constexpr size_t kJoinedNameBudget = 1 << 20;

    // Keys before the first section are dropped (there is no section to hold them).
    explicit CIniFile(const char *text);
    // Keys before the first section go into a first section of that (trimmed) name.
    CIniFile(const char *defaultSection, const char *text);
    virtual ~CIniFile();
    CIniFile(const CIniFile &) = delete;
    CIniFile &operator=(const CIniFile &) = delete;

    SectionIterator GetFirstSection() const { return SectionIterator(m_firstSection); }
    const CSection *FindSection(const char *name) const;
    const char *GetValue(const char *sectionName, const char *keyName, const char *defaultValue) const;

private:
    void Parse(const char *text);
    CSection *AddSection(const char *begin, const char *end);

    CSection *m_firstSection = nullptr;
};
