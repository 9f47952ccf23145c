// Addon sets in the manager core: names, the file format, which set the
// installed entries are, and the sets row of the window model on the demo
// game folder.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/addon_sets.h"
#include "core/manager_window_model.h"
#include "layer/transaction.h"
#include "quarvel/demo_game.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quarvel::AddonSet;
using quarvel::CurrentSet;
using testing_support::ReadFile;
using testing_support::TempDir;

TEST(SetNames, OnlyPlainFileNamesThatNameNoDeviceAreTaken) {
    const std::string longest(quarvel::kMaxSetNameLength, 'a');
    for (const std::string good : {"Europe 1944", "a", "v1.2 (test)", "Coastal_bases-2", longest.c_str()})
        EXPECT_EQ(quarvel::SetNameProblem(good), std::nullopt) << good;
    const std::string bad[] = {"",          longest + "a", "a/b",     "a\\b",  "..",    "a..b",
                               "CON",       "con.txt",     "Com1",    "LPT9.set", "nul ", " lead",
                               "trail.",    ".hidden",     "a:b",     "a*b",   "a?b",   "a|b",
                               "tab\there", "caf\xE9",     "new\nline"};
    for (const std::string& name : bad) EXPECT_NE(quarvel::SetNameProblem(name), std::nullopt) << name;
    // COM10 and CONSOLE are no devices.
    EXPECT_EQ(quarvel::SetNameProblem("COM10"), std::nullopt);
    EXPECT_EQ(quarvel::SetNameProblem("CONSOLE"), std::nullopt);
}

TEST(SetFile, IsWrittenWithCrLfAndReadBackAsWritten) {
    AddonSet set;
    set.name = "Europe";
    set.saved = "2026-12-16T08:00:00Z";
    set.entries = {{"QV_HAVENBY", ""}, {"QV_WESTMERE", "Westmere Pack"}};
    const std::string text = quarvel::SetFileText(set);
    EXPECT_EQ(text,
              "; Quarvel addon set, format 1: the addon entries installed together.\r\n"
              "; One entry a line in [entries]: ID=PACKAGE, the package the entry came\r\n"
              "; from (empty when not known). Lines starting with \";\" are notes.\r\n"
              "[set]\r\nFormat=1\r\nSaved=2026-12-16T08:00:00Z\r\n\r\n"
              "[entries]\r\nQV_HAVENBY=\r\nQV_WESTMERE=Westmere Pack\r\n");
    std::string problem;
    const auto back = quarvel::ParseSetFile(text, "Europe", problem);
    ASSERT_TRUE(back) << problem;
    EXPECT_EQ(back->saved, set.saved);
    EXPECT_EQ(back->entries, set.entries);

    // Edited by hand: LF line ends, notes, a repeated ID, out of order.
    const auto edited = quarvel::ParseSetFile("[set]\nFormat=1\n[entries]\n; a note\nB=\nA=p\nB=x\n", "x", problem);
    ASSERT_TRUE(edited) << problem;
    EXPECT_EQ(edited->entries, (std::vector<quarvel::AddonSetEntry>{{"A", "p"}, {"B", ""}}));

    // What is not a set file of this format is refused with the reason.
    const std::pair<const char*, const char*> refused[] = {
        {"[set]\r\nFormat=2\r\n[entries]\r\nA=\r\n", "format \"2\""},
        {"[entries]\r\nA=\r\n", "not a set file"},
        {"A=\r\n[set]\r\nFormat=1\r\n", "before the [set] section"},
        {"[set]\r\nFormat=1\r\n[entries]\r\nno equals sign\r\n", "line 4"},
        {"[set\r\nFormat=1\r\n", "not closed"},
    };
    for (const auto& [bytes, reason] : refused) {
        problem.clear();
        EXPECT_FALSE(quarvel::ParseSetFile(bytes, "x", problem)) << bytes;
        EXPECT_NE(problem.find(reason), std::string::npos) << problem;
    }
}

