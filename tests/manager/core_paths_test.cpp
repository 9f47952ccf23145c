// The game folder and its paths, the one-time backups, the read-only marks and
// the temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/game_paths.h"
#include "platform/file.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/environment.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// A non-empty second argument replaces the program's folder; an empty one leaves it in use. A
// separator is added only where none ends the path, so "/games/cfs3" and "/games/cfs3/" both give
// "/games/cfs3/". The last case runs on every platform: a closing backslash counts as a separator
// there too, and no slash follows it.
TEST(GamePaths, GameFolderEndsInASeparator) {
    struct Case {
        const char* programDir;
        const char* argument;
        const char* gameFolder;
    } cases[] = {
#if defined(_WIN32)
        {"C:\\games\\cfs3", "", "C:\\games\\cfs3\\"},
        {"C:\\games\\cfs3\\", "", "C:\\games\\cfs3\\"},
        {"C:\\games\\cfs3", "C:/other/CFS3", "C:/other/CFS3\\"},   // no "CFS3Quarvel"
#else
        {"/games/cfs3", "", "/games/cfs3/"},
        {"/games/cfs3/", "", "/games/cfs3/"},
        {"/games/cfs3", "/other/CFS3", "/other/CFS3/"},   // no "CFS3Quarvel"
#endif
        {"/games/cfs3", "D:\\CFS3\\", "D:\\CFS3\\"},
    };
    for (const Case& c : cases) {
        const auto p = quarvel::GamePaths::From(c.programDir, c.argument);
        EXPECT_EQ(p.gameFolder, c.gameFolder);
        EXPECT_EQ(p.catalogueFolder, std::string(c.gameFolder) + "Quarvel");
        // The part below the game folder is expected with backslashes on every platform, even
        // after a folder that ends in a slash: "/games/cfs3/global_layer\gsl.lib".
        EXPECT_EQ(p.tileLibrary, std::string(c.gameFolder) + "global_layer\\gsl.lib");
        EXPECT_EQ(p.layerIndex, std::string(c.gameFolder) + "global_layer\\global_layer.csv");
        EXPECT_EQ(p.qcLocations, std::string(c.gameFolder) + "qclocations.xml");
    }
}

class BackupTest : public ::testing::Test {
protected:
    TempDir dir;
    // Initialised from dir, so it must stay declared after it.
    quarvel::GamePaths paths = quarvel::GamePaths::From(dir.path().string(), "");
    // The tag goes into the contents of all three files, so that a backup's text tells which
    // WriteGame call it was copied after.
    void WriteGame(const std::string& tag) {
        dir.Write("global_layer/gsl.lib", "library " + tag);
        dir.Write("global_layer/global_layer.csv", "index " + tag);
        dir.Write("qclocations.xml", "locations " + tag);
    }
    std::string Backup(const std::string& name) {
        return ReadFile(dir.path() / "Quarvel" / "Backup" / name);
    }
};

TEST_F(BackupTest, BackupsHoldTheFilesOfTheFirstStart) {
    WriteGame("first");
    // Without this folder MakeBackups creates nothing, and the test would have no backups to read.
    fs::create_directory(dir.path() / "Quarvel");
    quarvel::MakeBackups(paths);
    WriteGame("second");
    // The second call finds backups in place and must leave them: the game's library now reads
    // "library second", its backup still "library first".
    quarvel::MakeBackups(paths);
    EXPECT_EQ(Backup("gsl.bak"), "library first");
    EXPECT_EQ(Backup("global_layer.bak"), "index first");
    EXPECT_EQ(Backup("qclocations.bak"), "locations first");
}

TEST_F(BackupTest, BackupFolderIsFoundWithoutRegardToCase) {
    WriteGame("first");
    // Both names differ in case from "Quarvel" and "Backup". Where the file system tells case
    // apart, opening the usual spelling would miss them, so the folders have to be matched by
    // name.
    fs::create_directories(dir.path() / "quarvel" / "BACKUP");
    quarvel::MakeBackups(paths);
    EXPECT_EQ(ReadFile(dir.path() / "quarvel" / "BACKUP" / "gsl.bak"), "library first");
    // No second backup folder beside the one found (the game folder's lock
    // has a folder of its own there).
    for (const auto& entry : fs::directory_iterator(dir.path() / "quarvel"))
        EXPECT_TRUE(entry.path().filename() == "BACKUP" || entry.path().filename() == "Transactions")
            << entry.path();
}

TEST_F(BackupTest, MissingFilesAndMissingCatalogueFolder) {
    WriteGame("first");
    quarvel::MakeBackups(paths);  // no catalogue folder: nothing is created
    EXPECT_FALSE(fs::exists(dir.path() / "Quarvel"));
    fs::remove(dir.path() / "global_layer" / "global_layer.csv");
    fs::create_directory(dir.path() / "Quarvel");
    // One missing game file costs only its own backup; the other two are still made.
    quarvel::MakeBackups(paths);
    EXPECT_FALSE(fs::exists(dir.path() / "Quarvel" / "Backup" / "global_layer.bak"));
    EXPECT_EQ(Backup("gsl.bak"), "library first");
    EXPECT_EQ(Backup("qclocations.bak"), "locations first");
}

