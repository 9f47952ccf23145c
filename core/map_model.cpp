/*
 * Holds the sites, the view and the mouse state of a map, and works out in pixels what a painter
 * draws. SetSites projects the sites once and fixes their draw order; ToScreen then turns
 * projected points into pixels from centre_ and scale_, so dots, grid, coastlines and hit tests
 * agree. ShowAll sets fitBox_, and while it is set SetViewSize frames the sites again; PanBy and
 * ZoomAt clear it. Press, Move and Release share three fields that tell a click from a drag.
 */
#include "core/map_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <unordered_set>

namespace quarvel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHitRadius = 6.0;  // pixels
constexpr double kMinScale = 1.5, kMaxScale = 20000.0;
constexpr double kDragDistance = 3.0;  // pixels (Manhattan) before a press becomes a drag
constexpr int kLegendMargin = 8;       // of the legend's box from the view's corner

}  // namespace

double MercatorY(double latitude) {
    // The tangent grows without bound towards the poles, so the cut at 85 keeps the result finite:
    // 60 gives about 75.5, and 85 about 179.4, just inside the limit PanBy sets for the centre.
    const double lat = std::clamp(latitude, -85.0, 85.0) * kPi / 180.0;
    return std::log(std::tan(kPi / 4 + lat / 2)) * 180.0 / kPi;
}

MapRgb SiteKindColour(SiteKind kind) {
    switch (kind) {
        case SiteKind::DefaultAirbase: return {31, 119, 180};   // blue
        case SiteKind::DefaultTarget: return {148, 103, 189};   // violet
        case SiteKind::InstalledAddon: return {44, 160, 44};    // green
        case SiteKind::CatalogueEntry: return {255, 152, 14};   // orange
    }
    return {0, 0, 0};
}

MapRgb DotOutline(MapRgb fill) {
    // The fill's brightness down to 100/170, its hue and saturation kept.
    auto darker = [](unsigned char c) { return static_cast<unsigned char>(c * 100 / 170); };
    // The product is computed as int, so 255 gives 25500 / 170 = 150 and nothing wraps in the
    // byte.
    return {darker(fill.red), darker(fill.green), darker(fill.blue)};
}

// ---- the world's lines ----

MapWorld::MapWorld(const std::int16_t* points, std::size_t pointCount, double unit, const MapLine* lines,
                   std::size_t lineCount)
    : lines_(lines), lineCount_(lineCount) {
    points_.reserve(pointCount);
    for (std::size_t i = 0; i < pointCount; ++i)
        points_.push_back({points[2 * i] * unit, MercatorY(points[2 * i + 1] * unit)});
    bounds_.reserve(lineCount);
    for (std::size_t l = 0; l < lineCount; ++l) {
        // Starts inside out so that the first point sets all four sides. A line without points
        // keeps this box, which overlaps no view.
        MapBox box{1e9, 1e9, -1e9, -1e9};
        for (std::uint32_t k = lines[l].first; k < lines[l].first + lines[l].count; ++k) {
            box.left = std::min(box.left, points_[k].x);
            box.right = std::max(box.right, points_[k].x);
            box.bottom = std::min(box.bottom, points_[k].y);
            box.top = std::max(box.top, points_[k].y);
        }
        bounds_.push_back(box);
    }
}

void MapWorld::ForEachVisibleLine(
    const MapModel& view, const std::function<void(const std::vector<MapPoint>&, bool)>& draw) const {
    const MapBox visible = view.Visible();
    // One buffer serves all the lines: the reference given to draw holds its points only until the
    // callback returns.
    std::vector<MapPoint> polyline;
    for (int border = 1; border >= 0; --border) {  // coastlines over borders
        for (std::size_t l = 0; l < lineCount_; ++l) {
            const MapLine& line = lines_[l];
            if (line.border != border || !visible.Overlaps(bounds_[l])) continue;
            polyline.clear();
            MapPoint last{-1e9, -1e9};
            for (std::uint32_t k = line.first; k < line.first + line.count; ++k) {
                const MapPoint p = view.ToScreen(points_[k]);
                // Compared with the last point kept, not the one before, so small steps add up: x
                // at 0, 0.4, 0.8 and 1.2 keeps 0 and 1.2.
                if (std::abs(p.x - last.x) < 1.0 && std::abs(p.y - last.y) < 1.0 &&
                    k + 1 != line.first + line.count)
                    continue;
                polyline.push_back(p);
                last = p;
            }
            if (polyline.size() > 1) draw(polyline, border != 0);
        }
    }
}