AddonSet Set(const std::string& name, std::vector<std::string> ids) {
    AddonSet s;
    s.name = name;
    for (auto& id : ids) s.entries.push_back({id, ""});
    return s;
}

TEST(CurrentSetOfTheInstalledEntries, NamesTheMatchingSetOrTheOneItChangedFrom) {
    const std::vector<AddonSet> sets = {Set("Alpha", {"A", "B"}), Set("Beta", {"A"}), Set("Gamma", {"A"})};
    struct Case {
        std::vector<std::string> installed;
        std::vector<AddonSet> sets;
        std::string last;
        std::string text;
    } cases[] = {
        {{"A"}, {}, "", "No saved set"},
        {{"A", "B"}, sets, "", "Set: Alpha"},
        {{"B", "A"}, sets, "Beta", "Set: Alpha"},          // order aside
        {{"A"}, sets, "", "Set: Beta"},                    // the first by name of two that match
        {{"A"}, sets, "gamma", "Set: Gamma"},              // the last applied wins, letter case aside
        {{"C"}, sets, "Alpha", "Changed since set Alpha"},
        {{"C"}, sets, "", "No saved set"},
        {{"C"}, sets, "Deleted", "No saved set"},          // the last one is no longer saved
        {{}, {Set("Empty", {})}, "", "Set: Empty"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(quarvel::FindCurrentSet(c.installed, c.sets, c.last).Text(), c.text) << c.text;
}

// The window model with a view that answers its questions and name requests.
class AnsweringView final : public quarvel::ManagerWindowView {
public:
    void Show(const quarvel::ManagerWindowState& state) override { busySeen = busySeen || state.busy; }
    void Tell(const quarvel::WindowMessage& m) override { told.push_back(m.text); }
    bool Ask(const quarvel::WindowMessage& m) override {
        asked.push_back(m.text);
        return answer;
    }
    std::optional<std::string> AskText(const quarvel::WindowMessage&, const std::string& initial) override {
        offered.push_back(initial);
        if (names.empty()) return std::nullopt;
        std::string name = names.front();
        names.pop_front();
        return name;
    }
    void ShowProperties(const quarvel::PropertiesState&) override {}
    void OpenDocument(const fs::path&) override {}
    void OpenInTextEditor(const fs::path&) override {}

    bool answer = true, busySeen = false;
    std::deque<std::string> names;
    std::vector<std::string> told, asked, offered;
};

class SetsInTheWindow : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
        model = std::make_unique<quarvel::ManagerWindowModel>(view, "/nonexistent", game.string(),
                                                              (dir.path() / "").string());
        model->OnStartup();
    }
    const quarvel::ManagerWindowState& S() const { return model->State(); }
    void Select(quarvel::EntryList list, const std::vector<std::string>& ids) {
        std::vector<int> rows;
        for (std::size_t r = 0; r < model->Entries().Count(); ++r)
            for (const std::string& id : ids)
                if (model->Entries().Row(r).id == id) rows.push_back(static_cast<int>(r));
        model->OnSelectionChanged(list, rows);
    }
    std::string Files() const {
        return ReadFile(game / "global_layer" / "gsl.lib") + ReadFile(game / "global_layer" / "global_layer.csv") +
               ReadFile(game / "qclocations.xml");
    }

    TempDir dir;
    fs::path game = dir.path() / "game";
    AnsweringView view;
    std::unique_ptr<quarvel::ManagerWindowModel> model;
};

