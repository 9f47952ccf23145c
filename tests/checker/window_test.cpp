/*
 * Drives the layer checker's window with mouse clicks on a throwaway game folder and reads back
 * its lists, labels, buttons, message boxes, saved settings and files. A test first puts files and
 * settings in place, then creates the window with scripted message boxes, then clicks. The window
 * takes ownership of those boxes, so a test keeps a bare pointer that is good only while that
 * window lives. The settings are one store shared by the tests, which the fixture empties before
 * and after each. A click on the check button is expected to return with the scan finished, so
 * assertions follow it directly.
 */
#include "trellick/layer_checker_window.h"
#include "trellick/layer_scan.h"
#include "widgets/layout_widgets.h"
#include "widgets/window_fit.h"
#include "trellick/scan_text.h"

#include "scan_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

// Defined beside main, which sets it before the tests run.
extern QString g_settingsFolder;

namespace {

using checker_testing::GameFolder;
using checker_testing::ReadFile;
namespace fs = std::filesystem;

// Answers the window's message boxes and records what they said.
class ScriptedBoxes : public CheckerMessageBoxes {
public:
    // One call of Show, kept so that a test can check its parts after the window has moved on.
    struct Shown {
        Icon icon;
        Buttons buttons;
        QString caption;
        QString text;
    };
    // In the order of the calls and never emptied, so a size still at 1 after further clicks
    // proves that they raised no box.
    std::vector<Shown> shown;
    // Used up from the front, one per box: with {false} the next box is cancelled and later ones
    // are accepted again.
    std::deque<bool> answers;  // OK when empty

    // Returns at once instead of waiting for a user, so the click that raised the box runs on to
    // its end. The box is recorded before the answer is chosen, so a cancelled one counts too.
    // True means OK, false Cancel.
    bool Show(QWidget*, Icon icon, Buttons buttons, const QString& caption,
              const QString& text) override {
        shown.push_back({icon, buttons, caption, text});
        if (answers.empty()) return true;
        // Copied before pop_front, which destroys the element that front() refers to.
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Rows are read from top to bottom, so comparing the result checks their order as well as their
// content.
QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    return items;
}

// Gives a new object per call. QSettings objects for the same store share their values within a
// process, so what one temporary sets is seen by the next. The two names must be those the window
// uses, or the tests would look at another store.
QSettings Settings() { return QSettings(QStringLiteral("ZT"), QStringLiteral("TrellickCFS3")); }

// The window is made by Open and not in SetUp, because its constructor already reads the saved
// position and saves the program's path: files and settings have to be in place before it. Tests
// that need another folder, or several windows, build their own and leave form empty.
class CheckerWindow : public ::testing::Test {
protected:
    void SetUp() override { Settings().clear(); }
    void TearDown() override {
        // The window goes before the settings are cleared, so nothing it might write at its end
        // can reach the next test.
        form.reset();
        Settings().clear();
    }

    // Creates the window as if the program ran from the game folder, and shows it.
    void Open(bool show = true) {
        auto owned = std::make_unique<ScriptedBoxes>();
        // Taken before the move below, which leaves owned empty.
        boxes = owned.get();
        // The window is given the program's path, not the folder: for game/Trellick it works on
        // game. No file of that name is written, so it need not exist. On a second Open the new
        // window is built before the old one is destroyed.
        form = std::make_unique<LayerCheckerWindow>(checker::ToText(game / "Trellick"), std::move(owned));
        if (show) {
            form->show();
            // Runs the events that showing has queued, so a test looks at the settled window.
            QCoreApplication::processEvents();
        }
    }
    // Delivers press and release to the button itself and returns when its handler has, so what
    // follows relies on the handler not returning before its work is done.
    void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
    // The lists show whole paths, so a relative name has to be put below the game folder before it
    // is compared.
    QString Line(const std::string& relative) const { return checker::ToText(game / relative); }
    QStringList LinesOf(std::initializer_list<const char*> relatives) const {
        QStringList l;
        for (const char* r : relatives) l << Line(r);
        return l;
    }
    // The state when there is nothing to act on. It must hold after a clean check and also after
    // Delete, whose new scan has to switch the buttons off again.
    void ExpectNoProblems() {
        EXPECT_EQ(form->problemStatusLabel->text(), LayerCheckerWindow::kNoProblems);
        EXPECT_EQ(form->problemList->count(), 0);
        EXPECT_FALSE(form->deleteButton->isEnabled());
        EXPECT_FALSE(form->renameButton->isEnabled());
    }

