// The window model of Quarvel without a toolkit: a recording view stands in
// for the windows, the demo game folder for the game. What a front end shows
// (states, lists, texts), what it is told and asked, and the files on disk.
#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "core/manager_window_model.h"
#include "quarvel/demo_game.h"
#include "support/planted_conflict.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::EntryList;
using quarvel::ManagerWindowModel;
using quarvel::ManagerWindowState;
using quarvel::WindowMessage;
using quarvel::WindowOwner;
using testing_support::ReadFile;
using testing_support::TempDir;

// Plays the part of a front end: it copies the lists and the selection only when their version
// numbers change, as a window would, and logs each message, question and file it is handed. Tests
// then compare these copies with the model's own state, so a list that changed without a new
// version number shows up here as a stale copy.
class RecordingView final : public quarvel::ManagerWindowView {
  public:
    void Show(const ManagerWindowState& state) override {
        ++shows;
        // As a front end renders: the items only when the lists changed, the
        // selection only when it changed.
        if (state.listsVersion != listsSeen) {
            listsSeen = state.listsVersion;
            installedItems = state.installed;
            notInstalledItems = state.notInstalled;
        }
        if (state.selectionVersion != selectionSeen || state.listsVersion != listsSeen) {
            selectionSeen = state.selectionVersion;
            selectedItems = state.selected;
        }
        // Stays set once a busy state was shown, so a test can prove that no job was started, not
        // even one that has already ended again.
        if (state.busy) sawBusy = true;
        if (state.busy && state.processingShown) busyStatuses.push_back(state.status);
    }
    void Tell(const WindowMessage& m) override { told.push_back(m); }
    // Gives back `answer`, which is false unless a test sets it: a question nobody expected counts
    // as a no and still stands in `asked`.
    bool Ask(const WindowMessage& m) override {
        asked.push_back(m);
        return answer;
    }
    void ShowProperties(const quarvel::PropertiesState& p) override { properties.push_back(p); }
    void OpenDocument(const fs::path& file) override { documents.push_back(file); }
    void OpenInTextEditor(const fs::path& file) override { edited.push_back(file); }
    void LayerChanged() override { ++layerChanges; }

    // The lists as the front end shows them.
    bool RendersTheState(const ManagerWindowState& s) const {
        return installedItems == s.installed && notInstalledItems == s.notInstalled &&
               selectedItems == s.selected;
    }

    // The highest unsigned value stands for "nothing seen yet", so the first Show copies the lists
    // and the selection even if the model counts its versions from 0.
    unsigned listsSeen = ~0u, selectionSeen = ~0u;
    std::vector<int> installedItems, notInstalledItems;
    std::vector<bool> selectedItems;
    int shows = 0, layerChanges = 0;
    bool sawBusy = false, answer = false;
    std::vector<std::string> busyStatuses;
    std::vector<WindowMessage> told, asked;
    std::vector<quarvel::PropertiesState> properties;
    std::vector<fs::path> documents, edited;
};

// Gives each test its own demo game in a temporary folder and a model that has done its startup
// refresh. The order of the members matters: `game` is built from `dir`, and since members are
// destroyed in reverse, the model goes first, then the view it reports to, and the folder last.
class ManagerModel : public ::testing::Test {
  protected:
    TempDir dir;
    fs::path game = dir.path() / "game";
    RecordingView view;
    std::unique_ptr<ManagerWindowModel> model;

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
        // Joining an empty path in the last argument only adds a separator, so the model gets the
        // temporary folder with a separator at its end. A failed ASSERT above skips the test body,
        // which may therefore take `model` as set.
        model = std::make_unique<ManagerWindowModel>(view, "/nonexistent/program/folder",
                                                     game.string(), (dir.path() / "").string());
        model->OnStartup();
    }
    // Asks the model anew at each call, so an expectation written after an action reads the state
    // that action left.
    const ManagerWindowState& S() const { return model->State(); }

    // Returns the first row with exactly this title. A missing title fails the test without
    // stopping it: the -1 goes on to the caller, and through Select into the model.
    int Row(const std::string& title) const {
        for (std::size_t row = 0; row < model->Entries().Count(); ++row)
            if (model->Entries().Row(row).title == title) return static_cast<int>(row);
        ADD_FAILURE() << title;
        return -1;
    }
    // The lists hold row numbers of the entry table, and `shown` is indexed by that same row
    // number, not by the place in the list. The titles come back in list order, which the sorting
    // check relies on.
    std::vector<std::string> Titles(EntryList list, bool shownOnly = false) const {
        std::vector<std::string> titles;
        for (int row : list == EntryList::Installed ? S().installed : S().notInstalled)
            if (!shownOnly || S().shown[static_cast<std::size_t>(row)])
                titles.push_back(model->Entries().Row(static_cast<std::size_t>(row)).title);
        return titles;
    }
    // `selected` has one flag for each table row, whichever list the row is in, so a row left
    // selected in the other list is found here too. The rows come back in ascending order.
    std::vector<int> SelectedRows() const {
        std::vector<int> rows;
        for (std::size_t row = 0; row < S().selected.size(); ++row)
            if (S().selected[row]) rows.push_back(static_cast<int>(row));
        return rows;
    }
    // Reports the complete set of selected rows of one list, as a front end does after a click; it
    // replaces that list's earlier selection and does not add to it.
    void Select(EntryList list, const std::vector<std::string>& titles) {
        std::vector<int> rows;
        for (const auto& t : titles) rows.push_back(Row(t));
        model->OnSelectionChanged(list, rows);
    }
};

