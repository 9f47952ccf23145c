// Addon packages in Quarvel's window: the preview before a package is added
// (files, entries, collisions), "Install" and its undo, a refused package,
// and the Packages dialog's list and removal, driven as a user drives them
// on the demo game folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layer/transaction.h"
#include "quarvel/demo_game.h"
#include "quarvel/package_dialogs.h"
#include "quarvel/scenery_manager_window.h"
#include "support/package_fixtures.h"
#include "support/temp_dir.h"
#include "widgets/window_fit.h"
#include "window_on_demo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::AddonCatalogue;
using testing_support::Differences;
using testing_support::KestrelPackage;
using testing_support::Put;
using Files = testing_support::PackageFiles;  // name in the package -> bytes
using Tree = testing_support::GameTree;        // game-relative file -> bytes

// The files of the game folder; an undo leaves the folders a package made, empty.
Tree FilesOf(const fs::path& root) { return testing_support::TreeOf(root, false); }

// The window's questions about packages, answered: the source to pick and
// the preview's button; every preview shown is kept.
class AnsweredQuestions final : public PackageQuestions {
public:
    std::optional<QString> ChooseSource(QWidget*, bool folder) override {
        folders.push_back(folder);
        return source;
    }
    PackagePreviewDialog::Choice Preview(QWidget*, const quarvel::PackagePreview& preview) override {
        previews.push_back(preview);
        // A refused choice brings the preview back: cancelled then.
        return previews.size() <= tries ? choice : PackagePreviewDialog::Cancel;
    }
    std::optional<QString> source;
    PackagePreviewDialog::Choice choice = PackagePreviewDialog::Cancel;
    std::size_t tries = 1;  // previews answered with `choice`
    std::vector<bool> folders;
    std::vector<quarvel::PackagePreview> previews;
};

class PackagesInTheWindow : public WindowOnDemo {
protected:
    AnsweredQuestions* questions = nullptr;

    void BeforeShow() override {
        auto answered = std::make_unique<AnsweredQuestions>();
        questions = answered.get();
        form->SetPackageQuestions(std::move(answered));
    }
    fs::path Package(const std::string& name, const Files& files) const {
        return testing_support::WriteFolder(dir.path() / name, files);
    }
    static QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }
    std::string LayerFiles() const {
        return ReadFile(game / "global_layer" / "gsl.lib") + ReadFile(game / "global_layer" / "global_layer.csv") +
               ReadFile(game / "qclocations.xml");
    }
    QStringList Titles(QListWidget* list) const {
        QStringList titles;
        for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
        return titles;
    }
    static QStringList Lines(QListWidget* list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
        return lines;
    }
};