TEST_F(SetsInTheWindow, TheLabelFollowsSavesInstallsUndoAndDeletes) {
    EXPECT_EQ(S().setLabel, "No saved set");
    EXPECT_TRUE(S().setNames.empty());

    // A name that cannot be a set's is refused; nothing is written.
    view.names = {"../escape"};
    model->OnSaveSet();
    ASSERT_EQ(view.told.size(), 1u);
    EXPECT_NE(view.told[0].find("cannot name a set"), std::string::npos) << view.told[0];
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "Sets"));

    view.names = {"Havenby only"};
    model->OnSaveSet();
    EXPECT_EQ(S().setLabel, "Set: Havenby only");
    EXPECT_EQ(S().setNames, std::vector<std::string>{"Havenby only"});
    EXPECT_NE(ReadFile(game / "Quarvel" / "Sets" / "Havenby only.set").find("[entries]\r\nQV_HAVENBY=\r\n"),
              std::string::npos);

    Select(quarvel::EntryList::NotInstalled, {"QV_WESTMERE"});
    model->InstallNow();
    EXPECT_EQ(S().setLabel, "Changed since set Havenby only");

    // Saving under the same name (letter case aside) asks first, offers the
    // last set's name and keeps its spelling.
    view.names = {"HAVENBY ONLY"};
    view.answer = false;
    model->OnSaveSet();
    EXPECT_EQ(view.offered.back(), "Havenby only");
    EXPECT_EQ(S().setLabel, "Changed since set Havenby only");
    view.names = {"With Westmere"};
    view.answer = true;
    model->OnSaveSet();
    EXPECT_EQ(S().setLabel, "Set: With Westmere");

    // Saving a set is a change of the game folder like any other: the first
    // undo takes the save back, the second the install before it.
    EXPECT_EQ(S().undoHint, "Undo the saving of the set \"With Westmere\" (Ctrl+Z)");
    model->UndoNow();
    EXPECT_EQ(S().setNames, std::vector<std::string>{"Havenby only"});
    EXPECT_EQ(S().setLabel, "Changed since set Havenby only");
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "Sets" / "With Westmere.set"));
    model->UndoNow();
    EXPECT_EQ(S().setLabel, "Set: Havenby only");  // the installed entries are that set's again

    const std::string saved = ReadFile(game / "Quarvel" / "Sets" / "Havenby only.set");
    view.asked.clear();
    model->OnDeleteSet("Havenby only");
    ASSERT_EQ(view.asked.size(), 1u);
    EXPECT_TRUE(S().setNames.empty());
    EXPECT_EQ(S().setLabel, "No saved set");
    // A deleted set comes back, byte for byte, with the undo of its deletion.
    EXPECT_EQ(S().undoHint, "Undo the deleting of the set \"Havenby only\" (Ctrl+Z)");
    model->UndoNow();
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Sets" / "Havenby only.set"), saved);
    EXPECT_EQ(S().setLabel, "Set: Havenby only");
    const auto history = layer::ReadHistory(game.string() + "/");
    ASSERT_GE(history.size(), 2u);
    EXPECT_EQ(history[history.size() - 2].kind, quarvel::kSetDeleteKind);
}

TEST_F(SetsInTheWindow, ApplyingShowsTheChangesFirstAndIsOneUndoableChange) {
    view.names = {"Start"};
    model->OnSaveSet();
    const std::string start = Files();
    Select(quarvel::EntryList::NotInstalled, {"QV_WESTMERE", "QV_TARBET"});
    model->InstallNow();
    Select(quarvel::EntryList::Installed, {"QV_HAVENBY"});
    model->RemoveNow();
    view.names = {"Swapped"};
    model->OnSaveSet();
    const std::string swapped = Files();

    // Declined: nothing changes.
    view.asked.clear();
    view.answer = false;
    model->ApplySetNow("Start");
    ASSERT_EQ(view.asked.size(), 1u);
    const std::string& question = view.asked[0];
    EXPECT_NE(question.find("Apply the set \"Start\"?"), std::string::npos) << question;
    EXPECT_NE(question.find("Install (1):\n    Havenby Fighter Station\n"), std::string::npos) << question;
    EXPECT_NE(question.find("Remove (2):\n    Tarbet Moor\n    Westmere Field\n"), std::string::npos) << question;
    EXPECT_EQ(Files(), swapped);
    EXPECT_EQ(S().setLabel, "Set: Swapped");

    view.answer = true;
    view.busySeen = false;
    model->ApplySetNow("Start");
    EXPECT_TRUE(view.busySeen);
    EXPECT_EQ(S().setLabel, "Set: Start");
    EXPECT_EQ(S().installedCount, "Currently installed - 1");
    const auto history = layer::ReadHistory(game.string() + "/");
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back().kind, quarvel::kSetApplyKind);
    EXPECT_EQ(history.back().installed, std::vector<std::string>{"QV_HAVENBY"});
    EXPECT_EQ(history.back().removed, (std::vector<std::string>{"QV_TARBET", "QV_WESTMERE"}));
    EXPECT_TRUE(S().undoEnabled);

    model->UndoNow();
    EXPECT_EQ(Files(), swapped);  // one undo takes the whole set back, byte for byte
    EXPECT_EQ(S().setLabel, "Set: Swapped");
    EXPECT_NE(start, swapped);

    // In default mode a set is not applied.
    model->SetDefaultAirbases(true);
    model->OnDefaultsClicked();
    EXPECT_FALSE(S().setApplyEnabled);
    view.asked.clear();
    EXPECT_EQ(model->BeginApplySet("Start"), nullptr);
    EXPECT_TRUE(view.asked.empty());
    // The default airbases shown there are never part of a set.
    view.names = {"In default mode"};
    model->OnSaveSet();
    EXPECT_EQ(S().setLabel, "Set: In default mode");  // of the two that match, the one saved last
    EXPECT_EQ(ReadFile(game / "Quarvel" / "Sets" / "In default mode.set").find("DEMO_"), std::string::npos);
}

