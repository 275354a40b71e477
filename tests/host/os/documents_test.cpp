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
    const char *m_name;
    bool m_had;
    std::string m_value;
};

TEST(Documents, XdgFolderFirstThenHomeDocuments)
{
    const SavedEnv documents("XDG_DOCUMENTS_DIR"), home("HOME");
    setenv("XDG_DOCUMENTS_DIR", "/tmp/docs-here", 1);
    EXPECT_EQ(OsGetDocumentsFolder(), "/tmp/docs-here");
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", "/home/rider", 1);
    EXPECT_EQ(OsGetDocumentsFolder(), "/home/rider/Documents");
}

}  // namespace
