// Quarvel's main window driven as a user drives it: the demo game folder is
// written into a temporary folder, titles are clicked in the lists, Install
// and Remove are pressed, and the lists, labels, status line and game files
// are checked.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/install_remove.h"
#include "layer/transaction.h"
#include "layerengine/exports.h"
#include "quarvel/demo_game.h"
#include "quarvel/scenery_manager_window.h"
#include "recorded_boxes.h"
#include "support/temp_dir.h"
#include "widgets/window_fit.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

// Drives a real SceneryManagerWindow with mouse clicks and keys on a demo game in a temporary
// folder, then checks its widgets against the files on disk. SetUp writes the game, a test may
// first add catalogue files or change permissions, and Start then builds the window, which the
// fixture owns until the next Start or the end of the test. Message boxes go to a recorder reached
// through boxes, so a command's outcome can be read from boxes->shown. File checks compare
// contents read before a command with those read after it, and InLibrary asks the layer engine
// instead of the window.
class QuarvelWindow : public ::testing::Test {
protected:
    // Declared first because game is built from it. Members are destroyed in reverse order, so the
    // window goes before the folder object it works in.
    TempDir dir;  // TEMP points into it
    fs::path game = dir.path() / "game";
    std::unique_ptr<SceneryManagerWindow> form;
    // Owned by the window, which takes it over in Start. The pointer lasts as long as that window
    // and is replaced by the next Start.
    RecordedBoxes* boxes = nullptr;

    // A fatal failure here keeps the test body from running. TearDown still runs, with form null,
    // hence its check.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
    }
    void TearDown() override {
        if (form) form->close();
    }

    // Starts Quarvel on the game folder (given without a final separator) and
    // runs the start-up refresh.
    SceneryManagerWindow& Start(bool refresh = true) {
        // The new window is built before the assignment destroys an earlier one, so a test can
        // call Start twice on the same game folder.
        form = std::make_unique<SceneryManagerWindow>("/nonexistent/program/folder", game.string());
        auto recorded = std::make_unique<RecordedBoxes>();
        // Taken before the move below, which leaves recorded empty.
        boxes = recorded.get();
        // In place before the refresh, since the refresh itself can raise a box, as it does after
        // a change outside our tools.
        form->SetMessageBoxes(std::move(recorded));
        form->show();
        // EXPECT and not ASSERT: the fatal macros return without a value, which a function
        // returning a reference cannot do.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Calls the timer's handler directly, so that tests need not wait out its 1000 ms. With
        // refresh false the window stays as constructed and the timer is left running.
        if (refresh) form->onStartupTimer();
        return *form;
    }

    // Counts rows the filter hides as well, in list order.
    static QStringList Titles(const QListWidget* list) {
        QStringList titles;
        for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
        return titles;
    }
    // The result follows the list's order, not the order of the clicks, so expected values must be
    // written in sorted order.
    static QStringList Selected(const QListWidget* list) {
        QStringList titles;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->isSelected()) titles << list->item(i)->text();
        return titles;
    }
    // Matches the title exactly, letter case included. nth is counted down only on a matching row,
    // because && skips the decrement otherwise: with nth 1 the first match is passed over and the
    // second returned. Null when there are too few matches.
    static QListWidgetItem* Item(QListWidget* list, const QString& title, int nth = 0) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == title && nth-- == 0) return list->item(i);
        return nullptr;
    }
    // Clicks titles as a user does: the first plainly, the others with Ctrl.
    static void Select(QListWidget* list, const QStringList& titles) {
        // In an extended selection a plain click replaces what was selected and a Ctrl click
        // toggles one row. A title given twice would therefore end up unselected.
        bool first = true;
        for (const QString& title : titles) {
            QListWidgetItem* item = Item(list, title);
            // Leaves Select only, not the calling test, so titles clicked before the missing one
            // stay selected.
            ASSERT_NE(item, nullptr) << title.toStdString();
            ClickItem(list, item, first ? Qt::NoModifier : Qt::ControlModifier);
            first = false;
        }
    }
    static void ClickItem(QListWidget* list, QListWidgetItem* item, Qt::KeyboardModifiers mods) {
        // Scrolled into view first, because visualItemRect is in viewport coordinates and a row
        // outside the viewport could not be hit. The click goes to the viewport, the widget that
        // receives a list's mouse events.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods,
                          list->visualItemRect(item).center());
    }
    // Reads the file anew at each call, so a result kept in a variable is a snapshot to compare
    // with later.
    std::string GameFile(const char* relative) const { return ReadFile(game / relative); }
    // A result above zero means that the engine found the facility. The name it fetches is not
    // looked at.
    bool InLibrary(const char* id) const {
        char name[80] = {};
        return GSL_Get_Facility_Name(game.c_str(), id, name) > 0;
    }
};