TEST_F(BackupTest, InterruptedCopyNeverBecomesABackup) {
    WriteGame("first");
    fs::create_directory(dir.path() / "Quarvel");
    layer::platform::FailWritesAfter(0);
    quarvel::MakeBackups(paths);
    // Lifts the write failure, so that the second MakeBackups below can succeed.
    layer::platform::FailWritesAfter(-1);
    EXPECT_FALSE(fs::exists(dir.path() / "Quarvel" / "Backup" / "gsl.bak"));
    // The iterator throws if its folder is missing, so this needs the Backup folder to exist
    // although the copies failed. A count of 0 means that no partial file stayed behind under
    // another name either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "Quarvel" / "Backup"), {}), 0);
    quarvel::MakeBackups(paths);
    // A failed attempt does not count as the first start: the next call still makes the backup.
    EXPECT_EQ(Backup("gsl.bak"), "library first");
}

TEST_F(BackupTest, ClearReadOnlyMakesTheGameFilesWritableByTheirOwner) {
    WriteGame("first");
    for (const char* f : {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"})
        fs::permissions(dir.path() / f, fs::perms::owner_read | fs::perms::group_read);
    quarvel::ClearReadOnly(paths);
    for (const char* f : {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"})
#if defined(_WIN32)
        // The read-only attribute is gone (Windows has no other mode bits).
        EXPECT_NE(fs::status(dir.path() / f).permissions() & fs::perms::owner_write, fs::perms::none) << f;
#else
        // Only the owner's write bit is added: 0440 becomes 0640, with the group's read bit kept
        // and no write bit for the group.
        EXPECT_EQ(fs::status(dir.path() / f).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << f;
#endif
}

// A game file that is a link to a file outside the folder: the mark is
// cleared on nothing outside the folder, and the files in it still change.
TEST_F(BackupTest, ClearReadOnlyNeverChangesAFileThroughALink) {
    SKIP_WITHOUT_SYMLINKS();
    WriteGame("first");
    const fs::path outside = dir.Write("elsewhere/private.xml", "not the game's");
    fs::permissions(outside, fs::perms::owner_read);
    // create_symlink fails on a name that exists, so the regular file has to go first.
    fs::remove(dir.path() / "qclocations.xml");
    fs::create_symlink(outside, dir.path() / "qclocations.xml");
    fs::permissions(dir.path() / "global_layer/gsl.lib", fs::perms::none);  // not even readable
    quarvel::ClearReadOnly(paths);
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::owner_read);
    // From mode 0000 to 0200: the owner's write bit is added to what was there, and no read bit
    // comes with it.
    EXPECT_EQ(fs::status(dir.path() / "global_layer/gsl.lib").permissions(), fs::perms::owner_write);
}

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The value is copied because a later change to the environment may invalidate getenv's
        // pointer. had_ tells a variable that was set but empty from one that was not set.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        value ? testing_support::SetEnv(name, value) : testing_support::UnsetEnv(name);
    }
    // Uses the name_ pointer again, so the name passed in must outlive the object; the callers
    // here pass literals.
    ~EnvVar() { had_ ? testing_support::SetEnv(name_, old_.c_str()) : testing_support::UnsetEnv(name_); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(TempFolder, TempThenTmpThenThePrivateFolder) {
    TempDir dir;
    const std::string a = (dir.path() / "a").string(), b = (dir.path() / "b").string();
    const std::string aSlash = a + "/";
    const std::string sep = testing_support::kFolderSeparator;
    // Two levels are missing here, while "a" and "b" lack only the last one and can be created.
    const std::string uncreatable = (dir.path() / "missing" / "deeper").string();
    // With both variables unset the choice falls to the private folder. The EnvVar objects end
    // with the lambda, so the earlier values are back before the cases run.
    const std::string privateFolder = [] {
        EnvVar t("TEMP", nullptr), u("TMP", nullptr);
        return quarvel::ChooseTempFolder();
    }();
    ASSERT_FALSE(privateFolder.empty());
#if !defined(_WIN32)  // (a folder of the user's own profile there)
    EXPECT_EQ(fs::status(privateFolder).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
    // The cases hold bare pointers into a, aSlash and b, which must stay alive and unchanged until
    // the loop ends.
    struct Case {
        const char* temp;
        const char* tmp;
        std::string expected;
    } cases[] = {
        {a.c_str(), nullptr, a + sep},   // created when missing, separator added
        {aSlash.c_str(), nullptr, aSlash},
        {nullptr, b.c_str(), b + sep},
        {uncreatable.c_str(), b.c_str(), privateFolder},  // TMP is not tried after TEMP
        {"", nullptr, privateFolder},
    };
    for (const Case& c : cases) {
        // A null value unsets the variable, so a case does not depend on the environment the tests
        // were started in. Both are restored at the end of each round.
        EnvVar t("TEMP", c.temp), u("TMP", c.tmp);
        EXPECT_EQ(quarvel::ChooseTempFolder(), c.expected) << (c.temp ? c.temp : "(unset)");
    }
    EXPECT_TRUE(fs::is_directory(a));
    EXPECT_FALSE(fs::exists(uncreatable));
}

}  // namespace
