// The journal trusts nothing it finds: recovery checks every file against the
// sizes and hashes it records before it moves one, stops on a game file it
// does not know, and is idempotent; undo undoes exactly the last transaction;
// nothing under Quarvel/Transactions is followed out of the folder; restore
// and the path-taking exports go through the same door.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "layer/fac_record.h"
#include "layer/journal.h"
#include "layer/transaction.h"
#include "layerengine/exports.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "reliability/small_game.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace reliability {
namespace {

namespace fs = std::filesystem;
namespace platform = layer::platform;
using layer::LayerChange;
using testing_support::GameFolder;
using testing_support::ReadFile;
using testing_support::TempDir;
using Snapshot = GameFolder::Snapshot;

LayerChange Change(int n) { return ChangeOf(AddonAirbase(n)); }

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Flipped(std::string bytes) {
    bytes[bytes.size() / 2] ^= 0x5a;
    return bytes;
}

class Journal : public ::testing::Test {
public:
    void SetUp() override {
        WriteSmallGame(game);
        before = game.Read();
    }
    fs::path Txn() const { return dir.path() / "game" / "Quarvel" / "Transactions"; }
    fs::path History(int n) const { return Txn() / "history" / std::to_string(n); }
    fs::path Staging(const fs::path& file) const { return fs::path(file.string() + ".txn-new"); }

    // Installs two addon airbases as transaction 1 and returns the files after.
    Snapshot Install() {
        const layer::BatchResult r = layer::RunBatch(folder, {Change(1), Change(2)});
        EXPECT_TRUE(r.status.ok()) << r.status.Message();
        EXPECT_EQ(r.number, 1);
        return game.Read();
    }

    // Puts the folder back as a power cut after the journal of transaction 1
    // and before its first rename left it: the new versions wait beside the
    // old game files, the journal names them.
    void InterruptedInstall(const Snapshot& after) {
        fs::copy_file(History(1) / "record", Txn() / "journal");
        fs::rename(History(1) / "record", History(1) / "record.pending");
        WriteBytes(Staging(game.Library()), after.library);
        WriteBytes(Staging(game.Index()), after.index);
        WriteBytes(Staging(game.QcList()), after.qcList);
        game.Restore(before);
    }

