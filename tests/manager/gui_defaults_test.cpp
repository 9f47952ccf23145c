// The default airbases and targets, the properties dialog, the single-entry
// export and Help, driven through Quarvel's window on the demo game folder.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "core/install_remove.h"
#include "core/single_export.h"
#include "quarvel/demo_game.h"
#include "quarvel/entry_properties_dialog.h"
#include "quarvel/scenery_manager_window.h"
#include "recorded_boxes.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"
#include "widgets/layout_widgets.h"
#include "widgets/window_fit.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CrLf;
using testing_support::ReadFile;
using testing_support::TempDir;

// Notes the files the window asks to open and starts no program, so tests can compare the paths.
// The window owns this object; the fixture only reads it.
class RecordedOpener final : public FileOpener {
public:
    void OpenInTextEditor(const fs::path& file) override { edited.push_back(file); }
    void OpenDocument(const fs::path& file) override { documents.push_back(file); }
    std::vector<fs::path> edited, documents;
};

// A default airbase row of the layer index: Vinon, France, at 100 m.
constexpr const char* kVinonRow =
    "airbase,single,1,N43*42'15.5000,E5*48'0.0000,270.000000,100.000000,Vinon,VINON1,,,France,"
    "Vinon-sur-Verdon,,,,,,,,no";
// The title is put together from the country and the name of the row, here France and Vinon; the
// town, Vinon-sur-Verdon, does not appear in it.
constexpr const char* kVinonTitle = "Default France - Vinon";

