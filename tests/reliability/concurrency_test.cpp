// Two processes working on one game folder at once. The engine's work files
// have fixed names and every install rewrites whole game files, so without
// the per-user engine lock one process's rewrite would drop the other's
// update or mix their work files. With it, every update lands; and a process
// that cannot get the lock in time gives up with 0 instead of hanging.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "layer/facility.h"
#include "layer/layer_index.h"
#include "layer/qc_locations.h"
#include "layerengine/exports.h"
#include "platform/engine_lock.h"
#include "reliability/small_game.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace reliability {
namespace {

using namespace testing_support;
namespace platform = layer::platform;

std::string Id(int process, int round) {
    return "P" + std::to_string(process) + "R" + std::to_string(round);
}

bool IndexHolds(const GameFolder& game, const std::string& id) {
    const std::string text = ReadFile(game.Index());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (layer::RowBelongsTo(std::string_view(text).substr(pos, end - pos), id)) return true;
        pos = end + 1;
    }
    return false;
}

bool QcListHolds(const GameFolder& game, const std::string& id) {
    const std::string text = ReadFile(game.QcList());
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        if (layer::AirbaseId(std::string_view(text).substr(pos, end - pos)) == id) return true;
        pos = end + 1;
    }
    return false;
}

// Each process installs its own airbases round after round and, every other
// round, removes the one it installed the round before. The airbases of the
// two processes share tiles, towns and countries, so their rewrites touch the
// same bytes of all three files.
TEST(ConcurrentUse, TwoProcessesInstallingAndRemovingLoseNoUpdate) {
    TempDir dir;
    GameFolder game(dir.path() / "game");
    WriteSmallGame(game);
    constexpr int kRounds = 24;
    auto recordPath = [&](int p, int r) { return dir.Str("p" + std::to_string(p) + "r" + std::to_string(r) + ".fac"); };
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < kRounds; ++r) {
            FacLines l = AddonAirbase(r);
            l.id = Id(p, r);
            dir.Write("p" + std::to_string(p) + "r" + std::to_string(r) + ".fac", l.Text());
        }
    }
    const std::string folder = game.Folder();

    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            close(gate[1]);
            char c;
            (void)!read(gate[0], &c, 1);  // both start when the gate closes
            int wrong = 0;
            for (int r = 0; r < kRounds; ++r) {
                if (GSL_Add_FAC(folder.c_str(), recordPath(p, r).c_str()) != 3) ++wrong;
                if (r % 2 == 1 && GSL_Remove_FAC(folder.c_str(), recordPath(p, r - 1).c_str()) != 4)
                    ++wrong;
            }
            _exit(wrong);
        }
    }
    close(gate[0]);
    close(gate[1]);
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "operations that did not report full success";
    }

    EXPECT_EQ(CheckGameFiles(game), "");
    for (int p = 0; p < 2; ++p) {
        for (int r = 0; r < kRounds; ++r) {
            const bool kept = r % 2 == 1;
            const std::string id = Id(p, r);
            EXPECT_EQ(layer::FacilityNameOf(folder, id).has_value(), kept) << id;
            EXPECT_EQ(IndexHolds(game, id), kept) << id;
            EXPECT_EQ(QcListHolds(game, id), kept) << id;
        }
    }
    // The default airbases are all still there.
    for (int n = 100; n < 111; ++n) {
        const std::string id = "D" + std::to_string(n);
        EXPECT_TRUE(layer::FacilityNameOf(folder, id).has_value()) << id;
        EXPECT_TRUE(IndexHolds(game, id)) << id;
    }
}

// Another process holds the lock and does not let go: every exported
// operation waits its time, returns 0 and leaves the game files alone.
TEST(ConcurrentUse, AnOperationThatWaitsTooLongForTheLockGivesUpWithZero) {
    TempDir dir;
    GameFolder game(dir.path() / "game");
    WriteSmallGame(game);
    const auto before = game.Read();
    const std::string record = dir.Write("addon.fac", AddonAirbase(2).Text()).string();
    const std::string addon = dir.Write("addon.lib", AddonLibrary()).string();
    const std::string folder = game.Folder(), lib = game.Library().string();

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(release[1]);
        platform::EngineLock held;
        char c = held.Held() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(release[0], &c, 1);  // until the test lets go (or ends)
        _exit(0);
    }
    close(release[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');

    const auto saved = platform::LockTimeout();
    platform::SetLockTimeout(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GSL_Add_FAC(folder.c_str(), record.c_str()), 0);
    EXPECT_EQ(GSL_Remove_FAC(folder.c_str(), record.c_str()), 0);
    EXPECT_EQ(GSL_Merge(addon.c_str(), lib.c_str()), 0);
    EXPECT_EQ(GSL_Remove_CSV(game.Index().string().c_str(), "T10"), 0);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(game.Read() == before);
    // Four waits of 0.2 s each: far from a hang.
    EXPECT_LT(waited, std::chrono::seconds(20));

    close(release[1]);
    int status = 0;
    waitpid(child, &status, 0);
    close(ready[0]);
    close(ready[1]);
    platform::SetLockTimeout(std::chrono::seconds(10));
    EXPECT_EQ(GSL_Add_FAC(folder.c_str(), record.c_str()), 3);  // free again
    platform::SetLockTimeout(saved);
}

}  // namespace
}  // namespace reliability
