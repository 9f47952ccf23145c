// The map window driven as a user drives it: opened from the main window,
// dots counted by kind, clicked, hovered, zoomed and dragged; a planted
// conflict (an addon 0.56 km from the default airbase Ashcombe) drawn red and
// asked about before it is installed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>
#include <memory>

#include "quarvel/demo_game.h"
#include "quarvel/map_view.h"
#include "quarvel/map_window.h"
#include "quarvel/scenery_manager_window.h"
#include "support/planted_conflict.h"
#include "support/temp_dir.h"
#include "window_on_demo.h"

namespace {

namespace fs = std::filesystem;
using quarvel::SiteKind;

class QuarvelMap : public WindowOnDemo {
protected:
    void PrepareFolder() override { testing_support::PlantConflict(game); }

    // Opens the map with its button (Ctrl+M) and paints it once.
    MapView& OpenMap() {
        EXPECT_EQ(form->mapButton->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_M));
        QTest::mouseClick(form->mapButton, Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form->mapWindow));
        form->mapWindow->mapView->repaint();
        return *form->mapWindow->mapView;
    }
    static long Find(const MapView& map, const std::string& id) {
        for (std::size_t i = 0; i < map.Sites().size(); ++i)
            if (map.Sites()[i].id == id) return static_cast<long>(i);
        ADD_FAILURE() << id << " is no site";
        return 0;
    }
    // Zooms in on a site, so that its dot stands alone.
    static QPoint Approach(MapView& map, long site) {
        map.ZoomAt(map.DotPosition(static_cast<std::size_t>(site)), 400);
        map.repaint();
        return map.DotPosition(static_cast<std::size_t>(site)).toPoint();
    }
    static void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, w->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
};

TEST_F(QuarvelMap, DrawsOneDotPerSiteOfEachKindAndThePlantedConflictRed) {
    MapView& map = OpenMap();
    // The demo: four default airbases, two targets, one installed addon, and
    // 18 catalogue entries not installed plus the planted one.
    EXPECT_EQ(map.DrawnDots(SiteKind::DefaultAirbase), 4);
    EXPECT_EQ(map.DrawnDots(SiteKind::DefaultTarget), 2);
    EXPECT_EQ(map.DrawnDots(SiteKind::InstalledAddon), 1);
    EXPECT_EQ(map.DrawnDots(SiteKind::CatalogueEntry), 19);
    EXPECT_EQ(map.DrawnConflicts(), 2);
    const long planted = Find(map, "QV_PLANTED"), ashcombe = Find(map, "DEMO_ASHCOMBE");
    for (long site : {planted, ashcombe}) {
        EXPECT_TRUE(map.IsConflict(static_cast<std::size_t>(site)));
        EXPECT_EQ(map.DotColour(static_cast<std::size_t>(site)), QColor(214, 39, 40));
    }
    const long westmere = Find(map, "QV_WESTMERE");
    EXPECT_FALSE(map.IsConflict(static_cast<std::size_t>(westmere)));
    EXPECT_EQ(map.DotColour(static_cast<std::size_t>(westmere)),
              MapView::KindColour(SiteKind::CatalogueEntry));
    EXPECT_EQ(form->mapWindow->conflictCountLabel->text(), "1 conflict");

    // A smaller conflict distance has none.
    form->mapWindow->conflictRadiusBox->setValue(0.5);
    map.repaint();
    EXPECT_EQ(map.DrawnConflicts(), 0);
    EXPECT_FALSE(map.IsConflict(static_cast<std::size_t>(planted)));
}