    // Declared before form and thus destroyed after it, so the folder outlives the window that
    // works on it.
    GameFolder game;
    // Not owned: it belongs to the window in form and dangles once that window is gone.
    ScriptedBoxes* boxes = nullptr;
    std::unique_ptr<LayerCheckerWindow> form;
};

TEST_F(CheckerWindow, SettingsLiveInThePrivateTestFolder) {
    // The fixture clears this store around each test, so if main's redirection did not take hold,
    // a user's own values would be lost.
    EXPECT_TRUE(Settings().fileName().startsWith(g_settingsFolder)) << Settings().fileName().toStdString();
}

TEST_F(CheckerWindow, ControlsHaveTheirPlacesCaptionsAndStartStates) {
    Open();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Trellick CFS3"));
    // The design's places, grown by the window's one factor where the
    // stand-in font needs more room (1 with the real font).
    const double scale = window_fit::LayoutScale(form.get());
    // Scaled works on rectangles, so the size is wrapped in one at the origin and taken out again.
    EXPECT_EQ(form->size(), window_fit::Scaled(QRect(0, 0, 514, 283), scale).size());
    // Equal limits keep the user from resizing the window, whose controls have fixed places.
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_EQ(form->font().pixelSize(), 11);
    EXPECT_TRUE(form->introLabel->wordWrap());
    // The mask drops the vertical flags, leaving only the horizontal alignment to compare.
    EXPECT_EQ(form->problemStatusLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_TRUE(boxes->shown.empty());

    // What one control must look like before any click. The text is compared for labels and
    // buttons only; a list has to be empty instead.
    struct Control {
        const char* name;
        QRect geometry;
        QString text;
        bool enabled;
    };
    const Control controls[] = {
        {"Label1", {8, 8, 497, 33},
         "This program will check the CFS3 folder structure for possible problem files that "
         "may cause addon scenery errors. Click the \"Check\" button to scan for problem files "
         "and these will appear in  the lower list",
         true},
        {"ListBox1", {8, 56, 497, 73}, "", true},
        {"Label2", {8, 136, 497, 17}, "...", true},
        {"ListBox2", {8, 160, 497, 73}, "", true},
        {"check", {8, 248, 113, 25}, "Check", true},
        {"Button1", {136, 248, 105, 25}, "Delete", false},
        {"Button3", {272, 248, 105, 25}, "Rename", false},
        {"Button2", {400, 248, 105, 25}, "Exit", true},
    };
    for (const Control& c : controls) {
        // Looks the control up by object name. The assertion after it ends the test when there is
        // none, since the lines below would follow a null pointer.
        auto* w = form->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), window_fit::Scaled(c.geometry, scale)) << c.name;
        EXPECT_EQ(w->isEnabled(), c.enabled) << c.name;
        // These casts give null for a control of another kind, so a control meets only the check
        // meant for its kind.
        if (auto* l = qobject_cast<QLabel*>(w)) EXPECT_EQ(l->text(), c.text) << c.name;
        if (auto* b = qobject_cast<QPushButton*>(w)) EXPECT_EQ(b->text(), c.text) << c.name;
        if (auto* l = qobject_cast<QListWidget*>(w)) EXPECT_EQ(l->count(), 0) << c.name;
    }

