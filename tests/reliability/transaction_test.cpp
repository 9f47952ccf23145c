// Installs and removals as transactions on a game folder: the batch writes
// what the single operations write one after another; a kill at any step,
// followed by the recovery every program of ours starts with, leaves the
// three files all as before or all as after; a full disk leaves them as
// before; duplicates end as one record; other processes with their own
// temporary folders lose nothing; undo brings back the state before.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "layer/fac_record.h"
#include "layer/facility.h"
#include "layer/facility_record.h"
#include "layer/layer_index.h"
#include "layer/qc_locations.h"
#include "layer/tile_library.h"
#include "layer/transaction.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "reliability/crash_harness.h"
#include "reliability/small_game.h"
#include "support/child_process.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"
#include "support/environment.h"
#include "support/engine_result.h"

namespace reliability {

using testing_support::ResultOf;
namespace {

namespace fs = std::filesystem;
namespace platform = layer::platform;
using layer::LayerChange;
using testing_support::ChildProcess;
using testing_support::SignalFile;
using testing_support::WaitForFile;
using testing_support::FacLines;
using testing_support::GameFolder;
using testing_support::ReadFile;
using testing_support::TempDir;

LayerChange Change(const FacLines& l, LayerChange::Kind kind = LayerChange::Kind::Install) {
    return ChangeOf(l, kind);
}

// Covers airbases first to first + count - 1, so Batch(1, 10, kind) runs from X1 to X10. An
// install batch and a removal batch over the same range name the same airbases, which lets the
// second take back the first.
std::vector<LayerChange> Batch(int first, int count, LayerChange::Kind kind) {
    std::vector<LayerChange> batch;
    for (int n = first; n < first + count; ++n) batch.push_back(Change(AddonAirbase(n), kind));
    return batch;
}

// Records of `id` in every facility tile of the library.
int Records(const GameFolder& game, const std::string& id) {
    // Looks through the facility tiles one by one rather than where the record should be, so a
    // copy left in the wrong tile is counted too.
    layer::LibraryFile lib;
    // A library that does not open gives -1, which no test expects, so it cannot pass for a
    // library with no records.
    if (!lib.Open(game.Library())) return -1;
    std::vector<layer::DirectoryEntry> tiles;
    lib.ForEachEntry([&](std::uint32_t, const layer::DirectoryEntry& e) {
        if (layer::IsFacilityTileName(e.Name())) tiles.push_back(e);
        return true;
    });
    int n = 0;
    for (const auto& t : tiles)
        layer::ForEachFacilityRecord(lib.File(), t, [&](const layer::StoredFacility& r) {
            n += r.id == id ? 1 : 0;
            return true;
        });
    return n;
}

// Counts the lines that satisfy `match`, without their line ends. "a\r\nb" gives "a" and "b": the
// carriage return is cut off, and a last line without a newline still counts. A text that ends in
// a newline gives no extra empty line, because `pos` has then reached the size.
int Lines(const fs::path& file, const std::function<bool(std::string_view)>& match) {
    const std::string text = ReadFile(file);
    int n = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line = std::string_view(text).substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        n += match(line) ? 1 : 0;
        pos = end + 1;
    }
    return n;
}
int Rows(const GameFolder& g, const std::string& id) {
    return Lines(g.Index(), [&](std::string_view l) { return layer::RowBelongsTo(l, id); });
}
// Counts list lines whose airbase ID equals `id` as a whole, so looking for X1 does not count X10.
int QcLines(const GameFolder& g, const std::string& id) {
    return Lines(g.QcList(), [&](std::string_view l) { return layer::AirbaseId(l) == id; });
}

// Gives each test a game folder of its own inside a fresh temporary folder, with the untouched
// state kept in `base` for later comparisons and resets.
class Transactions : public ::testing::Test {
protected:
    // The order of these members matters: `game` is built from the path of `dir`, and `folder`
    // from `game`, and C++ initialises members in the order of their declaration.
    TempDir dir;
    GameFolder game{dir.path() / "game"};
    GameFolder::Snapshot base;
    std::string folder = game.Folder();

