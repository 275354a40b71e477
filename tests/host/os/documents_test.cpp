/*
 * Checks that the documents folder is brontavax under XDG_DATA_HOME when that is an absolute path,
 * and under .local/share in HOME when it is unset, empty or relative. The test rewrites both
 * variables for each case, so guards hold the starting values and put them back.
 */
#include "host/os/documents.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Restores one environment variable when the test ends.
class SavedEnv {
public:
    explicit SavedEnv(const char *name) : m_name(name)
    {
        const char *value = std::getenv(name);
        m_had = value != nullptr;
        // setenv and unsetenv may invalidate what getenv returned, so the value is copied; m_had
        // keeps unset apart from empty.
        m_value = value ? value : "";
    }
    ~SavedEnv()
    {
        if (m_had)
            setenv(m_name, m_value.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    // Kept as a pointer, so the name must outlive the guard; the test passes literals.
    const char *m_name;
    bool m_had;
    std::string m_value;
};

struct DocumentsCase {
    const char *dataHome;  // null: unset
    const char *home;      // null: unset
    const char *expected;
};

TEST(Documents, BrontavaxUnderTheDataHomeElseUnderLocalShare)
{
    const SavedEnv data("XDG_DATA_HOME"), home("HOME");
    const DocumentsCase cases[] = {
        {"/tmp/data-here", "/home/rider", "/tmp/data-here/brontavax"},
        {nullptr, "/home/rider", "/home/rider/.local/share/brontavax"},
        {"", "/home/rider", "/home/rider/.local/share/brontavax"},
        // A relative data home is not one (it would follow the working folder).
        {"relative/data", "/home/rider", "/home/rider/.local/share/brontavax"},
    };
    for (const DocumentsCase &c : cases) {
        if (c.dataHome)
            setenv("XDG_DATA_HOME", c.dataHome, 1);
        else
            unsetenv("XDG_DATA_HOME");
        if (c.home)
            setenv("HOME", c.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(OsGetDocumentsFolder(), c.expected) << (c.dataHome ? c.dataHome : "(unset)");
    }
}

}  // namespace
