// The commands that only read a game folder (status, list, verify, history,
// export-geojson, --dry-run) need no write lock; export-geojson never writes
// into the game's files; history --keep takes a positive whole number.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

#include "cli_runner.h"
#include "core/catalogue.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/folder_lock.h"
#include "support/child_process.h"

namespace {

namespace fs = std::filesystem;
using cli_test::Has;
using testing_support::ReadFile;

// Every file below the game folder with its bytes: what a reader must leave.
std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).generic_string();
        files[name] = e.is_regular_file() ? ReadFile(e.path()) : std::string("<folder>");
    }
    return files;
}

class ReadingCommands : public cli_test::DemoGame {
protected:
    void SetUp() override {
        DemoGame::SetUp();
        saved_ = layer::platform::LockTimeout();
        layer::platform::SetLockTimeout(std::chrono::milliseconds(300));
        // One change of ours: the folder has its Transactions folder and lock.
        ASSERT_EQ(Run({"install", "QV_WESTMERE"}).status, 0);
    }
    void TearDown() override {
        layer::platform::SetFaultHook({});
        layer::platform::SetLockTimeout(saved_);
    }
    fs::path Transactions() const { return game_ / "Quarvel" / "Transactions"; }

    static std::vector<std::vector<std::string>> Readers() {
        return {{"status"}, {"list"}, {"verify"}, {"history"}, {"export-geojson"},
                {"install", "--dry-run", "QV_TARBET"}, {"remove", "--dry-run", "QV_WESTMERE"}};
    }

    std::chrono::milliseconds saved_{};
};

// Another process reads the folder (its lock held shared): every reading
// command reads along, changes nothing, and a writer waits for the reader.
TEST_F(ReadingCommands, RunBesideAnotherProcessReadingTheFolder) {
    const fs::path signal = dir_.path() / "reading", done = dir_.path() / "done";
    testing_support::ChildProcess reader(
        "reader", {(Transactions() / "lock").string(), signal.string(), done.string()}, [](const auto& values) {
            layer::platform::FolderLock lock(values[0], layer::platform::LockMode::Shared);
            if (!lock.Held()) return 1;
            testing_support::SignalFile(values[1]);
            return testing_support::WaitForFile(values[2]) ? 0 : 2;
        });
    ASSERT_TRUE(reader.Started());
    ASSERT_TRUE(testing_support::WaitForFile(signal.string()));
    const auto before = Tree(game_);
    for (const auto& args : Readers()) {
        SCOPED_TRACE(args.front());
        const auto r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(Has(r.err, "in use")) << r.err;
    }
    EXPECT_EQ(Tree(game_), before);
    // A change waits for the reader, and says so.
    const auto write = Run({"install", "QV_TARBET"});
    EXPECT_EQ(write.status, 1);
    EXPECT_TRUE(Has(write.err, "in use")) << write.err;
    EXPECT_EQ(Tree(game_), before);
    testing_support::SignalFile(done.string());
    EXPECT_EQ(reader.Wait(), 0);
}

// Where the lock cannot be had, readers read on without it; only a writer of
// ours at work makes them wait and then say "in use"; a change a killed
// writer left is finished first where the folder can be written, and
// otherwise named plainly.
TEST_F(ReadingCommands, ReadWithoutTheLockWhereItCannotBeHadAndFinishAChangeLeftFirst) {
    using layer::platform::FileStep;
    struct Case {
        const char* what;
        int lockOpenFails;  // errno of the lock file's open; 0 for none
        bool journal;       // a change a killed writer left
        int status;
        const char* message;  // on the error stream
    } cases[] = {
        {"a read-only file system", EROFS, false, 0, ""},
        {"a lock file not ours to open", EACCES, false, 0, ""},
        {"a change left, the folder writable", 0, true, 0, ""},
        {"a change left on a read-only file system", EROFS, true, 1,
         "an unfinished change waits to be completed or rolled back, and this folder cannot be written here"},
        {"a change left, the lock denied", EACCES, true, 1, "run any changing command of ours with write access"},
    };
    const std::string record = ReadFile(Transactions() / "history" / "1" / "record");
    ASSERT_FALSE(record.empty());
    for (const Case& c : cases) {
        for (const auto& args : Readers()) {
            SCOPED_TRACE(std::string(c.what) + ": " + args.front());
            if (c.journal) std::ofstream(Transactions() / "journal", std::ios::binary) << record;
            layer::platform::SetFaultHook([&](FileStep step, const layer::platform::Path&) {
                return step == FileStep::OpenLock ? c.lockOpenFails : 0;
            });
            const auto before = Tree(game_);
            const auto r = Run(args);
            layer::platform::SetFaultHook({});
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_TRUE(Has(r.err, c.message)) << r.err;
            EXPECT_FALSE(Has(r.err, "in use")) << r.err;
            if (c.status != 0) {
                EXPECT_TRUE(r.out.empty()) << r.out;  // nothing read
                EXPECT_EQ(Tree(game_), before);
            }
            // Finished where it could be: the journal is gone.
            EXPECT_EQ(fs::exists(Transactions() / "journal"), c.status != 0);
            fs::remove(Transactions() / "journal");
        }
    }
    // A lock file that is a folder: readers read on; a writer names the cause.
    fs::remove(Transactions() / "lock");
    fs::create_directory(Transactions() / "lock");
    EXPECT_EQ(Run({"status"}).status, 0);
    const auto write = Run({"remove", "QV_WESTMERE"});
    EXPECT_EQ(write.status, 1);
    EXPECT_TRUE(Has(write.err, "a folder stands at the lock file's name")) << write.err;
    EXPECT_FALSE(Has(write.err, "in use")) << write.err;
}