// Drives the real window with mouse events on a demo game of its own. A test first prepares the
// game's files and then calls Start, because the window reads them during its startup. `dir` is
// declared before `form`, so the folder outlives the window that works in it.
class DefaultsWindow : public ::testing::Test {
protected:
    TempDir dir;
    fs::path game = dir.path() / "game";
    std::unique_ptr<SceneryManagerWindow> form;
    // Both recorders belong to `form`. These plain pointers are null before Start and must not be
    // used once the window is gone.
    RecordedBoxes* boxes = nullptr;
    RecordedOpener* opener = nullptr;
    // Default-constructed, so it holds the default locale in force when the fixture was made;
    // TearDown restores it after the test that switches to German.
    QLocale savedLocale;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
    }
    void TearDown() override {
        // `form` is still null when SetUp failed or a test ended before Start.
        if (form) form->close();
        QLocale::setDefault(savedLocale);
    }

    // Puts the recorders in place before the startup step runs, so messages of the first refresh
    // are recorded too. It returns a reference and therefore checks with EXPECT: ASSERT works only
    // in functions that return void.
    SceneryManagerWindow& Start() {
        form = std::make_unique<SceneryManagerWindow>("/nonexistent/program/folder", game.string());
        auto recordedBoxes = std::make_unique<RecordedBoxes>();
        // Taken before the move below, which leaves `recordedBoxes` empty.
        boxes = recordedBoxes.get();
        form->SetMessageBoxes(std::move(recordedBoxes));
        auto recordedOpener = std::make_unique<RecordedOpener>();
        opener = recordedOpener.get();
        form->SetFileOpener(std::move(recordedOpener));
        form->SetPropertiesDialog(new EntryPropertiesDialog(form.get(), form->Model()));
        form->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Called directly, so the test need not wait for a timer and finds the lists filled when
        // Start returns.
        form->onStartupTimer();
        return *form;
    }

    // Adds rows behind those of the demo game; binary mode keeps the line ends as CrLf made them.
    // Rows added before Start count as a change made outside the tools, which the window reports
    // at startup.
    void AppendIndexRows(const std::vector<std::string>& rows) {
        std::ofstream(game / "global_layer" / "global_layer.csv", std::ios::binary | std::ios::app)
            << CrLf(rows);
    }
    std::string AutoCatalogue() const { return ReadFile(game / "Quarvel" / "zAuto.cfg"); }

    // Aims 5 pixels in from the left edge, at the indicator. A check box can be wider than its
    // caption, and a click at its centre could then land on blank space that does not toggle it.
    static void Click(QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
    }
    static QStringList Titles(const QListWidget* list) {
        QStringList titles;
        for (int i = 0; i < list->count(); ++i) titles << list->item(i)->text();
        return titles;
    }
    // The installed titles come first, then the others, each in the order shown, so comparing two
    // results compares the order as well.
    static QStringList AllTitles(const SceneryManagerWindow& f) {
        return Titles(f.installedList) + Titles(f.notInstalledList);
    }
    // Returns the first item with exactly this text, or null. A caller that goes on to use the
    // item, for its rectangle for example, has to rule out null.
    static QListWidgetItem* Item(QListWidget* list, const QString& title) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == title) return list->item(i);
        return nullptr;
    }

    // Double-clicks `title` in `list` and runs `inside` while the properties
    // dialog is shown; then presses OK. False when no dialog was shown.
    bool WithProperties(QListWidget* list, const QString& title,
                        const std::function<void(EntryPropertiesDialog&)>& inside) {
        QListWidgetItem* item = Item(list, title);
        // EXPECT and a plain return, because ASSERT cannot be used in a function that returns
        // bool.
        EXPECT_NE(item, nullptr) << title.toStdString();
        if (item == nullptr) return false;
        bool shown = false;
        EntryPropertiesDialog* dialog = form->propertiesDialog;
        // Queued before the clicks, so that it runs from whichever event loop comes next: the one
        // that serves the modal dialog while it is up, or processEvents below when no dialog came.
        QTimer::singleShot(0, dialog, [&] {
            if (!dialog->isVisible()) return;
            shown = true;
            // An ASSERT that fails in `inside` leaves only that function. The click on OK still
            // follows, so the dialog closes and does not hold up the test.
            inside(*dialog);
            QTest::mouseClick(dialog->okButton, Qt::LeftButton);
        });
        // A double-click as the mouse makes it: a click, then a second press
        // that arrives as a double-click, and its release.
        list->scrollToItem(item);
        // The rectangle is in viewport coordinates and moves with the scroll position. That is why
        // the scrolling comes first and the clicks go to the viewport, not to the list.
        const QPoint at = list->visualItemRect(item).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
        // If no dialog came up, the queued function is still waiting. It has to run here, while
        // the locals it holds by reference exist; it finds the dialog hidden and leaves `shown`
        // false.
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog->isVisible());
        return shown;
    }
};