    void SetUp() override {
        WriteSmallGame(game);
        base = game.Read();
    }
    // The folder as it was, without any record of our transactions.
    void Reset(const GameFolder::Snapshot& s) {
        game.Restore(s);
        // Putting the game files back is not enough, because history kept from an earlier case
        // would change what undo and drift see. Removing a folder that does not exist is no error,
        // so this also works before the first transaction.
        fs::remove_all(dir.path() / "game" / "Quarvel");
    }
    // Lists what an unfinished transaction could leave in the game folder: new versions waiting to
    // be renamed, pending files, a journal, and names that start with a dot. The tests expect an
    // empty list after a recovery or a refusal.
    std::vector<std::string> Leftovers() {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(dir.path() / "game")) {
            const std::string n = e.path().filename().string();
            if (n.find(".txn-new") != std::string::npos || n.front() == '.' ||
                n.find(".pending") != std::string::npos || n == "journal")
                found.push_back(e.path().string());
        }
        return found;
    }
};

TEST_F(Transactions, ABatchWritesWhatTheSingleOperationsWriteOneAfterAnother) {
    // The same ten installs and then removals, file by file with the per-file
    // operations, in a second folder.
    GameFolder single(dir.path() / "single");
    // Both folders must start with the same contents, or the comparisons below would show
    // differences that have nothing to do with the operations.
    WriteSmallGame(single);
    const std::string lib = single.Library().string(), index = single.Index().string(),
                      qc = single.QcList().string();
    for (const LayerChange& c : Batch(1, 10, LayerChange::Kind::Install)) {
        ASSERT_EQ(ResultOf(layer::AddFacility(lib, c.facility, c.id, c.latitude, c.longitude,
                                     c.elevationMetres, c.heading)), 1);
        ASSERT_EQ(ResultOf(layer::AddQCLocation(qc, c.country, c.town, c.id, c.theatre, c.latitude,
                                       c.longitude)), 1);
        ASSERT_EQ(ResultOf(layer::AddCSV(index, c.facility, c.country, c.town, c.name, c.id, c.latitude,
                                c.longitude, c.elevationMetres, c.heading)), 1);
    }
    // Progress: each entry as it is planned, then each file as it is written.
    std::vector<std::string> progress;
    layer::BatchOptions options;
    // Turns each report into one string. While entries are planned the file name is empty, so the
    // third of ten reads "3/10 " with a trailing space; during writing the name follows.
    options.progress = [&](const layer::BatchProgress& p) {
        progress.push_back(std::to_string(p.entry) + "/" + std::to_string(p.entries) + " " + p.file);
    };
    const auto result = layer::RunBatch(folder, Batch(1, 10, LayerChange::Kind::Install), options);
    ASSERT_TRUE(result.status.ok()) << result.status.Message();
    EXPECT_EQ(result.changedFiles.size(), 3u);
    EXPECT_TRUE(game.Read() == single.Read());
    // Ten planning reports come first, "1/10 " to "10/10 ", then one per changed file, with the
    // entry count staying at 10. With three changed files that makes 13 strings, and their order
    // is checked too.
    std::vector<std::string> expected;
    for (int n = 1; n <= 10; ++n) expected.push_back(std::to_string(n) + "/10 ");
    for (const std::string& file : result.changedFiles) expected.push_back("10/10 " + file);
    EXPECT_EQ(progress, expected);

    for (const LayerChange& c : Batch(1, 10, LayerChange::Kind::Remove)) {
        ASSERT_EQ(ResultOf(layer::RemoveFacility(lib, c.facility, c.id, c.latitude, c.longitude)), 1);
        ASSERT_EQ(ResultOf(layer::RemoveQCLocation(qc, c.town, c.id)), 1);
        ASSERT_EQ(ResultOf(layer::RemoveCSV(index, c.id)), 1);
        // The country is tidied after each entry and not once at the end, so the batch has to
        // match the list as it stands after this step for the last of the ten.
        ASSERT_EQ(ResultOf(layer::RemoveQCCountry(qc, c.country)), 1);
    }
    const auto removed = layer::RunBatch(folder, Batch(1, 10, LayerChange::Kind::Remove));
    ASSERT_TRUE(removed.status.ok()) << removed.status.Message();
    EXPECT_TRUE(game.Read() == single.Read());
    // Every entry's report names what changed in each file.
    for (const auto& e : removed.entries) EXPECT_EQ(e.changes.size(), 3u) << e.id;

    // Nothing left to do: no file is written, no transaction recorded.
    progress.clear();
    // Uses the same options, so the callback fills the cleared `progress` again. The ten entries
    // are still planned, which gives ten reports, but no file follows and the transaction number
    // stays 0.
    const auto again = layer::RunBatch(folder, Batch(1, 10, LayerChange::Kind::Remove), options);
    ASSERT_TRUE(again.status.ok());
    EXPECT_EQ(again.number, 0);
    EXPECT_EQ(progress.size(), 10u) << "no file is named when none is written";
    for (const auto& e : again.entries) EXPECT_TRUE(e.changes.empty()) << e.id;
}

