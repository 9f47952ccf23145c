/*
 * Draws the map and hands mouse input to the model it holds, which decides what is seen and
 * hovered. A change that shows is followed by update(), and paintEvent then reads the model afresh
 * and draws from back to front: grid, lines, dots, rings, legend, attribution. Each paint also
 * stores the counts of what it drew, so these describe the last paint and not a model changed
 * since. A new hover and a click on a dot leave the widget as signals.
 */
#include "quarvel/map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>
#include <QWheelEvent>

#include "quarvel/world_lines.h"

namespace {

using quarvel::kMapDotSize;

QColor ToQColor(quarvel::MapRgb rgb) { return {rgb.red, rgb.green, rgb.blue}; }
QPointF ToQPoint(quarvel::MapPoint p) { return {p.x, p.y}; }
quarvel::MapPoint FromQPoint(QPointF p) { return {p.x(), p.y()}; }
// Latin-1 maps each byte to one character, so the conversion cannot fail and keeps the length.
QString FromCatalogue(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Built once, on the first call, and shared by all views; the constructor calls it, so the first
// paint does not bear the cost.
const quarvel::MapWorld& World() {
    static const quarvel::MapWorld world(quarvel::map::kWorldPoints, quarvel::map::kWorldPointCount,
                                         quarvel::map::kWorldPointUnit, quarvel::map::kWorldLines,
                                         quarvel::map::kWorldLineCount);
    return world;
}

QImage DotImage(quarvel::MapRgb colour) {
    QImage image(kMapDotSize, kMapDotSize, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ToQColor(quarvel::DotOutline(colour)), 1.0));
    p.setBrush(ToQColor(colour));
    // The 1-pixel pen runs centred on the ellipse's edge, so the ellipse is inset by half a pixel
    // to keep the outline inside the image: at a size of 9 it spans 0.5 to 8.5 and the pen covers
    // 0 to 9.
    p.drawEllipse(QRectF(0.5, 0.5, kMapDotSize - 1, kMapDotSize - 1));
    return image;
}

}  // namespace

QColor MapView::KindColour(quarvel::SiteKind kind) { return ToQColor(quarvel::SiteKindColour(kind)); }

MapView::MapView(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    setMinimumSize(320, 240);
    // Qt no longer clears the widget before a paint, so paintEvent has to fill the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int k = 0; k < quarvel::kSiteKindCount; ++k)
        dotImages_[k] = DotImage(quarvel::SiteKindColour(static_cast<quarvel::SiteKind>(k)));
    // paintEvent takes a dot's style as the index into these images and DrawLegend takes the line
    // number, so both rely on this order: the kinds first, then the conflict.
    dotImages_[quarvel::kSiteKindCount] = DotImage(quarvel::map_colours::kConflict);
    model_.SetLegendTextHeight(fontMetrics().height());
    model_.SetViewSize(width(), height());
    World();
}

void MapView::SetSites(std::vector<quarvel::Site> sites, const std::vector<quarvel::Conflict>& conflicts) {
    model_.SetSites(std::move(sites), conflicts);
    update();
}

void MapView::ShowAll() {
    model_.SetLegendTextHeight(fontMetrics().height());
    model_.ShowAll();
    update();
}

void MapView::resizeEvent(QResizeEvent*) {
    model_.SetViewSize(width(), height());
}

void MapView::SetHighlighted(const std::vector<std::string>& ids) {
    model_.SetHighlighted(ids);
    update();
}

void MapView::PanBy(QPointF pixels) {
    model_.PanBy(pixels.x(), pixels.y());
    update();
}

void MapView::ZoomAt(QPointF at, double factor) {
    model_.ZoomAt(FromQPoint(at), factor);
    update();
}

QPointF MapView::DotPosition(std::size_t site) const { return ToQPoint(model_.DotPosition(site)); }

QColor MapView::DotColour(std::size_t site) const { return ToQColor(model_.DotColour(site)); }

long MapView::SiteAt(QPointF at) const { return model_.SiteAt(FromQPoint(at)); }

QString MapView::Details(std::size_t site) const { return FromCatalogue(model_.Details(site)); }