// Uses Start(false) to see the window before its first refresh: the labels carry no counts yet,
// both lists are empty and the timer is still pending.
TEST_F(QuarvelWindow, StartsWithEveryControlInPlace) {
    SceneryManagerWindow& f = Start(false);
    EXPECT_EQ(f.windowTitle(), "CFS3 Addon Quarvel");
    // The design's places, grown by the window's one factor where the
    // stand-in font needs more room (1 with the real font).
    const double scale = window_fit::LayoutScale(&f);
    EXPECT_EQ(f.size(), window_fit::Scaled(QRect(0, 0, 636, 466), scale).size());
    EXPECT_EQ(f.font().pixelSize(), 11);
    // Places are relative to each widget's parent, as geometry() gives them. A control in
    // listsFrame at y 31 thus lies at 69 + 31 = 100 in the unscaled window.
    struct Control {
        QWidget* widget;
        QRect place;
        QString text;
        QString hint;
        bool enabled;
        bool shown;
    } controls[] = {
        {f.statusPanel, {0, 0, 636, 41}, "...", "", true, true},
        {f.filterLabel, {8, 45, 41, 21}, "Find:", "", true, true},
        {f.filterField, {56, 45, 569, 21}, "",
         quarvel::kFilterToolTip, true, true},
        {f.listsFrame, {0, 69, 636, 360}, "", "", true, true},
        {f.installedCountLabel, {8, 8, 241, 17}, "Currently installed", "", true, true},
        {f.notInstalledCountLabel, {392, 8, 233, 17}, "Currently not installed", "", true, true},
        {f.installedList, {8, 23, 241, 298}, "", "", true, true},
        {f.notInstalledList, {392, 23, 233, 298}, "", "", true, true},
        {f.installButton, {272, 31, 97, 25}, "<<  Install  <<",
         "Insert the data into the CFS3 Global Layer", false, true},
        {f.removeButton, {272, 63, 97, 25}, ">>Remove >>", "Remove the data from the CFS3 Global Layer",
         false, true},
        {f.selectAllInstalledButton, {8, 326, 113, 25}, "Select All", "", true, true},
        {f.selectAllNotInstalledButton, {512, 326, 113, 25}, "Select All", "", true, true},
        {f.defaultTargetsBox, {252, 106, 137, 25}, "Include default targets",
         "Include all airbases  found in the GSL", true, true},
        {f.defaultAirbasesBox, {252, 126, 137, 25}, "Include default airbases",
         "Include all airbases  found in the GSL", true, true},
        {f.largeCollectionsBox, {252, 150, 137, 17}, "Include large collections",
         "Include or exclude CFG files containing more than 10  bases", true, true},
        {f.quickCheckBox, {252, 168, 121, 23}, "Quick GSL Check",
         "Switch between \"Quick\" and \"Full\" checking of the GSL", true, true},
        {f.defaultModeHintLabel, {256, 216, 129, 89},
         "To select a default airbase for editing or uninstalling double click on it  and use the "
         "\"Export\" option so it will will be available when you return to  normal mode",
         "", true, false},
        {f.disabledSign, {248, 24, 145, 65}, "Install/remove disabled", "", true, false},
        {f.processingSign, {248, 24, 145, 65}, "Processing...........", "", true, false},
        {f.refreshButton, {8, 436, 97, 25}, "Refresh", "", true, true},
        {f.helpButton, {272, 436, 105, 25}, "Help", "", true, true},
        {f.exitButton, {536, 436, 89, 25}, "Exit", "", true, true},
        {f.undoButton, {128, 436, 121, 25}, "Undo last change", "", false, true},
        {f.mapButton, {400, 436, 97, 25}, "Map", "Show the layer's airbases on a map (Ctrl+M)", true, true},
        {f.setLabel, {128, 330, 257, 17}, "No saved set", "", true, true},
        {f.setsButton, {392, 326, 113, 25}, "Sets...",
         "Save the installed addon entries as a set, apply a saved set or delete one", true, true},
        {f.packagesButton, {264, 326, 121, 25}, "Packages...", "", true, false},  // waits for its window
        {f.propertiesButton, {0, 0, 100, 30}, "", "", true, false},  // a new widget's size
        {f.harvestButton, {0, 0, 100, 30}, "", "", true, false},
    };
    for (const Control& c : controls) {
        const std::string name = c.widget->objectName().toStdString();
        EXPECT_EQ(c.widget->geometry(), window_fit::Scaled(c.place, scale)) << name;
        // Stays empty for a widget that is neither a label nor a button, so the lists, the frame
        // and the filter field are given \"\" in the table.
        QString text;
        if (auto* l = qobject_cast<QLabel*>(c.widget)) text = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c.widget)) text = b->text();
        EXPECT_EQ(text, c.text) << name;
        EXPECT_EQ(c.widget->toolTip(), c.hint) << name;
        EXPECT_EQ(c.widget->isEnabled(), c.enabled) << name;
        // isHidden tells whether the widget itself was hidden, whereas isVisible would also depend
        // on its parents being on screen.
        EXPECT_EQ(!c.widget->isHidden(), c.shown) << name;
    }
    EXPECT_EQ(f.listsFrame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 18);
    EXPECT_FALSE(f.defaultAirbasesBox->isChecked());
    EXPECT_FALSE(f.defaultTargetsBox->isChecked());
    EXPECT_TRUE(f.largeCollectionsBox->isChecked());
    EXPECT_TRUE(f.quickCheckBox->isChecked());
    // The tests' Ctrl clicks depend on this mode to build up a selection.
    EXPECT_EQ(f.installedList->selectionMode(), QAbstractItemView::ExtendedSelection);
    // processingSign lies above disabledSign, and both above the two buttons.
    const QObjectList order = f.listsFrame->children();
    EXPECT_GT(order.indexOf(f.processingSign), order.indexOf(f.disabledSign));
    EXPECT_GT(order.indexOf(f.disabledSign), order.indexOf(f.installButton));
    EXPECT_GT(order.indexOf(f.disabledSign), order.indexOf(f.removeButton));
    EXPECT_TRUE(f.startupTimer->isActive());
    EXPECT_EQ(f.startupTimer->interval(), 1000);
    EXPECT_EQ(f.EntryCount, 0);
    // Paths: the folder was given without a final separator and got one.
    EXPECT_EQ(f.GameFolder, game.string() + "/");
    EXPECT_EQ(f.CatalogueFolder, game.string() + "/Quarvel");
    EXPECT_EQ(f.TileLibraryPath, game.string() + "/global_layer\\gsl.lib");
    EXPECT_EQ(f.RecordPath, (dir.path() / "tmp" / "4768345.dat").string());
    // The one-time backups.
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Backup" / "gsl.bak"), GameFile("global_layer/gsl.lib"));
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Backup" / "global_layer.bak"),
              GameFile("global_layer/global_layer.csv"));
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Backup" / "qclocations.bak"),
              GameFile("qclocations.xml"));
}

