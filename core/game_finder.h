// Finds CFS3 game folders in the usual Wine prefixes, for a program that is
// installed system-wide and started outside a game folder (Quarvel, Trellick,
// cfs3-layer find-games).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace quarvel {

// Where to look: the user's home, WINEPREFIX and XDG_DATA_HOME (empty when
// unset; the data folder then is ~/.local/share).
struct WineSearch {
    std::filesystem::path home;
    std::filesystem::path winePrefix;
    std::filesystem::path dataHome;

    static WineSearch FromEnvironment();
};

// The Wine prefixes that exist: WINEPREFIX, ~/.wine, and the prefixes of the
// common front ends (wineprefixes, Bottles, PlayOnLinux, Lutris' ~/Games,
// Steam's compatdata). Each once, in that order.
std::vector<std::filesystem::path> WinePrefixes(const WineSearch& where);

// True for a game's main folder: common.dll and global_layer/gsl.lib, letter
// case ignored.
bool IsGameFolder(const std::filesystem::path& folder);

// The game folders in drive_c of every prefix, at most five folders deep,
// without entering drive_c/windows or symbolic links; sorted, each once.
std::vector<std::filesystem::path> FindGameFolders(const WineSearch& where);

}  // namespace quarvel