TEST_F(Transactions, ABatchWritesWhatItsEntriesWriteOneAtATime) {
    // Each batch against the same entries given one per batch, in a second
    // folder: the three files match byte for byte.
    using Kind = LayerChange::Kind;
    auto install = [](int n) { return Change(AddonAirbase(n)); };
    auto remove = [](int n) { return Change(AddonAirbase(n), Kind::Remove); };
    // Moves airbase `n` to another country and town while its ID stays X<n>. So in(2, "Spain",
    // "Madrid") and install(2) are the same airbase in two places, which is what the case about
    // moving relies on.
    auto in = [](int n, const std::string& country, const std::string& town) {
        FacLines l = AddonAirbase(n);
        l.country = country;
        l.town = town;
        return l;
    };
    struct Case {
        const char* what;
        // Brings both folders to the same starting state; the comparison itself begins with
        // `batch`.
        std::vector<LayerChange> before;  // installed first, one at a time, in both folders
        std::vector<LayerChange> batch;
    };
    // The order inside a batch decides its result. In "mixed", X1 to X6 are there at first; X7
    // comes and goes, X2 goes and comes back, X1 and X6 go, X8 and X9 come, which leaves X2, X3,
    // X4, X5, X8 and X9. A batch that sorted its entries by kind would end differently.
    std::vector<Case> cases = {
        {"installs", {}, Batch(1, 12, Kind::Install)},
        {"removals", Batch(1, 12, Kind::Install), Batch(1, 12, Kind::Remove)},
        {"removals of entries never installed", {}, Batch(1, 4, Kind::Remove)},
        {"mixed", Batch(1, 6, Kind::Install),
         {install(7), remove(2), install(8), remove(1), install(2), remove(7), install(9), remove(6)}},
        {"duplicates", {install(3)},
         {install(3), install(4), install(4), remove(5), remove(5), install(5), install(3)}},
        {"installed again after it moved", {install(2)},
         {Change(in(2, "Spain", "Madrid")), install(2), Change(in(2, "Spain", "Madrid"))}},
        {"entries sharing a town and a country", {},
         {Change(in(20, "Iceland", "Akureyri")), Change(in(21, "Iceland", "Akureyri")),
          Change(in(22, "Iceland", "Husavik")), Change(in(23, "Iceland", "Akureyri"))}},
        {"an entry that empties its country",
         {Change(in(30, "Malta", "Valletta")), Change(in(31, "Malta", "Valletta"))},
         {Change(in(30, "Malta", "Valletta"), Kind::Remove), install(32),
          Change(in(31, "Malta", "Valletta"), Kind::Remove)}},
        {"the empty country filled and emptied", {},
         {Change(in(40, kEmptyCountry, "Nothing")), Change(in(40, kEmptyCountry, "Nothing"), Kind::Remove),
          Change(in(41, kEmptyCountry, "Nothing"))}},
        {"entries into listed and new cities and countries, in any letter case", {},
         {Change(in(60, "England", "London")), Change(in(61, "England", "Dover")),
          Change(in(62, "Norway", "Bergen")), Change(in(63, "England", "London")),
          Change(in(64, "Norway", "Bergen")), Change(in(65, "Norway", "Oslo")),
          Change(in(66, "England", "Dover")), Change(in(67, kEmptyCountry, "Nothing")),
          Change(in(68, "ENGLAND", "london")), Change(in(69, "norway", "OSLO")),
          Change(in(70, "Fr<a>nce", "P&ris"))}},
        {"a city installed, emptied and filled again in one batch", {Change(in(80, "England", "London"))},
         {Change(in(81, "Iceland", "Vik")), Change(in(82, "Iceland", "Vik")), Change(in(83, "England", "Dover")),
          Change(in(81, "Iceland", "Vik"), Kind::Remove), Change(in(82, "Iceland", "Vik"), Kind::Remove),
          Change(in(84, "Iceland", "Vik")), Change(in(80, "England", "London"), Kind::Remove),
          Change(in(85, "England", "London")), Change(in(83, "England", "Dover"), Kind::Remove),
          Change(in(86, "England", "Dover"))}},
    };
    // Entries outside the layer index or the quick-combat list.
    {
        // `a` stays out of the layer index and `b` out of the quick-combat list. X51 is first
        // installed in full and then again as `b`, so the batch also meets an entry whose list
        // line exists although the new install asks for none. X52 is removed without having been
        // installed in this case.
        FacLines a = AddonAirbase(50), b = AddonAirbase(51);
        a.layer = "0";
        b.qc = "0";
        cases.push_back({"entries outside the index or the list", {install(51)},
                         {Change(a), Change(b), remove(52), Change(a, Kind::Remove), Change(b, Kind::Remove)}});
    }
    GameFolder single(dir.path() / "single");
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both folders go back to the small game without any history, so a case does not depend on
        // the ones before it.
        Reset(base);
        WriteSmallGame(single);
        fs::remove_all(dir.path() / "single" / "Quarvel");
        for (const LayerChange& c : k.before) {
            ASSERT_TRUE(layer::RunBatch(folder, {c}).status.ok());
            ASSERT_TRUE(layer::RunBatch(single.Folder(), {c}).status.ok());
        }
        // Stops here if the starting states differ, since a later mismatch could then not be put
        // down to the batch.
        ASSERT_TRUE(game.Read() == single.Read());
        const auto result = layer::RunBatch(folder, k.batch);
        ASSERT_TRUE(result.status.ok()) << result.status.Message();
        for (const LayerChange& c : k.batch) {
            // Each entry is a transaction of its own and reads the files the one before it wrote,
            // whereas the batch above has to carry those intermediate states itself until it
            // writes.
            const auto one = layer::RunBatch(single.Folder(), {c});
            ASSERT_TRUE(one.status.ok()) << one.status.Message();
        }
        const GameFolder::Snapshot batched = game.Read(), oneByOne = single.Read();
        EXPECT_EQ(batched.index, oneByOne.index);
        EXPECT_EQ(batched.qcList, oneByOne.qcList);
        // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not the binary
        // contents of two libraries. The two texts above use EXPECT_EQ, which shows where they
        // differ.
        EXPECT_TRUE(batched.library == oneByOne.library) << "the tile libraries differ";
        EXPECT_EQ(CheckGameFiles(game), "");
    }
}