    TempDir dir;
    GameFolder game{dir.path() / "game"};
    std::string folder = game.Folder();
    Snapshot before;
};

// A large new version is fingerprinted from the written file as it is being
// written: the fingerprint is the file's, whichever way its bytes went (each
// write, a copy from a file that lands where it lies within a page, one that
// does not), and a write that fails leaves no new version and no reader
// waiting.
TEST_F(Journal, ALargeNewVersionCarriesTheFingerprintOfTheWrittenFile) {
    namespace journal = layer::journal;
    const journal::Folder f = journal::Locate(folder);
    std::string source(11u << 20, '\0');
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>((i * 2654435761u) >> 13);
    const fs::path from = dir.Write("source.bin", source);
    auto write = [&](platform::ByteSink& out) {
        platform::InFile in(from);
        std::string block(300u << 10, 'w');
        for (int i = 0; i < 20; ++i)
            if (!out.Write(block.data(), block.size() - static_cast<std::size_t>(i))) return false;
        const std::uint64_t at = 20 * block.size() - 190;  // where the file stands
        return in.CopyRangeTo(out, 4096 * 3 + at % 4096, 4096 * 3 + at % 4096 + (4u << 20)) &&
               in.CopyRangeTo(out, 17, (5u << 20) + 17) && out.Write("end", 3);
    };
    platform::Fingerprint gameBefore;
    const auto staged = journal::StageLarge(f, journal::kLibrary, write, &gameBefore);
    ASSERT_TRUE(staged);
    const fs::path staging = Staging(game.Library());
    EXPECT_EQ(staged->size, fs::file_size(staging));
    EXPECT_GT(staged->size, 13u << 20);
    EXPECT_EQ(staged->hash, platform::FingerprintOf(staging).hash);
    EXPECT_EQ(gameBefore.hash, platform::FingerprintOf(game.Library()).hash);
    EXPECT_EQ(game.Read().library, before.library);

    fs::remove(staging);
    int calls = 0;
    auto failing = [&](platform::ByteSink& out) {
        std::string block(1u << 20, 'x');
        for (int i = 0; i < 9; ++i) out.Write(block.data(), block.size());
        return ++calls < 0;
    };
    EXPECT_FALSE(journal::StageLarge(f, journal::kLibrary, failing));
    EXPECT_FALSE(fs::exists(staging));
}

TEST_F(Journal, RecoveryMovesNothingIntoPlaceThatDoesNotMatchTheJournal) {
    struct Case {
        const char* what;
        std::function<void(Journal&, const Snapshot& after)> damage;
        bool completed;          // else rolled back
        const char* refusal;     // recovery stops with this, changing nothing
    } cases[] = {
        {"everything waits as written", [](Journal&, const Snapshot&) {}, true, nullptr},
        {"a waiting file is damaged",
         [](Journal& t, const Snapshot& after) { WriteBytes(t.Staging(t.game.Index()), Flipped(after.index)); },
         false, nullptr},
        {"a waiting file is missing and the library already replaced",
         [](Journal& t, const Snapshot& after) {
             fs::remove(t.Staging(t.game.QcList()));
             fs::rename(t.Staging(t.game.Library()), t.game.Library());
             (void)after;
         },
         false, nullptr},
        {"a roll-back was cut short after its second name of the kept version",
         [](Journal& t, const Snapshot&) {
             fs::remove(t.Staging(t.game.QcList()));
             fs::rename(t.Staging(t.game.Library()), t.game.Library());
             fs::copy_file(t.History(1) / "gsl.lib.before", t.History(1) / "gsl.lib.before.back");
         },
         false, nullptr},
        {"the kept version to roll back to is damaged",
         [](Journal& t, const Snapshot&) {
             fs::remove(t.Staging(t.game.QcList()));
             fs::rename(t.Staging(t.game.Library()), t.game.Library());
             const fs::path kept = t.History(1) / "gsl.lib.before";
             WriteBytes(kept, Flipped(ReadFile(kept)));
         },
         false, "the kept version of"},
        {"a game file matches neither side",
         [](Journal& t, const Snapshot&) { WriteBytes(t.game.Index(), t.before.index + "changed by hand\r\n"); },
         false, "is neither the version before"},
    };
    const Snapshot after = Install();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from transaction 1 made afresh, then cut short.
        game.Restore(before);
        fs::remove_all(Txn());
        ASSERT_EQ(Install(), after);
        InterruptedInstall(after);
        c.damage(*this, after);
        const Snapshot found = game.Read();
        const layer::Status first = layer::Recover(folder);
        if (c.refusal) {
            EXPECT_FALSE(first.ok());
            EXPECT_NE(first.Message().find(c.refusal), std::string::npos) << first.Message();
            EXPECT_EQ(game.Read(), found);
            EXPECT_TRUE(fs::exists(Txn() / "journal"));
            // It stays stopped, changing nothing, until someone decides.
            EXPECT_FALSE(layer::Recover(folder).ok());
            EXPECT_EQ(game.Read(), found);
            EXPECT_FALSE(layer::RunBatch(folder, {Change(3)}).status.ok());
            // Set aside, the journal lets the folder be worked on as it is.
            fs::rename(Txn() / "journal", dir.path() / "journal.aside");
            EXPECT_TRUE(layer::Recover(folder).ok());
            EXPECT_EQ(game.Read(), found);
            continue;
        }
        ASSERT_TRUE(first.ok()) << first.Message();
        EXPECT_EQ(game.Read(), c.completed ? after : before);
        EXPECT_FALSE(fs::exists(Txn() / "journal"));
        for (const fs::path& p : {game.Library(), game.Index(), game.QcList()}) EXPECT_FALSE(fs::exists(Staging(p)));
        EXPECT_EQ(fs::exists(History(1) / "record"), c.completed);
        // A second recovery finds nothing more to do.
        const Snapshot settled = game.Read();
        EXPECT_TRUE(layer::Recover(folder).ok());
        EXPECT_EQ(game.Read(), settled);
    }
}

