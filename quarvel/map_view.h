// The map of the layer: coastlines and borders, every site as a dot in the
// colour of its kind (red for a conflict), a legend, wheel zoom, drag pan,
// hover details and clicks on dots. Mercator projection.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "core/sites.h"

class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    // The sites to show and their conflicts; the view keeps its place.
    void SetSites(std::vector<quarvel::Site> sites, const std::vector<quarvel::Conflict>& conflicts);
    const std::vector<quarvel::Site>& Sites() const { return sites_; }
    // Frames every site (Europe when there is none).
    void ShowAll();
    // The sites with these IDs are ringed.
    void SetHighlighted(const std::vector<std::string>& ids);
    const std::vector<std::size_t>& Highlighted() const { return highlighted_; }

    void PanBy(QPointF pixels);
    void ZoomAt(QPointF at, double factor);

    // What the last paint drew: dots per kind, and conflicts.
    int DrawnDots(quarvel::SiteKind kind) const { return drawn_[static_cast<int>(kind)]; }
    int DrawnConflicts() const { return drawnConflicts_; }
    bool IsConflict(std::size_t site) const { return conflict_.at(site) != 0; }
    QColor DotColour(std::size_t site) const;
    static QColor KindColour(quarvel::SiteKind kind);
    // Where a site's dot is, in the view's coordinates.
    QPointF DotPosition(std::size_t site) const;
    // The site whose dot is under `at` (the nearest within a few pixels); -1 for none.
    long SiteAt(QPointF at) const;
    // "TITLE\nID · FACILITY\nLAT, LON" of a site.
    QString Details(std::size_t site) const;
    // The site under the mouse; -1 for none.
    long Hovered() const { return hovered_; }

signals:
    void siteClicked(const QString& id);
    void hovered(const QString& details);  // empty when the mouse left every dot

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointF ToScreen(double x, double y) const;
    void DrawLines(QPainter& painter, const QRectF& visible);
    void DrawLegend(QPainter& painter);
    void SetHovered(long site);
    void Fit();
    int LegendHeight() const;  // with its distance from the top

    std::vector<quarvel::Site> sites_;
    std::vector<QPointF> projected_;     // x: longitude, y: Mercator, both in degrees
    std::vector<unsigned char> conflict_;
    // The order dots are drawn in: entries not installed, default targets,
    // default airbases, installed addons, then conflicts on top.
    std::vector<std::size_t> drawOrder_;
    QRectF fitBox_;  // framed on every resize until the user zooms or pans
    std::vector<std::size_t> highlighted_;
    std::array<int, quarvel::kSiteKindCount> counts_{};
    int conflictCount_ = 0;
    std::array<int, quarvel::kSiteKindCount> drawn_{};
    int drawnConflicts_ = 0;
    std::array<QImage, quarvel::kSiteKindCount + 1> dotImages_;  // the last one: conflict
    QPointF centre_{5.0, 60.0};  // projected
    double scale_ = 8.0;         // pixels per projected degree
    QPointF pressAt_, lastDrag_;
    bool pressed_ = false, dragging_ = false;
    long hovered_ = -1;
};

// The Mercator y of a latitude, in degrees (latitudes beyond 85 are cut).
double MercatorY(double latitude);
