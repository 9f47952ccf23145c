// The game folder and every path derived from it, the one-time backups of the
// three game files that installs change, and the temporary folder choice.
#pragma once

#include <string>

namespace quarvel {

struct GamePaths {
    std::string gameFolder;       // ends in a separator
    std::string catalogueFolder;  // gameFolder + "Quarvel", no final separator
    std::string tileLibrary;      // gameFolder + "global_layer\gsl.lib"
    std::string layerIndex;       // gameFolder + "global_layer\global_layer.csv"
    std::string qcLocations;      // gameFolder + "qclocations.xml"
    // The one-time backups of the three: catalogueFolder + "\backup\gsl.bak",
    // "...\global_layer.bak" and "...\qclocations.bak".
    std::string tileLibraryBackup, layerIndexBackup, qcLocationsBackup;

    // The folder of the running program (`programDir`) unless `argument` is
    // not empty; a folder without a final separator gets one.
    static GamePaths From(const std::string& programDir, const std::string& argument);

    std::string FacilityDefinition(const std::string& facility) const;
};

// Creates catalogue folder + "\Backup" (names matched without regard to case)
// and copies each of the three game files into it as global_layer.bak,
// gsl.bak and qclocations.bak, only where that backup does not exist yet. A
// copy is made under a temporary name and renamed without replacing, so an
// interrupted copy never becomes a backup. Failures are silent. The catalogue
// folder itself is never created.
void MakeBackups(const GamePaths& paths);

// Makes the three game files writable by their owner (clears the read-only
// mark); failures are silent. A link is never followed: only a file in the
// folder itself changes.
void ClearReadOnly(const GamePaths& paths);

// Removes what killed runs of ours left beside the three game files (their
// temporary files, ".gsl.lib.xxxxxxxx.tmp"); while a writer of ours runs,
// only those untouched for an hour.
void RemoveStaleTemporaries(const GamePaths& paths);

// The temporary folder: TEMP, else TMP (created when missing); when neither
// names a usable folder, the user's private folder. Ends in a separator;
// empty only when not even the private folder can be made.
std::string ChooseTempFolder();

// True when the file at `path` (a game path, any case) can be opened.
bool FileOpens(const std::string& path);

}  // namespace quarvel
