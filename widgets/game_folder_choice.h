// The question both windows ask when they are started outside a game folder:
// which of the game folders found in the usual Wine prefixes, or another one.
#pragma once

#include <QString>
#include <filesystem>
#include <optional>

namespace shared_windows {

// Offers the folders chosen before that are still game folders, then the
// game folders of the Wine prefixes (quarvel::GameFoldersToOffer), then a
// folder picker for "Another folder..." or when there is none. The folder
// chosen is kept for the next time. Nothing when the user cancels.
std::optional<std::filesystem::path> AskForGameFolder(const QString& caption, const QString& prompt);

}  // namespace shared_windows