// ---- the sites ----

void MapModel::SetSites(std::vector<Site> sites, const std::vector<Conflict>& conflicts) {
    // highlighted_ holds indices into the old sites_, so the IDs must be taken out before the
    // sites are replaced.
    std::vector<std::string> highlightedIds;
    for (std::size_t i : highlighted_) highlightedIds.push_back(sites_[i].id);
    sites_ = std::move(sites);
    projected_.clear();
    counts_.fill(0);
    for (const Site& s : sites_) {
        projected_.push_back({s.longitude, MercatorY(s.latitude)});
        ++counts_[static_cast<int>(s.kind)];
    }
    conflict_.assign(sites_.size(), 0);
    for (const Conflict& c : conflicts) conflict_.at(c.addon) = conflict_.at(c.other) = 1;
    // Counts conflicts, not dots: one conflict between two sites counts once here and marks both.
    conflictCount_ = static_cast<int>(conflicts.size());
    auto layer = [this](std::size_t i) {
        static const int kOrder[] = {2, 1, 3, 0};  // by SiteKind
        return conflict_[i] ? 4 : kOrder[static_cast<int>(sites_[i].kind)];
    };
    drawOrder_.resize(sites_.size());
    std::iota(drawOrder_.begin(), drawOrder_.end(), std::size_t{0});
    // Stable, so sites of one layer keep the order they were given in, and SiteAt breaks its ties
    // the same way each time.
    std::stable_sort(drawOrder_.begin(), drawOrder_.end(),
                     [&](std::size_t a, std::size_t b) { return layer(a) < layer(b); });
    // The old index could name another site now; the next Move that does not drag finds the dot
    // again.
    hovered_ = -1;
    SetHighlighted(highlightedIds);
}

MapRgb MapModel::DotColour(std::size_t site) const {
    return conflict_.at(site) ? map_colours::kConflict : SiteKindColour(sites_.at(site).kind);
}

// Rings come out in site order. An ID without a site is not remembered, so it gets no ring when a
// later SetSites brings that site.
void MapModel::SetHighlighted(const std::vector<std::string>& ids) {
    highlighted_.clear();
    if (ids.empty()) return;
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    for (std::size_t i = 0; i < sites_.size(); ++i)
        if (wanted.count(sites_[i].id)) highlighted_.push_back(i);
}

std::string MapModel::Details(std::size_t site) const {
    const Site& s = sites_.at(site);
    char position[64];
    std::snprintf(position, sizeof position, "%.5f, %.5f", s.latitude, s.longitude);
    // \xB7 is the middle dot as a single Latin-1 byte, so a toolkit that expects UTF-8 has to
    // convert this text.
    std::string details = s.title + "\n" + s.id + " \xB7 " + s.facility + " \xB7 " + SiteKindName(s.kind) +
                          "\n" + position;
    if (conflict_[site]) details += "\nconflict";
    return details;
}

// ---- the view ----

void MapModel::SetViewSize(int width, int height) {
    width_ = std::max(width, 1);
    height_ = std::max(height, 1);
    if (fitBox_) Fit();
}

void MapModel::SetLegendTextHeight(int textHeight) {
    legendLine_ = std::max(textHeight, kMapDotSize) + 3;
}

