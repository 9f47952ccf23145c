/*
 * Checks that the calls behind the library's exports return an integer together with a status that
 * explains it. A table of failing calls runs against freshly written game folders and compares the
 * error code, the named file and part of the reason. Two further tests compare these integers with
 * those of the exported functions and make a call fail on the engine lock. The lock and its
 * timeout are shared beyond a single test, so a test that changes them has to put them back.
 */
#include "layer/exported.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "layerengine/exports.h"
#include "platform/engine_lock.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"

namespace layer {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Each call returns, beside the integer of its export, the reason it met:
// the file and the cause, named by the operation itself.
TEST(ExportedCalls, CarryTheReasonTheCallMet) {
    // One failing call. run gets the temporary folder and a complete game folder, may damage
    // either, and returns what the call gave. fileEnd is compared with the end of the path because
    // the temporary folder in front of it differs between runs.
    struct Case {
        const char* what;
        std::function<Counted(TempDir&, const GameFolder&)> run;
        ErrorCode code;
        std::string fileEnd;  // the named file ends so ("" for none)
        std::string reason;   // the reason holds this
    };
    // Each row breaks one thing, so that the status can be traced to it. The strings whose c_str()
    // is passed on are temporaries that live until the return expression is done, which covers the
    // whole call.
    const Case cases[] = {
        {"a gob the library does not hold",
         [](TempDir&, const GameFolder& g) { return exported::RemGob("nothere.gob", g.Library().string().c_str()); },
         ErrorCode::NotFound, "gsl.lib", "holds no gob named nothere.gob"},
        {"a library of two entries added as a gob",
         [](TempDir& d, const GameFolder& g) {
             d.Write("two.lib", Library({{"a.gob", Pattern(10, 1)}, {"b.gob", Pattern(10, 2)}}));
             return exported::AddGob(d.Str("two.lib").c_str(), g.Library().string().c_str());
         },
         ErrorCode::Malformed, "two.lib", "holds 2 entries"},
        {"a malformed tile library",
         [](TempDir& d, const GameFolder& g) {
             d.Write("one.gob", GobFile("2a6004.gob", Pattern(10, 3)));
             // The gob is well formed, so the failure has to be blamed on the library and not on
             // the first argument.
             g.WriteLibrary(std::string(30, '\x7f'));
             return exported::AddGob(d.Str("one.gob").c_str(), g.Library().string().c_str());
         },
         ErrorCode::Malformed, "gsl.lib", "directory runs past the end"},
        {"an empty layout",
         [](TempDir& d, const GameFolder&) {
             d.Write("none.lay", "");
             return exported::Lay2Gob(d.Str("none.lay").c_str(), d.Str("out.gob").c_str());
         },
         ErrorCode::Malformed, "none.lay", "is empty"},
        {"a layer index value with a comma",
         [](TempDir&, const GameFolder& g) {
             return exported::AddCSV(g.Index().string().c_str(), "airbase_single_1", "France", "Paris, Nord",
                                     "Field", "N1", 49, 2, 100, 90);
         },
         ErrorCode::Invalid, "", "the town \"Paris, Nord\" holds a comma"},
        {"a missing source library",
         [](TempDir& d, const GameFolder& g) {
             return exported::Merge(d.Str("missing.lib").c_str(), g.Library().string().c_str());
         },
         ErrorCode::Unreadable, "missing.lib", "cannot be opened"},
        {"a short FAC record",
         [](TempDir& d, const GameFolder& g) {
             d.Write("record.fac", "France\nParis\n");
             return exported::AddFac(g.Folder().c_str(), d.Str("record.fac").c_str());
         },
         ErrorCode::Malformed, "record.fac", "it holds 2 lines, fewer than 12"},
        {"an install without its quick-combat list",
         [](TempDir& d, const GameFolder& g) {
             // A full record is needed here: with a short one the call would fail on the record,
             // as in the row above, and the missing list would not be what is reported.
             d.Write("record.fac", FacLines().Text());
             fs::remove(g.QcList());
             return exported::AddFac(g.Folder().c_str(), d.Str("record.fac").c_str());
         },
         ErrorCode::Conflict, "qclocations.xml", "AB12: the quick-combat list is missing"},
        {"a list of gobs that is not there",
         [](TempDir& d, const GameFolder& g) {
             return exported::SplitList(d.Str("no-list.txt").c_str(), g.Library().string().c_str());
         },
         ErrorCode::Unreadable, "no-list.txt", "cannot be opened"},
    };
    for (const Case& c : cases) {
        // A new folder for each row keeps the damage done by one from reaching the next.
        TempDir dir;
        GameFolder game(dir.path() / "game");
        game.WriteTypical();
        const Counted r = c.run(dir, game);
        // These are EXPECT checks, so one wrong row does not hide the results of the rows after
        // it.
        EXPECT_EQ(r.value, 0) << c.what;
        EXPECT_EQ(r.status.code(), c.code) << c.what << ": " << r.status.Message();
        EXPECT_TRUE(r.status.file().ends_with(c.fileEnd)) << c.what << ": " << r.status.Message();
        EXPECT_NE(r.status.reason().find(c.reason), std::string::npos) << c.what << ": " << r.status.Message();
    }
}

// The export gives the integer of the call it is cut from; success carries Ok.
TEST(ExportedCalls, TheExportGivesTheCallsInteger) {
    TempDir dir;
    GameFolder game(dir.path() / "game");
    game.WriteTypical();
    dir.Write("record.fac", FacLines().Text());
    // Named strings, because their pointers are used by both the install and the removal below.
    const std::string folder = game.Folder(), record = dir.Str("record.fac");
    const Counted installed = exported::AddFac(folder.c_str(), record.c_str());
    EXPECT_EQ(installed.value, 3);
    EXPECT_TRUE(installed.status.ok()) << installed.status.Message();
    // Runs on the folder the install has just changed, so the order of the two calls matters. The
    // counts differ: 3 for the install, 4 for the removal.
    EXPECT_EQ(GSL_Remove_FAC(folder.c_str(), record.c_str()), 4);
    const Counted merged = exported::Merge(game.Library().string().c_str(), dir.Str("copy.lib").c_str());
    // Repeats the merge with the same source and target, so copy.lib may already be there from the
    // first call; the integer must be the same.
    EXPECT_EQ(GSL_Merge(game.Library().string().c_str(), dir.Str("copy.lib").c_str()), merged.value);
}

// A call that cannot have the engine lock says so, naming the lock's file.
TEST(ExportedCalls, NameTheLockWhenItIsNotObtained) {
    TempDir dir;
    GameFolder game(dir.path() / "game");
    game.WriteTypical();
    dir.Write("record.fac", FacLines().Text());
    // held tells this thread that the lock is taken, and release tells the holder to let it go.
    // Both outlive the thread, which is joined before they are destroyed.
    std::promise<void> held, release;
    std::thread holder([&] {
        platform::EngineLock lock;  // another thread waits for it as another process would
        held.set_value();
        release.get_future().wait();
    });
    // Without this wait the call below could get the lock first and succeed.
    held.get_future().wait();
    const auto timeout = platform::LockTimeout();
    // Shortened after the holder has its lock, so that just the call under test gives up after 50
    // ms.
    platform::SetLockTimeout(std::chrono::milliseconds(50));
    const Counted r = exported::AddFac(game.Folder().c_str(), dir.Str("record.fac").c_str());
    // Restored before the checks, so later tests wait the usual time whatever this one finds.
    platform::SetLockTimeout(timeout);
    release.set_value();
    // Has to come before the end of the test: destroying a thread that is still joinable ends the
    // program.
    holder.join();
    EXPECT_EQ(r.value, 0);
    EXPECT_EQ(r.status.code(), ErrorCode::LockTimeout) << r.status.Message();
    EXPECT_TRUE(r.status.file().ends_with("engine.lock")) << r.status.Message();
}

}  // namespace
}  // namespace layer
