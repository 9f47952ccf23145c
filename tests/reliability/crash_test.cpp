#include <gtest/gtest.h>

#include <filesystem>

#include "reliability/crash_harness.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "tile_library.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
using testing_support::GobFile;
using testing_support::Library;
using testing_support::Pattern;
using testing_support::TempDir;

// The tile library under every change that rewrites it: add, remove, and the
// one-rewrite replace of a tile.
TEST(CrashSafety, KilledLibraryRewritesLeaveTheOldOrTheNewLibrary) {
    TempDir dir;
    std::vector<testing_support::GobSpec> gobs;
    for (int i = 0; i < 300; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%6.6x.gob", i * 2);
        gobs.push_back({name, Pattern(100 + i % 50, i)});
    }
    const std::string original = Library(gobs);
    const std::string lib = dir.Str("game/global_layer/gsl.lib");
    const std::string gob = dir.Write("new.gob", GobFile("000101.gob", Pattern(3000, 9))).string();
    const std::string replacement = dir.Write("rep.gob", GobFile("000010.gob", Pattern(900, 8))).string();
    auto reset = [&] { dir.Write("game/global_layer/gsl.lib", original); };

    const std::vector<CrashCase> cases = {
        {"add", reset, [&] { return layer::AddGob(gob, lib); }, {lib}},
        {"remove", reset, [&] { return layer::RemGob("000010.gob", lib); }, {lib}},
        {"replace", reset,
         [&] { return layer::ReplaceGob("000010.gob", replacement, lib); }, {lib}},
    };
    int survived = 0;
    for (const CrashCase& c : cases) {
        CrashReport r = RunCrashCase(c, 80, 10);
        EXPECT_TRUE(r.failures.empty()) << r.failures.front();
        EXPECT_GT(r.oldVersions, 0) << c.name;
        survived += r.killPoints;
        // Nothing but the library stands where the game reads.
        EXPECT_EQ(VisibleFiles(dir.Str("game")), std::vector<std::string>{lib});
        // The next rewrite clears what the killed ones left.
        reset();
        ASSERT_EQ(c.run(), 1);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "game" / "global_layer"),
                                fs::directory_iterator()),
                  1);
    }
    EXPECT_GE(survived, 200);
    std::printf("kill points survived: %d\n", survived);
}

}  // namespace
}  // namespace reliability
