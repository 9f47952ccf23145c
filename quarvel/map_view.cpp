#include "quarvel/map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <unordered_set>

#include "quarvel/world_lines.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kDotSize = 7;
constexpr double kHitRadius = 6.0;  // pixels
constexpr double kMinScale = 1.5, kMaxScale = 20000.0;

// The world's lines, projected once: points and each line's bounds.
struct ProjectedWorld {
    std::vector<QPointF> points;
    std::vector<QRectF> bounds;
};

const ProjectedWorld& World() {
    static const ProjectedWorld world = [] {
        ProjectedWorld w;
        w.points.reserve(quarvel::map::kWorldPointCount);
        for (std::size_t i = 0; i < quarvel::map::kWorldPointCount; ++i)
            w.points.emplace_back(quarvel::map::kWorldPoints[2 * i] * quarvel::map::kWorldPointUnit,
                                  MercatorY(quarvel::map::kWorldPoints[2 * i + 1] *
                                            quarvel::map::kWorldPointUnit));
        for (std::size_t l = 0; l < quarvel::map::kWorldLineCount; ++l) {
            const auto& line = quarvel::map::kWorldLines[l];
            double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
            for (std::uint32_t k = line.first; k < line.first + line.count; ++k) {
                x0 = std::min(x0, w.points[k].x());
                x1 = std::max(x1, w.points[k].x());
                y0 = std::min(y0, w.points[k].y());
                y1 = std::max(y1, w.points[k].y());
            }
            w.bounds.emplace_back(QPointF(x0, y0), QPointF(x1, y1));
        }
        return w;
    }();
    return world;
}

QImage DotImage(const QColor& colour) {
    QImage image(kDotSize, kDotSize, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(colour.darker(170), 1.0));
    p.setBrush(colour);
    p.drawEllipse(QRectF(0.5, 0.5, kDotSize - 1, kDotSize - 1));
    return image;
}

const QColor kConflictColour(214, 39, 40);

}  // namespace

double MercatorY(double latitude) {
    const double lat = std::clamp(latitude, -85.0, 85.0) * kPi / 180.0;
    return std::log(std::tan(kPi / 4 + lat / 2)) * 180.0 / kPi;
}

QColor MapView::KindColour(quarvel::SiteKind kind) {
    switch (kind) {
        case quarvel::SiteKind::DefaultAirbase: return {31, 119, 180};   // blue
        case quarvel::SiteKind::DefaultTarget: return {148, 103, 189};   // violet
        case quarvel::SiteKind::InstalledAddon: return {44, 160, 44};    // green
        case quarvel::SiteKind::CatalogueEntry: return {255, 152, 14};   // orange
    }
    return Qt::black;
}

MapView::MapView(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(320, 240);
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int k = 0; k < quarvel::kSiteKindCount; ++k)
        dotImages_[k] = DotImage(KindColour(static_cast<quarvel::SiteKind>(k)));
    dotImages_[quarvel::kSiteKindCount] = DotImage(kConflictColour);
    World();
}

void MapView::SetSites(std::vector<quarvel::Site> sites,
                       const std::vector<quarvel::Conflict>& conflicts) {
    std::vector<std::string> highlightedIds;
    for (std::size_t i : highlighted_) highlightedIds.push_back(sites_[i].id);
    sites_ = std::move(sites);
    projected_.clear();
    counts_.fill(0);
    for (const quarvel::Site& s : sites_) {
        projected_.emplace_back(s.longitude, MercatorY(s.latitude));
        ++counts_[static_cast<int>(s.kind)];
    }
    conflict_.assign(sites_.size(), 0);
    for (const quarvel::Conflict& c : conflicts) conflict_[c.addon] = conflict_[c.other] = 1;
    conflictCount_ = static_cast<int>(conflicts.size());
    auto layer = [this](std::size_t i) {
        static const int kOrder[] = {2, 1, 3, 0};  // by SiteKind
        return conflict_[i] ? 4 : kOrder[static_cast<int>(sites_[i].kind)];
    };
    drawOrder_.resize(sites_.size());
    std::iota(drawOrder_.begin(), drawOrder_.end(), std::size_t{0});
    std::stable_sort(drawOrder_.begin(), drawOrder_.end(),
                     [&](std::size_t a, std::size_t b) { return layer(a) < layer(b); });
    hovered_ = -1;
    SetHighlighted(highlightedIds);
}

void MapView::ShowAll() {
    QRectF box;
    for (const QPointF& p : projected_) box = box.isNull() ? QRectF(p, QSizeF(1e-9, 1e-9)) : box.united(QRectF(p, QSizeF(1e-9, 1e-9)));
    if (projected_.empty()) box = QRectF(QPointF(-12, MercatorY(35)), QPointF(30, MercatorY(62)));
    fitBox_ = box.adjusted(-1.0, -1.0, 1.0, 1.0);  // a margin, and room for a single site
    Fit();
}