// Goes through the modes and follows the number of entries: 19 addon entries, 21 with the 2
// targets, 26 with the 5 airbases too, 24 when the targets go, and the 19 again at the end.
TEST_F(DefaultsWindow, DefaultBoxesHarvestTheLayerIndex) {
    AppendIndexRows({kVinonRow});
    SceneryManagerWindow& f = Start();
    // Kept to show at the end that normal mode brings back the same titles in the same order.
    const QStringList addons = AllTitles(f);
    ASSERT_EQ(addons.size(), 19);

    // Targets only: every target row with a name, titled name - facility (ID).
    Click(f.defaultTargetsBox);
    EXPECT_EQ(f.IncludeDefaultTargets, 1);
    EXPECT_EQ(f.IncludeDefaultAirbases, 0);
    EXPECT_EQ(AllTitles(f).size(), 21);
    EXPECT_NE(Item(f.installedList, "Aubrac Bridge - target_bridge_1 (DEMO_AUBRAC_BR)"), nullptr);
    EXPECT_NE(Item(f.installedList, "Velden Works - target_factory_1 (DEMO_VELDEN_WK)"), nullptr);
    std::string harvested = AutoCatalogue();
    EXPECT_TRUE(harvested.starts_with(
        "[quarvel]\r\nVersion=1.0\r\nCopyright=Autogenerated data\r\n\r\n[scenery.0]\r\n"));
    // Airbases get titles that begin with Default and a QCLocations=1 line. Neither may occur
    // while only targets are harvested, although the appended airbase row is already in the index.
    EXPECT_EQ(harvested.find("Title=Default"), std::string::npos);
    EXPECT_EQ(harvested.find("QCLocations=1"), std::string::npos);
    EXPECT_EQ(harvested.find("ID=ID\r\n"), std::string::npos);  // the header row
    EXPECT_EQ(harvested.find("GlobalLayer"), std::string::npos);
    // Default mode: Install and Remove are covered and stay disabled.
    EXPECT_FALSE(f.disabledSign->isHidden());
    EXPECT_FALSE(f.defaultModeHintLabel->isHidden());
    QListWidgetItem* addon = Item(f.notInstalledList, "Westmere Field");
    ASSERT_NE(addon, nullptr);
    // In normal mode this click would enable Install, so the disabled button below shows that
    // default mode holds it back.
    QTest::mouseClick(f.notInstalledList->viewport(), Qt::LeftButton, {},
                      f.notInstalledList->visualItemRect(addon).center());
    EXPECT_FALSE(f.installButton->isEnabled());
    EXPECT_FALSE(f.removeButton->isEnabled());

    // Airbases too: the file is rebuilt with both.
    Click(f.defaultAirbasesBox);
    EXPECT_EQ(AllTitles(f).size(), 26);
    // Airbases only.
    Click(f.defaultTargetsBox);
    EXPECT_EQ(AllTitles(f).size(), 24);
    // Addon and default entries share one list sorted by title, so Vinon stands fourth here. In
    // the file the 5 airbases fill sections 0 to 4, and Vinon, the last row of the index, has
    // number 4.
    EXPECT_EQ(Titles(f.installedList),
              (QStringList{"Default England - Ashcombe", "Default England - Brinsley Heath",
                           "Default France - Cormeval", kVinonTitle,
                           "Default Netherlands - Lindhoven", "Havenby Fighter Station"}));
    harvested = AutoCatalogue();
    // 43*42'15.5 is 43 + 42/60 + 15.5/3600 = 43.704306 degrees, and 5*48' is 5.8. For the
    // elevation, 328 feet would be only 99.97 m; 329 feet are 100.28 m, which gives the 100 whole
    // metres of the index.
    EXPECT_NE(harvested.find("[scenery.4]\r\n"
                             "Title=Default France - Vinon\r\n"
                             "Country=France\r\n"
                             "Town=Vinon-sur-Verdon\r\n"
                             "Name=Vinon\r\n"
                             "ID=VINON1\r\n"
                             "Facility=airbase_single_1\r\n"
                             "QCLocations=1\r\n"
                             "Latitude=43.704306\r\n"
                             "Longitude=5.800000\r\n"
                             "Elevation=329.000000\r\n"  // 100 m in feet that install back at 100 m
                             "Heading=270.000000\r\n"
                             "Theatre=CFS3Europe\r\n"
                             "\r\n"),
              std::string::npos)
        << harvested;
    // The installed addon entry carries its own ID: it is not harvested.
    EXPECT_EQ(harvested.find("QV_HAVENBY"), std::string::npos);
    EXPECT_EQ(harvested.find("Aubrac"), std::string::npos);

    // Back to normal mode: the file and the default entries go.
    Click(f.defaultAirbasesBox);
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "zAuto.cfg"));
    EXPECT_EQ(AllTitles(f), addons);
    EXPECT_TRUE(f.disabledSign->isHidden());
    EXPECT_TRUE(f.defaultModeHintLabel->isHidden());
    // The rows this test appended are a change outside our tools, and said so.
    EXPECT_EQ(f.statusPanel->text(),
              "Currently installed - 1 of 19\nChanged outside our tools: global_layer/global_layer.csv");
}

