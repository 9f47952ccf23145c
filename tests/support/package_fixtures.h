// Addon packages written by tests: a catalogue file of one entry, the
// Kestrel Field package, a package folder from its files, and the game
// folder's files as a tree to compare before and after a change.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Game-folder relative path -> bytes ("<folder>" for a folder where folders count).
using GameTree = std::map<std::string, std::string>;
// A package's files by their names in the package.
using PackageFiles = std::vector<std::pair<std::string, std::string>>;

// The game folder but our own bookkeeping (the journal's folder and the
// one-time backups); folders too with `withFolders` (an undo leaves the
// folders a package made, empty, so some comparisons leave them out).
GameTree TreeOf(const std::filesystem::path& root, bool withFolders);
// The paths on which two trees differ, for messages: "" when they are equal.
std::string Differences(const GameTree& before, const GameTree& after);

void Put(const std::filesystem::path& path, const std::string& bytes);
// Bytes that do not repeat (nor compress), the same for the same seed.
std::string Scrambled(std::size_t size, int seed);
// A catalogue file of one entry, "Field ID" in "Town ID", England.
std::string AddonCatalogue(const std::string& id, const std::string& facility, double lat, double lon);
// Kestrel Field under a top folder of its own: its catalogue file, its
// facility, a texture, and a new version of a demo facility definition,
// which it replaces.
PackageFiles KestrelPackage();
// Writes the files under `root`; gives `root`.
std::filesystem::path WriteFolder(const std::filesystem::path& root, const PackageFiles& files);

}  // namespace testing_support
