// The map of the layer without a toolkit: every site as a dot in the colour
// of its kind (red for a conflict) on a Mercator map of the coastlines and
// borders, the view's place and scale, wheel zoom about the mouse, drag pan,
// the dot under the mouse and its details, the legend's lines. The Qt map and
// the native map draw what this model says.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/sites.h"

namespace quarvel {

// The Mercator y of a latitude, in degrees (latitudes beyond 85 are cut).
double MercatorY(double latitude);

// A point: projected (x: longitude, y: Mercator y, both in degrees, y up) or
// on the screen (pixels from the view's top left corner, y down).
struct MapPoint {
    double x = 0.0, y = 0.0;
};

// A box of projected points.
struct MapBox {
    double left = 0.0, bottom = 0.0, right = 0.0, top = 0.0;  // top > bottom
    bool Overlaps(const MapBox& other) const {
        return left <= other.right && other.left <= right && bottom <= other.top && other.bottom <= top;
    }
};

struct MapRgb {
    unsigned char red = 0, green = 0, blue = 0;
    bool operator==(const MapRgb&) const = default;
};

// The map's colours.
namespace map_colours {
inline constexpr MapRgb kBackground{238, 243, 247};
inline constexpr MapRgb kGrid{222, 229, 236};  // meridians and parallels
inline constexpr MapRgb kCoastline{96, 112, 128};
inline constexpr MapRgb kBorder{184, 176, 160};
inline constexpr MapRgb kConflict{214, 39, 40};
inline constexpr MapRgb kLegendFrame{160, 160, 160};
inline constexpr MapRgb kLegendBackground{255, 255, 255};
inline constexpr int kLegendOpacity = 225;  // of 255, over the map
inline constexpr MapRgb kText{0, 0, 0};
inline constexpr MapRgb kAttribution{90, 90, 90};
inline constexpr MapRgb kHighlightRing{0, 0, 0};
inline constexpr MapRgb kHoverRing{60, 60, 60};
}  // namespace map_colours

// The dot colour of a kind: blue airbases, violet targets, green installed
// addons, orange entries not installed.
MapRgb SiteKindColour(SiteKind kind);
// The outline of a dot of `fill`.
MapRgb DotOutline(MapRgb fill);

// Dots are this wide and high (pixels); a ring of radius kHighlightRadius
// marks a selected entry, one of kHoverRadius the dot under the mouse.
inline constexpr int kMapDotSize = 7;
inline constexpr double kHighlightRadius = 7.0, kHoverRadius = 6.0;
// The map's credit, in the bottom right corner.
inline constexpr const char* kMapAttribution = "Natural Earth";
inline constexpr int kMapAttributionMargin[2] = {6, 4};  // from the right, from the bottom

// One line of the world's table: `count` points from `first`.
struct MapLine {
    std::uint32_t first;
    std::uint32_t count;
    std::uint8_t border;  // 0: coastline, 1: border between countries
};

class MapModel;

// The coastlines and borders, projected once.
class MapWorld {
public:
    // `points`: longitude, latitude, longitude, ... in units of `unit` degrees.
    MapWorld(const std::int16_t* points, std::size_t pointCount, double unit, const MapLine* lines,
             std::size_t lineCount);
    // Every line the view shows, borders first and coastlines over them, as
    // screen points; points less than a pixel from the last one are left out
    // (a line's last point never).
    void ForEachVisibleLine(const MapModel& view,
                            const std::function<void(const std::vector<MapPoint>& line, bool border)>& draw) const;

private:
    std::vector<MapPoint> points_;
    std::vector<MapBox> bounds_;
    const MapLine* lines_;
    std::size_t lineCount_;
};

class MapModel {
public:
    // The sites to show and their conflicts; the view keeps its place and the
    // ringed IDs stay ringed.
    void SetSites(std::vector<Site> sites, const std::vector<Conflict>& conflicts);
    const std::vector<Site>& Sites() const { return sites_; }
    bool IsConflict(std::size_t site) const { return conflict_.at(site) != 0; }
    MapRgb DotColour(std::size_t site) const;
    // Sites of each kind, and conflicts.
    int Count(SiteKind kind) const { return counts_[static_cast<int>(kind)]; }
    int ConflictCount() const { return conflictCount_; }
    // The order dots are drawn in: entries not installed, default targets,
    // default airbases, installed addons, then conflicts on top.
    const std::vector<std::size_t>& DrawOrder() const { return drawOrder_; }

