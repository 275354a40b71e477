#include "host/os/documents.h"

#include <cstdlib>

std::filesystem::path OsGetDocumentsFolder()
{
    if (const char *dir = std::getenv("XDG_DOCUMENTS_DIR"); dir && *dir)
        return dir;
    if (const char *home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / "Documents";
    return std::filesystem::temp_directory_path();
}
