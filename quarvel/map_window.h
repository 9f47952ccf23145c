// The map window of Quarvel: the map of the layer, the details of the dot
// under the mouse, and the conflict distance.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "core/catalogue.h"
#include "core/game_paths.h"
#include "core/sites.h"

class MapView;
class QDoubleSpinBox;
class QLabel;

class MapWindow : public QWidget {
    Q_OBJECT
public:
    explicit MapWindow(QWidget* parent = nullptr);

    MapView* mapView;
    QLabel* detailsLabel;
    QDoubleSpinBox* conflictRadiusBox;  // km
    QLabel* conflictCountLabel;

    // Reads the sites of the game folder (the layer index) and the addons of
    // `table`, and finds their conflicts.
    void Load(const quarvel::GamePaths& paths, const quarvel::EntryTable& table);
    double ConflictRadiusKm() const;
    const std::vector<quarvel::Conflict>& Conflicts() const { return conflicts_; }

signals:
    void siteClicked(const QString& id);
    void conflictRadiusChanged(double km);

private:
    // Shows the sites with their conflicts at the current distance.
    void ShowSites(std::vector<quarvel::Site> sites);
    std::vector<quarvel::Conflict> conflicts_;
};
