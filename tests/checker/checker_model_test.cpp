// The window model of Trellick without a toolkit: a recording view stands in
// for the window; the lists, the status line, the buttons, the questions and
// the files on disk.
#include "trellick/layer_checker_model.h"
#include "trellick/layer_scan.h"

#include "scan_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using checker::CheckerMessage;
using checker_testing::GameFolder;
namespace fs = std::filesystem;

class RecordingView final : public checker::LayerCheckerView {
  public:
    void Show(const checker::CheckerState& state) override { shown = state; }
    bool Ask(const CheckerMessage& m) override {
        asked.push_back(m);
        return answer;
    }
    void CloseSoon() override { ++closes; }
    checker::CheckerState shown;
    std::vector<CheckerMessage> asked;
    bool answer = true;
    int closes = 0;
};

TEST(CheckerModel, CheckListsEveryCopyAndTheStrayOnes) {
    GameFolder game;
    RecordingView view;
    checker::LayerCheckerModel model(view, game.path());
    game.WriteExpected();
    EXPECT_TRUE(model.OnFirstShow());
    model.OnCheckClicked();
    EXPECT_EQ(view.shown.found.size(), 3u);
    EXPECT_TRUE(view.shown.problems.empty());
    EXPECT_EQ(view.shown.problemStatus, checker::kNoProblems);
    EXPECT_FALSE(view.shown.deleteEnabled);
    EXPECT_FALSE(view.shown.renameEnabled);

    game.Write("addons/QCLocations.XML", "stray");
    model.OnCheckClicked();
    EXPECT_EQ(view.shown.found.size(), 4u);
    EXPECT_EQ(
        view.shown.problems,
        std::vector<std::string>{checker::PathText(game.path() / "addons" / "QCLocations.XML")});
    EXPECT_EQ(view.shown.problemStatus, checker::kDuplicated);
    EXPECT_TRUE(view.shown.deleteEnabled);
    EXPECT_TRUE(view.shown.renameEnabled);
    EXPECT_TRUE(view.asked.empty());
}

TEST(CheckerModel, DeleteAndRenameAskFirstThenActAndScanAgain) {
    struct Case {
        bool rename, ok;
        bool strayLeft;          // the stray keeps its name
        const char* movedAside;  // where Rename put it
    } cases[] = {
        {false, false, true, nullptr},
        {false, true, false, nullptr},
        {true, false, true, nullptr},
        {true, true, false, "addons/gsl.lib.ba0"},
    };
    for (const Case& c : cases) {
        GameFolder game;
        game.WriteExpected();
        game.Write("addons/gsl.lib", "stray");
        RecordingView view;
        view.answer = c.ok;
        checker::LayerCheckerModel model(view, game.path());
        model.OnCheckClicked();
        c.rename ? model.OnRenameClicked() : model.OnDeleteClicked();
        const std::string label =
            std::string(c.rename ? "rename" : "delete") + (c.ok ? " ok" : " cancel");
        ASSERT_EQ(view.asked.size(), 1u) << label;
        EXPECT_EQ(view.asked[0].icon, CheckerMessage::Icon::Warning) << label;
        EXPECT_EQ(view.asked[0].buttons, CheckerMessage::Buttons::OkCancel) << label;
        EXPECT_EQ(view.asked[0].caption, checker::kCaption) << label;
        EXPECT_EQ(view.asked[0].text,
                  c.rename ? checker::kRenameQuestion : checker::kDeleteQuestion)
            << label;
        EXPECT_EQ(fs::exists(game / "addons/gsl.lib"), c.strayLeft) << label;
        if (c.movedAside) EXPECT_TRUE(fs::exists(game / c.movedAside)) << label;
        // After an action the scan runs again and finds no stray.
        EXPECT_EQ(view.shown.problems.empty(), !c.strayLeft) << label;
        EXPECT_EQ(view.shown.renameEnabled, c.strayLeft) << label;
    }
}

TEST(CheckerModel, AFolderWithoutTheMarkerIsToldAndTheWindowCloses) {
    GameFolder game(false);
    RecordingView view;
    checker::LayerCheckerModel model(view, game.path());
    EXPECT_FALSE(model.OnFirstShow());
    ASSERT_EQ(view.asked.size(), 1u);
    EXPECT_EQ(view.asked[0].icon, CheckerMessage::Icon::Error);
    EXPECT_EQ(view.asked[0].buttons, CheckerMessage::Buttons::Ok);
    EXPECT_EQ(view.asked[0].text, checker::kLocationMessage);
    EXPECT_EQ(view.closes, 1);
}