TEST_F(ManagerModel, TheStartupRefreshSortsEveryEntryIntoItsList) {
    EXPECT_EQ(S().status, "Currently installed - 1 of 19");
    EXPECT_EQ(S().installedCount, "Currently installed - 1");
    EXPECT_EQ(S().notInstalledCount, "Currently not installed - 18");
    EXPECT_EQ(Titles(EntryList::Installed),
              std::vector<std::string>{quarvel::demo::kPreinstalledTitle});
    std::vector<std::string> right = Titles(EntryList::NotInstalled);
    // The comparison takes its strings by value, so it can lower them in place without touching
    // the titles. Going through unsigned char keeps tolower defined for bytes above 127.
    EXPECT_TRUE(std::is_sorted(right.begin(), right.end(), [](std::string a, std::string b) {
        for (auto* s : {&a, &b})
            std::transform(s->begin(), s->end(), s->begin(),
                           [](unsigned char c) { return std::tolower(c); });
        return a < b;
    }));
    EXPECT_FALSE(S().installEnabled);
    EXPECT_FALSE(S().removeEnabled);
    EXPECT_FALSE(S().processingShown);
    EXPECT_FALSE(S().busy);
    EXPECT_FALSE(S().undoEnabled);
    EXPECT_TRUE(S().undoHint.starts_with("Nothing to undo")) << S().undoHint;
    EXPECT_TRUE(view.told.empty());
    EXPECT_GE(view.layerChanges, 1);
    EXPECT_TRUE(view.RendersTheState(S()));

    // Without large collections, the collection's twelve entries go.
    model->SetLargeCollections(false);
    // The box's new state is set first and the click reported after it, the same order the default
    // boxes use below. 19 entries less 12 leave the 7.
    model->OnLargeCollectionsClicked();
    EXPECT_EQ(S().status, "Currently installed - 1 of 7");
    EXPECT_FALSE(S().defaultModeShown);
}

TEST_F(ManagerModel, AClickInAListSetsTheButtonsAndClearsTheOtherList) {
    struct Case {
        bool defaults;
        EntryList list;
        bool install, remove;
    } cases[] = {
        {false, EntryList::NotInstalled, true, false},
        {false, EntryList::Installed, false, true},
        {true, EntryList::NotInstalled, false,
         false},  // default mode: the buttons stay as they were
        {true, EntryList::Installed, false, false},
    };
    // The cases share one model, so each starts from what the one before left. The second ends
    // with Remove enabled, while the third expects both buttons disabled: entering default mode
    // must not carry the enabled button over.
    for (const Case& c : cases) {
        model->SetDefaultTargets(c.defaults);
        model->OnDefaultsClicked();
        EXPECT_EQ(S().defaultModeShown, c.defaults);
        // A row is selected in each list before the click under test, so whichever list that click
        // hits, the other has been in use. The count of 1 at the end leaves no room for one of the
        // earlier rows.
        Select(EntryList::Installed, {quarvel::demo::kPreinstalledTitle});
        Select(EntryList::NotInstalled, {"Westmere Field"});
        Select(c.list, {c.list == EntryList::Installed ? quarvel::demo::kPreinstalledTitle
                                                       : "Tarbet Moor"});
        EXPECT_EQ(S().installEnabled, c.install) << c.defaults;
        EXPECT_EQ(S().removeEnabled, c.remove) << c.defaults;
        EXPECT_EQ(SelectedRows().size(), 1u) << c.defaults;
    }
}

