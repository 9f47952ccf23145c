// An install and a removal through Quarvel's Qt window on the demo game
// folder; the game files after each are kept in the build folder
// (window-results/qt), where the Windows pass compares the native window's
// files with them: both windows must write the same bytes.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "quarvel/demo_game.h"
#include "recorded_boxes.h"
#include "support/temp_dir.h"
#include "quarvel/scenery_manager_window.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

void Select(QListWidget* list, const QStringList& titles) {
    list->clearSelection();
    for (const QString& title : titles) {
        const auto found = list->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << title.toStdString();
        list->scrollToItem(found.front());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(found.front()).center());
    }
}

void Keep(const fs::path& game, const fs::path& to) {
    for (const char* f : {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"}) {
        fs::create_directories((to / f).parent_path());
        std::ofstream(to / f, std::ios::binary) << ReadFile(game / f);
    }
}

TEST(QuarvelWindowGameFiles, InstallAndRemoveThroughTheWindowAreKeptForTheWindowsPass) {
    TempDir dir;
    const fs::path game = dir.path() / "game";
    std::string error;
    ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
    SceneryManagerWindow form("/nonexistent/program/folder", game.string());
    auto recorded = std::make_unique<RecordedBoxes>();
    RecordedBoxes* boxes = recorded.get();
    form.SetMessageBoxes(std::move(recorded));
    form.show();
    form.onStartupTimer();

    const fs::path kept = fs::path(LAYER_WINDOW_RESULTS) / "qt";
    Select(form.notInstalledList, {"Westmere Field", "Saint-Orel Airstrip", "Tarbet Moor"});
    QTest::mouseClick(form.installButton, Qt::LeftButton);
    EXPECT_EQ(form.installedList->count(), 4);
    Keep(game, kept / "after-install");
    Select(form.installedList, {"Westmere Field", "Havenby Fighter Station"});
    QTest::mouseClick(form.removeButton, Qt::LeftButton);
    EXPECT_EQ(form.installedList->count(), 2);
    Keep(game, kept / "after-remove");
    EXPECT_TRUE(boxes->shown.empty());
    form.close();
}

}  // namespace