// Lets the real timer fire instead of calling its handler, which shows that the timer is connected
// to the refresh and stops after it.
TEST_F(QuarvelWindow, TimerRunsTheFirstRefreshAndListsTheCatalogue) {
    SceneryManagerWindow& f = Start(false);
    // qWait runs the event loop, without which the timer could not fire. The loop gives it up to
    // 40 x 100 ms = 4 s for its 1 s interval and ends as soon as the timer stops.
    for (int i = 0; i < 40 && f.startupTimer->isActive(); ++i) QTest::qWait(100);
    EXPECT_FALSE(f.startupTimer->isActive());
    // One installed and 18 not installed.
    EXPECT_EQ(f.EntryCount, 19);
    EXPECT_EQ(Titles(f.installedList), QStringList{quarvel::demo::kPreinstalledTitle});
    EXPECT_EQ(f.notInstalledList->count(), 18);
    EXPECT_EQ(Titles(f.notInstalledList).mid(0, 4),
              (QStringList{"Aldvik Survey Field", "Borholm Survey Field", "Brough Ness Strip",
                           "Castrup Survey Field"}));
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 1 of 19");
    EXPECT_EQ(f.installedCountLabel->text(), "Currently installed - 1");
    EXPECT_EQ(f.notInstalledCountLabel->text(), "Currently not installed - 18");
    EXPECT_TRUE(f.processingSign->isHidden());
    EXPECT_FALSE(f.installButton->isEnabled());
    EXPECT_FALSE(f.removeButton->isEnabled());

    // Without large collections the twelve Baltic bases go.
    QTest::mouseClick(f.largeCollectionsBox, Qt::LeftButton, {}, QPoint(5, f.largeCollectionsBox->height() / 2));
    EXPECT_FALSE(f.largeCollectionsBox->isChecked());
    // 19 - 12 = 7, and the installed entry is among those left, hence 1 of 7. The click alone
    // lists the catalogue again, without Refresh.
    EXPECT_EQ(f.EntryCount, 7);
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 1 of 7");
    EXPECT_TRUE(f.disabledSign->isHidden());
    EXPECT_TRUE(f.defaultModeHintLabel->isHidden());
}

