// The pre-flight check of a game folder: reads the three game files the
// layer engine rewrites and the catalogue, and reports what would make an
// install or a removal go wrong. Changes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_paths.h"

namespace cli {

struct Finding {
    enum class Kind { Ok, Note, Problem };
    Kind kind = Kind::Problem;
    std::string check;  // "tile library", "layer index", ...
    std::string file;   // the file it is about, as messages show it
    std::string text;   // one line
    int count = 1;      // problems it stands for ("and 12 more problems like these")
};

struct VerifyReport {
    std::vector<Finding> findings;
    int Problems() const;  // the problems found, counted one by one
};

// The three game files the engine rewrites.
enum class GameFileKind { TileLibrary, LayerIndex, QuickCombatList };

// A game file and its one-time backup in the catalogue folder's Backup folder.
struct BackupFile {
    GameFileKind kind;
    std::string game;    // the game file (game path)
    std::string backup;  // its backup (game path)
};
std::vector<BackupFile> BackupFiles(const quarvel::GamePaths& paths);

// Checks `file` as Verify checks the game file of `kind` (a backup is checked
// as the file it would replace); `check` names the check in the findings.
void CheckGameFile(GameFileKind kind, const std::string& file, const std::string& check,
                   VerifyReport& report);
// The same check on a file's bytes in memory; `shown` names it in findings.
void CheckGameBytes(GameFileKind kind, std::string_view bytes, const std::string& shown,
                    const std::string& check, VerifyReport& report);

// Runs every check; `onCheck` is told the name of each check before it runs.
// An addon within `conflictRadiusKm` of another facility of the layer, or two
// IDs at one position, is a conflict: a problem when both are in the layer, a
// note when one is a catalogue entry that is not installed.
VerifyReport Verify(const quarvel::GamePaths& paths,
                    const std::function<void(const std::string&)>& onCheck = {},
                    double conflictRadiusKm = 2.0);

// The copies of qclocations.xml, gsl.lib and global_layer.csv (names matched
// without regard to case) below `folder` that are not at their expected
// places; folders that are links are not entered.
std::vector<std::filesystem::path> FindStrayLayerFiles(const std::filesystem::path& folder);

}  // namespace cli
