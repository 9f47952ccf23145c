// Addon packages: added, installed, listed, removed and undone through
// cfs3-layer on a demo game folder, killed part-way, refused when unsafe, and
// two packages that carry the same file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "core/game_paths.h"
#include "core/package.h"
#include "core/package_source.h"
#include "layer/gob_tile.h"
#include "layer/transaction.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/package_fixtures.h"
#include "trellick/layer_scan.h"

#if defined(LAYER_TEST_ARCHIVES)
#include <archive.h>
#include <archive_entry.h>
#endif

namespace cli_test {
namespace {

namespace fs = std::filesystem;
using testing_support::AddonCatalogue;
using testing_support::Differences;
using testing_support::KestrelPackage;
using testing_support::Scrambled;
using testing_support::Put;
using testing_support::WriteFolder;
using Tree = testing_support::GameTree;  // game-relative path -> bytes, "<folder>" for a folder
using Files = testing_support::PackageFiles;

// Everything in the game folder but our own bookkeeping, folders too.
Tree TreeOf(const fs::path& root) { return testing_support::TreeOf(root, true); }

// Output with every separator as '/', as on Windows paths may show '\\'.
Ran Slashed(Ran r) {
    // The result is taken by value, so the caller's own copy keeps its separators. Each backslash
    // in either stream becomes '/', whatever it stood for, so text expected through Has in these
    // tests can never hold one.
    for (std::string* text : {&r.out, &r.err})
        for (char& c : *text)
            if (c == '\\') c = '/';
    return r;
}

// Fixture for every test here. Its Run hides DemoGame::Run, so expected paths can be spelled with
// '/' on any platform, while the exit status passes through as it is. Paths and Folder name the
// same game folder for tests that call the library directly instead of the command line.
class Packages : public DemoGame {
protected:
    Ran Run(const std::vector<std::string>& args) const { return Slashed(DemoGame::Run(args)); }
    quarvel::GamePaths Paths() const { return quarvel::GamePaths::From("", game_.string()); }
    // Appending an empty component gives the path a trailing separator, so "/x/game" becomes
    // "/x/game/". The kill test hands this form to the add, Recover and Undo alike.
    std::string Folder() const { return (game_ / "").string(); }
};

// Added with its entry installed, listed, removed: the folder is, byte for
// byte, as before; an undo of the removal brings the package back whole.
TEST_F(Packages, AnAddedAndInstalledPackageRemovedLeavesTheFolderAsBefore) {
    // The entry's facility tile is one the library holds already (Havenby's),
    // so its removal leaves the library as it was.
    ASSERT_EQ(layer::FacilityTileName(51.40, 0.76), layer::FacilityTileName(51.38, 0.72));
    // The folder's name becomes the package's name: "Kestrel-1.0" is what list prints, what remove
    // takes, and what the folder of replaced files is named after.
    const fs::path package = WriteFolder(dir_.path() / "Kestrel-1.0", KestrelPackage());
    const Tree before = TreeOf(game_);

    const Ran added = Run({"package", "add", package.string(), "--install"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_TRUE(Has(added.out, "Kestrel/addons/kestrel/textures/runway.dds -> ")) << added.out;
    EXPECT_TRUE(Has(added.out, "QV_KESTREL \"Field QV_KESTREL\" at 51.400000, 0.760000")) << added.out;
    EXPECT_TRUE(Has(added.out, "facilities/airbase_grass_1.xml: there already with other bytes")) << added.out;
    EXPECT_TRUE(Has(added.out, "Installed \"Field QV_KESTREL\" (QV_KESTREL)")) << added.out;
    const Tree after = TreeOf(game_);
    // The fixture's bytes are generated again here, not read back from the package folder. The
    // same 70000 is the size the history has to report below.
    EXPECT_EQ(after.at("addons/kestrel/textures/runway.dds"), Scrambled(70000, 1));
    // Index 0 has to stay the catalogue file in KestrelPackage's list, as its bytes are compared
    // with the installed .cfg.
    EXPECT_EQ(after.at("Quarvel/Kestrel Field.cfg"), KestrelPackage()[0].second);
    // The file the add overwrote is kept under the package's .replaced folder. Comparing it with
    // `before` shows that the game's original was kept, not the package's version.
    EXPECT_EQ(after.at("Quarvel/Packages/Kestrel-1.0.replaced/facilities/airbase_grass_1.xml"),
              before.at("facilities/airbase_grass_1.xml"));

    const Ran list = Run({"package", "list", "--json"});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(Has(list.out, "\"name\":\"Kestrel-1.0\"")) << list.out;
    EXPECT_TRUE(Has(list.out, "{\"id\":\"QV_KESTREL\",\"installed\":true}")) << list.out;
    EXPECT_TRUE(Has(list.out, "{\"file\":\"facilities/airbase_grass_1.xml\",\"size\":")) << list.out;
    const Ran history = Run({"history"});
    EXPECT_TRUE(Has(history.out, "package-add")) << history.out;
    EXPECT_TRUE(Has(history.out, "addons/kestrel/textures/runway.dds: absent -> 70000 bytes")) << history.out;

    // No separate removal of QV_KESTREL comes first: removing the package also has to take its
    // installed entry off the layer, or the tree could not match `before`.
    const Ran removed = Run({"package", "remove", "Kestrel-1.0"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    EXPECT_TRUE(Has(removed.out, "Removed the entry QV_KESTREL from the layer")) << removed.out;
    EXPECT_EQ(Differences(before, TreeOf(game_)), "");
    EXPECT_TRUE(Has(Run({"package", "list"}).out, "No package is added."));

    // The newest change is the removal, as listing packages adds none, so one undo has to restore
    // the files and the installed entry together. That is why the result is held against `after`
    // and not `before`.
    ASSERT_EQ(Run({"undo"}).status, 0);
    EXPECT_EQ(Differences(after, TreeOf(game_)), "");
}

TEST_F(Packages, ASetNamesThePackageEachOfItsEntriesCameFrom) {
    const fs::path package = WriteFolder(dir_.path() / "Kestrel-1.0", KestrelPackage());
    ASSERT_EQ(Run({"package", "add", package.string(), "--install"}).status, 0);
    // The set is saved while the package is still there. The origin is written into the set file
    // itself, so it can still be named once the package is removed.
    const Ran saved = Run({"set", "save", "With Kestrel"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_TRUE(Has(saved.out, "(set-save); ")) << saved.out;
    const std::string set = testing_support::ReadFile(game_ / "Quarvel" / "Sets" / "With Kestrel.set");
    // An entry that no package brought has nothing after its '=', as QV_HAVENBY shows; one from a
    // package carries the package's name.
    EXPECT_TRUE(Has(set, "[entries]\r\nQV_HAVENBY=\r\nQV_KESTREL=Kestrel-1.0\r\n")) << set;

    // With the package gone, the set says which package would bring the entry back.
    ASSERT_EQ(Run({"package", "remove", "Kestrel-1.0"}).status, 0);
    const Ran show = Run({"set", "show", "With Kestrel"});
    EXPECT_TRUE(Has(show.out, "missing        QV_KESTREL  (no catalogue entry carries it)  [package Kestrel-1.0]"))
        << show.out;
    const Ran apply = Run({"set", "apply", "With Kestrel"});
    EXPECT_EQ(apply.status, 1);
    EXPECT_TRUE(Has(apply.err, "QV_KESTREL (package Kestrel-1.0) is in the set but no catalogue entry carries it"))
        << apply.err;
}

#if defined(LAYER_TEST_ARCHIVES)
// One entry of an archive a test writes.
struct Item {
    // The tests fill Item by position, so the order kind, name, bytes must stay. For a Folder,
    // WriteArchive ignores the bytes.
    enum Kind { File, Folder, Symlink, Hardlink } kind = File;
    std::string name;
    std::string bytes;  // a link's target for links
};

// Writes an archive with libarchive's writer: "zip", "7z" or "tar".
void WriteArchive(const fs::path& path, const std::vector<Item>& items, const std::string& format = "zip") {
    // The ASSERT macros need a function that returns void. A failed one leaves only this function,
    // and the calling test goes on with its next line.
    archive* a = archive_write_new();
    // Any format name other than "7z" and "tar" falls through to zip.
    ASSERT_EQ(format == "7z"    ? archive_write_set_format_7zip(a)
              : format == "tar" ? archive_write_set_format_pax_restricted(a)
                                : archive_write_set_format_zip(a),
              ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(a, path.string().c_str()), ARCHIVE_OK);
    for (const Item& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        archive_entry_set_perm(e, 0644);
        if (item.kind == Item::Folder) {
            archive_entry_set_filetype(e, AE_IFDIR);
        } else if (item.kind == Item::Symlink) {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.bytes.c_str());
        } else if (item.kind == Item::Hardlink) {
            // A hard link is a regular-file entry with a link target and no data of its own. The
            // target has to name an entry of the same archive, such as the "a.txt" that the test
            // writes before it.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, item.bytes.c_str());
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            // The size belongs to the header, which is written before the data, so it has to be
            // set here and match what follows.
            archive_entry_set_size(e, static_cast<la_int64_t>(item.bytes.size()));
        }
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << archive_error_string(a);
        // Links, folders and empty files are a header alone. For the others, the returned count
        // has to equal the full size, so a short write fails the test.
        if (item.kind == Item::File && !item.bytes.empty())
            ASSERT_EQ(archive_write_data(a, item.bytes.data(), item.bytes.size()),
                      static_cast<la_ssize_t>(item.bytes.size()));
        archive_entry_free(e);
    }
    // Closing writes the index at the end of a zip or 7z file; until then the file cannot be read
    // as a complete archive.
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

// Order is kept and every item is a plain file. No folder entries are written, so an add from such
// an archive has to make parent folders from the paths alone.
std::vector<Item> Items(const Files& files) {
    std::vector<Item> items;
    for (const auto& [name, bytes] : files) items.push_back({Item::File, name, bytes});
    return items;
}

// An added .zip and .7z package, undone: every file it brought goes, every
// file it replaced comes back, and no package is listed.
TEST_F(Packages, AnUndoOfAnAddTakesEveryFileBack) {
    // Both formats run on the same game folder, so the 7z round starts from what the undone zip
    // round left. `before` is therefore taken anew in each round, and empty folders left by the
    // first count as already there in the second.
    for (const std::string format : {"zip", "7z"}) {
        SCOPED_TRACE(format);
        const fs::path archive = dir_.path() / ("kestrel." + format);
        WriteArchive(archive, Items(KestrelPackage()), format);
        const Tree before = TreeOf(game_);
        const Ran added = Run({"package", "add", archive.string()});
        ASSERT_EQ(added.status, 0) << added.err;
        // Shows that the add changed something; otherwise the comparison after the undo would pass
        // even if neither command did anything.
        EXPECT_NE(Differences(before, TreeOf(game_)), "");
        const Ran undone = Run({"undo"});
        ASSERT_EQ(undone.status, 0) << undone.err;
        Tree now = TreeOf(game_);
        // Folders the package made stay, empty; no file stays.
        for (auto it = now.begin(); it != now.end();)
            it = (it->second == "<folder>" && !before.count(it->first)) ? now.erase(it) : std::next(it);
        // The loop above dropped only folders that `before` lacks, so a file left behind or an
        // original not restored still shows up as a difference.
        EXPECT_EQ(Differences(before, now), "");
        EXPECT_TRUE(Has(Run({"package", "list"}).out, "No package is added."));
    }
}

// Every unsafe package is refused before anything is written, with a message
// naming the archive's entry; the folder stays as it was.
TEST_F(Packages, UnsafePackagesAreRefusedAndNothingIsWritten) {
    // A sound catalogue goes into every case but "no catalogue", so a refusal must come from the
    // entry, damage or limit under test and not from a missing catalogue.
    const Item cfg{Item::File, "Quarvel/pkg.cfg", AddonCatalogue("QV_PKG", "airbase_single_1", 51.2, 0.5)};
    fs::create_directories(dir_.path() / "outside");
    fs::create_directories(game_ / "addons");
    // With this link in place, "addons/out/x.dds" looks like a harmless relative path but resolves
    // into the folder outside. Checking the spelling alone would let it through. The link is made
    // before the snapshot, so it counts as part of the folder.
    fs::create_directory_symlink(dir_.path() / "outside", game_ / "addons" / "out");
    const std::string big = Scrambled(300000, 5);
    // Rows are filled by position, so a row that needs a later field passes {} for those it skips,
    // as the hard-link row does to reach `format`. An empty `damage` leaves the archive as
    // written, and an empty `limits` sends the case through the command line.
    struct Case {
        std::string name;
        std::vector<Item> items;
        std::string expected;  // part of the message
        std::function<void(std::string&)> damage = {};  // changes the archive's bytes
        std::optional<quarvel::PackageLimits> limits = {};
        std::string format = "zip";  // a zip holds no hard links: that row is a tar
    };
    quarvel::PackageLimits fewFiles;
    // The row using this holds the catalogue, a.txt and b.txt: three files against a limit of two.
    fewFiles.files = 2;
    quarvel::PackageLimits fewBytes;
    // The 2000 bytes of addons/big.dds are over this limit by themselves, whatever the catalogue
    // adds.
    fewBytes.bytes = 1000;
    // Each expected text is only a fragment of the message. Protected names have to match whatever
    // their letter case: "GLOBAL_LAYER/Global_Layer.CSV" is refused under the game's own spelling.
    // The two Twin files clash only with each other, not with anything in the folder.
    const std::vector<Case> cases = {
        {"absolute", {cfg, {Item::File, "/etc/evil.xml", "x"}}, "the entry \"/etc/evil.xml\" has an absolute path"},
        {"dot-dot", {cfg, {Item::File, "facilities/../../evil.xml", "x"}}, "\"facilities/../../evil.xml\" holds \"..\""},
        {"drive letter", {cfg, {Item::File, "C:/evil.xml", "x"}}, "\"C:/evil.xml\" names a drive"},
        {"symbolic link", {cfg, {Item::Symlink, "facilities/link.xml", "/etc/passwd"}}, "\"facilities/link.xml\" is a link"},
        {"hard link", {cfg, {Item::File, "a.txt", "a"}, {Item::Hardlink, "facilities/hard.xml", "a.txt"}},
         "\"facilities/hard.xml\" is a link", {}, {}, "tar"},
        {"outside through a link", {cfg, {Item::File, "addons/out/x.dds", "x"}},
         "\"addons/out/x.dds\" would land outside the game folder"},
        {"tile library", {cfg, {Item::File, "global_layer/gsl.lib", "x"}}, "would replace the game file global_layer/gsl.lib"},
        {"layer index, other case", {cfg, {Item::File, "GLOBAL_LAYER/Global_Layer.CSV", "x"}},
         "would replace the game file global_layer/global_layer.csv"},
        {"quick-combat list", {cfg, {Item::File, "qclocations.xml", "x"}}, "would replace the game file qclocations.xml"},
        {"journal", {cfg, {Item::File, "Quarvel/Transactions/journal", "x"}}, "Quarvel/Transactions"},
        {"backups", {cfg, {Item::File, "quarvel/backup/gsl.bak", "x"}}, "quarvel/backup"},
        {"package records", {cfg, {Item::File, "Quarvel/Packages/other.package", "x"}}, "Quarvel/Packages"},
        {"command line", {cfg, {Item::File, "cfs3-layer.exe", "x"}}, "would replace one of our programs"},
        {"engine", {cfg, {Item::File, "bin/LayerEngine.dll", "x"}}, "would replace one of our programs"},
        {"manager", {cfg, {Item::File, "Quarvel.exe", "x"}}, "would replace one of our programs"},
        {"checker", {cfg, {Item::File, "Trellick.exe", "x"}}, "would replace one of our programs"},
        {"letter case", {cfg, {Item::File, "facilities/Twin.xml", "1"}, {Item::File, "facilities/twin.XML", "2"}},
         "differ only in letter case"},
        {"no catalogue", {{Item::File, "facilities/lonely.xml", "x"}}, "holds no catalogue file: a package holds"},
        {"cut short", {cfg, {Item::File, "addons/big.dds", big}}, "cannot be read",
         [](std::string& bytes) { bytes.resize(bytes.size() / 2); }},
        {"damaged", {cfg, {Item::File, "addons/big.dds", big}}, "cannot be read whole",
         [](std::string& bytes) {
             // Inverting a byte always changes it, and the archive keeps its length, so this
             // damage has to be noticed while reading, unlike the cut-short case. In an archive of
             // 300000 bytes, offsets 100000 to 100063 would be changed.
             for (std::size_t i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] = static_cast<char>(~bytes[i]);
         }},
        {"too many files", {cfg, {Item::File, "a.txt", "a"}, {Item::File, "b.txt", "b"}}, "holds more than 2 files", {}, fewFiles},
        {"too many bytes", {cfg, {Item::File, "addons/big.dds", std::string(2000, 'z')}}, "holds more than 1000 bytes", {},
         fewBytes},
    };
    // One snapshot serves all cases, since none may change the folder. It is compared after each
    // case, so a leftover is reported under the case that caused it.
    const Tree before = TreeOf(game_);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path archive = dir_.path() / ("case" + std::to_string(i) + "." + c.format);
        WriteArchive(archive, c.items, c.format);
        if (c.damage) {
            std::string bytes = testing_support::ReadFile(archive);
            c.damage(bytes);
            // The temporary stream is closed at the end of this statement, so the changed bytes
            // are on file before the package is opened.
            std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
        }
        std::string message;
        if (c.limits) {
            // Limits are passed straight to PlanPackage, so these rows check the plan's status
            // message instead of an exit code and an error stream.
            const quarvel::PackagePlan plan = quarvel::PlanPackage(Paths(), archive.string(), *c.limits);
            ASSERT_FALSE(plan.status.ok());
            message = plan.status.Message();
        } else {
            const Ran ran = Run({"package", "add", archive.string(), "--install"});
            EXPECT_EQ(ran.status, 1);
            // The refusal has to come before any line of the usual report, so standard output
            // stays empty even with --install.
            EXPECT_EQ(ran.out, "");
            message = ran.err;
        }
        EXPECT_TRUE(Has(message, c.expected)) << message;
        EXPECT_TRUE(Has(message, archive.string())) << message;
        EXPECT_TRUE(Has(message, "nothing was copied")) << message;
        EXPECT_EQ(Differences(before, TreeOf(game_)), "");
    }
}

// libarchive is loaded when the first archive is opened. Where it cannot be
// loaded whole, an archive is refused with a message that says what is
// missing and that a folder still works, and a folder is still read.
TEST_F(Packages, AnArchiveNeedsLibarchiveOnlyWhenOneIsOpened) {
    const fs::path archive = dir_.path() / "kestrel.zip";
    WriteArchive(archive, Items(KestrelPackage()));
    const fs::path folder = WriteFolder(dir_.path() / "Kestrel", KestrelPackage());
    struct Case {
        std::string library;  // "": the installed libarchive.so.13
        std::string refusal;  // "": the archive is read
    };
    // All rows run in one process, so the choice of library has to follow the name given: keeping
    // the first one loaded would make the later refusals fail. libz.so.1 stands for a library that
    // loads but lacks the functions needed, a different failure from one that is not there.
    const std::vector<Case> cases = {
        {"", ""},
        {"libarchive.so.13", ""},
        {"libarchive-not-installed.so.13",
         "kestrel.zip: reading .zip/.7z packages needs libarchive (libarchive-not-installed.so.13), which is "
         "not installed; a package folder can be added without it"},
        {"libz.so.1",
         "kestrel.zip: reading .zip/.7z packages needs libarchive (libz.so.1), and the one installed lacks "
         "archive_read_new; a package folder can be added without it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        std::string error;
        auto reader = quarvel::OpenPackage(archive.string(), c.library, error);
        if (c.refusal.empty()) {
            ASSERT_TRUE(reader) << error;
            std::size_t files = 0;
            while (auto item = reader->Next(error)) files += item->kind == quarvel::PackageItem::Kind::File;
            // Next ends the loop both at the end of the archive and on a failure; only an empty
            // error tells the two apart.
            EXPECT_EQ(error, "");
            EXPECT_EQ(files, KestrelPackage().size());
        } else {
            EXPECT_FALSE(reader);
            EXPECT_TRUE(Has(error, c.refusal)) << error;
        }
        // The refused rows leave their message in `error`. The folder is then opened with the same
        // library name, even one that cannot be loaded, and still has to give a reader.
        error.clear();
        EXPECT_TRUE(quarvel::OpenPackage(folder.string(), c.library, error)) << error;
    }
}

#endif

// Two packages carrying one file (new to the folder, or replacing one of
// its own): the second names the first as the collision's source, and
// removing both, in either order, leaves the folder as before.
TEST_F(Packages, TwoPackagesCarryingOneFileComeOffInEitherOrder) {
    const std::string shared = "facilities/shared_tower.xml";
    const std::string bytesA = "<Tower version=\"A\"/>", bytesB = "<Tower version=\"B\"/>", original = "<Tower/>";
    const fs::path a = WriteFolder(dir_.path() / "pkgA", {{"Quarvel/a.cfg", AddonCatalogue("QV_PA", "airbase_single_1", 51.1, 0.3)},
                                                          {shared, bytesA}});
    const fs::path b = WriteFolder(dir_.path() / "pkgB", {{"Quarvel/b.cfg", AddonCatalogue("QV_PB", "airbase_single_1", 51.0, 0.2)},
                                                          {shared, bytesB}});
    // Four rounds share one folder, and each relies on the one before having taken off both
    // packages. Only the shared file is set up again, as absent or as the original.
    for (const bool existing : {false, true}) {
        for (const bool firstFirst : {true, false}) {
            SCOPED_TRACE(std::string(existing ? "replacing a file of the folder" : "a new file") +
                         (firstFirst ? ", the first package removed first" : ", the second removed first"));
            fs::remove(game_ / shared);
            if (existing) Put(game_ / shared, original);
            const Tree before = TreeOf(game_);
            ASSERT_EQ(Run({"package", "add", a.string()}).status, 0);
            const quarvel::PackagePlan plan = quarvel::PlanPackage(Paths(), b.string());
            ASSERT_TRUE(plan.status.ok()) << plan.status.Message();
            // Index 0 below relies on the plan listing the shared file ahead of Quarvel/b.cfg,
            // although the fixture names them the other way round.
            ASSERT_EQ(plan.files.size(), 2u);
            EXPECT_TRUE(plan.files[0].Collides());
            EXPECT_EQ(plan.files[0].broughtBy, "pkgA");
            const Ran added = Run({"package", "add", b.string()});
            ASSERT_EQ(added.status, 0) << added.err;
            EXPECT_TRUE(Has(added.out, "there already with other bytes, brought by the package pkgA")) << added.out;
            EXPECT_EQ(testing_support::ReadFile(game_ / shared), bytesB);

            const Ran first = Run({"package", "remove", firstFirst ? "pkgA" : "pkgB"});
            ASSERT_EQ(first.status, 0) << first.err;
            // The first package's file stays the second's; the second's removal brings back the first's.
            EXPECT_EQ(testing_support::ReadFile(game_ / shared), firstFirst ? bytesB : bytesA);
            if (firstFirst) EXPECT_TRUE(Has(first.err, "kept, the package pkgB carries it too")) << first.err;
            // The hard case is the first package going first. The second replaced the first's
            // bytes, yet its own removal must not bring those back: with `existing` set, the file
            // goes from "<Tower/>" to A, then B, stays B when pkgA is removed, and has to end as
            // "<Tower/>". Without it, the file has to be gone.
            ASSERT_EQ(Run({"package", "remove", firstFirst ? "pkgB" : "pkgA"}).status, 0);
            EXPECT_EQ(Differences(before, TreeOf(game_)), "");
        }
    }
}

// A file changed since the package copied it is named and kept, unless
// --force; the rest of the package goes either way.
TEST_F(Packages, AFileChangedSinceTheAddIsKeptUnlessForced) {
    const fs::path package = WriteFolder(dir_.path() / "Kestrel", KestrelPackage());
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "without --force");
        const Tree before = TreeOf(game_);
        ASSERT_EQ(Run({"package", "add", package.string()}).status, 0);
        Put(game_ / "addons/kestrel/textures/runway.dds", "painted over");
        std::vector<std::string> args = {"package", "remove", "Kestrel"};
        if (force) args.push_back("--force");
        const Ran removed = Run(args);
        // Keeping a changed file is reported on the error stream but does not make the removal
        // fail.
        ASSERT_EQ(removed.status, 0) << removed.err;
        Tree expected = before;
        if (!force) {
            EXPECT_TRUE(Has(removed.err, "addons/kestrel/textures/runway.dds: kept, it changed since the package copied it"))
                << removed.err;
            // The kept file holds its two parent folders in place, and the tree lists folders too,
            // so all three are expected. "addons" is not added, so it has to be in `before`
            // already.
            expected["addons/kestrel/textures/runway.dds"] = "painted over";
            for (const char* folder : {"addons/kestrel", "addons/kestrel/textures"}) expected[folder] = "<folder>";
        }
        EXPECT_EQ(Differences(expected, TreeOf(game_)), "");
        // Clears the painted file that the unforced round keeps, so the forced round starts
        // without it. After the forced round nothing is left here, and remove_all accepts a
        // missing path.
        fs::remove_all(game_ / "addons/kestrel");
    }
}

// A copy of a layer file among a package's own files is no stray copy, for
// verify and for the checker's scan; one outside every package still is.
TEST_F(Packages, APackagesOwnCopyOfALayerFileIsNoStrayCopy) {
    // The copy has the very bytes of the game's list but lies under addons/, so the add accepts
    // it, whereas a package file at the game's own path is refused.
    const fs::path package = WriteFolder(
        dir_.path() / "Kestrel",
        {{"Quarvel/k.cfg", AddonCatalogue("QV_K", "airbase_single_1", 51.2, 0.5)},
         {"addons/kestrel/qclocations.xml", testing_support::ReadFile(game_ / "qclocations.xml")}});
    ASSERT_EQ(Run({"package", "add", package.string()}).status, 0);
    const Ran verified = Run({"verify"});
    EXPECT_FALSE(Has(verified.out, "stray copy")) << verified.out;
    EXPECT_FALSE(checker::Scan(game_).Duplicated());

    // These bytes differ from the real list's, so a stray copy is recognised by its file name and
    // not by its content.
    Put(game_ / "addons/other/qclocations.xml", "stray");
    EXPECT_TRUE(Has(Run({"verify"}).out, "addons/other/qclocations.xml is a stray copy"));
    const checker::ScanResult scan = checker::Scan(game_);
    // Exactly one problem: the package's copy has to stay unreported while the stray beside it is
    // found.
    ASSERT_EQ(scan.Problems().size(), 1u);
    std::string line = scan.Problems()[0]->line;
    // The scan's text does not pass through Run, so its separators have to be evened out here.
    std::replace(line.begin(), line.end(), '\\', '/');
    EXPECT_TRUE(Has(line, "addons/other/qclocations.xml")) << line;
}

// A build without libarchive (Windows) takes folders only, and says so for an
// archive; a build with it reads the archive.
TEST_F(Packages, ArchivesAreReadWhereTheBuildHasLibarchive) {
    const fs::path empty = dir_.path() / "empty.zip";
    // A zip's closing record alone, 22 bytes, is a valid archive without entries. It is built by
    // hand because this test also runs in builds where WriteArchive is not compiled.
    Put(empty, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    const quarvel::PackagePlan plan = quarvel::PlanPackage(Paths(), empty.string());
    ASSERT_FALSE(plan.status.ok());
    // The plan fails in both builds, and only the reason differs: with libarchive the archive is
    // read and found to have no catalogue, without it the archive is never opened.
    EXPECT_TRUE(Has(plan.status.Message(), quarvel::ReadsArchives()
                                               ? "holds no catalogue file"
                                               : "this build adds packages from folders; unpack the archive first"))
        << plan.status.Message();
}

// An add (with its entry installed) killed at each of its write steps in a
// second process: after the recovery any program of ours starts with, the
// folder is all as before or all as after, byte for byte.
// A folder's files are copied several at once: one whose size changed since
// the preview, or that went, stops the whole add, and nothing of any file is
// left, in place or waiting.
TEST_F(Packages, AFileThatChangedSinceThePreviewStopsTheAddWhole) {
    const fs::path texture = dir_.path() / "Kestrel/Kestrel/addons/kestrel/textures/runway.dds";
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"cut short", [&] { Put(texture, Scrambled(69000, 1)); }},
        {"gone", [&] { fs::remove(texture); }}};
    for (const auto& [what, change] : changes) {
        SCOPED_TRACE(what);
        const fs::path package = WriteFolder(dir_.path() / "Kestrel", KestrelPackage());
        // Folders made on the way may stay, empty.
        const Tree before = testing_support::TreeOf(game_, false);
        const quarvel::PackagePlan plan = quarvel::PlanPackage(Paths(), package.string());
        ASSERT_TRUE(plan.status.ok()) << plan.status.Message();
        change();
        const layer::BatchResult result = quarvel::AddPackage(Paths(), plan);
        EXPECT_FALSE(result.status.ok());
        EXPECT_TRUE(Has(result.status.Message(), "runway.dds")) << result.status.Message();
        EXPECT_TRUE(Has(result.status.Message(), "nothing was changed")) << result.status.Message();
        EXPECT_EQ(Differences(before, testing_support::TreeOf(game_, false)), "");
        EXPECT_TRUE(Has(Run({"package", "list"}).out, "No package is added."));
        fs::remove_all(package);
    }
}

// The files written several at once are each told as their writing starts,
// once, in the package's order, on the thread that runs the add.
TEST_F(Packages, AnAddTellsEachFileOnceInOrderOnItsOwnThread) {
    testing_support::PackageFiles files = KestrelPackage();
    for (int i = 0; i < 24; ++i)
        files.push_back({"Kestrel/addons/kestrel/textures/t" + std::to_string(10 + i) + ".dds", Scrambled(30000, i)});
    const fs::path package = WriteFolder(dir_.path() / "Kestrel", files);
    const quarvel::PackagePlan plan = quarvel::PlanPackage(Paths(), package.string());
    ASSERT_TRUE(plan.status.ok()) << plan.status.Message();
    std::vector<std::string> told;
    bool elsewhere = false;
    const auto self = std::this_thread::get_id();
    const layer::BatchResult result = quarvel::AddPackage(Paths(), plan, {}, [&](const layer::BatchProgress& p) {
        elsewhere = elsewhere || std::this_thread::get_id() != self;
        if (!p.file.empty()) told.push_back(p.file);
    });
    ASSERT_TRUE(result.status.ok()) << result.status.Message();
    EXPECT_FALSE(elsewhere);
    std::vector<std::string> expected;
    for (const quarvel::PackageFile& f : plan.files) expected.push_back(f.file);
    for (const quarvel::PackageFile& f : plan.files)
        if (f.Collides()) expected.push_back("Quarvel/Packages/Kestrel.replaced/" + f.file);
    expected.push_back("Quarvel/Packages/Kestrel.package");
    EXPECT_EQ(told, expected);
}

// Many files in several folders take their places several folders at once:
// every one lands with its bytes, and an undo takes every one back.
TEST_F(Packages, ManyFilesInSeveralFoldersLandWholeAndGoWhole) {
    testing_support::PackageFiles files = KestrelPackage();
    for (int i = 0; i < 45; ++i)
        files.push_back({"Kestrel/addons/kestrel/part" + std::to_string(i % 3) + "/t" + std::to_string(i) + ".dds",
                         Scrambled(2000 + i, i)});
    const fs::path package = WriteFolder(dir_.path() / "Kestrel", files);
    const Tree before = testing_support::TreeOf(game_, false);
    const Ran added = Run({"package", "add", package.string()});
    ASSERT_EQ(added.status, 0) << added.err;
    const Tree after = TreeOf(game_);
    for (const auto& [name, bytes] : files) {
        const std::string file = name.substr(std::string("Kestrel/").size());
        ASSERT_TRUE(after.count(file)) << file;
        EXPECT_EQ(after.at(file), bytes) << file;
    }
    ASSERT_EQ(Run({"undo"}).status, 0);
    // Folders the package made stay, empty; no file stays.
    EXPECT_EQ(Differences(before, testing_support::TreeOf(game_, false)), "");
}

// An add (with its entry installed) killed at each of its write steps in a
// second process: after the recovery any program of ours starts with, the
// folder is all as before or all as after, byte for byte.
TEST_F(Packages, AnAddKilledAtAnyStepEndsAllBeforeOrAllAfter) {
    const fs::path package = WriteFolder(dir_.path() / "Kestrel", KestrelPackage());
    const fs::path pristine = dir_.path() / "pristine";
    // A full copy, bookkeeping included, lets every round start with no journal or history from
    // the round before.
    fs::copy(game_, pristine, fs::copy_options::recursive);
    auto reset = [&] {
        fs::remove_all(game_);
        fs::copy(pristine, game_, fs::copy_options::recursive);
    };
    // The counting run and the killed child share this lambda, so both take the same write steps.
    // Every entry in the plan is installed, and a refused plan counts as a failed add.
    auto add = [](const std::string& folder, const std::string& source) {
        const quarvel::GamePaths paths = quarvel::GamePaths::From("", folder);
        const quarvel::PackagePlan plan = quarvel::PlanPackage(paths, source);
        return plan.status.ok() && quarvel::AddPackage(paths, plan, plan.entries).status.ok();
    };
    const Tree before = TreeOf(game_);
    // The counter runs on for the whole process, so only the difference across one complete add
    // gives its number of steps.
    const long long start = layer::platform::WriteStepsTaken();
    ASSERT_TRUE(add(Folder(), package.string()));
    const long long steps = layer::platform::WriteStepsTaken() - start;
    const Tree after = TreeOf(game_);
    // Makes sure that the loop below has a real range of steps to cut at.
    ASSERT_GT(steps, 20);
    // Folders made on the way may stay, empty; the package's record says when it was added.
    auto withoutFolders = [](Tree t) {
        for (auto it = t.begin(); it != t.end();) it = it->second == "<folder>" ? t.erase(it) : std::next(it);
        for (auto& [path, bytes] : t) {
            // Cuts the time line along with the newline before it: in "a\ntime 12\nb" the match is
            // at 1 and the next newline at 9, so 8 characters go and "a\nb" is left. Without this,
            // two adds at different times would never compare equal.
            const std::size_t at = bytes.find("\ntime ");
            if (path.size() > 8 && path.compare(path.size() - 8, 8, ".package") == 0 && at != std::string::npos)
                bytes.erase(at, bytes.find('\n', at + 1) - at);
        }
        return t;
    };
    int killed = 0, old = 0;
    for (long long step = 0; step < steps; ++step) {
        reset();
        testing_support::ChildProcess child("killed", {Folder(), package.string(), std::to_string(step)},
                                            [&add](const std::vector<std::string>& v) {
                                                // A killed process does not lose what it already
                                                // handed to the system, so leaving out the syncs
                                                // does not change what the parent finds.
                                                layer::platform::SetSyncEnabled(false);
                                                // Has to be set before the add begins, and in the
                                                // child, so that the parent's own writes are not cut
                                                // short.
                                                layer::platform::CrashAfterSteps(std::stoll(v[2]));
                                                return add(v[0], v[1]) ? 0 : 1;
                                            });
        ASSERT_TRUE(child.Started());
        // -1 marks a child that was killed. One that ran its add to the end returns 0 or 1 and is
        // not counted, which the check after the loop would reveal.
        if (child.Wait() == -1) ++killed;
        // Has to come before the folder is read, since the kill may have left a change half
        // written.
        ASSERT_TRUE(layer::Recover(Folder()).ok()) << "killed at step " << step;
        const Tree now = withoutFolders(TreeOf(game_));
        EXPECT_TRUE(now == withoutFolders(before) || now == withoutFolders(after))
            << "killed at step " << step << "; against before:\n" << Differences(withoutFolders(before), now)
            << "against after:\n" << Differences(withoutFolders(after), now);
        old += now == withoutFolders(before) ? 1 : 0;
        // An add that recovery completed also has to be one whole change in the history, so a
        // single undo takes the folder back to `before`.
        if (now == withoutFolders(after)) {
            EXPECT_TRUE(layer::Undo(Folder(), false).status.ok()) << step;
            EXPECT_EQ(Differences(withoutFolders(before), withoutFolders(TreeOf(game_))), "")
                << "undo after a kill at step " << step;
        }
    }
    EXPECT_EQ(killed, steps);
    // At least one kill has to end in a rollback; otherwise that half of the recovery would go
    // unchecked.
    EXPECT_GT(old, 0);
}

}  // namespace
}  // namespace cli_test
