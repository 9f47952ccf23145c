// Where the game keeps the three files the layer tools change, relative to the
// game folder. Written with backslashes, as the game names them; every path is
// resolved without regard to letter case before it is opened.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"

namespace layer {

inline constexpr std::string_view kTileLibraryFile = "global_layer\\gsl.lib";
inline constexpr std::string_view kLayerIndexFile = "global_layer\\global_layer.csv";
inline constexpr std::string_view kQuickCombatListFile = "qclocations.xml";

// `gameFolder` (a separator added when it has none) followed by `relative`.
inline std::string GameFilePath(std::string_view gameFolder, std::string_view relative) {
    return platform::WithTrailingSeparator(std::string(gameFolder)) + std::string(relative);
}

// The names the game reads the three files by, and the folder (relative to
// the game folder, "" for the game folder itself) each belongs in. A copy of
// one of them anywhere else is a stray copy the game may read instead.
inline constexpr std::array<std::string_view, 3> kGameFileNames = {
    "qclocations.xml", "gsl.lib", "global_layer.csv"};
inline constexpr std::array<std::string_view, 3> kGameFileFolders = {"", "global_layer",
                                                                     "global_layer"};

// The key a walk orders names by and matches them with kGameFileNames: the
// name in lower case. The default key lowers ASCII letters only.
using NameKey = std::function<std::string(const std::filesystem::path& name)>;

// How far a walk has come: the folders read to their end and the files (of
// any name) seen so far.
struct WalkProgress {
    std::size_t folders = 0;
    std::size_t files = 0;
};
// Told after every folder and every few hundred entries of a large one, on
// the walking thread; false stops the walk there.
using WalkWatch = std::function<bool(const WalkProgress&)>;

// Every file (not folder) named like one of kGameFileNames, letter case
// ignored, in `folder` and every folder below it; folders that are symbolic
// links are not entered, folders that cannot be read are passed over. One
// group per name of kGameFileNames, each in walk order: depth first without
// recursion, the files of a folder before its subfolders, the entries of a
// folder ordered by `key` and then by their native path. A walk that `watch`
// stops returns what it found until then.
std::array<std::vector<std::filesystem::path>, 3> FindGameFileCopies(
    const std::filesystem::path& folder, const NameKey& key = {}, const WalkWatch& watch = {});

// The copies of FindGameFileCopies that are not where the game reads them
// (the folder of their name, letter case ignored), sorted by path.
std::vector<std::filesystem::path> FindStrayGameFiles(const std::filesystem::path& folder);

}  // namespace layer