void MapModel::ShowAll() {
    MapBox box;
    if (projected_.empty()) {
        box = {-12.0, MercatorY(35), 30.0, MercatorY(62)};
    } else {
        box = {1e9, 1e9, -1e9, -1e9};
        for (const MapPoint& p : projected_) {
            box.left = std::min(box.left, p.x);
            box.right = std::max(box.right, p.x);
            box.bottom = std::min(box.bottom, p.y);
            box.top = std::max(box.top, p.y);
        }
    }
    // A margin, and room for a single site.
    fitBox_ = MapBox{box.left - 1.0, box.bottom - 1.0, box.right + 1.0, box.top + 1.0};
    Fit();
}

// Needs fitBox_ set, as both callers see to. An unchanged 640 x 480 view without sites has a box
// about 44 degrees each way: 640 / 44 = 14.5 and (480 - 106) / 44.2 = 8.5, so the height decides
// and the scale is about 8.0.
void MapModel::Fit() {
    // The sites go below the legend, which stands in the top left corner.
    const double legendHeight = legendLine_ * (kSiteKindCount + 1) + 10 + 2 * kLegendMargin;
    // At most a third of the height is given to the legend, so a low view still has room for the
    // sites.
    const double top = std::min(height_ / 3.0, legendHeight);
    const double boxWidth = fitBox_->right - fitBox_->left, boxHeight = fitBox_->top - fitBox_->bottom;
    scale_ = std::clamp(std::min(width_ / boxWidth, (height_ - top) / boxHeight) * 0.95, kMinScale, kMaxScale);
    // Projected y runs upwards, so raising the centre by half the legend's height moves the sites
    // down by as much, to the middle of the space left.
    centre_ = {(fitBox_->left + fitBox_->right) / 2, (fitBox_->bottom + fitBox_->top) / 2 + top / 2 / scale_};
}

void MapModel::PanBy(double dx, double dy) {
    fitBox_.reset();
    // The map follows the mouse, so the centre goes the other way in x. In y both signs turn: at
    // scale 8 a drag of 80 pixels down raises the centre by 10 degrees.
    centre_.x -= dx / scale_;
    centre_.y = std::clamp(centre_.y + dy / scale_, -180.0, 180.0);
}

void MapModel::ZoomAt(MapPoint at, double factor) {
    fitBox_.reset();
    const double scale = std::clamp(scale_ * factor, kMinScale, kMaxScale);
    const double fromCentreX = at.x - width_ / 2.0, fromCentreY = height_ / 2.0 - at.y;
    // The point under the mouse is centre + distance / scale before and after. From scale 8 to 10,
    // 80 pixels right of the middle, that is 10 and then 8 degrees, so the centre moves 2 to the
    // right.
    centre_.x += fromCentreX / scale_ - fromCentreX / scale;
    centre_.y += fromCentreY / scale_ - fromCentreY / scale;
    scale_ = scale;
}

MapPoint MapModel::ToScreen(MapPoint p) const {
    return {(p.x - centre_.x) * scale_ + width_ / 2.0, (centre_.y - p.y) * scale_ + height_ / 2.0};
}

MapBox MapModel::Visible() const {
    const double halfWidth = width_ / 2.0 / scale_, halfHeight = height_ / 2.0 / scale_;
    return {centre_.x - halfWidth, centre_.y - halfHeight, centre_.x + halfWidth, centre_.y + halfHeight};
}

MapPoint MapModel::DotPosition(std::size_t site) const { return ToScreen(projected_.at(site)); }

long MapModel::SiteAt(MapPoint at) const {
    long best = -1;
    // Squared distances save the root; a dot exactly 6 pixels away still counts as hit.
    double bestDistance = kHitRadius * kHitRadius;
    for (std::size_t i : drawOrder_) {
        const MapPoint p = DotPosition(i);
        const double distance = (p.x - at.x) * (p.x - at.x) + (p.y - at.y) * (p.y - at.y);
        // Later dots are drawn on top: on a tie the later one is under the mouse.
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<long>(i);
        }
    }
    return best;
}