void MapView::DrawLegend(QPainter& painter) {
    const QFontMetrics metrics(font());
    const std::vector<quarvel::MapModel::LegendLine> lines = model_.Legend();
    int textWidth = 0;
    for (const auto& line : lines) textWidth = std::max(textWidth, metrics.horizontalAdvance(FromCatalogue(line.text)));
    const quarvel::MapModel::LegendBox box = model_.LegendBoxFor(textWidth);
    QColor background = ToQColor(quarvel::map_colours::kLegendBackground);
    background.setAlpha(quarvel::map_colours::kLegendOpacity);
    painter.setPen(ToQColor(quarvel::map_colours::kLegendFrame));
    painter.setBrush(background);
    painter.drawRect(QRect(box.left, box.top, box.width, box.height));
    painter.setPen(ToQColor(quarvel::map_colours::kText));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        // Rows are one line height apart below a margin of 5: with the box at 10 and a line of 16,
        // the third row starts at 10 + 5 + 32 = 47.
        const int y = box.top + 5 + static_cast<int>(k) * box.line;
        painter.drawImage(box.left + 7, y + (box.line - kMapDotSize) / 2, dotImages_[k]);
        painter.drawText(QRect(box.left + 14 + kMapDotSize, y, textWidth + 4, box.line),
                         Qt::AlignLeft | Qt::AlignVCenter, FromCatalogue(lines[k].text));
    }
}

void MapView::paintEvent(QPaintEvent*) {
    namespace colours = quarvel::map_colours;
    model_.SetViewSize(width(), height());
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(colours::kBackground));
    // Meridians and parallels every 10 degrees.
    painter.setPen(ToQColor(colours::kGrid));
    for (double x : model_.Meridians()) painter.drawLine(QPointF(x, 0), QPointF(x, height()));
    for (double y : model_.Parallels()) painter.drawLine(QPointF(0, y), QPointF(width(), y));
    const QPen pens[2] = {QPen(ToQColor(colours::kCoastline), 1.0), QPen(ToQColor(colours::kBorder), 1.0)};
    QPolygonF polyline;
    World().ForEachVisibleLine(model_, [&](const std::vector<quarvel::MapPoint>& line, bool border) {
        painter.setPen(pens[border ? 1 : 0]);
        polyline.clear();
        for (const quarvel::MapPoint& p : line) polyline << ToQPoint(p);
        painter.drawPolyline(polyline);
    });

    const quarvel::MapModel::Frame frame = model_.Dots();
    for (const quarvel::MapModel::Dot& dot : frame.dots)
        painter.drawImage(QPointF(dot.left, dot.top), dotImages_[static_cast<std::size_t>(dot.style)]);
    drawn_ = frame.drawn;
    drawnConflicts_ = frame.drawnConflicts;
    // The rings come after the dots so that they lie on top; smoothing is on for them alone and is
    // switched off again before the legend is drawn.
    if (!model_.Highlighted().empty() || model_.Hovered() >= 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ToQColor(colours::kHighlightRing), 2.0));
        for (std::size_t i : model_.Highlighted())
            painter.drawEllipse(DotPosition(i), quarvel::kHighlightRadius, quarvel::kHighlightRadius);
        if (model_.Hovered() >= 0) {
            painter.setPen(QPen(ToQColor(colours::kHoverRing), 1.0));
            painter.drawEllipse(DotPosition(static_cast<std::size_t>(model_.Hovered())), quarvel::kHoverRadius,
                                quarvel::kHoverRadius);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    DrawLegend(painter);
    painter.setPen(ToQColor(colours::kAttribution));
    painter.drawText(rect().adjusted(0, 0, -quarvel::kMapAttributionMargin[0], -quarvel::kMapAttributionMargin[1]),
                     Qt::AlignRight | Qt::AlignBottom, QString::fromLatin1(quarvel::kMapAttribution));
}

void MapView::wheelEvent(QWheelEvent* event) {
    model_.Wheel(FromQPoint(event->position()), event->angleDelta().y());
    update();
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    model_.Press(FromQPoint(event->position()));
}

void MapView::mouseMoveEvent(QMouseEvent* event) {
    const long before = model_.Hovered();
    // True from Move ends the handling with a repaint; the hover signal and the tooltip are left
    // alone.
    if (model_.Move(FromQPoint(event->position()), (event->buttons() & Qt::LeftButton) != 0)) {
        update();
        return;
    }
    // The signal goes out only when the site changes, while the tooltip below is renewed on each
    // move so that it follows the mouse.
    if (model_.Hovered() != before) HoverChanged();
    if (model_.Hovered() >= 0)
        QToolTip::showText(event->globalPosition().toPoint(), Details(static_cast<std::size_t>(model_.Hovered())),
                           this);
    else
        QToolTip::hideText();
}

void MapView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const long site = model_.Release(FromQPoint(event->position()));
    if (site < 0) return;
    const std::string& id = model_.Sites()[static_cast<std::size_t>(site)].id;
    // The ID is converted to a string of its own before the signal goes out, so a slot that
    // replaces the sites does not pull it away from later slots.
    emit siteClicked(FromCatalogue(id));
}

void MapView::leaveEvent(QEvent*) {
    if (model_.Hovered() < 0) return;
    model_.Leave();
    HoverChanged();
}

void MapView::HoverChanged() {
    const long site = model_.Hovered();
    emit hovered(site >= 0 ? Details(static_cast<std::size_t>(site)) : QString());
    update();
}