// Two limits of 2048 are met one after the other: the harvested file stops at 2048 sections, and
// the entry table, which already holds the addon entries, fills up before it has taken all of
// them.
TEST_F(DefaultsWindow, HarvestStopsAt2048Sections) {
    // Behind the header stands a target with an empty name, which gets no section. If it were
    // counted, the rows after it would move up by one, and section 2047 would hold Span 2046.
    std::vector<std::string> rows = {testing_support::kLayerIndexHeader,
                                     "target,bridge,1,N50*0'0,E1*0'0,0,10,,NONAME,,,France,Lyon"};
    for (int i = 0; i < 2100; ++i)
        rows.push_back("target,bridge,1,N50*0'0.0000,E1*0'0.0000,0.000000,10.000000,Span " +
                       std::to_string(i) + ",T" + std::to_string(i) + ",,,France,Lyon,,,,,,,,no");
    // Truncating replaces the demo game's index, so the targets harvested are the ones made here
    // and their numbers can be foretold.
    std::ofstream(game / "global_layer" / "global_layer.csv", std::ios::binary | std::ios::trunc)
        << CrLf(rows);
    SceneryManagerWindow& f = Start();
    Click(f.defaultTargetsBox);
    const std::string harvested = AutoCatalogue();
    std::size_t sections = 0;
    // Searching on from one past the last hit finds the next heading; the loop ends when find
    // returns npos.
    for (std::size_t at = harvested.find("[scenery."); at != std::string::npos;
         at = harvested.find("[scenery.", at + 1))
        ++sections;
    EXPECT_EQ(sections, 2048u);
    // Sections count from 0, so the last of 2048 is number 2047 and holds the row made with i =
    // 2047. T2048 would have been the next one.
    EXPECT_NE(harvested.find("[scenery.2047]\r\nTitle=Span 2047 - target_bridge_1 (T2047)\r\n"),
              std::string::npos);
    EXPECT_EQ(harvested.find("ID=T2048\r\n"), std::string::npos);
    // 2048 less 19 leaves 2029 places, so the last 19 harvested sections are in the file but not
    // in the table.
    EXPECT_EQ(f.EntryCount, 2048);  // the table is full: 19 addon entries and 2029 defaults
}