// export-geojson never writes into the game's files: not a game file, nothing
// in global_layer/ or Quarvel/, however the path is spelled or reached.
TEST_F(ReadingCommands, ExportGeoJsonRefusesTheGameFilesAndTheirFoldersAsItsOutput) {
    fs::create_directory(dir_.path() / "out");
    const std::string g = game_.string();
    std::vector<std::string> refused = {
        g + "/global_layer/gsl.lib",
        g + "/GLOBAL_LAYER/GSL.LIB",
        g + "\\global_layer\\global_layer.csv",
        g + "/Global_Layer/Global_Layer.CSV",
        g + "/qclocations.xml",
        g + "\\QCLocations.XML",
        g + "/global_layer/sites.geojson",
        g + "/Quarvel/sites.geojson",
        g + "/quarvel/Backup/gsl.bak",
        g + "/Quarvel/new/sites.geojson",
        g + "/addons/../qclocations.xml",
    };
    // Reached through links (where the system lets programs make them).
    std::error_code noLinks;
    fs::create_directory_symlink(game_ / "global_layer", dir_.path() / "out" / "layer-link", noLinks);
    if (!noLinks) fs::create_symlink(game_ / "qclocations.xml", dir_.path() / "out" / "list-link.json", noLinks);
    if (!noLinks) {
        refused.push_back((dir_.path() / "out" / "layer-link" / "gsl.lib").string());
        refused.push_back((dir_.path() / "out" / "list-link.json").string());
    }
    const auto before = Tree(game_);
    for (const std::string& output : refused) {
        SCOPED_TRACE(output);
        const auto r = Run({"export-geojson", output});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Has(r.err, "not written")) << r.err;
        EXPECT_EQ(Tree(game_), before);
    }
    // Run inside the game folder, a relative path is refused alike.
    const fs::path cwd = fs::current_path();
    fs::current_path(game_);
    const auto inside = Run({"export-geojson", "global_layer/gsl.lib"});
    const auto beside = Run({"export-geojson", "sites.geojson"});
    fs::current_path(cwd);
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_TRUE(fs::exists(game_ / "sites.geojson"));
    fs::remove(game_ / "sites.geojson");
    EXPECT_EQ(Tree(game_), before);
    // Elsewhere it writes.
    EXPECT_EQ(Run({"export-geojson", (dir_.path() / "out" / "sites.geojson").string()}).status, 0);
    EXPECT_TRUE(Has(ReadFile(dir_.path() / "out" / "sites.geojson"), "FeatureCollection"));
}

// Only finite positions within -90...90 and -180...180 are written; the
// others are left out and counted.
TEST_F(ReadingCommands, ExportGeoJsonLeavesOutEntriesWithoutAUsablePosition) {
    struct Bad {
        const char* id;
        double latitude, longitude;
    } bad[] = {
        {"QV_NORTH_OF_POLE", 90.5, 1},
        {"QV_SOUTH_OF_POLE", -95, 1},
        {"QV_EAST_OF_DATELINE", 50, 180.25},
        {"QV_WEST_OF_DATELINE", 50, -200},
        {"QV_NOT_A_NUMBER", std::numeric_limits<double>::quiet_NaN(), 1},
        {"QV_INFINITE", 50, std::numeric_limits<double>::infinity()},
    };
    std::vector<quarvel::SceneryEntry> entries;
    for (const Bad& b : bad) {
        quarvel::SceneryEntry e;
        e.title = e.name = b.id;
        e.id = b.id;
        e.facility = "airbase_single_1";
        e.latitude = b.latitude;
        e.longitude = b.longitude;
        entries.push_back(e);
    }
    quarvel::SceneryEntry edge = entries.front();
    edge.id = edge.title = edge.name = "QV_AT_THE_EDGE";
    edge.latitude = -90;
    edge.longitude = 180;
    entries.push_back(edge);
    std::ofstream(game_ / "Quarvel" / "Far.cfg", std::ios::binary) << quarvel::CatalogueText("Test", entries);
    const auto all = Run({"list", "--ids"});
    const auto r = Run({"export-geojson"});
    EXPECT_EQ(r.status, 0) << r.err;
    int listed = 0;
    for (const Bad& b : bad) {
        if (!Has(all.out, b.id)) continue;  // the catalogue reader refused it already
        ++listed;
        EXPECT_FALSE(Has(r.out, b.id)) << b.id;
    }
    EXPECT_GT(listed, 0);
    EXPECT_TRUE(Has(r.err, std::to_string(listed) + " entries left out: no usable position")) << r.err;
    EXPECT_TRUE(Has(r.out, "QV_AT_THE_EDGE"));
    EXPECT_FALSE(Has(r.out, "nan")) << r.out;
    EXPECT_FALSE(Has(r.out, "inf")) << r.out;
}

TEST_F(ReadingCommands, HistoryKeepTakesOnlyAPositiveWholeNumber) {
    for (const char* keep : {"0", "-3", "abc", "5x", "", "+5", "1.5", " 5", "0000"}) {  // "" the parser refuses
        SCOPED_TRACE(std::string("--keep \"") + keep + "\"");
        const auto r = Run({"history", "--keep", keep});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Has(r.err, "--keep")) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
    EXPECT_FALSE(fs::exists(Transactions() / "history-limit"));
    const auto three = Run({"history", "--json", "--keep", "3"});
    EXPECT_EQ(three.status, 0) << three.err;
    EXPECT_TRUE(Has(three.out, "\"keep\":3")) << three.out;
    // A whole number beyond what the history keeps: refused by the history.
    const auto many = Run({"history", "--keep", "99999999999999999999"});
    EXPECT_EQ(many.status, 1);
    EXPECT_TRUE(Has(many.err, "1 to 1000")) << many.err;
}

}  // namespace
