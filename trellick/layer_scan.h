// The checker's core: finds every copy of the three layer files the game
// reads (qclocations.xml, global_layer/gsl.lib, global_layer/global_layer.csv)
// in the program folder tree, writes them to the result file temp.txt, tells
// the expected copies from the stray ones, and deletes or moves strays aside.
//
// Paths are kept as the file system gave them (std::filesystem::path); the
// text of a path is used only for display and for the letter-case-blind
// comparison with the expected paths.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/game_files.h"

namespace checker {

namespace fs = std::filesystem;

// The searched names in search order; the expected place of each lies at the
// same index of kExpectedRelative.
// (The game's own list, kept with the engine's file facts.)
inline constexpr auto kSearchedNames = layer::kGameFileNames;
inline constexpr auto kExpectedFolders = layer::kGameFileFolders;
inline constexpr const char* kResultName = "temp.txt";
inline constexpr const char* kMarkerName = "common.dll";

// A path as the lists and messages show it: UTF-8 (the bytes as the file
// system gives them on POSIX, the UTF-16 name turned into UTF-8 on Windows).
std::string PathText(const fs::path& path);

// How names are lower-cased for the walk's order and for the comparison with
// the expected paths; by default ASCII letters only.
using NameLowering = std::function<std::string(const fs::path&)>;
std::string AsciiLowered(const fs::path& name);

fs::path ResultPath(const fs::path& folder);
// program folder + global_layer + gsl.lib and so on, for index 0..2.
fs::path ExpectedPath(const fs::path& folder, std::size_t index);

// True when the folder holds a readable file named common.dll in any letter
// case (the game's own file that marks its main folder).
bool MarkerPresent(const fs::path& folder);

// Every file (not folder) named like one of the searched names, letter case
// ignored, in `folder` and every folder below it; folders that are symbolic
// links are not entered. One group per searched name, each group in walk
// order: the files of a folder first, then its subfolders one after another,
// names ordered without regard to case.
std::array<std::vector<fs::path>, 3> FindLayerFiles(const fs::path& folder,
                                                    const NameLowering& lowering = AsciiLowered);

// The result file's lines: each path followed by CR LF.
std::string ResultLines(const std::vector<fs::path>& paths);

struct FoundFile {
    fs::path path;   // as the walk found it; Delete and Rename act on this
    std::string line;  // its line in the result file, as the lists show it (UTF-8)
    bool expected;   // equal to one of the expected paths, letter case ignored
    // A file an added package brought (its record in Quarvel/Packages names
    // it): the package's own copy, not a stray one.
    bool packaged = false;
};

struct ScanResult {
    bool ok = false;
    bool cancelled = false;        // stopped by its watch: nothing was written
    std::string error;             // why the result file could not be written
    std::vector<FoundFile> found;  // in result-file order

    // More lines than the three expected files, leaving out the packages' own
    // files: the game may read a stray one.
    bool Duplicated() const;
    // The stray copies, in order; empty unless Duplicated().
    std::vector<const FoundFile*> Problems() const;
};

// How far a scan has come, told to its watch on the scanning thread; the
// watch's false stops the scan.
using ScanProgress = layer::WalkProgress;
using ScanWatch = layer::WalkWatch;

// Walks the tree, replaces the previous result file by the new one and
// classifies what was found. Changes nothing else. A scan its watch stops
// changes nothing at all: the previous result file stays.
ScanResult Scan(const fs::path& folder, const NameLowering& lowering = AsciiLowered,
                const ScanWatch& watch = {});

// Deletes one problem file (never a folder); false when it could not.
bool DeleteProblemFile(const fs::path& path);

// Moves `from` to `to` unless something named `to` exists already; never
// replaces a file.
bool MoveWithoutReplacing(const fs::path& from, const fs::path& to);

// Moves a problem file aside to <path>.ba0, or .ba1 when that exists, up to
// .ba9. False when all ten are taken or the move fails; the file then keeps
// its name.
bool MoveAside(const fs::path& path);

// A number kept in the settings: decimal text, or hexadecimal after "0x" or
// "0X" (more than two characters); anything else gives `fallback`.
int ParseSettingNumber(std::string_view text, int fallback);

}  // namespace checker