    QStringList order;
    QWidget* w = form->exitButton;
    // The focus chain is a ring, so the walk starts at the exit button and ends when it comes
    // round to it. Controls that Tab does not reach are passed over. The cap of 20 counts names
    // gathered and stops a walk that never returns to its start.
    do {
        if (w->focusPolicy() & Qt::TabFocus) order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != form->exitButton && order.size() < 20);
    EXPECT_EQ(order, (QStringList{"Button2", "ListBox1", "check", "ListBox2", "Button1",
                                  "Button3"}));
}

// Every caption fits its control in the window's font: every row of the
// window's layout table (which the native window's test walks as well), at
// start and with the duplicated-files line shown after a check.
TEST_F(CheckerWindow, EveryCaptionFitsItsControl) {
    game.WriteExpected();
    // Without a stray copy the check would end with the no-problems text, and the duplicated-files
    // line would go unmeasured.
    game.Write("addons/gsl.lib", "stray");
    Open();
    // ADD_FAILURE lets the loop go on, so one run reports all the misfits.
    for (const QString& fault : layout_widgets::Misfits(form.get(), layouts::kCheckerWindow))
        ADD_FAILURE() << fault.toStdString();
    // Used twice, because the check changes the texts to be measured; the argument tells in a
    // failure which pass it was.
    auto expectFit = [this](const char* when) {
        for (const window_fit::Overflow& o : window_fit::Overflows(form.get()))
            ADD_FAILURE() << when << ": " << window_fit::Describe(o).toStdString();
    };
    expectFit("at start");
    Click(form->checkButton);
    // Stops here if another text is shown, since the second pass would then measure the wrong
    // line.
    ASSERT_EQ(form->problemStatusLabel->text(), LayerCheckerWindow::kDuplicated);
    expectFit("after a check");
}

TEST_F(CheckerWindow, ThreeExpectedFilesOnlyShowNoProblems) {
    game.WriteExpected();
    Open();
    Click(form->checkButton);
    EXPECT_EQ(Items(form->foundList), LinesOf({"qclocations.xml", "global_layer/gsl.lib",
                                              "global_layer/global_layer.csv"}));
    ExpectNoProblems();
    EXPECT_TRUE(boxes->shown.empty());
    // The result file holds the rows of the upper list, one per line, with a carriage return and
    // line feed after the last as well: three rows, three line ends. ReadFile opens it in binary
    // mode, so the comparison sees both characters.
    EXPECT_EQ(QString::fromStdString(ReadFile(game / "temp.txt")),
              Items(form->foundList).join("\r\n") + "\r\n");
}

TEST_F(CheckerWindow, AStrayAmongThreeLinesIsShownAboveOnly) {
    game.Write("qclocations.xml", "qc");
    game.Write("global_layer/gsl.lib", "lib");
    // Takes the place of the expected global_layer/global_layer.csv, so the count stays at three
    // with one file elsewhere. The test pins that this is reported as no problem, with the lower
    // list empty and the buttons off.
    game.Write("Addons/Base/global_layer.csv", "stray");
    Open();
    Click(form->checkButton);
    EXPECT_EQ(Items(form->foundList), LinesOf({"qclocations.xml", "global_layer/gsl.lib",
                                              "Addons/Base/global_layer.csv"}));
    ExpectNoProblems();
}

TEST_F(CheckerWindow, StrayCopiesAreListedBelowAndCaseVariantsCountAsExpected) {
    game.WriteExpected();
    game.Write("gsl.lib", "stray in the game folder");
    game.Write("Addons/Base/qclocations.xml", "stray in a subfolder");
    // Needs a file system that tells letter case apart: there this is a second file beside
    // global_layer/gsl.lib. The upper list then has six rows, three expected files and three more,
    // but the lower one only two, as this path matches the expected one when case is ignored.
    game.Write("Global_Layer/GSL.LIB", "differs from the expected path in case only");
    Open();
    Click(form->checkButton);
    // The rows are grouped by file name: qclocations.xml, then gsl.lib, then global_layer.csv.
    // Within a group the copy in the game folder itself comes before those in subfolders, and
    // Global_Layer before global_layer.
    EXPECT_EQ(Items(form->foundList),
              LinesOf({"qclocations.xml", "Addons/Base/qclocations.xml", "gsl.lib",
                       "Global_Layer/GSL.LIB", "global_layer/gsl.lib",
                       "global_layer/global_layer.csv"}));
    EXPECT_EQ(Items(form->problemList), LinesOf({"Addons/Base/qclocations.xml", "gsl.lib"}));
    EXPECT_EQ(form->problemStatusLabel->text(), LayerCheckerWindow::kDuplicated);
    // Compares the words too, since the line above would still pass if the constant itself were
    // changed.
    EXPECT_EQ(form->problemStatusLabel->text(), QStringLiteral("Duplicated files - use \"Delete\" or "
                                                   "\"Rename\" to prevent them interfering "
                                                   "with CFS3"));
    EXPECT_TRUE(form->deleteButton->isEnabled());
    EXPECT_TRUE(form->renameButton->isEnabled());
}

TEST_F(CheckerWindow, DeleteAsksThenRemovesOnlyTheProblemFilesAndScansAgain) {
    game.WriteExpected();
    game.Write("gsl.lib", "stray");
    game.Write("Addons/Base/global_layer.csv", "stray");
    Open();
    Click(form->checkButton);
    ASSERT_EQ(form->problemList->count(), 2);

    Click(form->deleteButton);
    // One question covers both files; there is no box per file.
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, CheckerMessageBoxes::Icon::Warning);
    EXPECT_EQ(boxes->shown[0].buttons, CheckerMessageBoxes::Buttons::OkCancel);
    EXPECT_EQ(boxes->shown[0].caption, QStringLiteral("TrellickCFS3"));
    EXPECT_EQ(boxes->shown[0].text,
              QStringLiteral("This will DELETE the file(s) in the duplicate list\nso that CFS3 "
                             "will not read them instead of the correct files\n\n"));
    EXPECT_FALSE(fs::exists(game / "gsl.lib"));
    EXPECT_FALSE(fs::exists(game / "Addons/Base/global_layer.csv"));
    // The copy in its expected place has the same file name as a deleted one, so its content is
    // checked, too.
    EXPECT_EQ(ReadFile(game / "global_layer/gsl.lib"), "lib");
    // Check was not clicked again, so these rows come from the scan that Delete runs by itself.
    EXPECT_EQ(Items(form->foundList), LinesOf({"qclocations.xml", "global_layer/gsl.lib",
                                              "global_layer/global_layer.csv"}));
    ExpectNoProblems();
}