TEST_F(SetsInTheWindow, AnEntryWhoseFacilityIsMissingStopsTheApplyBeforeAnyQuestion) {
    fs::create_directories(game / "Quarvel" / "Sets");
    {
        std::ofstream out(game / "Quarvel" / "Sets" / "Broken.set", std::ios::binary);
        out << "[set]\r\nFormat=1\r\n[entries]\r\nQV_HAVENBY=\r\nQV_SKERRA=\r\nQV_GONE=\r\n";
    }
    const std::string before = Files();
    view.asked.clear();
    model->ApplySetNow("broken");
    EXPECT_TRUE(view.asked.empty());
    ASSERT_FALSE(view.told.empty());
    EXPECT_NE(view.told.back().find(quarvel::demo::kMissingFacility), std::string::npos) << view.told.back();
    EXPECT_EQ(Files(), before);
    EXPECT_FALSE(S().processingShown);
}

TEST_F(SetsInTheWindow, AnEntryCarryingTheIdOfADefaultAirbaseElsewhereIsNeverInstalledNorRemoved) {
    // A catalogue entry with the ID of the game's Ashcombe, far from it: the
    // index row of that ID is Ashcombe's, not the entry's.
    std::ofstream(game / "Quarvel" / "Clash.cfg", std::ios::binary)
        << "[quarvel]\r\nVersion=1.0\r\n\r\n[scenery.0]\r\nTitle=Not Ashcombe\r\nCountry=France\r\n"
           "Town=Elsewhere\r\nName=Elsewhere\r\nID=DEMO_ASHCOMBE\r\nFacility=airbase_single_1\r\n"
           "Latitude=45.5\r\nLongitude=3.5\r\nElevation=100\r\nHeading=10\r\n";
    const quarvel::GamePaths paths = quarvel::GamePaths::From("", game.string());
    const quarvel::EntryTable addons = quarvel::ReadAddonCatalogue(paths);
    ASSERT_TRUE(addons.HasId("DEMO_ASHCOMBE"));
    EXPECT_EQ(quarvel::InstalledAddonIds(paths, addons), std::vector<std::string>{"QV_HAVENBY"});
    // Applying a set without it removes nothing of Ashcombe; one with it is refused.
    EXPECT_TRUE(quarvel::PlanSetApply(paths, addons, Set("None", {}), 2.0).removals.size() == 1u);
    const quarvel::SetApplyPlan with = quarvel::PlanSetApply(paths, addons, Set("With", {"DEMO_ASHCOMBE"}), 2.0);
    ASSERT_EQ(with.refusals.size(), 1u);
    EXPECT_NE(with.refusals[0].find("another facility's"), std::string::npos) << with.refusals[0];
}

}  // namespace