void MapView::Fit() {
    // The sites go below the legend, which stands in the top left corner.
    const double top = std::min(height() / 3.0, static_cast<double>(LegendHeight() + 8));
    scale_ = std::clamp(std::min(width() / fitBox_.width(), (height() - top) / fitBox_.height()) * 0.95,
                        kMinScale, kMaxScale);
    centre_ = fitBox_.center() + QPointF(0, top / 2 / scale_);
    update();
}

int MapView::LegendHeight() const {
    return (std::max(fontMetrics().height(), kDotSize) + 3) * (quarvel::kSiteKindCount + 1) + 18;
}

void MapView::resizeEvent(QResizeEvent*) {
    if (!fitBox_.isNull()) Fit();
}

void MapView::SetHighlighted(const std::vector<std::string>& ids) {
    highlighted_.clear();
    if (!ids.empty()) {
        const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
        for (std::size_t i = 0; i < sites_.size(); ++i)
            if (wanted.count(sites_[i].id)) highlighted_.push_back(i);
    }
    update();
}

void MapView::PanBy(QPointF pixels) {
    fitBox_ = QRectF();
    centre_ -= QPointF(pixels.x() / scale_, -pixels.y() / scale_);
    centre_.setY(std::clamp(centre_.y(), -180.0, 180.0));
    update();
}

void MapView::ZoomAt(QPointF at, double factor) {
    // The point under `at` stays where it is.
    fitBox_ = QRectF();
    const QPointF before((at.x() - width() / 2.0) / scale_, (height() / 2.0 - at.y()) / scale_);
    const double scale = std::clamp(scale_ * factor, kMinScale, kMaxScale);
    const QPointF after((at.x() - width() / 2.0) / scale, (height() / 2.0 - at.y()) / scale);
    centre_ += before - after;
    scale_ = scale;
    update();
}

QPointF MapView::ToScreen(double x, double y) const {
    return {(x - centre_.x()) * scale_ + width() / 2.0, (centre_.y() - y) * scale_ + height() / 2.0};
}

QPointF MapView::DotPosition(std::size_t site) const {
    return ToScreen(projected_.at(site).x(), projected_.at(site).y());
}

QColor MapView::DotColour(std::size_t site) const {
    return conflict_.at(site) ? kConflictColour : KindColour(sites_.at(site).kind);
}

long MapView::SiteAt(QPointF at) const {
    long best = -1;
    double bestDistance = kHitRadius * kHitRadius;
    for (std::size_t i : drawOrder_) {
        const QPointF d = DotPosition(i) - at;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // Later dots are drawn on top: on a tie the later one is under the mouse.
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<long>(i);
        }
    }
    return best;
}

QString MapView::Details(std::size_t site) const {
    const quarvel::Site& s = sites_.at(site);
    auto text = [](const std::string& t) { return QString::fromLatin1(t.data(), static_cast<qsizetype>(t.size())); };
    QString details = text(s.title) + QStringLiteral("\n") + text(s.id) + QStringLiteral(" · ") +
                      text(s.facility) + QStringLiteral(" · ") +
                      QString::fromLatin1(quarvel::SiteKindName(s.kind)) + QStringLiteral("\n") +
                      QString::asprintf("%.5f, %.5f", s.latitude, s.longitude);
    if (conflict_[site]) details += QStringLiteral("\nconflict");
    return details;
}

void MapView::DrawLines(QPainter& painter, const QRectF& visible) {
    const ProjectedWorld& world = World();
    QPolygonF polyline;
    const QPen pens[2] = {QPen(QColor(96, 112, 128), 1.0), QPen(QColor(184, 176, 160), 1.0)};
    for (int border = 1; border >= 0; --border) {  // coastlines over borders
        painter.setPen(pens[border]);
        for (std::size_t l = 0; l < quarvel::map::kWorldLineCount; ++l) {
            const auto& line = quarvel::map::kWorldLines[l];
            if (line.border != border || !visible.intersects(world.bounds[l])) continue;
            polyline.clear();
            QPointF last(-1e9, -1e9);
            for (std::uint32_t k = line.first; k < line.first + line.count; ++k) {
                const QPointF p = ToScreen(world.points[k].x(), world.points[k].y());
                // Points less than a pixel apart draw nothing new.
                if (std::abs(p.x() - last.x()) < 1.0 && std::abs(p.y() - last.y()) < 1.0 &&
                    k + 1 != line.first + line.count)
                    continue;
                polyline << p;
                last = p;
            }
            if (polyline.size() > 1) painter.drawPolyline(polyline);
        }
    }
}