TEST_F(CheckerWindow, RenameSkipsTakenNamesAndKeepsAFileWhoseTenNamesAreTaken) {
    // Four strays cover the cases: A has its first new name taken, B has all names free, and C has
    // none left. D comes after C to show that a file that cannot be renamed does not end the loop.
    game.WriteExpected();
    game.Write("Addons/A/gsl.lib", "a");
    game.Write("Addons/A/gsl.lib.ba0", "taken");
    game.Write("Addons/B/gsl.lib", "b");
    game.Write("Addons/C/gsl.lib", "c");
    // Fills .ba0 to .ba9, the ten names a rename may use.
    for (int n = 0; n <= 9; ++n) game.Write("Addons/C/gsl.lib.ba" + std::to_string(n), "full");
    game.Write("Addons/D/gsl.lib", "d");
    Open();
    Click(form->checkButton);
    ASSERT_EQ(form->problemList->count(), 4);

    Click(form->renameButton);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].text,
              QStringLiteral("This will Rename the file(s) in the duplicate list\nso that CFS3 "
                             "will not read them instead of the correct files\n\n"));
    EXPECT_EQ(ReadFile(game / "Addons/A/gsl.lib.ba0"), "taken");
    // With .ba0 taken the next number is tried, so the stray's content "a" is found in .ba1 while
    // .ba0 keeps "taken".
    EXPECT_EQ(ReadFile(game / "Addons/A/gsl.lib.ba1"), "a");
    EXPECT_EQ(ReadFile(game / "Addons/B/gsl.lib.ba0"), "b");
    EXPECT_EQ(ReadFile(game / "Addons/D/gsl.lib.ba0"), "d");
    EXPECT_EQ(ReadFile(game / "Addons/C/gsl.lib"), "c");
    for (int n = 0; n <= 9; ++n) {
        // The different content proves that none of the ten was overwritten by the stray's "c".
        EXPECT_EQ(ReadFile(game / ("Addons/C/gsl.lib.ba" + std::to_string(n))), "full");
    }
    // Renamed files no longer match; the one that could not move stays listed.
    EXPECT_EQ(Items(form->problemList), LinesOf({"Addons/C/gsl.lib"}));
    // The three expected files and the stray in C.
    EXPECT_EQ(form->foundList->count(), 4);
    EXPECT_EQ(form->problemStatusLabel->text(), LayerCheckerWindow::kDuplicated);
    EXPECT_TRUE(boxes->shown.size() == 1u);  // no message for the file that kept its name
}

