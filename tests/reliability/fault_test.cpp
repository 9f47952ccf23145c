// Faults injected through the platform layer into every exported operation
// that rewrites a game file: a full disk at each write, a target that cannot
// be replaced, a folder that cannot be written, and a file (a game file or a
// work file) that vanishes between two steps. The operation reports the
// failure and no game file is left in any state but its old one (or, for the
// operations that rewrite several files one after another, its old or its
// new one, with the result counting only the steps that succeeded).
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "layerengine/exports.h"
#include "platform/file.h"
#include "reliability/small_game.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
namespace platform = layer::platform;
using platform::FileStep;
using namespace testing_support;

using Files = std::map<std::string, std::optional<std::string>>;

struct GameOp {
    std::string name;
    std::function<int()> run;
    int success;            // the result when nothing fails
    bool severalFiles;      // rewrites its files one after another
    bool installed = false; // starts from the folder with the addon installed
};

class Faults : public ::testing::Test {
protected:
    TempDir dir;
    GameFolder game{dir.path() / "game"};
    GameFolder::Snapshot base, installed;
    std::string record = dir.Write("addon.fac", AddonAirbase(3).Text()).string();
    std::string addonLib = dir.Write("addon.lib", AddonLibrary()).string();
    std::string addonGob = dir.Write("addon.gob", GobFile("2a5ffc.gob", Pattern(700, 7))).string();
    std::string layout =
        dir.Write("t.lay", "V1.0,N50 0.0300,W0 59.9700\r\nhangar1,10.5,-20.25,90.0\r\n").string();
    std::string lib = game.Library().string(), index = game.Index().string(),
                qc = game.QcList().string(), folder = game.Folder();
    int faults = 0;

    void SetUp() override {
        WriteSmallGame(game);
        base = game.Read();
        ASSERT_EQ(GSL_Add_FAC(folder.c_str(), record.c_str()), 3);
        installed = game.Read();
    }
    void TearDown() override {
        platform::SetFaultHook({});
        platform::FailWritesAfter(-1);
    }

    std::vector<GameOp> Ops() {
        const char* l = lib.c_str();
        return {
            {"GSL_AddGob", [=, this] { return GSL_AddGob(addonGob.c_str(), l); }, 1, false},
            {"GSL_RemGob", [=] { return GSL_RemGob("2a6000.gob", l); }, 1, false},
            {"GSL_Merge", [=, this] { return GSL_Merge(addonLib.c_str(), l); }, AddonLibraryGobs(),
             false},
            {"GSL_Split", [=, this] { return GSL_Split(addonLib.c_str(), l); }, AddonLibraryGobs(),
             false},
            {"GSL_Insert_Layout", [=, this] { return GSL_Insert_Layout(l, layout.c_str()); }, 1,
             false},
            {"GSL_Add_Facility",
             [=] { return GSL_Add_Facility(l, "airbase_single_1", "F1", 50.5, 3.5, 10, 45); }, 1,
             false},
            {"GSL_Remove_Facility",
             [=] { return GSL_Remove_Facility(l, "airbase_large_2", "D100", 48.37, -0.44); }, 1,
             false},
            {"GSL_Modify_Facility_Name",
             [=, this] { return GSL_Modify_Facility_Name(folder.c_str(), "D100", "airbase_x_3"); },
             1, true},
            {"GSL_Add_QCLocation",
             [=, this] {
                 return GSL_Add_QCLocation(qc.c_str(), "France", "Lille", "Q1", "CFS3Europe", 50.6,
                                           3.1);
             },
             1, false},
            {"GSL_Remove_QCLocation",
             [=, this] { return GSL_Remove_QCLocation(qc.c_str(), "London", "D1"); }, 1, false},
            {"GSL_Remove_QCCountry",
             [=, this] { return GSL_Remove_QCCountry(qc.c_str(), kEmptyCountry); }, 1, false},
            {"GSL_Add_CSV",
             [=, this] {
                 return GSL_Add_CSV(index.c_str(), "airbase_single_1", "France", "Lille", "Q Field",
                                    "Q1", 50.6, 3.1, 20, 90);
             },
             1, false},
            {"GSL_Remove_CSV", [=, this] { return GSL_Remove_CSV(index.c_str(), "T10"); }, 1,
             false},
            {"GSL_Add_FAC", [=, this] { return GSL_Add_FAC(folder.c_str(), record.c_str()); }, 3,
             true},
            {"GSL_Remove_FAC",
             [=, this] { return GSL_Remove_FAC(folder.c_str(), record.c_str()); }, 4, true, true},
        };
    }

    // One spelling of a path, whichever separators the engine put together
    // (`\` and `/` are both separators on Windows).
    static std::string Spelled(const fs::path& p) { return fs::path(p).make_preferred().lexically_normal().string(); }

