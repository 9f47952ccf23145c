#include "core/game_finder.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

// A game's main folder: the marker and the tile library, in the given letter case.
fs::path Game(const fs::path& folder, const std::string& marker = "common.dll",
              const std::string& library = "global_layer/gsl.lib") {
    Touch(folder / marker);
    Touch(folder / library);
    return folder;
}

TEST(GameFinder, FindsTheGameFoldersOfTheUsualWinePrefixes) {
    testing_support::TempDir scratch;
    const fs::path home = scratch.path() / "home";
    const fs::path own = scratch.path() / "own-prefix";
    const std::string cfs3 = "Program Files/Microsoft Games/Combat Flight Simulator 3";
    const std::vector<fs::path> expected = {
        Game(home / ".PlayOnLinux/wineprefix/CFS3/drive_c" / cfs3),
        Game(home / ".local/share/Steam/steamapps/compatdata/4242/pfx/drive_c/Games/CFS3"),
        Game(home / ".local/share/bottles/bottles/Sims/drive_c/CFS3", "COMMON.DLL", "Global_Layer/GSL.LIB"),
        Game(home / ".wine/drive_c" / cfs3),
        Game(home / ".wine/drive_c/Program Files/Second Copy"),
        Game(own / "drive_c/a/b/c/d/e"),  // five folders deep: the deepest looked at
    };
    // Not game folders, or not looked at.
    Touch(home / ".wine/drive_c/Only Marker/common.dll");
    Game(home / ".wine/drive_c/windows/CFS3");
    Game(own / "drive_c/a/b/c/d/e/f");         // six deep
    Game(home / "elsewhere/drive_c/CFS3");     // not a prefix place
    Game(expected[3] / "addons/copy");         // below a game folder
    std::error_code noLinks;  // (Windows lets no program make one: nothing to leave out there)
    fs::create_directory_symlink(expected[3], home / ".wine/drive_c/link", noLinks);

    quarvel::WineSearch where{home, own, {}};
    EXPECT_EQ(quarvel::WinePrefixes(where).front(), own);
    std::vector<fs::path> sorted = expected;
    for (fs::path& p : sorted) p = fs::weakly_canonical(p);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(quarvel::FindGameFolders(where), sorted);

    // XDG_DATA_HOME moves the front ends' data folder.
    where = {home, {}, home / "data"};
    const fs::path moved = Game(home / "data/wineprefixes/cfs3/drive_c/CFS3");
    const auto found = quarvel::FindGameFolders(where);
    EXPECT_NE(std::find(found.begin(), found.end(), fs::weakly_canonical(moved)), found.end());
    EXPECT_EQ(std::count(found.begin(), found.end(), fs::weakly_canonical(expected[1])), 0);

    EXPECT_TRUE(quarvel::FindGameFolders({}).empty());
}

}  // namespace