TEST_F(CheckerWindow, CancelChangesNothingAndRunsNoScan) {
    // Pointers to members let the same steps run for both buttons. Each pass has its own folder
    // and window, so the first cannot influence the second.
    for (QPushButton* LayerCheckerWindow::*button : {&LayerCheckerWindow::deleteButton, &LayerCheckerWindow::renameButton}) {
        GameFolder folder;
        folder.WriteExpected();
        folder.Write("gsl.lib", "stray");
        auto owned = std::make_unique<ScriptedBoxes>();
        ScriptedBoxes* answers = owned.get();
        // Declared after folder, so the window is destroyed first, and the boxes with it; answers
        // must not be used beyond this pass.
        LayerCheckerWindow window(checker::ToText(folder / "Trellick"), std::move(owned));
        window.show();
        Click(window.checkButton);
        const QStringList above = Items(window.foundList);
        const QStringList below = Items(window.problemList);
        const std::string result = ReadFile(folder / "temp.txt");
        // A new scan would add this file to both lists and to temp.txt. Unchanged lists therefore
        // prove that no scan ran, not merely that one found the same files.
        folder.Write("Addons/qclocations.xml", "appeared after the scan");

        answers->answers = {false};
        Click(window.*button);
        EXPECT_EQ(answers->shown.size(), 1u);
        EXPECT_EQ(ReadFile(folder / "gsl.lib"), "stray");
        // The first name that a rename would have used.
        EXPECT_FALSE(fs::exists(folder / "gsl.lib.ba0"));
        EXPECT_EQ(Items(window.foundList), above);
        EXPECT_EQ(Items(window.problemList), below);
        EXPECT_EQ(ReadFile(folder / "temp.txt"), result);
        EXPECT_TRUE(window.deleteButton->isEnabled());
    }
}

TEST_F(CheckerWindow, RepeatedScansDoNotAccumulate) {
    game.WriteExpected();
    game.Write("Addons/gsl.lib", "stray");
    Open();
    Click(form->checkButton);
    const QStringList first = Items(form->foundList);
    // Kept to show that temp.txt is replaced by later checks and not appended to.
    const std::string result = ReadFile(game / "temp.txt");
    Click(form->checkButton);
    Click(form->checkButton);
    EXPECT_EQ(Items(form->foundList), first);
    EXPECT_EQ(first.size(), 4);
    EXPECT_EQ(form->problemList->count(), 1);
    EXPECT_EQ(ReadFile(game / "temp.txt"), result);
    // The result file lies in the scanned folder itself and must not turn up as a find. Joining
    // the rows lets contains look for a part of a path, where QStringList's own would compare
    // whole rows.
    EXPECT_FALSE(Items(form->foundList).join("|").contains("temp.txt"));
}