TEST_F(DefaultsWindow, PropertiesShowEveryFieldInItsPlace) {
    SceneryManagerWindow& f = Start();
    // Moved to an odd place, so that the check of the dialog's position shows that it follows the
    // window.
    f.move(137, 59);
    const double scale = window_fit::LayoutScale(&f);
    // The dialog opens at the design offset (100, 76) from the window's position, grown by the
    // main window's factor. Sizes and places inside the dialog use the dialog's own factor, which
    // is worked out separately below.
    const QPoint expectedPlace = f.pos() + window_fit::Scaled(QRect(100, 76, 0, 0), scale).topLeft();
    // Set at the end of the function passed in, so it shows that the checks ran through to their
    // last line.
    bool checked = false;
    EXPECT_TRUE(WithProperties(f.notInstalledList, "Westmere Field", [&](EntryPropertiesDialog& d) {
        EXPECT_EQ(d.pos(), expectedPlace);
        // The dialog's design places, grown by its one factor.
        const double dialogScale = window_fit::LayoutScale(&d);
        auto at = [dialogScale](QPoint design) {
            return window_fit::Scaled(QRect(design, QSize()), dialogScale).topLeft();
        };
        auto sized = [dialogScale](QSize design) {
            return window_fit::Scaled(QRect(QPoint(), design), dialogScale).size();
        };
        EXPECT_EQ(d.size(), sized({451, 221}));
        EXPECT_EQ(d.font().pixelSize(), 11);
        EXPECT_TRUE(d.isModal());
        EXPECT_EQ(d.windowTitle(), "Properties of Westmere Field");
        // A row gives a control, its design place and the text it shows. A text that ends in a
        // spaced colon marks a caption, which the loop checks by its right end; other controls are
        // checked by their exact position.
        struct Control {
            QWidget* widget;
            QPoint place;
            QString text;
        } controls[] = {
            {d.titleCaption, {38, 16}, "Title : "},        {d.titleValue, {80, 16}, "Westmere Field"},
            {d.countryCaption, {20, 32}, "Country : "},      {d.countryValue, {80, 32}, "England"},
            {d.townCaption, {32, 48}, "Town : "},         {d.townValue, {80, 48}, "Westmere"},
            {d.nameCaption, {31, 64}, "Name : "},         {d.nameValue, {80, 64}, "Westmere Field"},
            {d.facilityCaption, {23, 80}, "Facility : "},     {d.facilityValue, {80, 80}, "airbase_single_1"},
            {d.theatreCaption, {19, 96}, "Theatre : "},      {d.theatreValue, {80, 96}, "CFS3Europe"},
            {d.idCaption, {17, 112}, "ID Code : "},    {d.idValue, {80, 112}, "QV_WESTMERE"},
            {d.elevationCaption, {250, 64}, "Elevation : "},   {d.elevationValue, {320, 64}, "45"},
            {d.headingCaption, {256, 80}, "Heading : "},    {d.headingValue, {320, 80}, "60"},
            {d.latitudeCaption, {257, 96}, "Latitude : "},    {d.latitudeValue, {320, 96}, "50.82"},
            {d.longitudeCaption, {247, 112}, "Longitude : "},  {d.longitudeValue, {320, 112}, "-0.95"},
            {d.catalogueFileCaption, {127, 136}, "CFG File : "},
            {d.catalogueFileLabel, {192, 136}, "Channel Coast Fields.cfg"},
            {d.copyrightLabel, {8, 160}, "Channel Coast Fields - demo scenery"},
            {d.exportButton, {8, 184}, "Export as single CFG"},
            {d.okButton, {352, 184}, "OK"},
        };
        for (const Control& c : controls) {
            const std::string name = c.widget->objectName().toStdString();
            const bool caption = c.text.endsWith(" : ");
            if (caption) {
                // A caption wider in the platform's font than in the dialog's
                // own keeps its right end before the value column.
                const int valueLeft = c.place.x() < 100 ? 80 : c.place.x() < 200 ? 192 : 320;
                // QRect::right() is left + width - 1, so adding 1 gives the first pixel after the
                // caption. The caption may touch the value column but not reach into it.
                EXPECT_LE(c.widget->geometry().right() + 1, at({valueLeft, 0}).x()) << name;
                EXPECT_EQ(c.widget->y(), at(c.place).y()) << name;
            } else {
                EXPECT_EQ(c.widget->pos(), at(c.place)) << name;
            }
            QString text;
            // qobject_cast gives null for a widget of another type, so a label and a button each
            // fill `text` in their own branch. A control that is neither would leave it empty and
            // fail the comparison.
            if (auto* l = qobject_cast<QLabel*>(c.widget)) {
                text = l->text();
                // Captions are bold and right-aligned; every label sizes itself to its text.
                EXPECT_EQ(l->font().bold(), caption) << name;
                if (l != d.copyrightLabel) EXPECT_GE(l->width(), l->sizeHint().width()) << name;
            }
            if (auto* b = qobject_cast<QPushButton*>(c.widget)) text = b->text();
            EXPECT_EQ(text, c.text) << name;
        }
        EXPECT_EQ(d.copyrightLabel->size(), sized({425, 17}));
        EXPECT_EQ(d.exportButton->size(), sized({137, 25}));
        EXPECT_EQ(d.okButton->size(), sized({81, 25}));
        EXPECT_EQ(d.catalogueFileLabel->toolTip(), "Double-click filename to open and edit in notepad");
        EXPECT_EQ(d.catalogueFileLabel->cursor().shape(), Qt::WhatsThisCursor);
        // An addon entry cannot be exported.
        EXPECT_FALSE(d.exportButton->isEnabled());
        EXPECT_EQ(d.QuickCombatSwitch, 1);

        QTest::mouseDClick(d.catalogueFileLabel, Qt::LeftButton);
        // The label shows only the file name; the double-click opens that file in the Quarvel
        // folder of the game.
        EXPECT_EQ(opener->edited,
                  std::vector<fs::path>{game / "Quarvel" / "Channel Coast Fields.cfg"});
        checked = true;
    }));
    EXPECT_TRUE(checked);
    EXPECT_TRUE(boxes->shown.empty());

    // Either list opens the dialog, for the item that was double-clicked.
    EXPECT_TRUE(WithProperties(f.installedList, quarvel::demo::kPreinstalledTitle, [](EntryPropertiesDialog& d) {
        EXPECT_EQ(d.titleValue->text(), quarvel::demo::kPreinstalledTitle);
    }));

    // Help opens the helpButton document of the game folder.
    QTest::mouseClick(f.helpButton, Qt::LeftButton);
    EXPECT_EQ(opener->documents, std::vector<fs::path>{game / "CFS3Quarvel.pdf"});
    EXPECT_TRUE(fs::is_regular_file(game / "CFS3Quarvel.pdf"));
}