// The preview names every file and where it goes, the entry with its
// position, and each collision with the package that brought the file; the
// dialog draws it, and Cancel writes nothing.
TEST_F(PackagesInTheWindow, ThePreviewOfAFolderPackageShowsItsFilesEntriesAndCollisions) {
    SceneryManagerWindow& f = *form;
    // A first package brings a facility definition the second one carries too.
    const fs::path first = Package("Grass-2", {{"Quarvel/Grass.cfg", AddonCatalogue("QV_GRASS", "airbase_grass_1", 56.0, -2.0)},
                                               {"facilities/airbase_grass_1.xml", "<Facility version=\"3\"/>\r\n"}});
    questions->choice = PackagePreviewDialog::AddOnly;
    f.addPackage(Q(first));
    ASSERT_EQ(questions->previews.size(), 1u);
    ASSERT_TRUE(fs::exists(game / "Quarvel" / "Packages" / "Grass-2.package"));

    // The second package also brings an entry at the place of an installed airbase.
    Files kestrel = KestrelPackage();
    kestrel.push_back({"Kestrel/Quarvel/Havenby Twin.cfg", AddonCatalogue("QV_TWIN", "airbase_kestrel", 51.38, 0.72)});
    const fs::path second = Package("Kestrel-1.0", kestrel);
    const Tree before = FilesOf(game);
    questions->previews.clear();
    questions->choice = PackagePreviewDialog::Cancel;
    f.addPackage(Q(second));
    ASSERT_EQ(questions->previews.size(), 1u);
    const quarvel::PackagePreview& p = questions->previews[0];
    EXPECT_EQ(p.summary, "Package Kestrel-1.0 from " + second.string() + ": 5 files, 2 catalogue entries");
    const std::string text = p.Text();
    for (const std::string& expected :
         {std::string("Kestrel/addons/kestrel/textures/runway.dds -> addons/kestrel/textures/runway.dds (68 KiB, new)"),
          std::string("Kestrel/facilities/airbase_grass_1.xml -> facilities/airbase_grass_1.xml"),
          std::string("QV_KESTREL \"Field QV_KESTREL\" at 51.400000, 0.760000 (facility airbase_kestrel, Kestrel "
                      "Field.cfg)"),
          std::string("    conflict: Field QV_TWIN (QV_TWIN)"),
          std::string("facilities/airbase_grass_1.xml: there already with other bytes, brought by the package "
                      "Grass-2; replaced, and kept to be put back when the package is removed")})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\nin:\n" << text;
    // The catalogue files are copied last.
    EXPECT_NE(p.files.back().find("Quarvel/"), std::string::npos) << p.files.back();
    EXPECT_EQ(Differences(before, FilesOf(game)), "");
    EXPECT_EQ(f.Model().PendingPackage(), nullptr);

    // The dialog draws the same lines; Install asks first for the conflict (not refused).
    PackagePreviewDialog dialog(&f);
    dialog.ShowPreview(p);
    EXPECT_EQ(dialog.windowTitle(), "Add the package Kestrel-1.0");
    EXPECT_EQ(dialog.filesList->count(), 5);
    EXPECT_TRUE(Lines(dialog.entriesList).contains(QString::fromStdString(p.entries[0].line)));
    ASSERT_EQ(dialog.collisionsList->count(), 1);
    EXPECT_TRUE(dialog.collisionsList->item(0)->text().contains("brought by the package Grass-2"));
    EXPECT_TRUE(dialog.installButton->isEnabled());
    EXPECT_TRUE(dialog.addOnlyButton->isEnabled());
    dialog.show();
    for (const window_fit::Overflow& o : window_fit::Overflows(&dialog))
        ADD_FAILURE() << window_fit::Describe(o).toStdString();
    dialog.close();

    // "Install" asks first, naming the conflict; No brings the preview back.
    questions->previews.clear();
    questions->choice = PackagePreviewDialog::Install;
    boxes->shown.clear();
    boxes->answer = false;
    f.addPackage(Q(second));
    EXPECT_EQ(questions->previews.size(), 2u);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_TRUE(boxes->shown[0].text.contains("would make conflicts")) << boxes->shown[0].text.toStdString();
    EXPECT_TRUE(boxes->shown[0].text.contains("QV_HAVENBY")) << boxes->shown[0].text.toStdString();
    EXPECT_EQ(Differences(before, FilesOf(game)), "");
}

// Install adds the files and installs the entry in one transaction; the
// lists show it; "Undo last change" leaves every file as it was, byte for byte.
TEST_F(PackagesInTheWindow, InstallAddsAndInstallsAndUndoPutsEveryFileBack) {
    SceneryManagerWindow& f = *form;
    const fs::path package = Package("Kestrel-1.0", KestrelPackage());
    const Tree before = FilesOf(game);
    const std::string layer = LayerFiles();
    const int installed = f.installedList->count();

    questions->choice = PackagePreviewDialog::Install;
    f.addPackage(Q(package));
    ASSERT_EQ(questions->previews.size(), 1u);
    for (const RecordedBoxes::Box& b : boxes->shown) ADD_FAILURE() << b.text.toStdString();
    EXPECT_NE(LayerFiles(), layer);
    EXPECT_EQ(ReadFile(game / "addons" / "kestrel" / "textures" / "runway.dds"), testing_support::Scrambled(70000, 1));
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Packages" / "Kestrel-1.0.replaced" / "facilities" / "airbase_grass_1.xml"),
              before.at("facilities/airbase_grass_1.xml"));
    EXPECT_EQ(f.installedList->count(), installed + 1);
    EXPECT_TRUE(Titles(f.installedList).contains("Field QV_KESTREL"));
    EXPECT_FALSE(f.Model().State().busy);
    EXPECT_EQ(layer::ReadHistory(game.string()).back().kind, "package-add");
    ASSERT_TRUE(f.undoButton->isEnabled());

    QTest::mouseClick(f.undoButton, Qt::LeftButton);
    EXPECT_EQ(Differences(before, FilesOf(game)), "");
    EXPECT_EQ(LayerFiles(), layer);
    EXPECT_EQ(f.installedList->count(), installed);
    EXPECT_FALSE(Titles(f.installedList).contains("Field QV_KESTREL"));
    EXPECT_FALSE(Titles(f.notInstalledList).contains("Field QV_KESTREL"));
}