TEST_F(CheckerWindow, MissingMarkerShowsTheMessageAndCloses) {
    GameFolder elsewhere(false);
    elsewhere.WriteExpected();
    Settings().setValue("Top", "123");
    // Hexadecimal for 32. The close writes plain decimal, so finding "32" below shows that the
    // value was read as a number and saved again, not just left alone.
    Settings().setValue("Left", "0x20");
    auto owned = std::make_unique<ScriptedBoxes>();
    ScriptedBoxes* shown = owned.get();
    LayerCheckerWindow window(checker::ToText(elsewhere / "Trellick"), std::move(owned));
    window.show();
    // The window closes itself through the event loop, so the condition is tried repeatedly while
    // events run.
    QTRY_VERIFY(!window.isVisible());

    ASSERT_EQ(shown->shown.size(), 1u);
    EXPECT_EQ(shown->shown[0].icon, CheckerMessageBoxes::Icon::Error);
    EXPECT_EQ(shown->shown[0].buttons, CheckerMessageBoxes::Buttons::Ok);
    EXPECT_EQ(shown->shown[0].caption, QStringLiteral("TrellickCFS3"));
    EXPECT_EQ(shown->shown[0].text,
              QStringLiteral("This program needs to be located in the CFS3\nMain Folder in "
                             "order to work. Please move it\nthere before running again\n"));
    // The close keeps the position read at construction; nothing was scanned.
    EXPECT_EQ(Settings().value("Top").toString(), QStringLiteral("123"));
    EXPECT_EQ(Settings().value("Left").toString(), QStringLiteral("32"));
    // A scan would have left its result file here, since the three layer files are present.
    EXPECT_FALSE(fs::exists(elsewhere / "temp.txt"));
}

TEST_F(CheckerWindow, MarkerInAnotherLetterCaseIsAccepted) {
    GameFolder folder(false);
    // On a file system that tells case apart, a plain lookup of common.dll would miss this file,
    // and the window would show its message and close.
    folder.Write("COMMON.DLL", "MZ");
    auto owned = std::make_unique<ScriptedBoxes>();
    ScriptedBoxes* shown = owned.get();
    LayerCheckerWindow window(checker::ToText(folder / "Trellick"), std::move(owned));
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->shown.empty());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(CheckerWindow, AGameFolderGivenToAnInstalledProgramIsChecked) {
    GameFolder installed(false);  // the program's folder, such as /usr/bin: no marker
    game.WriteExpected();
    game.Write("addons/gsl.lib", "stray");
    auto owned = std::make_unique<ScriptedBoxes>();
    ScriptedBoxes* shown = owned.get();
    LayerCheckerWindow window(checker::ToText(installed / "Trellick"), std::move(owned));
    // Comes before show. The constructor has raised no box although the program's own folder lacks
    // the marker, so the marker is looked for later, in the folder given here.
    window.SetGameFolder(game.path());
    window.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown->shown.empty());
    ASSERT_TRUE(window.isVisible());
    QTest::mouseClick(window.checkButton, Qt::LeftButton);
    EXPECT_EQ(Items(window.problemList), QStringList{Line("addons/gsl.lib")});
    EXPECT_TRUE(fs::exists(game / "temp.txt"));  // the result file lies in the checked folder
    EXPECT_FALSE(fs::exists(installed / "temp.txt"));
    // The saved path stays that of the program and does not follow the game folder that was set.
    EXPECT_EQ(Settings().value("Program").toString(),
              QDir::toNativeSeparators(checker::ToText(installed / "Trellick")));
}