// Follows one airbase all the way round: installed into the game's files, harvested as a default
// entry, exported, read back as an addon entry, removed and installed again.
TEST_F(DefaultsWindow, ExportTurnsADefaultEntryIntoAnAddonEntry) {
    // Set before the window is made. German writes a decimal comma, which may appear in the dialog
    // but must not get into the exported file.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Vinon as the game has it: in the tile library, the quick-combat list and
    // the layer index, at 100 m.
    quarvel::SceneryEntry vinon;
    vinon.country = "France";
    vinon.town = "Vinon-sur-Verdon";
    vinon.name = "Vinon";
    vinon.id = "VINON1";
    vinon.facility = "airbase_single_1";
    vinon.latitude = 43.704306;
    vinon.longitude = 5.75;
    vinon.elevationFeet = 329;  // feet
    vinon.heading = 270;
    vinon.theatre = "CFS3Europe";
    // Installs through the core with no window open yet, so the window finds the airbase already
    // in the index when it starts.
    ASSERT_EQ(quarvel::InstallEntry(quarvel::GamePaths::From(game.string(), ""),
                                    dir.Str("record.tmp"), vinon)
                  .outcome,
              quarvel::Outcome::Moved);
    ASSERT_NE(ReadFile(game / "global_layer" / "global_layer.csv")
                  .find(",270.000000,100.000000,Vinon,VINON1,"),
              std::string::npos);
    // The tile library with Vinon in it. After the removal and the new install at the end, the
    // file must hold this same text again.
    const std::string library = ReadFile(game / "global_layer" / "gsl.lib");
    SceneryManagerWindow& f = Start();
    Click(f.defaultAirbasesBox);
    const fs::path exported = game / "Quarvel" / "Default France - Vinon.cfg";
    const fs::path kept = game / "Quarvel" / "Default" / "Default France - Vinon.cfg";
    // The export writes its numbers in short form, such as 5.75, 329 and 270, where the harvested
    // catalogue has six decimals.
    const std::string expected =
        CrLf({"[quarvel]", "Version=1.0", "Copyright=Exported", "", "[scenery.0]",
              "Title=Default France - Vinon", "Country=France", "Town=Vinon-sur-Verdon",
              "Name=Vinon", "ID=VINON1", "Facility=airbase_single_1", "QCLocations=1",
              "Latitude=43.704306", "Longitude=5.75", "Elevation=329", "Heading=270",
              "Theatre=CFS3Europe", ""});

    EXPECT_TRUE(WithProperties(f.installedList, kVinonTitle, [&](EntryPropertiesDialog& d) {
        EXPECT_TRUE(d.exportButton->isEnabled());
        EXPECT_EQ(d.copyrightLabel->text(), "Autogenerated data");
        EXPECT_EQ(d.catalogueFileLabel->text(), "zAuto.cfg");
        // The dialog shows the locale's separator ...
        EXPECT_EQ(d.latitudeValue->text(), "43,704306");
        EXPECT_EQ(d.longitudeValue->text(), "5,75");
        EXPECT_EQ(d.elevationValue->text(), "329");
        QTest::mouseClick(d.exportButton, Qt::LeftButton);
        // ... and the file a decimal point.
        EXPECT_EQ(ReadFile(exported), expected);
        EXPECT_EQ(ReadFile(kept), expected);
        // ASSERT, because the lines below read element 0, which must exist.
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].icon, MessageBoxes::Icon::Information);
        EXPECT_EQ(boxes->shown[0].owner, &d);  // the dialog that asked owns the confirmation
        EXPECT_EQ(boxes->shown[0].caption, "Quarvel");
        EXPECT_EQ(boxes->shown[0].text.toStdString(), quarvel::ExportedMessage(kVinonTitle));
        EXPECT_TRUE(d.isVisible());  // the dialog stays open

        // A second export rewrites the file; the kept copy is never replaced.
        std::ofstream(exported, std::ios::binary | std::ios::trunc) << "edited";
        std::ofstream(kept, std::ios::binary | std::ios::trunc) << "first copy, edited";
        QTest::mouseClick(d.exportButton, Qt::LeftButton);
        EXPECT_EQ(ReadFile(exported), expected);
        EXPECT_EQ(ReadFile(kept), "first copy, edited");
        EXPECT_EQ(boxes->shown.size(), 2u);
    }));

    // After a refresh the exported file, read before zAuto.cfg, provides the entry.
    QTest::mouseClick(f.refreshButton, Qt::LeftButton);
    // filter keeps the titles that contain this text. A single hit means that the harvest did not
    // add the same airbase again beside the exported entry.
    EXPECT_EQ(AllTitles(f).filter(kVinonTitle).size(), 1);
    EXPECT_TRUE(WithProperties(f.installedList, kVinonTitle, [](EntryPropertiesDialog& d) {
        // Default mode is still on, yet Export is disabled: the entry now comes from an addon
        // catalogue, as the file name below shows.
        EXPECT_FALSE(d.exportButton->isEnabled());
        EXPECT_EQ(d.copyrightLabel->text(), "Exported");
        EXPECT_EQ(d.catalogueFileLabel->text(), "Default France - Vinon.cfg");
    }));

    // In normal mode it is an addon entry, installed, and can be removed.
    Click(f.defaultAirbasesBox);
    // The 19 addon entries and the exported one, which stays when the harvested entries go.
    EXPECT_EQ(AllTitles(f).size(), 20);
    ASSERT_NE(Item(f.installedList, kVinonTitle), nullptr);
    QTest::mouseClick(f.installedList->viewport(), Qt::LeftButton, {},
                      f.installedList->visualItemRect(Item(f.installedList, kVinonTitle)).center());
    EXPECT_TRUE(f.removeButton->isEnabled());
    QTest::mouseClick(f.removeButton, Qt::LeftButton);
    // Still only the two export confirmations. A removal that raised a message would add a box,
    // and its text would be printed with the failure.
    EXPECT_TRUE(boxes->shown.size() == 2u) << boxes->shown.back().text.toStdString();
    EXPECT_NE(Item(f.notInstalledList, kVinonTitle), nullptr);
    EXPECT_EQ(ReadFile(game / "global_layer" / "global_layer.csv").find("VINON1"),
              std::string::npos);
    // Installed again, it comes back at the same whole metres.
    QTest::mouseClick(f.notInstalledList->viewport(), Qt::LeftButton, {},
                      f.notInstalledList->visualItemRect(Item(f.notInstalledList, kVinonTitle)).center());
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_TRUE(boxes->shown.size() == 2u) << boxes->shown.back().text.toStdString();
    EXPECT_NE(ReadFile(game / "global_layer" / "global_layer.csv")
                  .find(",270.000000,100.000000,Vinon,VINON1,,,France,Vinon-sur-Verdon,"),
              std::string::npos);
    EXPECT_EQ(ReadFile(game / "global_layer" / "gsl.lib"), library);
}