// An entry that cannot be installed (its facility is nowhere) keeps Install
// from writing anything; the preview comes back and "Add only" still adds.
TEST_F(PackagesInTheWindow, AnEntryThatCannotBeInstalledStopsInstallButNotAddOnly) {
    SceneryManagerWindow& f = *form;
    const fs::path package = Package("Lonely", {{"Quarvel/Lonely.cfg", AddonCatalogue("QV_LONELY", "airbase_nowhere", 56.0, -2.0)}});
    const Tree before = FilesOf(game);
    questions->choice = PackagePreviewDialog::Install;
    f.addPackage(Q(package));
    ASSERT_EQ(questions->previews.size(), 2u);  // shown again after the refusal, then cancelled
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, MessageBoxes::Icon::Error);
    EXPECT_TRUE(boxes->shown[0].text.contains("its facility airbase_nowhere is not installed in CFS3"))
        << boxes->shown[0].text.toStdString();
    EXPECT_EQ(Differences(before, FilesOf(game)), "");

    questions->previews.clear();
    questions->choice = PackagePreviewDialog::AddOnly;
    f.addPackage(Q(package));
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Lonely.cfg"), AddonCatalogue("QV_LONELY", "airbase_nowhere", 56.0, -2.0));
    EXPECT_TRUE(Titles(f.notInstalledList).contains("Field QV_LONELY"));
}

// A folder or an archive dropped onto the window opens its preview; another
// file is not taken.
TEST_F(PackagesInTheWindow, AFolderDroppedOntoTheWindowOpensItsPreview) {
    SceneryManagerWindow& f = *form;
    const fs::path package = Package("Kestrel-1.0", KestrelPackage());
    Put(dir.path() / "notes.txt", "not a package");
    const auto drop = [&f](const fs::path& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
        const QPoint at = f.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&f, &dropped);
        return true;
    };
    EXPECT_FALSE(drop(dir.path() / "notes.txt"));
    questions->choice = PackagePreviewDialog::Cancel;
    ASSERT_TRUE(drop(package));
    for (int i = 0; i < 50 && questions->previews.empty(); ++i) QTest::qWait(20);
    ASSERT_EQ(questions->previews.size(), 1u);
    EXPECT_EQ(questions->previews[0].plan.name, "Kestrel-1.0");
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "Packages"));
}

// A refused package shows why and writes nothing; no preview opens.
TEST_F(PackagesInTheWindow, ARefusedPackageShowsItsMessageAndWritesNothing) {
    SceneryManagerWindow& f = *form;
    const std::string cfg = AddonCatalogue("QV_PKG", "airbase_single_1", 56.0, -2.0);
    fs::create_directories(dir.path() / "outside");
    Put(dir.path() / "outside" / "secret.txt", "secret");
    struct Case {
        std::string name;
        Files files;
        std::string link;  // a link to plant in the package, to `outside`
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"Linked", {{"Quarvel/pkg.cfg", cfg}}, "facilities/evil.xml", "is a link"},
        {"GameFile", {{"Quarvel/pkg.cfg", cfg}, {"qclocations.xml", "<x/>"}}, "",
         "would replace the game file qclocations.xml"},
        {"NoCatalogue", {{"facilities/airbase_x.xml", "<x/>"}}, "", "holds no catalogue file"},
        {"Broken.zip", {}, "", "Broken.zip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path source = dir.path() / c.name;
        if (c.name == "Broken.zip")
            Put(source, std::string("PK\x03\x04", 4) + std::string(200, '\x7f'));
        else
            source = Package(c.name, c.files);
        if (!c.link.empty()) {
            fs::create_directories((source / c.link).parent_path());
            fs::create_symlink(dir.path() / "outside" / "secret.txt", source / c.link);
        }
        const Tree before = FilesOf(game);
        boxes->shown.clear();
        questions->previews.clear();
        questions->choice = PackagePreviewDialog::Install;
        f.addPackage(Q(source));
        EXPECT_TRUE(questions->previews.empty());
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].icon, MessageBoxes::Icon::Error);
        EXPECT_TRUE(boxes->shown[0].text.contains(QString::fromStdString(c.expected)))
            << boxes->shown[0].text.toStdString();
        EXPECT_EQ(Differences(before, FilesOf(game)), "");
        EXPECT_FALSE(fs::exists(game / "Quarvel" / "Packages"));
        EXPECT_FALSE(f.Model().State().busy);
        EXPECT_TRUE(f.packagesButton->isEnabled());
    }
}

