// The sets row of Quarvel's window: the label, and the Sets menu's save,
// apply (off the interface thread, after a question listing the changes) and
// delete, driven as a user drives them on the demo game folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "layer/transaction.h"
#include "quarvel/demo_game.h"
#include "quarvel/scenery_manager_window.h"
#include "support/temp_dir.h"
#include "widgets/window_fit.h"
#include "window_on_demo.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;

class SetsRow : public WindowOnDemo {
protected:
    // The action of the Sets menu with this object name ("SaveSet",
    // "Apply:NAME", "Delete:NAME"); null when the menu has none.
    QAction* Action(const QString& name) const {
        for (QAction* a : form->setsMenu->findChildren<QAction*>())
            if (a->objectName() == name) return a;
        return nullptr;
    }
    void Trigger(const QString& name) {
        QAction* a = Action(name);
        ASSERT_NE(a, nullptr) << name.toStdString();
        ASSERT_TRUE(a->isEnabled()) << name.toStdString();
        a->trigger();
    }
    std::string Files() const {
        return ReadFile(game / "global_layer" / "gsl.lib") + ReadFile(game / "global_layer" / "global_layer.csv") +
               ReadFile(game / "qclocations.xml");
    }
};

TEST_F(SetsRow, SaveApplyAndDeleteThroughTheMenu) {
    SceneryManagerWindow& f = *form;
    EXPECT_EQ(f.setLabel->text(), "No saved set");
    EXPECT_TRUE(f.setsButton->isEnabled());
    EXPECT_EQ(f.setsButton->menu(), f.setsMenu);

    boxes->textAnswer = QStringLiteral("Home");
    Trigger("SaveSet");
    EXPECT_EQ(f.setLabel->text(), "Set: Home");
    ASSERT_NE(Action("Apply:Home"), nullptr);
    ASSERT_NE(Action("Delete:Home"), nullptr);
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "Sets" / "Home.set"));

    // An install elsewhere in the window: the installed entries are no set now.
    f.Model().OnSelectAll(quarvel::EntryList::NotInstalled);
    std::vector<int> westmere;
    for (std::size_t r = 0; r < f.Entries().Count(); ++r)
        if (f.Entries().Row(r).id == "QV_WESTMERE") westmere.push_back(static_cast<int>(r));
    f.Model().OnSelectionChanged(quarvel::EntryList::NotInstalled, westmere);
    QTest::mouseClick(f.installButton, Qt::LeftButton);
    EXPECT_EQ(f.setLabel->text(), "Changed since set Home");
    const std::string changed = Files();

    // Apply asks first, listing the change; No changes nothing.
    boxes->shown.clear();
    boxes->answer = false;
    Trigger("Apply:Home");
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_TRUE(boxes->shown[0].text.contains("Remove (1):\n    Westmere Field")) << boxes->shown[0].text.toStdString();
    EXPECT_EQ(Files(), changed);

    boxes->answer = true;
    Trigger("Apply:Home");
    EXPECT_EQ(f.setLabel->text(), "Set: Home");
    EXPECT_EQ(f.installedList->count(), 1);
    EXPECT_TRUE(f.undoButton->isEnabled());
    EXPECT_TRUE(f.setsButton->isEnabled());
    EXPECT_EQ(layer::ReadHistory(game.string()).back().kind, "set-apply");
    QTest::mouseClick(f.undoButton, Qt::LeftButton);
    EXPECT_EQ(Files(), changed);
    EXPECT_EQ(f.setLabel->text(), "Changed since set Home");

    boxes->answer = true;
    Trigger("Delete:Home");
    EXPECT_EQ(f.setLabel->text(), "No saved set");
    EXPECT_EQ(Action("Apply:Home"), nullptr);
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "Sets" / "Home.set"));
}

TEST_F(SetsRow, ALongSetNameIsCutShortToFitAndShownWholeAsTheToolTip) {
    SceneryManagerWindow& f = *form;
    const QString name = QStringLiteral("A set with a rather long name of sixty-four characters, at most!");
    ASSERT_EQ(name.size(), 64);
    boxes->textAnswer = name;
    Trigger("SaveSet");
    EXPECT_TRUE(f.setLabel->text().startsWith("Set: A set with")) << f.setLabel->text().toStdString();
    EXPECT_NE(f.setLabel->text(), "Set: " + name);
    EXPECT_EQ(f.setLabel->toolTip(), "Set: " + name);
    for (const window_fit::Overflow& o : window_fit::Overflows(&f))
        ADD_FAILURE() << window_fit::Describe(o).toStdString();
    // In default mode a set is not applied.
    QTest::mouseClick(f.defaultAirbasesBox, Qt::LeftButton, {}, QPoint(5, f.defaultAirbasesBox->height() / 2));
    QMenu* apply = f.setsMenu->findChild<QMenu*>("ApplySetMenu");
    ASSERT_NE(apply, nullptr);
    EXPECT_FALSE(apply->isEnabled());
}

}  // namespace