TEST_F(DefaultsWindow, ExportWritesNothingForATitleThatIsNoFileName) {
    // The slash in the name gets into the title, and in a path it separates folders, so the title
    // cannot be the name of a single file.
    AppendIndexRows({"target,bridge,1,N45*45'0.0000,E4*50'0.0000,0.000000,170.000000,"
                     "Rail/Road Bridge,RR1,,,France,Lyon,,,,,,,,no"});
    SceneryManagerWindow& f = Start();
    // The start names the index rows added by hand, outside our tools.
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_TRUE(boxes->shown[0].text.contains("global_layer/global_layer.csv"));
    // Emptied so that the check after the export sees only boxes raised from here on.
    boxes->shown.clear();
    Click(f.defaultTargetsBox);
    // Collects the paths of everything under the temporary folder, sorted because the directory
    // iterator promises no order. It compares names only: a file rewritten in place would not be
    // noticed.
    auto listing = [this] {
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        return files;
    };
    // Taken after the click on the targets box, since the harvest itself writes zAuto.cfg.
    const std::vector<std::string> before = listing();
    EXPECT_TRUE(WithProperties(f.installedList, "Rail/Road Bridge - target_bridge_1 (RR1)",
                               [&](EntryPropertiesDialog& d) {
                                   EXPECT_TRUE(d.exportButton->isEnabled());
                                   QTest::mouseClick(d.exportButton, Qt::LeftButton);
                                   EXPECT_TRUE(d.isVisible());
                               }));
    // The export gives up without a word: no box, no new file, and the dialog has stayed open.
    EXPECT_TRUE(boxes->shown.empty());
    EXPECT_EQ(listing(), before);
}

