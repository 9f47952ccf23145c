// The map of the layer: coastlines and borders, every site as a dot in the
// colour of its kind (red for a conflict), a legend, wheel zoom, drag pan,
// hover details and clicks on dots. What it shows and how it answers the
// mouse is the map model's (core/map_model.h); this draws it with QPainter.
#pragma once

#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "core/map_model.h"
#include "core/sites.h"

class MapView : public QWidget {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    // The sites to show and their conflicts; the view keeps its place.
    void SetSites(std::vector<quarvel::Site> sites, const std::vector<quarvel::Conflict>& conflicts);
    const std::vector<quarvel::Site>& Sites() const { return model_.Sites(); }
    const quarvel::MapModel& Model() const { return model_; }
    // Frames every site (Europe when there is none).
    void ShowAll();
    // The sites with these IDs are ringed.
    void SetHighlighted(const std::vector<std::string>& ids);
    const std::vector<std::size_t>& Highlighted() const { return model_.Highlighted(); }

    void PanBy(QPointF pixels);
    void ZoomAt(QPointF at, double factor);

    // What the last paint drew: dots per kind, and conflicts.
    int DrawnDots(quarvel::SiteKind kind) const { return drawn_[static_cast<int>(kind)]; }
    int DrawnConflicts() const { return drawnConflicts_; }
    bool IsConflict(std::size_t site) const { return model_.IsConflict(site); }
    QColor DotColour(std::size_t site) const;
    static QColor KindColour(quarvel::SiteKind kind);
    // Where a site's dot is, in the view's coordinates.
    QPointF DotPosition(std::size_t site) const;
    // The site whose dot is under `at` (the nearest within a few pixels); -1 for none.
    long SiteAt(QPointF at) const;
    // "TITLE\nID · FACILITY\nLAT, LON" of a site.
    QString Details(std::size_t site) const;
    // The site under the mouse; -1 for none.
    long Hovered() const { return model_.Hovered(); }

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
    void DrawLegend(QPainter& painter);
    void HoverChanged();

    quarvel::MapModel model_;
    std::array<int, quarvel::kSiteKindCount> drawn_{};
    int drawnConflicts_ = 0;
    std::array<QImage, quarvel::kSiteKindCount + 1> dotImages_;  // the last one: conflict
};