    // The sites with these IDs are ringed.
    void SetHighlighted(const std::vector<std::string>& ids);
    const std::vector<std::size_t>& Highlighted() const { return highlighted_; }

    // The view's size in pixels; while the view frames its sites (ShowAll,
    // until the user zooms or pans) it frames them anew.
    void SetViewSize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The height of one legend line in pixels: the text's height (a dot's
    // height at least) and a gap.
    void SetLegendTextHeight(int textHeight);
    // Frames every site (Europe when there is none), below the legend.
    void ShowAll();
    void PanBy(double dx, double dy);
    // Zooms by `factor` about the screen point `at`, which stays where it is.
    void ZoomAt(MapPoint at, double factor);
    double Scale() const { return scale_; }  // pixels per projected degree

    MapPoint ToScreen(MapPoint projected) const;
    // The projected box the view shows.
    MapBox Visible() const;
    // Where a site's dot is, on the screen.
    MapPoint DotPosition(std::size_t site) const;
    // The site whose dot is under `at` (the nearest within a few pixels; on a
    // tie the one drawn last); -1 for none.
    long SiteAt(MapPoint at) const;
    // "TITLE\nID · FACILITY · KIND\nLAT, LON" (and "\nconflict") of a site, in
    // catalogue text (Latin-1).
    std::string Details(std::size_t site) const;

    // What one paint draws: the dots in the view in draw order, each with its
    // top left corner and style (its kind, or kSiteKindCount for a conflict),
    // and how many of each kind and conflicts.
    struct Dot {
        std::size_t site;
        int left, top;
        int style;
    };
    struct Frame {
        std::vector<Dot> dots;
        std::array<int, kSiteKindCount> drawn{};
        int drawnConflicts = 0;
    };
    Frame Dots() const;
    // The screen x of each meridian and the y of each parallel in the view,
    // every 10 degrees.
    std::vector<double> Meridians() const;
    std::vector<double> Parallels() const;

    // The legend: a line per kind then conflicts ("Default airbases (4)"), the
    // colour of its dot; in a box at the top left.
    struct LegendLine {
        std::string text;
        MapRgb colour;
    };
    std::vector<LegendLine> Legend() const;
    // The legend's box for lines `textWidth` pixels wide, and its line height.
    struct LegendBox {
        int left, top, width, height, line;
    };
    LegendBox LegendBoxFor(int textWidth) const;

    // The mouse. A press of the left button, a move (with the left button held
    // or not), its release and the mouse leaving the view. A move of more
    // than a few pixels with the button held drags the map; a release without
    // a drag is a click.
    void Press(MapPoint at);
    // True when it dragged the map; else the dot under the mouse is Hovered().
    bool Move(MapPoint at, bool leftHeld);
    // The site clicked; -1 for none or after a drag.
    long Release(MapPoint at);
    void Leave() { hovered_ = -1; }
    // The wheel turned by `angleDelta` eighths of a degree (120 a notch) at `at`.
    void Wheel(MapPoint at, int angleDelta);
    long Hovered() const { return hovered_; }

private:
    void Fit();

    std::vector<Site> sites_;
    std::vector<MapPoint> projected_;
    std::vector<unsigned char> conflict_;
    std::vector<std::size_t> drawOrder_;
    std::vector<std::size_t> highlighted_;
    std::array<int, kSiteKindCount> counts_{};
    int conflictCount_ = 0;
    std::optional<MapBox> fitBox_;  // framed on every resize until the user zooms or pans
    int width_ = 640, height_ = 480;
    int legendLine_ = 16;
    MapPoint centre_{5.0, 60.0};  // projected
    double scale_ = 8.0;
    MapPoint pressAt_, lastDrag_;
    bool pressed_ = false, dragging_ = false;
    long hovered_ = -1;
};

}  // namespace quarvel