TEST_F(QuarvelMap, AClickOnADotSelectsItsEntryInItsListAndTheListSelectionIsRinged) {
    MapView& map = OpenMap();
    const struct {
        const char* id;
        QListWidget* list;
        const char* title;
    } cases[] = {{"QV_PLANTED", form->notInstalledList, "Planted Field"},
                 {"QV_HAVENBY", form->installedList, "Havenby Fighter Station"},
                 {"QV_WESTMERE", form->notInstalledList, "Westmere Field"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        map.ShowAll();
        const long site = Find(map, c.id);
        QTest::mouseClick(&map, Qt::LeftButton, {}, Approach(map, site));
        ASSERT_EQ(c.list->selectedItems().size(), 1);
        EXPECT_EQ(c.list->selectedItems()[0]->text(), c.title);
        QListWidget* other = c.list == form->installedList ? form->notInstalledList : form->installedList;
        EXPECT_TRUE(other->selectedItems().isEmpty());
        EXPECT_EQ(map.Highlighted(), std::vector<std::size_t>{static_cast<std::size_t>(site)});
    }
    // A click beside every dot changes nothing.
    QTest::mouseClick(&map, Qt::LeftButton, {}, QPoint(map.width() - 3, map.height() / 2));
    EXPECT_EQ(form->notInstalledList->selectedItems().size(), 1);
    // Select All rings every entry of the list.
    QTest::mouseClick(form->selectAllInstalledButton, Qt::LeftButton);
    EXPECT_EQ(map.Highlighted().size(), static_cast<std::size_t>(form->installedList->count()));
}

TEST_F(QuarvelMap, HoverShowsTheDetailsWheelZoomsAndDragPans) {
    MapView& map = OpenMap();
    const long velden = Find(map, "DEMO_VELDEN_WK");
    const QPoint at = Approach(map, velden);
    SendMouse(&map, QEvent::MouseMove, at, Qt::NoButton);
    EXPECT_EQ(map.Hovered(), velden);
    const QString details = form->mapWindow->detailsLabel->text();
    for (const char* part : {"Velden Works", "DEMO_VELDEN_WK", "target_factory_1", "51.44000, 7.02000"})
        EXPECT_TRUE(details.contains(part)) << details.toStdString() << " lacks " << part;

    // The wheel zooms about the mouse: the dot under it stays, another moves away.
    const long ashcombe = Find(map, "DEMO_ASHCOMBE");
    const QPointF before = map.DotPosition(static_cast<std::size_t>(ashcombe));
    QWheelEvent wheel(at, map.mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&map, &wheel);
    EXPECT_NEAR(map.DotPosition(static_cast<std::size_t>(velden)).x(), at.x(), 0.5);
    const QPointF after = map.DotPosition(static_cast<std::size_t>(ashcombe));
    EXPECT_LT((after - QPointF(at)).manhattanLength(), (before - QPointF(at)).manhattanLength());

    // A drag moves the map with the mouse and selects nothing.
    SendMouse(&map, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(&map, QEvent::MouseMove, at + QPoint(40, 25), Qt::LeftButton);
    SendMouse(&map, QEvent::MouseButtonRelease, at + QPoint(40, 25), Qt::NoButton);
    EXPECT_NEAR(map.DotPosition(static_cast<std::size_t>(velden)).x(), at.x() + 40, 0.5);
    EXPECT_NEAR(map.DotPosition(static_cast<std::size_t>(velden)).y(), at.y() + 25, 0.5);
    EXPECT_TRUE(form->notInstalledList->selectedItems().isEmpty());
    EXPECT_TRUE(form->installedList->selectedItems().isEmpty());
}

TEST_F(QuarvelMap, InstallingAConflictAsksFirst) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        boxes->shown.clear();
        boxes->answer = yes;
        QListWidgetItem* item = form->notInstalledList->findItems("Planted Field", Qt::MatchExactly)[0];
        form->notInstalledList->clearSelection();
        form->notInstalledList->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
        QTest::mouseClick(form->installButton, Qt::LeftButton);
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_TRUE(boxes->shown[0].text.contains(
            "Planted Field (QV_PLANTED) is 0.56 km from Ashcombe (DEMO_ASHCOMBE)"))
            << boxes->shown[0].text.toStdString();
        EXPECT_EQ(form->installedList->findItems("Planted Field", Qt::MatchExactly).size(), yes ? 1 : 0);
    }
    // Installed, it is a conflict of the layer on the map too.
    MapView& map = OpenMap();
    EXPECT_EQ(map.DrawnDots(SiteKind::InstalledAddon), 2);
    EXPECT_TRUE(map.IsConflict(static_cast<std::size_t>(Find(map, "QV_PLANTED"))));
}

}  // namespace