// A round trip: three entries are installed, checked in the window and in the files, listed again
// by both kinds of check, then removed, after which the two text files must equal their snapshots.
TEST_F(QuarvelWindow, InstallMovesEntriesAndChangesTheThreeGameFiles) {
    SceneryManagerWindow& f = Start();
    // Kept for two comparisons: after the install the old index must be the start of the new one,
    // and after the removal both files must match exactly.
    const std::string index = GameFile("global_layer/global_layer.csv");
    const std::string qc = GameFile("qclocations.xml");
    const QStringList chosen = {"Westmere Field", "Saint-Orel Airstrip", "Tarbet Moor"};
    Select(f.notInstalledList, chosen);
    EXPECT_EQ(Selected(f.notInstalledList).size(), 3);
    EXPECT_TRUE(f.installButton->isEnabled());
    EXPECT_FALSE(f.removeButton->isEnabled());
    // The click returns when the install has finished, so the results can be checked without
    // waiting.
    QTest::mouseClick(f.installButton, Qt::LeftButton);

    EXPECT_TRUE(boxes->shown.empty());
    // Sorted by title, with the entry installed beforehand among them, whatever the order of the
    // clicks.
    EXPECT_EQ(Titles(f.installedList), (QStringList{"Havenby Fighter Station", "Saint-Orel Airstrip",
                                                "Tarbet Moor", "Westmere Field"}));
    EXPECT_EQ(f.notInstalledList->count(), 15);
    for (const QString& t : chosen) EXPECT_EQ(Item(f.notInstalledList, t), nullptr);
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 4 of 19");
    EXPECT_EQ(f.installedCountLabel->text(), "Currently installed - 4");
    EXPECT_EQ(f.notInstalledCountLabel->text(), "Currently not installed - 15");
    EXPECT_FALSE(f.installButton->isEnabled());
    EXPECT_TRUE(f.processingSign->isHidden());
    // The record file is used during a command and must not be left behind.
    EXPECT_FALSE(fs::exists(f.RecordPath));

    // The engine placed each airbase in all three game files.
    const std::string newIndex = GameFile("global_layer/global_layer.csv");
    const std::string newQc = GameFile("qclocations.xml");
    // Installing only appends to the index: its earlier bytes stay as they were.
    EXPECT_EQ(newIndex.substr(0, index.size()), index);
    EXPECT_NE(newIndex.find(",Westmere Field,QV_WESTMERE,,,England,Westmere,"), std::string::npos);
    // The row is checked up to its line end, so a shifted column or a changed number format shows
    // up. The latitude N49*42'36 is 49 + 42/60 + 36/3600 = 49.71 degrees.
    EXPECT_NE(newIndex.find("airbase,grass,1,N49*42'36.0000,E0*37'12.0000,170.000000,97.000000,"
                            "Saint-Orel Airstrip,QV_STOREL,,,France,Saint-Orel,,,,,,,,no\r\n"),
              std::string::npos);
    EXPECT_NE(newQc.find("\t\t<City Name=\"Tarbet\">\r\n\t\t\t<Airbase ID=\"QV_TARBET\""),
              std::string::npos);
    EXPECT_NE(newQc.find("<Country Name=\"Scotland\">"), std::string::npos);
    for (const char* id : {"QV_WESTMERE", "QV_STOREL", "QV_TARBET"}) EXPECT_TRUE(InLibrary(id)) << id;

    // A refresh agrees, with the quick and with the full check.
    QTest::mouseClick(f.refreshButton, Qt::LeftButton);
    EXPECT_EQ(f.installedList->count(), 4);
    // Set without a click; the next Refresh then runs the full check, which must find the same
    // four entries as the quick one.
    f.quickCheckBox->setChecked(false);
    QTest::mouseClick(f.refreshButton, Qt::LeftButton);
    EXPECT_EQ(Titles(f.installedList), (QStringList{"Havenby Fighter Station", "Saint-Orel Airstrip",
                                                "Tarbet Moor", "Westmere Field"}));

    // Removing them again brings back the index and the quick-combat list.
    Select(f.installedList, chosen);
    EXPECT_TRUE(f.removeButton->isEnabled());
    EXPECT_FALSE(f.installButton->isEnabled());
    QTest::mouseClick(f.removeButton, Qt::LeftButton);
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(Titles(f.installedList), QStringList{"Havenby Fighter Station"});
    EXPECT_EQ(f.notInstalledList->count(), 18);
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 1 of 19");
    EXPECT_FALSE(f.removeButton->isEnabled());
    // The index and the quick-combat list are compared byte for byte. The library is asked for the
    // IDs instead, and the entry installed beforehand must still be in it.
    EXPECT_EQ(GameFile("global_layer/global_layer.csv"), index);
    EXPECT_EQ(GameFile("qclocations.xml"), qc);
    for (const char* id : {"QV_WESTMERE", "QV_STOREL", "QV_TARBET"}) EXPECT_FALSE(InLibrary(id)) << id;
    EXPECT_TRUE(InLibrary("QV_HAVENBY"));
}