    Files Read() const {
        Files f;
        for (const std::string& p : {lib, index, qc})
            f[p] = fs::exists(p) ? std::optional(ReadFile(p)) : std::nullopt;
        return f;
    }
    void Reset(const GameOp& op) {
        game.Restore(op.installed ? installed : base);
        for (const auto& e : fs::directory_iterator(dir.path() / "tmp")) fs::remove_all(e.path());
    }

    // Runs `op` with `hook` armed and checks what it leaves: `deleted` are the
    // game files the hook removed, which must stay gone.
    void Check(const GameOp& op, const Files& before, const Files& after,
               const platform::FaultHook& hook, const std::string& fault,
               const std::set<std::string>& deleted = {}) {
        platform::SetFaultHook(hook);
        const int result = op.run();
        platform::SetFaultHook({});
        ++faults;
        Expect(op, before, after, result, fault, deleted);
    }

    void Expect(const GameOp& op, const Files& before, const Files& after, int result,
                const std::string& fault, const std::set<std::string>& deleted) {
        const Files now = Read();
        const std::string what = op.name + " with " + fault;
        if (!op.severalFiles) {
            EXPECT_EQ(result, 0) << what;
            for (const auto& [file, bytes] : now) {
                if (deleted.count(Spelled(file))) {
                    EXPECT_FALSE(bytes) << what << ": " << file << " came back";
                } else {
                    EXPECT_TRUE(bytes == before.at(file)) << what << ": " << file << " changed";
                }
            }
            return;
        }
        EXPECT_LT(result, op.success) << what;
        for (const auto& [file, bytes] : now) {
            if (deleted.count(Spelled(file))) {
                EXPECT_FALSE(bytes) << what << ": " << file << " came back";
            } else {
                EXPECT_TRUE(bytes == before.at(file) || bytes == after.at(file))
                    << what << ": " << file << " is neither old nor new";
            }
        }
    }
};

TEST_F(Faults, EveryExportedRewriteReportsItsFaultAndKeepsTheGameFiles) {
    const std::string gameRoot = dir.Str("game");
    const std::string tempRoot = dir.Str("tmp");
    auto inGame = [&](const fs::path& p) { return p.string().rfind(gameRoot, 0) == 0; };
    auto inTemp = [&](const fs::path& p) { return p.string().rfind(tempRoot, 0) == 0; };

    for (const GameOp& op : Ops()) {
        SCOPED_TRACE(op.name);
        // A run without faults: its result, its files, its steps and its reads.
        Reset(op);
        const Files before = Read();
        const long long start = platform::WriteStepsTaken();
        int gameReads = 0, workReads = 0;
        platform::SetFaultHook([&](FileStep step, const fs::path& p) {
            if (step == FileStep::OpenRead && inGame(p)) ++gameReads;
            if (step == FileStep::OpenRead && inTemp(p)) ++workReads;
            return 0;
        });
        ASSERT_EQ(op.run(), op.success);
        platform::SetFaultHook({});
        const long long steps = platform::WriteStepsTaken() - start;
        const Files after = Read();
        ASSERT_NE(after, before);

        // A full disk at each write step of the run (at most 40 of them, spread).
        for (long long k = 0, points = std::min<long long>(steps, 40); k < points; ++k) {
            const long long n = steps * k / points;
            Reset(op);
            platform::FailWritesAfter(n, ENOSPC);
            const int result = op.run();
            platform::FailWritesAfter(-1);
            ++faults;
            Expect(op, before, after, result, "a full disk at write " + std::to_string(n), {});
        }

        // A game file that cannot be replaced.
        Reset(op);
        Check(op, before, before,
              [&](FileStep step, const fs::path& p) {
                  return step == FileStep::Rename && inGame(p) ? EBUSY : 0;
              },
              "targets that cannot be replaced");
        // A game folder that cannot be written.
        Reset(op);
        Check(op, before, before,
              [&](FileStep step, const fs::path& p) {
                  return step == FileStep::OpenTemp && inGame(p) ? EROFS : 0;
              },
              "folders that cannot be written");

        // A game file or a work file that vanishes just before the operation
        // opens it again: at each read of the run in turn.
        for (int k = 1; k <= gameReads + workReads; ++k) {
            Reset(op);
            int seen = 0;
            std::set<std::string> deleted;
            Check(op, before, after,
                  [&](FileStep step, const fs::path& p) {
                      if (step == FileStep::OpenRead && (inGame(p) || inTemp(p)) && ++seen == k) {
                          fs::remove(p);
                          if (inGame(p)) deleted.insert(Spelled(p));
                      }
                      return 0;
                  },
                  "the file of read " + std::to_string(k) + " gone", deleted);
            // `deleted` is filled while the operation runs: check it again now.
            for (const std::string& f : deleted) EXPECT_FALSE(fs::exists(f)) << f;
        }
    }
    EXPECT_GE(faults, 300);
    std::printf("faults injected: %d\n", faults);
}

}  // namespace
}  // namespace reliability