TEST_F(CheckerWindow, SettingsKeepProgramPathAndPosition) {
    // Where the window shows first: centred without a saved position, at the
    // saved one otherwise, moved wholly onto the screen that holds it, and
    // centred when no screen holds it.
    enum class Place { Centred, Saved, AtTheScreenEdge };
    // The texts are what the settings hold, with null for a key that is absent. start is the
    // position before the window is shown, with x from left and y from top.
    struct Case {
        const char* top;
        const char* left;
        QPoint start;
        Place shown;
    };
    // Top is written first here, but QPoint takes x first: "0x10" and "25" give (25, 16). Absent
    // or unreadable values give (60, 40). The negative pair is read correctly, yet lies on no
    // screen, so showing centres the window.
    for (const Case& c : {Case{nullptr, nullptr, {60, 40}, Place::Centred},
                          Case{"abc", "", {60, 40}, Place::Centred},
                          Case{"0x10", "25", {25, 16}, Place::Saved},
                          Case{"-5000", "-4000", {-4000, -5000}, Place::Centred},
                          Case{"edge", "edge", {}, Place::AtTheScreenEdge}}) {
        // The pass before saved a position when its window closed, which would otherwise serve as
        // this pass's start.
        Settings().clear();
        // "edge": ten pixels inside the primary screen's lower right corner.
        const QRect primary = QGuiApplication::primaryScreen()->availableGeometry();
        // bottomRight is the last pixel inside the rectangle, so this point is still on the
        // screen, although a window placed there would hang over two edges.
        const QPoint nearCorner = primary.bottomRight() - QPoint(10, 10);
        const bool edge = c.shown == Place::AtTheScreenEdge;
        if (c.top) Settings().setValue("Top", edge ? QString::number(nearCorner.y()) : c.top);
        if (c.left) Settings().setValue("Left", edge ? QString::number(nearCorner.x()) : c.left);
        // Not shown yet, so the position read below is the constructor's choice, before showing
        // moves the window.
        Open(false);
        EXPECT_EQ(Settings().value("Program").toString(), Line("Trellick"));
        EXPECT_EQ(form->pos(), edge ? nearCorner : c.start) << c.top;

        form->show();
        QCoreApplication::processEvents();
        const QRect screen = form->screen()->availableGeometry();
        const QSize frame = form->frameGeometry().size();
        if (c.shown == Place::AtTheScreenEdge) {
            // Wholly on the screen, against its right and bottom edges (the
            // frame's width aside, which the platform may add after showing).
            EXPECT_TRUE(screen.contains(form->geometry())) << c.top;
            EXPECT_GE(form->geometry().right(), screen.right() - 4) << c.top;
            EXPECT_GE(form->geometry().bottom(), screen.bottom() - 4) << c.top;
        } else {
            // Centring uses the frame, title bar included, and whole-number division: a frame of
            // 514 by 283 on a screen of 800 by 600 would go to (143, 158).
            EXPECT_EQ(form->pos(), c.shown == Place::Saved
                                       ? c.start
                                       : QPoint((screen.width() - frame.width()) / 2,
                                                (screen.height() - frame.height()) / 2))
                << c.top;
        }

        // Closing keeps where it is, and the next start shows it there.
        form->move(70, 80);
        // Exit has to save like any other close; y goes to Top and x to Left.
        Click(form->exitButton);
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(Settings().value("Top").toString(), QStringLiteral("80"));
        EXPECT_EQ(Settings().value("Left").toString(), QStringLiteral("70"));
        // Replaces the closed window by a new one that reads the position just saved and must keep
        // it when shown.
        Open();
        EXPECT_EQ(form->pos(), QPoint(70, 80)) << c.top;
        form->close();
    }
}