TEST_F(Transactions, KilledBatchesEndAllOldOrAllNewAfterRecovery) {
#if defined(_WIN32)
    GTEST_SKIP() << "the batches it kills are closures over this process's folders, which a "
                    "second copy of the program started on Windows does not share; "
                    "CrashSafety.AnInstallAndARemovalKilledInASecondProcessEndAllOldOrAllNew kills there";
#endif
    ASSERT_TRUE(layer::RunBatch(folder, Batch(1, 10, LayerChange::Kind::Install)).status.ok());
    // The removal case starts from this state, so its "all old" is the folder with ten airbases
    // and its "all new" the folder without them.
    const auto installed = game.Read();
    const std::vector<std::string> watched = {game.Library().string(), game.Index().string(),
                                              game.QcList().string()};
    auto reads = [&] { return CheckGameFiles(game); };
    // The assertion returns from this lambda and not from the test, so a failed recovery is
    // recorded while the run goes on.
    auto recover = [&] { ASSERT_TRUE(layer::Recover(folder).ok()); };
    auto run = [&](LayerChange::Kind kind) {
        return layer::RunBatch(folder, Batch(1, 10, kind)).status.ok() ? 1 : 0;
    };
    // The two cases go in opposite directions between the same states. Their first function puts
    // the starting state back, so that a kill does not build on what an earlier one left.
    const std::vector<CrashCase> cases = {
        {"batch install", [&] { Reset(base); }, [&] { return run(LayerChange::Kind::Install); },
         watched, reads, recover},
        {"batch removal", [&] { Reset(installed); }, [&] { return run(LayerChange::Kind::Remove); },
         watched, reads, recover},
    };
    int survived = 0;
    for (const CrashCase& c : cases) {
        // Every write step (the renames among them) and random delays.
        CrashReport r = RunCrashCase(c, 1000, 80);
        // The text after << is evaluated only when the check fails, so front() is not called on an
        // empty list. The checks on Leftovers() rely on the same thing.
        EXPECT_TRUE(r.failures.empty()) << r.failures.size() << " failures, first: " << r.failures.front();
        // Both outcomes have to occur. If all kills ended old, none would have fallen after the
        // point where the transaction takes effect, and recovery forward would go untested.
        EXPECT_GT(r.oldVersions, 0) << c.name;
        EXPECT_GT(r.newVersions, 0) << c.name;
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
        survived += r.killPoints;
        std::printf("%s: %lld write steps, %d kills, %d all old, %d all new\n", c.name.c_str(),
                    r.steps, r.killPoints, r.oldVersions, r.newVersions);
    }
    EXPECT_GE(survived, 200);
}

