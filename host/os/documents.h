// The user's documents folder: $XDG_DOCUMENTS_DIR, else ~/Documents.
#pragma once

#include <filesystem>

std::filesystem::path OsGetDocumentsFolder();
