// The settings-file text: nested named groups of named, typed values.
//
//   name = [type] value ;        a value; the type is inferred when it is left out
//   name { ... }                  a group
//   // ...                        a comment to the end of the line
//
// Blanks must separate names, "=", "{" and values: only ";" and "}" may touch the token before
// them. A value in double quotes is a string (it ends at the next quote, or at a tab or line
// end). Without a type, "true" and "false" are bool, "0x..." a dword, digits an int, digits with
// one inner "." a float; anything else is read as a type name (int, dword, short, word, byte,
// char, bool, float, double, string) followed by the value. Errors are "<message> at line <n>".
#pragma once

#include "platform/aw_string.h"

class SettingsGroup;

class SettingsParser {
public:
    // Groups nest at most this deep below the root, however they were named (a path in a group's
    // name makes several levels); a deeper one fails with "Groups nested too deeply". Their
    // encoding then always decodes again (CAWVariant::kMaxNesting).
    static constexpr int kMaxDepth = 128;

    SettingsParser(const char *start, const char *end);

    // Fills the group (which the caller has cleared); false with the error text set.
    bool Parse(SettingsGroup &root);
    const CAWString &GetErrorText() const { return m_errorText; }
    const CAWString &GetErrorMessage() const { return m_error; }

private:
    bool ParseGroup(SettingsGroup &group, bool root);
    bool NextToken(CAWString &token);
    bool SkipBlanks(bool endAllowed);
    bool Fail(const CAWString &message);
    bool AddValue(SettingsGroup &group, const CAWString &name, const CAWString &type, const CAWString &text);
    int LineOfMark() const;

    const char *m_start;
    const char *m_cursor;
    const char *m_end;
    CAWString m_error = "Unknown error";
    bool m_quoted = false;
    const char *m_mark;
    CAWString m_errorText;
};

// The type a value token stands for ("string", "bool", "dword", "int", "float"), or null when
// the token is a type name.
const char *InferSettingsType(const CAWString &token, bool quoted);