TEST_F(Transactions, AFullDiskAtEveryWriteStepLeavesTheFilesAsBefore) {
    ASSERT_TRUE(layer::RunBatch(folder, Batch(1, 10, LayerChange::Kind::Install)).status.ok());
    const auto installed = game.Read();
    int faults = 0;
    // Pairs each kind with a state in which it has work to do: installs start from the plain
    // folder, removals from the one with the ten airbases.
    for (auto [kind, start] : {std::pair{LayerChange::Kind::Install, base},
                               std::pair{LayerChange::Kind::Remove, installed}}) {
        Reset(start);
        // The counter is a running total for the process, so an undisturbed run is measured by the
        // difference. That number sets how many fault positions the loop below goes through.
        const long long first = platform::WriteStepsTaken();
        ASSERT_TRUE(layer::RunBatch(folder, Batch(1, 10, kind)).status.ok());
        const long long steps = platform::WriteStepsTaken() - first;
        // With 40 steps, n runs from 0, where the very first write fails, to 39, where only the
        // last one does. At n = 40 the batch would meet no fault and succeed, so the loop ends
        // before it.
        for (long long n = 0; n < steps; ++n) {
            Reset(start);
            platform::FailWritesAfter(n, ENOSPC);
            const auto result = layer::RunBatch(folder, Batch(1, 10, kind));
            // Switches the fault off before the files are checked, because the recovery below and
            // the next reset need to write.
            platform::FailWritesAfter(-1);
            EXPECT_FALSE(result.status.ok()) << "full disk at write " << n;
            // The files must be back before any recovery has run: a batch that fails while its
            // process lives on cleans up after itself. The second comparison shows that a recovery
            // afterwards changes nothing.
            EXPECT_TRUE(game.Read() == start) << "full disk at write " << n;
            ASSERT_TRUE(layer::Recover(folder).ok());
            EXPECT_TRUE(game.Read() == start) << "full disk at write " << n << ", recovered";
            EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
            ++faults;
        }
    }
    std::printf("full disks: %d\n", faults);
}

