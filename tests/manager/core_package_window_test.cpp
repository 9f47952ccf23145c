// What the windows show of addon packages, without a window: the files a
// removal would keep (changed since the package copied them, but not a file
// a later package carries too), the rows of the Packages dialog, and a
// preview that the folder changed under.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/package.h"
#include "core/package_window.h"
#include "quarvel/demo_game.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

void Put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Catalogue(const std::string& id, double lat) {
    return "[quarvel]\r\nVersion=1.0\r\n\r\n[scenery.0]\r\nTitle=Field " + id + "\r\nID=" + id +
           "\r\nFacility=airbase_single_1\r\nLatitude=" + std::to_string(lat) +
           "\r\nLongitude=-2.000000\r\nElevation=30\r\nHeading=90\r\n";
}

class PackageWindow : public ::testing::Test {
protected:
    TempDir dir;
    fs::path game = dir.path() / "game";
    quarvel::GamePaths paths;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
        paths = quarvel::GamePaths::From("", game.string());
    }
    // Adds a folder package of these files; its preview before.
    quarvel::PackagePreview Add(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [file, bytes] : files) Put(dir.path() / name / file, bytes);
        quarvel::PackagePlan plan = quarvel::PlanPackage(paths, (dir.path() / name).string());
        EXPECT_TRUE(plan.status.ok()) << plan.status.Message();
        const quarvel::PackagePreview preview = quarvel::DescribePackage(paths, plan, quarvel::EntryTable(), 2.0);
        EXPECT_TRUE(quarvel::AddPackage(paths, plan).status.ok());
        return preview;
    }
};

TEST_F(PackageWindow, AChangedFileIsNamedButNotOneALaterPackageCarriesToo) {
    Add("First", {{"Quarvel/First.cfg", Catalogue("QV_FIRST", 56.0)},
                  {"addons/first/shared.dds", "first"},
                  {"addons/first/own.dds", "own"}});
    EXPECT_TRUE(quarvel::ChangedPackageFiles(paths, "First").empty());
    // The second package brings its own version of the shared file.
    Add("Second", {{"Quarvel/Second.cfg", Catalogue("QV_SECOND", 57.0)}, {"addons/first/shared.dds", "second"}});
    Put(game / "addons" / "first" / "own.dds", "painted over");
    EXPECT_EQ(quarvel::ChangedPackageFiles(paths, "First"), std::vector<std::string>{"addons/first/own.dds"});
    EXPECT_TRUE(quarvel::ChangedPackageFiles(paths, "Second").empty());

    const std::vector<quarvel::PackageRow> rows = quarvel::PackageRows(paths);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "First");  // in the order added
    EXPECT_EQ(rows[0].summary, "3 files, 1 entry (0 installed)");
    EXPECT_EQ(rows[1].summary, "2 files (1 replaced), 1 entry (0 installed)");
    EXPECT_EQ(rows[1].entries, std::vector<std::string>{"QV_SECOND not installed"});
    EXPECT_NE(std::find(rows[1].files.begin(), rows[1].files.end(), "addons/first/shared.dds (replaced a file)"),
              rows[1].files.end());
    EXPECT_NE(quarvel::PackageForceQuestion("First", {"addons/first/own.dds"}).find("    addons/first/own.dds\n"),
              std::string::npos);
}

// A file made where the preview found none, or the package added since,
// makes the preview out of date: the add is refused.
TEST_F(PackageWindow, APreviewIsOutdatedWhenTheFolderChangedSince) {
    for (const auto& [file, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"Quarvel/Late.cfg", Catalogue("QV_LATE", 56.0)}, {"addons/late/a.dds", "a"}})
        Put(dir.path() / "Late" / file, bytes);
    const quarvel::PackagePlan plan = quarvel::PlanPackage(paths, (dir.path() / "Late").string());
    ASSERT_TRUE(plan.status.ok()) << plan.status.Message();
    EXPECT_EQ(quarvel::PlanOutdated(paths, plan), std::nullopt);
    Put(game / "addons" / "late" / "a.dds", "made meanwhile");
    EXPECT_EQ(quarvel::PlanOutdated(paths, plan), std::optional<std::string>("addons/late/a.dds"));
    fs::remove(game / "addons" / "late" / "a.dds");
    ASSERT_TRUE(quarvel::AddPackage(paths, plan).status.ok());
    EXPECT_NE(quarvel::PlanOutdated(paths, plan), std::nullopt);
}

}  // namespace
