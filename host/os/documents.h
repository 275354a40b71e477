// The user's documents folder, where the game keeps its save: brontavax/ under
// $XDG_DATA_HOME (an absolute path; a relative one is ignored), else under ~/.local/share.
// Empty when neither that variable nor a home folder is known: there is then nowhere private
// to keep a save.
#pragma once

#include <filesystem>

std::filesystem::path OsGetDocumentsFolder();