// One entry of the two cannot be installed because its facility is missing. The other must still
// go in, so a fault of this kind costs its own entry and not the whole selection.
TEST_F(QuarvelWindow, MissingFacilityIsReportedAndTheEntryStaysSelected) {
    SceneryManagerWindow& f = Start();
    Select(f.notInstalledList, {quarvel::demo::kMissingFacilityTitle, "Brough Ness Strip"});
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, MessageBoxes::Icon::Error);
    EXPECT_EQ(boxes->shown[0].owner, &f);
    EXPECT_EQ(boxes->shown[0].caption, "Quarvel");
    EXPECT_EQ(boxes->shown[0].text.toStdString(),
              quarvel::MissingFacilityMessage(quarvel::demo::kMissingFacilityTitle,
                                              quarvel::demo::kMissingFacility));
    // The refused entry keeps its selection, while the installed one has left this list.
    EXPECT_EQ(Selected(f.notInstalledList), QStringList{quarvel::demo::kMissingFacilityTitle});
    EXPECT_NE(Item(f.installedList, "Brough Ness Strip"), nullptr);
    EXPECT_EQ(GameFile("global_layer/global_layer.csv").find("QV_SKERRA"), std::string::npos);
    // The entry installed beforehand and Brough Ness Strip: 1 + 1 = 2.
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 2 of 19");
}