TEST_F(Journal, UndoUndoesExactlyTheLastTransactionOrNothing) {
    struct Case {
        const char* what;
        std::function<void(Journal&)> damage;
        const char* refusal;
    } cases[] = {
        {"the last record is damaged",
         [](Journal& t) { WriteBytes(t.History(2) / "record", "cfs3-layer transaction 1\nnumber 2\n"); },
         "the record of transaction 2 is damaged"},
        {"the last record is gone with its folder",
         [](Journal& t) { fs::remove_all(t.History(2)); }, "the record of the last transaction (2) is missing"},
        {"a game file is not as the last transaction left it",
         [](Journal& t) {
             WriteBytes(t.game.Index(), ReadFile(t.game.Index()) + "a row by hand\r\n");
             ASSERT_TRUE(layer::RecordOwnWrite(t.folder).ok());  // not drift: ours
         },
         "is not as transaction 2 left it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.Restore(before);
        fs::remove_all(Txn());
        ASSERT_TRUE(layer::RunBatch(folder, {Change(1)}).status.ok());
        ASSERT_TRUE(layer::RunBatch(folder, {Change(2)}).status.ok());
        c.damage(*this);
        const Snapshot found = game.Read();
        const layer::UndoResult r = layer::Undo(folder, false);
        EXPECT_FALSE(r.status.ok());
        EXPECT_NE(r.status.Message().find(c.refusal), std::string::npos) << r.status.Message();
        EXPECT_EQ(game.Read(), found);
    }
    // history lists a damaged record as damaged, not as missing.
    game.Restore(before);
    fs::remove_all(Txn());
    ASSERT_TRUE(layer::RunBatch(folder, {Change(1)}).status.ok());
    ASSERT_TRUE(layer::RunBatch(folder, {Change(2)}).status.ok());
    WriteBytes(History(2) / "record", "garbage");
    const auto history = layer::ReadHistory(folder);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_FALSE(history[0].damaged);
    EXPECT_TRUE(history[1].damaged);
    EXPECT_NE(history[1].problem.find("record"), std::string::npos);
}

#if !defined(_WIN32)
TEST_F(Journal, NothingUnderTransactionsIsFollowedOutOfTheFolder) {
    TempDir outside;
    fs::create_directories(outside.path() / "elsewhere");
    outside.Write("elsewhere/gsl.lib.before", "an outside file");
    struct Case {
        const char* what;
        std::function<void(Journal&)> plant;
        std::function<layer::Status(Journal&)> run;
        const char* refusal;
    } cases[] = {
        {"history/1 is a link to an outside folder",
         [&](Journal& t) {
             fs::remove_all(t.History(1));
             fs::create_directory_symlink(outside.path() / "elsewhere", t.History(1));
         },
         [](Journal& t) { return layer::Undo(t.folder, false).status; }, "symbolic link"},
        {"a kept version is a link to an outside file",
         [&](Journal& t) {
             fs::remove(t.History(1) / "gsl.lib.before");
             fs::create_symlink(outside.path() / "elsewhere" / "gsl.lib.before", t.History(1) / "gsl.lib.before");
         },
         [](Journal& t) { return layer::Undo(t.folder, false).status; }, "symbolic link"},
        {"the journal is a fifo",
         [](Journal& t) { ASSERT_EQ(::mkfifo((t.Txn() / "journal").c_str(), 0600), 0); },
         [](Journal& t) { return layer::Recover(t.folder); }, "journal"},
        {"the journal is a link to an endless device",
         [](Journal& t) { fs::create_symlink("/dev/zero", t.Txn() / "journal"); },
         [](Journal& t) { return layer::Recover(t.folder); }, "symbolic link"},
        {"the journal is a folder",
         [](Journal& t) { fs::create_directory(t.Txn() / "journal"); },
         [](Journal& t) { return layer::Recover(t.folder); }, "journal: is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game.Restore(before);
        fs::remove_all(Txn());
        ASSERT_TRUE(layer::RunBatch(folder, {Change(1)}).status.ok());
        c.plant(*this);
        const Snapshot found = game.Read();
        const layer::Status s = c.run(*this);
        EXPECT_FALSE(s.ok());
        EXPECT_NE(s.Message().find(c.refusal), std::string::npos) << s.Message();
        EXPECT_EQ(game.Read(), found);
        EXPECT_FALSE(fs::is_symlink(game.Library()));
        EXPECT_EQ(std::distance(fs::directory_iterator(outside.path() / "elsewhere"), {}), 1);
        fs::remove_all(Txn());
    }
    // A state file that is a fifo is not waited on: the next change goes ahead.
    game.Restore(before);
    fs::remove_all(Txn());
    ASSERT_TRUE(layer::RunBatch(folder, {Change(1)}).status.ok());
    fs::remove(Txn() / "state");
    ASSERT_EQ(::mkfifo((Txn() / "state").c_str(), 0600), 0);
    EXPECT_TRUE(layer::RunBatch(folder, {Change(2)}).status.ok());
}
#endif

TEST_F(Journal, RestoreIsATransactionThatUndoTakesBack) {
    ASSERT_TRUE(layer::MakeBackups(folder).ok());
    const Snapshot installed = Install();
    // A restore of one file, then of all: each is one transaction.
    layer::RestoreResult one = layer::RestoreBackups(folder, {"global_layer/global_layer.csv"});
    ASSERT_TRUE(one.status.ok()) << one.status.Message();
    EXPECT_EQ(one.changedFiles, std::vector<std::string>{"global_layer/global_layer.csv"});
    EXPECT_EQ(game.Read().index, before.index);
    EXPECT_EQ(game.Read().library, installed.library);
    const layer::RestoreResult all = layer::RestoreBackups(folder);
    ASSERT_TRUE(all.status.ok()) << all.status.Message();
    EXPECT_EQ(game.Read(), before);
    const auto history = layer::ReadHistory(folder);
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(history.back().kind, "restore");

    const layer::UndoResult undone = layer::Undo(folder, false);
    ASSERT_TRUE(undone.status.ok()) << undone.status.Message();
    EXPECT_EQ(undone.undone, all.number);
    EXPECT_FALSE(undone.changedFiles.empty());
    EXPECT_EQ(game.Read().library, installed.library);
    EXPECT_EQ(game.Read().index, before.index);
}

TEST_F(Journal, PathTakingExportsOnAGameFileGoThroughTheDoor) {
    const std::string library = game.Library().string();
    // A change of the library by path is a transaction of its own...
    ASSERT_EQ(GSL_RemGob("2a6000.gob", library.c_str()), 1);
    const Snapshot removed = game.Read();
    EXPECT_NE(removed.library, before.library);
    const auto history = layer::ReadHistory(folder);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].kind, "remove-gob");
    EXPECT_TRUE(history[0].files[0].changed);
    ASSERT_TRUE(layer::Undo(folder, false).status.ok());
    EXPECT_EQ(game.Read(), before);

    // ...made under the folder's lock: while another program holds it, the
    // export waits, gives up and changes nothing.
    ASSERT_TRUE(layer::Recover(folder).ok());
    testing_support::ChildProcess holder(
        "folder-holder", {folder, dir.Str("held"), dir.Str("release")}, [](const auto& v) {
            layer::GameFolderLock lock(v[0]);
            if (!lock.Held()) return 1;
            testing_support::SignalFile(v[1]);
            return testing_support::WaitForFile(v[2]) ? 0 : 2;
        });
    ASSERT_TRUE(holder.Started());
    ASSERT_TRUE(testing_support::WaitForFile(dir.Str("held")));
    const auto saved = platform::LockTimeout();
    platform::SetLockTimeout(std::chrono::milliseconds(200));
    EXPECT_EQ(GSL_RemGob("2a6000.gob", library.c_str()), 0);
    platform::SetLockTimeout(saved);
    testing_support::SignalFile(dir.Str("release"));
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(game.Read(), before);

    // Outside any game folder the same export keeps its own atomic replace.
    const fs::path loose = dir.path() / "loose.lib";
    fs::copy_file(game.Library(), loose);
    EXPECT_EQ(GSL_RemGob("2a6000.gob", loose.string().c_str()), 1);
    EXPECT_EQ(layer::ReadHistory(folder).size(), 2u);  // the one above and its undo
}

// An export that rewrites one game file several times (a list of gobs taken
// out one by one) reads its own held-back version each time: every removal
// lands, as one transaction; the export's result (always 0) is kept as it is.
TEST_F(Journal, AnExportRewritingAGameFileSeveralTimesMakesOneTransactionOfAll) {
    const std::string library = game.Library().string();
    const fs::path list = dir.Write("gobs.txt", "2a6000.gob\r\n2a6004.gob\r\n");
    EXPECT_EQ(GSL_Split_List(list.string().c_str(), library.c_str()), 0);
    const std::string out = dir.Str("out.gob");
    EXPECT_EQ(GSL_GetGob("2a6000.gob", library.c_str(), out.c_str()), 0);
    EXPECT_EQ(GSL_GetGob("2a6004.gob", library.c_str(), out.c_str()), 0);
    EXPECT_EQ(GSL_GetGob("2a6008.gob", library.c_str(), out.c_str()), 1);
    const auto history = layer::ReadHistory(folder);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].kind, "split-list");
    ASSERT_TRUE(layer::Undo(folder, false).status.ok());
    EXPECT_EQ(game.Read(), before);
}

}  // namespace
}  // namespace reliability