TEST_F(ManagerModel, TheFilterHidesRowsAndSelectAllTakesWhatIsShown) {
    struct Case {
        const char* text;
        std::size_t installed, notInstalled;
    } cases[] = {
        {"SURVEY", 0, 12},   // titles, letter case aside
        {" qv_tar ", 0, 1},  // IDs; blanks around the text do not count
        {"havenby", 1, 0},
        {"scotland", 0, 3},  // countries (towns, names, facilities): as `cfs3-layer list scotland`
        {"", 1, 18},
    };
    // Each text replaces the one before, so the empty filter of the last case must bring back all
    // 1 + 18 rows that the earlier ones had hidden.
    for (const Case& c : cases) {
        model->OnFilterChanged(c.text);
        EXPECT_EQ(Titles(EntryList::Installed, true).size(), c.installed) << c.text;
        EXPECT_EQ(Titles(EntryList::NotInstalled, true).size(), c.notInstalled) << c.text;
    }
    // The filter is empty again at this point, so the row is shown and can be selected; the next
    // filter then hides it.
    Select(EntryList::NotInstalled, {"Westmere Field"});
    model->OnFilterChanged("survey");
    EXPECT_TRUE(SelectedRows().empty());  // a hidden row is never selected
    model->OnSelectAll(EntryList::NotInstalled);
    // 12, not 18: selecting all passes over the rows that the filter hides.
    EXPECT_EQ(SelectedRows().size(), 12u);
    EXPECT_TRUE(S().installEnabled);
    EXPECT_TRUE(view.RendersTheState(S()));
}