// The Packages dialog lists a package with its files and entries; Remove
// asks, then takes the package away and puts back the file it replaced. A
// file changed since the package copied it stays unless the user agrees.
TEST_F(PackagesInTheWindow, ThePackagesDialogListsAndRemovesAPackage) {
    SceneryManagerWindow& f = *form;
    EXPECT_EQ(f.packagesButton->objectName(), "PackagesButton");
    const std::string grass = ReadFile(game / "facilities" / "airbase_grass_1.xml");
    questions->source = Q(Package("Kestrel-1.0", KestrelPackage()));
    questions->choice = PackagePreviewDialog::Install;

    QTest::mouseClick(f.packagesButton, Qt::LeftButton);
    ASSERT_NE(f.packagesDialog, nullptr);
    PackagesDialog& d = *f.packagesDialog;
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.packagesTree->topLevelItem(0)->text(0), "No package is added.");
    EXPECT_FALSE(d.removeButton->isEnabled());
    QAction* folder = d.addMenu->findChild<QAction*>("AddFolder");
    ASSERT_NE(folder, nullptr);
    folder->trigger();
    EXPECT_EQ(questions->folders, std::vector<bool>{true});
    ASSERT_EQ(questions->previews.size(), 1u);
    ASSERT_EQ(d.packagesTree->topLevelItemCount(), 1);
    QTreeWidgetItem* row = d.packagesTree->topLevelItem(0);
    EXPECT_EQ(row->text(0), "Kestrel-1.0");
    EXPECT_EQ(row->text(1), "4");
    EXPECT_EQ(row->text(2), "1 (1 installed)");
    ASSERT_EQ(row->childCount(), 2);
    QStringList files, entries;
    for (int i = 0; i < row->child(0)->childCount(); ++i) files << row->child(0)->child(i)->text(0);
    for (int i = 0; i < row->child(1)->childCount(); ++i) entries << row->child(1)->child(i)->text(0);
    EXPECT_TRUE(files.contains("facilities/airbase_grass_1.xml (replaced a file)")) << files.join("|").toStdString();
    EXPECT_EQ(entries, QStringList{"QV_KESTREL installed"});
    EXPECT_EQ(d.SelectedPackage(), "Kestrel-1.0");
    for (const window_fit::Overflow& o : window_fit::Overflows(&d))
        ADD_FAILURE() << window_fit::Describe(o).toStdString();
    const std::string layerAdded = LayerFiles();

    // The texture changed since: the first question, then whether it goes too (No).
    Put(game / "addons" / "kestrel" / "textures" / "runway.dds", "painted over");
    boxes->shown.clear();
    boxes->answers = {true, false};
    QTest::mouseClick(d.removeButton, Qt::LeftButton);
    ASSERT_GE(boxes->shown.size(), 3u);
    EXPECT_TRUE(boxes->shown[0].text.startsWith("Remove the package Kestrel-1.0?")) << boxes->shown[0].text.toStdString();
    EXPECT_EQ(boxes->shown[0].owner, &d);
    EXPECT_TRUE(boxes->shown[1].text.contains("addons/kestrel/textures/runway.dds")) << boxes->shown[1].text.toStdString();
    EXPECT_TRUE(boxes->shown[2].text.contains("addons/kestrel/textures/runway.dds: kept"))
        << boxes->shown[2].text.toStdString();
    EXPECT_EQ(ReadFile(game / "facilities" / "airbase_grass_1.xml"), grass);
    EXPECT_EQ(ReadFile(game / "addons" / "kestrel" / "textures" / "runway.dds"), "painted over");
    EXPECT_FALSE(fs::exists(game / "facilities" / "airbase_kestrel.xml"));
    EXPECT_NE(LayerFiles(), layerAdded);
    EXPECT_FALSE(Titles(f.installedList).contains("Field QV_KESTREL"));
    EXPECT_EQ(layer::ReadHistory(game.string()).back().kind, "package-remove");
    EXPECT_EQ(d.packagesTree->topLevelItem(0)->text(0), "No package is added.");

    // Undo brings the package back; a removal that agrees to force takes the changed file too.
    QTest::mouseClick(d.closeButton, Qt::LeftButton);
    QTest::mouseClick(f.undoButton, Qt::LeftButton);
    EXPECT_EQ(ReadFile(game / "addons" / "kestrel" / "textures" / "runway.dds"), "painted over");
    f.openPackages();
    ASSERT_EQ(d.SelectedPackage(), "Kestrel-1.0");
    boxes->shown.clear();
    boxes->answers = {true, true};
    QTest::mouseClick(d.removeButton, Qt::LeftButton);
    EXPECT_FALSE(fs::exists(game / "addons" / "kestrel" / "textures" / "runway.dds"));
    EXPECT_EQ(ReadFile(game / "facilities" / "airbase_grass_1.xml"), grass);

    // A No to the first question changes nothing.
    questions->previews.clear();
    f.addPackage(questions->source.value());
    ASSERT_TRUE(fs::exists(game / "Quarvel" / "Packages" / "Kestrel-1.0.package"));
    const Tree added = FilesOf(game);
    boxes->answers.clear();
    boxes->answer = false;
    d.packagesTree->setCurrentItem(d.packagesTree->topLevelItem(0));
    QTest::mouseClick(d.removeButton, Qt::LeftButton);
    EXPECT_EQ(Differences(added, FilesOf(game)), "");
    QTest::mouseClick(d.closeButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
}

}  // namespace