// Every caption of the main window and the properties dialog fits its control
// in the window's font: every row of their layout tables (which the native
// windows' test walks as well), at start, after the refresh, in default mode
// (the disabled sign and the hint shown) and with an entry's properties shown.
TEST_F(DefaultsWindow, EveryCaptionFitsItsControl) {
    SceneryManagerWindow& f = Start();
    // Both helpers report with ADD_FAILURE, which does not end the test, so one run names all the
    // captions that do not fit, each with the situation or the window it was found in.
    auto expectFit = [](const QWidget* window, const char* when) {
        for (const window_fit::Overflow& o : window_fit::Overflows(window))
            ADD_FAILURE() << when << ": " << window_fit::Describe(o).toStdString();
    };
    // Goes by the rows of a layout table, while the helper above is given the window alone and
    // needs no table.
    auto expectRowsFit = [](const QWidget* window, const layouts::WindowLayout& layout) {
        for (const QString& fault : layout_widgets::Misfits(window, layout))
            ADD_FAILURE() << layout.name << " " << fault.toStdString();
    };
    expectRowsFit(&f, layouts::kManagerWindow);
    expectFit(&f, "after the refresh");
    Click(f.defaultAirbasesBox);
    Click(f.defaultTargetsBox);
    // Stops the test if default mode did not come on, since the next check is meant for the signs
    // it shows.
    ASSERT_FALSE(f.disabledSign->isHidden());
    expectFit(&f, "in default mode");
    EXPECT_TRUE(WithProperties(f.installedList, "Default England - Ashcombe",
                               [&](EntryPropertiesDialog& d) {
                                   expectFit(&d, "properties");
                                   expectRowsFit(&d, layouts::kPropertiesDialog);
                               }));
    // Shown by hand with no job started, because otherwise it is up only while one runs.
    f.processingSign->show();
    expectFit(&f, "processing");
}

}  // namespace
