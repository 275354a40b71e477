// The program's string (an IObject, characters under memory category 12) and its tokenizer.
#pragma once

#include "framework/shared/memory_category.h"
#include "framework/shared/object.h"

#include <string>

class CStringTokenizer;

class CString : public IObject, public std::basic_string<char, std::char_traits<char>, qelAllocator<char, 12>> {
public:
    using Base = std::basic_string<char, std::char_traits<char>, qelAllocator<char, 12>>;

    CString() = default;
    CString(const char *text) : Base(text ? text : "") {}
    explicit CString(const CString *other) : Base(other ? static_cast<const Base &>(*other) : Base()) {}
    CString(const Base &other) : Base(other) {}
    CString(const CString &other) : IObject(), Base(other) {}
    CString &operator=(const CString &other)
    {
        Base::operator=(other);
        return *this;
    }
    CString &operator=(const CString *other)
    {
        Base::operator=(other ? static_cast<const Base &>(*other) : Base());
        return *this;
    }
    CString &operator=(const char *text)
    {
        Base::operator=(text ? text : "");
        return *this;
    }
    ~CString() override = default;

    // Splits this string at any character of the delimiter set; the first token is read at once.
    CStringTokenizer Tokenize(const CString &delimiters) const;
};

class CStringTokenizer {
public:
    CStringTokenizer(const CString *source, const CString &delimiters);

    // Moves to the next token; GetPosition() is -1 once no token remains.
    void Next();

    const CString &GetToken() const { return m_token; }
    int GetPosition() const { return m_position; }
    bool HasToken() const { return m_position != -1; }

private:
    CString m_delimiters;
    CString m_token;
    const CString *m_source;  // not owned: must outlive the tokenizer
    int m_position;
};