MapModel::Frame MapModel::Dots() const {
    Frame frame;
    const double half = kMapDotSize / 2.0;
    for (std::size_t i : drawOrder_) {
        const MapPoint p = DotPosition(i);
        // The margin is a whole dot, more than the half that can reach into the view, so dots cut
        // by the edge are drawn.
        if (p.x < -kMapDotSize || p.x > width_ + kMapDotSize || p.y < -kMapDotSize || p.y > height_ + kMapDotSize)
            continue;
        const int kind = static_cast<int>(sites_[i].kind);
        // A cast alone would round negative corners towards zero and shift dots at the left and
        // top edges by a pixel.
        frame.dots.push_back({i, static_cast<int>(std::floor(p.x - half)), static_cast<int>(std::floor(p.y - half)),
                              conflict_[i] ? kSiteKindCount : kind});
        // A conflict counts under its kind and as a conflict, so the two totals must not be added.
        ++frame.drawn[kind];
        if (conflict_[i]) ++frame.drawnConflicts;
    }
    return frame;
}

std::vector<double> MapModel::Meridians() const {
    std::vector<double> xs;
    for (int lon = -180; lon <= 180; lon += 10) {
        const double x = ToScreen({static_cast<double>(lon), 0.0}).x;
        if (x >= 0 && x <= width_) xs.push_back(x);
    }
    return xs;
}

std::vector<double> MapModel::Parallels() const {
    std::vector<double> ys;
    // Stops at 80 because MercatorY would put 90 where 85 is.
    for (int lat = -80; lat <= 80; lat += 10) {
        const double y = ToScreen({0.0, MercatorY(lat)}).y;
        if (y >= 0 && y <= height_) ys.push_back(y);
    }
    return ys;
}

std::vector<MapModel::LegendLine> MapModel::Legend() const {
    static const char* const kNames[] = {"Default airbases", "Default targets", "Installed addons",
                                         "Catalogue entries not installed", "Conflicts"};
    std::vector<LegendLine> lines;
    for (int k = 0; k <= kSiteKindCount; ++k) {
        const int n = k < kSiteKindCount ? counts_[k] : conflictCount_;
        lines.push_back({std::string(kNames[k]) + " (" + std::to_string(n) + ")",
                         k < kSiteKindCount ? SiteKindColour(static_cast<SiteKind>(k)) : map_colours::kConflict});
    }
    return lines;
}

MapModel::LegendBox MapModel::LegendBoxFor(int textWidth) const {
    // The height is the one Fit reserves, less the margins; change both together or sites slide
    // under the legend.
    return {kLegendMargin, kLegendMargin, textWidth + kMapDotSize + 22, legendLine_ * (kSiteKindCount + 1) + 10,
            legendLine_};
}

// ---- the mouse ----

void MapModel::Press(MapPoint at) {
    pressed_ = true;
    dragging_ = false;
    pressAt_ = lastDrag_ = at;
}

bool MapModel::Move(MapPoint at, bool leftHeld) {
    if (pressed_ && leftHeld) {
        // Once set, dragging_ stays until the release, even when the mouse returns to where it was
        // pressed. 2 right and 1 down is still a click, 2 and 2 a drag.
        if (!dragging_ && std::abs(at.x - pressAt_.x) + std::abs(at.y - pressAt_.y) > kDragDistance)
            dragging_ = true;
        if (dragging_) {
            // lastDrag_ is still the press point on the first step, so the pixels moved before the
            // threshold are made up for.
            PanBy(at.x - lastDrag_.x, at.y - lastDrag_.y);
            lastDrag_ = at;
            return true;
        }
    }
    hovered_ = SiteAt(at);
    return false;
}

long MapModel::Release(MapPoint at) {
    if (!pressed_) return -1;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        return -1;
    }
    return SiteAt(at);
}

void MapModel::Wheel(MapPoint at, int angleDelta) {
    const double steps = angleDelta / 120.0;
    // Part notches work too: 60 is half a notch, a factor of about 1.118, and two of them make
    // 1.25. A zero turn is skipped, as ZoomAt would end the framing.
    if (steps != 0) ZoomAt(at, std::pow(1.25, steps));
}

}  // namespace quarvel
