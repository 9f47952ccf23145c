/*
 * Checks that ExplainFacFailure names the cause and the file that would stop a FAC record from
 * being installed or removed. The tests build a complete game folder and a good record, spoil one
 * thing, and compare the status that comes back. Two helper classes change state outside the
 * folder for one scope: an environment variable and the engine lock. They undo it in their
 * destructors, so the order in which they are declared and destroyed matters.
 */
#include "layer/fac_diagnosis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "layer/fac_record.h"
#include "platform/engine_lock.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"
#include "support/environment.h"

namespace layer {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// Sets an environment variable for one scope, restoring it afterwards.
class ScopedEnv {
public:
    // Keeps the pointer and not a copy of the name, so the name must outlive this object; a string
    // literal does.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before the change, as the pointer from getenv may not stay valid
        // after it. An empty old_ means the variable was not set, which is different from set to
        // nothing.
        if (const char* old = std::getenv(name)) old_ = old;
        testing_support::SetEnv(name, value.c_str());
    }
    ~ScopedEnv() {
        // A variable that was not there before is removed again rather than left with an empty
        // value.
        if (old_) testing_support::SetEnv(name_, old_->c_str());
        else testing_support::UnsetEnv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Holds the engine lock from another thread (the lock counts holders per
// thread, so this thread then has to wait for it like another process).
class LockHeldElsewhere {
public:
    // Returns after the other thread has reported whether it holds the lock, so code that follows
    // can rely on the lock being taken.
    LockHeldElsewhere() {
        holder_ = std::thread([this] {
            platform::EngineLock lock;
            held_.set_value(lock.Held());
            // Keeps the thread, and with it the lock, alive until the destructor sends the
            // release.
            release_.get_future().wait();
        });
        EXPECT_TRUE(held_.get_future().get());
    }
    ~LockHeldElsewhere() {
        // The release has to come before the join, or the two threads would wait for each other
        // without end. After the join the lock object is gone.
        release_.set_value();
        holder_.join();
    }

private:
    std::promise<bool> held_;
    std::promise<void> release_;
    std::thread holder_;
};

// Every class of cause an install or a removal meets is named with the file
// it concerns; a healthy folder has nothing to explain.
TEST(ExplainFacFailure, NamesTheFileAndTheCauseOfEachClass) {
    struct Case {
        const char* what;
        std::function<void(const GameFolder&, TempDir&)> plant;
        ErrorCode code;
        std::string fileEnd;   // the named file ends so
        std::string reason;    // the reason holds this
    };
    // The healthy row is the control: the same folder with nothing spoiled must give
    // ErrorCode::None. In the library row a folder takes the file's place, so the path exists but
    // cannot be read as a file.
    const Case cases[] = {
        {"healthy", [](const GameFolder&, TempDir&) {}, ErrorCode::None, "", ""},
        {"unreadable tile library",
         [](const GameFolder& g, TempDir&) {
             fs::remove(g.Library());
             fs::create_directory(g.Library());
         },
         ErrorCode::Unreadable, "gsl.lib", "is not a file"},
        {"read-only quick-combat list",
         [](const GameFolder& g, TempDir&) {
             fs::permissions(g.QcList(), fs::perms::owner_write | fs::perms::group_write |
                                             fs::perms::others_write,
                             fs::perm_options::remove);
         },
         ErrorCode::ReadOnly, "qclocations.xml", "is read-only"},
        {"malformed tile library",
         [](const GameFolder& g, TempDir&) { g.WriteLibrary(std::string(40, '\x7f')); },
         ErrorCode::Malformed, "gsl.lib", "malformed"},
        {"missing layer index", [](const GameFolder& g, TempDir&) { fs::remove(g.Index()); },
         ErrorCode::NotFound, "global_layer.csv", "is missing"},
        {"malformed record",
         [](const GameFolder&, TempDir& d) { d.Write("record.fac", "France\nParis\n"); },
         ErrorCode::Malformed, "record.fac", "malformed"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        GameFolder game(dir.path() / "game");
        game.WriteTypical();
        // Written before plant runs, because the malformed record row overwrites this file with
        // two lines.
        dir.Write("record.fac", FacLines().Text());
        c.plant(game, dir);
        const Status s = ExplainFacFailure(game.Folder(), dir.Str("record.fac"));
        EXPECT_EQ(s.code(), c.code) << c.what << ": " << s.Message();
        EXPECT_TRUE(s.file().ends_with(c.fileEnd)) << c.what << ": " << s.Message();
        EXPECT_NE(s.reason().find(c.reason), std::string::npos) << c.what << ": " << s.Message();
        std::error_code ec;
        // Gives back the write permission the read-only row took away, so the list can be deleted
        // with its folder. The error_code form keeps a failure here from throwing.
        fs::permissions(game.QcList(), fs::perms::owner_write, fs::perm_options::add, ec);
    }
}

TEST(ExplainFacFailure, NamesAnUnusableTemporaryFolder) {
    TempDir dir;
    GameFolder game(dir.path() / "game");
    game.WriteTypical();
    dir.Write("record.fac", FacLines().Text());
    dir.Write("not-a-folder", "x");
    // Declared after dir and game, so both are set up under the old TEMP and the variable is
    // restored before they are destroyed. The path exists but is a plain file, so no temporary
    // file can be created beneath it.
    ScopedEnv temp("TEMP", dir.Str("not-a-folder"));
    const Status s = ExplainFacFailure(game.Folder(), dir.Str("record.fac"));
    EXPECT_EQ(s.code(), ErrorCode::TempFolder) << s.Message();
    EXPECT_NE(s.Message().find("not-a-folder"), std::string::npos) << s.Message();
    EXPECT_NE(s.reason().find("is a file"), std::string::npos) << s.Message();
}

TEST(ExplainFacFailure, NamesTheLockWhenItIsNotObtained) {
    TempDir dir;
    GameFolder game(dir.path() / "game");
    game.WriteTypical();
    dir.Write("record.fac", FacLines().Text());
    const auto timeout = platform::LockTimeout();
    // Declared outside the block so that the checks run after the lock is released and the timeout
    // is back to its old value.
    Status s;
    {
        LockHeldElsewhere other;  // waits as long as the engine does
        // Lowered once the other thread has the lock; set earlier, it would also shorten that
        // thread's own wait.
        platform::SetLockTimeout(std::chrono::milliseconds(50));
        s = ExplainFacFailure(game.Folder(), dir.Str("record.fac"));
        platform::SetLockTimeout(timeout);
    }
    EXPECT_EQ(s.code(), ErrorCode::LockTimeout) << s.Message();
    EXPECT_TRUE(s.file().ends_with("engine.lock")) << s.Message();
}

}  // namespace
}  // namespace layer