TEST_F(Transactions, DuplicateRecordsEndAsOneAfterInstallAndNoneAfterRemove) {
    struct Case {
        const char* what;
        std::function<void(const LayerChange&)> before;  // how the duplicates came about
        // False for an entry kept out of the layer index, where the install must still end with
        // one library record but no row.
        bool inIndex;
    };
    const std::string lib = game.Library().string();
    // Writes the library record alone, with neither index row nor list line, which is the state of
    // an install cut short after its first file.
    auto recordOnly = [&](const LayerChange& c) {
        ASSERT_EQ(ResultOf(layer::AddFacility(lib, c.facility, c.id, c.latitude, c.longitude,
                                     c.elevationMetres, c.heading)), 1);
    };
    const std::vector<Case> cases = {
        {"a killed install left the record without its index row", recordOnly, true},
        {"three records stand in the library already",
         [&](const LayerChange& c) { for (int i = 0; i < 3; ++i) recordOnly(c); }, true},
        {"two installs at once",
         [&](const LayerChange& c) {
             // Takes the change by copy and returns an exit code, so 0 stands for success here,
             // the reverse of the 1 that the single operations give.
             const auto install = [c](const std::vector<std::string>& v) {
                 return layer::RunBatch(v[0], {c}).status.ok() ? 0 : 1;
             };
             // Both processes are started before either is waited for, so their installs can
             // overlap. Both must report success, even though the later one finds the airbase
             // already there.
             ChildProcess first("first", {folder}, install), second("second", {folder}, install);
             EXPECT_EQ(first.Wait(), 0);
             EXPECT_EQ(second.Wait(), 0);
         },
         true},
        {"an entry outside the layer index installed three times",
         [&](const LayerChange& c) {
             for (int i = 0; i < 3; ++i) ASSERT_TRUE(layer::RunBatch(folder, {c}).status.ok());
         },
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Reset(base);
        FacLines l = AddonAirbase(4);
        // Has to happen before the two changes are made from the record, so that the install and
        // the removal agree on leaving the index alone.
        if (!k.inIndex) l.layer = "0";
        const LayerChange install = Change(l), remove = Change(l, LayerChange::Kind::Remove);
        k.before(install);
        // One more ordinary install on top of the duplicates has to bring them down to one. In the
        // last case this is the fourth install of the same entry.
        ASSERT_TRUE(layer::RunBatch(folder, {install}).status.ok());
        EXPECT_EQ(Records(game, l.id), 1);
        EXPECT_EQ(Rows(game, l.id), k.inIndex ? 1 : 0);
        EXPECT_EQ(QcLines(game, l.id), 1);
        const auto removed = layer::RunBatch(folder, {remove});
        ASSERT_TRUE(removed.status.ok());
        EXPECT_EQ(Records(game, l.id), 0);
        EXPECT_EQ(Rows(game, l.id), 0);
        EXPECT_EQ(QcLines(game, l.id), 0);
        // Uses at(), which throws when there is no entry; the test then fails instead of reading
        // past the end.
        EXPECT_FALSE(removed.entries.at(0).changes.empty());
        EXPECT_EQ(CheckGameFiles(game), "");
    }
}

TEST_F(Transactions, TwoProcessesWithTheirOwnTemporaryFoldersLoseNothing) {
    constexpr int kEntries = 16;
    // Gives the processes separate ranges, X100 to X115 and X200 to X215, so they share the files
    // but no airbase.
    auto id = [](int p, int n) { return 100 * (p + 1) + n; };
    // values: the game folder and the process's own temporary folder.
    const auto body = [&](int p) {
        // `p` and `id` are copied because the returned function outlives the call that made it; a
        // reference to `p` would dangle by the time the child runs.
        return [p, id, this](const std::vector<std::string>& v) {
            fs::create_directories(fs::u8path(v[1]));
            // Set before the first batch, so from then on the two processes disagree about the
            // temporary folder. TMPDIR is the variable POSIX systems use, TEMP one that Windows
            // uses.
            testing_support::SetEnv("TMPDIR", v[1]);
            testing_support::SetEnv("TEMP", v[1]);
            bool ok = true;
            for (int n = 0; n < kEntries; ++n) {
                const LayerChange c = Change(AddonAirbase(id(p, n)));
                // The batch stands to the left of &&, so it runs even after an earlier failure and
                // the remaining entries are still tried.
                ok = layer::RunBatch(v[0], {c}).status.ok() && ok;
                // Even entries are removed straight after their install and odd ones stay: the
                // first process leaves X101, X103 and so on up to X115.
                if (n % 2 == 0) {
                    LayerChange r = c;
                    r.kind = LayerChange::Kind::Remove;
                    ok = layer::RunBatch(v[0], {r}).status.ok() && ok;
                }
            }
            return ok ? 0 : 1;
        };
    };
    ChildProcess first("p0", {folder, dir.Str("temp0")}, body(0));
    ChildProcess second("p1", {folder, dir.Str("temp1")}, body(1));
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(CheckGameFiles(game), "");
    for (int p = 0; p < 2; ++p) {
        for (int n = 0; n < kEntries; ++n) {
            const std::string x = "X" + std::to_string(id(p, n));
            // If one process wrote back a file it had read before the other's change, an odd
            // airbase would be missing or an even one would be back. Checking the three files
            // separately shows which of them lost the change.
            const int kept = n % 2;
            EXPECT_EQ(Records(game, x), kept) << x;
            EXPECT_EQ(Rows(game, x), kept) << x;
            EXPECT_EQ(QcLines(game, x), kept) << x;
        }
    }
}

TEST_F(Transactions, UndoBringsBackTheStateBeforeTheLastTransaction) {
    ASSERT_TRUE(layer::RunBatch(folder, Batch(1, 5, LayerChange::Kind::Install)).status.ok());
    const auto installed = game.Read();
    ASSERT_TRUE(layer::RunBatch(folder, Batch(1, 2, LayerChange::Kind::Remove)).status.ok());
    const auto removed = game.Read();

    // After a removal, then after the install before it.
    auto undo = layer::Undo(folder, false);
    ASSERT_TRUE(undo.status.ok()) << undo.status.Message();
    EXPECT_TRUE(game.Read() == installed);
    // A second undo goes one transaction further back; it does not undo the first undo. The third
    // finds nothing left and says NotFound.
    undo = layer::Undo(folder, false);
    ASSERT_TRUE(undo.status.ok()) << undo.status.Message();
    EXPECT_TRUE(game.Read() == base);
    EXPECT_EQ(layer::Undo(folder, false).status.code(), layer::ErrorCode::NotFound);

    // The history: two transactions, both undone, and the two undos.
    const auto history = layer::ReadHistory(folder);
    // The history runs from oldest to newest: install, removal, undo of the removal, undo of the
    // install. That is why entry 2 refers to the number of entry 1.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].kind, "install");
    EXPECT_EQ(history[0].installed.size(), 5u);
    EXPECT_TRUE(history[0].undone && history[1].undone);
    EXPECT_EQ(history[2].kind, "undo");
    EXPECT_EQ(history[2].undoes, history[1].number);

    // A change outside our tools: reported, and undo refuses it unless forced.
    ASSERT_TRUE(layer::RunBatch(folder, Batch(1, 3, LayerChange::Kind::Install)).status.ok());
    EXPECT_TRUE(layer::CheckDrift(folder).changed.empty());
    // Appends a comment behind our back, so the list no longer matches what the last transaction
    // recorded while the other two files still do.
    game.WriteQcList(ReadFile(game.QcList()) + "<!-- edited by hand -->\r\n");
    const auto edited = game.Read();
    const auto drift = layer::CheckDrift(folder);
    EXPECT_TRUE(drift.known);
    EXPECT_EQ(drift.changed, std::vector<std::string>{"qclocations.xml"});
    EXPECT_EQ(layer::Undo(folder, false).status.code(), layer::ErrorCode::Drift);
    // The refusal must leave the edit in place. The forced undo that follows throws it away, since
    // it restores the state before the install.
    EXPECT_TRUE(game.Read() == edited);
    ASSERT_TRUE(layer::Undo(folder, true).status.ok());
    EXPECT_TRUE(game.Read() == base);
    EXPECT_TRUE(layer::CheckDrift(folder).changed.empty());

    // Only the last few transactions keep their versions.
    ASSERT_TRUE(layer::SetHistoryLimit(folder, 2).ok());
    EXPECT_EQ(layer::ReadHistory(folder).size(), 2u);
    EXPECT_EQ(layer::HistoryLimit(folder), 2);
}

TEST_F(Transactions, InvalidEntriesAreRefusedWithTheirReasonsAndNothingIsWritten) {
    struct Case {
        const char* what;
        // Makes one field of an otherwise valid entry unacceptable, so that the refusal can have
        // only that cause.
        std::function<void(LayerChange&)> spoil;
        const char* reason;
    };
    // Several values lie just past a limit: -180.5 for a longitude that ends at -180, 31
    // characters for a town that may have 30. NaN needs a check of its own, because comparisons
    // such as x < 0 or x > 360 are both false for it.
    const std::vector<Case> cases = {
        {"latitude", [](LayerChange& c) { c.latitude = 95; }, "latitude"},
        {"longitude", [](LayerChange& c) { c.longitude = -180.5; }, "longitude"},
        {"heading", [](LayerChange& c) { c.heading = std::nan(""); }, "finite"},
        {"town", [](LayerChange& c) { c.town = std::string(31, 't'); }, "30 characters"},
        {"comma", [](LayerChange& c) { c.name = "North, South"; }, "comma"},
        {"facility", [](LayerChange& c) { c.facility = "no_such_facility"; }, "not installed"},
    };
    // With checkFacilities on, an entry's facility must be found in this folder. Without these
    // stub files the valid entries would be refused too, and the count of one refusal below would
    // not hold.
    fs::create_directories(dir.path() / "game" / "facilities");
    for (const char* f : {"airbase_single_1", "airbase_large_2"})
        dir.Write(std::string("game/facilities/") + f + ".xml", "<Facility/>");
    layer::BatchOptions options;
    options.checkFacilities = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        auto batch = Batch(1, 3, LayerChange::Kind::Install);
        // Spoils the middle entry, with a valid one on either side, to show that one bad entry
        // stops the whole batch and that the others are not blamed.
        k.spoil(batch[1]);
        const auto result = layer::RunBatch(folder, batch, options);
        EXPECT_EQ(result.status.code(), layer::ErrorCode::Invalid);
        ASSERT_EQ(result.refusals.size(), 1u);
        EXPECT_NE(result.refusals[0].Message().find(k.reason), std::string::npos)
            << result.refusals[0].Message();
        EXPECT_TRUE(game.Read() == base);
    }
    EXPECT_TRUE(layer::ReadHistory(folder).empty());
    // The same batch, unspoilt and with the same options, goes through, so the refusals above came
    // from the spoilt fields.
    EXPECT_TRUE(layer::RunBatch(folder, Batch(1, 3, LayerChange::Kind::Install), options).status.ok());
}