TEST_F(QuarvelWindow, CommandsMakeTheGameFilesWritableOnlyWhenSomethingMoved) {
    const char* files[] = {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"};
    // Done before Start, so the start-up refresh is covered too: it must leave the files
    // read-only. permissions() replaces the whole mode, which leaves just the owner's read bit.
    for (const char* file : files) fs::permissions(game / file, fs::perms::owner_read);
    SceneryManagerWindow& f = Start();
    const std::string library = GameFile("global_layer/gsl.lib");
    // Remove with nothing selected: the status line only.
    f.statusPanel->setText("...");
    QTest::mouseClick(f.removeButton, Qt::LeftButton);  // disabled: nothing happens
    // Called directly because a disabled button ignores clicks, and the path for an empty
    // selection would not be reached otherwise.
    f.onRemoveClicked();
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 1 of 19");
    EXPECT_EQ(GameFile("global_layer/gsl.lib"), library);
    for (const char* file : files)
        EXPECT_EQ(fs::status(game / file).permissions(), fs::perms::owner_read) << file;

    Select(f.notInstalledList, {"Dunmoor Coastal"});
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_NE(Item(f.installedList, "Dunmoor Coastal"), nullptr);
    // The mode must be exactly the owner's read and write, 0400 grown to 0600, with nothing added
    // for the group or others.
    for (const char* file : files)
        EXPECT_EQ(fs::status(game / file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << file;
}

// Covers two titles that differ only in letter case, and entries with a field that cannot be
// stored. Each command must act on the entry behind the clicked row and not look it up by title.
TEST_F(QuarvelWindow, ItemsActOnTheirOwnEntryAndBadEntriesAreRefused) {
    // Written before Start so that the first refresh reads it. The temporary stream closes the
    // file at the end of the statement, and binary mode keeps the \\r\\n as given.
    std::ofstream(game / "Quarvel" / "Twins.cfg", std::ios::binary)
        << "[quarvel]\r\nVersion=1.0\r\n\r\n"
           "[scenery.0]\r\nTitle=Kelvoe Strip\r\nID=QV_KELVOE_A\r\nTown=Kelvoe\r\nCountry=Scotland\r\n"
           "Latitude=57.5\r\nLongitude=-5.1\r\n"
           "[scenery.1]\r\nTitle=kelvoe strip\r\nID=QV_KELVOE_B\r\nTown=Kelvoe\r\nCountry=Scotland\r\n"
           "Latitude=57.6\r\nLongitude=-5.2\r\n"
           "[scenery.2]\r\nTitle=Long Town Field\r\nID=QV_LONG\r\n"
           "Town=A town whose name is far too long\r\n"
           "[scenery.3]\r\nTitle=Comma Field\r\nID=QV_COMMA\r\nName=Field, North\r\n";
    SceneryManagerWindow& f = Start();
    // 19 from the demo game and the four sections above.
    EXPECT_EQ(f.EntryCount, 23);
    // The lists sort without regard to case and keep both twins.
    const QStringList right = Titles(f.notInstalledList);
    // indexOf minds letter case, so it finds the first twin only. The slice from k - 1 then shows
    // both twins between their neighbours.
    const int k = right.indexOf("Kelvoe Strip");
    ASSERT_GE(k, 0);
    EXPECT_EQ(right.mid(k - 1, 4), (QStringList{"Jarnvik Survey Field", "Kelvoe Strip",
                                                "kelvoe strip", "Kolberg Survey Field"}));

    // Installing the second twin installs its own entry, not the first.
    ClickItem(f.notInstalledList, Item(f.notInstalledList, "kelvoe strip"), Qt::NoModifier);
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_TRUE(boxes->shown.empty());
    const std::string index = GameFile("global_layer/global_layer.csv");
    EXPECT_NE(index.find(",QV_KELVOE_B,"), std::string::npos);
    EXPECT_EQ(index.find(",QV_KELVOE_A,"), std::string::npos);
    // The filter ignores case and would list the first twin as well if it had been installed.
    EXPECT_EQ(Titles(f.installedList).filter("kelvoe", Qt::CaseInsensitive), QStringList{"kelvoe strip"});

    // Entries the record or the index cannot carry are refused, by name and
    // field, and the command goes on with the next one.
    const std::string library = GameFile("global_layer/gsl.lib");
    Select(f.notInstalledList, {"Long Town Field", "Comma Field", "Kelvoe Strip"});
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    // Three were selected and two refused; the third, Kelvoe Strip, is found in the index below.
    ASSERT_EQ(boxes->shown.size(), 2u);
    EXPECT_TRUE(boxes->shown[0].text.startsWith("Long Town Field\n"));
    EXPECT_TRUE(boxes->shown[0].text.contains("Town"));
    // The comma in \"Field, North\" would split the name into two columns of the comma-separated
    // index.
    EXPECT_TRUE(boxes->shown[1].text.startsWith("Comma Field\n"));
    EXPECT_TRUE(boxes->shown[1].text.contains("Name"));
    // In list order, so Comma Field comes first here although its box came second.
    EXPECT_EQ(Selected(f.notInstalledList), (QStringList{"Comma Field", "Long Town Field"}));
    EXPECT_EQ(GameFile("global_layer/global_layer.csv").find("QV_LONG"), std::string::npos);
    EXPECT_NE(GameFile("global_layer/global_layer.csv").find(",QV_KELVOE_A,"), std::string::npos);
}

// Unlike an entry whose facility is missing, a game file that cannot be written stops the whole
// command, and the window must go on showing the state before it.
TEST_F(QuarvelWindow, AnIncompleteInstallLeavesTheItemWhereItWas) {
    SceneryManagerWindow& f = Start();
    // Removed after Start, so that the window has already come up on a complete game folder.
    fs::remove(game / "qclocations.xml");  // the quick-combat step cannot be done
    Select(f.notInstalledList, {"Westmere Field"});
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_TRUE(boxes->shown[0].text.startsWith("Westmere Field\n"));
    // The install is one transaction: refused whole, nothing changed.
    EXPECT_TRUE(boxes->shown[0].text.contains("None of these was installed"));
    EXPECT_TRUE(boxes->shown[0].text.contains("quick-combat list is missing"));
    EXPECT_NE(Item(f.notInstalledList, "Westmere Field"), nullptr);
    EXPECT_EQ(f.installedList->count(), 1);
    EXPECT_EQ(f.statusPanel->text(), "Currently installed - 1 of 19");
}

// Selecting in one list clears the other, whether by Select All or by a click on a row, and the
// enabled button follows the list that holds the selection.
TEST_F(QuarvelWindow, OnlyOneListHoldsASelection) {
    SceneryManagerWindow& f = Start();
    QTest::mouseClick(f.selectAllNotInstalledButton, Qt::LeftButton);
    EXPECT_EQ(Selected(f.notInstalledList).size(), 18);
    EXPECT_TRUE(f.installButton->isEnabled());
    EXPECT_FALSE(f.removeButton->isEnabled());
    QTest::mouseClick(f.selectAllInstalledButton, Qt::LeftButton);
    EXPECT_EQ(Selected(f.installedList).size(), 1);
    EXPECT_TRUE(Selected(f.notInstalledList).isEmpty());
    EXPECT_FALSE(f.installButton->isEnabled());
    EXPECT_TRUE(f.removeButton->isEnabled());
    Select(f.notInstalledList, {"Tarbet Moor"});
    EXPECT_TRUE(Selected(f.installedList).isEmpty());
    EXPECT_EQ(Selected(f.notInstalledList), QStringList{"Tarbet Moor"});
    EXPECT_TRUE(f.installButton->isEnabled());
    EXPECT_FALSE(f.removeButton->isEnabled());
}

TEST_F(QuarvelWindow, TheFilterNarrowsBothListsAndSelectAllSelectsWhatIsShown) {
    // Adds a twentieth entry, so 19 are not installed when the filter is empty. Its title is long
    // enough for the list to cut it short.
    std::ofstream(game / "Quarvel" / "Long.cfg", std::ios::binary)
        << "[quarvel]\r\nVersion=1.0\r\n\r\n[scenery.0]\r\nTitle=Upper Strathcarron Glen "
           "Auxiliary Landing Ground Number Two\r\nID=QV_LONGTITLE\r\n";
    SceneryManagerWindow& f = Start();
    // Unlike Titles, leaves out the rows hidden by the filter.
    auto shown = [](const QListWidget* list) {
        QStringList titles;
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->isHidden()) titles << list->item(i)->text();
        return titles;
    };
    // firstShown is null where no row of that list should remain, and the check of the first title
    // is then skipped. The last case empties the filter again for the steps that follow.
    struct Case {
        const char* text;
        int installed, notInstalled;
        const char* firstShown;  // of the not installed list
    } cases[] = {
        {"SURVEY", 0, 12, "Aldvik Survey Field"},  // titles, letter case aside
        {"qv_tar", 0, 1, "Tarbet Moor"},           // IDs
        {"havenby", 1, 0, nullptr},
        {"", 1, 19, "Aldvik Survey Field"},
    };
    for (const Case& c : cases) {
        // Filtering follows the text at once; no Refresh is pressed.
        f.filterField->setText(c.text);
        EXPECT_EQ(shown(f.installedList).size(), c.installed) << c.text;
        EXPECT_EQ(shown(f.notInstalledList).size(), c.notInstalled) << c.text;
        if (c.firstShown) EXPECT_EQ(shown(f.notInstalledList).value(0), c.firstShown) << c.text;
    }

    // A selection the filter hides is dropped; Select All takes what is shown.
    Select(f.notInstalledList, {"Westmere Field"});
    f.filterField->clear();
    // Typed key by key, so the list is narrowed in steps. \"Westmere Field\" still matches after
    // the s, but must be hidden and unselected once the word is complete.
    QTest::keyClicks(f.filterField, "survey");
    EXPECT_TRUE(Selected(f.notInstalledList).isEmpty());
    QTest::mouseClick(f.selectAllNotInstalledButton, Qt::LeftButton);
    // The 12 survey fields and none of the hidden rows.
    EXPECT_EQ(Selected(f.notInstalledList), shown(f.notInstalledList));
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_TRUE(boxes->shown.empty());
    // The 12 survey fields and Havenby, which does not match the filter and so is missing from the
    // 12 shown in the next check.
    EXPECT_EQ(f.installedList->count(), 13);
    EXPECT_EQ(shown(f.installedList).size(), 12);  // the filter still holds after the install
    // Its selection was dropped when the filter hid it, so the install must not have taken it
    // along. Item finds the row although it is hidden.
    EXPECT_NE(Item(f.notInstalledList, "Westmere Field"), nullptr);

    // A title the list cuts short shows in full as its tool tip.
    f.filterField->clear();
    QListWidgetItem* longItem =
        Item(f.notInstalledList, "Upper Strathcarron Glen Auxiliary Landing Ground Number Two");
    ASSERT_NE(longItem, nullptr);
    EXPECT_EQ(longItem->data(Qt::ToolTipRole).toString(), longItem->text());
    // A title that fits has no tool tip data at all, not merely an empty text.
    EXPECT_FALSE(Item(f.notInstalledList, "Tarbet Moor")->data(Qt::ToolTipRole).isValid());
}

TEST_F(QuarvelWindow, ASelectionInstallsAsOneTransactionWhileTheWindowKeepsAnswering) {
    SceneryManagerWindow& f = Start();
    Select(f.notInstalledList, {"Westmere Field", "Saint-Orel Airstrip", "Tarbet Moor"});
    // Events are answered while the transaction runs on its own thread: this
    // timer fires before the click is handled to its end.
    bool answered = false, signShown = false, exitDisabled = false;
    QString status;
    // A zero timeout runs when the event loop next turns. If that happened before the install
    // began, the sign would still be hidden and Exit enabled, so the values noted here show that
    // it ran in the middle.
    QTimer::singleShot(0, &f, [&] {
        answered = true;
        signShown = f.processingSign->isVisible();
        exitDisabled = !f.exitButton->isEnabled();
        status = f.statusPanel->text();
    });
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_TRUE(answered);
    EXPECT_TRUE(signShown);
    EXPECT_TRUE(exitDisabled);
    // The status line names the selection, then where the transaction stands
    // ("Installing: entry 2 of 3", "Installing: writing qclocations.xml").
    EXPECT_TRUE(status == "Installing 3 entries....." || status.startsWith("Installing: ")) << status.toStdString();
    EXPECT_TRUE(f.exitButton->isEnabled());
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(f.installedList->count(), 4);
    // Read from the game folder and not from the window, so this checks what the transaction wrote
    // down.
    const auto history = layer::ReadHistory(f.GameFolder);
    ASSERT_EQ(history.size(), 1u);  // one transaction for the three
    EXPECT_EQ(history[0].installed.size(), 3u);
}

// First undoes an install, which must restore all three files, the library included. Then the
// quick-combat list is edited by hand, after which Undo must be refused, since the file no longer
// holds what our last write left.
TEST_F(QuarvelWindow, UndoBringsTheFilesBackByteForByteAndNamesWhatItBroughtBack) {
    SceneryManagerWindow& f = Start();
    EXPECT_EQ(f.undoButton->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_FALSE(f.undoButton->isEnabled());
    EXPECT_TRUE(f.undoButton->toolTip().startsWith("Nothing to undo")) << f.undoButton->toolTip().toStdString();
    const char* files[] = {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"};
    // In the order of files, so that the two can be compared by index after the undo.
    std::vector<std::string> before;
    for (const char* file : files) before.push_back(GameFile(file));

    Select(f.notInstalledList, {"Westmere Field", "Tarbet Moor"});
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    // Fatal, because a click on a disabled button would do nothing and the checks below would
    // mislead.
    ASSERT_TRUE(f.undoButton->isEnabled());
    QTest::mouseClick(f.undoButton, Qt::LeftButton);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(GameFile(files[i]), before[i]) << files[i];
    // The successful install shows no box, so this one comes from the undo.
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, MessageBoxes::Icon::Information);
    // The order of the two titles is left open.
    EXPECT_TRUE(boxes->shown[0].text.contains("No longer installed:\n    Tarbet Moor\n    Westmere Field\n") ||
                boxes->shown[0].text.contains("No longer installed:\n    Westmere Field\n    Tarbet Moor\n"))
        << boxes->shown[0].text.toStdString();
    EXPECT_EQ(Titles(f.installedList), QStringList{"Havenby Fighter Station"});
    EXPECT_FALSE(f.undoButton->isEnabled());  // nothing left to undo

    // A change made outside our tools: Undo is refused, and says why.
    Select(f.notInstalledList, {"Dunmoor Coastal"});
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_TRUE(f.undoButton->isEnabled());
    std::ofstream(game / "qclocations.xml", std::ios::binary | std::ios::app) << "<!-- edited -->\r\n";
    // The window learns of the edit through this refresh, which turns Undo off and puts the reason
    // in its tool tip.
    QTest::mouseClick(f.refreshButton, Qt::LeftButton);
    EXPECT_FALSE(f.undoButton->isEnabled());
    EXPECT_TRUE(f.undoButton->toolTip().contains("qclocations.xml changed outside"))
        << f.undoButton->toolTip().toStdString();
    EXPECT_TRUE(f.statusPanel->text().contains("Changed outside our tools: qclocations.xml"))
        << f.statusPanel->text().toStdString();
}

TEST_F(QuarvelWindow, AChangeOutsideOurToolsIsToldOnceAtStart) {
    // The returned reference is not kept: the second Start destroys this window, so the first half
    // of the test goes through form.
    Start();
    Select(form->notInstalledList, {"Westmere Field"});
    QTest::mouseClick(form->installButton, Qt::LeftButton);  // our last write is recorded
    form->close();
    std::ofstream(game / "qclocations.xml", std::ios::binary | std::ios::app) << "<!-- edited -->\r\n";
    // A new window with a new recorder, so the count of boxes starts again from zero and the one
    // box below belongs to this start.
    SceneryManagerWindow& f = Start();
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_TRUE(boxes->shown[0].text.contains("qclocations.xml")) << boxes->shown[0].text.toStdString();
    // The notice stands on a line of its own below the count.
    EXPECT_TRUE(f.statusPanel->text().endsWith("\nChanged outside our tools: qclocations.xml"))
        << f.statusPanel->text().toStdString();
    QTest::mouseClick(f.refreshButton, Qt::LeftButton);
    // A later refresh finds the same change again but must not raise a second box.
    EXPECT_EQ(boxes->shown.size(), 1u);  // once
}

TEST_F(QuarvelWindow, ExitDeletesTheRecordFile) {
    SceneryManagerWindow& f = Start();
    // Planted by the test, as a command does not leave the file behind. The assertion below makes
    // sure that it was there, so that its absence afterwards is the work of Exit.
    std::ofstream(f.RecordPath) << "left over";
    ASSERT_TRUE(fs::exists(f.RecordPath));
    QTest::mouseClick(f.exitButton, Qt::LeftButton);
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(fs::exists(f.RecordPath));
}

}  // namespace
