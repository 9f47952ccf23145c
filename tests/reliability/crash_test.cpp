#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "layer/fac_record.h"
#include "layer/library_maintenance.h"
#include "layer/tile_library.h"
#include "layer/transaction.h"
#include "layerengine/exports.h"
#include "platform/file.h"
#include "reliability/crash_harness.h"
#include "reliability/small_game.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace reliability {

using testing_support::ResultOf;
namespace {

namespace fs = std::filesystem;
using testing_support::GobFile;
using testing_support::Library;
using testing_support::Pattern;
using testing_support::TempDir;

// The tile library under every change that rewrites it: add, remove, and the
// one-rewrite replace of a tile.
TEST(CrashSafety, KilledLibraryRewritesLeaveTheOldOrTheNewLibrary) {
#if defined(_WIN32)
    GTEST_SKIP() << "the operations it kills are closures over this process's folders, which a "
                    "second copy of the program started on Windows does not share; "
                    "CrashSafety.AnInstallAndARemovalKilledInASecondProcessEndAllOldOrAllNew kills there";
#endif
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
        {"add", reset, [&] { return ResultOf(layer::AddGob(gob, lib)); }, {lib}},
        {"remove", reset, [&] { return ResultOf(layer::RemGob("000010.gob", lib)); }, {lib}},
        {"replace", reset,
         [&] { return ResultOf(layer::ReplaceGob("000010.gob", replacement, lib)); }, {lib}},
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

// An airbase install and removal and a library merge on a small game folder,
// killed at step points spread over each whole operation and at random
// delays. An install or removal is a transaction: after a kill and the
// recovery any program of ours starts with, the three files are all old or
// all new. A merge replaces the library alone, old or new.
TEST(CrashSafety, KilledInstallsRemovalsAndMergesLeaveEveryGameFileOldOrNew) {
#if defined(_WIN32)
    GTEST_SKIP() << "the operations it kills are closures over this process's folders, which a "
                    "second copy of the program started on Windows does not share; "
                    "CrashSafety.AnInstallAndARemovalKilledInASecondProcessEndAllOldOrAllNew kills there";
#endif
    TempDir dir;
    testing_support::GameFolder game(dir.path() / "game");
    WriteSmallGame(game);
    const auto base = game.Read();
    const std::string record = dir.Write("addon.fac", AddonAirbase(1).Text()).string();
    ASSERT_EQ(ResultOf(layer::AddFac(game.Folder(), record)), 3);
    const auto installed = game.Read();
    const std::string addon = dir.Write("addon.lib", AddonLibrary()).string();
    const std::string lib = game.Library().string();

    const std::vector<std::string> watched = {lib, game.Index().string(), game.QcList().string()};
    auto reads = [&] { return CheckGameFiles(game); };
    // A fresh start: the files, and no record of earlier transactions.
    auto restore = [&](const testing_support::GameFolder::Snapshot& s) {
        game.Restore(s);
        fs::remove_all(dir.path() / "game" / "Quarvel");
    };
    auto recover = [&] { ASSERT_TRUE(layer::Recover(game.Folder()).ok()); };
    const std::vector<CrashCase> cases = {
        {"install", [&] { restore(base); },
         [&] { return ResultOf(layer::AddFac(game.Folder(), record)); }, watched, reads, recover},
        {"removal", [&] { restore(installed); },
         [&] { return ResultOf(layer::RemoveFac(game.Folder(), record)); }, watched, reads, recover},
        {"merge", [&] { game.Restore(base); }, [&] { return ResultOf(layer::Merge(addon, lib)); }, watched,
         reads},
    };
    int survived = 0;
    for (const CrashCase& c : cases) {
        CrashReport r = RunCrashCase(c, 100, c.recover ? 80 : 15);
        EXPECT_TRUE(r.failures.empty()) << r.failures.size() << " failures, first: " << r.failures.front();
        EXPECT_GT(r.oldVersions, 0) << c.name;
        // A transaction writes each file once: few steps, every one of them killed.
        EXPECT_GE(r.steps, c.recover ? 20 : 100) << c.name << ": too few write steps";
        survived += r.killPoints;
        std::printf("%s: %lld write steps, %d kills, %d all old, %d all new\n", c.name.c_str(),
                    r.steps, r.killPoints, r.oldVersions, r.newVersions);
    }
    // Only the three game files stand where the game reads.
    auto sorted = watched;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(VisibleFiles(dir.Str("game")), sorted);
    EXPECT_GE(survived, 300);
    std::printf("kill points survived: %d\n", survived);
}

// GSL_Add_FAC and GSL_Remove_FAC killed at each of their write steps in a
// second copy of this program (forked on POSIX, started again on Windows,
// where the kill is TerminateProcess): after the recovery every program of ours
// starts with, the three game files are all as before or all as after.
TEST(CrashSafety, AnInstallAndARemovalKilledInASecondProcessEndAllOldOrAllNew) {
    TempDir dir;
    testing_support::GameFolder game(dir.path() / "game");
    WriteSmallGame(game);
    const std::string folder = game.Folder();
    const std::string record = dir.Write("addon.fac", AddonAirbase(2).Text()).string();
    const auto reset = [&](const testing_support::GameFolder::Snapshot& s) {
        game.Restore(s);
        fs::remove_all(dir.path() / "game" / "Quarvel");
    };
    const auto base = game.Read();
    ASSERT_EQ(GSL_Add_FAC(folder.c_str(), record.c_str()), 3);
    const auto installed = game.Read();
    const struct {
        const char* name;
        const testing_support::GameFolder::Snapshot& before;
    } cases[] = {{"install", base}, {"remove", installed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset(c.before);
        const long long start = layer::platform::WriteStepsTaken();
        ASSERT_EQ(std::string(c.name) == "install" ? GSL_Add_FAC(folder.c_str(), record.c_str())
                                                  : GSL_Remove_FAC(folder.c_str(), record.c_str()),
                  std::string(c.name) == "install" ? 3 : 4);
        const long long steps = layer::platform::WriteStepsTaken() - start;
        const auto after = game.Read();
        int killed = 0;
        for (long long step = 0; step < steps; ++step) {
            reset(c.before);
            // values: the game folder, the record, the step to die at, the operation.
            testing_support::ChildProcess child(
                "killed", {folder, record, std::to_string(step), c.name},
                [](const std::vector<std::string>& v) {
                    layer::platform::SetSyncEnabled(false);
                    layer::platform::CrashAfterSteps(std::stoll(v[2]));
                    const bool install = v[3] == "install";
                    const int got = install ? GSL_Add_FAC(v[0].c_str(), v[1].c_str())
                                            : GSL_Remove_FAC(v[0].c_str(), v[1].c_str());
                    return got == (install ? 3 : 4) ? 0 : 1;
                });
            ASSERT_TRUE(child.Started());
            if (child.Wait() == -1) ++killed;
            ASSERT_TRUE(layer::Recover(folder).ok()) << step;
            const auto now = game.Read();
            EXPECT_TRUE(now == c.before || now == after) << "killed at step " << step;
        }
        EXPECT_EQ(killed, steps);
    }
}

}  // namespace
}  // namespace reliability