// The bytes are Latin-1, where a capital and its small letter lie 0x20 apart, as 0xC9 and 0xE9 do.
// The signs 0xD7 and 0xF7 are 0x20 apart as well, so folding by that distance alone would match
// them by mistake.
TEST_F(ManagerModel, LetterCaseIsIgnoredForLatin1Letters) {
    // A hex escape in a literal runs on over all hex digits that follow it. `\xC9` before a v ends
    // by itself, but a new case with a digit or a letter from a to f next has to split the
    // literal.
    struct Case {
        const char* text;
        const char* needle;
        bool holds;
    } cases[] = {
        {"Westmere Field", "FIELD", true},
        {"\xC9vreux", "\xE9vr", true},  // É and é
        {"Caf\xE9", "CAF\xC9", true},
        {"\xD7", "\xF7", false},  // the signs × and ÷ are no letters
        {"abc", "", true},
        {"abc", "abcd", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarvel::HoldsFolded(c.text, c.needle), c.holds)
            << c.text << " / " << c.needle;
}

// Takes one job through BeginInstall, Run and Finish as a front end would, but on a single thread.
// BeginInstall and Finish change the state; Run must leave it alone, because a front end may run
// it on a worker while the window reads the state.
TEST_F(ManagerModel, AnInstallRunsInThreeStepsAndUndoBringsTheFilesBack) {
    const std::string indexBefore = ReadFile(game / "global_layer" / "global_layer.csv");
    Select(EntryList::NotInstalled, {"Westmere Field", "Tarbet Moor"});
    auto job = model->BeginInstall();
    ASSERT_NE(job, nullptr);
    EXPECT_TRUE(S().busy);  // the starters wait, and the window does not close
    EXPECT_FALSE(model->CanClose());
    EXPECT_TRUE(S().processingShown);
    EXPECT_EQ(S().status, "Installing 2 entries.....");
    std::vector<layer::BatchProgress> progress;
    // The callback only collects the reports. They go to ShowProgress later, outside Run, since
    // that call does change the state.
    job->Run([&](const layer::BatchProgress& p) { progress.push_back(p); });  // as on a worker
    EXPECT_EQ(S().status, "Installing 2 entries.....");  // the model is untouched meanwhile
    ASSERT_FALSE(progress.empty());
    model->ShowProgress(*job, progress.back());
    EXPECT_TRUE(S().status.starts_with("Installing: ")) << S().status;
    // While a job runs, the text is the standing one with a line break and more behind it; Finish
    // puts the bare standing text back.
    EXPECT_TRUE(S().processingText.starts_with(std::string(quarvel::kProcessingText) + "\n"));
    model->Finish(*job);
    EXPECT_FALSE(S().busy);
    EXPECT_TRUE(model->CanClose());
    EXPECT_FALSE(S().processingShown);
    EXPECT_EQ(S().processingText, quarvel::kProcessingText);
    EXPECT_TRUE(view.told.empty());
    // The preinstalled entry and the two just installed.
    EXPECT_EQ(Titles(EntryList::Installed).size(), 3u);
    EXPECT_EQ(S().status, "Currently installed - 3 of 19");
    EXPECT_FALSE(S().installEnabled);
    EXPECT_TRUE(SelectedRows().empty());
    EXPECT_NE(ReadFile(game / "global_layer" / "global_layer.csv").find("QV_WESTMERE"),
              std::string::npos);
    // A finished job leaves nothing at RecordPath. What undo needs is kept in another place, as
    // undo is enabled all the same.
    EXPECT_FALSE(fs::exists(model->RecordPath()));
    EXPECT_TRUE(view.RendersTheState(S()));
    ASSERT_TRUE(S().undoEnabled);

    // UndoNow needs no separate Run and Finish: the message, the files and the state are complete
    // when it returns. The index must then equal the text read before the install, byte for byte.
    model->UndoNow();
    ASSERT_EQ(view.told.size(), 1u);
    EXPECT_EQ(view.told[0].kind, WindowMessage::Kind::Information);
    EXPECT_EQ(view.told[0].caption, "Quarvel");
    EXPECT_NE(view.told[0].text.find("No longer installed:"), std::string::npos)
        << view.told[0].text;
    EXPECT_EQ(ReadFile(game / "global_layer" / "global_layer.csv"), indexBefore);
    EXPECT_EQ(S().status, "Currently installed - 1 of 19");
    EXPECT_FALSE(S().undoEnabled);
    EXPECT_FALSE(S().busy);
}

// Undo is offered as undo will act: a damaged record of the last change
// disables it, with the record named, rather than offer an older change.
TEST_F(ManagerModel, ADamagedLastRecordDisablesUndoAndSaysWhy) {
    Select(EntryList::NotInstalled, {"Westmere Field"});
    model->InstallNow();
    ASSERT_TRUE(S().undoEnabled);
    // Folder 1 belongs to the first change made in this fresh game, the install just above.
    const fs::path record = game / "Quarvel" / "Transactions" / "history" / "1" / "record";
    ASSERT_TRUE(fs::exists(record));
    // The stream is a temporary and closes at the end of the statement, so the damaged text is on
    // disk before Refresh looks at it.
    std::ofstream(record, std::ios::trunc) << "damaged";
    model->Refresh();
    EXPECT_FALSE(S().undoEnabled);
    EXPECT_NE(S().undoHint.find("is damaged"), std::string::npos) << S().undoHint;
    EXPECT_NE(S().undoHint.find("record"), std::string::npos) << S().undoHint;
}

// The view's records run on through the whole test. `sawBusy` is not reset, so its last check
// covers the refused install as well as the empty removal, and `told` grows from 1 to 2.
TEST_F(ManagerModel, NothingToDoStartsNoJobAndRefusalsAreToldByTheMainWindow) {
    EXPECT_EQ(model->BeginRemove(), nullptr);  // nothing selected
    EXPECT_FALSE(view.sawBusy);
    EXPECT_FALSE(S().processingShown);
    EXPECT_EQ(S().status, "Currently installed - 1 of 19");

    // An empty removal passes in silence, but an empty undo is told to the user; both return null.
    EXPECT_EQ(model->BeginUndo(), nullptr);  // nothing kept to undo
    ASSERT_EQ(view.told.size(), 1u);
    EXPECT_EQ(view.told[0].kind, WindowMessage::Kind::Information);
    EXPECT_TRUE(view.told[0].text.starts_with("Nothing to undo")) << view.told[0].text;

    // A missing facility: the entry is named, stays where it was and stays selected.
    Select(EntryList::NotInstalled, {quarvel::demo::kMissingFacilityTitle});
    // The refusal comes before a job starts, so the view sees no busy state although InstallNow
    // was called.
    model->InstallNow();
    ASSERT_EQ(view.told.size(), 2u);
    EXPECT_EQ(view.told[1].kind, WindowMessage::Kind::Error);
    EXPECT_EQ(view.told[1].owner, WindowOwner::MainWindow);
    EXPECT_TRUE(
        view.told[1].text.starts_with(std::string(quarvel::demo::kMissingFacilityTitle) + "\n"));
    EXPECT_NE(view.told[1].text.find(quarvel::demo::kMissingFacility), std::string::npos);
    EXPECT_EQ(SelectedRows(), std::vector<int>{Row(quarvel::demo::kMissingFacilityTitle)});
    EXPECT_EQ(Titles(EntryList::Installed).size(), 1u);
    EXPECT_FALSE(view.sawBusy);
}

TEST_F(ManagerModel, AnInstallNearAnotherSiteIsAskedAndNoKeepsTheEntry) {
    testing_support::PlantConflict(game);
    // The model read its entries at startup, before the conflict was planted, so it needs a
    // refresh to have a Planted Field to select.
    model->Refresh();
    // No comes first because yes installs the entry, after which it is no longer in the list it is
    // selected from.
    for (const bool yes : {false, true}) {
        // Emptied so that index 0 is the question of this round.
        view.asked.clear();
        view.answer = yes;
        Select(EntryList::NotInstalled, {"Planted Field"});
        auto job = model->BeginInstall();
        ASSERT_EQ(view.asked.size(), 1u) << yes;
        EXPECT_EQ(view.asked[0].kind, WindowMessage::Kind::Question);
        EXPECT_EQ(view.asked[0].owner, WindowOwner::MainWindow);
        EXPECT_TRUE(view.asked[0].text.starts_with("Planted Field would be a conflict:\n\n"))
            << view.asked[0].text;
        EXPECT_TRUE(view.asked[0].text.ends_with("\nInstall it all the same?"))
            << view.asked[0].text;
        EXPECT_EQ(job != nullptr, yes);
        // A no gives a null job, so there is nothing to run or finish and the entry stays where it
        // was.
        if (job) {
            job->Run();
            model->Finish(*job);
        }
        const auto installed = Titles(EntryList::Installed);
        EXPECT_EQ(std::count(installed.begin(), installed.end(), "Planted Field"), yes ? 1 : 0);
    }
}

TEST_F(ManagerModel, PropertiesShowTheEntryAndADefaultEntryIsExported) {
    model->OnShowProperties(-1);  // no current item
    EXPECT_TRUE(view.properties.empty());
    model->OnShowProperties(Row("Westmere Field"));
    ASSERT_EQ(view.properties.size(), 1u);
    // A reference into the view's vector, good only until the next ShowProperties, whose push_back
    // may move the elements. The default entry below is therefore read by its index.
    const quarvel::PropertiesState& p = view.properties[0];
    EXPECT_EQ(p.caption, "Properties of Westmere Field");
    EXPECT_EQ(p.id, "QV_WESTMERE");
    EXPECT_EQ(p.latitude, "50.82");
    EXPECT_EQ(p.elevation, "45");
    EXPECT_EQ(p.catalogueFile, "Channel Coast Fields.cfg");
    EXPECT_FALSE(p.exportEnabled);  // an addon entry
    // Neither this call nor the export below is told which entry is meant: both act on the one
    // whose properties were shown last.
    model->OnPropertiesFileDoubleClicked();
    EXPECT_EQ(view.edited, std::vector<fs::path>{game / "Quarvel" / "Channel Coast Fields.cfg"});
    model->OnHelp();
    EXPECT_EQ(view.documents, std::vector<fs::path>{game / quarvel::demo::kHelpDocument});

    model->SetDefaultAirbases(true);
    model->OnDefaultsClicked();
    EXPECT_TRUE(S().defaultModeShown);
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "zAuto.cfg"));
    const std::string title = "Default England - Ashcombe";
    model->OnShowProperties(Row(title));
    ASSERT_EQ(view.properties.size(), 2u);
    EXPECT_TRUE(view.properties[1].exportEnabled);
    EXPECT_TRUE(model->OnPropertiesExport());
    ASSERT_EQ(view.told.size(), 1u);
    EXPECT_EQ(view.told[0].owner, WindowOwner::PropertiesDialog);
    // The search text includes the CRLF, so a file written with bare line feeds would fail here.
    EXPECT_TRUE(ReadFile(game / "Quarvel" / (title + ".cfg")).find("Copyright=Exported\r\n") !=
                std::string::npos);
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "Default" / (title + ".cfg")));

    // Leaving default mode drops the harvest and keeps the export as an addon entry.
    model->SetDefaultAirbases(false);
    model->OnDefaultsClicked();
    EXPECT_FALSE(S().defaultModeShown);
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "zAuto.cfg"));
    // The 19 addon entries and the exported one, which now comes from its own file.
    EXPECT_EQ(model->EntryCount(), 20);
}

}  // namespace