// The library's part of every entry is planned, and its new version written,
// before the texts are read: an entry the texts refuse then leaves nothing of
// it, waiting or in place.
TEST_F(Transactions, AnEntryTheTextsRefuseLeavesNothingOfTheNewLibrary) {
    fs::remove(game.QcList());
    // Taken after the list has been removed, so the comparison below also checks that the batch
    // does not create the missing file.
    const GameFolder::Snapshot before = game.Read();
    auto batch = Batch(1, 3, LayerChange::Kind::Install);
    // The first and last entries do without the list, which leaves X2 as the one entry that needs
    // the missing file and the only one to be refused.
    batch[0].quickCombat = batch[2].quickCombat = 0;
    const auto result = layer::RunBatch(folder, batch);
    EXPECT_EQ(result.status.code(), layer::ErrorCode::Invalid);
    ASSERT_EQ(result.refusals.size(), 1u);
    EXPECT_NE(result.refusals[0].Message().find("the quick-combat list is missing"), std::string::npos)
        << result.refusals[0].Message();
    EXPECT_TRUE(game.Read() == before);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    EXPECT_TRUE(layer::ReadHistory(folder).empty());
    // Now no entry needs the list, and its absence no longer matters.
    batch[1].quickCombat = 0;
    EXPECT_TRUE(layer::RunBatch(folder, batch).status.ok());
}

