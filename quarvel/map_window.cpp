/*
 * Puts the map, the details text and the conflict distance in one window and keeps the conflicts
 * in step with both the sites and the distance. Load collects the sites and ShowSites works out
 * their conflicts, hands both to the map and updates the count. A new distance runs ShowSites
 * again on the sites the map already holds, without reading the game folder.
 */
#include "quarvel/map_window.h"

#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "quarvel/map_view.h"

MapWindow::MapWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("mapWindow");
    setWindowTitle(QStringLiteral("Quarvel - Map of the layer"));
    resize(960, 640);
    mapView = new MapView(this);
    mapView->setObjectName("mapView");
    detailsLabel = new QLabel(QStringLiteral("Point at a dot for its details; click it to select "
                                             "its entry. Wheel: zoom; drag: move."),
                              this);
    detailsLabel->setObjectName("detailsLabel");
    // Room for three lines, the length of a site's details, so the map above keeps its height when
    // the text changes.
    detailsLabel->setMinimumHeight(3 * detailsLabel->fontMetrics().height());
    detailsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    conflictRadiusBox = new QDoubleSpinBox(this);
    conflictRadiusBox->setObjectName("conflictRadiusBox");
    conflictRadiusBox->setRange(0.0, 100.0);
    conflictRadiusBox->setDecimals(1);
    conflictRadiusBox->setSingleStep(0.5);
    conflictRadiusBox->setSuffix(QStringLiteral(" km"));
    // Set before valueChanged is connected: the slot runs ShowSites, which needs the count label
    // created further down.
    conflictRadiusBox->setValue(quarvel::kDefaultConflictRadiusKm);
    conflictRadiusBox->setToolTip(
        QStringLiteral("An addon closer than this to another facility of the layer is a conflict"));
    conflictCountLabel = new QLabel(this);
    conflictCountLabel->setObjectName("conflictCountLabel");

    auto* radiusLabel = new QLabel(QStringLiteral("Conflict distance:"), this);
    radiusLabel->setBuddy(conflictRadiusBox);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(detailsLabel, 1);
    bottom->addWidget(radiusLabel);
    bottom->addWidget(conflictRadiusBox);
    bottom->addWidget(conflictCountLabel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(mapView, 1);
    layout->addLayout(bottom);

    connect(mapView, &MapView::hovered, this, [this](const QString& details) {
        // The empty text sent when the mouse leaves a dot is ignored, so the last details stay and
        // can be selected.
        if (!details.isEmpty()) detailsLabel->setText(details);
    });
    connect(mapView, &MapView::siteClicked, this, &MapWindow::siteClicked);
    connect(conflictRadiusBox, &QDoubleSpinBox::valueChanged, this, [this](double km) {
        // ShowSites takes its list by value, so it works on a copy while the map's own list is
        // replaced.
        ShowSites(mapView->Sites());
        emit conflictRadiusChanged(km);
    });
}

double MapWindow::ConflictRadiusKm() const { return conflictRadiusBox->value(); }

void MapWindow::Load(const quarvel::GamePaths& paths, const quarvel::EntryTable& table) {
    // The map is framed only when it held no sites before; later loads keep the user's place.
    const bool first = mapView->Sites().empty();
    ShowSites(quarvel::CollectSites(paths, table));
    if (first) mapView->ShowAll();
}

void MapWindow::ShowSites(std::vector<quarvel::Site> sites) {
    // This must come before the move below, which empties the list.
    conflicts_ = quarvel::FindConflicts(sites, ConflictRadiusKm());
    mapView->SetSites(std::move(sites), conflicts_);
    conflictCountLabel->setText(QString("%1 conflict%2").arg(conflicts_.size()).arg(conflicts_.size() == 1 ? "" : "s"));
}
