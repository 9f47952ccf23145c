// Where a window started without a game folder looks, and the folders the
// user chose before: kept newest first, each once, and offered before the
// ones found in the Wine prefixes while they are still game folders.
#include "core/game_folder_offer.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

fs::path Game(const fs::path& folder) {
    fs::create_directories(folder / "global_layer");
    std::ofstream(folder / "common.dll") << "x";
    std::ofstream(folder / "global_layer" / "gsl.lib") << "x";
    return folder;
}

TEST(GameFolderOffer, TheProgramsFolderComesFirstThenTheCurrentOne) {
    testing_support::TempDir scratch;
    const fs::path program = scratch.path() / "program";
    const fs::path current = Game(scratch.path() / "current");
    fs::create_directories(program);
    EXPECT_EQ(quarvel::GameFolderWithoutAsking(program, current), current);
    Game(program);
    EXPECT_EQ(quarvel::GameFolderWithoutAsking(program, current), program);
    EXPECT_EQ(quarvel::GameFolderWithoutAsking(scratch.path() / "none", scratch.path()), std::nullopt);
}

TEST(GameFolderOffer, AChosenFolderGoesFirstOnceAndTheOldestDropOut) {
    Paths kept;
    for (int i = 0; i < 10; ++i) kept = quarvel::KeepChosenGameFolder(kept, "/games/cfs3-" + std::to_string(i));
    ASSERT_EQ(kept.size(), quarvel::kKeptGameFolders);
    EXPECT_EQ(kept.front(), fs::path("/games/cfs3-9"));
    EXPECT_EQ(kept.back(), fs::path("/games/cfs3-2"));
    // Chosen again (written with a trailing separator): moved to the front, not repeated.
    kept = quarvel::KeepChosenGameFolder(kept, "/games/cfs3-5/");
    EXPECT_EQ(kept.size(), quarvel::kKeptGameFolders);
    EXPECT_EQ(kept.front(), fs::path("/games/cfs3-5/"));
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [](const fs::path& p) { return quarvel::SameFolder(p, "/games/cfs3-5"); }),
              1);
}

TEST(GameFolderOffer, KeptFoldersThatAreStillGameFoldersComeBeforeTheFoundOnes) {
    testing_support::TempDir scratch;
    const fs::path keptGame = Game(scratch.path() / "kept");
    const fs::path gone = scratch.path() / "gone";  // no longer a game folder
    const fs::path found = Game(scratch.path() / "prefix" / "drive_c" / "CFS3");
    const Paths offer = quarvel::GameFoldersToOffer({gone, keptGame}, {found, keptGame / ""});
    EXPECT_EQ(offer, (Paths{keptGame, found}));
}

TEST(GameFolderOffer, TheKeptListReadsBackAsItWasWritten) {
    const Paths kept{fs::path(u8"/games/Zürich é ł/CFS3"), "/games/other"};
    const std::string text = quarvel::KeptGameFoldersText(kept);
    EXPECT_EQ(quarvel::ParseKeptGameFolders(text), kept);
    EXPECT_EQ(quarvel::ParseKeptGameFolders("a\r\n\r\nb\n"), (Paths{"a", "b"}));
    EXPECT_TRUE(quarvel::ParseKeptGameFolders("").empty());
}

}  // namespace