TEST_F(Transactions, AProgramHoldingTheFolderLockMakesOthersWaitAndGiveUp) {
    // values: the game folder, another temporary folder, the two signals.
    ChildProcess child("holder", {folder, dir.Str("other-temp"), dir.Str("held"), dir.Str("release")},
                       [](const std::vector<std::string>& v) {
                           // The holder has another temporary folder than this process, so the
                           // batch below meets the lock only if it depends on the game folder
                           // alone.
                           testing_support::SetEnv("TMPDIR", v[1]);
                           // Lives until the function returns, so the lock is held throughout the
                           // wait for the release signal. Exit code 1 means the lock was not
                           // obtained, 2 that the signal did not come.
                           layer::GameFolderLock held(v[0]);
                           if (!held.Held()) return 1;
                           SignalFile(v[2]);
                           return WaitForFile(v[3]) ? 0 : 2;
                       });
    ASSERT_TRUE(child.Started());
    // The child signals after it has the lock; starting the batch earlier could let it get in
    // first and succeed.
    ASSERT_TRUE(WaitForFile(dir.Str("held")));
    // The timeout is a setting of the whole process, so the old value is kept and put back for the
    // batch that has to succeed. The short one keeps the test from waiting long.
    const auto saved = platform::LockTimeout();
    platform::SetLockTimeout(std::chrono::milliseconds(200));
    const auto result = layer::RunBatch(folder, Batch(1, 2, LayerChange::Kind::Install));
    EXPECT_EQ(result.status.code(), layer::ErrorCode::LockTimeout);
    EXPECT_NE(result.status.Message().find("in use"), std::string::npos);
    EXPECT_TRUE(game.Read() == base);
    SignalFile(dir.Str("release"));
    // Waits for the holder to end, and with it the lock, before the next batch tries the folder.
    EXPECT_EQ(child.Wait(), 0);
    platform::SetLockTimeout(saved);
    EXPECT_TRUE(layer::RunBatch(folder, Batch(1, 2, LayerChange::Kind::Install)).status.ok());
    // A folder that is not there is not made for the lock.
    EXPECT_EQ(layer::RunBatch(dir.Str("nowhere") + "/", Batch(1, 1, LayerChange::Kind::Install)).status.code(),
              layer::ErrorCode::NotFound);
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
}

}  // namespace
}  // namespace reliability
