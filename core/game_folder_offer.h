// Which game folder a window takes when it is started without one: its own
// program's folder, the current folder, else one the user picks among the
// folders chosen before (kept newest first) and those found in the Wine
// prefixes, or with a folder picker. Both front ends of Quarvel ask through
// this; the question itself is theirs.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// How many chosen folders are kept.
inline constexpr std::size_t kKeptGameFolders = 8;

// The program's folder when it is a game folder, else the current folder
// when that is one; nothing when the user has to be asked.
std::optional<std::filesystem::path> GameFolderWithoutAsking(const std::filesystem::path& programFolder,
                                                             const std::filesystem::path& current);

// True when `a` and `b` name the same folder as written: a trailing separator
// and "." parts aside, letter case aside on Windows.
bool SameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// The kept list after the user chose `chosen`: it comes first, an earlier
// mention of it goes, and at most kKeptGameFolders stay.
std::vector<std::filesystem::path> KeepChosenGameFolder(std::vector<std::filesystem::path> kept,
                                                        const std::filesystem::path& chosen);

// The folders to offer, in order: the kept ones that are still game folders,
// then the ones found in the Wine prefixes; each once.
std::vector<std::filesystem::path> GameFoldersToOffer(const std::vector<std::filesystem::path>& kept,
                                                      const std::vector<std::filesystem::path>& found);

// The kept list as the front ends store it: one path a line, UTF-8; and back
// (empty lines and CR skipped).
std::string KeptGameFoldersText(const std::vector<std::filesystem::path>& kept);
std::vector<std::filesystem::path> ParseKeptGameFolders(std::string_view text);

}  // namespace quarvel