void MapView::DrawLegend(QPainter& painter) {
    const QFontMetrics metrics(font());
    const int line = std::max(metrics.height(), kDotSize) + 3;
    const QString names[] = {QStringLiteral("Default airbases"), QStringLiteral("Default targets"),
                             QStringLiteral("Installed addons"),
                             QStringLiteral("Catalogue entries not installed"),
                             QStringLiteral("Conflicts")};
    int textWidth = 0;
    for (int k = 0; k <= quarvel::kSiteKindCount; ++k) {
        const int n = k < quarvel::kSiteKindCount ? counts_[k] : conflictCount_;
        textWidth = std::max(textWidth, metrics.horizontalAdvance(names[k] + QString(" (%1)").arg(n)));
    }
    const QRect box(8, 8, textWidth + kDotSize + 22, line * (quarvel::kSiteKindCount + 1) + 10);
    painter.setPen(QColor(160, 160, 160));
    painter.setBrush(QColor(255, 255, 255, 225));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    for (int k = 0; k <= quarvel::kSiteKindCount; ++k) {
        const int y = box.top() + 5 + k * line;
        const int n = k < quarvel::kSiteKindCount ? counts_[k] : conflictCount_;
        painter.drawImage(box.left() + 7, y + (line - kDotSize) / 2, dotImages_[k]);
        painter.drawText(QRect(box.left() + 14 + kDotSize, y, textWidth + 4, line),
                         Qt::AlignLeft | Qt::AlignVCenter, names[k] + QString(" (%1)").arg(n));
    }
}

void MapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(238, 243, 247));
    const QRectF visible(QPointF(centre_.x() - width() / 2.0 / scale_, centre_.y() - height() / 2.0 / scale_),
                         QSizeF(width() / scale_, height() / scale_));
    // Meridians and parallels every 10 degrees.
    painter.setPen(QColor(222, 229, 236));
    for (int lon = -180; lon <= 180; lon += 10) {
        const double x = ToScreen(lon, 0).x();
        if (x >= 0 && x <= width()) painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    }
    for (int lat = -80; lat <= 80; lat += 10) {
        const double y = ToScreen(0, MercatorY(lat)).y();
        if (y >= 0 && y <= height()) painter.drawLine(QPointF(0, y), QPointF(width(), y));
    }
    DrawLines(painter, visible);

    drawn_.fill(0);
    drawnConflicts_ = 0;
    const double half = kDotSize / 2.0;
    const QRectF area = QRectF(rect()).adjusted(-kDotSize, -kDotSize, kDotSize, kDotSize);
    for (std::size_t i : drawOrder_) {
        const QPointF p = DotPosition(i);
        if (!area.contains(p)) continue;
        const int kind = static_cast<int>(sites_[i].kind);
        painter.drawImage(QPointF(std::floor(p.x() - half), std::floor(p.y() - half)),
                          dotImages_[conflict_[i] ? quarvel::kSiteKindCount : kind]);
        ++drawn_[kind];
        if (conflict_[i]) ++drawnConflicts_;
    }
    if (!highlighted_.empty() || hovered_ >= 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(Qt::black, 2.0));
        for (std::size_t i : highlighted_) painter.drawEllipse(DotPosition(i), 7.0, 7.0);
        if (hovered_ >= 0) {
            painter.setPen(QPen(QColor(60, 60, 60), 1.0));
            painter.drawEllipse(DotPosition(static_cast<std::size_t>(hovered_)), 6.0, 6.0);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    DrawLegend(painter);
    painter.setPen(QColor(90, 90, 90));
    painter.drawText(rect().adjusted(0, 0, -6, -4), Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("Natural Earth"));
}

void MapView::wheelEvent(QWheelEvent* event) {
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0) ZoomAt(event->position(), std::pow(1.25, steps));
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    dragging_ = false;
    pressAt_ = lastDrag_ = event->position();
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    const QPointF at = event->position();
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        if (!dragging_ && (at - pressAt_).manhattanLength() > 3) dragging_ = true;
        if (dragging_) {
            PanBy(at - lastDrag_);
            lastDrag_ = at;
            return;
        }
    }
    SetHovered(SiteAt(at));
    if (hovered_ >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), Details(static_cast<std::size_t>(hovered_)), this);
    else
        QToolTip::hideText();
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        return;
    }
    const long site = SiteAt(event->position());
    if (site < 0) return;
    const std::string& id = sites_[static_cast<std::size_t>(site)].id;
    emit siteClicked(QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size())));
}

void MapView::leaveEvent(QEvent*) { SetHovered(-1); }

void MapView::SetHovered(long site) {
    if (site == hovered_) return;
    hovered_ = site;
    emit hovered(site >= 0 ? Details(static_cast<std::size_t>(site)) : QString());
    update();
}
