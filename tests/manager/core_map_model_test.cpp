// The map model both map windows draw: the Mercator projection, framing,
// zoom about a point and pan, which dot is under the mouse, the draw order
// with conflicts on top, what one paint draws, the legend, the mouse's
// clicks and drags, and the world's lines as the view shows them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/map_model.h"
#include "core/sites.h"

namespace {

using quarvel::Conflict;
using quarvel::MapModel;
using quarvel::MapPoint;
using quarvel::Site;
using quarvel::SiteKind;

Site MakeSite(SiteKind kind, const char* id, double lat, double lon, const char* title = "Field") {
    Site s;
    s.kind = kind;
    s.id = id;
    s.title = title;
    s.facility = "airbase_single_1";
    s.latitude = lat;
    s.longitude = lon;
    return s;
}

// Four sites in England, one of them an addon 0.5 km from a default airbase.
std::vector<Site> England() {
    return {MakeSite(SiteKind::DefaultAirbase, "DEF_A", 51.0, -1.0, "Ashcombe"),
            MakeSite(SiteKind::DefaultTarget, "DEF_T", 52.0, 0.5, "Works"),
            MakeSite(SiteKind::InstalledAddon, "ADD_I", 53.0, -2.0, "Havenby"),
            MakeSite(SiteKind::CatalogueEntry, "ADD_C", 51.0045, -1.0, "Planted")};
}

MapModel Framed(std::vector<Site> sites, int width = 800, int height = 600) {
    MapModel map;
    map.SetViewSize(width, height);
    map.SetLegendTextHeight(13);
    const std::vector<Conflict> conflicts = quarvel::FindConflicts(sites, quarvel::kDefaultConflictRadiusKm);
    map.SetSites(std::move(sites), conflicts);
    map.ShowAll();
    return map;
}

double Distance(MapPoint a, MapPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(MapModel, MercatorYIsZeroAtTheEquatorOddAndCutBeyond85Degrees) {
    EXPECT_NEAR(quarvel::MercatorY(0.0), 0.0, 1e-12);
    EXPECT_NEAR(quarvel::MercatorY(45.0), 50.49899, 1e-4);
    EXPECT_NEAR(quarvel::MercatorY(-60.0), -quarvel::MercatorY(60.0), 1e-12);
    EXPECT_DOUBLE_EQ(quarvel::MercatorY(89.0), quarvel::MercatorY(85.0));
    EXPECT_DOUBLE_EQ(quarvel::MercatorY(-90.0), quarvel::MercatorY(-85.0));
}

TEST(MapModel, ShowAllFramesEverySiteBelowTheLegendAndRefitsOnResizeUntilTheUserMoves) {
    for (const auto& [width, height] : {std::pair{800, 600}, std::pair{400, 900}, std::pair{1200, 300}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const MapModel map = Framed(England(), width, height);
        const MapModel::LegendBox legend = map.LegendBoxFor(100);
        for (std::size_t i = 0; i < map.Sites().size(); ++i) {
            const MapPoint p = map.DotPosition(i);
            EXPECT_GT(p.x, 0);
            EXPECT_LT(p.x, width);
            EXPECT_GT(p.y, std::min(height / 3.0, static_cast<double>(legend.top + legend.height)));
            EXPECT_LT(p.y, height);
        }
        const MapModel::Frame frame = map.Dots();
        EXPECT_EQ(frame.dots.size(), 4u);
    }
    // Resized while it frames, it frames anew; once zoomed, a resize keeps the scale.
    MapModel map = Framed(England());
    const double before = map.Scale();
    map.SetViewSize(1600, 1200);
    EXPECT_GT(map.Scale(), 1.5 * before);
    map.ZoomAt({100, 100}, 2.0);
    const double zoomed = map.Scale();
    map.SetViewSize(400, 300);
    EXPECT_DOUBLE_EQ(map.Scale(), zoomed);

    // No site: Europe, from Iberia to the Baltic.
    const MapModel europe = Framed({});
    const MapPoint lisbon = europe.ToScreen({-9.1, quarvel::MercatorY(38.7)});
    const MapPoint helsinki = europe.ToScreen({24.9, quarvel::MercatorY(60.2)});
    for (const MapPoint& p : {lisbon, helsinki}) {
        EXPECT_GT(p.x, 0);
        EXPECT_LT(p.x, 800);
        EXPECT_GT(p.y, 0);
        EXPECT_LT(p.y, 600);
    }
}

TEST(MapModel, ZoomKeepsThePointUnderTheMouseWithinItsLimitsAndPanMovesByPixels) {
    MapModel map = Framed(England());
    const MapPoint at = map.DotPosition(2);
    const double d0 = Distance(map.DotPosition(0), at);
    map.ZoomAt(at, 3.0);
    EXPECT_NEAR(map.DotPosition(2).x, at.x, 1e-6);
    EXPECT_NEAR(map.DotPosition(2).y, at.y, 1e-6);
    EXPECT_NEAR(Distance(map.DotPosition(0), at), 3 * d0, 1e-6);
    // The wheel: a notch toward the user zooms out by 1.25.
    const double scale = map.Scale();
    map.Wheel(at, -120);
    EXPECT_NEAR(map.Scale(), scale / 1.25, 1e-9);
    EXPECT_NEAR(map.DotPosition(2).x, at.x, 1e-6);
    // The scale stays between the whole world and a few metres.
    map.ZoomAt(at, 1e-9);
    EXPECT_DOUBLE_EQ(map.Scale(), 1.5);
    map.ZoomAt(at, 1e12);
    EXPECT_DOUBLE_EQ(map.Scale(), 20000.0);
    EXPECT_NEAR(map.DotPosition(2).x, at.x, 1e-3);

    map.ShowAll();
    const MapPoint before = map.DotPosition(1);
    map.PanBy(40, -25);
    EXPECT_NEAR(map.DotPosition(1).x, before.x + 40, 1e-9);
    EXPECT_NEAR(map.DotPosition(1).y, before.y - 25, 1e-9);
}

TEST(MapModel, ConflictsAreRedCountedAndDrawnLastAndWinTheHitTest) {
    MapModel map = Framed(England());
    // The addon 0.5 km from the default airbase: both are red.
    EXPECT_EQ(map.ConflictCount(), 1);
    EXPECT_TRUE(map.IsConflict(0));
    EXPECT_TRUE(map.IsConflict(3));
    EXPECT_FALSE(map.IsConflict(1));
    EXPECT_EQ(map.DotColour(0), quarvel::map_colours::kConflict);
    EXPECT_EQ(map.DotColour(1), quarvel::SiteKindColour(SiteKind::DefaultTarget));
    EXPECT_EQ(map.DotColour(2), quarvel::SiteKindColour(SiteKind::InstalledAddon));
    // Entries not installed, targets, airbases, installed addons, conflicts on top.
    EXPECT_EQ(map.DrawOrder(), (std::vector<std::size_t>{1, 2, 0, 3}));
    for (SiteKind kind : {SiteKind::DefaultAirbase, SiteKind::DefaultTarget, SiteKind::InstalledAddon,
                          SiteKind::CatalogueEntry})
        EXPECT_EQ(map.Count(kind), 1);
    const std::vector<MapModel::LegendLine> legend = map.Legend();
    ASSERT_EQ(legend.size(), 5u);
    EXPECT_EQ(legend[0].text, "Default airbases (1)");
    EXPECT_EQ(legend[3].text, "Catalogue entries not installed (1)");
    EXPECT_EQ(legend[4].text, "Conflicts (1)");
    EXPECT_EQ(legend[4].colour, quarvel::map_colours::kConflict);

    const MapModel::Frame frame = map.Dots();
    EXPECT_EQ(frame.drawnConflicts, 2);
    EXPECT_EQ(frame.dots.back().style, quarvel::kSiteKindCount);
    // The nearest dot is hit; of two at one place, the one on top.
    EXPECT_LT(Distance(map.DotPosition(0), map.DotPosition(3)), 1.0);
    EXPECT_EQ(map.SiteAt(map.DotPosition(0)), 0);
    EXPECT_EQ(map.SiteAt(map.DotPosition(3)), 3);
    const MapModel twins = Framed({MakeSite(SiteKind::DefaultAirbase, "ONE", 50.0, 1.0),
                                   MakeSite(SiteKind::DefaultTarget, "TWO", 50.0, 1.0)});
    EXPECT_EQ(twins.SiteAt(twins.DotPosition(0)), 1);
    // Beside a dot, within its reach and beyond.
    const MapPoint target = map.DotPosition(1);
    EXPECT_EQ(map.SiteAt({target.x + 4, target.y + 4}), 1);
    EXPECT_EQ(map.SiteAt({target.x + 5, target.y + 5}), -1);
}

TEST(MapModel, OnePaintDrawsTheDotsInTheViewOnly) {
    MapModel map = Framed(England());
    map.ZoomAt(map.DotPosition(2), 50.0);  // Havenby alone in the view
    const MapModel::Frame frame = map.Dots();
    ASSERT_EQ(frame.dots.size(), 1u);
    EXPECT_EQ(frame.dots[0].site, 2u);
    EXPECT_EQ(frame.drawn[static_cast<int>(SiteKind::InstalledAddon)], 1);
    EXPECT_EQ(frame.drawn[static_cast<int>(SiteKind::DefaultAirbase)], 0);
    EXPECT_EQ(frame.drawnConflicts, 0);
    // The dot's box is centred on its position.
    const MapPoint p = map.DotPosition(2);
    EXPECT_EQ(frame.dots[0].left, static_cast<int>(std::floor(p.x - 3.5)));
    EXPECT_EQ(frame.dots[0].top, static_cast<int>(std::floor(p.y - 3.5)));
}

TEST(MapModel, DetailsNameTheSiteAndItsConflict) {
    MapModel map = Framed(England());
    EXPECT_EQ(map.Details(1), "Works\nDEF_T \xB7 airbase_single_1 \xB7 default target\n52.00000, 0.50000");
    EXPECT_EQ(map.Details(3),
              "Planted\nADD_C \xB7 airbase_single_1 \xB7 catalogue entry\n51.00450, -1.00000\nconflict");
}

TEST(MapModel, RingedSitesFollowTheirIdsAcrossNewSites) {
    MapModel map = Framed(England());
    map.SetHighlighted({"ADD_I", "NOT_THERE"});
    EXPECT_EQ(map.Highlighted(), std::vector<std::size_t>{2});
    std::vector<Site> fewer = England();
    fewer.erase(fewer.begin());  // the airbase goes: Havenby is site 1 now
    map.SetSites(fewer, {});
    EXPECT_EQ(map.Highlighted(), std::vector<std::size_t>{1});
    EXPECT_EQ(map.ConflictCount(), 0);
    EXPECT_FALSE(map.IsConflict(2));
}

TEST(MapModel, APressAndReleaseIsAClickAMoveOfAFewPixelsADrag) {
    MapModel map = Framed(England());
    const MapPoint works = map.DotPosition(1);

    // A click, even with a tremble of the hand.
    map.Press(works);
    EXPECT_FALSE(map.Move({works.x + 2, works.y + 1}, true));
    EXPECT_EQ(map.Release({works.x + 2, works.y + 1}), 1);
    // Beside every dot: nothing.
    map.Press({5, 590});
    EXPECT_EQ(map.Release({5, 590}), -1);
    // A release without a press is no click.
    EXPECT_EQ(map.Release(works), -1);

    // A drag moves the map with the mouse and clicks nothing.
    map.Press(works);
    EXPECT_TRUE(map.Move({works.x + 30, works.y + 20}, true));
    EXPECT_TRUE(map.Move({works.x + 40, works.y + 25}, true));
    EXPECT_EQ(map.Release({works.x + 40, works.y + 25}), -1);
    EXPECT_NEAR(map.DotPosition(1).x, works.x + 40, 1e-9);
    EXPECT_NEAR(map.DotPosition(1).y, works.y + 25, 1e-9);

    // Moves without the button point at dots.
    const MapPoint now = map.DotPosition(1);
    EXPECT_FALSE(map.Move(now, false));
    EXPECT_EQ(map.Hovered(), 1);
    map.Move({now.x + 50, now.y}, false);
    EXPECT_EQ(map.Hovered(), -1);
    map.Move(now, false);
    map.Leave();
    EXPECT_EQ(map.Hovered(), -1);
}

TEST(MapModel, TheWorldsLinesAreTheVisibleOnesBordersFirstWithoutSubPixelSteps) {
    // Units of one degree: a coastline of five points, two of them less than
    // a pixel apart at scale 1.5; a border; a coastline far outside the view.
    const std::int16_t points[] = {0, 0, 10, 0, 10, 10, 10, 10, 20, 10,  // the coastline
                                   0, 5, 5, 5,                           // the border
                                   170, -60, 175, -60};                  // far away
    const quarvel::MapLine lines[] = {{0, 5, 0}, {5, 2, 1}, {7, 2, 0}};
    const quarvel::MapWorld world(points, 9, 1.0, lines, 3);
    MapModel map;  // centred on 5 degrees east, 60 north
    map.SetViewSize(200, 200);
    map.ZoomAt({100, 100}, 1e-9);
    ASSERT_DOUBLE_EQ(map.Scale(), 1.5);
    std::vector<std::pair<bool, std::size_t>> drawn;
    world.ForEachVisibleLine(map, [&](const std::vector<MapPoint>& line, bool border) {
        drawn.emplace_back(border, line.size());
        for (std::size_t k = 1; k + 1 < line.size(); ++k)
            EXPECT_TRUE(std::abs(line[k].x - line[k - 1].x) >= 1.0 || std::abs(line[k].y - line[k - 1].y) >= 1.0);
    });
    // The repeated point is left out, the last point kept; the far line is not drawn.
    EXPECT_EQ(drawn, (std::vector<std::pair<bool, std::size_t>>{{true, 2}, {false, 4}}));
}

}  // namespace