TEST(CheckerModel, AResultFileThatCannotBeWrittenEmptiesTheListsAndKeepsTheRest) {
    GameFolder game;
    game.WriteExpected();
    game.Write("addons/gsl.lib", "stray");
    RecordingView view;
    checker::LayerCheckerModel model(view, game.path());
    model.OnCheckClicked();
    fs::remove(game / "temp.txt");
    fs::create_directories(game / "temp.txt" / "keep");  // a folder in the way
    model.OnCheckClicked();
    ASSERT_EQ(view.asked.size(), 1u);
    EXPECT_EQ(view.asked[0].icon, CheckerMessage::Icon::Error);
    EXPECT_TRUE(view.asked[0].text.starts_with("Cannot open file ")) << view.asked[0].text;
    EXPECT_TRUE(view.shown.found.empty());
    EXPECT_TRUE(view.shown.problems.empty());
    EXPECT_EQ(view.shown.problemStatus, checker::kDuplicated);
    EXPECT_TRUE(view.shown.renameEnabled);
}

// Folders of filler files, enough for the walk to report along the way.
void WriteFiller(const GameFolder& game, int folders, int filesEach) {
    for (int f = 0; f < folders; ++f) {
        const fs::path dir = game / ("filler" + std::to_string(f));
        fs::create_directories(dir);
        for (int i = 0; i < filesEach; ++i)
            std::ofstream(dir / ("file" + std::to_string(i) + ".dds")).put('x');
    }
}

TEST(CheckerModel, ACheckTellsItsProgressAndCountsEveryFileAndFolder) {
    GameFolder game;
    game.WriteExpected();
    game.Write("addons/gsl.lib", "stray");
    WriteFiller(game, 2, 260);  // more than the walk's step within a folder
    RecordingView view;
    checker::LayerCheckerModel model(view, game.path());

    auto job = model.BeginCheck();
    ASSERT_TRUE(job);
    EXPECT_TRUE(view.shown.checking);
    EXPECT_EQ(view.shown.checkCaption, checker::kCancelCaption);
    EXPECT_FALSE(view.shown.deleteEnabled);
    EXPECT_FALSE(view.shown.renameEnabled);
    EXPECT_TRUE(view.shown.found.empty());

    // The interface thread's side of each progress told, in order.
    std::vector<std::string> statusLines;
    job->Run([&] {
        model.ShowProgress(*job);
        statusLines.push_back(view.shown.problemStatus);
    });
    const checker::ScanProgress last = job->TakeProgress();
    // Files and folders in all: common.dll, the three, the stray, the filler;
    // the game folder, global_layer, addons and two filler folders.
    EXPECT_EQ(last.files, 5u + 520u);
    EXPECT_EQ(last.folders, 5u);
    ASSERT_GE(statusLines.size(), 4u);  // at least a step a filler folder and one a folder's end
    EXPECT_EQ(statusLines.back(), checker::CheckingText(last));
    EXPECT_EQ(checker::CheckingText(last), "Checking... 525 files in 5 folders");

    model.FinishCheck(*job);
    EXPECT_FALSE(view.shown.checking);
    EXPECT_EQ(view.shown.checkCaption, checker::kCheckCaption);
    EXPECT_EQ(view.shown.found.size(), 4u);
    EXPECT_EQ(view.shown.problemStatus, checker::kDuplicated);
    EXPECT_TRUE(view.shown.renameEnabled);
}

TEST(CheckerModel, ACancelledCheckStopsTheWalkAndChangesNothing) {
    GameFolder game;
    game.WriteExpected();
    game.Write("addons/gsl.lib", "stray");
    RecordingView view;
    checker::LayerCheckerModel model(view, game.path());
    model.OnCheckClicked();
    const std::string resultBefore = checker_testing::ReadFile(game / "temp.txt");
    ASSERT_FALSE(resultBefore.empty());
    WriteFiller(game, 2, 300);
    game.Write("addons/more/qclocations.xml", "another stray");

    // Cancelled from the walking thread at its first progress (as a click on
    // "Cancel" that arrives at once).
    auto job = model.BeginCheck();
    std::thread walker([&] { job->Run([&] { job->Cancel(); }); });
    walker.join();
    EXPECT_TRUE(job->CancelRequested());
    EXPECT_LT(job->TakeProgress().files, 5u + 600u);
    model.FinishCheck(*job);
    EXPECT_FALSE(view.shown.checking);
    EXPECT_EQ(view.shown.checkCaption, checker::kCheckCaption);
    EXPECT_EQ(view.shown.problemStatus, checker::kCheckCancelled);
    EXPECT_TRUE(view.shown.found.empty());
    EXPECT_TRUE(view.shown.problems.empty());
    EXPECT_FALSE(view.shown.deleteEnabled);
    EXPECT_FALSE(view.shown.renameEnabled);
    EXPECT_TRUE(view.asked.empty());
    EXPECT_EQ(checker_testing::ReadFile(game / "temp.txt"), resultBefore);

    // Delete after a cancelled check has nothing to act on; the next check
    // finds everything.
    EXPECT_EQ(model.BeginDelete(), nullptr) << "Delete is off";
    model.OnCheckClicked();
    EXPECT_EQ(view.shown.problems.size(), 2u);
}

}  // namespace