TEST_F(CheckerWindow, ResultFileThatCannotBeWrittenShowsAnErrorAndKeepsTheState) {
    game.WriteExpected();
    game.Write("gsl.lib", "stray");
    Open();
    Click(form->checkButton);
    ASSERT_EQ(form->problemList->count(), 1);
    fs::remove(game / "temp.txt");
    // Write creates the parent folders, so this makes temp.txt a folder, and a file of that name
    // cannot be opened.
    game.Write("temp.txt/in the way", "");

    Click(form->checkButton);
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].icon, CheckerMessageBoxes::Icon::Error);
    EXPECT_EQ(boxes->shown[0].caption, QStringLiteral("TrellickCFS3"));
    // Only the beginning up to the path is compared; the rest of the message is left open.
    EXPECT_TRUE(boxes->shown[0].text.startsWith("Cannot open file \"" + Line("temp.txt")));
    // The lists are emptied, while the line and the buttons stay as the last successful check left
    // them.
    EXPECT_EQ(form->foundList->count(), 0);
    EXPECT_EQ(form->problemList->count(), 0);
    EXPECT_EQ(form->problemStatusLabel->text(), LayerCheckerWindow::kDuplicated);
    EXPECT_TRUE(form->deleteButton->isEnabled());
    EXPECT_TRUE(form->renameButton->isEnabled());
    // With nothing listed, Delete removes nothing.
    Click(form->deleteButton);
    // No answer was scripted, so a box would have been accepted: the file is kept because the list
    // is empty, not because of a cancel.
    EXPECT_EQ(ReadFile(game / "gsl.lib"), "stray");
}

TEST_F(CheckerWindow, AFolderNameWithALineBreakCannotRedirectDelete) {
    game.WriteExpected();
    // The line of this file breaks in two in the result file; the first part
    // names another file that must survive.
    const std::string odd = "Addons/x\n" + (game / "qclocations.xml").string();
    // The folder is named x plus a line break. Below it the folders repeat the full path of the
    // real qclocations.xml, the last one bearing that name and holding the stray.
    game.Write(odd + "/gsl.lib", "stray");
    // The first half of the broken line names this file, so it must survive as well.
    game.Write("Addons/x", "unrelated file");
    Open();
    Click(form->checkButton);
    ASSERT_EQ(form->problemList->count(), 1);
    // One row with the line break inside it: the path has not been split.
    EXPECT_EQ(form->problemList->item(0)->text(), Line(odd + "/gsl.lib"));

    Click(form->deleteButton);
    EXPECT_FALSE(fs::exists(game / (odd + "/gsl.lib")));
    EXPECT_EQ(ReadFile(game / "Addons/x"), "unrelated file");
    EXPECT_EQ(ReadFile(game / "qclocations.xml"), "qc");
    ExpectNoProblems();
}

}  // namespace

namespace {

TEST_F(CheckerWindow, ACheckRunsOffTheWindowAndAClosingWindowWaitsForIt) {
    game.WriteExpected();
    game.Write("addons/gsl.lib", "stray");
    Open();
    // What the window shows while the walk runs, seen from its own event loop.
    QString captionWhileChecking;
    // Starts as true, so the test fails if the timer never fires.
    bool deleteWhileChecking = true;
    // Queued now, but run only when events are handled, which happens inside the click below while
    // the check is going on. It has fired before the click returns, so capturing the locals by
    // reference is fine.
    QTimer::singleShot(0, form.get(), [&] {
        captionWhileChecking = form->checkButton->text();
        deleteWhileChecking = form->deleteButton->isEnabled();
    });
    Click(form->checkButton);
    EXPECT_EQ(captionWhileChecking, QStringLiteral("Cancel"));
    EXPECT_FALSE(deleteWhileChecking);
    EXPECT_EQ(form->checkButton->text(), QStringLiteral("Check"));
    EXPECT_EQ(form->problemList->count(), 1);

    // Closed while a check runs: the walk stops (or ends), then the window closes.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    // The close arrives during this click, which returns only when the check has ended and the
    // window is hidden.
    Click(form->checkButton);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(form->checking());
    EXPECT_EQ(form->checkButton->text(), QStringLiteral("Check"));
}

}  // namespace
